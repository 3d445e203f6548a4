// The client against the real debug agent and the real debug server on the node bus, serving
// another universe of this process: breakpoints, the break event, backtrace, scopes, evaluation,
// lookups through the value classes, stepping, exceptions, compile events, failures and the
// server going away.
#include "ESTestSupport.h"
#include "RemoteTestSupport.h"

namespace EST {
namespace {

using Clock = std::chrono::steady_clock;

// Breakpoints are set under this name before the script exists, so RunAsync must be given the same
// name for them to bind.
const char kScriptName[] = "/app/calc.js";
// Line 2 holds the breakpoint; the local o has a number, a string and a function.
const char kScript[] =
    "function add(a, b) {\n"
    "  var o = {x: a, y: 'two', f: add};\n"
    "  var sum = a + b;\n"
    "  return sum;\n"
    "}\n"
    "add(1, 2);\n";

// The parameter of the suite: SetUp starts the service it selects and StopServing ends that same
// one.
enum class ETransport { kAgent, kNodeBus };

// Two threads share this fixture: the test's own, which talks through client and reads listener,
// and host, which runs HostLoop. The strings and the stopping flag pass between them under
// hostLock.
class AgentEndToEnd : public WorldTest, public ::testing::WithParamInterface<ETransport> {
 protected:
  AgentEndToEnd() : WorldTest("target") {}
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(WorldTest::SetUp());
    // The host loop has to turn before a client connects: with no script running, requests are
    // answered from its ProcessDebugMessages, and the wait at the end of SetUp depends on such an
    // answer.
    host = std::thread([this] { HostLoop(); });
    client = ES::RemoteDebugger::New(&listener);
    ASSERT_NE(client, nullptr);
    if (GetParam() == ETransport::kAgent) {
      unsigned short port = FreePort();
      ASSERT_TRUE(universe->StartDebugAgent("remote test agent", port, false));
      ASSERT_TRUE(client->ConnectToSocket("127.0.0.1", port));
    } else {
      ASSERT_TRUE(universe->StartDebuggerServer("RemoteTestTarget", false, FreePort(), 0));
      ASSERT_TRUE(
          client->ConnectToNode("127.0.0.1", "RemoteTestTarget", static_cast<int>(universe->GetDebuggerServerPort())));
    }
    // No test code sends this command, so the answer comes from connecting alone. Waiting for it
    // proves the round trip works, and its enabled flag is what lets the exception test stop
    // without asking first.
    auto* first = listener.WaitForResponse<ES::SetExceptionBreakResponse>(ES::DebugResponse::eSetExceptionBreak);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->enabled);
  }
  // The order matters. Deleting the client releases a script that is still paused, without which
  // StopHost would wait in join for a Run that does not return. The services stop once no host
  // thread uses the world any more.
  void TearDown() override {
    listener.Clear();
    delete client;
    client = nullptr;
    StopHost();
    // The universe may be null when WorldTest::SetUp failed. Both services are stopped whatever
    // the transport, and the results are ignored, since one of them was not started and a test may
    // have ended the other.
    if (universe) {
      universe->StopDebugAgent();
      universe->StopDebuggerServer();
    }
    WorldTest::TearDown();
    EXPECT_FALSE(listener.Overlapped());
  }

