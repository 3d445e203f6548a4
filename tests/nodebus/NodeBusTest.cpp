// The node bus as its users see it: nodes launched on a hypervisor, found by name in this
// process and in others, texts, answers and published topics, on both transports.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>

#include "NodeBusTestSupport.h"

namespace EST {
namespace {

// A hypervisor listening on free loopback ports, both transports, with one node "Server".
class ServedBus : public ::testing::Test {
 protected:
  // A failed fatal assertion here returns from SetUp and gtest then skips the test body, so the
  // tests may rely on both ports being set and the node "Server" being launched.
  void SetUp() override {
    HX::HypervisorSettings settings;
    // Port 0 leaves the choice to the system, so parallel runs don't collide. The number really
    // taken is read back with GetWebSocketPort.
    settings.SetWebSocketPort(0);
    hypervisor.reset(new HX::Hypervisor(context, settings));
    hypervisor->ListenOnWebSocket();
    ASSERT_EQ(hypervisor->Start(socketPort), 0);
    ASSERT_GT(socketPort, 0);
    ASSERT_GT(hypervisor->GetWebSocketPort(), 0);
    ASSERT_TRUE(launcher.Launch(server));
  }

  // Members are destroyed in reverse order of declaration: the node and the launcher go first,
  // then the hypervisor, and last the context it was constructed with. Keep the context on top.
  HX::Context context;
  std::unique_ptr<HX::Hypervisor> hypervisor;
  HX::NodesLauncher launcher{context};
  RecordingNode server{"Server"};
  // Start writes the port it listens on here. The -1 would fail the check in SetUp if nothing were
  // written.
  int socketPort = -1;
};

// The server node answers "ping" with the direct text "pong" and reacts to "publish" by emitting
// "extra" on "news". A direct text arrives with an empty topic, a published one with its topic's
// name.
TEST_F(ServedBus, NodesOfOneProcessReachEachOtherByName) {
  RecordingNode client("Client");
  ASSERT_TRUE(launcher.Launch(client));
  HX::NodePool pool;
  HX::NodeId id;
  // An empty pool has nothing to select; Connect fills it, and the same call then succeeds.
  EXPECT_FALSE(pool.Select(id));
  ASSERT_EQ(client.Connect("Server", pool), 0);
  ASSERT_TRUE(pool.Select(id));
  EXPECT_EQ(std::string(id.GetName().ConvertToChar()), "Server");
  // The subscription has to precede "publish", or "extra" would be emitted with nobody listening
  // and the wait for two messages would fall short.
  ASSERT_EQ(client.Subscribe(id, "news"), 0);
  ASSERT_EQ(client.SendText(id, "ping"), 0);
  ASSERT_EQ(client.SendText(id, "publish"), 0);

  std::vector<Received> atServer = server.WaitFor(2);
  // WaitFor may come back with fewer messages than asked for, so the size is asserted before any
  // element is indexed.
  ASSERT_EQ(atServer.size(), 2u);
  EXPECT_EQ(atServer[0].text, "ping");
  EXPECT_EQ(atServer[0].sender, "Client");
  EXPECT_EQ(atServer[0].topic, "");
  std::vector<Received> atClient = client.WaitFor(2);
  ASSERT_EQ(atClient.size(), 2u);
  EXPECT_EQ(atClient[0].text, "pong");
  EXPECT_EQ(atClient[0].topic, "");
  EXPECT_EQ(atClient[1].text, "extra");
  EXPECT_EQ(atClient[1].topic, "news");
  EXPECT_EQ(atClient[1].sender, "Server");
}

TEST_F(ServedBus, EmitReachesEverySubscriberOnce) {
  RecordingNode first("First"), second("Second"), bystander("Bystander");
  for (RecordingNode* node : {&first, &second, &bystander}) ASSERT_TRUE(launcher.Launch(*node));
  HX::NodePool pool;
  HX::NodeId id;
  ASSERT_EQ(first.Connect("Server", pool), 0);
  ASSERT_TRUE(pool.Select(id));
  ASSERT_EQ(first.Subscribe(id, "news"), 0);
  ASSERT_EQ(first.Subscribe(id, "news"), 0);  // twice is still one subscription
  ASSERT_EQ(second.Subscribe(id, "news"), 0);
  ASSERT_EQ(bystander.Subscribe(id, "other"), 0);
  // EmitText returns how many subscribers it reached: First, counted once despite subscribing
  // twice, and Second make 2, while Bystander listens to another topic. Once Second unsubscribes
  // the result is 1.
  EXPECT_EQ(server.EmitText("news", "one"), 2);
  ASSERT_EQ(second.Unsubscribe(id, "news"), 0);
  EXPECT_EQ(server.EmitText("news", "two"), 1);
  // First was subscribed for both "one" and "two"; Second left in between and holds only "one".
  EXPECT_EQ(first.WaitFor(2).size(), 2u);
  EXPECT_EQ(second.WaitFor(1).size(), 1u);
  EXPECT_TRUE(bystander.WaitFor(0).empty());
}

TEST_F(ServedBus, LaunchRefusesTakenNamesAndUnlaunchFreesThem) {
  LogCapture log{kBusLogModule};
  RecordingNode twin("Server");
  EXPECT_FALSE(launcher.Launch(twin));
  EXPECT_EQ(log.CountContaining("another node has that name"), 1);
  // A node that is already launched is refused as well, even though the name it collides with is
  // its own.
  EXPECT_FALSE(launcher.Launch(server));
  server.Unlaunch();
  EXPECT_FALSE(server.IsLaunched());
  EXPECT_TRUE(launcher.Launch(twin));
  RecordingNode client("Client");
  ASSERT_TRUE(launcher.Launch(client));
  HX::NodePool pool;
  // A lookup that finds no node returns -1 and adds nothing to the pool.
  EXPECT_EQ(client.Connect("Nobody", pool), -1);
  EXPECT_EQ(pool.GetCount(), 0);
}

TEST(NodeBus, LaunchNeedsAStartedHypervisor) {
  LogCapture log{kBusLogModule};
  HX::Context context;
  HX::NodesLauncher launcher(context);
  RecordingNode node("Lonely");
  EXPECT_FALSE(launcher.Launch(node));
  HX::Hypervisor hypervisor(context);
  EXPECT_FALSE(launcher.Launch(node));
  // Of the two refusals, without a hypervisor and with an idle one, just one logs this text.
  EXPECT_EQ(log.CountContaining("not started"), 1);
  ASSERT_EQ(hypervisor.Start(), 0);
  // Starting twice is an error, but it leaves the running hypervisor usable: the launch below
  // still succeeds.
  EXPECT_LT(hypervisor.Start(), 0);
  EXPECT_EQ(hypervisor.GetSocketPort(), -1);  // a hypervisor made without settings listens nowhere
  EXPECT_TRUE(launcher.Launch(node));
}

TEST(NodeBus, NodesOutliveTheirHypervisorSafely) {
  HX::Context context;
  // Held by pointer so that it can be destroyed while the context, the launcher and both nodes are
  // still alive.
  auto hypervisor = std::make_unique<HX::Hypervisor>(context);
  ASSERT_EQ(hypervisor->Start(), 0);
  HX::NodesLauncher launcher(context);
  RecordingNode node("Survivor"), other("Other");
  ASSERT_TRUE(launcher.Launch(node));
  ASSERT_TRUE(launcher.Launch(other));
  HX::NodePool pool;
  HX::NodeId id;
  ASSERT_EQ(node.Connect("Other", pool), 0);
  ASSERT_TRUE(pool.Select(id));
  hypervisor.reset();
  EXPECT_FALSE(node.IsLaunched());
  // The id selected earlier is still held but leads nowhere. Sending reports this as a negative
  // result, whereas emitting returns a count of reached subscribers, which is simply 0.
  EXPECT_LT(node.SendText(id, "late"), 0);
  EXPECT_EQ(node.EmitText("news", "late"), 0);
  EXPECT_FALSE(launcher.Launch(node));
}

TEST(NodeBus, APortInUseFailsTheStart) {
  // Each hypervisor gets its own context, so the port is the only thing the two compete for.
  HX::Context first, second;
  HX::Hypervisor taken(first, HX::HypervisorSettings());
  int port = -1;
  ASSERT_EQ(taken.Start(port), 0);
  HX::HypervisorSettings same;
  same.SetSocketPort(port);
  HX::Hypervisor refused(second, same);
  LogCapture log{kBusLogModule};
  // Starts at 0 so that the -1 expected below proves that a failed Start overwrites the caller's
  // variable.
  int none = 0;
  EXPECT_LT(refused.Start(none), 0);
  EXPECT_EQ(none, -1);
  EXPECT_EQ(log.CountContaining("Cannot listen on the socket port"), 1);
}

// Two hypervisors of this process linked over loopback, as two processes would be.
class LinkedBus : public ServedBus, public ::testing::WithParamInterface<bool> {};

// The parameter picks the transport: false links over the plain socket, true over WebSocket.
// Everything after the link is the same for both.
TEST_P(LinkedBus, ANodeOfALinkedHypervisorIsFoundSentToAndPublishesBack) {
  bool webSocket = GetParam();
  HX::Context clientContext;
  HX::Hypervisor clientHypervisor(clientContext);
  HX::NodesLauncher clientLauncher(clientContext);
  EXPECT_LT(clientHypervisor.Link("127.0.0.1", socketPort), 0);  // not started yet
  ASSERT_EQ(clientHypervisor.Start(), 0);
  int port = webSocket ? hypervisor->GetWebSocketPort() : socketPort;
  ASSERT_EQ(webSocket ? clientHypervisor.LinkWebSocket("127.0.0.1", port) : clientHypervisor.Link("127.0.0.1", port),
            0);
  RecordingNode client("Remote");
  ASSERT_TRUE(clientLauncher.Launch(client));
  HX::NodePool pool;
  HX::NodeId id;
  EXPECT_EQ(client.Connect("Missing", pool), -1);
  ASSERT_EQ(client.Connect("Server", pool), 0);
  ASSERT_TRUE(pool.Select(id));
  ASSERT_EQ(client.Subscribe(id, "news"), 0);
  ASSERT_EQ(client.SendText(id, "ping"), 0);
  ASSERT_EQ(client.SendText(id, "publish"), 0);
  std::vector<Received> atClient = client.WaitFor(2);
  ASSERT_EQ(atClient.size(), 2u);
  EXPECT_EQ(atClient[0].text, "pong");
  EXPECT_EQ(atClient[1].text, "extra");
  EXPECT_EQ(atClient[1].topic, "news");
  EXPECT_EQ(server.WaitFor(2)[0].sender, "Remote");

  // Texts are carried whole: quotes, newlines, non-ASCII.
  const char* awkward = "{\"a\":\"b\\\\c\"}\n\xC3\xA9\xE2\x82\xAC";
  // The third text the server gets, after "ping" and "publish", hence index 2 below.
  ASSERT_EQ(client.SendText(id, awkward), 0);
  EXPECT_EQ(server.WaitFor(3).at(2).text, awkward);

  hypervisor.reset();
  // The send is tried only once the disconnect has been seen, so its result doesn't depend on how
  // soon the client learns of the loss.
  EXPECT_TRUE(client.WaitForDisconnect());
  EXPECT_LT(client.SendText(id, "gone"), 0);
}

INSTANTIATE_TEST_SUITE_P(Transports, LinkedBus, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           // The returned word ends the test's name, so a failure shows its
                           // transport instead of a bare index.
                           return info.param ? "WebSocket" : "Socket";
                         });

// Runs the peer program and returns its output; exitCode receives its status.
std::string RunPeer(const std::string& arguments, int& exitCode) {
  // popen hands the line to a shell, which splits it at spaces and interprets special characters,
  // so arguments must be plain words. Only standard output is captured.
  std::string command = std::string(NODEBUS_PEER) + " " + arguments;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) {
    exitCode = -1;
    return std::string();
  }
  std::string output;
  char buffer[512];
  while (size_t got = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, got);
  // The output is read to its end before pclose waits for the peer, so a full pipe can't block it
  // from exiting.
  int status = pclose(pipe);
  // A peer ended by a signal has no exit status and gives -1, distinct from its own codes 0 to 9.
  exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return output;
}

