// A universe with one world and the debug agent on a free port, a connected client, and a
// thread of its own for scripts.
#pragma once

#include <string>

#include "DebugClient.h"
#include "ScriptThreadTest.h"

namespace EST {

class DebugAgentTest : public ScriptThreadTest {
 protected:
  void SetUp() override {
    ScriptThreadTest::SetUp();
    port = FreePort();
    ASSERT_TRUE(universe->StartDebugAgent("test debug agent", port, BreakAtStart()));
    ASSERT_TRUE(client.Connect(port));
    greeting = client.Read();
    ASSERT_TRUE(greeting.ok);
  }
  void TearDown() override {
    client.Close();
    Join();
    universe->StopDebugAgent();
    ScriptThreadTest::TearDown();
  }
  virtual bool BreakAtStart() const { return false; }

  nlohmann::json IdleRequest(const std::string& command, const nlohmann::json& arguments = nullptr) {
    return ScriptThreadTest::IdleRequest(client, command, arguments);
  }

  unsigned short port = 0;
  DebugClient client;
  DebugClient::Frame greeting;
};

}  // namespace EST
