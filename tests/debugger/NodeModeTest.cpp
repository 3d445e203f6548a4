// The client in node mode, over the real node bus: a stand-in debugger node on a hypervisor of
// its own receives the requests and publishes canned messages on the debug topic.
#include "ESTestSupport.h"
#include "HX/Hypervisor.h"
#include "HX/Node.h"
#include "RemoteTestSupport.h"

namespace EST {
namespace {

using Clock = std::chrono::steady_clock;

// A debugger node that records the texts sent to it and publishes its answers to subscribers.
class StandInNode : public HX::Node {
 public:
  explicit StandInNode(const char* name) : HX::Node(name) {}
  // Called here, while the members and the OnTextMessage override still exist; by the time the
  // base destructor runs, both are gone.
  ~StandInNode() override { Unlaunch(); }

  // The request is recorded and its waiters woken before the answering flag is looked at, so a
  // silent node still shows what it received. The lock is released before publishing. PlainAnswers
  // has no text for setbreakpoint, so that request is recorded without a reply.
  int OnTextMessage(const MOXUnicodeString& text, HX::Channel&) override {
    std::string request = text.ConvertToChar();
    {
      std::lock_guard<std::mutex> guard(lock_);
      requests_.push_back(request);
    }
    arrived_.notify_all();
    if (answer_)
      for (const std::string& response : PlainAnswers(request)) Publish(response);
    return 0;
  }

  void Publish(const std::string& text) { EmitText("v8DebugMessage", text.c_str()); }
  void SetAnswering(bool answer) { answer_ = answer; }

  // Gives back a copy of what has arrived, which may hold fewer than count requests if kRemoteWait
  // runs out, or more.
  std::vector<std::string> WaitForRequests(size_t count) {
    std::unique_lock<std::mutex> guard(lock_);
    arrived_.wait_for(guard, kRemoteWait, [&] { return requests_.size() >= count; });
    return requests_;
  }

 private:
  std::mutex lock_;
  std::condition_variable arrived_;
  std::vector<std::string> requests_;
  std::atomic<bool> answer_{true};
};

// A hypervisor listening on a free loopback port with the stand-in node launched on it.
struct StandInServer {
  StandInServer() : hypervisor(context, Settings()), launcher(context), node("TestIsolate") {
    // The node is launched only if the hypervisor started, so started stands for both steps.
    started = hypervisor.Start(port) == 0 && launcher.Launch(node);
  }
  static HX::HypervisorSettings Settings() {
    HX::HypervisorSettings settings;
    settings.SetSocketPort(0);
    settings.SetTimeout(3000);
    return settings;
  }

  // The order of these members matters: they are built from the context down to the node and
  // destroyed in reverse, so the node goes before the launcher and the hypervisor, and the context
  // goes last.
  HX::Context context;
  HX::Hypervisor hypervisor;
  HX::NodesLauncher launcher;
  StandInNode node;
  int port = -1;
  bool started = false;
};

class NodeMode : public ::testing::Test {
 protected:
  void SetUp() override { UseDefaultInstallPath(); }

  LogCapture log;
  // As a member of the fixture it outlives the clients that the test bodies create with a pointer
  // to it.
  RecordingListener listener;
};

TEST_F(NodeMode, RequestsGoToTheNodeAndItsMessagesComeBackTyped) {
  StandInServer server;
  ASSERT_TRUE(server.started);
  std::unique_ptr<ES::RemoteDebugger> client(ES::RemoteDebugger::New(&listener));
  ASSERT_TRUE(client->ConnectToNode("127.0.0.1", "TestIsolate", server.port));
  // The test has sent no command yet: connecting by itself makes the client send
  // setexceptionbreak, and this is the node's answer to it.
  auto* first = listener.WaitForResponse<ES::SetExceptionBreakResponse>(ES::DebugResponse::eSetExceptionBreak);
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->enabled);

