// ESH with the debug agent: "-d -w -p port" waits at the script's first line for a client, which
// sets a breakpoint, inspects the stop, steps and disconnects; the script then runs to its end
// and ESH exits with the script's code.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "DebugClient.h"
#include "DevToolsClient.h"
#include "Files.h"

// Runs the ESH program as a child process with its debug options and plays the debugger at the
// other end of the port. One group of tests speaks the legacy framed protocol after "-d", the
// other the DevTools protocol after "--inspect" or "--inspect-brk", partly through node's own
// tools. The fixture sends the child's output to files, which tests poll to learn the address or
// that the script has ended. A test typically starts ESH, connects, works through the stops, lets
// the client leave and only then waits for the exit code, because ESH stays up for an attached
// DevTools client. For the steps.js fixture that code is 7, which shows that the script ran to its
// end.
extern char** environ;

namespace EST {
namespace {

using nlohmann::json;

// Owns at most one child at a time. pid_ is non-zero from a successful Start until Wait has reaped
// the child, and a second Start is fine once Wait has returned.
class ShellDebugging : public ::testing::Test {
 protected:
  void Start(const std::vector<std::string>& arguments) {
    // The array points into the caller's strings, which outlive the spawn call. It needs the
    // program as its first entry and a null pointer as its last.
    std::vector<char*> argv{const_cast<char*>(ESH_PATH)};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Truncating matters when a test starts ESH twice: the files then hold the output of the
    // latest run only.
    posix_spawn_file_actions_addopen(&actions, 1, output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errors_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_EQ(posix_spawn(&pid_, ESH_PATH, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
  }
  // The exit code, waiting at most timeoutMs; -1 (and the process killed) when it did not end.
  int Wait(int timeoutMs = 20000) {
    // Polls every 10 ms, so the timeout is approximate. With 0 the loop is skipped and the child
    // is killed at once, which is what TearDown uses.
    for (int waited = 0; waited < timeoutMs; waited += 10) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        // Cleared so that TearDown does not wait for, or signal, a process id that is already
        // reaped.
        pid_ = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid_, SIGKILL);
    // Reaps the killed child, which would otherwise stay behind as a zombie.
    waitpid(pid_, nullptr, 0);
    pid_ = 0;
    return -1;
  }
  void TearDown() override {
    // Only a test that ended before its own Wait still has a child here.
    if (pid_) Wait(0);
  }

  std::string Output() { return ReadBytes(output_); }
  std::string Errors() { return ReadBytes(errors_); }
  // Whether standard error came to hold text within 10 s.
  bool WaitForErrors(const std::string& text) {
    for (int i = 0; i < 1000; ++i) {
      if (Errors().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  static constexpr const char* kWaitingForDisconnect = "Waiting for the debugger to disconnect...\n";
  // The value sits two results deep: the outer one belongs to the protocol's answer, the inner one
  // is the object that Runtime.evaluate describes.
  static json Value(const json& answer) { return answer["result"]["result"]["value"]; }

  pid_t pid_ = 0;
  // Has to be declared before the two paths below, as members are initialised in order and both
  // use its folder.
  ScratchFolder scratch_{"esh_debug"};
  std::string output_ = scratch_.Path() + "/out.txt";
  std::string errors_ = scratch_.Path() + "/err.txt";
};

TEST_F(ShellDebugging, WaitSetBreakpointInspectStepAndDisconnect) {
  unsigned short port = FreePort();
  std::string script = std::string(ES_TEST_FIXTURES) + "/debugger/steps.js";
  Start({"-d", "-w", "-p", std::to_string(port), script});
  DebugClient client;
  ASSERT_TRUE(client.Connect(port, 500));
  // The greeting is a frame of its own that comes before any event, so it is read off first.
  ASSERT_TRUE(client.Read().ok) << "greeting";
  // Stopped at the first statement, waiting for this client, which is told of that stop.
  json start = client.WaitEvent("break");
  ASSERT_TRUE(start.is_object());
  // Line numbers count from 0 in this protocol and in the DevTools one, so 9 is the tenth line of
  // the file.
  EXPECT_EQ(start["body"]["sourceLine"], 9);
  json trace = client.Request("backtrace");
  ASSERT_TRUE(trace.is_object());
  EXPECT_EQ(trace["running"], false);
  EXPECT_EQ(trace["body"]["totalFrames"], 1) << "in the script's top level";
  // Clears events received so far, so that the next wait for a break can only be met by a new
  // stop.
  client.DropEvents();
  // Matching on the end of the name makes the breakpoint independent of the folder that holds the
  // fixtures.
  json set = client.Request("setbreakpoint", {{"type", "scriptRegExp"}, {"target", "steps\\.js$"}, {"line", 6}});
  ASSERT_EQ(set["success"], true);
  client.Request("continue");
  json hit = client.WaitEvent("break");
  ASSERT_TRUE(hit.is_object());
  EXPECT_EQ(hit["body"]["sourceLine"], 6);
  EXPECT_EQ(hit["body"]["breakpoints"], json::array({set["body"]["breakpoint"]}));
  // Two frames now, the function and the top level that called it, against one at the start.
  EXPECT_EQ(client.Request("backtrace")["body"]["totalFrames"], 2);
  EXPECT_EQ(client.Request("scopes")["body"]["scopes"][0]["type"], 1);
  // 600 means that y is 6 in the stopped frame, so the expression was evaluated there and not
  // globally.
  EXPECT_EQ(client.Request("evaluate", {{"expression", "y * 100"}})["body"]["value"], 600);
  client.Request("continue", {{"stepaction", "next"}});
  EXPECT_EQ(client.WaitEvent("break")["body"]["sourceLine"], 7);
  client.Request("continue", {{"stepaction", "out"}});
  // For stepping out and in, only the fact of another stop is checked, not its line.
  ASSERT_TRUE(client.WaitEvent("break").is_object());
  client.Request("continue", {{"stepaction", "in"}});
  ASSERT_TRUE(client.WaitEvent("break").is_object());
  // Sent without waiting for a response, because what counts is that ESH closes the connection.
  // The script is stopped at this moment, so the exit code 7 also shows that disconnecting lets it
  // run on.
  ASSERT_TRUE(client.Send(R"({"seq":99,"type":"request","command":"disconnect"})"));
  EXPECT_TRUE(client.WaitClosed());
  EXPECT_EQ(Wait(), 7) << "the script ran to its end";
  // Compared as a whole: the two notices are all that ESH may write to standard output.
  EXPECT_EQ(Output(),
            "[ESH] Starting debugger on localhost at port " + std::to_string(port) + "\n[ESH] (Wait for connection)\n");
}

// A client as the legacy client libraries are: its first request (a scripts request on connect)
// is numbered 1; node's client numbers every request 1 again after each message it receives, the
// other library counts on. Each takes the first answer with its request's number as that
// request's answer, and waits for the break event of the stop at start.
class LibraryClient {
 public:
  explicit LibraryClient(bool renumbers) : renumbers_(renumbers) {}
  DebugClient raw;

  json Request(const std::string& command, const json& arguments = nullptr) {
    json request = {{"seq", next_}, {"type", "request"}, {"command", command}};
    if (!arguments.is_null()) request["arguments"] = arguments;
    // Saved before anything is received, since Receive may set next_ back to 1 while this request
    // still waits for its answer.
    int seq = next_;
    // With renumbering, requests go out as 1, 1, 1; without it, as 1, 2, 3.
    next_ = renumbers_ ? 1 : next_ + 1;
    if (!raw.Send(request.dump())) return nullptr;
    for (;;) {
      json message = Receive();
      if (!message.is_object()) return nullptr;
      // Compares the number only, on purpose as loosely as described above: when numbers repeat, a
      // stray answer to another request would be taken here, and the test notices by the command
      // name. Events met on the way are kept by Receive, other responses are dropped.
      if (message.value("type", "") == "response" && message.value("request_seq", -1) == seq) return message;
    }
  }
  json WaitEvent(const std::string& name, int timeoutMs = 10000) {
    // An event may have arrived while Request was waiting for its answer, so the stored ones are
    // searched before anything is read.
    for (auto it = events_.begin(); it != events_.end(); ++it)
      if (it->value("event", "") == name) {
        json event = *it;
        events_.erase(it);
        return event;
      }
    for (;;) {
      json message = Receive(timeoutMs);
      if (!message.is_object()) return nullptr;
      if (message.value("event", "") == name) {
        // Receive has just stored this event at the end; removing it keeps a later wait from
        // returning it again.
        events_.pop_back();
        return message;
      }
    }
  }
  // Adds the breaks still stored to those the test took out and reported through CountTaken. After
  // two stops, both taken, the sum is 0 + 2; a start announced twice would leave one stored and
  // give 3.
  int BreakEvents() const {
    int count = 0;
    for (const json& event : events_) count += event.value("event", "") == "break";
    return count + taken_;
  }
  void CountTaken() { ++taken_; }

 private:
  json Receive(int timeoutMs = 10000) {
    json message = raw.Next(timeoutMs);
    // Happens for whatever was received, before its type is looked at, so events reset the
    // numbering as well as responses.
    if (renumbers_) next_ = 1;
    if (message.is_object() && message.value("type", "") == "event") events_.push_back(message);
    return message;
  }

  bool renumbers_;
  int next_ = 1;
  int taken_ = 0;
  std::vector<json> events_;
};

// One combination of numbering style and connection time; name becomes the last part of the test's
// name.
struct LibraryCase {
  const char* name;
  bool renumbers;
  int connectAfterMs;  // how long after the start the client connects
};

class ShellWithLibraryClients : public ShellDebugging, public ::testing::WithParamInterface<LibraryCase> {};

TEST_P(ShellWithLibraryClients, FirstMinuteWithScriptsBreakAtStartAndFunctionsInPlace) {
  unsigned short port = FreePort();
  const std::string script = std::string(ES_TEST_FIXTURES) + "/debugger/steps.js";
  Start({"-d", "-w", "-p", std::to_string(port), script});
  // With 0 the client connects while ESH may still be starting, with 1500 it comes late to an ESH
  // that is expected to be waiting already.
  if (GetParam().connectAfterMs) std::this_thread::sleep_for(std::chrono::milliseconds(GetParam().connectAfterMs));
  LibraryClient client(GetParam().renumbers);
  ASSERT_TRUE(client.raw.Connect(port, 500));
  DebugClient::Frame greeting = client.raw.Read();
  ASSERT_TRUE(greeting.ok);
  ASSERT_NE(greeting.headers.find("Type: connect\r\n"), std::string::npos);
  // On connect, the libraries ask for the scripts: the answer is that request's.
  json scripts = client.Request("scripts", {{"types", 4}, {"includeSource", false}});
  ASSERT_TRUE(scripts.is_object());
  // The command is checked here and for later answers because the number proves nothing when each
  // request is numbered 1.
  EXPECT_EQ(scripts["command"], "scripts");
  ASSERT_TRUE(scripts["body"].is_array());
  bool listed = false;
  for (const json& entry : scripts["body"]) listed = listed || entry.value("name", "") == script;
  EXPECT_TRUE(listed) << scripts.dump();
  // The stop at start comes with its break event, once.
  json start = client.WaitEvent("break");
  ASSERT_TRUE(start.is_object());
  // Called after each break taken from the client, or the total compared near the end would be too
  // low.
  client.CountTaken();
  EXPECT_EQ(start["body"]["sourceLine"], 9) << "the first statement";
  EXPECT_EQ(start["body"]["sourceColumn"], 12) << "V8's break position of the statement: its call";
  EXPECT_EQ(start["body"]["sourceLineText"], "var total = outer(3);");
  EXPECT_EQ(start["body"]["script"]["name"], script);
  EXPECT_EQ(start["body"]["invocationText"], "[anonymous]()");
  // The script's function declarations are in place there.
  json type = client.Request("evaluate", {{"expression", "typeof outer + ' ' + typeof inner"}});
  EXPECT_EQ(type["command"], "evaluate");
  // Evaluated before the first statement has run, so both names can only come from hoisted
  // declarations.
  EXPECT_EQ(type["body"]["value"], "function function");
  json set = client.Request("setbreakpoint", {{"type", "scriptRegExp"}, {"target", "steps\\.js$"}, {"line", 6}});
  EXPECT_EQ(set["command"], "setbreakpoint");
  EXPECT_EQ(set["success"], true);
  EXPECT_EQ(client.Request("continue")["command"], "continue");
  json hit = client.WaitEvent("break");
  ASSERT_TRUE(hit.is_object());
  client.CountTaken();
  EXPECT_EQ(hit["body"]["sourceLine"], 6);
  json trace = client.Request("backtrace");
  EXPECT_EQ(trace["command"], "backtrace");
  EXPECT_EQ(trace["body"]["totalFrames"], 2);
  EXPECT_EQ(client.BreakEvents(), 2) << "one for the start, one for the breakpoint";
  ASSERT_TRUE(client.raw.Send(R"({"seq":1,"type":"request","command":"disconnect"})"));
  EXPECT_TRUE(client.raw.WaitClosed());
  EXPECT_EQ(Wait(), 7);
}

INSTANTIATE_TEST_SUITE_P(
    Clients, ShellWithLibraryClients,
    ::testing::Values(LibraryCase{"RenumberingAtOnce", true, 0}, LibraryCase{"RenumberingLater", true, 1500},
                      LibraryCase{"CountingAtOnce", false, 0}, LibraryCase{"CountingLater", false, 1500}),
    [](const ::testing::TestParamInfo<LibraryCase>& info) { return std::string(info.param.name); });

// A second client while one is served is told so, unframed, and closed; the first one's session
// goes on undisturbed.
TEST_F(ShellDebugging, ASecondClientIsToldTheSessionIsActiveAndClosed) {
  unsigned short port = FreePort();
  Start({"-d", "-w", "-p", std::to_string(port), std::string(ES_TEST_FIXTURES) + "/debugger/steps.js"});
  DebugClient first;
  ASSERT_TRUE(first.Connect(port, 500));
  ASSERT_TRUE(first.Read().ok);
  // The first session is known to be stopped in the script before the second client appears.
  ASSERT_TRUE(first.WaitEvent("break").is_object());
  DebugClient second;
  ASSERT_TRUE(second.Connect(port, 50));
  std::string text;
  // Reads raw text to the end of the connection, as the refusal has no frame that Read could take
  // apart.
  ASSERT_TRUE(second.ReadAll(text));
  EXPECT_EQ(text, "Remote debugging session already active\r\n");
  // Two requests after the refusal, one of them evaluated in the stopped script, show that the
  // first session survived it.
  json version = first.Request("version");
  ASSERT_TRUE(version.is_object());
  EXPECT_EQ(version["success"], true);
  EXPECT_EQ(first.Request("evaluate", {{"expression", "typeof outer"}})["body"]["value"], "function");
  ASSERT_TRUE(first.Send(R"({"seq":9,"type":"request","command":"disconnect"})"));
  EXPECT_TRUE(first.WaitClosed());
  EXPECT_EQ(Wait(), 7);
}

TEST_F(ShellDebugging, WithoutAClientTheScriptJustRuns) {
  unsigned short port = FreePort();
  // Without "-w" nothing holds the script back, even though the debugger is on.
  Start({"-d", "-p", std::to_string(port), std::string(ES_TEST_FIXTURES) + "/debugger/steps.js"});
  EXPECT_EQ(Wait(), 7);
}

// "--inspect-brk=port": the address on standard error, the script waiting for a DevTools client,
// a stop at its first statement, a breakpoint, evaluation there, and the run to its end.
TEST_F(ShellDebugging, InspectBrkWaitsForDevToolsAndStopsAtTheFirstStatement) {
  unsigned short port = FreePort();
  Start({"--inspect-brk=" + std::to_string(port), std::string(ES_TEST_FIXTURES) + "/debugger/steps.js"});
  const std::string prefix = "Debugger listening on ws://127.0.0.1:" + std::to_string(port);
  std::string errors;
  // Waits for the newline and not just for some text, since a line read half-written would give a
  // cut-off path. It gives up after 1000 rounds of 10 ms, about 10 s.
  for (int i = 0; i < 1000 && errors.find('\n') == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    errors = Errors();
  }
  // rfind with position 0 can only match at the very start, so this asks whether the text begins
  // with the prefix.
  ASSERT_EQ(errors.rfind(prefix + "/", 0), 0u) << errors;
  // Takes what stands between the port and the end of the line, including the leading slash: from
  // "...:9229/abc" it is "/abc".
  std::string path = errors.substr(prefix.size(), errors.find('\n') - prefix.size());
  DevToolsClient client;
  ASSERT_TRUE(client.Connect(port, path));
  ASSERT_TRUE(client.Call("Runtime.enable").contains("result"));
  ASSERT_TRUE(client.Call("Debugger.enable").contains("result"));
  // Set while ESH still waits, before the script runs, so the pattern has to be applied once a
  // matching script turns up.
  json set = client.Call("Debugger.setBreakpointByUrl", {{"urlRegex", "steps\\.js$"}, {"lineNumber", 6}});
  ASSERT_TRUE(set["result"].contains("breakpointId")) << set.dump();
  // Ends the wait for a debugger; the pause at the first statement can only follow after it.
  ASSERT_TRUE(client.Call("Runtime.runIfWaitingForDebugger").contains("result"));
  json start = client.WaitFor("Debugger.paused");
  ASSERT_TRUE(start.is_object());
  EXPECT_EQ(start["reason"], "Break on start");
  EXPECT_EQ(start["callFrames"][0]["location"]["lineNumber"], 9) << "the first statement run";
  ASSERT_TRUE(client.Call("Debugger.resume").contains("result"));
  json hit = client.WaitFor("Debugger.paused");
  ASSERT_TRUE(hit.is_object());
  EXPECT_EQ(hit["hitBreakpoints"], json::array({set["result"]["breakpointId"]}));
  json value = client.Call(
      "Debugger.evaluateOnCallFrame",
      {{"callFrameId", hit["callFrames"][0]["callFrameId"]}, {"expression", "y * 100"}, {"returnByValue", true}});
  EXPECT_EQ(value["result"]["result"]["value"], 600);
  ASSERT_TRUE(client.Call("Debugger.resume").contains("result"));
  // Has to be seen before the client closes: the line appears only if a client is still attached
  // when the script ends.
  ASSERT_TRUE(WaitForErrors(kWaitingForDisconnect)) << "the script ran to its end";
  client.Close();
  EXPECT_EQ(Wait(), 7);
  // The whole of standard error: the address line as first read, the help line and the notice of
  // the wait, with nothing else between them.
  EXPECT_EQ(Errors(), errors.substr(0, errors.find('\n') + 1) +
                          "For help, see: https://chromedevtools.github.io/devtools-protocol/\n" +
                          kWaitingForDisconnect);
}

// "--inspect-brk": the DevTools address ESH prints, after the client attached, resumed and enabled
// what DevTools enables.
class ShellInspecting : public ShellDebugging {
 protected:
  // Leaves the script running past its stop at the start, with client attached and both domains
  // enabled. The path is cut from the address line, so a complete line is awaited first.
  void StartAndResume(const std::string& script) {
    unsigned short port = FreePort();
    Start({"--inspect-brk=" + std::to_string(port), script});
    ASSERT_TRUE(WaitForErrors("\n"));
    std::string errors = Errors();
    std::string prefix = "Debugger listening on ws://127.0.0.1:" + std::to_string(port);
    ASSERT_EQ(errors.rfind(prefix, 0), 0u) << errors;
    ASSERT_TRUE(client.Connect(port, errors.substr(prefix.size(), errors.find('\n') - prefix.size())));
    ASSERT_TRUE(client.Call("Runtime.enable").contains("result"));
    ASSERT_TRUE(client.Call("Debugger.enable").contains("result"));
    ASSERT_TRUE(client.Call("Runtime.runIfWaitingForDebugger").contains("result"));
    ASSERT_TRUE(client.WaitFor("Debugger.paused").is_object());
    ASSERT_TRUE(client.Call("Debugger.resume").contains("result"));
  }
  // waitpid with WNOHANG gives 0 while the child lives. Use it only where the child should still
  // be running, as a call that finds it ended also reaps it and takes the exit code away from
  // Wait.
  bool Running() { return waitpid(pid_, nullptr, WNOHANG) == 0; }

  DevToolsClient client;
};

// As node: the script ended with a client attached, which is still served (DevTools' Memory
// panel asks for its snapshot after a resume) until it detaches; then ESH exits with the script's code.
TEST_F(ShellInspecting, TheEndOfTheScriptWaitsForTheDebuggerToDisconnect) {
  StartAndResume(std::string(ES_TEST_FIXTURES) + "/debugger/steps.js");
  ASSERT_TRUE(WaitForErrors(kWaitingForDisconnect));
  // Gives an ESH that does not really wait the time to exit before the check.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(Running());
  ASSERT_TRUE(client.Call("HeapProfiler.enable").contains("result"));
  json snapshot = client.Call("HeapProfiler.takeHeapSnapshot", json::object(), 60000);
  EXPECT_TRUE(snapshot.contains("result")) << snapshot.dump();
  // The snapshot's data travels in these notifications; the call's own result only reports that it
  // is done.
  EXPECT_TRUE(client.WaitFor("HeapProfiler.addHeapSnapshotChunk").is_object());
  // The context outlives the script: expressions are still evaluated while ESH waits.
  EXPECT_EQ(Value(client.Call("Runtime.evaluate", {{"expression", "6 * 7"}, {"returnByValue", true}})), 42);
  EXPECT_TRUE(Running());
  client.Close();
  EXPECT_EQ(Wait(), 7);
}

// Ctrl-C ends the wait: the client gets a close frame, ESH the script's code.
TEST_F(ShellInspecting, CtrlCEndsTheWaitWithACloseFrame) {
  StartAndResume(std::string(ES_TEST_FIXTURES) + "/debugger/steps.js");
  ASSERT_TRUE(WaitForErrors(kWaitingForDisconnect));
  ASSERT_EQ(kill(pid_, SIGINT), 0);
  EXPECT_TRUE(client.WaitClosed());
  // Tells an orderly web-socket close from a connection that just dropped.
  EXPECT_TRUE(client.ClosedByFrame());
  // An ESH that died of the signal would give -1 here, so 7 shows that it handled SIGINT.
  EXPECT_EQ(Wait(), 7);
}

// Without a client at its end, ESH does not wait.
TEST_F(ShellInspecting, WithoutAClientAtTheEndNothingWaits) {
  StartAndResume(std::string(ES_TEST_FIXTURES) + "/debugger/steps.js");
  ASSERT_TRUE(WaitForErrors(kWaitingForDisconnect));
  client.Close();
  EXPECT_EQ(Wait(), 7);
  // The second half runs ESH with no client at all, on a new port. The check for the missing
  // notice relies on Start having emptied the error file of the first run.
  unsigned short port = FreePort();
  Start({"--inspect=" + std::to_string(port), std::string(ES_TEST_FIXTURES) + "/debugger/steps.js"});
  EXPECT_EQ(Wait(), 7);
  EXPECT_EQ(Errors().find(kWaitingForDisconnect), std::string::npos) << Errors();
}

// node's own command-line debugger against ESH: a script over 4 KB (its source comes in one
// message node inspect must read whole), a stop at its start with the source shown under the
// file's name, its end, and the debugger's exit ending ESH's wait.
TEST_F(ShellInspecting, NodeInspectDebugsALargeScript) {
  const char* node = "/usr/bin/node";
  if (access(node, X_OK) != 0) GTEST_SKIP() << "no node on this machine";
  // The process id keeps test programs that run at the same time from sharing a file.
  std::string script = ::testing::TempDir() + "esh_node_inspect_" + std::to_string(getpid()) + ".js";
  {
    std::ofstream file(script);
    file << "var lines = [];\n";
    // Each line has 91 bytes, so the 500 of them make 45500, well over 4 KB.
    for (int i = 0; i < 500; ++i) file << "lines.push('" << std::string(60, 'x') << "' + lines.length);\n";
    // The array holds 500 entries here: 500 % 200 is 100, and 100 - 93 is 7, the exit code
    // expected below.
    file << "lines.length % 200 - 93;\n";  // 7
  }
  unsigned short port = FreePort();
  Start({"--inspect-brk=" + std::to_string(port), script});
  ASSERT_TRUE(WaitForErrors("Debugger listening on"));
  int input[2];
  ASSERT_EQ(pipe(input), 0);
  std::string output = ::testing::TempDir() + "node_inspect_out_" + std::to_string(getpid()) + ".txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], 0);
  // The child must not keep the writing end of its own input, or closing it here would never show
  // up there as the end of input.
  posix_spawn_file_actions_addclose(&actions, input[1]);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Has to follow the opening of descriptor 1, so that errors land in the same file as the output.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::string address = "127.0.0.1:" + std::to_string(port);
  std::vector<char*> argv{const_cast<char*>(node), const_cast<char*>("inspect"), const_cast<char*>(address.c_str()),
                          nullptr};
  pid_t debugger = 0;
  ASSERT_EQ(posix_spawn(&debugger, node, &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(input[0]);
  // True only when the whole line went into the pipe.
  auto type = [&](const std::string& line) {
    return write(input[1], line.data(), line.size()) == static_cast<ssize_t>(line.size());
  };
  // Polls the debugger's output file for up to about 10 s, as WaitForErrors does for ESH.
  auto shown = [&](const std::string& text) {
    for (int i = 0; i < 1000; ++i) {
      if (ReadBytes(output).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  };
  // node counts lines from 1 in what it shows, so the first statement is at ":1" here.
  EXPECT_TRUE(shown("Break on start in " + script + ":1")) << ReadBytes(output);
  EXPECT_TRUE(shown("> 1 var lines = [];")) << ReadBytes(output);
  EXPECT_TRUE(type("cont\n"));
  // The script has ended but the debugger is still attached, so leaving with ".exit" is what lets
  // ESH go.
  EXPECT_TRUE(WaitForErrors(kWaitingForDisconnect));
  EXPECT_TRUE(type(".exit\n"));
  close(input[1]);
  int status = -1;
  // Up to 2000 rounds of 10 ms, about 20 s. The loop ends once waitpid has reaped the debugger, or
  // on its failure.
  for (int i = 0; i < 2000 && waitpid(debugger, &status, WNOHANG) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Signal 0 only asks whether the process exists. Once reaped it does not, so this branch is for
  // a debugger that hangs; killing it makes the exit check below fail instead of blocking the
  // test.
  if (kill(debugger, 0) == 0) {
    kill(debugger, SIGKILL);
    waitpid(debugger, &status, 0);
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadBytes(output);
  EXPECT_EQ(ReadBytes(output).find("internal error"), std::string::npos) << ReadBytes(output);
  EXPECT_EQ(Wait(), 7);
  std::remove(script.c_str());
  std::remove(output.c_str());
}

// chrome-remote-interface as its README shows it (CDP({host, port}), which fetches /json/protocol
// first), against ESH: the stop at the start, the script's source, its end, and the close.
TEST_F(ShellInspecting, ChromeRemoteInterfaceAsItsReadmeShows) {
  const char* node = "/usr/bin/node";
  std::string library = std::string(ES_NPM_DIR) + "/node_modules/chrome-remote-interface";
  if (access(node, X_OK) != 0 || access((library + "/package.json").c_str(), R_OK) != 0)
    GTEST_SKIP() << "no node or no chrome-remote-interface (scripts/npm-test-tools.sh)";
  unsigned short port = FreePort();
  Start({"--inspect-brk=" + std::to_string(port), std::string(ES_TEST_FIXTURES) + "/debugger/steps.js"});
  ASSERT_TRUE(WaitForErrors("Debugger listening on"));
  // The library carries the description only when the package was there when it was configured.
  if (HttpGet(port, "/json/protocol").status == 404)
    GTEST_SKIP() << "built without devtools-protocol: build again after scripts/npm-test-tools.sh";
  std::string client = ::testing::TempDir() + "cri_client_" + std::to_string(getpid()) + ".js";
  std::string output = ::testing::TempDir() + "cri_out_" + std::to_string(getpid()) + ".txt";
  {
    std::ofstream file(client);
    // Dumping the path as JSON gives a quoted and escaped string that JavaScript accepts. In the
    // generated client, the promise for the pause is created before the script is let go, so that
    // event cannot slip by unheard.
    file << "const CDP = require(" << json(library).dump() << ");\n"
         << "(async () => {\n"
         << "  const client = await CDP({host: '127.0.0.1', port: " << port << "});\n"
         << "  const {Runtime, Debugger} = client;\n"
         << "  const seen = {};\n"
         << "  Debugger.scriptParsed(p => { if (p.url.endsWith('steps.js')) seen.url = p.url; });\n"
         << "  const paused = new Promise(resolve => Debugger.paused(resolve));\n"
         << "  await Runtime.enable();\n"
         << "  await Debugger.enable();\n"
         << "  await Runtime.runIfWaitingForDebugger();\n"
         << "  const stop = await paused;\n"
         << "  seen.reason = stop.reason;\n"
         << "  seen.source = (await Debugger.getScriptSource({scriptId: "
            "stop.callFrames[0].location.scriptId})).scriptSource.length;\n"
         << "  await Debugger.resume();\n"
         << "  console.log(JSON.stringify(seen));\n"
         << "  await client.close();\n"
         << "})().catch(error => { console.log('failed: ' + error); process.exit(1); });\n";
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<char*> argv{const_cast<char*>(node), const_cast<char*>(client.c_str()), nullptr};
  pid_t driver = 0;
  ASSERT_EQ(posix_spawn(&driver, node, &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  int status = -1;
  for (int i = 0; i < 2000 && waitpid(driver, &status, WNOHANG) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (kill(driver, 0) == 0) {
    kill(driver, SIGKILL);
    waitpid(driver, &status, 0);
  }
  std::string printed = ReadBytes(output);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << printed;
  // Parsed without exceptions: bad text gives a value that is no object, and the next check prints
  // it. As errors share the file, any message besides the one JSON line fails here too.
  json seen = json::parse(printed, nullptr, false);
  ASSERT_TRUE(seen.is_object()) << printed;
  EXPECT_EQ(seen["reason"], "Break on start");
  EXPECT_EQ(seen["url"].get<std::string>().rfind("file:///", 0), 0u) << seen.dump();
  // One side counts UTF-16 units and the other bytes, which agree as long as the fixture is plain
  // ASCII.
  EXPECT_EQ(seen["source"], ReadBytes(std::string(ES_TEST_FIXTURES) + "/debugger/steps.js").size());
  EXPECT_EQ(Wait(), 7) << "the client's close ends the wait";
  std::remove(client.c_str());
  std::remove(output.c_str());
}

// A module under "--inspect-brk": the stop at the start, a breakpoint by an imported module's
// file:// URL set before that module is read, and the run to its end.
TEST_F(ShellDebugging, InspectBrkStopsInAModuleGraph) {
  unsigned short port = FreePort();
  const std::string chain = std::string(ES_TEST_FIXTURES) + "/loading/modules/chain";
  Start({"--inspect-brk=" + std::to_string(port), chain + "/main.mjs"});
  const std::string prefix = "Debugger listening on ws://127.0.0.1:" + std::to_string(port);
  std::string errors;
  for (int i = 0; i < 1000 && errors.find('\n') == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    errors = Errors();
  }
  ASSERT_EQ(errors.rfind(prefix + "/", 0), 0u) << errors;
  DevToolsClient client;
  ASSERT_TRUE(client.Connect(port, errors.substr(prefix.size(), errors.find('\n') - prefix.size())));
  ASSERT_TRUE(client.Call("Debugger.enable").contains("result"));
  json set = client.Call("Debugger.setBreakpointByUrl", {{"url", "file://" + chain + "/sub/c.mjs"}, {"lineNumber", 2}});
  ASSERT_TRUE(set["result"].contains("breakpointId")) << set.dump();
  // Comes after the breakpoint is set, because from here on ESH goes ahead with the modules.
  ASSERT_TRUE(client.Call("Runtime.runIfWaitingForDebugger").contains("result"));
  json start = client.WaitFor("Debugger.paused");
  ASSERT_TRUE(start.is_object());
  EXPECT_EQ(start["reason"], "Break on start");
  ASSERT_TRUE(client.Call("Debugger.resume").contains("result"));
  json hit = client.WaitFor("Debugger.paused");
  ASSERT_TRUE(hit.is_object());
  // The second pause is tied to the breakpoint by its id, which tells it from the one at the
  // start.
  EXPECT_EQ(hit["hitBreakpoints"], json::array({set["result"]["breakpointId"]}));
  json value = client.Call(
      "Debugger.evaluateOnCallFrame",
      {{"callFrameId", hit["callFrames"][0]["callFrameId"]}, {"expression", "d * 100"}, {"returnByValue", true}});
  // 100 means that d is 1 in the imported module's frame.
  EXPECT_EQ(value["result"]["result"]["value"], 100);
  ASSERT_TRUE(client.Call("Debugger.resume").contains("result"));
  // The shell waits for an attached client to leave once the module has ended.
  client.Close();
  EXPECT_EQ(Wait(), 4) << "the module ran to its end";
}

}  // namespace
}  // namespace EST
