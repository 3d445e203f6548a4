#include <dlfcn.h>

#include <algorithm>

#include "HX/Library.h"

namespace HX {

namespace {

bool IsSharedObjectName(const std::string& iName) {
  const size_t suffix = iName.rfind(".so");
  return suffix != std::string::npos && (suffix + 3 == iName.size() || iName[suffix + 3] == '.');
}

// A name with a slash is a path and gets no prefix or suffix; "Geo" becomes "libGeo.so", which
// dlopen looks for along its search path.
std::string ResolveFileName(const std::string& iName) {
  if (iName.find_first_of("/\\") != std::string::npos) {
    std::string path(iName);
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
  }
  return IsSharedObjectName(iName) ? iName : "lib" + iName + ".so";
}

}  // namespace

Library* Library::CreateLibrary(const char* iName, bool iResolveNow, std::string* oReason) {
  if (!iName || !*iName) {
    if (oReason) *oReason = "no library name";
    return nullptr;
  }
  const std::string fileName = ResolveFileName(iName);
  void* handle = dlopen(fileName.c_str(), (iResolveNow ? RTLD_NOW : RTLD_LAZY) | RTLD_LOCAL);
  if (!handle) {
    // Read once and kept, because dlerror clears its message when called.
    const char* reason = dlerror();
    if (oReason) *oReason = reason ? reason : "unknown loader failure";
    return nullptr;
  }
  return new Library(handle, fileName);
}

Library::~Library() { dlclose(handle_); }

void* Library::GetSymbolPtr(const char* iName) {
  if (!iName) return nullptr;
  return dlsym(handle_, iName);
}

}  // namespace HX
