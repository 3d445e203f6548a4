#include "debugger/inspector/ResourceUrls.h"

#include <sys/stat.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace ES {

namespace {

// Names remembered; past it a name is looked up on the file system each time.
const size_t kMaxRemembered = 100000;

// As file URLs are written: a path's bytes, with those a URL gives meaning to escaped.
std::string FileUrl(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string url = "file://";
  for (unsigned char c : path) {
    if (std::isalnum(c) || std::strchr("/-._~!$&'()*+,;=:@", c)) {
      url.push_back(static_cast<char>(c));
    } else {
      url.push_back('%');
      url.push_back(kHex[c >> 4]);
      url.push_back(kHex[c & 15]);
    }
  }
  return url;
}

std::string UrlOfFile(const std::string& name) {
  if (name.empty() || name.find("://") != std::string::npos || name.find('\0') != std::string::npos) return name;
  char resolved[PATH_MAX];
  if (!realpath(name.c_str(), resolved)) return name;
  struct stat info;
  if (stat(resolved, &info) != 0 || !S_ISREG(info.st_mode)) return name;
  return FileUrl(resolved);
}

}  // namespace

std::string ResourceUrls::UrlOf(const std::string& name) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    auto found = urls_.find(name);
    if (found != urls_.end()) return found->second;
  }
  std::string url = UrlOfFile(name);
  std::lock_guard<std::mutex> guard(lock_);
  if (urls_.size() < kMaxRemembered) {
    urls_.emplace(name, url);
    if (url != name) names_.emplace(url, name);
  }
  return url;
}

std::string ResourceUrls::NameOf(const std::string& url) {
  std::lock_guard<std::mutex> guard(lock_);
  auto found = names_.find(url);
  return found == names_.end() ? url : found->second;
}

std::string ResourceUrls::UrlRegex(const std::string& regex) {
  if (regex.empty() || regex[0] != '^') return regex;
  return "^(?:file://)?" + regex.substr(1);
}

}  // namespace ES
