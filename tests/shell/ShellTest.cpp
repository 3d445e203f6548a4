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
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "Files.h"

namespace EST {
namespace {

namespace fs = std::filesystem;

// What one finished run left behind: its exit code, or -1 if a signal ended it, and the complete
// bytes of both output streams.
struct Outcome {
  int code;
  std::string out;
  std::string err;
};

// The temporary stream is closed at the end of the statement, so the bytes are in the file before
// a child process is started to read it.
void WriteBytes(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Log lines as printed, without the source line number after the unit's name.
std::string WithoutLogLines(const std::string& text) {
  // For example "[ECMAScript] Error ESHeapProfiler(120): Can not" becomes "[ECMAScript] Error
  // ESHeapProfiler: Can not", so expected texts do not change when the library's source lines
  // move.
  return std::regex_replace(text, std::regex("(\\[ECMAScript\\] \\w+ \\w+)\\(\\d+\\)"), "$1");
}

// Each test works in a fresh folder, which is ESH's current folder: scripts are found there.
class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch_.Path().empty());
    Script("ok.js", "40 + 2");
    Script("busy.js",
           "function leaf(n) { var s = 0; for (var i = 0; i < n; ++i) s += Math.sqrt(i); return s; }\n"
           "var started = Date.now(); while (Date.now() - started < 30) leaf(1000);\n7");
  }
  void Script(const std::string& name, const std::string& source) { WriteBytes(folder / name, source); }

  // Runs the program with the arguments, input on its standard input, and the environment
  // changed by env (an empty value unsets the variable, except for the names in keepEmpty).
  Outcome Run(const std::vector<std::string>& arguments, const std::string& input = "",
              const std::map<std::string, std::string>& env = {}, const char* program = ESH_PATH,
              const std::vector<std::string>& keepEmpty = {}) {
    // Files stand in for pipes, so a child that writes much can not block on a full pipe while the
    // parent is waiting for it.
    const fs::path in = folder / ".stdin", out = folder / ".stdout", err = folder / ".stderr";
    WriteBytes(in, input);
    pid_t child = fork();
    if (child == 0) {
      // The folder changes before execv, so a relative program path would be looked up in the
      // test's folder. The codes 126 and 127 mark a child that never became the program.
      if (chdir(folder.c_str()) != 0) _exit(126);
      // Variables that are not named in env are inherited from the test process. A test that
      // depends on one being absent has to list it with an empty value.
      for (const auto& [name, value] : env) {
        bool empty = std::find(keepEmpty.begin(), keepEmpty.end(), name) != keepEmpty.end();
        if (value.empty() && !empty)
          unsetenv(name.c_str());
        else
          setenv(name.c_str(), value.c_str(), 1);
      }
      dup2(open(in.c_str(), O_RDONLY), 0);
      // Truncating matters when a test runs the program more than once: otherwise the rest of a
      // longer earlier output would remain behind a shorter one.
      dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
      dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
      // The first entry is the program's own name and a null pointer ends the list, as execv
      // requires. The pointers refer to the caller's strings, which live until the process image
      // is replaced.
      std::vector<char*> argv{const_cast<char*>(program)};
      for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
      argv.push_back(nullptr);
      execv(program, argv.data());
      // Reached only when execv failed. _exit skips the exit handlers and buffered output that the
      // child copied from the test process.
      _exit(127);
    }
    int status = 0;
    // A signal can interrupt the wait before the child has ended, in which case it is simply
    // repeated.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    // The files are read only after the child has ended, so they are complete. Exit codes lie
    // between 0 and 255, so -1 can not be mistaken for one.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadBytes(out), ReadBytes(err)};
  }

