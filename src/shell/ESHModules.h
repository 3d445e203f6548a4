// ESH's runner of module files: the module, its imports and what they await, then the first
// error or unhandled rejection.
#pragma once

#include "ES/Exception.h"
#include "ES/Value.h"
#include "ES/World.h"
#include "MOX/MOXUnicodeString.h"

namespace ESH {

// Whether a file is run as a module without the switch: its name ends in ".mjs".
bool IsModulePath(const MOXUnicodeString& path);

// Loads the module of the file at path (as found), evaluates it and runs the world's microtasks
// until its evaluation settles. True when it was fulfilled and no rejection was left unhandled;
// defaultExport then holds the module's default export (unvalued without one). False with the
// error filled when there is one to show; a graph whose top-level await never settles is said so
// on standard error.
bool RunModuleFile(ES::World& world, const MOXUnicodeString& path, ES::Value& defaultExport, ES::Exception& error);

}  // namespace ESH
