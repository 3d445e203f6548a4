// The client against the debug agent of a debuggee in another process, which then goes away.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include "ESTestSupport.h"
#include "RemoteTestSupport.h"

// Spawns the REMOTE_TARGET program as a child, connects an ES::RemoteDebugger to its port and
// walks through one debugging session: breakpoint, break, backtrace, evaluation, continue, and
// finally the loss of the connection when the child is killed. Commands leave through the client
// and answers come back as messages in the RecordingListener, so a step notes the message count
// before it sends and searches only from that index. Pointers returned by the waits belong to the
// listener and stay valid until Clear().
extern char** environ;

namespace EST {
namespace {

using Clock = std::chrono::steady_clock;

// The debuggee program, killed and reaped at the end.
class Debuggee {
 public:
  explicit Debuggee(unsigned short port) {
    std::string portText = std::to_string(port);
    // The second argument is the child's lifetime in seconds, so it ends by itself even if this
    // process dies before Kill() runs.
    char lifetime[] = "60";
    char* arguments[] = {const_cast<char*>(REMOTE_TARGET), &portText[0], lifetime, nullptr};
    started_ = posix_spawn(&pid_, REMOTE_TARGET, nullptr, nullptr, arguments, environ) == 0;
  }
  ~Debuggee() { Kill(); }
  bool Started() const { return started_; }
  void Kill() {
    // After an explicit Kill() the destructor must do nothing: the child is already reaped and its
    // pid may belong to another process.
    if (!started_) return;
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    started_ = false;
  }

 private:
  pid_t pid_ = 0;
  bool started_ = false;
};

TEST(OtherProcess, BreakInspectAndContinueThenTheDebuggeeDies) {
  UseDefaultInstallPath();
  LogCapture log;
  RecordingListener listener;
  unsigned short port = FreePort();
  Debuggee debuggee(port);
  ASSERT_TRUE(debuggee.Started());
  // Declared after the listener, so that an early return from a failed ASSERT destroys the client
  // while the listener still exists.
  std::unique_ptr<ES::RemoteDebugger> client(ES::RemoteDebugger::New(&listener));
  // The debuggee needs a moment before its agent listens.
  bool connected = false;
  for (Clock::time_point end = Clock::now() + std::chrono::seconds(20); !connected && Clock::now() < end;) {
    connected = client->ConnectToSocket("127.0.0.1", port);
    if (!connected) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(connected);
  ASSERT_NE(listener.WaitForResponse<ES::SetExceptionBreakResponse>(ES::DebugResponse::eSetExceptionBreak), nullptr);

  // Both waits below start from this one index, so the response and the break event may arrive in
  // either order.
  size_t before = listener.Count();
  client->SendCommand(new ES::AddBreakpointCommand("/app/tick.js", 2, 0));
  auto* set = listener.WaitForResponse<ES::SetBreakpointResponse>(ES::DebugResponse::eSetBreakpoint, before);
  ASSERT_NE(set, nullptr);
  auto* pause = listener.WaitForEvent<ES::BreakEvent>(ES::DebugEvent::eBreak, before);
  ASSERT_NE(pause, nullptr);
  EXPECT_EQ(pause->sourceLine, 2);
  EXPECT_EQ(Text(pause->sourceLineText), "  var doubled = 2 * n;");
  EXPECT_EQ(Text(pause->scriptName), "/app/tick.js");

  before = listener.Count();
  client->SendCommand(new ES::BacktraceCommand);
  auto* trace = listener.WaitForResponse<ES::BackTraceResponse>(ES::DebugResponse::eBacktrace, before);
  ASSERT_NE(trace, nullptr);
  ASSERT_FALSE(trace->frames.empty());
  EXPECT_EQ(Text(trace->frames[0].GetFunctionName()), "twice");
  EXPECT_EQ(Text(trace->frames[0].GetScript().GetKey()), "/app/tick.js");

  before = listener.Count();
  // Paused in twice(ticks), n holds the value just passed in, so the comparison is true in frame
  // 0.
  client->SendCommand(new ES::EvaluateCommand("n === ticks", 0));
  auto* evaluated = listener.WaitForResponse<ES::EvaluateResponse>(ES::DebugResponse::eEvaluate, before);
  ASSERT_NE(evaluated, nullptr);
  EXPECT_EQ(Text(evaluated->text), "true");

  // Without the breakpoint the debuggee runs on: no further break arrives after the continue.
  client->SendCommand(new ES::DeleteBreakpointCommand(set->breakpoint));
  before = listener.Count();
  client->SendCommand(new ES::ContinueCommand);
  auto* resumed = listener.WaitForResponse<ES::ContinueResponse>(ES::DebugResponse::eContinue, before);
  ASSERT_NE(resumed, nullptr);
  EXPECT_TRUE(resumed->running);

  // Deletes the messages behind set, pause, trace, evaluated and resumed, so none of them may be
  // used from here on.
  listener.Clear();
  debuggee.Kill();
  auto* lost = listener.WaitForResponse<ES::CommandFailedResponse>(ES::DebugResponse::eCommandFailed);
  ASSERT_NE(lost, nullptr);
  EXPECT_EQ(Text(lost->message), "The connection to the debugger was lost");
  Clock::time_point start = Clock::now();
  client.reset();
  // With the other side gone, destroying the client must not wait long for an answer.
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
  EXPECT_FALSE(listener.Overlapped());
}

}  // namespace
}  // namespace EST
