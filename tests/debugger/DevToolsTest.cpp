// The DevTools endpoint through a client of the tests' own over real sockets: discovery and its
// Host guard, a session's debugger (scripts by their names, a breakpoint, evaluation in the
// stopped frame, resume), the profiler, a legacy client beside it, waiting for a client, and bad
// input that ends one connection only.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>

#include "DebugClient.h"
#include "DevToolsClient.h"
#include "ScriptThreadTest.h"

namespace EST {
namespace {

using nlohmann::json;

const char kCalc[] =
    "var calc = {\n"
    "  add: function (a, b) {\n"
    "    var sum = a + b;\n"
    "    return sum;\n"
    "  }\n"
    "};\n"
    "function run() { var k = 5; return calc.add(1, 2) + k; }\n"
    "run();\n";

class DevToolsTest : public ScriptThreadTest {
 protected:
  // The base comes first because it provides the universe that the inspector is started on. A
  // failed ASSERT here makes gtest skip the test body, so no test runs against an endpoint that
  // did not start.
  void SetUp() override {
    ScriptThreadTest::SetUp();
    port = FreePort();
    ASSERT_TRUE(V8()->StartInspector(nullptr, port, WaitForClient()));
  }
  // Runs in the reverse order of SetUp: the script ends first, then the endpoint, then the
  // universe under both. Clients local to a test body are already destroyed by now, so a script
  // left stopped by a DevTools client is let go before Join waits for it. The result of
  // StopInspector is not checked, since some tests have stopped it themselves.
  void TearDown() override {
    Join();
    V8()->StopInspector();
    ScriptThreadTest::TearDown();
  }
  // Read by SetUp through virtual dispatch, so a derived fixture changes the start mode without
  // repeating the setup.
  virtual bool WaitForClient() const { return false; }
  // An unchecked cast: these tests need the universe of the base fixture to be the V8 one.
  ES::V8Universe* V8() { return static_cast<ES::V8Universe*>(universe); }

  // The WebSocket path of the world's target.
  std::string TargetPath(const char* worldName = "test") {
    std::string address = Text(V8()->GetInspectorAddress(worldName));
    std::string prefix = "ws://127.0.0.1:" + std::to_string(port);
    return address.compare(0, prefix.size(), prefix) == 0 ? address.substr(prefix.size()) : std::string();
  }
  bool Attach(DevToolsClient& client) { return client.Connect(port, TargetPath()); }

  // The outer result belongs to the protocol answer and the inner one is the evaluated object:
  // {"result":{"result":{"value":42}}} gives 42. Callers ask for returnByValue so that the value
  // itself is in the answer.
  static json Value(const json& answer) { return answer["result"]["result"]["value"]; }