  client->SendCommand(new ES::AddBreakpointCommand("app.js", 4, 0));
  // Two requests: the setexceptionbreak from connecting, then the breakpoint. They are compared as
  // whole texts, so the order of the JSON keys counts as well.
  std::vector<std::string> requests = server.node.WaitForRequests(2);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0],
            R"({"seq":0,"type":"request","command":"setexceptionbreak","arguments":{"type":"all","enabled":true}})");
  EXPECT_EQ(
      requests[1],
      R"({"seq":0,"type":"request","command":"setbreakpoint","arguments":{"type":"script","line":4,"column":0,"target":"app.js"}})");

  // The J delimiter is needed because the text contains f() followed by a quote, which would end a
  // plain raw string early.
  server.node.Publish(
      R"J({"seq":3,"type":"event","event":"break","body":{"invocationText":"f()","sourceLine":4,"sourceColumn":2,"sourceLineText":"  x++;","script":{"id":9,"name":"app.js","lineOffset":0,"columnOffset":0,"lineCount":9},"breakpoints":[1]}})J");
  // The listener owns the message, so pause must not be used after the Clear below.
  auto* pause = listener.WaitForEvent<ES::BreakEvent>(ES::DebugEvent::eBreak);
  ASSERT_NE(pause, nullptr);
  EXPECT_EQ(pause->sourceLine, 4);
  EXPECT_EQ(Text(pause->scriptName), "app.js");

  listener.Clear();
  client.reset();
  // Destruction sent the disconnect request and waited for its response.
  EXPECT_EQ(server.node.WaitForRequests(3).back(), R"({"seq":0,"type":"request","command":"disconnect"})");
  // The listener was emptied just before, so this count covers what destruction delivered: the
  // disconnect response, and no report of a lost connection.
  ASSERT_EQ(listener.Count(), 1u);
  EXPECT_EQ(static_cast<ES::DebugResponse*>(listener.Messages()[0])->GetType(), ES::DebugResponse::eDisconnect);
  EXPECT_TRUE(log.Records().empty());
  EXPECT_FALSE(listener.Overlapped());
}

TEST_F(NodeMode, AMissingNodeOrHypervisorIsRefused) {
  StandInServer server;
  ASSERT_TRUE(server.started);
  std::unique_ptr<ES::RemoteDebugger> client(ES::RemoteDebugger::New(&listener));
  EXPECT_FALSE(client->ConnectToNode("127.0.0.1", "NoSuchIsolate", server.port));
  EXPECT_EQ(log.Starting("ESRemoteDebugger", "The debugger node NoSuchIsolate cannot be reached").size(), 1u);
  // The same client then reaches the node that is there.
  EXPECT_TRUE(client->ConnectToNode("127.0.0.1", "TestIsolate", server.port));
  // The one request is the setexceptionbreak of the connection that succeeded.
  EXPECT_EQ(server.node.WaitForRequests(1).size(), 1u);

  unsigned short closedPort = FreePort();
  std::unique_ptr<ES::RemoteDebugger> other(ES::RemoteDebugger::New(&listener));
  EXPECT_FALSE(other->ConnectToNode("127.0.0.1", "TestIsolate", closedPort));
  EXPECT_EQ(log.Starting("ESRemoteDebugger", "No hypervisor answers at 127.0.0.1:").size(), 1u);
}

TEST_F(NodeMode, TheServerGoingAwayIsReported) {
  // Held by pointer so that the test can destroy the server while the client is still connected.
  std::unique_ptr<StandInServer> server(new StandInServer);
  ASSERT_TRUE(server->started);
  std::unique_ptr<ES::RemoteDebugger> client(ES::RemoteDebugger::New(&listener));
  ASSERT_TRUE(client->ConnectToNode("127.0.0.1", "TestIsolate", server->port));
  // Waiting for this answer shows that the link works in both directions before the server is
  // taken away.
  ASSERT_NE(listener.WaitForResponse<ES::SetExceptionBreakResponse>(ES::DebugResponse::eSetExceptionBreak), nullptr);
  server.reset();
  // The loss arrives as a failed command response, although the test has sent no command of its
  // own.
  auto* lost = listener.WaitForResponse<ES::CommandFailedResponse>(ES::DebugResponse::eCommandFailed);
  ASSERT_NE(lost, nullptr);
  EXPECT_EQ(Text(lost->message), "The connection to the debugger was lost");
  // With the connection gone no disconnect response can come, so destruction has to finish without
  // waiting long for one.
  Clock::time_point start = Clock::now();
  client.reset();
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
}

TEST_F(NodeMode, AServerThatNeverAnswersDelaysDestructionOnlyBriefly) {
  StandInServer server;
  ASSERT_TRUE(server.started);
  // Switched off before connecting, so even setexceptionbreak stays unanswered. ConnectToNode is
  // still expected to succeed, so it must not depend on that answer.
  server.node.SetAnswering(false);
  ES::RemoteDebugger* client = ES::RemoteDebugger::New(&listener);
  ASSERT_TRUE(client->ConnectToNode("127.0.0.1", "TestIsolate", server.port));
  EXPECT_EQ(server.node.WaitForRequests(1).size(), 1u);
  Clock::time_point start = Clock::now();
  delete client;
  // The bound is loose on purpose: it tells a limited wait from an endless one and does not
  // measure the wait. The disconnect request must still have been sent.
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(server.node.WaitForRequests(2).back(), R"({"seq":0,"type":"request","command":"disconnect"})");
}

}  // namespace
}  // namespace EST
