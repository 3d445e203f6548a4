// The agent's session with one client: greeting, requests answered while idle, running and
// stopped, events, and the end of a session.
#include "DebugAgentTest.h"

namespace EST {
namespace {

using nlohmann::json;

class AgentSession : public DebugAgentTest {};

TEST_F(AgentSession, GreetsLineByLineWithAnEmptyBody) {
  EXPECT_EQ(greeting.headers,
            "Type: connect\r\nV8-Version:5.7.492.0\r\nProtocol-Version: 1\r\nEmbedding-Host: Tolvane 1\r\n"
            "Content-Length: 0\r\n");
  EXPECT_EQ(greeting.body, "");
}

TEST_F(AgentSession, BreakEventAtADebuggerStatementThenContinue) {
  RunAsync("/app/pause.js", "var a = 1;\nfunction add(x, y) {\n  var sum = x + y;\n  debugger;\n  return sum;\n}\nadd(a, 2);\n");
  json event = client.WaitEvent("break");
  ASSERT_TRUE(event.is_object());
  EXPECT_EQ(event["body"]["sourceLine"], 3);
  EXPECT_EQ(event["body"]["sourceLineText"], "  debugger;");
  EXPECT_EQ(event["body"]["script"]["name"], "/app/pause.js");
  EXPECT_FALSE(event.contains("success"));
  EXPECT_FALSE(event.contains("running"));
  EXPECT_EQ(event["body"]["invocationText"], "add(x=1, y=2)");
  json response = client.Request("continue");
  EXPECT_EQ(response["success"], true);
  EXPECT_EQ(response["running"], true);
  Join();
  EXPECT_EQ(result, "3");
}

}  // namespace
}  // namespace EST
