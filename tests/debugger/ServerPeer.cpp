// A debugger in a process of its own: lists the server's names, sets a breakpoint in a script of
// the server's process, waits for the break, continues. Prints one line per step; "ready" once
// the breakpoint is set. Usage: debug_server_peer <socket port> <node> <script> <line>
#include <cstdio>
#include <cstdlib>

#include "ServerTestClient.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s <socket port> <node> <script> <line>\n", argv[0]);
    return 2;
  }
  EST::BusClient client(static_cast<unsigned>(std::atoi(argv[1])), false, "PeerDebugger");
  if (!client.Linked()) return 3;
  std::printf("names %s\n", client.NameList().c_str());
  HX::NodeId target;
  if (!client.Connect(argv[2], target) || !client.Subscribe(target)) return 4;
  nlohmann::json set = client.Request(
      target, "setbreakpoint", {{"type", "script"}, {"line", std::atoi(argv[4])}, {"column", 0}, {"target", argv[3]}});
  std::printf("setbreakpoint %s\n", set.is_object() && set.value("success", false) ? "ok" : set.dump().c_str());
  std::printf("ready\n");
  std::fflush(stdout);
  nlohmann::json hit = client.WaitEvent("break", argv[2], 30000);
  if (!hit.is_object()) return 5;
  std::printf("break %d %s\n", hit["body"].value("sourceLine", -1), hit["body"]["script"].value("name", "").c_str());
  nlohmann::json resumed = client.Request(target, "continue");
  std::printf("continue %s\n", resumed.is_object() && resumed.value("success", false) ? "ok" : resumed.dump().c_str());
  return 0;
}