  // The profile folder, given to ESH through "ES_PROFILER_OUT".
  std::map<std::string, std::string> ProfileEnv() {
    // An existing folder is no error here, so a test may call this more than once.
    fs::create_directory(folder / "profiles");
    return {{"ES_PROFILER_OUT", (folder / "profiles").string()}};
  }
  bool HasProfile(const std::string& name) { return fs::exists(folder / "profiles" / name); }
  std::string Profile(const std::string& name) { return ReadBytes(folder / "profiles" / name); }

  ScratchFolder scratch_{"es-shell"};
  fs::path folder{scratch_.Path()};
};

// The name becomes part of the test's name, so it must be unique in the suite and made of letters
// and digits only.
struct ExitCase {
  const char* name;
  const char* source;
  int code;
  // A script error is printed on standard error, nothing on standard output.
  bool fails = false;
};

// GoogleTest finds this function by the argument's namespace and uses it to show the row as its
// script instead of as raw bytes.
void PrintTo(const ExitCase& row, std::ostream* out) { *out << row.source; }

class ExitCodeTest : public ShellTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(ExitCodeTest, CompletionValueBecomesTheExitCode) {
  Script("case.js", GetParam().source);
  Outcome outcome = Run({"case.js"});
  EXPECT_EQ(outcome.code, GetParam().code) << GetParam().source;
  EXPECT_EQ(outcome.out, "");
  if (GetParam().fails)
    EXPECT_EQ(outcome.err.rfind("case.js:1:", 0), 0u) << outcome.err;
  else
    EXPECT_EQ(outcome.err, "");
}

INSTANTIATE_TEST_SUITE_P(Values, ExitCodeTest,
                         ::testing::Values(ExitCase{"Integer", "42", 42}, ExitCase{"Negative", "-42", 42},
                                           ExitCase{"Fraction", "3.9", 3}, ExitCase{"NegativeFraction", "-3.9", 3},
                                           ExitCase{"NumericText", "'12'", 12}, ExitCase{"True", "true", 1},
                                           ExitCase{"Null", "null", 0}, ExitCase{"Text", "'abc'", 255},
                                           ExitCase{"NaN", "NaN", 255}, ExitCase{"Symbol", "Symbol('s')", 255},
                                           ExitCase{"NoValue", "var noValue = 1;", 255},
                                           ExitCase{"Throws", "throw new Error('thrown')", 255, true},
                                           ExitCase{"SyntaxError", "var broken = (", 255, true}),
                         [](const ::testing::TestParamInfo<ExitCase>& info) { return std::string(info.param.name); });

// The help as -h prints it with the extended switches.
const char kExtendedHelp[] =
    "\nUsage:\n\n\tESH module/(local path)/myscript.js\n\n\tOptions:\n\t-h       : Prints help\n"
    "\t-verbose : verbose mode\n\n\t-d       : Start debugger server\n"
    "\t-w       : Wait for debugger connection\n\t-p       : debugger server port (plus port)\n"
    "\t-i       : Interactive mode\n\t-cpu     : Cpu Profiler\n\t-heap    : Heap Profiler\n"
    "\t-cpunodes: Cpu Profiler, profile in the nodes form of current viewers\n"
    "\t--inspect[=[host:]port]     : DevTools endpoint (default 127.0.0.1:9229)\n"
    "\t--inspect-brk[=[host:]port] : DevTools endpoint, the script waits for DevTools and stops at its start\n"
    "\t-norun   : Finds the script without running it\n"
    "\t-cpu [name], -heap [name] : the profile's name is the next argument unless it starts with '-'\n"
    "\t           (default ESHCpuProfile, ESHHeapSnapshot): \"-cpu prof script.js\" saves prof.cpuprofile\n"
    "\t           and runs script.js; \"-cpu script.js\" names the profile script.js and leaves no script\n"
    "\t           -cpu saves name.cpuprofile, -heap name1.heapsnapshot before the run and name2 after it\n"
    "\tProfiles are saved in ES_PROFILER_OUT, else TEMP, else TMPDIR, else the current folder;\n"
    "\t           ES_PROFILER_FORMAT=nodes saves every CPU profile in the nodes form\n"
    "\tESH [switches] script.js [arguments...] : the arguments after the script are the script's\n"
    "\t           globals ES_ARG0, ES_ARG1, ... (strings); its completion value is the exit code\n"
    "\t-module  : Runs the script as an ES module, as a file ending in .mjs is\n";

