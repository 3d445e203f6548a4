// A host that runs ESHClass as it is, without the extended switches.
#include <ES/ESHClass.h>

int main(int argc, char** argv) {
  ESHClass shell;
  return shell.Run(argc, argv);
}
