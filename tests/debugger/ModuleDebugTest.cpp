// ES modules in the debuggers and profiles: DevTools knows them by their file:// URLs and stops
// at breakpoints in them, the legacy protocol lists them in `scripts` and `afterCompile` and
// stops there too, and CPU profiles place their functions by URL and line.
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>

#include "DebugAgentTest.h"
#include "DevToolsClient.h"
#include "ES/CpuProfiler.h"
#include "ES/Module.h"
#include "ES/V8Universe.h"
#include "Files.h"

namespace EST {
namespace {

using nlohmann::json;

const char kHelper[] =
    "export function add(a, b) {\n"
    "  const sum = a + b;\n"
    "  return sum;\n"
    "}\n";
// add(1, 2) gives 3 and the default export doubles it, hence the "6" that the tests expect. The
// relative import means helper.mjs has to sit in lib beside this file.
const char kMain[] =
    "import { add } from './lib/helper.mjs';\n"
    "const total = add(1, 2);\n"
    "export default total * 2;\n";
// Evaluation keeps calling spin until 60 ms have passed, so a sampling profiler has time to catch
// it. A single short call could end between two samples.
const char kBusy[] =
    "export function spin(n) {\n"
    "  let s = 0;\n"
    "  for (let i = 0; i < n; ++i) s += i % 7;\n"
    "  return s;\n"
    "}\n"
    "const started = Date.now();\n"
    "while (Date.now() - started < 60) spin(1e5);\n"
    "export default 1;\n";

// The modules in a scratch folder, and a script thread that loads and evaluates one of them.
template <class Base>
class ModuleDebugging : public Base {
 protected:
  ModuleDebugging() {
    helper = folder.Write("lib/helper.mjs", kHelper);
    main = folder.Write("main.mjs", kMain);
    busy = folder.Write("busy.mjs", kBusy);
  }
  static std::string URL(const std::string& path) { return "file://" + path; }

  // Loads path's module and evaluates it on the script thread; result becomes its default export.
  void EvaluateAsync(const std::string& path) {
    // Assigning to a std::thread that is still joinable ends the program, so an earlier run is
    // waited for first. The members reached through this-> come from Base. ModuleProfile can do
    // with a plain WorldTest because it never calls this method, and an unused member of a
    // template is not instantiated.
    this->Join();
    // Cleared before the thread starts; clearing it afterwards could overwrite the true that a
    // quick script has already stored.
    this->finished = false;
    this->scriptThread = std::thread([this, path] {
      ES::Exception exception;
      ES::Module module = this->world->LoadModule(path.c_str(), &exception);
      ES::Promise evaluation = module.Evaluate(&exception);
      // The state is read once, straight after Evaluate, so a promise still pending counts as
      // failed too. result is a plain string without a lock: read it after Join.
      this->result = evaluation.State() == ES::Promise::kFulfilled
                         ? Text(module.GetNamespace().Get("default").ToString())
                         : "<failed: " + Text(exception.Get()) + ">";
      this->finished = true;
    });
  }

  ScratchFolder folder;
  std::string helper, main, busy;
};

// The module runs on the script thread, so the test thread stays free to speak the protocol while
// the module is stopped.
class ModuleDevTools : public ModuleDebugging<ScriptThreadTest> {
 protected:
  void SetUp() override {
    ModuleDebugging::SetUp();
    port = FreePort();
    ASSERT_TRUE(V8()->StartInspector(nullptr, port, false));
    std::string address = Text(V8()->GetInspectorAddress("test"));
    ASSERT_TRUE(client.Connect(port, address.substr(address.find('/', 5))));
  }
  // The script thread ends before the inspector stops, and the inspector stops before the base
  // takes the world down. The base may call Join again, which does nothing once the thread is
  // joined.
  void TearDown() override {
    Join();
    V8()->StopInspector();
    ModuleDebugging::TearDown();
  }
  ES::V8Universe* V8() { return static_cast<ES::V8Universe*>(universe); }