  // The target's host thread, as a host's idle loop: it runs the script it is given (which may
  // stop in the debugger while the test speaks to the agent) and otherwise lets the engine
  // answer queued debug requests.
  void HostLoop() {
    std::unique_lock<std::mutex> guard(hostLock);
    while (!stopping) {
      if (!source.empty()) {
        // Copies, because the members may be written by the test thread once the lock is released.
        std::string name = scriptName, text = source;
        guard.unlock();
        ES::Exception exception;
        ES::Script script = world->Compile(name.c_str(), text.c_str(), &exception);
        ES::Value value = script.Run(&exception);
        guard.lock();
        result = value.IsValued() ? Text(value.ToString()) : std::string("<none>");
        // Clearing source is the signal Join waits for, so result must be stored before it.
        source.clear();
        hostIdle.notify_all();
        continue;
      }
      guard.unlock();
      world->ProcessDebugMessages();
      guard.lock();
      // RunAsync does not notify, so a new script is picked up when this short wait runs out. The
      // same wait paces the polling for debug requests.
      hostIdle.wait_for(guard, std::chrono::milliseconds(5));
    }
  }
  // Returns at once. Give one script at a time and Join before the next: HostLoop clears source
  // after a run, which would drop a text handed over meanwhile. An empty text counts as no script.
  void RunAsync(const char* name, const char* text) {
    std::lock_guard<std::mutex> guard(hostLock);
    scriptName = name;
    source = text;
    result.clear();
  }
  // Waits until the script given last has ended; its completion value as text.
  std::string Join() {
    // After kRemoteWait the wait gives up and returns the empty result left by RunAsync, so a
    // script that hangs fails the comparison in the test.
    std::unique_lock<std::mutex> guard(hostLock);
    hostIdle.wait_for(guard, kRemoteWait, [this] { return source.empty(); });
    return result;
  }
  // Can be called when SetUp ended before the thread was started, as joinable is then false. A
  // script that is running has to end before join returns.
  void StopHost() {
    {
      std::lock_guard<std::mutex> guard(hostLock);
      stopping = true;
    }
    hostIdle.notify_all();
    if (host.joinable()) host.join();
  }

  // Ends the agent or the server the client is connected to.
  void StopServing() {
    if (GetParam() == ETransport::kAgent)
      EXPECT_TRUE(universe->StopDebugAgent());
    else
      EXPECT_TRUE(universe->StopDebuggerServer());
  }

  // Sends command and waits for the next response of that type after what arrived so far.
  template <class T>
  T* Ask(ES::DebugCommand* command, ES::DebugResponse::EType type) {
    size_t from = listener.Count();
    client->SendCommand(command);
    return listener.WaitForResponse<T>(type, from);
  }

  RecordingListener listener;
  ES::RemoteDebugger* client = nullptr;
  std::thread host;
  std::mutex hostLock;
  std::condition_variable hostIdle;
  bool stopping = false;
  // Guarded by hostLock, as stopping is. The first two are the order to the host, and result is
  // its answer.
  std::string scriptName, source, result;
};

