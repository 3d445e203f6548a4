// The debug server on the node bus, through the universe's interface and real clients: a
// debugger in another process, clients in this one over loopback, raw bad input.
#include <cstdio>
#include <thread>

#include "ESTestSupport.h"
#include "NodeBusTestSupport.h"
#include "ServerTestClient.h"

namespace EST {
namespace {

using nlohmann::json;
// Exercises the debug server that universes start and stop, seen through the universe and from
// clients linked to its ports. A test starts the server with a name, a web-socket port and either
// a fixed node-bus port or kNoPort, then reads back the port in use and links a client to it. That
// client connects to the node of the given name, subscribes, and trades legacy requests and events
// as JSON text. Where script code is to stop, it blocks the test's own thread, so the "continue"
// has to come from another thread or process. A universe that is not attached reports kNoPort as
// its port.
const unsigned kNoPort = 0xFFFFFFFFu;

class DebugServer : public WorldTest {
 protected:
  void TearDown() override {
    // Comes before the base teardown, while the universe can still be used. A test that a failed
    // ASSERT ended early is still attached at this point.
    if (universe) universe->StopDebuggerServer();
    WorldTest::TearDown();
  }
  // Chosen once per test, as each test gets its own fixture object, so two universes in one test
  // name the same port.
  unsigned webSocketPort = FreePort();
};

TEST_F(DebugServer, TwoUniversesOnOnePortShareOneServerUntilBothRelease) {
  ES::Universe* second = factory.New();
  ASSERT_EQ(universe->GetDebuggerServerPort(), kNoPort);
  ASSERT_TRUE(universe->StartDebuggerServer("A", false, webSocketPort, kNoPort));
  ASSERT_TRUE(second->StartDebuggerServer("B", false, webSocketPort, kNoPort));
  // Kept in a variable because the universe reports kNoPort once it has stopped, while the server
  // lives on for the second universe.
  unsigned port = universe->GetDebuggerServerPort();
  ASSERT_NE(port, kNoPort);
  EXPECT_EQ(second->GetDebuggerServerPort(), port);
  // A second start while attached changes nothing.
  EXPECT_TRUE(universe->StartDebuggerServer("Other", false, webSocketPort + 1, kNoPort));
  EXPECT_EQ(universe->GetDebuggerServerPort(), port);
  {
    BusClient client(port);
    ASSERT_TRUE(client.Linked());
    EXPECT_EQ(client.NameList(), R"({"debuggerNameList":["A","B"]})");
  }
  ASSERT_TRUE(universe->StopDebuggerServer());
  // Detaching is per universe: this one has no port any more, yet the client below still links to
  // the saved one.
  EXPECT_EQ(universe->GetDebuggerServerPort(), kNoPort);
  {
    BusClient client(port);
    ASSERT_TRUE(client.Linked());
    EXPECT_EQ(client.NameList(), R"({"debuggerNameList":["B"]})");
    HX::NodeId gone;
    EXPECT_FALSE(client.Connect("A", gone));
  }
  // Attaching again after a stop works, under the same name.
  ASSERT_TRUE(universe->StartDebuggerServer("A", false, webSocketPort, kNoPort));
  // The port is the old one because the second universe kept the server up in between.
  EXPECT_EQ(universe->GetDebuggerServerPort(), port);
  ASSERT_TRUE(universe->StopDebuggerServer());
  ASSERT_TRUE(second->StopDebuggerServer());
  // The last user took the server down: nobody listens any more.
  RawClient probe(static_cast<int>(port));
  EXPECT_FALSE(probe.Connected());
  factory.Delete(second);
}

TEST_F(DebugServer, ANameTakenOnTheServerOrABusyPortFailsTheStart) {
  ES::Universe* second = factory.New();
  ASSERT_TRUE(universe->StartDebuggerServer("Same", false, webSocketPort, kNoPort));
  EXPECT_FALSE(second->StartDebuggerServer("Same", false, webSocketPort, kNoPort));
  EXPECT_EQ(second->GetDebuggerServerPort(), kNoPort);
  // The name is refused with one log line, and the failed universe is left without a port.
  EXPECT_EQ(log.Starting("ESDebuggerServer", "Failed to attach the isolate to the debugger server as \"Same\"").size(),
            1u);
  // A socket port that another hypervisor holds.
  HX::Context context;
  // Start hands back the port it bound in held, which is then passed as the fixed node-bus port.
  HX::Hypervisor holder(context, HX::HypervisorSettings());
  int held = -1;
  ASSERT_EQ(holder.Start(held), 0);
  log.Forget();
  // The web-socket port is a fresh one, so the held node-bus port is the only conflict. Forgetting
  // the log first makes the count of 1 below belong to this start alone.
  EXPECT_FALSE(second->StartDebuggerServer("Busy", false, FreePort(), static_cast<unsigned>(held)));
  EXPECT_EQ(second->GetDebuggerServerPort(), kNoPort);
  EXPECT_EQ(log.Starting("ESDebuggerServer", "Failed to start the debugger server").size(), 1u);
  factory.Delete(second);
}

// Runs a program and reads its output line by line.
class Peer {
 public:
  explicit Peer(const std::string& command) : pipe_(popen(command.c_str(), "r")) {}
  ~Peer() { Finish(); }
  std::string ReadLine() {
    char line[4096];
    // Blocks until the peer writes a line. The empty string stands for the end of output and a
    // failed popen as well as for a blank line, and a line of more than 4095 characters comes back
    // in pieces.
    if (!pipe_ || !fgets(line, sizeof line, pipe_)) return std::string();
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }
  int Finish() {
    // Makes a second call harmless: the destructor calls Finish again after a test already did,
    // and pipe_ is null by then.
    if (!pipe_) return status_;
    int status = pclose(pipe_);
    pipe_ = nullptr;
    // A peer that a signal ended counts as -1, the same as one that never started.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return status_;
  }

