// The process object as scripts see it: its table, the environment, installation paths,
// bindings and the print function.
#include "ESTestSupport.h"

namespace EST {
namespace {

using ProcessObjectTest = WorldTest;

TEST_F(ProcessObjectTest, EveryPropertyIsReadOnlyAndPermanent) {
  // At the top level of a script, this is the global object. Configurable false also rules out
  // delete and redefinition, which writable false alone would not.
  EXPECT_EQ(EvalText("var d = Object.getOwnPropertyDescriptor(this, 'process');"
                     "typeof process + ',' + d.writable + ',' + d.configurable"),
            "object,false,false");
  const char* const names[] = {"version", "versions",         "env",  "dlopen", "jsopen",
                               "binding", "displayException", "paths"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(EvalText(std::string("var d = Object.getOwnPropertyDescriptor(process, '") + name +
                       "'); d.writable + ',' + d.configurable + ',' + d.enumerable"),
              "false,false,true");
  }
  // Object.keys gives such names in the order they were added, so this pins the order and catches
  // a property that was added without a row in names.
  EXPECT_EQ(EvalText("Object.keys(process).join()"),
            "version,versions,env,dlopen,jsopen,binding,displayException,paths");
}

TEST_F(ProcessObjectTest, VersionIsOneAndCannotBeReplaced) {
  // Outside strict mode the refused assignment and the refused delete fail silently, so the script
  // runs on to its last expression and reads 1.
  EXPECT_EQ(EvalText("process.version = 7; delete process.version; process.version"), "1");
  EXPECT_EQ(EvalText("typeof process.version"), "number");
  // Strict mode turns the same assignment into a TypeError. The 16 characters are the length of
  // "object:TypeError", which leaves the engine's own wording out of the check.
  EXPECT_EQ(Thrown("(function () { 'use strict'; process.version = 7; })()").substr(0, 16), "object:TypeError");
}

TEST_F(ProcessObjectTest, VersionsNamesTheEngineAndStaysWritable) {
  EXPECT_EQ(EvalText("process.versions.v8"), v8::V8::GetVersion());
  EXPECT_EQ(EvalText("Object.keys(process.versions).join()"), "v8");
  // Read-only covers the versions property, not the object it holds: v8 can be overwritten and
  // then deleted, which gives "x,false".
  EXPECT_EQ(EvalText("process.versions.v8 = 'x'; var w = process.versions.v8; delete process.versions.v8;"
                     "w + ',' + ('v8' in process.versions)"),
            "x,false");
}

TEST_F(ProcessObjectTest, FunctionsAreFunctions) {
  EXPECT_EQ(EvalText("[typeof process.dlopen, typeof process.jsopen, typeof process.binding,"
                     " typeof process.displayException].join()"),
            "function,function,function,function");
}

TEST_F(ProcessObjectTest, EnvironmentRoundTrip) {
  unsetenv("ES_PROCESS_TEST");
  EXPECT_EQ(EvalText("typeof process.env.ES_PROCESS_TEST"), "undefined");
  EXPECT_EQ(EvalText("process.env.ES_PROCESS_TEST = 'a b'; process.env.ES_PROCESS_TEST"), "a b");
  // getenv asks the host process itself, so a value kept just in the script object would fail
  // here.
  ASSERT_NE(getenv("ES_PROCESS_TEST"), nullptr);
  EXPECT_STREQ(getenv("ES_PROCESS_TEST"), "a b");

  // Values are stored as text; the host's changes are seen at once.
  EXPECT_EQ(EvalText("process.env.ES_PROCESS_TEST = 5; typeof process.env.ES_PROCESS_TEST"), "string");
  // The 1 tells setenv to overwrite; with 0 the script's 5 would stay.
  setenv("ES_PROCESS_TEST", "from host", 1);
  EXPECT_EQ(EvalText("process.env['ES_PROCESS_TEST']"), "from host");
  // An empty value still counts as set: a removed variable would give "[undefined]".
  EXPECT_EQ(EvalText("process.env.ES_PROCESS_TEST = ''; '[' + process.env.ES_PROCESS_TEST + ']'"), "[]");
  unsetenv("ES_PROCESS_TEST");
}

TEST_F(ProcessObjectTest, EnvironmentListsNothingAndKeepsNothing) {
  setenv("ES_PROCESS_TEST", "x", 1);
  // ES_PROCESS_TEST is set at this point, so an environment that listed its names would give at
  // least 1.
  EXPECT_EQ(EvalText("Object.keys(process.env).length"), "0");
  EXPECT_EQ(EvalText("process.env.ES_PROCESS_TEST2 = 'y'; Object.getOwnPropertyNames(process.env).length"), "0");
  // String() looks for toString on the object, so a name the environment lacks has to fall through
  // to the prototype, or the conversion would throw.
  EXPECT_EQ(EvalText("String(process.env)"), "[object Object]");
  unsetenv("ES_PROCESS_TEST");
  unsetenv("ES_PROCESS_TEST2");
}

// What the system's "name=value" environment cannot hold is refused, never stored changed: a
// name with '=' would set another variable, a zero byte would cut the text short.
TEST_F(ProcessObjectTest, EnvironmentRefusalIsAPlainString) {
  unsetenv("ES_PROCESS_A");
  unsetenv("ES_PROCESS_B");
  // Passed on unchecked, the second row would set ES_PROCESS_A to "junk=v" and the third, cut at
  // its zero byte, would set it to "v". The getenv checks below look for such leftovers.
  const char* const refused[] = {"process.env[''] = 'x'", "process.env['ES_PROCESS_A=junk'] = 'v'",
                                 "process.env['ES_PROCESS_A\\0B'] = 'v'", "process.env.ES_PROCESS_B = 'cut\\0short'",
                                 "process.env['='] = 'v'"};
  for (const char* assignment : refused) EXPECT_EQ(Thrown(assignment), "string:Fail to set env variable") << assignment;
  EXPECT_EQ(getenv("ES_PROCESS_A"), nullptr);
  EXPECT_EQ(getenv("ES_PROCESS_B"), nullptr);
  EXPECT_EQ(EvalText("process.env.ES_PROCESS_B = 'a=b'; process.env.ES_PROCESS_B"), "a=b") << "'=' in a value is fine";
  unsetenv("ES_PROCESS_B");
}

TEST_F(ProcessObjectTest, BindingErrorsArePlainStrings) {
  EXPECT_EQ(Thrown("process.binding('fs')"), "string:no such module.");
  EXPECT_EQ(Thrown("process.binding()"), "string:binding takes exactly 1 argument.");
  // 'fs' alone is an unknown module, yet here the argument count is what gets reported, so it
  // takes precedence over the name.
  EXPECT_EQ(Thrown("process.binding('fs', 'natives')"), "string:binding takes exactly 1 argument.");
}

TEST_F(ProcessObjectTest, DisplayExceptionPrintsOneArgumentOnly) {
  testing::internal::CaptureStdout();
  Eval("process.displayException(new Error('boom'))");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Exception] : Error: boom");
  testing::internal::CaptureStdout();
  // A wrong number of arguments is ignored without output.
  Eval("process.displayException(); process.displayException('a', 'b')");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  testing::internal::CaptureStdout();
  Eval("process.displayException({ toString: function () { return 'caf\\u00e9'; } })");
  // The object's own toString supplies the text, and the accented letter leaves as its two UTF-8
  // bytes, C3 A9.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Exception] : caf\xc3\xa9");
}

TEST_F(ProcessObjectTest, EachWorldHasItsOwnProcess) {
  ES::World* other = universe->CreateWorld("other", nullptr);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(Text(other->Evaluate("process.version", nullptr).ToString()), "1");
  // The fixed properties leave the object open to new ones. The mark made here must not show in
  // the fixture's world, where EvalText runs.
  EXPECT_EQ(Text(other->Evaluate("process.marked = 1; process.marked", nullptr).ToString()), "1");
  EXPECT_EQ(EvalText("typeof process.marked"), "undefined");
  EXPECT_TRUE(universe->DisposeWorld("other"));
}

class ProcessPathsTest : public WorldTest {
 protected:
  void SetUp() override {
    // The semicolon separates two folders. The path is set before the world is created, so that
    // the bootstrap already finds both when it hands process.paths to require.
    UseInstallPath(std::string(ES_SOURCE_DIR) + ";/opt/second");
    CreateWorld();
  }
  void TearDown() override {
    // The world goes first, so it does not outlive the path it was created with.
    WorldTest::TearDown();
    UseDefaultInstallPath();
  }
};

TEST_F(ProcessPathsTest, TwoEntriesPerInstallationFolder) {
  const std::string root = ES_SOURCE_DIR;
  // Both folders give code\JS and then webapps, in list order. The added parts are joined with
  // backslashes even after a folder written with slashes.
  EXPECT_EQ(EvalText("process.paths.join('|')"),
            root + "\\code\\JS|" + root + "\\webapps|/opt/second\\code\\JS|/opt/second\\webapps");
  EXPECT_EQ(EvalText("Array.isArray(process.paths)"), "true");
  // The bootstrap hands them to require after the current folder.
  EXPECT_EQ(EvalText("require.paths.join('|')"), ".|" + EvalText("process.paths.join('|')"));
}

}  // namespace
}  // namespace EST