// One long session, since each step uses what earlier ones found: the handles from the scopes feed
// the lookups, and the breakpoint number feeds the list and the change.
TEST_P(AgentEndToEnd, BreakpointBacktraceScopesEvaluateLookupStepAndContinue) {
  auto* set = Ask<ES::SetBreakpointResponse>(new ES::AddBreakpointCommand(kScriptName, 2, 0),
                                             ES::DebugResponse::eSetBreakpoint);
  ASSERT_NE(set, nullptr);
  EXPECT_GT(set->breakpoint, 0);

  // Taken before the script starts. Both waits below search from here, so it does not matter how
  // soon the compile event and the break event arrive.
  size_t before = listener.Count();
  RunAsync(kScriptName, kScript);
  auto* compiled = listener.WaitForEvent<ES::CompileEvent>(ES::DebugEvent::eCompile, before);
  ASSERT_NE(compiled, nullptr);
  EXPECT_EQ(Text(compiled->scriptName), kScriptName);
  auto* pause = listener.WaitForEvent<ES::BreakEvent>(ES::DebugEvent::eBreak, before);
  ASSERT_NE(pause, nullptr);
  EXPECT_EQ(pause->sourceLine, 2);
  EXPECT_EQ(Text(pause->sourceLineText), "  var sum = a + b;");
  EXPECT_EQ(Text(pause->scriptName), kScriptName);
  EXPECT_EQ(pause->scriptId, compiled->scriptId);

  auto* trace = Ask<ES::BackTraceResponse>(new ES::BacktraceCommand, ES::DebugResponse::eBacktrace);
  ASSERT_NE(trace, nullptr);
  EXPECT_FALSE(trace->running);
  ASSERT_GE(trace->totalFrames, 2);
  ASSERT_GE(trace->frames.size(), 2u);
  const ES::RemoteFrame& top = trace->frames[0];
  EXPECT_EQ(top.GetFrameIndex(), 0);
  EXPECT_EQ(top.GetLine(), 2);
  EXPECT_EQ(Text(top.GetFunctionName()), "add");
  EXPECT_EQ(Text(top.GetSourceLine()), "  var sum = a + b;");
  ES::RemoteScript script = top.GetScript();
  ASSERT_TRUE(script.IsValued());
  EXPECT_EQ(Text(script.GetKey()), kScriptName);
  EXPECT_EQ(script.GetID(), compiled->scriptId);
  EXPECT_EQ(trace->frames[1].GetLine(), 5);

  auto* scopes = Ask<ES::ScopesResponse>(new ES::ScopesInfoCommand(0), ES::DebugResponse::eScopes);
  ASSERT_NE(scopes, nullptr);
  ASSERT_GE(scopes->totalScopes, 2);
  ASSERT_EQ(scopes->scopes.size(), static_cast<size_t>(scopes->totalScopes));
  const ES::RemoteScope& local = scopes->scopes[0];
  EXPECT_EQ(local.GetScopeType(), ES::RemoteScope::eLocalScope);
  EXPECT_EQ(local.GetFrameIndex(), 0);
  EXPECT_EQ(scopes->scopes.back().GetScopeType(), ES::RemoteScope::eGlobalScope);
  // The local scope's object names a, b, o and sum.
  std::map<std::string, int> locals;
  for (unsigned int i = 0; i < local.GetPropertyCount(); ++i)
    locals[Text(local.GetPropertyName(i))] = local.GetPropertyHandle(i);
  ASSERT_EQ(locals.count("a"), 1u);
  ASSERT_EQ(locals.count("o"), 1u);

  auto* evaluated = Ask<ES::EvaluateResponse>(new ES::EvaluateCommand("a + b", 0), ES::DebugResponse::eEvaluate);
  ASSERT_NE(evaluated, nullptr);
  EXPECT_EQ(Text(evaluated->text), "3");
  // Tests escaping on the way to the agent. After the C++ literal the expression reads 'x\\y',
  // which is the three characters x, backslash and y, hence 3. No frame is named here.
  auto* global = Ask<ES::EvaluateResponse>(new ES::EvaluateCommand("'x\\\\y'.length"), ES::DebugResponse::eEvaluate);
  ASSERT_NE(global, nullptr);
  EXPECT_EQ(Text(global->text), "3");

  auto* looked = Ask<ES::LookupResponse>(new ES::LookupCommand({locals["a"], locals["o"]}), ES::DebugResponse::eLookup);
  ASSERT_NE(looked, nullptr);
  ASSERT_EQ(looked->values.size(), 2u);
  // The response may list the values in either order. If handles[0] is that of a, then aAt is 0
  // and the object stands at 1; otherwise the two are swapped.
  int aAt = looked->handles[0] == locals["a"] ? 0 : 1;
  EXPECT_EQ(ES::RemoteNumber::Cast(looked->values[aAt]).Value(), 1.0);
  ES::RemoteObject object = ES::RemoteObject::Cast(looked->values[1 - aAt]);
  ASSERT_TRUE(object.IsValued());
  EXPECT_EQ(Text(object.GetConstructorName()), "Object");
  std::map<std::string, int> members;
  for (unsigned int i = 0; i < object.GetPropertyCount(); ++i)
    members[Text(object.GetPropertyName(i))] = object.GetPropertyHandle(i);
  ASSERT_EQ(members.size(), 3u);

  auto* inner = Ask<ES::LookupResponse>(new ES::LookupCommand({members["x"], members["y"], members["f"]}),
                                        ES::DebugResponse::eLookup);
  ASSERT_NE(inner, nullptr);
  ASSERT_EQ(inner->values.size(), 3u);
  // Keyed by handle for the same reason: the checks below must not depend on the order of the
  // three values.
  std::map<int, ES::RemoteValue> byHandle;
  for (size_t i = 0; i < inner->values.size(); ++i) byHandle[inner->handles[i]] = inner->values[i];
  EXPECT_EQ(ES::RemoteNumber::Cast(byHandle[members["x"]]).Value(), 1.0);
  EXPECT_EQ(Text(ES::RemoteString::Cast(byHandle[members["y"]]).Value()), "two");
  ES::RemoteFunction function = ES::RemoteFunction::Cast(byHandle[members["f"]]);
  ASSERT_TRUE(function.IsValued());
  EXPECT_EQ(Text(function.GetName()), "add");
  EXPECT_EQ(function.GetScriptID(), compiled->scriptId);

  auto* list = Ask<ES::ListBreakpointResponse>(new ES::ListBreakpointsCommand, ES::DebugResponse::eListBreakpoints);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->breakpoints.size(), 1u);
  EXPECT_EQ(list->breakpoints[0].GetID(), set->breakpoint);
  EXPECT_EQ(list->breakpoints[0].GetLine(), 2);
  EXPECT_TRUE(list->breakpoints[0].IsActive());
  EXPECT_EQ(Text(list->breakpoints[0].GetScriptKey()), kScriptName);
  ASSERT_EQ(list->breakpoints[0].GetLocations().size(), 1u);
  EXPECT_EQ(list->breakpoints[0].GetLocations()[0].scriptId, compiled->scriptId);

  // Switches the breakpoint off but leaves it in the list, so the next listing still has one
  // entry, now inactive.
  ASSERT_NE(Ask<ES::ChangeBreakpointResponse>(new ES::ChangeBreakpointCommand(set->breakpoint, false, "", 0),
                                              ES::DebugResponse::eChangeBreakpoint),
            nullptr);
  list = Ask<ES::ListBreakpointResponse>(new ES::ListBreakpointsCommand, ES::DebugResponse::eListBreakpoints);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->breakpoints.size(), 1u);
  EXPECT_FALSE(list->breakpoints[0].IsActive());

  // The break event after the step may arrive before the test has looked at the response, so the
  // search starts from before the command.
  before = listener.Count();
  auto* stepped = Ask<ES::ContinueResponse>(new ES::StepOverCommand, ES::DebugResponse::eContinue);
  ASSERT_NE(stepped, nullptr);
  EXPECT_TRUE(stepped->running);
  auto* next = listener.WaitForEvent<ES::BreakEvent>(ES::DebugEvent::eBreak, before);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->sourceLine, 3);

  // The function returns 1 + 2, and that call is the script's last statement, so its completion
  // value is 3.
  ASSERT_NE(Ask<ES::ContinueResponse>(new ES::ContinueCommand, ES::DebugResponse::eContinue), nullptr);
  EXPECT_EQ(Join(), "3");
}

