// Where a module specifier leads: the text rules of module resolution, on narrow (UTF-8) paths
// with '/' separators. The search along require.paths and the namespaces of a binder are the
// module map's.
#pragma once

#include <string>

#include "common/FileUrls.h"

namespace ES {

enum class SpecifierKind {
  kRelative,  // "./x", "../x", "." or "..": from the importing module's folder
  kAbsolute,  // "/x"
  kFileURL,   // "file:///x"
  kBare       // anything else: a committed namespace, or a file along require.paths
};

SpecifierKind KindOfSpecifier(const std::string& specifier);

// The folder part of an absolute path ("/" for a file at the root).
std::string FolderOf(const std::string& absolutePath);
// The file a file:// URL names ("file:///a%20b" gives "/a b"; a "localhost" host is accepted);
// empty when the text is no such URL or decodes to a zero byte.
std::string PathOfFileURL(const std::string& url);
// The folder a script or module of that resource name resolves its imports from: the folder of
// the file its name (a path or a file:// URL) names, taken from the current folder when relative.
// A name that names no file (empty, another URL scheme) resolves from the current folder.
std::string ImportingFolder(const std::string& resourceName);
// The file the path names with links resolved, so that one file is one key; the normalized path
// when the file cannot be resolved.
std::string CanonicalPath(const std::string& absolutePath);

}  // namespace ES
