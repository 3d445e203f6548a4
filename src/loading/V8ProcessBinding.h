// The script-visible `process` object of every world: version, V8 version, environment,
// installation paths, native extensions (dlopen), further scripts (jsopen), built-in bindings and
// a print function.
#pragma once

#include <v8.h>

namespace ES {

class V8World;

// Defines "process" (read-only, not deletable) on the global object of the world's context,
// which the caller has entered. False when the engine refused to build it.
bool InstallProcessObject(V8World& world, v8::Local<v8::Context> context, v8::Local<v8::Object> global);

}  // namespace ES
