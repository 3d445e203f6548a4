// The ESH executable seen from outside: exit codes, messages on each stream, script arguments,
// the interactive prompt over piped input, and the profile files it leaves.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int code;
  std::string out;
  std::string err;
};

std::string ReadBytes(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

void WriteBytes(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Each test works in a fresh folder, which is ESH's current folder: scripts are found there.
class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "es-shell-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder = pattern;
    Script("ok.js", "40 + 2");
    Script("busy.js",
           "function leaf(n) { var s = 0; for (var i = 0; i < n; ++i) s += Math.sqrt(i); return s; }\n"
           "var started = Date.now(); while (Date.now() - started < 30) leaf(1000);\n7");
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }

  void Script(const std::string& name, const std::string& source) { WriteBytes(folder / name, source); }

  // Runs the program with the arguments, input on its standard input, and the environment
  // changed by env (an empty value unsets the variable, except for the names in keepEmpty).
  Outcome Run(const std::vector<std::string>& arguments, const std::string& input = "",
              const std::map<std::string, std::string>& env = {}, const char* program = ESH_PATH,
              const std::vector<std::string>& keepEmpty = {}) {
    const fs::path in = folder / ".stdin", out = folder / ".stdout", err = folder / ".stderr";
    WriteBytes(in, input);
    pid_t child = fork();
    if (child == 0) {
      if (chdir(folder.c_str()) != 0) _exit(126);
      for (const auto& [name, value] : env) {
        bool empty = std::find(keepEmpty.begin(), keepEmpty.end(), name) != keepEmpty.end();
        if (value.empty() && !empty)
          unsetenv(name.c_str());
        else
          setenv(name.c_str(), value.c_str(), 1);
      }
      dup2(open(in.c_str(), O_RDONLY), 0);
      dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
      dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
      std::vector<char*> argv{const_cast<char*>(program)};
      for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
      argv.push_back(nullptr);
      execv(program, argv.data());
      _exit(127);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadBytes(out), ReadBytes(err)};
  }

  // The profile folder, given to ESH through "ES_PROFILER_OUT".
  std::map<std::string, std::string> ProfileEnv() {
    fs::create_directory(folder / "profiles");
    return {{"ES_PROFILER_OUT", (folder / "profiles").string()}};
  }
  bool HasProfile(const std::string& name) { return fs::exists(folder / "profiles" / name); }
  std::string Profile(const std::string& name) { return ReadBytes(folder / "profiles" / name); }

  fs::path folder;
};

struct ExitCase {
  const char* name;
  const char* source;
  int code;
  // A script error also reaches the engine's default message report, on standard output.
  bool fails = false;
};

void PrintTo(const ExitCase& row, std::ostream* out) { *out << row.source; }

class ExitCodeTest : public ShellTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(ExitCodeTest, CompletionValueBecomesTheExitCode) {
  Script("case.js", GetParam().source);
  Outcome outcome = Run({"case.js"});
  EXPECT_EQ(outcome.code, GetParam().code) << GetParam().source;
  if (GetParam().fails)
    EXPECT_NE(outcome.out.find("Uncaught"), std::string::npos) << outcome.out;
  else
    EXPECT_EQ(outcome.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    Values, ExitCodeTest,
    ::testing::Values(ExitCase{"Integer", "42", 42}, ExitCase{"Negative", "-42", 42}, ExitCase{"Fraction", "3.9", 3},
                      ExitCase{"NegativeFraction", "-3.9", 3}, ExitCase{"NumericText", "'12'", 12},
                      ExitCase{"True", "true", 1}, ExitCase{"Null", "null", 0}, ExitCase{"Text", "'abc'", 255},
                      ExitCase{"NaN", "NaN", 255}, ExitCase{"Symbol", "Symbol('s')", 255},
                      ExitCase{"NoValue", "var noValue = 1;", 255},
                      ExitCase{"Throws", "throw new Error('thrown')", 255, true},
                      ExitCase{"SyntaxError", "var broken = (", 255, true}),
    [](const ::testing::TestParamInfo<ExitCase>& info) { return std::string(info.param.name); });

TEST_F(ShellTest, NoArgumentsRunsNothing) {
  Outcome outcome = Run({});
  EXPECT_EQ(outcome.code, 0);
  EXPECT_EQ(outcome.out, "");
}

TEST_F(ShellTest, MissingScriptIsReportedOnStandardError) {
  Outcome outcome = Run({"nothere.js"});
  EXPECT_EQ(outcome.code, 255);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "[ESH-ERR] Script not found : nothere.js\n");
}

