// Several debuggers on both ports of one server while a script breaks again and again: bounded
// in count and time, loopback only; it must end without a crash or a deadlock.
#include <atomic>
#include <thread>

#include "ESTestSupport.h"
#include "ServerTestClient.h"

namespace EST {
namespace {

using nlohmann::json;

// Also the expected result: the script adds 1 to n after each break, so it ends at 15.
const int kBreaks = 15;
const int kWatchers = 4;

class DebugServerStress : public WorldTest {};

TEST_F(DebugServerStress, WatchersOnBothPortsWhileOneDebuggerContinuesEachBreak) {
  unsigned webSocketPort = FreePort();
  ASSERT_TRUE(universe->StartDebuggerServer("Busy", false, webSocketPort, 0xFFFFFFFFu));
  unsigned socketPort = universe->GetDebuggerServerPort();

  // The driver is subscribed before the script starts. It is the one that continues, so a break it
  // missed would leave the script stopped.
  BusClient driver(socketPort, false, "Driver");
  ASSERT_TRUE(driver.Linked());
  HX::NodeId target;
  ASSERT_TRUE(driver.Connect("Busy", target));
  ASSERT_TRUE(driver.Subscribe(target));

  std::atomic<bool> done{false};
  std::atomic<int> watcherAnswers{0};
  std::vector<std::thread> watchers;
  for (int i = 0; i < kWatchers; ++i) {
    watchers.emplace_back([&, i] {
      // Watchers 0 and 2 use the socket port, 1 and 3 the WebSocket port.
      bool webSocket = i % 2 == 1;
      BusClient watcher(webSocket ? webSocketPort : socketPort, webSocket, "Watcher");
      HX::NodeId node;
      if (!watcher.Linked() || !watcher.Connect("Busy", node) || !watcher.Subscribe(node)) return;
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (!done && std::chrono::steady_clock::now() < deadline) {
        // The short wait lets the loop look at done often. The driver may continue before a
        // backtrace is answered, so the test asks for some answers and not for a fixed number.
        if (watcher.WaitEvent("break", "Busy", 200).is_object() &&
            watcher.Request(node, "backtrace", {{"fromFrame", 0}, {"toFrame", 10}}, 5000).is_object())
          ++watcherAnswers;
        if (i == 0) watcher.NameList();
      }
    });
  }

  // Needs its own thread because Evaluate below holds this one at each debugger statement until
  // the driver continues.
  std::thread debugger([&] {
    for (int hit = 0; hit < kBreaks; ++hit) {
      if (!driver.WaitEvent("break", "Busy", 30000).is_object()) {
        ADD_FAILURE() << "break " << hit << " did not arrive";
        return;
      }
      driver.Request(target, "continue");
    }
  });
  std::string source =
      "var n = 0;\nfor (var i = 0; i < " + std::to_string(kBreaks) + "; i++) {\n  debugger;\n  n++;\n}\nn;\n";
  ES::Value result = world->Evaluate(source.c_str(), nullptr);
  debugger.join();
  // Set once the last break is handled; the watchers then leave after their current wait or
  // request, and are joined before the server stops.
  done = true;
  for (std::thread& watcher : watchers) watcher.join();
  EXPECT_EQ(Text(result.ToString()), std::to_string(kBreaks));
  EXPECT_GT(watcherAnswers.load(), 0);
  EXPECT_TRUE(universe->StopDebuggerServer());
}

}  // namespace
}  // namespace EST
