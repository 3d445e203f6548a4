// Paths as the layer names scripts and modules by them: absolute, "." and ".." resolved, and as
// file:// URLs. One spelling, so that a file has the same URL in modules, profiles and DevTools.
#pragma once

#include <string>

namespace ES {

// The absolute path, "." and ".." pieces resolved and separators made '/', of path taken from
// folder when it is relative (folder itself absolute).
std::string NormalizedPath(const std::string& folder, const std::string& path);
// The current folder; "/" when it cannot be read.
std::string CurrentFolder();
// The file:// URL of an absolute path: its bytes, with those a URL path gives meaning to (and
// every byte outside ASCII's printable letters, digits and the path's sub-delimiters)
// percent-encoded.
std::string FileURLOfPath(const std::string& absolutePath);

}  // namespace ES