  unsigned short port = 0;
  DevToolsClient client;
};

TEST_F(ModuleDevTools, ModulesAreParsedByURLAndStopAtBreakpoints) {
  ASSERT_TRUE(client.Call("Debugger.enable")["result"].contains("debuggerId"));
  // Set before the module is loaded: a breakpoint by URL waits for a script with that URL to be
  // parsed.
  json set = client.Call("Debugger.setBreakpointByUrl", {{"url", URL(helper)}, {"lineNumber", 2}});
  ASSERT_TRUE(set["result"].contains("breakpointId")) << set.dump();
  EvaluateAsync(main);
  // The imports of a module are known only once it is parsed, so the event for main is awaited
  // before the one for helper.
  json parsedMain = client.WaitFor("Debugger.scriptParsed", [&](const json& p) { return p["url"] == URL(main); });
  ASSERT_TRUE(parsedMain.is_object());
  EXPECT_EQ(parsedMain["isModule"], true);
  json parsedHelper = client.WaitFor("Debugger.scriptParsed", [&](const json& p) { return p["url"] == URL(helper); });
  ASSERT_TRUE(parsedHelper.is_object());
  EXPECT_EQ(parsedHelper["isModule"], true);
  json paused = client.WaitFor("Debugger.paused");
  ASSERT_TRUE(paused.is_object());
  EXPECT_EQ(paused["hitBreakpoints"], json::array({set["result"]["breakpointId"]}));
  const json& top = paused["callFrames"][0];
  EXPECT_EQ(top["functionName"], "add");
  EXPECT_EQ(top["location"]["scriptId"], parsedHelper["scriptId"]);
  EXPECT_EQ(top["location"]["lineNumber"], 2);
  // The call frame id is valid only during this pause, so the evaluation has to come before the
  // resume. With sum at 3, the result is 30.
  json sum = client.Call("Debugger.evaluateOnCallFrame",
                         {{"callFrameId", top["callFrameId"]}, {"expression", "sum * 10"}, {"returnByValue", true}});
  EXPECT_EQ(sum["result"]["result"]["value"], 30);
  // Frame 1 is the caller of add, the top-level code of main.
  EXPECT_EQ(paused["callFrames"][1]["location"]["scriptId"], parsedMain["scriptId"]);
  // Without the resume the script thread would stay stopped in add and Join would not return.
  ASSERT_TRUE(client.Call("Debugger.resume").contains("result"));
  Join();
  EXPECT_EQ(result, "6");
}

// The engine samples the thread that started its profiler: the module runs on this one.
class ModuleProfile : public ModuleDebugging<WorldTest> {};

TEST_F(ModuleProfile, ProfilesPlaceModuleFunctionsByURL) {
  ES::CpuProfiler* profiler = universe->GetCpuProfiler();
  // Started before loading, so that the whole evaluation falls inside the profile.
  profiler->StartProfiling("modules", true);
  ES::Exception exception;
  ES::Module module = world->LoadModule(busy.c_str(), &exception);
  ASSERT_EQ(module.Evaluate(&exception).State(), ES::Promise::kFulfilled) << Text(exception.Get());
  ES::CpuProfile profile = profiler->StopProfiling("modules");
  json nodes = json::parse(Text(profile.ToJSON(ES::CpuProfile::kNodesFormat)));
  bool found = false;
  for (const json& node : nodes["nodes"])
    if (node["callFrame"]["functionName"] == "spin") {
      found = true;
      EXPECT_EQ(node["callFrame"]["url"], URL(busy));
      EXPECT_EQ(node["callFrame"]["lineNumber"], 0);
    }
  // Without this check a profile that never sampled spin would pass, as the loop would have
  // compared nothing.
  EXPECT_TRUE(found) << nodes.dump();
  EXPECT_NE(Text(profile.ToJSON()).find("\"url\":\"" + URL(busy) + "\""), std::string::npos);
}

class ModuleLegacy : public ModuleDebugging<DebugAgentTest> {};

TEST_F(ModuleLegacy, ScriptsAndAfterCompileNameModulesAndBreakpointsStop) {
  // IdleRequest processes debug messages on this thread, so it belongs before the script thread
  // starts or after it has been joined.
  json set = IdleRequest("setbreakpoint", {{"type", "script"}, {"target", URL(helper)}, {"line", 2}});
  ASSERT_EQ(set["success"], true) << set.dump();
  EvaluateAsync(main);
  json compiled = client.WaitEvent("afterCompile");
  ASSERT_TRUE(compiled.is_object());
  EXPECT_EQ(compiled["body"]["script"]["name"], URL(main));
  json stop = client.WaitEvent("break");
  ASSERT_TRUE(stop.is_object());
  EXPECT_EQ(stop["body"]["sourceLine"], 2);
  EXPECT_EQ(stop["body"]["script"]["name"], URL(helper));
  EXPECT_EQ(stop["body"]["breakpoints"], json::array({set["body"]["breakpoint"]}));
  // The script thread is stopped inside add, so this goes through the client directly and not
  // through IdleRequest. The expression names a local of the stopped function: 1 + 2 is 3.
  EXPECT_EQ(client.Request("evaluate", {{"expression", "sum"}})["body"]["value"], 3);
  client.Request("continue");
  Join();
  EXPECT_EQ(result, "6");

  json listed = IdleRequest("scripts");
  ASSERT_TRUE(listed.is_object());
  std::set<std::string> names;
  // A script without a name adds an empty string, which matches neither URL below.
  for (const json& script : listed["body"]) names.insert(script.value("name", ""));
  EXPECT_TRUE(names.count(URL(main))) << listed.dump();
  EXPECT_TRUE(names.count(URL(helper))) << listed.dump();
}

}  // namespace
}  // namespace EST
