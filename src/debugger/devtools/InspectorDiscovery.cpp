/*
 * Turns the parts of an HTTP request into a verdict on its Host header, a discovery answer or a
 * target id, keeping no state between calls. IsAllowedHost has to run before Discover, because
 * Discover copies the header into the addresses it lists. The id in a listed WebSocket address
 * comes back as the path of the upgrade request, where TargetOfPath takes it out again. Both read
 * the path through PathOf, so queries and trailing slashes count for neither.
 */
#include "debugger/devtools/InspectorDiscovery.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>

#include "MOX/MOXSockets.h"

namespace ES {

namespace {

std::string Lower(std::string text) {
  // The unsigned char parameter matters: std::tolower is undefined for a negative char.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The host part of a Host header: "[::1]:9229" -> "::1", "localhost:9229" -> "localhost".
std::string HostName(const std::string& header) {
  if (!header.empty() && header[0] == '[') {
    size_t end = header.find(']');
    // An unclosed bracket gives an empty name, which IsAllowedHost refuses.
    return end == std::string::npos ? std::string() : header.substr(1, end - 1);
  }
  size_t colon = header.find(':');
  // A second colon means the colons belong to the address: cutting "::1" at the first would leave
  // nothing.
  if (colon != std::string::npos && header.find(':', colon + 1) != std::string::npos) return header;  // bare IPv6
  return header.substr(0, colon);
}

bool IsAddressLiteral(const std::string& host) {
  // Sixteen bytes hold an IPv6 address, the larger of the two forms inet_pton writes here.
  unsigned char bytes[16];
  return inet_pton(AF_INET, host.c_str(), bytes) == 1 || inet_pton(AF_INET6, host.c_str(), bytes) == 1;
}

std::string PathOf(const std::string& target) {
  // "/json/list/?t=1" becomes "/json/list/" here and "/json/list" after the loop, which leaves a
  // lone "/" as it is.
  std::string path = target.substr(0, target.find_first_of("?#"));
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string PercentEncoded(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Goes byte by byte, unsigned so that the shift yields an index from 0 to 15: a space (0x20)
  // becomes "%20", and a UTF-8 character gets one escape per byte.
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '/') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

DiscoveryAnswer Json(const nlohmann::json& body) {
  DiscoveryAnswer answer;
  answer.status = 200;
  answer.contentType = "application/json; charset=UTF-8";
  answer.body = body.dump(2);
  return answer;
}

}  // namespace

bool IsAllowedHost(const std::string& hostHeader, const std::string& boundHost) {
  // The header goes back into the lists' addresses: only what a host and port are written with.
  for (unsigned char c : hostHeader)
    if (!std::isalnum(c) && c != '.' && c != '-' && c != ':' && c != '[' && c != ']') return false;
  std::string host = Lower(HostName(hostHeader));
  // A missing Host header ends here too, since an empty one passes the character check.
  if (host.empty()) return false;
  if (host == "localhost" || host == MOXSockets::kLoopbackAddress || host == "::1") return true;
  std::string bound = Lower(boundHost);
  if (host == bound) return true;
  return (bound == "0.0.0.0" || bound == "::") && IsAddressLiteral(host);
}

DiscoveryAnswer Discover(const std::string& method, const std::string& target, const std::string& hostHeader,
                         const std::string& v8Version, const std::vector<DiscoveryTarget>& targets,
                         const char* protocolDescription) {
  // The status stays 404 unless a branch sets it: the missing protocol description and the unknown
  // path rely on that.
  DiscoveryAnswer answer;
  answer.contentType = "text/plain; charset=UTF-8";
  std::string path = PathOf(target);
  // Targets are the host's worlds: none is made or brought to the front on request. Node answers
  // these as it answers any page it does not serve, whatever the method.
  if (path == "/json/new" || path.rfind("/json/activate/", 0) == 0) {
    answer.status = 400;
    answer.contentType = "text/html; charset=UTF-8";
    answer.body = "WebSockets request was expected\r\n";
    return answer;
  }
  if (method != "GET") {
    answer.status = 405;
    answer.body = "Only GET is served\n";
    return answer;
  }
  if (path == "/json/protocol") {
    if (!protocolDescription) {
      answer.body = "No protocol description in this build\n";
      return answer;
    }
    answer.status = 200;
    answer.contentType = "application/json; charset=UTF-8";
    answer.body = protocolDescription;
    return answer;
  }
  if (path == "/json/version")
    return Json({{"Browser", "ES/" + v8Version}, {"Protocol-Version", "1.3"}, {"V8-Version", v8Version}});
  if (path == "/json" || path == "/json/list") {
    // Made an array explicitly so that no targets gives [] and not null.
    nlohmann::json list = nlohmann::json::array();
    for (const DiscoveryTarget& entry : targets) {
      std::string address = hostHeader + "/" + entry.id;
      list.push_back({{"description", "ES world"},
                      {"devtoolsFrontendUrl",
                       "devtools://devtools/bundled/js_app.html?experiments=true&v8only=true&ws=" + address},
                      {"id", entry.id},
                      {"title", entry.title},
                      {"type", "node"},
                      {"url", "es://" + PercentEncoded(entry.title)},
                      {"webSocketDebuggerUrl", "ws://" + address}});
    }
    return Json(list);
  }
  answer.body = "Unknown path\n";
  return answer;
}

std::string TargetOfPath(const std::string& target) {
  std::string path = PathOf(target);
  // "/abc?x=1" gives "abc", while "/" and "/a/b" give nothing. The id is not checked against the
  // existing worlds, so the caller must do that.
  if (path.size() < 2 || path[0] != '/' || path.find('/', 1) != std::string::npos) return std::string();
  return path.substr(1);
}

std::string HostAndPort(const std::string& host, unsigned short port) {
  // Only an IPv6 address has a colon, so host must come without port or brackets: "::1" and 9229
  // give "[::1]:9229".
  bool v6 = host.find(':') != std::string::npos;
  return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

}  // namespace ES
