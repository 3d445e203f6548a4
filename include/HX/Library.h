// A shared library loaded at run time.
#pragma once

#include <string>

namespace HX {

class Library {
 public:
  // A bare name ("m") is looked up as lib<name>.so along the loader's path; a name holding a
  // separator, or already ending in ".so" or ".so.<version>", is used as given ('\' read as '/').
  // iResolveNow binds every symbol at load time. Null when the library cannot be loaded; then
  // oReason (when given) receives the system loader's own account of why.
  static Library* CreateLibrary(const char* iName, bool iResolveNow, std::string* oReason = nullptr);
  ~Library();  // unloads (the system keeps it while other handles hold it)
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  // The address of an exported symbol, null when absent.
  void* GetSymbolPtr(const char* iName);
  // The file name the library was loaded under.
  const char* GetFileName() const { return fileName_.c_str(); }

 private:
  Library(void* iHandle, const std::string& iFileName) : handle_(iHandle), fileName_(iFileName) {}

  void* handle_;
  std::string fileName_;
};

}  // namespace HX
