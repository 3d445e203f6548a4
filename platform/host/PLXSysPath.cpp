#include "MOX/PLXSysPath.h"

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace

PLXSysPath::PLXSysPath() = default;
PLXSysPath::PLXSysPath(const PLXSysPath& iOther) = default;
PLXSysPath& PLXSysPath::operator=(const PLXSysPath& iOther) = default;
PLXSysPath::~PLXSysPath() = default;

long PLXSysPath::Set(const char* iPath) {
  // On null the old path is kept.
  if (!iPath) return -1;
  path_ = iPath;
  return 0;
}

// Length of the root prefix: a drive ("C:"), then one separator if present; or one leading
// separator alone.
size_t PLXSysPath::RootLength() const {
  // "C:\dir" gives 3, "C:dir" 2, "/usr" 1 and "usr" 0.
  size_t length = 0;
  if (path_.size() >= 2 && path_[1] == ':' &&
      ((path_[0] >= 'A' && path_[0] <= 'Z') || (path_[0] >= 'a' && path_[0] <= 'z'))) {
    length = 2;
  }
  if (length < path_.size() && IsSeparator(path_[length])) ++length;
  return length;
}

// Never goes back into the root. A path ending in a separator has an empty name.
size_t PLXSysPath::NameStart() const {
  const size_t root = RootLength();
  size_t start = path_.size();
  while (start > root && !IsSeparator(path_[start - 1])) --start;
  return start;
}

size_t PLXSysPath::ExtensionDot() const {
  const size_t start = NameStart();
  const size_t dot = path_.rfind('.');
  // A dot that opens the name does not count, so ".profile" has no extension, and neither does
  // "a.d/file".
  if (dot == std::string::npos || dot <= start) return std::string::npos;
  return dot;
}

PLXSysPath PLXSysPath::GetName() const { return PLXSysPath(path_.substr(NameStart())); }

PLXSysPath PLXSysPath::GetParent() const {
  const size_t root = RootLength();
  // A bare root, or an empty path, is its own parent.
  if (root == path_.size()) return *this;
  // Trailing separators go too, but the root stays: "/a//b" gives "/a" and "/a" gives "/".
  size_t end = NameStart();
  while (end > root && IsSeparator(path_[end - 1])) --end;
  return PLXSysPath(path_.substr(0, end));
}

MOXUnicodeString PLXSysPath::GetExtension() const {
  const size_t dot = ExtensionDot();
  return dot == std::string::npos ? MOXUnicodeString() : MOXUnicodeString(path_.c_str() + dot + 1);
}

PLXSysPath& PLXSysPath::RemExtension() {
  const size_t dot = ExtensionDot();
  // Only the last extension goes: "a.tar.gz" becomes "a.tar".
  if (dot != std::string::npos) path_.erase(dot);
  return *this;
}

MOXUnicodeString PLXSysPath::ToString() const {
  return MOXUnicodeString(path_.c_str(), static_cast<int>(path_.size()));
}