 private:
  FILE* pipe_;
  int status_ = -1;
};

TEST_F(DebugServer, ADebuggerInAnotherProcessBreaksAScriptHereAndContinues) {
  ASSERT_TRUE(universe->StartDebuggerServer("Target", false, webSocketPort, kNoPort));
  Peer peer(std::string(DEBUG_SERVER_PEER) + " " + std::to_string(universe->GetDebuggerServerPort()) +
            " Target /app/steps.js 1");
  EXPECT_EQ(peer.ReadLine(), R"(names {"debuggerNameList":["Target"]})");
  EXPECT_EQ(peer.ReadLine(), "setbreakpoint ok");
  // The script may only run after this line. Reading it first guarantees that the breakpoint is in
  // place, or the script would finish without a stop.
  ASSERT_EQ(peer.ReadLine(), "ready");
  // Runs here, on the test's thread: it stops at line 1 until the peer continues.
  ES::Script script = world->Compile("/app/steps.js", "var a = 20;\nvar b = a + 1;\nb * 2;\n", nullptr);
  ES::Value result = script.Run();
  // The stop leaves the result alone: a is 20, b is 21, and 21 * 2 gives 42.
  EXPECT_EQ(Text(result.ToString()), "42");
  EXPECT_EQ(peer.ReadLine(), "break 1 /app/steps.js");
  EXPECT_EQ(peer.ReadLine(), "continue ok");
  EXPECT_EQ(peer.Finish(), 0);
}

TEST_F(DebugServer, WaitingForAConnectionBreaksBeforeTheFirstRunAndPublishesOnBothNodes) {
  ASSERT_TRUE(universe->StartDebuggerServer("Waiting", true, webSocketPort, kNoPort));
  BusClient client(universe->GetDebuggerServerPort(), false, "Watcher");
  ASSERT_TRUE(client.Linked());
  HX::NodeId target, config;
  ASSERT_TRUE(client.Connect("Waiting", target));
  ASSERT_TRUE(client.Connect("DebuggerServerConfigNode", config));
  // Both subscriptions precede the run, since the break is published while Evaluate blocks.
  ASSERT_TRUE(client.Subscribe(target));
  ASSERT_TRUE(client.Subscribe(config));
  // Evaluate does not return until somebody continues, so the client's side needs a thread of its
  // own.
  std::thread debugger([&] {
    json hit = client.WaitEvent("break", "Waiting", 30000);
    EXPECT_TRUE(hit.is_object());
    // The order in which the two nodes publish does not matter: the client's node keeps messages
    // that a wait did not match, and this wait finds them.
    EXPECT_TRUE(client.WaitEvent("break", "DebuggerServerConfigNode", 5000).is_object());
    client.Request(target, "continue");
  });
  ES::Value result = world->Evaluate("6 * 7", nullptr);
  debugger.join();
  EXPECT_EQ(Text(result.ToString()), "42");
  // Only the first run waited.
  EXPECT_EQ(Text(world->Evaluate("1 + 1", nullptr).ToString()), "2");
}

// A host's call of a script function is a first run as well: it waits and breaks as a script does.
TEST_F(DebugServer, WaitingForAConnectionBreaksBeforeTheFirstHostCall) {
  // Evaluated before the server starts. Afterwards, this evaluation would itself be the first run
  // and would wait with nobody to continue it.
  ES::Function answer = ES::Function::Cast(world->Evaluate("(function () { return 6 * 7; })", nullptr));
  ASSERT_TRUE(answer.IsValued());
  ASSERT_TRUE(universe->StartDebuggerServer("WaitingCall", true, webSocketPort, kNoPort));
  BusClient client(universe->GetDebuggerServerPort(), false, "Watcher");
  ASSERT_TRUE(client.Linked());
  HX::NodeId target;
  ASSERT_TRUE(client.Connect("WaitingCall", target));
  ASSERT_TRUE(client.Subscribe(target));
  std::thread debugger([&] {
    EXPECT_TRUE(client.WaitEvent("break", "WaitingCall", 30000).is_object());
    client.Request(target, "continue");
  });
  ES::Value result = answer.Call(nullptr);
  debugger.join();
  EXPECT_EQ(Text(result.ToString()), "42");
  // No debugger thread is left here, so a second wait would hang the test.
  EXPECT_EQ(Text(answer.Call(nullptr).ToString()), "42");
}

// Reaches the universe from the native function below, whose lambda has to convert to a plain
// function pointer and so cannot capture.
ES::Universe* g_stopping = nullptr;

TEST_F(DebugServer, DetachingStopsThePumpWithinOneCycleEvenFromInsideAScript) {
  ASSERT_TRUE(universe->StartDebuggerServer("Pumped", false, webSocketPort, kNoPort));
  unsigned port = universe->GetDebuggerServerPort();
  BusClient client(port);
  ASSERT_TRUE(client.Linked());
  HX::NodeId target;
  ASSERT_TRUE(client.Connect("Pumped", target));
  ASSERT_TRUE(client.Subscribe(target));
  // While idle, the pump serves requests.
  json answered = client.Request(target, "evaluate", {{"global", true}, {"expression", "6 * 7"}});
  ASSERT_TRUE(answered.is_object());
  EXPECT_EQ(answered["body"].value("text", ""), "42");

  auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(universe->StopDebuggerServer());
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2500));
  // Passes in either of two ways: the send to the departed node fails, or it succeeds and no
  // answer arrives within 3 s.
  EXPECT_FALSE(client.Send(target, R"({"seq":0,"type":"request","command":"scripts"})") &&
               client.WaitResponse("scripts", "Pumped", 3000).is_object());

