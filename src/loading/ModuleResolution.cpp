#include "loading/ModuleResolution.h"

#include <unistd.h>

#include <cctype>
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

std::string NormalizedPath(const std::string& folder, const std::string& path) {
  std::string text = !path.empty() && (path[0] == '/' || path[0] == '\\') ? path : folder + "/" + path;
  for (char& c : text)
    if (c == '\\') c = '/';
  std::vector<std::string> pieces;
  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find('/', start);
    if (end == std::string::npos) end = text.size();
    const std::string piece = text.substr(start, end - start);
    if (piece == "..") {
      if (!pieces.empty()) pieces.pop_back();
    } else if (!piece.empty() && piece != ".") {
      pieces.push_back(piece);
    }
    start = end + 1;
  }
  std::string result;
  for (const std::string& piece : pieces) result += "/" + piece;
  return result.empty() ? "/" : result;
}

std::string CurrentFolder() {
  char folder[PATH_MAX];
  return getcwd(folder, sizeof folder) ? std::string(folder) : std::string("/");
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

std::string FileURLOfPath(const std::string& absolutePath) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string url = kFileScheme;
  for (unsigned char c : absolutePath) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
      url += static_cast<char>(c);
    } else {
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 15];
    }
  }
  return url;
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