// Nothing left to run after the switches (none at all, or the profile's name took the script):
// said on standard error, the usage follows, and the exit code says it failed. -h alone and -i
// alone have work to do.
TEST_F(ShellTest, NoScriptIsAUsageError) {
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{}, {"-cpu", "ok.js"}, {"-heap", "ok.js"}, {"-norun"}, {"-verbose", "-d"}}) {
    Outcome outcome = Run(arguments, "", ProfileEnv());
    EXPECT_EQ(outcome.code, 255) << arguments.size();
    EXPECT_EQ(outcome.err, "[ESH-ERR] No script given\n") << arguments.size();
    EXPECT_NE(outcome.out.find(kExtendedHelp), std::string::npos) << outcome.out;
  }
  EXPECT_FALSE(HasProfile("ok.js.cpuprofile"));
  Outcome help = Run({"-h"});
  EXPECT_EQ(help.code, 0);
  EXPECT_EQ(help.out, kExtendedHelp);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(Run({"-i"}, "exit\n").code, 0);
}

TEST_F(ShellTest, MissingScriptIsReportedOnStandardError) {
  Outcome outcome = Run({"nothere.js"});
  EXPECT_EQ(outcome.code, 255);
  EXPECT_EQ(outcome.out, "");
  // The whole stream is compared, so a script that is merely missing must not add a log line
  // before ESH's message.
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
  // Each row includes ok.js, so exit code 42 proves that the script still ran after the message.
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
        SwitchCase{
            "DebuggerPort", {"-p", "9230", "-d", "ok.js"}, "[ESH] Starting debugger on localhost at port 9230\n"},
        // With -w the script now really waits for a client: tests/debugger covers it end to end.
        SwitchCase{
            "DebuggerHexPort", {"-p", "0x2400", "-d", "ok.js"}, "[ESH] Starting debugger on localhost at port 9216\n"},
        SwitchCase{"BadPortKeepsTheDefault",
                   {"-p", "x", "-d", "ok.js"},
                   "[ESH-ERR] x : can not read port number\n[ESH] Starting debugger on localhost at port 9222\n"},
        SwitchCase{"Verbose", {"-verbose", "ok.js"}, "[ESH-trace] Path of the script = ok.js\n"}),
    [](const ::testing::TestParamInfo<SwitchCase>& info) { return std::string(info.param.name); });

TEST_F(ShellTest, HelpListsEveryExtendedSwitchAndTheRunGoesOn) {
  Outcome outcome = Run({"-h", "ok.js"});
  EXPECT_EQ(outcome.out, kExtendedHelp);
  EXPECT_EQ(outcome.code, 42);
}

// The DevTools endpoint's address on standard error, as other runtimes print it; an unreadable
// address is reported there and the run goes on.
TEST_F(ShellTest, InspectPrintsTheEndpointOnStandardError) {
  Outcome outcome = Run({"--inspect=127.0.0.1:0", "ok.js"});
  EXPECT_EQ(outcome.code, 42);
  EXPECT_EQ(outcome.out, "");
  std::smatch match;
  EXPECT_TRUE(std::regex_match(outcome.err, match,
                               std::regex("Debugger listening on ws://127\\.0\\.0\\.1:[1-9][0-9]*/[0-9a-f-]{36}\n"
                                          "For help, see: https://chromedevtools\\.github\\.io/devtools-protocol/\n")))
      << outcome.err;
  for (const char* bad : {"--inspect=abc", "--inspect=:9229", "--inspect-brk=70000", "--inspect=host:"}) {
    Outcome refused = Run({bad, "ok.js"});
    EXPECT_EQ(refused.code, 42) << bad;
    EXPECT_EQ(refused.err, std::string("[ESH-ERR] ") + bad + " : can not read host and port\n");
  }
  Outcome unbound = Run({"--inspect=192.0.2.1:9229", "ok.js"});
  EXPECT_EQ(unbound.code, 42);
  // Not this machine's address: the library's log line says why, then the shell's own.
  const std::string failed = "[ESH-ERR] Starting inspector on 192.0.2.1:9229 failed\n";
  ASSERT_GE(unbound.err.size(), failed.size());
  EXPECT_EQ(unbound.err.substr(unbound.err.size() - failed.size()), failed) << unbound.err;
  EXPECT_NE(unbound.err.find("Failed to start the inspector : 192.0.2.1 port 9229 is not available"),
            std::string::npos);
}

