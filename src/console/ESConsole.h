// The console object of every world: its functions format what scripts write and hand it to the
// host's console listener (ES/Console.h), and still call the engine's own console functions, so
// an attached DevTools session gets each call as well.
#pragma once

#include <v8.h>

#include "ES/ESForward.h"

namespace ES {

// Puts the console functions on the console object of the world's context, which the caller has
// entered. False when the engine refused to build them.
bool InstallConsole(World& world, v8::Local<v8::Context> context);

// Forgets a world's console state and listener (the world is being disposed).
void ReleaseConsole(World* world);

// Forgets a universe's listener (the universe is being deleted).
void ReleaseConsoleListener(Universe* universe);

}  // namespace ES
