// The smallest complete embedding: a universe, a world, one script file compiled and run, and its
// completion value or its exception printed.
#include <ES/ES.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#ifndef ES_DEFAULT_INSTALL_PATH
#define ES_DEFAULT_INSTALL_PATH "."
#endif

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s script.js\n", argv[0]);
    return 2;
  }
  // define.js, the bootstrap of every world, is found under the installation folders.
  setenv("MOXInstallPath", ES_DEFAULT_INSTALL_PATH, 0);

  ES::Universe::Factory factory;
  ES::Universe* universe = factory.New();
  ES::World* world = universe->CreateWorld("hello", nullptr);

  MOXUnicodeString source;
  int status = 0;
  if (!ES::MOXReadTextStreamBase(argv[1], source)) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    status = 1;
  } else {
    ES::Exception exception;
    ES::Script script = world->Compile(argv[1], source, &exception);
    ES::Value result = script.Run(&exception);
    if (result.IsValued()) {
      std::printf("%s\n", result.ToString().ConvertToChar());
    } else {
      std::fprintf(stderr, "%s:%d: %s\n", exception.GetScriptKey().ConvertToChar(), exception.GetLineNumber(),
                   exception.Get().ConvertToChar());
      status = 1;
    }
  }
  universe->DisposeWorld("hello");
  factory.Delete(universe);
  return status;
}
