// A node-bus client in a process of its own: links to a hypervisor, finds a node by name,
// subscribes to its topic "news", sends it texts and prints what comes back, one line each
// ("topic|sender|text"). Usage: nodebus_peer tcp|ws <port> <node> <expected> <text>...
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "NodeBusTestSupport.h"

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s tcp|ws <port> <node> <expected> <text>...\n", argv[0]);
    return 2;
  }
  bool webSocket = std::strcmp(argv[1], "ws") == 0;
  int port = std::atoi(argv[2]);
  size_t expected = static_cast<size_t>(std::atoi(argv[4]));

  HX::Context context;
  HX::Hypervisor hypervisor(context);
  HX::NodesLauncher launcher(context);
  if (hypervisor.Start() < 0) return 3;
  int linked = webSocket ? hypervisor.LinkWebSocket("127.0.0.1", port) : hypervisor.Link("127.0.0.1", port);
  if (linked != 0) return 4;
  EST::RecordingNode node("PeerNode");
  if (!launcher.Launch(node)) return 5;
  HX::NodePool pool;
  HX::NodeId server;
  if (node.Connect(argv[3], pool) != 0 || !pool.Select(server)) return 6;
  if (node.Subscribe(server, "news") != 0) return 7;
  for (int i = 5; i < argc; ++i)
    if (node.SendText(server, argv[i]) != 0) return 8;
  std::vector<EST::Received> received = node.WaitFor(expected);
  for (const EST::Received& message : received)
    std::printf("%s|%s|%s\n", message.topic.c_str(), message.sender.c_str(), message.text.c_str());
  return received.size() >= expected ? 0 : 9;
}