TEST_P(AgentEndToEnd, UncaughtExceptionEvent) {
  size_t before = listener.Count();
  RunAsync("/app/throw.js", "function fail() {\n  throw new Error('disk full');\n}\nfail();\n");
  auto* thrown = listener.WaitForEvent<ES::ExceptionEvent>(ES::DebugEvent::eException, before);
  ASSERT_NE(thrown, nullptr);
  const ES::RemoteException& exception = thrown->exception;
  ASSERT_TRUE(exception.IsValued());
  EXPECT_TRUE(exception.IsUncaught());
  EXPECT_EQ(exception.GetLine(), 1);
  EXPECT_EQ(Text(exception.GetSourceLine()), "  throw new Error('disk full');");
  EXPECT_EQ(Text(exception.GetScriptKey()), "/app/throw.js");
  EXPECT_EQ(exception.GetType(), ES::RemoteValue::eError);
  EXPECT_EQ(Text(exception.ToString()), "Error: disk full");
  // The host thread is stopped at the throw and Join would time out without this.
  ASSERT_NE(Ask<ES::ContinueResponse>(new ES::ContinueCommand, ES::DebugResponse::eContinue), nullptr);
  EXPECT_EQ(Join(), "<none>");
}

TEST_P(AgentEndToEnd, FailedCommandsAndScripts) {
  // No breakpoint 99 was set. The failure is a response type of its own, so the wait is for that
  // type and not for the one of a deletion.
  auto* failed = Ask<ES::CommandFailedResponse>(new ES::DeleteBreakpointCommand(99), ES::DebugResponse::eCommandFailed);
  ASSERT_NE(failed, nullptr);
  EXPECT_FALSE(Text(failed->message).empty());

  RunAsync("/app/listed.js", "var listed = 1;\n");
  // The script must have been compiled before the list is asked for.
  Join();
  auto* scripts = Ask<ES::ScriptsResponse>(new ES::ScriptsCommand, ES::DebugResponse::eScripts);
  ASSERT_NE(scripts, nullptr);
  // Other scripts may be listed too, so the one wanted is searched by its key.
  bool found = false;
  for (const ES::RemoteScript& script : scripts->scripts)
    if (Text(script.GetKey()) == "/app/listed.js") {
      found = true;
      EXPECT_EQ(Text(script.GetSource()), "var listed = 1;\n");
      EXPECT_EQ(script.GetScriptType(), ES::RemoteScript::eNormalScript);
    }
  EXPECT_TRUE(found);

  auto* collected = Ask<ES::GCResponse>(new ES::GarbageCollectCommand, ES::DebugResponse::eGC);
  ASSERT_NE(collected, nullptr);
  EXPECT_GT(collected->before, 0.0);
}

