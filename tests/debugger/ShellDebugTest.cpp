// ESH with the debug agent: "-d -w -p port" waits at the script's first line for a client, which
// sets a breakpoint, inspects the stop, steps and disconnects; the script then runs to its end
// and ESH exits with the script's code.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "DebugClient.h"
#include "DevToolsClient.h"
#include "Files.h"

extern char** environ;

namespace EST {
namespace {

using nlohmann::json;

class ShellDebugging : public ::testing::Test {
 protected:
  void Start(const std::vector<std::string>& arguments) {
    std::vector<char*> argv{const_cast<char*>(ESH_PATH)};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errors_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_EQ(posix_spawn(&pid_, ESH_PATH, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
  }
  // The exit code, waiting at most timeoutMs; -1 (and the process killed) when it did not end.
  int Wait(int timeoutMs = 20000) {
    for (int waited = 0; waited < timeoutMs; waited += 10) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = 0;
    return -1;
  }
  void TearDown() override {
    if (pid_) Wait(0);
  }

  std::string Output() { return ReadBytes(output_); }
  std::string Errors() { return ReadBytes(errors_); }

  pid_t pid_ = 0;
  std::string output_ = ::testing::TempDir() + "esh_debug_out_" + std::to_string(getpid()) + ".txt";
  std::string errors_ = ::testing::TempDir() + "esh_debug_err_" + std::to_string(getpid()) + ".txt";
};

TEST_F(ShellDebugging, WaitSetBreakpointInspectStepAndDisconnect) {
  unsigned short port = FreePort();
  std::string script = std::string(ES_TEST_FIXTURES) + "/debugger/steps.js";
  Start({"-d", "-w", "-p", std::to_string(port), script});
  DebugClient client;
  ASSERT_TRUE(client.Connect(port, 500));
  ASSERT_TRUE(client.Read().ok) << "greeting";
  // Stopped at the first line, waiting for this client; the agent asked for a stop on its behalf.
  EXPECT_EQ(client.Response(1)["command"], "suspend");
  json trace = client.Request("backtrace");
  ASSERT_TRUE(trace.is_object());
  EXPECT_EQ(trace["running"], false);
  EXPECT_EQ(trace["body"]["totalFrames"], 1) << "in the script's top level";
  // The break event of that first stop precedes the backtrace's answer; the next one is the breakpoint's.
  client.DropEvents();
  json set = client.Request("setbreakpoint", {{"type", "scriptRegExp"}, {"target", "steps\\.js$"}, {"line", 6}});
  ASSERT_EQ(set["success"], true);
  client.Request("continue");
  json hit = client.WaitEvent("break");
  ASSERT_TRUE(hit.is_object());
  EXPECT_EQ(hit["body"]["sourceLine"], 6);
  EXPECT_EQ(hit["body"]["breakpoints"], json::array({set["body"]["breakpoint"]}));
  EXPECT_EQ(client.Request("backtrace")["body"]["totalFrames"], 2);
  EXPECT_EQ(client.Request("scopes")["body"]["scopes"][0]["type"], 1);
  EXPECT_EQ(client.Request("evaluate", {{"expression", "y * 100"}})["body"]["value"], 600);
  client.Request("continue", {{"stepaction", "next"}});
  EXPECT_EQ(client.WaitEvent("break")["body"]["sourceLine"], 7);
  client.Request("continue", {{"stepaction", "out"}});
  ASSERT_TRUE(client.WaitEvent("break").is_object());
  client.Request("continue", {{"stepaction", "in"}});
  ASSERT_TRUE(client.WaitEvent("break").is_object());
  ASSERT_TRUE(client.Send(R"({"seq":99,"type":"request","command":"disconnect"})"));
  EXPECT_TRUE(client.WaitClosed());
  EXPECT_EQ(Wait(), 7) << "the script ran to its end";
  EXPECT_EQ(Output(), "[ESH] Starting debugger on localhost at port " + std::to_string(port) + "\n[ESH] (Wait for connection)\n");
}

TEST_F(ShellDebugging, WithoutAClientTheScriptJustRuns) {
  unsigned short port = FreePort();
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
  for (int i = 0; i < 1000 && errors.find('\n') == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    errors = Errors();
  }
  ASSERT_EQ(errors.rfind(prefix + "/", 0), 0u) << errors;
  std::string path = errors.substr(prefix.size(), errors.find('\n') - prefix.size());
  DevToolsClient client;
  ASSERT_TRUE(client.Connect(port, path));
  ASSERT_TRUE(client.Call("Runtime.enable").contains("result"));
  ASSERT_TRUE(client.Call("Debugger.enable").contains("result"));
  json set = client.Call("Debugger.setBreakpointByUrl", {{"urlRegex", "steps\\.js$"}, {"lineNumber", 6}});
  ASSERT_TRUE(set["result"].contains("breakpointId")) << set.dump();
  ASSERT_TRUE(client.Call("Runtime.runIfWaitingForDebugger").contains("result"));
  json start = client.WaitFor("Debugger.paused");
  ASSERT_TRUE(start.is_object());
  EXPECT_EQ(start["reason"], "Break on start");
  EXPECT_EQ(start["callFrames"][0]["location"]["lineNumber"], 9) << "the first statement run";
  ASSERT_TRUE(client.Call("Debugger.resume").contains("result"));
  json hit = client.WaitFor("Debugger.paused");
  ASSERT_TRUE(hit.is_object());
  EXPECT_EQ(hit["hitBreakpoints"], json::array({set["result"]["breakpointId"]}));
  json value = client.Call("Debugger.evaluateOnCallFrame", {{"callFrameId", hit["callFrames"][0]["callFrameId"]},
                                                            {"expression", "y * 100"},
                                                            {"returnByValue", true}});
  EXPECT_EQ(value["result"]["result"]["value"], 600);
  ASSERT_TRUE(client.Call("Debugger.resume").contains("result"));
  EXPECT_EQ(Wait(), 7) << "the script ran to its end";
  EXPECT_EQ(Errors(), errors.substr(0, errors.find('\n') + 1) +
                          "For help, see: https://chromedevtools.github.io/devtools-protocol/\n");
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
  ASSERT_TRUE(client.Call("Runtime.runIfWaitingForDebugger").contains("result"));
  json start = client.WaitFor("Debugger.paused");
  ASSERT_TRUE(start.is_object());
  EXPECT_EQ(start["reason"], "Break on start");
  ASSERT_TRUE(client.Call("Debugger.resume").contains("result"));
  json hit = client.WaitFor("Debugger.paused");
  ASSERT_TRUE(hit.is_object());
  EXPECT_EQ(hit["hitBreakpoints"], json::array({set["result"]["breakpointId"]}));
  json value = client.Call("Debugger.evaluateOnCallFrame", {{"callFrameId", hit["callFrames"][0]["callFrameId"]},
                                                            {"expression", "d * 100"},
                                                            {"returnByValue", true}});
  EXPECT_EQ(value["result"]["result"]["value"], 100);
  ASSERT_TRUE(client.Call("Debugger.resume").contains("result"));
  EXPECT_EQ(Wait(), 4) << "the module ran to its end";
}

}  // namespace
}  // namespace EST