// Hello world prints: log, info and debug on standard output, warn, error and trace on standard
// error, each formatted as node formats it; at the prompt too.
TEST_F(ShellTest, ConsoleWritesOnTheStreamsAsNode) {
  Script("hello.js",
         "console.log('hello'); console.info('hi', { a: 1 }); console.warn('careful'); console.debug('%d%%', 50);\n"
         "console.error(new Error('bad').message); console.group('g'); console.log([1, 'x']); 3");
  Outcome outcome = Run({"hello.js"});
  EXPECT_EQ(outcome.code, 3);
  EXPECT_EQ(outcome.out, "hello\nhi { a: 1 }\n50%\ng\n  [ 1, 'x' ]\n");
  EXPECT_EQ(outcome.err, "careful\nbad\n");
  Outcome prompt = Run({"-i"}, "console.log('typed')\nexit\n");
  EXPECT_EQ(prompt.out, "\n> typed\nundefined\n\n> ");
}

TEST_F(ShellTest, LaterArgumentsBecomeStringGlobals) {
  Script("args.js",
         "(ES_ARG0 === 'first' && ES_ARG1 === '2' && ES_ARG2 === 'ünï' && typeof ES_ARG3 === 'undefined') ? 11 : 22");
  // The unknown switch between the arguments is skipped and takes no number, so "2" is ES_ARG1 and
  // not ES_ARG2. Code 22 would mean that the script ran but saw other globals.
  EXPECT_EQ(Run({"args.js", "first", "-zzz", "2", "ünï"}).code, 11);
}

TEST_F(ShellTest, NoRunLocatesTheScriptWithoutRunningIt) {
  Script("throws.js", "throw new Error('ran')");
  // Running the script would end with 255 because it throws, so 0 shows that it was only located.
  EXPECT_EQ(Run({"-norun", "throws.js"}).code, 0);
  Outcome missing = Run({"-norun", "nothere.js"});
  EXPECT_EQ(missing.code, 255);
  EXPECT_EQ(missing.err, "[ESH-ERR] Script not found : nothere.js\n");
}

TEST_F(ShellTest, InteractiveLoopReadsEveryPipedLine) {
  Outcome outcome = Run({"-i"}, "1+1\n\n'ü'.length\nexit\nnot read\n");
  // Each prompt is a line break followed by "> ", and each result ends with a line break. The
  // empty line prints nothing but still brings a new prompt. The length 1 shows that the two input
  // bytes of the letter were read as one character. Nothing after "exit" is evaluated.
  EXPECT_EQ(outcome.out, "\n> 2\n\n> \n> 1\n\n> ");
  EXPECT_EQ(outcome.code, 0);
}

TEST_F(ShellTest, InteractiveLoopEndsWithItsInput) {
  // No "exit": the loop ends at the end of input, with the code of its failed line.
  Outcome outcome = Run({"-i"}, "throw 1\n'last line without newline'");
  // The error goes to the other stream, so two prompts follow each other here. The last line is
  // evaluated although no line break ends it, and its success does not clear the 255 of the failed
  // line before it.
  const std::string out = outcome.out;
  EXPECT_EQ(out, "\n> \n> last line without newline\n\n> ");
  EXPECT_EQ(outcome.err, "Uncaught 1\n    at <anonymous>:1:1\n");
  EXPECT_EQ(outcome.code, 255);
}

