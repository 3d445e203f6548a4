// Process environment.
#pragma once

// The value of the variable, null when unset.
const char* MOXGetEnv(const char* iName);
// Sets a variable from "NAME=value"; "NAME=" sets it to the empty text. 0 on success; non-zero
// without '=', with an empty name or when the system refuses.
int MOXPutEnv(const char* iAssignment);
