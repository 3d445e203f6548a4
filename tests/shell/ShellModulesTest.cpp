// ESH running modules, seen from outside: the fixture graphs' exit codes and what each failure
// prints, the -module switch, unhandled rejections, and import() at the interactive prompt (the
// help's line is checked with the rest of the help in ShellTest.cpp).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "Files.h"

namespace EST {
namespace {

namespace fs = std::filesystem;

// RunShell moves the child into a scratch folder before starting ESH, so fixtures are named by
// their full path and never relative to the current folder.
const std::string kModules = std::string(ES_TEST_FIXTURES) + "/loading/modules";

// What a run leaves: its exit code, or -1 when a signal ended it, and everything it wrote on each
// stream.
struct Outcome {
  int code;
  std::string out;
  std::string err;
};

// ESH with the arguments in a fresh folder of its own, input on its standard input, and the
// variables of env set.
Outcome RunShell(const std::vector<std::string>& arguments, const std::string& input = "",
                 const std::map<std::string, std::string>& env = {}) {
  ScratchFolder folder;
  // The streams go through files, not pipes, so the parent can just wait: no pipe can fill up and
  // block the child.
  const std::string in = folder.Write(".stdin", input);
  const std::string out = folder.Path() + "/.stdout", err = folder.Path() + "/.stderr";
  pid_t child = fork();
  if (child == 0) {
    // 126 and 127 mark a child that never became ESH. _exit keeps the forked copy from running the
    // test process's exit handlers or flushing its buffered output a second time.
    if (chdir(folder.Path().c_str()) != 0) _exit(126);
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    dup2(open(in.c_str(), O_RDONLY), 0);
    dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
    dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
    std::vector<char*> argv{const_cast<char*>(ESH_PATH)};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    // execv finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    execv(ESH_PATH, argv.data());
    _exit(127);
  }
  int status = 0;
  // A signal may interrupt the wait before the child has ended; only then is it repeated.
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  // The files are read while the result is built, before folder goes out of scope. -1 can't be
  // mistaken for an exit status, which is 0 to 255.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadBytes(out), ReadBytes(err)};
}

// "@" in an expected text stands for the file:// URL of the fixtures' folder.
std::string Expanded(const char* text) {
  std::string result = text;
  for (size_t at = result.find('@'); at != std::string::npos; at = result.find('@', at))
    result.replace(at, 1, "file://" + kModules);
  return result;
}

struct ModuleRun {
  std::vector<std::string> arguments;  // the first that names a fixture is taken from its folder
  int code;
  // The whole of standard error, compared exactly once Expanded has filled in "@"; "" means that
  // nothing may be printed.
  const char* err;
  std::map<std::string, std::string> env = {};
};

// GoogleTest finds this by the argument's type and shows a failing row by its command line.
void PrintTo(const ModuleRun& row, std::ostream* out) {
  for (const std::string& argument : row.arguments) *out << argument << ' ';
}

class ShellModules : public ::testing::TestWithParam<ModuleRun> {};

TEST_P(ShellModules, ExitWithTheDefaultExportOrPrintTheError) {
  std::vector<std::string> arguments = GetParam().arguments;
  // A fixture is the first argument with a dot and no leading dash: {"-module",
  // "classic-named.js"} skips the switch and completes the second. Stopping there leaves the
  // script's own arguments, like "17", as they are.
  for (std::string& argument : arguments)
    if (argument[0] != '-' && argument.find('.') != std::string::npos) {
      argument = kModules + "/" + argument;
      break;
    }
  Outcome outcome = RunShell(arguments, "", GetParam().env);
  EXPECT_EQ(outcome.code, GetParam().code);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, Expanded(GetParam().err));
}

// namespace/main.mjs is run twice: with ES_PROFILER_BINDING set it exits with 5, without it
// 'ESProfiler' can't be found. RunShell only adds variables, so the second row needs that one
// absent from the tests' own environment.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, ShellModules,
    ::testing::Values(
        ModuleRun{{"chain/main.mjs"}, 4, ""}, ModuleRun{{"diamond/main.mjs"}, 1, ""}, ModuleRun{{"cycle/a.mjs"}, 2, ""},
        ModuleRun{{"dynamic/main.mjs"}, 42, ""}, ModuleRun{{"tla/main.mjs"}, 7, ""}, ModuleRun{{"noexport.mjs"}, 0, ""},
        ModuleRun{{"exitcode.mjs", "17"}, 17, ""}, ModuleRun{{"-module", "classic-named.js"}, 5, ""},
        ModuleRun{{"namespace/main.mjs"}, 5, "", {{"ES_PROFILER_BINDING", "1"}}},
        ModuleRun{{"evalerror/main.mjs"},
                  255,
                  "@/evalerror/thrower.mjs:2:7: Uncaught Error: thrown while evaluating\n"
                  "    at @/evalerror/thrower.mjs:2:7\n"},
        ModuleRun{{"missingexport/main.mjs"},
                  255,
                  "@/missingexport/main.mjs:1:10: Uncaught SyntaxError: The requested module './lib.mjs' does not "
                  "provide an export named 'absent'\n"},
        ModuleRun{{"missingfile/main.mjs"},
                  255,
                  "Uncaught Error: Cannot find module './absent.mjs' imported from @/missingfile/main.mjs:2:19\n"},
        ModuleRun{{"syntaxerror/main.mjs"},
                  255,
                  "@/syntaxerror/broken.mjs:3:14: Uncaught SyntaxError: Unexpected token '='\n"},
        ModuleRun{{"namespace/main.mjs"},
                  255,
                  "Uncaught Error: Cannot find module 'ESProfiler' imported from @/namespace/main.mjs:1:36\n"},
        ModuleRun{{"unhandled.mjs"},
                  255,
                  "@/unhandled.mjs:1:16: Uncaught Error: nobody handles this\n    at @/unhandled.mjs:1:16\n"}));

// The same file exits with 5 in the table above, where -module is given; here its export is a
// syntax error.
TEST(ShellModulesOther, AScriptNamedWithoutMjsIsClassicUnlessAsked) {
  Outcome outcome = RunShell({kModules + "/classic-named.js"});
  EXPECT_EQ(outcome.code, 255);
  EXPECT_NE(outcome.err.find("Uncaught SyntaxError: Unexpected token 'export'"), std::string::npos) << outcome.err;
}

// The export after the await is never reached, so the run must end with 255 and a message, neither
// hanging nor exiting with 1.
TEST(ShellModulesOther, ANeverSettledTopLevelAwaitFails) {
  ScratchFolder folder;
  const std::string path = folder.Write("stuck.mjs", "await new Promise(() => {});\nexport default 1;\n");
  Outcome outcome = RunShell({path});
  EXPECT_EQ(outcome.code, 255);
  EXPECT_EQ(outcome.err, "[ESH-ERR] file://" + path + " : the module's top-level await never settled\n");
}

// "&& 1" makes the first line's value 1 instead of a promise, which keeps the output predictable.
// The next line prints 21, so the import and its callback have finished before that line is run.
TEST(ShellModulesOther, TheInteractivePromptImportsModules) {
  Outcome outcome =
      RunShell({"-i"}, "import('" + kModules +
                           "/dynamic/lib/value.mjs').then((m) => { globalThis.v = m.value; }) && 1\nv\nexit\n");
  EXPECT_EQ(outcome.code, 0) << outcome.err;
  EXPECT_EQ(outcome.out, "\n> 1\n\n> 21\n\n> ");
}

}  // namespace
}  // namespace EST
