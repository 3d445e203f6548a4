// A universe with one world and the debug agent on a free port, a connected client, and a
// thread of its own for scripts, which may stop in the debugger while the test speaks to it.
#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "DebugClient.h"
#include "ESTestSupport.h"

namespace EST {

class DebugAgentTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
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
    WorldTest::TearDown();
  }
  virtual bool BreakAtStart() const { return false; }

  // Compiles and runs source under name on the script thread.
  void RunAsync(const std::string& name, const std::string& source) {
    Join();
    finished = false;
    scriptThread = std::thread([this, name, source] {
      ES::Exception exception;
      ES::Script script = world->Compile(name.c_str(), source.c_str(), &exception);
      ES::Value value = script.Run(&exception);
      result = value.IsValued() ? Text(value.ToString()) : std::string("<none>");
      finished = true;
    });
  }
  // A request made while no script runs: answered when the host lets the isolate process its
  // debug messages, which this thread does until the response is there.
  nlohmann::json IdleRequest(const std::string& command, const nlohmann::json& arguments = nullptr) {
    if (!client.Send(client.RequestBody(command, arguments))) return nullptr;
    for (int i = 0; i < 500; ++i) {
      world->ProcessDebugMessages();
      nlohmann::json response = client.Response(client.LastSeq(), 20);
      if (!response.is_null()) return response;
    }
    return nullptr;
  }
  // Waits for the script thread (bounded by the script itself).
  void Join() {
    if (scriptThread.joinable()) scriptThread.join();
  }

  unsigned short port = 0;
  DebugClient client;
  DebugClient::Frame greeting;
  std::thread scriptThread;
  std::atomic<bool> finished{false};
  std::string result;
};

}  // namespace EST
