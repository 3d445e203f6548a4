// Module paths and source reading, the layer-internal part; the define.js bootstrap is the first script of every world,
// found in the installation folders named by "MOXInstallPath".
#pragma once

#include "MOX/MOXUnicodeString.h"

namespace ES {

class V8World;

// The path with the platform's separator between its pieces. The search joins pieces with a
// backslash and accepts both; a name that leaves the layer as a script's name or as a file to
// open takes this form, so that tools on the platform can follow it to the file.
MOXUnicodeString PlatformPath(const MOXUnicodeString& path);

// Runs define.js in the world's context (which the caller has entered). True when it ran and
// produced a value.
bool RunDefineBootstrap(V8World& world);

}  // namespace ES
