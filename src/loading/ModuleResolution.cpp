#include "loading/ModuleResolution.h"

#include <climits>
#include <cstdlib>
#include <vector>

namespace ES {

namespace {

const char kFileScheme[] = "file://";

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

SpecifierKind KindOfSpecifier(const std::string& specifier) {
  if (specifier == "." || specifier == ".." || StartsWith(specifier, "./") || StartsWith(specifier, "../"))
    return SpecifierKind::kRelative;
  if (StartsWith(specifier, "/")) return SpecifierKind::kAbsolute;
  if (StartsWith(specifier, kFileScheme)) return SpecifierKind::kFileURL;
  return SpecifierKind::kBare;
}

std::string FolderOf(const std::string& absolutePath) {
  const size_t slash = absolutePath.rfind('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return absolutePath.substr(0, slash);
}

std::string PathOfFileURL(const std::string& url) {
  if (!StartsWith(url, kFileScheme)) return std::string();
  std::string rest = url.substr(sizeof kFileScheme - 1);
  if (StartsWith(rest, "localhost/")) rest = rest.substr(9);
  if (rest.empty() || rest[0] != '/') return std::string();
  // The query and fragment of a URL are no part of the file's name.
  rest = rest.substr(0, rest.find_first_of("?#"));
  std::string path;
  for (size_t i = 0; i < rest.size(); ++i) {
    // Decoding follows the query cut, so "%3F" becomes a '?' inside the name. A malformed escape,
    // such as "%zz" or a final "%2", is copied unchanged.
    if (rest[i] == '%' && i + 2 < rest.size()) {
      const int high = HexValue(rest[i + 1]), low = HexValue(rest[i + 2]);
      if (high >= 0 && low >= 0) {
        const char byte = static_cast<char>(high * 16 + low);
        if (byte == '\0') return std::string();
        path += byte;
        i += 2;
        continue;
      }
    }
    path += rest[i];
  }
  return path;
}

std::string ImportingFolder(const std::string& resourceName) {
  const std::string current = CurrentFolder();
  if (resourceName.empty()) return current;
  if (StartsWith(resourceName, kFileScheme)) {
    const std::string path = PathOfFileURL(resourceName);
    return path.empty() ? current : FolderOf(NormalizedPath("/", path));
  }
  if (resourceName.find("://") != std::string::npos) return current;
  return FolderOf(NormalizedPath(current, resourceName));
}

std::string CanonicalPath(const std::string& absolutePath) {
  char resolved[PATH_MAX];
  if (realpath(absolutePath.c_str(), resolved)) return resolved;
  return NormalizedPath("/", absolutePath);
}

}  // namespace ES