struct SwitchCase {
  const char* name;
  std::vector<std::string> arguments;
  const char* out;
};

void PrintTo(const SwitchCase& row, std::ostream* out) {
  for (const std::string& argument : row.arguments) *out << argument << ' ';
}

class SwitchTest : public ShellTest, public ::testing::WithParamInterface<SwitchCase> {};

// Bad switches are reported on standard output and the run goes on.
TEST_P(SwitchTest, MessagesOnStandardOutput) {
  Outcome outcome = Run(GetParam().arguments);
  EXPECT_EQ(outcome.out, GetParam().out);
  EXPECT_EQ(outcome.code, 42);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, SwitchTest,
    ::testing::Values(
        SwitchCase{"Unknown", {"-zzz", "ok.js"}, "[ESH-ERR] -zzz : unkwnown switch\n"},
        SwitchCase{"Dash", {"ok.js", "-"}, "[ESH-ERR] - : unkwnown switch\n"},
        SwitchCase{"PortNotANumber", {"-p", "x", "ok.js"}, "[ESH-ERR] x : can not read port number\n"},
        SwitchCase{"PortMissing", {"ok.js", "-p"}, "[ESH-ERR] -p : should be followed by port number\n"},
        SwitchCase{"DebuggerDefaultPort", {"-d", "ok.js"}, "[ESH] Starting debugger on localhost at port 9222\n"},
        SwitchCase{"DebuggerPort", {"-p", "9230", "-d", "ok.js"}, "[ESH] Starting debugger on localhost at port 9230\n"},
        SwitchCase{"DebuggerHexPortAndWait",
                   {"-p", "0x2400", "-d", "-w", "ok.js"},
                   "[ESH] Starting debugger on localhost at port 9216\n[ESH] (Wait for connection)\n"},
        SwitchCase{"BadPortKeepsTheDefault",
                   {"-p", "x", "-d", "ok.js"},
                   "[ESH-ERR] x : can not read port number\n[ESH] Starting debugger on localhost at port 9222\n"},
        SwitchCase{"Verbose", {"-verbose", "ok.js"}, "[ESH-trace] Path of the script = .\\ok.js\n"}),
    [](const ::testing::TestParamInfo<SwitchCase>& info) { return std::string(info.param.name); });

TEST_F(ShellTest, HelpListsEveryExtendedSwitchAndTheRunGoesOn) {
  Outcome outcome = Run({"-h", "ok.js"});
  EXPECT_EQ(outcome.out,
            "\nUsage:\n\n\tESH module/(local path)/myscript.js\n\n\tOptions:\n\t-h       : Prints help\n"
            "\t-verbose : verbose mode\n\n\t-d       : Start debugger server\n"
            "\t-w       : Wait for debugger connection\n\t-p       : debugger server port (plus port)\n"
            "\t-i       : Interactive mode\n\t-cpu     : Cpu Profiler\n\t-heap    : Heap Profiler\n");
  EXPECT_EQ(outcome.code, 42);
}

TEST_F(ShellTest, LaterArgumentsBecomeStringGlobals) {
  Script("args.js",
         "(ES_ARG0 === 'first' && ES_ARG1 === '2' && ES_ARG2 === 'ünï' && typeof ES_ARG3 === 'undefined') ? 11 : 22");
  EXPECT_EQ(Run({"args.js", "first", "-zzz", "2", "ünï"}).code, 11);
}

TEST_F(ShellTest, NoRunLocatesTheScriptWithoutRunningIt) {
  Script("throws.js", "throw new Error('ran')");
  EXPECT_EQ(Run({"-norun", "throws.js"}).code, 0);
  Outcome missing = Run({"-norun", "nothere.js"});
  EXPECT_EQ(missing.code, 255);
  EXPECT_EQ(missing.err, "[ESH-ERR] Script not found : nothere.js\n");
}

TEST_F(ShellTest, InteractiveLoopReadsEveryPipedLine) {
  Outcome outcome = Run({"-i"}, "1+1\n\n'ü'.length\nexit\nnot read\n");
  EXPECT_EQ(outcome.out, "\n> 2\n\n> \n> 1\n\n> ");
  EXPECT_EQ(outcome.code, 0);
}

TEST_F(ShellTest, InteractiveLoopEndsWithItsInput) {
  // No "exit": the loop ends at the end of input, with the code of its failed line.
  Outcome outcome = Run({"-i"}, "throw 1\n'last line without newline'");
  const std::string out = outcome.out;
  EXPECT_EQ(out.rfind("\n> ", 0), 0u) << out;
  EXPECT_NE(out.find("Uncaught 1"), std::string::npos) << out;
  EXPECT_EQ(out.substr(out.find("\n\n> ")), "\n\n> last line without newline\n\n> ") << out;
  EXPECT_EQ(outcome.code, 255);
}

