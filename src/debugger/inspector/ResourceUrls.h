// The names DevTools sessions see for scripts: a script compiled from a file (its name is a path
// to a regular file) is known by the file:// URL of its absolute path, as node's are, so that
// DevTools files it under its folder and tools set breakpoints by URL; other names stay as they
// are. The way back serves debuggers that keep the names as given (the legacy protocol).
#pragma once

#include <mutex>
#include <string>
#include <unordered_map>

namespace ES {

class ResourceUrls {
 public:
  // The URL of name, or name itself. Any thread.
  std::string UrlOf(const std::string& name);
  // The name a URL was made of, or url itself.
  std::string NameOf(const std::string& url);
  // A URL regular expression that matches what regex matches in a name, where it is anchored at
  // the name's start ("^/dir/x\.js$" also matches "file:///dir/x.js").
  static std::string UrlRegex(const std::string& regex);

 private:
  std::mutex lock_;
  std::unordered_map<std::string, std::string> urls_;   // name -> URL (itself when not a file)
  std::unordered_map<std::string, std::string> names_;  // URL -> name
};

}  // namespace ES
