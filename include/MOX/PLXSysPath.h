// A file-system path as text. Both '\' and '/' separate components; the text is kept as given.
#pragma once

#include <string>

#include "MOX/MOXUnicodeString.h"

class PLXSysPath {
 public:
  PLXSysPath();
  PLXSysPath(const PLXSysPath& iOther);
  PLXSysPath& operator=(const PLXSysPath& iOther);
  ~PLXSysPath();

  // Negative for a null text; an empty text is a valid, empty path.
  long Set(const char* iPath);

  // The last component: "mod/sub/file.js" gives "file.js"; a root has an empty name.
  PLXSysPath GetName() const;
  // Everything before the last component, without its trailing separator: "mod/sub/file.js"
  // gives "mod/sub", "file.js" gives "". A root ("/", "\", "C:", "C:\") is its own parent.
  PLXSysPath GetParent() const;
  // The text after the last dot of the name, without the dot; "" when there is none or the
  // name only starts with a dot (".profile").
  MOXUnicodeString GetExtension() const;
  // Drops the extension and its dot from the name.
  PLXSysPath& RemExtension();

  MOXUnicodeString ToString() const;
  bool IsEmpty() const { return path_.empty(); }

 private:
  explicit PLXSysPath(const std::string& iPath) : path_(iPath) {}
  size_t RootLength() const;
  size_t NameStart() const;
  size_t ExtensionDot() const;

  std::string path_;  // UTF-8
};