TEST_P(LinkedBus, AClientInAnotherProcessSubscribesSendsAndReceives) {
  int port = GetParam() ? hypervisor->GetWebSocketPort() : socketPort;
  int exitCode = 0;
  std::string output =
      RunPeer(std::string(GetParam() ? "ws " : "tcp ") + std::to_string(port) + " Server 2 ping publish", exitCode);
  EXPECT_EQ(exitCode, 0);
  // The peer prints "topic|sender|text", so the direct answer begins with a bar for its empty
  // topic. The 2 in the arguments is the number of messages it waits for.
  EXPECT_EQ(output, "|Server|pong\nnews|Server|extra\n");
  std::vector<Received> atServer = server.WaitFor(2);
  ASSERT_EQ(atServer.size(), 2u);
  EXPECT_EQ(atServer[1].text, "publish");
  EXPECT_EQ(atServer[1].sender, "PeerNode");
}

TEST(NodeBusTasks, SemaphoreCountsAndTaskRunsOnItsOwnThread) {
  HX::Semaphore semaphore;
  // A new semaphore counts zero, so this times out. The two signals below then pay for exactly two
  // waits, one timed and one not, and the last times out again.
  EXPECT_FALSE(semaphore.Wait(10));
  semaphore.Signal();
  semaphore.Signal();
  EXPECT_TRUE(semaphore.Wait(10));
  semaphore.Wait();
  EXPECT_FALSE(semaphore.Wait(10));

  struct Work {
    HX::Semaphore done;
    std::thread::id thread;
  } work;
  {
    // The task lives in an inner block and work outside it, so the object the thread writes to
    // outlives the task.
    HX::TaskImpl task(
        [](void* argument) {
          Work* work = static_cast<Work*>(argument);
          work->thread = std::this_thread::get_id();
          // Signalled after the thread id is stored, so whoever gets past the wait finds the id
          // written.
          work->done.Signal();
          return 7;
        },
        &work);
    EXPECT_TRUE(work.done.Wait(5000));
    EXPECT_FALSE(task.IsRunningOnTaskThread());
  }
  EXPECT_NE(work.thread, std::this_thread::get_id());
}

}  // namespace
}  // namespace EST
