/*
 * Maps script names to file URLs and back, remembering both directions under one lock.
 */
#include "debugger/inspector/ResourceUrls.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>

#include "common/FileUrls.h"

namespace ES {

namespace {

// Names remembered; past it a name is looked up on the file system each time.
const size_t kMaxRemembered = 100000;

std::string UrlOfFile(const std::string& name) {
  // A name with a scheme is a URL already; one with a null character would be cut short by c_str.
  if (name.empty() || name.find("://") != std::string::npos || name.find('\0') != std::string::npos) return name;
  char resolved[PATH_MAX];
  if (!realpath(name.c_str(), resolved)) return name;
  struct stat info;
  if (stat(resolved, &info) != 0 || !S_ISREG(info.st_mode)) return name;
  return FileURLOfPath(resolved);
}

}  // namespace

std::string ResourceUrls::UrlOf(const std::string& name) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    auto found = urls_.find(name);
    if (found != urls_.end()) return found->second;
  }
  // The file system is asked without the lock, so two threads may resolve the same name; emplace
  // keeps the first entry.
  std::string url = UrlOfFile(name);
  std::lock_guard<std::mutex> guard(lock_);
  if (urls_.size() < kMaxRemembered) {
    urls_.emplace(name, url);
    // When two names lead to one file, NameOf gives the one seen first.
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
  // An unanchored expression can match inside the URL as it is.
  if (regex.empty() || regex[0] != '^') return regex;
  return "^(?:file://)?" + regex.substr(1);
}

}  // namespace ES