  // From a native function while a script runs, holding the isolate's lock.
  ASSERT_TRUE(universe->StartDebuggerServer("Pumped", false, webSocketPort, kNoPort));
  g_stopping = universe;
  InstallNative(world, "stopServer", [](const v8::FunctionCallbackInfo<v8::Value>& info) {
    auto begun = std::chrono::steady_clock::now();
    g_stopping->StopDebuggerServer();
    bool quick = std::chrono::steady_clock::now() - begun < std::chrono::milliseconds(2500);
    info.GetReturnValue().Set(quick);
  });
  // "true" only says that the stop was quick; the port check after it shows that the universe did
  // detach.
  EXPECT_EQ(Text(world->Evaluate("stopServer()", nullptr).ToString()), "true");
  EXPECT_EQ(universe->GetDebuggerServerPort(), kNoPort);
}

TEST_F(DebugServer, BadInputOnBothPortsClosesThatConnectionOnly) {
  LogCapture busLog{kBusLogModule};
  ASSERT_TRUE(universe->StartDebuggerServer("Sturdy", false, webSocketPort, kNoPort));
  unsigned port = universe->GetDebuggerServerPort();
  {
    RawClient garbage(static_cast<int>(port));
    // The length is right, as "not json!" has 9 bytes, so it is the content that gets refused.
    ASSERT_TRUE(garbage.Send(RawClient::Header(9) + "not json!"));
    EXPECT_TRUE(garbage.ClosedByPeer());
  }
  {
    RawClient oversize(static_cast<int>(port));
    // A length of 0x7FFFFFFF, which is 2147483647, with nothing after it: the server must close on
    // the announced size without waiting for the bytes. The explicit 4 fixes the string's length.
    ASSERT_TRUE(oversize.Send(std::string("\x7F\xFF\xFF\xFF", 4)));
    EXPECT_TRUE(oversize.ClosedByPeer());
  }
  {
    RawClient notWebSocket(static_cast<int>(webSocketPort));
    ASSERT_TRUE(notWebSocket.Send("GET / HTTP/1.1\r\nHost: x\r\n\r\n"));
    EXPECT_TRUE(notWebSocket.ClosedByPeer());
  }
  // Exactly one line per bad connection, each naming its own reason.
  EXPECT_EQ(busLog.CountContaining("not a node-bus message"), 1);
  EXPECT_EQ(busLog.CountContaining("a message of 2147483647 bytes"), 1);
  EXPECT_EQ(busLog.CountContaining("no web-socket handshake"), 1);

  // A request that is not JSON reaches the isolate and is refused there; the server goes on.
  BusClient client(webSocketPort, true);
  // Links over the web-socket port that has just turned away a plain HTTP request.
  ASSERT_TRUE(client.Linked());
  HX::NodeId target;
  ASSERT_TRUE(client.Connect("Sturdy", target));
  ASSERT_TRUE(client.Subscribe(target));
  ASSERT_TRUE(client.Send(target, "{{{ not a request"));
  // The answer shows that the configuration node still serves after the malformed request.
  EXPECT_EQ(client.NameList(), R"({"debuggerNameList":["Sturdy"]})");
  json answered = client.Request(target, "evaluate", {{"global", true}, {"expression", "'still'"}});
  ASSERT_TRUE(answered.is_object());
  EXPECT_EQ(answered["body"].value("text", ""), "still");
}