struct ContinuedCase {
  const char* name;
  const char* input;
  const char* out;
  const char* err;
  int code;
};

void PrintTo(const ContinuedCase& row, std::ostream* out) { *out << row.input; }

class ContinuedLinesTest : public ShellTest, public ::testing::WithParamInterface<ContinuedCase> {};

// As in node's REPL, a statement that is not complete at the end of its line waits for more
// lines (the "... " prompt) and runs once complete; a script's own incomplete eval, or input that
// ends inside a statement, is an error as before.
TEST_P(ContinuedLinesTest, RunOnceComplete) {
  Outcome outcome = Run({"-i"}, GetParam().input);
  EXPECT_EQ(outcome.out, GetParam().out);
  if (GetParam().err) {
    EXPECT_EQ(outcome.err, GetParam().err);
  }
  EXPECT_EQ(outcome.code, GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(
    Statements, ContinuedLinesTest,
    ::testing::Values(ContinuedCase{"Object", "var o = { a: 1,\n  b: 2 };\no.a + o.b\nexit\n",
                                    "\n> ... undefined\n\n> 3\n\n> ", "", 0},
                      ContinuedCase{"Function", "function f(x) {\n\n  return x * 2;\n}\nf(21)\nexit\n",
                                    "\n> ... ... ... undefined\n\n> 42\n\n> ", "", 0},
                      ContinuedCase{"Template", "`a\nb`.length\nexit\n", "\n> ... 3\n\n> ", "", 0},
                      ContinuedCase{"OtherErrorsAsBefore", "1 +\n2\n(\n)\n", "\n> ... 3\n\n> ... \n> ",
                                    "Uncaught SyntaxError: Unexpected token ')'\n", 255},
                      ContinuedCase{"ScriptsOwnEval", "eval('(')\n7\nexit\n", "\n> \n> 7\n\n> ", nullptr, 255},
                      ContinuedCase{"InputEndsInside", "var unfinished = [1,\n", "\n> ... \n> ",
                                    "Uncaught SyntaxError: Unexpected end of input\n", 255}),
    [](const ::testing::TestParamInfo<ContinuedCase>& info) { return std::string(info.param.name); });

TEST_F(ShellTest, InteractiveCodeReplacesTheScriptCode) {
  // On its own ok.js would end with 42. The interactive loop runs after it and its code 0 is the
  // one that remains.
  Outcome outcome = Run({"ok.js", "-i"}, "exit\n");
  EXPECT_EQ(outcome.out, "\n> ");
  EXPECT_EQ(outcome.code, 0);
}

TEST_F(ShellTest, CpuSwitchSavesTheProfileUnderItsDefaultOrGivenName) {
  std::map<std::string, std::string> env = ProfileEnv();
  // With -cpu as the last argument there is no word after it to serve as a name, so the default is
  // used. In the second run the word after -cpu is taken as the name and the next one is the
  // script.
  EXPECT_EQ(Run({"busy.js", "-cpu"}, "", env).code, 7);
  EXPECT_EQ(Profile("ESHCpuProfile.cpuprofile").rfind("{\"head\":{", 0), 0u);
  EXPECT_EQ(Run({"-cpu", "mine", "busy.js"}, "", env).code, 7);
  EXPECT_TRUE(HasProfile("mine.cpuprofile"));
}

TEST_F(ShellTest, HeapSwitchSavesSnapshotsBeforeAndAfter) {
  std::map<std::string, std::string> env = ProfileEnv();
  EXPECT_EQ(Run({"busy.js", "-heap"}, "", env).code, 7);
  // The given or default name is a base to which 1 is added for the snapshot before the script and
  // 2 for the one after it.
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
  EXPECT_EQ(
      Run({"-cpu", "empty", "busy.js"}, "", {{"ES_PROFILER_OUT", ""}, {"TEMP", temp}}, ESH_PATH, {"ES_PROFILER_OUT"})
          .code,
      7);
  EXPECT_TRUE(fs::exists(folder / "temp" / "unset.cpuprofile"));
  EXPECT_TRUE(fs::exists(folder / "temp" / "empty.cpuprofile"));
}

// Linux names its temporary folder "TMPDIR": it comes after "TEMP", before the current folder.
TEST_F(ShellTest, ProfilesGoToTmpdirAfterTemp) {
  fs::create_directory(folder / "temp");
  fs::create_directory(folder / "tmpdir");
  const std::string temp = (folder / "temp").string(), tmpdir = (folder / "tmpdir").string();
  EXPECT_EQ(Run({"-cpu", "linux", "busy.js"}, "", {{"ES_PROFILER_OUT", ""}, {"TEMP", ""}, {"TMPDIR", tmpdir}}).code, 7);
  EXPECT_TRUE(fs::exists(folder / "tmpdir" / "linux.cpuprofile"));
  EXPECT_EQ(Run({"-cpu", "both", "busy.js"}, "", {{"ES_PROFILER_OUT", ""}, {"TEMP", temp}, {"TMPDIR", tmpdir}}).code,
            7);
  EXPECT_TRUE(fs::exists(folder / "temp" / "both.cpuprofile"));
  EXPECT_FALSE(fs::exists(folder / "tmpdir" / "both.cpuprofile"));
  EXPECT_FALSE(fs::exists(folder / "both.cpuprofile"));
}

// A save that fails is logged and ESH says so; the exit code stays the script's.
TEST_F(ShellTest, UnwritableProfileFolderIsReportedAndLeavesTheRunAlone) {
  const std::string missing = (folder / "missing").string();
  Outcome outcome = Run({"-cpu", "c", "-heap", "h", "busy.js"}, "", {{"ES_PROFILER_OUT", missing}});
  EXPECT_EQ(outcome.code, 7);
  EXPECT_FALSE(fs::exists(folder / "missing"));
  EXPECT_EQ(WithoutLogLines(outcome.err),
            "[ECMAScript] Error ESHeapProfiler: Can not save profile " + missing +
                "/h1.heapsnapshot : its folder does not exist\n[ESH-ERR] Profile not saved : h1\n"
                "[ECMAScript] Error ESCpuProfiler: Can not save profile " +
                missing +
                "/c.cpuprofile : its folder does not exist\n[ESH-ERR] Profile not saved : c\n"
                "[ECMAScript] Error ESHeapProfiler: Can not save profile " +
                missing + "/h2.heapsnapshot : its folder does not exist\n[ESH-ERR] Profile not saved : h2\n");
}

// What users of JavaScript shells expect of an uncaught error: where (path:line:column, not a
// character offset), the message and the stack, on standard error; the exit code as before.
TEST_F(ShellTest, UncaughtErrorsArePrintedWithLineColumnAndStack) {
  Script("err.js", "// first line\nfunction f(o) {\n  return o.x.y;\n}\nf({});\n");
  Outcome outcome = Run({"err.js"});
  EXPECT_EQ(outcome.code, 255);
  EXPECT_EQ(outcome.out, "");
  // Lines and columns count from 1. In "  return o.x.y;" the failing property y is the 14th
  // character, and in "var broken = (;" the unexpected semicolon is the 15th.
  EXPECT_EQ(outcome.err,
            "err.js:3:14: Uncaught TypeError: Cannot read properties of undefined (reading 'y')\n"
            "    at f (err.js:3:14)\n"
            "    at err.js:5:1\n");
  Script("syntax.js", "var ok = 1;\nvar broken = (;\n");
  Outcome syntax = Run({"syntax.js"});
  EXPECT_EQ(syntax.code, 255);
  EXPECT_EQ(syntax.err, "syntax.js:2:15: Uncaught SyntaxError: Unexpected token ';'\n");
}

// A shell hands over the paths its user typed: absolute, relative with "..", and such names
// are what errors and profiles then show.
TEST_F(ShellTest, ScriptPathsAreUsedAsGiven) {
  // The folder "work" has to exist, since the system resolves "work/.." only through a real
  // folder.
  fs::create_directories(folder / "work");
  Script("up.js", "throw new Error('up')");
  const std::string absolute = (folder / "ok.js").string();
  EXPECT_EQ(Run({absolute}).code, 42);
  Outcome verbose = Run({"-verbose", absolute});
  EXPECT_EQ(verbose.out, "[ESH-trace] Path of the script = " + absolute + "\n");
  Outcome up = Run({"work/../up.js"});
  EXPECT_EQ(up.code, 255);
  // Where it was thrown, then where the error was made.
  EXPECT_EQ(up.err, "work/../up.js:1:1: Uncaught Error: up\n    at work/../up.js:1:7\n");
}

// Here both the library's log line and ESH's own message are expected, unlike for a script that is
// merely missing.
struct NotAScriptCase {
  const char* name;
  std::string argument;
  // The log's reason, on standard error before ESH's own line.
  const char* logged;
};

void PrintTo(const NotAScriptCase& row, std::ostream* out) { *out << '"' << row.argument << '"'; }

class NotAScriptTest : public ShellTest, public ::testing::WithParamInterface<NotAScriptCase> {};

// A folder or an empty name used to run as an empty script.
TEST_P(NotAScriptTest, IsNotFound) {
  // The folder is named like a script, so its name gives no reason to refuse it; only finding out
  // that it is a folder does.
  fs::create_directories(folder / "dir.js");
  Outcome outcome = Run({GetParam().argument});
  EXPECT_EQ(outcome.code, 255);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(WithoutLogLines(outcome.err), std::string("[ECMAScript] Error ") + GetParam().logged +
                                              "\n[ESH-ERR] Script not found : " + GetParam().argument + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, NotAScriptTest,
    ::testing::Values(NotAScriptCase{"Folder", "dir.js", "ESModulePaths: Can not read dir.js : it is a folder"},
                      NotAScriptCase{"Empty", "", "ESModulePaths: Can not read a script without a name"}),
    [](const ::testing::TestParamInfo<NotAScriptCase>& info) { return std::string(info.param.name); });

// The two forms are told apart by how the saved text starts, so start holds just the opening
// characters and not a whole profile.
struct CpuFormCase {
  const char* name;
  std::vector<std::string> arguments;
  std::map<std::string, std::string> env;
  const char* start;
};

void PrintTo(const CpuFormCase& row, std::ostream* out) {
  for (const std::string& argument : row.arguments) *out << argument << ' ';
}

class CpuFormTest : public ShellTest, public ::testing::WithParamInterface<CpuFormCase> {};

// The tree form stays the default; the nodes form is chosen by the switch, or for every save by
// "ES_PROFILER_FORMAT" in the environment at start.
TEST_P(CpuFormTest, ProfileIsInTheChosenForm) {
  std::map<std::string, std::string> env = ProfileEnv();
  // insert keeps entries that are already there, so a row can add variables but can not replace
  // the profile folder set above.
  env.insert(GetParam().env.begin(), GetParam().env.end());
  EXPECT_EQ(Run(GetParam().arguments, "", env).code, 7);
  // Every row must lead to the default file name. This also shows that -cpunodes does not take the
  // word after it as a name, since busy.js is still run as the script.
  const std::string profile = Profile("ESHCpuProfile.cpuprofile");
  EXPECT_EQ(profile.rfind(GetParam().start, 0), 0u) << profile.substr(0, 80);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, CpuFormTest,
    ::testing::Values(CpuFormCase{"Default", {"busy.js", "-cpu"}, {}, "{\"head\":{"},
                      CpuFormCase{"Switch", {"-cpunodes", "busy.js"}, {}, "{\"nodes\":[{"},
                      CpuFormCase{"SwitchBesideCpu", {"-cpu", "-cpunodes", "busy.js"}, {}, "{\"nodes\":[{"},
                      CpuFormCase{
                          "Environment", {"busy.js", "-cpu"}, {{"ES_PROFILER_FORMAT", "nodes"}}, "{\"nodes\":[{"},
                      CpuFormCase{"OtherValue", {"busy.js", "-cpu"}, {{"ES_PROFILER_FORMAT", "tree"}}, "{\"head\":{"}),
    [](const ::testing::TestParamInfo<CpuFormCase>& info) { return std::string(info.param.name); });

TEST_F(ShellTest, NodesFormLinksToTheScriptFile) {
  std::map<std::string, std::string> env = ProfileEnv();
  EXPECT_EQ(Run({"-cpunodes", "busy.js"}, "", env).code, 7);
  EXPECT_NE(
      Profile("ESHCpuProfile.cpuprofile").find("\"url\":\"file://" + fs::canonical(folder).string() + "/busy.js\""),
      std::string::npos);
}

// With neither "ES_PROFILER_OUT" nor "TEMP" nor "TMPDIR" the profiles go to the current folder
// (they went to the root folder).
TEST_F(ShellTest, ProfilesGoToTheCurrentFolderWithoutProfilerOutOrTemp) {
  EXPECT_EQ(
      Run({"-cpu", "here", "-heap", "heap", "busy.js"}, "", {{"ES_PROFILER_OUT", ""}, {"TEMP", ""}, {"TMPDIR", ""}})
          .code,
      7);
  EXPECT_TRUE(fs::exists(folder / "here.cpuprofile"));
  EXPECT_TRUE(fs::exists(folder / "heap1.heapsnapshot"));
  EXPECT_TRUE(fs::exists(folder / "heap2.heapsnapshot"));
}

TEST_F(ShellTest, DefineJsIsFoundWithoutMOXInstallPath) {
  Script("paths.js", "require.paths.length > 0 ? 5 : 6");
  // The two codes separate an empty list of paths (6) from a script that could not run at all
  // (255).
  EXPECT_EQ(Run({"paths.js"}, "", {{"MOXInstallPath", ""}}).code, 5);
}

class PlainShellTest : public ShellTest {
 protected:
  Outcome RunPlain(const std::vector<std::string>& arguments) {
    // This host is given the install path explicitly, in contrast to the test above, which removes
    // it.
    return Run(arguments, "", {{"MOXInstallPath", ES_SOURCE_DIR}}, ESH_PLAIN_PATH);
  }
};

TEST_F(PlainShellTest, ExtendedSwitchesAreUnknownWithoutTheExtendedOptions) {
  Outcome outcome = RunPlain({"-cpu", "-heap", "-i", "ok.js"});
  // An unknown switch does not use up the word after it, so each of the three is reported in turn
  // and ok.js still runs.
  EXPECT_EQ(outcome.out,
            "[ESH-ERR] -cpu : unkwnown switch\n[ESH-ERR] -heap : unkwnown switch\n[ESH-ERR] -i : unkwnown switch\n");
  EXPECT_EQ(outcome.code, 42);
}

TEST_F(PlainShellTest, HelpIsTheShortOne) {
  EXPECT_EQ(RunPlain({"-h"}).out,
            "\nUsage:\n\n\tESH module/(local path)/myscript.js\n\n\tOptions:\n\t-h       : Prints help\n"
            "\t-verbose : verbose mode\n\n\t-module  : Runs the script as an ES module, as a file ending in .mjs is\n");
}

}  // namespace
}  // namespace EST
