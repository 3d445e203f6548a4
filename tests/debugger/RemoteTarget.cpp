// A debuggee in a process of its own: a universe with the debug agent on the port given as the
// first argument, whose host loop runs a small script every 20 ms and lets the engine answer
// debug requests in between. It runs until killed or until argv[2] seconds have passed.
#include <chrono>
#include <cstdlib>
#include <thread>

#include "ES/ES.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  unsigned short port = static_cast<unsigned short>(std::atoi(argv[1]));
  std::chrono::seconds lifetime(std::atoi(argv[2]));
  ES::Universe::Factory factory;
  ES::Universe* universe = factory.New();
  ES::World* world = universe ? universe->CreateWorld("target", nullptr) : nullptr;
  if (!world || !universe->StartDebugAgent("remote target agent", port, false)) return 1;
  ES::Exception exception;
  ES::Script tick = world->Compile("/app/tick.js",
                                   "var ticks = (typeof ticks === 'number' ? ticks : 0) + 1;\n"
                                   "function twice(n) {\n"
                                   "  var doubled = 2 * n;\n"
                                   "  return doubled;\n"
                                   "}\n"
                                   "twice(ticks);\n",
                                   &exception);
  auto end = std::chrono::steady_clock::now() + lifetime;
  while (std::chrono::steady_clock::now() < end) {
    tick.Run(&exception);
    world->ProcessDebugMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  universe->StopDebugAgent();
  universe->DisposeWorld("target");
  factory.Delete(universe);
  return 0;
}
