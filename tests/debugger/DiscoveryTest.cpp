// The DevTools endpoint's HTTP side without sockets: which Host headers name the endpoint, which
// paths name a target, and the pages for a method or path it does not serve.
#include <gtest/gtest.h>

#include "debugger/devtools/InspectorDiscovery.h"

namespace EST {
namespace {

// header is the Host value a client sends, bound the address the endpoint listens on; the answer
// depends on both.
struct HostCase {
  const char* header;
  const char* bound;
  bool allowed;
};

TEST(InspectorDiscovery, HostHeaderMustNameTheEndpoint) {
  const HostCase cases[] = {
      {"localhost:9229", "127.0.0.1", true},
      {"127.0.0.1:9229", "127.0.0.1", true},
      {"[::1]:9229", "127.0.0.1", true},
      {"localhost", "127.0.0.1", true},
      {"LocalHost:9229", "127.0.0.1", true},
      {"evil.example:9229", "127.0.0.1", false},
      {"localhost.evil:9229", "127.0.0.1", false},
      {"", "127.0.0.1", false},
      {"10.0.0.5:9229", "127.0.0.1", false},
      {"10.0.0.5:9229", "10.0.0.5", true},
      {"10.0.0.5:9229", "0.0.0.0", true},
      {"[fe80::1]:9229", "::", true},
      {"box.lan:9229", "0.0.0.0", false},
      {"localhost:9229/x\"y", "127.0.0.1", false},
      {"[::1", "127.0.0.1", false},
  };
  for (const HostCase& c : cases)
    EXPECT_EQ(ES::IsAllowedHost(c.header, c.bound), c.allowed) << c.header << " on " << c.bound;
}

// A target is a single path segment after the slash, with any query cut off; everything else gives
// an empty name.
TEST(InspectorDiscovery, TargetOfPath) {
  EXPECT_EQ(ES::TargetOfPath("/abc-123"), "abc-123");
  EXPECT_EQ(ES::TargetOfPath("/abc-123?x=1"), "abc-123");
  EXPECT_EQ(ES::TargetOfPath("/"), "");
  EXPECT_EQ(ES::TargetOfPath("/a/b"), "");
  EXPECT_EQ(ES::TargetOfPath("abc"), "");
}

TEST(InspectorDiscovery, OnlyGetOfTheKnownPagesIsServed) {
  std::vector<ES::DiscoveryTarget> targets{{"id-1", "main"}};
  EXPECT_EQ(ES::Discover("POST", "/json/list", "localhost:1", "10.2", targets).status, 405);
  EXPECT_EQ(ES::Discover("GET", "/json/nothing", "localhost:1", "10.2", targets).status, 404);
  EXPECT_EQ(ES::Discover("PUT", "/json/new?about:blank", "localhost:1", "10.2", targets).status, 400);
  EXPECT_EQ(ES::Discover("GET", "/json/protocol", "localhost:1", "10.2", targets).status, 404) << "none built in";
  ES::DiscoveryAnswer protocol =
      ES::Discover("GET", "/json/protocol", "localhost:1", "10.2", targets, "{\"domains\":[]}");
  EXPECT_EQ(protocol.status, 200);
  EXPECT_EQ(protocol.body, "{\"domains\":[]}");
  ES::DiscoveryAnswer list = ES::Discover("GET", "/json/list?for=editor", "localhost:1", "10.2", targets);
  EXPECT_EQ(list.status, 200);
  EXPECT_EQ(list.contentType, "application/json; charset=UTF-8");
  EXPECT_NE(list.body.find("\"webSocketDebuggerUrl\": \"ws://localhost:1/id-1\""), std::string::npos) << list.body;
  EXPECT_EQ(ES::HostAndPort("::1", 9229), "[::1]:9229");
  EXPECT_EQ(ES::HostAndPort("127.0.0.1", 9229), "127.0.0.1:9229");
}

}  // namespace
}  // namespace EST
