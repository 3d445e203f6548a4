// The HTTP pages DevTools and editors poll to find an endpoint's targets (/json/version,
// /json/list and /json) and the protocol's description (/json/protocol), the DNS-rebinding guard
// on the Host header, and the target a WebSocket path names. No sockets here: the endpoint hands
// the request's parts in.
#pragma once

#include <string>
#include <vector>

namespace ES {

struct DiscoveryTarget {
  std::string id;
  std::string title;
};

struct DiscoveryAnswer {
  int status = 404;
  std::string contentType;
  std::string body;
};

// Whether a request's Host header names this endpoint: a loopback name (localhost, 127.0.0.1,
// [::1]), the host it was bound to, or, bound to every interface, any address literal. A page a
// browser loaded from another name (DNS rebinding) is refused.
bool IsAllowedHost(const std::string& hostHeader, const std::string& boundHost);

// The answer to a GET of target; hostHeader (an allowed one) names the endpoint in the addresses
// the lists give, as the client reached it. protocolDescription (null: none) is /json/protocol's.
DiscoveryAnswer Discover(const std::string& method, const std::string& target, const std::string& hostHeader,
                         const std::string& v8Version, const std::vector<DiscoveryTarget>& targets,
                         const char* protocolDescription = nullptr);

// The id a WebSocket path ("/<id>") names, empty when it names none.
std::string TargetOfPath(const std::string& target);

// "host:port", with an IPv6 address in brackets.
std::string HostAndPort(const std::string& host, unsigned short port);

}  // namespace ES