// Arguments nested far deeper than any request needs fail that request alone, with the
// protocol's failure; the isolate and the server go on serving.
TEST_F(DebugServer, DeeplyNestedArgumentsFailThatRequestAlone) {
  ASSERT_TRUE(universe->StartDebuggerServer("Nested", false, webSocketPort, kNoPort));
  BusClient client(universe->GetDebuggerServerPort());
  ASSERT_TRUE(client.Linked());
  HX::NodeId target;
  ASSERT_TRUE(client.Connect("Nested", target));
  ASSERT_TRUE(client.Subscribe(target));
  const int depth = 100000;
  // Assembled as text, so no JSON value 100000 levels deep has to be built on this side.
  ASSERT_TRUE(client.Send(target, R"({"seq":0,"type":"request","command":"lookup","arguments":{"handles":)" +
                                      std::string(depth, '[') + std::string(depth, ']') + "}}"));
  // Found by its command name, so the refusal has to name the command although its arguments were
  // rejected.
  json refused = client.WaitResponse("lookup", "Nested");
  ASSERT_TRUE(refused.is_object());
  EXPECT_EQ(refused["success"], false);
  EXPECT_EQ(refused["message"], "Error: Debugger: Request nested too deeply");
  json answered = client.Request(target, "evaluate", {{"global", true}, {"expression", "'still'"}});
  ASSERT_TRUE(answered.is_object());
  EXPECT_EQ(answered["body"].value("text", ""), "still");
}

}  // namespace
}  // namespace EST
