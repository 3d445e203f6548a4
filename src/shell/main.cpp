// ESH: runs a script file with ESHClass, the extended switches on.
#include <ES/ESHClass.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// ESHClass has no setter for its extended options; a subclass turns them on.
class ExtendedShell : public ESHClass {
 public:
  ExtendedShell() { extendedOptions_ = true; }
};

bool IsFile(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// The folder that holds code/JS/define.js: the package's data folder beside an installed ESH
// (bin/../share/ES), else the source tree this ESH was built from.
std::string DefaultInstallPath() {
  char executable[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", executable, sizeof executable - 1);
  if (length > 0) {
    std::string folder(executable, static_cast<size_t>(length));
    folder = folder.substr(0, folder.rfind('/') + 1) + ES_INSTALLED_DATA_PATH;
    char resolved[PATH_MAX];
    if (realpath(folder.c_str(), resolved) && IsFile(std::string(resolved) + "/code/JS/define.js")) return resolved;
  }
  return ES_SOURCE_INSTALL_PATH;
}

}  // namespace

int main(int argc, char** argv) {
  // The installation folders are read at each use; a host's own setting wins.
  if (!std::getenv("MOXInstallPath")) setenv("MOXInstallPath", DefaultInstallPath().c_str(), 1);
  int code;
  {
    ExtendedShell shell;
    code = shell.Run(argc, argv);
  }
  // Run has taken its universe apart (native objects' destructors have run, profiles are saved);
  // what is left are the libraries' static objects, which a process about to end need not take
  // apart one by one. Under the sanitizers the ordinary exit stays: their checks run there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return code;
#else
  std::fflush(nullptr);
  std::_Exit(code);
#endif
}