  unsigned short port = 0;
};

TEST_F(DevToolsTest, VersionNamesTheProtocol) {
  HttpAnswer answer = HttpGet(port, "/json/version");
  ASSERT_EQ(answer.status, 200);
  json version = answer.Json();
  EXPECT_EQ(version["Protocol-Version"], "1.3");
  // Searching backwards from position 0 can match only at the start, so this is a test for the
  // prefix "ES/".
  EXPECT_EQ(version["Browser"].get<std::string>().rfind("ES/", 0), 0u) << version.dump();
  // Compared with the linked V8's own version, so an upgrade of V8 needs no change here.
  EXPECT_EQ(version["V8-Version"], v8::V8::GetVersion());
}

TEST_F(DevToolsTest, ListsOneTargetPerWorld) {
  // The fixture's world "test" exists already, so this makes two targets. The indexes below rely
  // on the list giving them in order of creation.
  ASSERT_NE(universe->CreateWorld("second world", nullptr), nullptr);
  std::string host = "127.0.0.1:" + std::to_string(port);
  // Three spellings of the same page; each must give the whole list.
  for (const char* page : {"/json/list", "/json", "/json/list/"}) {
    HttpAnswer answer = HttpGet(port, page);
    ASSERT_EQ(answer.status, 200) << page;
    json list = answer.Json();
    ASSERT_TRUE(list.is_array()) << answer.body;
    ASSERT_EQ(list.size(), 2u) << page;
    EXPECT_EQ(list[0]["title"], "test");
    EXPECT_EQ(list[1]["title"], "second world");
    // The title keeps the world's name as it is, while the URL has its space percent-encoded.
    EXPECT_EQ(list[1]["url"], "es://second%20world");
    for (const json& target : list) {
      std::string id = target["id"];
      // The length of a UUID written out: 32 digits and 4 hyphens.
      EXPECT_EQ(id.size(), 36u) << id;
      EXPECT_EQ(target["type"], "node");
      EXPECT_EQ(target["webSocketDebuggerUrl"], "ws://" + host + "/" + id);
      EXPECT_EQ(target["devtoolsFrontendUrl"],
                "devtools://devtools/bundled/js_app.html?experiments=true&v8only=true&ws=" + host + "/" + id);
    }
    EXPECT_EQ(list[0]["webSocketDebuggerUrl"], Text(V8()->GetInspectorAddress("test")));
    EXPECT_NE(list[0]["id"], list[1]["id"]);
  }
  universe->DisposeWorld("second world");
  EXPECT_EQ(HttpGet(port, "/json/list").Json().size(), 1u) << "a disposed world's target goes";
}

TEST_F(DevToolsTest, HostHeaderOfAnotherNameIsRefused) {
  struct Case {
    const char* host;
    int status;
  };
  std::string p = std::to_string(port);
  const Case cases[] = {{"localhost", 200},    {"127.0.0.1", 200},
                        {"[::1]", 200},        {"LOCALHOST", 200},
                        {"evil.example", 403}, {"localhost.evil.example", 403},
                        {"10.1.2.3", 403},     {"", 403}};
  for (const Case& c : cases) {
    // The empty row sends a single space, because HttpGet replaces an empty host with the correct
    // address and the blank header would never be tested. The other rows get the port appended, as
    // in "localhost:5000".
    std::string host = *c.host ? std::string(c.host) + ":" + p : std::string(" ");
    EXPECT_EQ(HttpGet(port, "/json/list", host).status, c.status) << c.host;
  }
  // Sent with the default, accepted Host, so the 404 is about the path and not the guard.
  EXPECT_EQ(HttpGet(port, "/nothing").status, 404);
}

TEST_F(DevToolsTest, MoreThanOneHostHeaderIsRefused) {
  std::string p = std::to_string(port);
  struct Case {
    std::string headers;
    int status;
  };
  // A second Host header is refused whichever of the two comes first, and even when both are the
  // same accepted name, so the outcome never depends on which one is read.
  const Case cases[] = {
      {"Host: 127.0.0.1:" + p + "\r\n", 200},
      {"Host: 127.0.0.1:" + p + "\r\nHost: evil.example\r\n", 400},
      {"Host: evil.example\r\nHost: 127.0.0.1:" + p + "\r\n", 400},
      {"Host: 127.0.0.1:" + p + "\r\nHost: 127.0.0.1:" + p + "\r\n", 400},
  };
  for (const Case& c : cases) {
    // Written raw because HttpGet sets the Host field once and cannot send two. Each entry ends
    // its own header lines, and the extra line break closes the header block.
    EXPECT_EQ(HttpRaw(port, "GET /json/list HTTP/1.1\r\n" + c.headers + "\r\n").status, c.status) << c.headers;
    std::string upgrade = "GET " + TargetPath() + " HTTP/1.1\r\n" + c.headers +
                          "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
                          "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
    // The same rule holds for the WebSocket upgrade, where acceptance is 101 Switching Protocols
    // instead of 200.
    EXPECT_EQ(HttpRaw(port, upgrade).status, c.status == 200 ? 101 : c.status) << c.headers;
  }
}

// /json/protocol as chrome-remote-interface fetches it first; /json/new and /json/activate/<id>
// as node answers them (it makes and raises no targets).
TEST_F(DevToolsTest, ProtocolNewAndActivatePages) {
  HttpAnswer protocol = HttpGet(port, "/json/protocol");
  if (protocol.status == 404) GTEST_SKIP() << "built without devtools-protocol (scripts/npm-test-tools.sh)";
  ASSERT_EQ(protocol.status, 200);
  json description = protocol.Json();
  ASSERT_TRUE(description.is_object()) << protocol.body.substr(0, 200);
  EXPECT_EQ(description["version"]["major"], "1");
  std::set<std::string> domains, runtime;
  for (const json& domain : description["domains"]) {
    domains.insert(domain["domain"].get<std::string>());
    // Only Runtime's command names are gathered, as they are the ones called one by one below.
    if (domain["domain"] == "Runtime")
      for (const json& command : domain["commands"]) runtime.insert(command["name"].get<std::string>());
  }
  for (const char* domain : {"Runtime", "Debugger", "Profiler", "HeapProfiler", "Console", "Schema"})
    EXPECT_TRUE(domains.count(domain)) << domain;
  EXPECT_FALSE(domains.count("Page")) << "the browser's domains are not V8's";
  EXPECT_TRUE(runtime.count("terminateExecution"));
  // Every command the protocol names in Runtime is one this V8 knows (none of a later release).
  DevToolsClient client;
  ASSERT_TRUE(Attach(client));
  runtime.erase("terminateExecution");  // would end the next script this test runs
  // The commands are sent with empty parameters, so many may fail for want of arguments, and that
  // is accepted. Only -32601, JSON-RPC's "method not found", shows that the description names a
  // command this V8 lacks.
  for (const std::string& command : runtime) {
    json answer = client.Call("Runtime." + command, json::object());
    ASSERT_TRUE(answer.is_object()) << command;
    if (answer.contains("error")) {
      EXPECT_NE(answer["error"]["code"], -32601) << command << ": " << answer.dump();
    }
  }

  std::string id = HttpGet(port, "/json/list").Json()[0]["id"];
  // Activating the real target and an unknown one must give the same answer, which shows that the
  // id plays no part in it.
  for (const std::string& page : {std::string("/json/new"), std::string("/json/new?about:blank"),
                                  "/json/activate/" + id, std::string("/json/activate/nothing")}) {
    HttpAnswer answer = HttpGet(port, page);
    EXPECT_EQ(answer.status, 400) << page;
    EXPECT_EQ(answer.body, "WebSockets request was expected\r\n") << page;
  }
  EXPECT_EQ(HttpGet(port, "/json/list").Json().size(), 1u) << "no target was made";
}

// Each message in one frame, as node sends them; node's own debugger reads no continuation frames.
TEST_F(DevToolsTest, EveryMessageIsOneFrame) {
  // Each added line is 12 + 60 + 19 = 91 characters, so about 340 of them bring the source past 30
  // KiB, far more than a short protocol message.
  std::string big = "var lines = [];\n";
  while (big.size() < 30 * 1024) big += "lines.push('" + std::string(60, 'x') + "' + lines.length);\n";
  big += "lines.length;\n";
  DevToolsClient client;
  ASSERT_TRUE(Attach(client));
  ASSERT_TRUE(client.Call("Debugger.enable").contains("result"));
  RunAsync("/app/big.js", big);
  Join();
  json parsed = client.WaitFor("Debugger.scriptParsed", [](const json& p) { return p["url"] == "/app/big.js"; });
  ASSERT_TRUE(parsed.is_object());

  // Checks one batch from WireUntilAnswer, whose last message is the awaited answer. The largest
  // payload must reach atLeast, or the batch would hold only small messages and say little about
  // splitting. A failed ASSERT leaves only this lambda, and the test goes on with the next batch.
  auto expectSingleFrames = [](const std::vector<WireMessage>& messages, size_t atLeast, const char* what) {
    ASSERT_FALSE(messages.empty()) << what;
    size_t largest = 0;
    for (const WireMessage& message : messages) {
      EXPECT_EQ(message.frames, 1) << what << ": " << message.payload.substr(0, 80);
      EXPECT_TRUE(message.text) << what;
      largest = std::max(largest, message.payload.size());
    }
    EXPECT_GE(largest, atLeast) << what;
    EXPECT_TRUE(json::parse(messages.back().payload, nullptr, false).contains("result")) << what;
  };
  // The id is taken and the call sent by hand because Call would read the answer through the
  // WebSocket stream, which joins frames and hides how many there were.
  int id = client.NextId();
  ASSERT_TRUE(client.SendText(
      json{{"id", id}, {"method", "Debugger.getScriptSource"}, {"params", {{"scriptId", parsed["scriptId"]}}}}.dump()));
  // Escaping the source for JSON can only lengthen it, so the answer is at least as long as the
  // script.
  expectSingleFrames(client.WireUntilAnswer(id), 30 * 1024, "script source");

  // With the debugger still enabled, each function created below would add a scriptParsed
  // notification to the traffic.
  ASSERT_TRUE(client.Call("Debugger.disable").contains("result"));
  ASSERT_TRUE(client.Call("Profiler.enable").contains("result"));
  // The interval is in microseconds. A short one gives more samples and so a larger profile.
  ASSERT_TRUE(client.Call("Profiler.setSamplingInterval", {{"interval", 50}}).contains("result"));
  // The evaluation that follows builds 60 different functions, with divisors from 2 to 61, and
  // runs them all five times. Distinct functions become separate nodes, which is what makes the
  // profile long.
  ASSERT_TRUE(client.Call("Profiler.start").contains("result"));
  // Evaluated by the session (the profiler samples the thread that started it).
  ASSERT_TRUE(client
                  .Call("Runtime.evaluate", {{"expression",
                                              "var f = [];\n"
                                              "for (var j = 0; j < 60; ++j)\n"
                                              "  f.push(new Function('n', 'var s = 0; for (var i = 0; i < n; ++i) s += "
                                              "i % ' + (j + 2) + '; return s;'));\n"
                                              "for (var k = 0; k < 5; ++k) f.forEach(function (g) { g(1e5); });\n"}})
                  .contains("result"));
  id = client.NextId();
  ASSERT_TRUE(client.SendText(json{{"id", id}, {"method", "Profiler.stop"}}.dump()));
#ifdef __SANITIZE_THREAD__
  // ThreadSanitizer holds the sampler's signals back while V8's own code runs: few samples.
  const size_t profileAtLeast = 1;
#else
  const size_t profileAtLeast = 4097;
#endif
  expectSingleFrames(client.WireUntilAnswer(id), profileAtLeast, "profile");

  ASSERT_TRUE(client.Call("HeapProfiler.enable").contains("result"));
  id = client.NextId();
  ASSERT_TRUE(client.SendText(json{{"id", id}, {"method", "HeapProfiler.takeHeapSnapshot"}}.dump()));
  // The limit applies to each socket read rather than to the whole snapshot. It is longer than the
  // default because the heap has to be walked before the data comes.
  std::vector<WireMessage> snapshot = client.WireUntilAnswer(id, 60000);
  expectSingleFrames(snapshot, 4097, "heap snapshot");
  // More than two means at least two chunk notifications before the answer.
  EXPECT_GT(snapshot.size(), 2u) << "chunks, then the answer";
}

TEST_F(DevToolsTest, WebSocketToAnUnknownTargetIsRefused) {
  DevToolsClient client;
  // An id of the right form that no target has: the handshake is refused and Connect returns
  // false. The client attached next shows that the refusal did not harm the endpoint.
  EXPECT_FALSE(client.Connect(port, "/00000000-0000-4000-8000-000000000000"));
  DevToolsClient attached;
  EXPECT_TRUE(Attach(attached));
}

TEST_F(DevToolsTest, ContextsAreNamedByWorld) {
  DevToolsClient client;
  ASSERT_TRUE(Attach(client));
  ASSERT_TRUE(client.Call("Runtime.enable").contains("result"));
  // Enabling Runtime also announces contexts that exist already, so the notification comes
  // although the world was made before the client attached.
  json created = client.WaitFor("Runtime.executionContextCreated");
  ASSERT_TRUE(created.is_object());
  EXPECT_EQ(created["context"]["name"], "test");
  EXPECT_EQ(Value(client.Call("Runtime.evaluate", {{"expression", "6 * 7"}, {"returnByValue", true}})), 42);
}

// The console's calls reach an attached session as Runtime.consoleAPICalled, the script's frame
// on top, while the host's console listener hears the same calls formatted.
TEST_F(DevToolsTest, ConsoleCallsReachTheSessionAndTheHostsListener) {
  struct : ES::ConsoleListener {
    void OnConsoleMessage(ES::World*, const ES::ConsoleMessage& message) override {
      // The script's calls and the test's own reading of texts may be on different threads, so
      // both take this lock.
      std::lock_guard<std::mutex> guard(lock);
      texts.push_back(Text(message.text));
    }
    std::mutex lock;
    std::vector<std::string> texts;
  } heard;
  ES::SetConsoleListener(universe, &heard);
  DevToolsClient client;
  ASSERT_TRUE(Attach(client));
  ASSERT_TRUE(client.Call("Runtime.enable").contains("result"));
  RunAsync("logs.js", "function say() {\n  console.log('hi', { a: 1 });\n  console.error('bad', 2);\n}\nsay();\n");
  json logged = client.WaitFor("Runtime.consoleAPICalled", [](const json& event) { return event["type"] == "log"; });
  ASSERT_TRUE(logged.is_object());
  EXPECT_EQ(logged["args"][0]["value"], "hi");
  EXPECT_EQ(logged["args"][1]["type"], "object");
  EXPECT_EQ(logged["stackTrace"]["callFrames"][0]["functionName"], "say");
  EXPECT_EQ(logged["stackTrace"]["callFrames"][0]["url"], "logs.js");
  // Lines count from 0: console.log stands on the second line of the script.
  EXPECT_EQ(logged["stackTrace"]["callFrames"][0]["lineNumber"], 1);
  json error = client.WaitFor("Runtime.consoleAPICalled", [](const json& event) { return event["type"] == "error"; });
  ASSERT_TRUE(error.is_object());
  EXPECT_EQ(error["args"][1]["value"], 2);
  Join();
  std::lock_guard<std::mutex> guard(heard.lock);
  // Both calls are heard in call order, each as one formatted string, whereas the session received
  // the object as a separate argument of type "object".
  EXPECT_EQ(heard.texts, (std::vector<std::string>{"hi { a: 1 }", "bad 2"}));
  // The listener is a local object and the universe outlives this test body, so it is unregistered
  // before it goes out of scope.
  ES::SetConsoleListener(universe, nullptr);
}

TEST_F(DevToolsTest, BreakpointStopEvaluateInTheFrameAndResume) {
  DevToolsClient client;
  ASSERT_TRUE(Attach(client));
  ASSERT_TRUE(client.Call("Debugger.enable")["result"].contains("debuggerId"));
  json set = client.Call("Debugger.setBreakpointByUrl", {{"url", "/app/calc.js"}, {"lineNumber", 3}});
  ASSERT_TRUE(set["result"].contains("breakpointId")) << set.dump();
  RunAsync("/app/calc.js", kCalc);
  json parsed = client.WaitFor("Debugger.scriptParsed", [](const json& p) { return p["url"] == "/app/calc.js"; });
  ASSERT_TRUE(parsed.is_object()) << "the script is known by the name the layer gave it";
  json paused = client.WaitFor("Debugger.paused");
  ASSERT_TRUE(paused.is_object());
  EXPECT_EQ(paused["hitBreakpoints"], json::array({set["result"]["breakpointId"]}));
  // A reference into paused, which therefore has to stay alive and unchanged while top is used.
  const json& top = paused["callFrames"][0];
  EXPECT_EQ(top["functionName"], "add");
  EXPECT_EQ(top["location"]["lineNumber"], 3);
  EXPECT_EQ(top["location"]["scriptId"], parsed["scriptId"]);
  json source = client.Call("Debugger.getScriptSource", {{"scriptId", parsed["scriptId"]}});
  EXPECT_EQ(source["result"]["scriptSource"], kCalc);
  // Evaluated with the frame's own variables: a is 1, b is 2 and sum is 3, so 3 * 10 + 1 = 31.
  EXPECT_EQ(Value(client.Call(
                "Debugger.evaluateOnCallFrame",
                {{"callFrameId", top["callFrameId"]}, {"expression", "sum * 10 + a"}, {"returnByValue", true}})),
            31);
  // Runtime.evaluate works in the global scope even during the stop, so it sees calc but none of
  // add's locals.
  EXPECT_EQ(Value(client.Call("Runtime.evaluate", {{"expression", "typeof calc.add"}, {"returnByValue", true}})),
            "function");
  json scope = top["scopeChain"][0];
  EXPECT_EQ(scope["type"], "local");
  json locals =
      client.Call("Runtime.getProperties", {{"objectId", scope["object"]["objectId"]}, {"ownProperties", true}});
  bool sawSum = false;
  // The flag is set only if a property named sum is listed and holds 3, so a missing local fails
  // the check just as a wrong value does.
  for (const json& property : locals["result"]["result"])
    if (property["name"] == "sum") sawSum = property["value"]["value"] == 3;
  EXPECT_TRUE(sawSum) << locals.dump();
  ASSERT_TRUE(client.Call("Debugger.resume").contains("result"));
  EXPECT_TRUE(client.WaitFor("Debugger.resumed").is_object());
  Join();
  EXPECT_EQ(result, "8");
}

TEST_F(DevToolsTest, ProfilerGivesAProfileWithNodes) {
  DevToolsClient client;
  ASSERT_TRUE(Attach(client));
  ASSERT_TRUE(client.Call("Profiler.enable").contains("result"));
  ASSERT_TRUE(client.Call("Profiler.setSamplingInterval", {{"interval", 100}}).contains("result"));
  ASSERT_TRUE(client.Call("Profiler.start").contains("result"));
  // Three million iterations keep the script busy long enough to be sampled at the 100 microsecond
  // interval. Join comes before Profiler.stop, so the profile covers the whole run.
  RunAsync("/app/busy.js",
           "function spin(n) { var s = 0; for (var i = 0; i < n; ++i) s += i % 7; return s; } spin(3e6);");
  Join();
  json stopped = client.Call("Profiler.stop");
  const json& profile = stopped["result"]["profile"];
  ASSERT_TRUE(profile["nodes"].is_array()) << stopped.dump();
  // The root is always a node, so more than one means that something was recorded below it.
  EXPECT_GT(profile["nodes"].size(), 1u);
  EXPECT_EQ(profile["nodes"][0]["callFrame"]["functionName"], "(root)");
  EXPECT_GT(profile["endTime"].get<double>(), profile["startTime"].get<double>());
}

TEST_F(DevToolsTest, DetachEndsTheSessionAndAnotherAttaches) {
  {
    // The client lives in its own block: its destructor closes the socket, which ends the session
    // before the script is launched.
    DevToolsClient client;
    ASSERT_TRUE(Attach(client));
    ASSERT_TRUE(client.Call("Debugger.enable").contains("result"));
    ASSERT_TRUE(
        client.Call("Debugger.setBreakpointByUrl", {{"url", "/app/calc.js"}, {"lineNumber", 3}}).contains("result"));
  }
  // The detached session's breakpoint went with it: the script runs through.
  RunAsync("/app/calc.js", kCalc);
  Join();
  EXPECT_EQ(result, "8");
  DevToolsClient again;
  ASSERT_TRUE(Attach(again));
  // run was defined by the script above and stays in the world, so a later session can call it.
  EXPECT_EQ(Value(again.Call("Runtime.evaluate", {{"expression", "run()"}, {"returnByValue", true}})), 8);
}

TEST_F(DevToolsTest, ALegacyClientAndADevToolsClientAtOnce) {
  unsigned short legacyPort = FreePort();
  ASSERT_TRUE(universe->StartDebugAgent("legacy beside devtools", legacyPort, false));
  DebugClient legacy;
  ASSERT_TRUE(legacy.Connect(legacyPort));
  // The agent sends its greeting on connecting; it is read first so that it cannot be taken for
  // the answer to a request.
  ASSERT_TRUE(legacy.Read().ok) << "greeting";
  DevToolsClient devtools;
  ASSERT_TRUE(Attach(devtools));
  ASSERT_TRUE(devtools.Call("Debugger.enable").contains("result"));
  // Only the legacy client sets a breakpoint for the first run, so the stop that DevTools reports
  // further down can come from nowhere else. Both protocols count lines from 0.
  json set = IdleRequest(legacy, "setbreakpoint", {{"type", "script"}, {"target", "/app/calc.js"}, {"line", 3}});
  ASSERT_EQ(set["success"], true) << set.dump();

  RunAsync("/app/calc.js", kCalc);
  json legacyBreak = legacy.WaitEvent("break");
  ASSERT_TRUE(legacyBreak.is_object());
  EXPECT_EQ(legacyBreak["body"]["sourceLine"], 3);
  json paused = devtools.WaitFor("Debugger.paused");
  ASSERT_TRUE(paused.is_object()) << "the legacy client's stop is DevTools' too";
  EXPECT_EQ(paused["callFrames"][0]["location"]["lineNumber"], 3);
  // Both are served in the same stop.
  EXPECT_EQ(
      Value(devtools.Call(
          "Debugger.evaluateOnCallFrame",
          {{"callFrameId", paused["callFrames"][0]["callFrameId"]}, {"expression", "a + b"}, {"returnByValue", true}})),
      3);
  EXPECT_EQ(legacy.Request("evaluate", {{"expression", "sum"}})["body"]["value"], 3);
  // One client's continue ends the stop for both, and DevTools learns of it by the resumed
  // notification.
  EXPECT_EQ(legacy.Request("continue")["running"], true);
  EXPECT_TRUE(devtools.WaitFor("Debugger.resumed").is_object());
  Join();
  EXPECT_EQ(result, "8");

  // A stop DevTools asks for reaches the legacy client as a break.
  ASSERT_TRUE(
      devtools.Call("Debugger.setBreakpointByUrl", {{"url", "/app/calc.js"}, {"lineNumber", 6}}).contains("result"));
  ASSERT_EQ(IdleRequest(legacy, "clearbreakpoint", {{"breakpoint", set["body"]["breakpoint"]}})["success"], true);
  RunAsync("/app/calc.js", kCalc);
  ASSERT_TRUE(devtools.WaitFor("Debugger.paused").is_object());
  json second = legacy.WaitEvent("break");
  ASSERT_TRUE(second.is_object());
  EXPECT_EQ(second["body"]["sourceLine"], 6);
  ASSERT_TRUE(devtools.Call("Debugger.resume").contains("result"));
  Join();
  EXPECT_EQ(result, "8");
  legacy.Close();
  universe->StopDebugAgent();
}

// A script from a file is known to DevTools by the file:// URL of its absolute path, as node's are;
// the legacy protocol and error messages keep the name it was compiled under.
TEST_F(DevToolsTest, ScriptsFromFilesHaveFileUrlsInDevToolsOnly) {
  // The space in the name makes the URL differ from the path by more than its scheme, and the
  // process id keeps parallel runs from sharing a file.
  std::string path = ::testing::TempDir() + "devtools url " + std::to_string(getpid()) + ".js";
  {
    // The inner block closes the stream, so the file is written and exists when realpath resolves
    // it.
    std::ofstream file(path);
    file << kCalc;
  }
  char resolved[PATH_MAX];
  ASSERT_NE(realpath(path.c_str(), resolved), nullptr);
  std::string url = "file://";
  for (char c : std::string(resolved)) url += c == ' ' ? std::string("%20") : std::string(1, c);
  unsigned short legacyPort = FreePort();
  ASSERT_TRUE(universe->StartDebugAgent("legacy names", legacyPort, false));
  DebugClient legacy;
  ASSERT_TRUE(legacy.Connect(legacyPort));
  ASSERT_TRUE(legacy.Read().ok) << "greeting";
  DevToolsClient client;
  ASSERT_TRUE(Attach(client));
  ASSERT_TRUE(client.Call("Debugger.enable").contains("result"));
  json set = client.Call("Debugger.setBreakpointByUrl", {{"url", url}, {"lineNumber", 3}});
  ASSERT_TRUE(set["result"].contains("breakpointId")) << set.dump();
  json legacySet = IdleRequest(legacy, "setbreakpoint", {{"type", "script"}, {"target", path}, {"line", 6}});
  ASSERT_EQ(legacySet["success"], true) << legacySet.dump();

  RunAsync(path, kCalc);
  json parsed = client.WaitFor("Debugger.scriptParsed", [&](const json& p) { return p["url"] == url; });
  EXPECT_TRUE(parsed.is_object()) << "the file's URL";
  json legacyBreak = legacy.WaitEvent("break");
  ASSERT_TRUE(legacyBreak.is_object());
  EXPECT_EQ(legacyBreak["body"]["script"]["name"], path) << "the legacy client's breakpoint by name holds";
  EXPECT_EQ(legacyBreak["body"]["sourceLine"], 6);
  ASSERT_TRUE(client.WaitFor("Debugger.paused").is_object());
  EXPECT_EQ(legacy.Request("continue")["running"], true);
  json paused = client.WaitFor("Debugger.paused");
  ASSERT_TRUE(paused.is_object()) << "DevTools' breakpoint by URL holds";
  EXPECT_EQ(paused["hitBreakpoints"], json::array({set["result"]["breakpointId"]}));
  EXPECT_EQ(paused["callFrames"][0]["location"]["scriptId"], parsed["scriptId"]);
  ASSERT_TRUE(client.Call("Debugger.resume").contains("result"));
  Join();
  EXPECT_EQ(result, "8");
  legacy.Close();
  universe->StopDebugAgent();

  ES::Exception exception;
  // Compiled under the same file name with a source that throws, to read the name an error
  // reports.
  world->Compile(path.c_str(), "null.x;", &exception).Run(&exception);
  EXPECT_EQ(Text(exception.GetScriptKey()), path) << "error messages keep the name";
  json names = client.Call("Runtime.evaluate", {{"expression", "new Error('here').stack"}, {"returnByValue", true}});
  EXPECT_EQ(Value(names).get<std::string>().find("file://"), std::string::npos) << "so do scripts' own stacks";
  std::remove(path.c_str());
}

// An error no script catches reaches the console as node reports it: "Uncaught", the error, its
// stack; a caught one does not.
TEST_F(DevToolsTest, UncaughtErrorsAreReportedAsExceptionThrown) {
  DevToolsClient client;
  ASSERT_TRUE(Attach(client));
  ASSERT_TRUE(client.Call("Runtime.enable").contains("result"));
  // Run first on purpose: if the caught error were reported, it would be the first notification
  // found below and fail the checks on it.
  RunAsync("/app/caught.js", "try { throw new Error('caught'); } catch (e) {}\n1;");
  Join();
  RunAsync("/app/throws.js",
           "function inner() {\n  throw new TypeError('bad ' + 1);\n}\nfunction outer() { inner(); }\nouter();\n");
  Join();
  EXPECT_EQ(result, "<none>");
  json thrown = client.WaitFor("Runtime.exceptionThrown");
  ASSERT_TRUE(thrown.is_object());
  const json& details = thrown["exceptionDetails"];
  EXPECT_EQ(details["text"], "Uncaught");
  // Both positions count from 0: the throw stands on the second line after two spaces.
  EXPECT_EQ(details["lineNumber"], 1);
  EXPECT_EQ(details["columnNumber"], 2);
  EXPECT_EQ(details["url"], "/app/throws.js");
  EXPECT_EQ(details["exception"]["className"], "TypeError");
  EXPECT_EQ(details["exception"]["description"].get<std::string>().rfind("TypeError: bad 1", 0), 0u) << details.dump();
  const json& frames = details["stackTrace"]["callFrames"];
  ASSERT_GE(frames.size(), 2u) << details.dump();
  EXPECT_EQ(frames[0]["functionName"], "inner");
  EXPECT_EQ(frames[1]["functionName"], "outer");
  // This source does not compile, so the error comes before any statement runs and must be
  // reported all the same.
  RunAsync("/app/broken.js", "var = ;");
  Join();
  json syntax = client.WaitFor("Runtime.exceptionThrown");
  ASSERT_TRUE(syntax.is_object());
  EXPECT_EQ(syntax["exceptionDetails"]["exception"]["className"], "SyntaxError");
  // Only those two: the caught error is not reported.
  EXPECT_EQ(Value(client.Call("Runtime.evaluate", {{"expression", "1"}, {"returnByValue", true}})), 1);
  // With a timeout of 0, WaitFor looks only at notifications already kept. The evaluation just
  // before is a round trip that collects everything sent ahead of its answer, so an extra report
  // would be in the queue by now.
  EXPECT_TRUE(client.WaitFor("Runtime.exceptionThrown", 0).is_null());
}

// A runaway evaluation holds the isolate: Runtime.terminateExecution from any session ends it
// (the network hands it to the isolate by an interrupt), and every session goes on.
TEST_F(DevToolsTest, TerminateExecutionEndsARunawayEvaluationFromAnySession) {
  for (bool fromOther : {true, false}) {
    SCOPED_TRACE(fromOther ? "from another session" : "from the evaluating session");
    DevToolsClient runaway, other;
    ASSERT_TRUE(Attach(runaway));
    ASSERT_TRUE(Attach(other));
    ASSERT_TRUE(other.Call("Runtime.enable").contains("result"));
    // Sent by hand, since Call would wait for an answer that cannot come until the loop is ended.
    // The id is kept for Answer below.
    int evaluation = runaway.NextId();
    ASSERT_TRUE(runaway.SendText(
        json{{"id", evaluation}, {"method", "Runtime.evaluate"}, {"params", {{"expression", "while (true) {}"}}}}
            .dump()));
    // Answered only by the next serving, which the runaway evaluation holds up.
    int blocked = other.NextId();
    ASSERT_TRUE(other.SendText(json{{"id", blocked},
                                    {"method", "Runtime.evaluate"},
                                    {"params", {{"expression", "'served'"}, {"returnByValue", true}}}}
                                   .dump()));
    // Gives the endless evaluation time to start, so that the termination meets running code.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    DevToolsClient& terminator = fromOther ? other : runaway;
    // Call drops answers to other ids on its way, so the termination has to be answered before the
    // evaluations still pending on the same session. Their answers are read only afterwards.
    json terminated = terminator.Call("Runtime.terminateExecution");
    EXPECT_TRUE(terminated.contains("result")) << terminated.dump();
    json ended = runaway.Answer(evaluation);
    ASSERT_TRUE(ended.is_object()) << "the evaluation ended";
    // The protocol may report the ended evaluation as a failed call or as a result with exception
    // details; either shows that it did not finish normally.
    EXPECT_TRUE(ended.contains("error") || ended["result"].contains("exceptionDetails")) << ended.dump();
    EXPECT_EQ(Value(other.Answer(blocked)), "served");
    EXPECT_EQ(Value(runaway.Call("Runtime.evaluate", {{"expression", "6 * 7"}, {"returnByValue", true}})), 42);
    EXPECT_EQ(Value(other.Call("Runtime.evaluate", {{"expression", "2 + 2"}, {"returnByValue", true}})), 4);
  }
  // A host's runaway script too, as node's own.
  DevToolsClient client;
  ASSERT_TRUE(Attach(client));
  RunAsync("/app/spin.js", "while (true) {}");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(client.Call("Runtime.terminateExecution").contains("result"));
  // Returns only because the loop was terminated; the script has no end of its own.
  Join();
  EXPECT_EQ(result, "<none>");
  // Shows that the termination ended one script and does not linger in the isolate.
  EXPECT_EQ(Eval("1 + 2").ToNumber(), 3) << "the next script runs";
}

// Clients that never read: each may leave only so much queued, and all of them together only a
// few times that; past either the endpoint closes one (the slowest for the total), with one log
// line, and a client that reads keeps everything.
struct SlowPeers {
  const char* name;
  int clients;        // that never read
  int messages;       // of 1 MiB each, to every client
  bool perClientCap;  // the cap met: of one client, or of all together
};

// WithParamInterface adds the parameter to an existing fixture, so the endpoint's setup is
// inherited instead of repeated.
class DevToolsSlowPeers : public DevToolsTest, public ::testing::WithParamInterface<SlowPeers> {};

TEST_P(DevToolsSlowPeers, AreClosedPastTheCaps) {
  const SlowPeers& c = GetParam();
  std::vector<std::unique_ptr<DevToolsClient>> idle;
  for (int i = 0; i < c.clients; ++i) {
    idle.emplace_back(new DevToolsClient);
    // Set before connecting and kept small, so that unread messages pile up at the endpoint and
    // not in this client's socket.
    idle.back()->SetReceiveBuffer(64 * 1024);
    ASSERT_TRUE(Attach(*idle.back()));
    // Console calls are sent only to sessions that enabled Runtime, so without this nothing would
    // queue for the idle clients.
    ASSERT_TRUE(idle.back()->Call("Runtime.enable").contains("result"));
  }
  DevToolsClient reader;
  ASSERT_TRUE(Attach(reader));
  ASSERT_TRUE(reader.Call("Runtime.enable").contains("result"));
  // Forgets the lines of the setup, so the counts below belong to this run alone.
  log.Forget();
  RunAsync("/app/logs.js", "var s = 'x'.repeat(1 << 20);\nfor (var i = 0; i < " + std::to_string(c.messages) +
                               "; ++i) console.log(s);\n'done';");
  // Counted unparsed: the messages are large.
  auto isLog = [](const std::string& text) { return text.rfind("{\"method\":\"Runtime.consoleAPICalled\"", 0) == 0; };
  int seen = 0;
  // The reader drains its socket while the script is still logging; waiting for Join first would
  // make it a slow client like the others. The loop ends at the expected count or at the first
  // message that fails to come.
  for (std::string text; seen < c.messages && reader.NextText(text, 30000);) seen += isLog(text);
  Join();
  EXPECT_EQ(seen, c.messages) << "the reading client got every message";
  EXPECT_EQ(result, "done");
  size_t perClient = log.Starting("InspectorEndpoint", "DevTools client closed : more than 32 MiB").size();
  // The shorter prefix matches every closing line, so taking away those for the single client's
  // cap leaves those for the total.
  size_t total = log.Starting("InspectorEndpoint", "DevTools client closed : ").size() - perClient;
  // One client with 64 messages of 1 MiB is well past 32 MiB. Twelve clients with 28 each stay
  // below that cap one by one, but together may leave 336 MiB, so only the total can close them.
  if (c.perClientCap) {
    EXPECT_EQ(perClient, static_cast<size_t>(c.clients));
    EXPECT_EQ(total, 0u);
  } else {
    EXPECT_GE(total, 1u);
    EXPECT_LT(total, static_cast<size_t>(c.clients)) << "only as many as the total needs";
    EXPECT_EQ(perClient, 0u);
  }
  // What a closed client still gets is what was queued before it was closed.
  size_t closed = 0;
  // Only now do the idle clients read. One that was closed runs out before the full count, while
  // one that was spared receives every message.
  for (auto& client : idle) {
    int got = 0;
    for (std::string text; got < c.messages && client->NextText(text, 10000);) got += isLog(text);
    if (got < c.messages) {
      ++closed;
      // At 1 MiB a message, this allows the 32 MiB cap and a margin of five messages.
      EXPECT_LE(got, 32 + 5) << "more than its cap stayed queued";
    }
  }
  // Ties both views together: as many clients came up short as the log says were closed.
  EXPECT_EQ(closed, perClient + total);
  EXPECT_EQ(Value(reader.Call("Runtime.evaluate", {{"expression", "1 + 1"}, {"returnByValue", true}})), 2);
}

INSTANTIATE_TEST_SUITE_P(Cases, DevToolsSlowPeers,
                         ::testing::Values(SlowPeers{"OneClientPastItsCap", 1, 64, true},
                                           SlowPeers{"ManyClientsPastTheTotal", 12, 28, false}),
                         [](const ::testing::TestParamInfo<SlowPeers>& info) { return std::string(info.param.name); });

struct BadInput {
  const char* name;
  std::string bytes;  // sent as they are, or a text message when text is set
  bool text;
};

// Each case starts a fresh endpoint, so the damage done by one input cannot carry over to the
// next.
class DevToolsBadInput : public DevToolsTest, public ::testing::WithParamInterface<BadInput> {};

TEST_P(DevToolsBadInput, ClosesThatConnectionOnly) {
  DevToolsClient good;
  ASSERT_TRUE(Attach(good));
  DevToolsClient bad;
  ASSERT_TRUE(Attach(bad));
  // Text goes out as a proper, masked WebSocket message, so its content or size is what gets
  // refused. Raw bytes bypass the framing and can break the frame rules themselves.
  ASSERT_TRUE(GetParam().text ? bad.SendText(GetParam().bytes) : bad.SendRaw(GetParam().bytes));
  EXPECT_TRUE(bad.WaitClosed()) << GetParam().name;
  // The other session must still answer, and the next line checks that new HTTP connections are
  // accepted too.
  EXPECT_EQ(Value(good.Call("Runtime.evaluate", {{"expression", "1 + 1"}, {"returnByValue", true}})), 2);
  EXPECT_EQ(HttpGet(port, "/json/list").status, 200);
}

// Lengths are passed explicitly because the strings hold raw bytes. UnmaskedFrame is a text frame
// of two bytes without the mask that a client must apply. Binary is well formed and masked, 2 + 4
// + 5 = 11 bytes, and is refused for its type; its literal is split so that the letters after \x04
// are not read as more hex digits.
INSTANTIATE_TEST_SUITE_P(Cases, DevToolsBadInput,
                         ::testing::Values(BadInput{"Garbage",
                                                    std::string("\x17\x03\x03 not a frame at all \xff\xfe", 26), false},
                                           BadInput{"UnmaskedFrame", std::string("\x81\x02hi", 4), false},
                                           BadInput{"Oversize", std::string(9 * 1024 * 1024, 'x'), true},
                                           BadInput{"Binary",
                                                    std::string("\x82\x85\x01\x02\x03\x04"
                                                                "abcde",
                                                                11),
                                                    false}),
                         [](const ::testing::TestParamInfo<BadInput>& info) { return std::string(info.param.name); });

TEST_F(DevToolsTest, NotJsonIsAnsweredWithTheProtocolsError) {
  DevToolsClient client;
  ASSERT_TRUE(Attach(client));
  ASSERT_TRUE(client.SendText("{ this is not json"));
  // Read with Next because text that cannot be parsed yields no id for Answer to match.
  json answer = client.Next();
  ASSERT_TRUE(answer.is_object());
  EXPECT_TRUE(answer.contains("error")) << answer.dump();
  // Unlike a broken frame, a message that is not JSON costs only an error, and the same session
  // goes on.
  EXPECT_EQ(Value(client.Call("Runtime.evaluate", {{"expression", "2 + 2"}, {"returnByValue", true}})), 4);
}

TEST_F(DevToolsTest, AbruptDisconnectInAStopResumesTheScript) {
  {
    DevToolsClient client;
    ASSERT_TRUE(Attach(client));
    ASSERT_TRUE(client.Call("Debugger.enable").contains("result"));
    ASSERT_TRUE(
        client.Call("Debugger.setBreakpointByUrl", {{"url", "/app/calc.js"}, {"lineNumber", 3}}).contains("result"));
    RunAsync("/app/calc.js", kCalc);
    // Leaving the block destroys the client while the script is stopped, and the socket closes
    // without a close frame or a resume.
    ASSERT_TRUE(client.WaitFor("Debugger.paused").is_object());
  }
  // Returns only if the endpoint noticed the lost connection and ended the stop; the result shows
  // that the script ran to its end.
  Join();
  EXPECT_EQ(result, "8");
}

TEST_F(DevToolsTest, StopClosesTheConnectionsAndTheScriptRunsOn) {
  DevToolsClient client;
  ASSERT_TRUE(Attach(client));
  ASSERT_TRUE(client.Call("Debugger.enable").contains("result"));
  ASSERT_TRUE(V8()->StopInspector());
  EXPECT_TRUE(client.WaitClosed());
  // Status 0 is what HttpGet gives when it cannot connect or gets no answer, and the short limit
  // keeps the check quick.
  EXPECT_EQ(HttpGet(port, "/json/version", std::string(), 500).status, 0) << "nobody listens";
  EXPECT_EQ(Text(V8()->GetInspectorAddress("test")), "");
  EXPECT_EQ(Eval("1 + 2").ToNumber(), 3);
}

TEST_F(DevToolsTest, APortInUseOrABadHostFailsWithOneLogLine) {
  net::io_context io;
  // Port 0 lets the system choose a free port, which the acceptor then holds until the test ends,
  // so the start below is sure to find it taken.
  tcp::acceptor taken(io, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0));
  log.Forget();
  EXPECT_FALSE(V8()->StartInspector("127.0.0.1", taken.local_endpoint().port(), false));
  EXPECT_EQ(log.Starting("InspectorEndpoint", "Failed to start the inspector").size(), 1u);
  // Cleared between the two attempts, so each is checked for exactly one line of its own.
  log.Forget();
  EXPECT_FALSE(V8()->StartInspector("not an address", FreePort(), false));
  EXPECT_EQ(
      log.Starting("InspectorEndpoint", "Failed to start the inspector : not an address is not an address").size(), 1u);
}

class DevToolsWaitTest : public DevToolsTest {
 protected:
  // Makes SetUp start the inspector in the mode where a script is held until a client lets it go.
  bool WaitForClient() const override { return true; }
};

TEST_F(DevToolsWaitTest, TheScriptWaitsForTheClientThenStopsAtItsFirstStatement) {
  RunAsync("/app/calc.js", kCalc);
  // Time enough for the script to finish if nothing held it, which gives the next check its
  // meaning.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(finished) << "still waiting";
  DevToolsClient client;
  ASSERT_TRUE(Attach(client));
  ASSERT_TRUE(client.Call("Runtime.enable").contains("result"));
  ASSERT_TRUE(client.Call("Debugger.enable").contains("result"));
  // Sent last: the debugger is enabled by then, so the stop at the first statement is reported to
  // this client when the script is let go.
  ASSERT_TRUE(client.Call("Runtime.runIfWaitingForDebugger").contains("result"));
  json paused = client.WaitFor("Debugger.paused");
  ASSERT_TRUE(paused.is_object());
  EXPECT_EQ(paused["reason"], "Break on start");
  EXPECT_EQ(paused["callFrames"][0]["location"]["lineNumber"], 0);
  // Asked for after the stop although the script is parsed before it runs; WaitFor keeps
  // notifications that it passes over, so the order of asking does not matter.
  json parsed = client.WaitFor("Debugger.scriptParsed", [](const json& p) { return p["url"] == "/app/calc.js"; });
  ASSERT_TRUE(parsed.is_object()) << paused.dump();
  EXPECT_EQ(paused["callFrames"][0]["location"]["scriptId"], parsed["scriptId"]);
  ASSERT_TRUE(client.Call("Debugger.resume").contains("result"));
  Join();
  EXPECT_EQ(result, "8");
}

TEST_F(DevToolsWaitTest, StoppingReleasesAWaitingScript) {
  RunAsync("/app/calc.js", kCalc);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // No client ever attached, so stopping the inspector is the only thing that can release the
  // script. It then runs through without the stop on start.
  ASSERT_TRUE(V8()->StopInspector());
  Join();
  EXPECT_EQ(result, "8");
}

}  // namespace
}  // namespace EST