TEST_F(ShellTest, InteractiveCodeReplacesTheScriptCode) {
  Outcome outcome = Run({"ok.js", "-i"}, "exit\n");
  EXPECT_EQ(outcome.out, "\n> ");
  EXPECT_EQ(outcome.code, 0);
}

TEST_F(ShellTest, CpuSwitchSavesTheProfileUnderItsDefaultOrGivenName) {
  std::map<std::string, std::string> env = ProfileEnv();
  EXPECT_EQ(Run({"busy.js", "-cpu"}, "", env).code, 7);
  EXPECT_EQ(Profile("ESHCpuProfile.cpuprofile").rfind("{\"head\":{", 0), 0u);
  EXPECT_EQ(Run({"-cpu", "mine", "busy.js"}, "", env).code, 7);
  EXPECT_TRUE(HasProfile("mine.cpuprofile"));
}

TEST_F(ShellTest, HeapSwitchSavesSnapshotsBeforeAndAfter) {
  std::map<std::string, std::string> env = ProfileEnv();
  EXPECT_EQ(Run({"busy.js", "-heap"}, "", env).code, 7);
  EXPECT_EQ(Profile("ESHHeapSnapshot1.heapsnapshot").rfind("{\"snapshot\":{", 0), 0u);
  EXPECT_EQ(Profile("ESHHeapSnapshot2.heapsnapshot").rfind("{\"snapshot\":{", 0), 0u);
  EXPECT_EQ(Run({"-heap", "snap", "busy.js"}, "", env).code, 7);
  EXPECT_TRUE(HasProfile("snap1.heapsnapshot"));
  EXPECT_TRUE(HasProfile("snap2.heapsnapshot"));
}

TEST_F(ShellTest, ProfilesGoToTempWhenProfilerOutIsUnsetOrEmpty) {
  fs::create_directory(folder / "temp");
  const std::string temp = (folder / "temp").string();
  EXPECT_EQ(Run({"-cpu", "unset", "busy.js"}, "", {{"ES_PROFILER_OUT", ""}, {"TEMP", temp}}).code, 7);
  EXPECT_EQ(Run({"-cpu", "empty", "busy.js"}, "", {{"ES_PROFILER_OUT", ""}, {"TEMP", temp}}, ESH_PATH,
                {"ES_PROFILER_OUT"})
                .code,
            7);
  EXPECT_TRUE(fs::exists(folder / "temp" / "unset.cpuprofile"));
  EXPECT_TRUE(fs::exists(folder / "temp" / "empty.cpuprofile"));
}

TEST_F(ShellTest, UnwritableProfileFolderLeavesTheRunAlone) {
  Outcome outcome = Run({"-cpu", "c", "-heap", "h", "busy.js"}, "", {{"ES_PROFILER_OUT", (folder / "missing").string()}});
  EXPECT_EQ(outcome.code, 7);
  EXPECT_FALSE(fs::exists(folder / "missing"));
}

TEST_F(ShellTest, DefineJsIsFoundWithoutMOXInstallPath) {
  Script("paths.js", "require.paths.length > 0 ? 5 : 6");
  EXPECT_EQ(Run({"paths.js"}, "", {{"MOXInstallPath", ""}}).code, 5);
}

class PlainShellTest : public ShellTest {
 protected:
  Outcome RunPlain(const std::vector<std::string>& arguments) {
    return Run(arguments, "", {{"MOXInstallPath", ES_SOURCE_DIR}}, ESH_PLAIN_PATH);
  }
};

TEST_F(PlainShellTest, ExtendedSwitchesAreUnknownWithoutTheExtendedOptions) {
  Outcome outcome = RunPlain({"-cpu", "-heap", "-i", "ok.js"});
  EXPECT_EQ(outcome.out,
            "[ESH-ERR] -cpu : unkwnown switch\n[ESH-ERR] -heap : unkwnown switch\n[ESH-ERR] -i : unkwnown switch\n");
  EXPECT_EQ(outcome.code, 42);
}

TEST_F(PlainShellTest, HelpIsTheShortOne) {
  EXPECT_EQ(RunPlain({"-h"}).out,
            "\nUsage:\n\n\tESH module/(local path)/myscript.js\n\n\tOptions:\n\t-h       : Prints help\n"
            "\t-verbose : verbose mode\n\n");
}

}  // namespace
