/*
 * Makes absolute, slash-separated paths out of a folder and a path, reads the process's working
 * folder, and writes a path as a percent-encoded file URL. Paths are handled as text alone: only
 * the working folder is asked of the system, so nothing here checks that a file exists or follows
 * a symbolic link. The functions share no state. The URL function does no normalizing of its own
 * and expects a path that is already absolute.
 */
#include "common/FileUrls.h"

#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstring>
#include <vector>

namespace ES {

// With the folder /a/b, the path ..\c/./d is joined to /a/b/../c/./d and comes out as /a/c/d. An
// empty path gives the folder itself.
std::string NormalizedPath(const std::string& folder, const std::string& path) {
  std::string text = !path.empty() && (path[0] == '/' || path[0] == '\\') ? path : folder + "/" + path;
  for (char& c : text)
    if (c == '\\') c = '/';
  std::vector<std::string> pieces;
  // The <= lets an empty text or a trailing slash yield one last empty piece, which is then
  // dropped; start ends up at size + 1 and stops the loop.
  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find('/', start);
    if (end == std::string::npos) end = text.size();
    const std::string piece = text.substr(start, end - start);
    if (piece == "..") {
      // A ".." with nothing left to remove is ignored, so /../a becomes /a and the result never
      // climbs above the root.
      if (!pieces.empty()) pieces.pop_back();
    } else if (!piece.empty() && piece != ".") {
      pieces.push_back(piece);
    }
    start = end + 1;
  }
  std::string result;
  for (const std::string& piece : pieces) result += "/" + piece;
  // Pieces that cancel out completely, as in /a/.., leave nothing, and the root stands for that.
  return result.empty() ? "/" : result;
}

std::string CurrentFolder() {
  char folder[PATH_MAX];
  // getcwd fails, for example, when the working folder was deleted or its path does not fit the
  // buffer; the root is the answer then.
  return getcwd(folder, sizeof folder) ? std::string(folder) : std::string("/");
}

std::string FileURLOfPath(const std::string& absolutePath) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string url = "file://";
  // Unsigned on purpose: a negative char would be invalid for isalnum and would index kHex below
  // its start.
  for (unsigned char c : absolutePath) {
    // Zero is tested first because strchr also finds the terminator of its list and would let a
    // NUL through unescaped. '%', '?' and '#' are not in the list, so they are encoded and can't
    // be read as an escape, a query or a fragment.
    if (c != 0 && (std::isalnum(c) || std::strchr("/-._~!$&'()*+,;=:@", c))) {
      url += static_cast<char>(c);
    } else {
      url += '%';
      // High half first, then the low one: a space, 0x20, becomes %20, and each byte of a UTF-8
      // sequence gets its own escape.
      url += kHex[c >> 4];
      url += kHex[c & 15];
    }
  }
  return url;
}

}  // namespace ES
