// Module paths and source reading, the layer-internal part; the define.js bootstrap is the first script of every world, found in the installation folders
// named by "MOXInstallPath".
#pragma once

namespace ES {

class V8World;

// Runs define.js in the world's context (which the caller has entered). True when it ran and
// produced a value.
bool RunDefineBootstrap(V8World& world);

}  // namespace ES