TEST_P(AgentEndToEnd, DisconnectingLetsAPausedScriptRunOn) {
  ASSERT_NE(Ask<ES::SetBreakpointResponse>(new ES::AddBreakpointCommand(kScriptName, 2, 0),
                                           ES::DebugResponse::eSetBreakpoint),
            nullptr);
  size_t before = listener.Count();
  RunAsync(kScriptName, kScript);
  ASSERT_NE(listener.WaitForEvent<ES::BreakEvent>(ES::DebugEvent::eBreak, before), nullptr);
  listener.Clear();
  Clock::time_point start = Clock::now();
  delete client;
  // TearDown deletes the pointer again, which is harmless for null.
  client = nullptr;
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(Join(), "3");
}

TEST_P(AgentEndToEnd, TheServerGoingAwayIsReported) {
  StopServing();
  // No command was sent: the loss itself is reported as a failed command, so the wait covers
  // everything recorded so far.
  auto* lost = listener.WaitForResponse<ES::CommandFailedResponse>(ES::DebugResponse::eCommandFailed);
  ASSERT_NE(lost, nullptr);
  EXPECT_EQ(Text(lost->message), "The connection to the debugger was lost");
  Clock::time_point start = Clock::now();
  delete client;
  client = nullptr;
  // Deleting a client whose peer is gone must not sit out a long wait for an answer.
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
}

INSTANTIATE_TEST_SUITE_P(Transports, AgentEndToEnd, ::testing::Values(ETransport::kAgent, ETransport::kNodeBus),
                         [](const ::testing::TestParamInfo<ETransport>& info) {
                           // Becomes the suffix of the test's name, as in
                           // Transports/AgentEndToEnd.UncaughtExceptionEvent/Agent.
                           return info.param == ETransport::kAgent ? "Agent" : "NodeBus";
                         });

}  // namespace
}  // namespace EST
