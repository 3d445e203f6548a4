// A world with a thread of its own for scripts, which may stop in the debugger while the test
// speaks to it, and legacy requests answered while no script runs.
#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "DebugClient.h"
#include "ESTestSupport.h"

namespace EST {

class ScriptThreadTest : public WorldTest {
 protected:
  void TearDown() override {
    Join();
    WorldTest::TearDown();
  }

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
  // Waits for the script thread (bounded by the script itself).
  void Join() {
    if (scriptThread.joinable()) scriptThread.join();
  }
  // A request made while no script runs: answered when the host lets the isolate process its
  // debug messages, which this thread does until the response is there.
  nlohmann::json IdleRequest(DebugClient& legacy, const std::string& command, const nlohmann::json& arguments) {
    if (!legacy.Send(legacy.RequestBody(command, arguments))) return nullptr;
    for (int i = 0; i < 500; ++i) {
      world->ProcessDebugMessages();
      nlohmann::json response = legacy.Response(legacy.LastSeq(), 20);
      if (!response.is_null()) return response;
    }
    return nullptr;
  }

  std::thread scriptThread;
  std::atomic<bool> finished{false};
  std::string result;
};

}  // namespace EST
