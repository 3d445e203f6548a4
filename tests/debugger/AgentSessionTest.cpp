// The agent's sessions with a client of the tests' own: greeting, events, the shape of every
// command's response, stepping, the end of a session and frames the agent must refuse.
#include <fstream>
#include <set>
#include <sstream>

#include "DebugAgentTest.h"

namespace EST {
namespace {

using nlohmann::json;
// Member names in the order they were sent. A json object sorts its members by name, so the order
// can be checked only through a list like this, filled by client.Keys.
typedef std::vector<std::string> Keys;

const char kCalc[] =
    "'use strict';\n"
    "var calc = {\n"
    "  add: function (a, b) {\n"
    "    var sum = a + b;\n"
    "    debugger;\n"
    "    return sum;\n"
    "  }\n"
    "};\n"
    "function run() { let k = 5; return calc.add(1, 2) + k; }\n"
    "run();\n";

// Reads a script from the debugger folder of the test fixtures.
std::string Fixture(const char* name) { return ReadBytes(std::string(ES_TEST_FIXTURES) + "/debugger/" + name); }

class AgentSession : public DebugAgentTest {
 protected:
  // Runs the calculator and waits for its stop at the debugger statement.
  json StopInCalc() {
    RunAsync("/app/calc.js", kCalc);
    return client.WaitEvent("break");
  }
};

TEST_F(AgentSession, GreetsLineByLineWithAnEmptyBody) {
  // The whole header text is compared, order and spacing included. Its V8-Version is separate from
  // what the version command answers, which starts with 10.2 in a later test.
  EXPECT_EQ(greeting.headers,
            "Type: connect\r\nV8-Version:5.7.492.0\r\nProtocol-Version: 1\r\nEmbedding-Host: Tolvane 1\r\n"
            "Content-Length: 0\r\n");
  EXPECT_EQ(greeting.body, "");
}

TEST_F(AgentSession, BreakEventAtADebuggerStatementThenContinue) {
  json event = StopInCalc();
  ASSERT_TRUE(event.is_object());
  // Keys with an empty path gives the members of the message itself, and without an argument those
  // of its body.
  EXPECT_EQ(client.Keys(""), (Keys{"seq", "type", "event", "body"})) << "no success, refs or running";
  EXPECT_EQ(client.Keys(), (Keys{"invocationText", "sourceLine", "sourceColumn", "sourceLineText", "script"}));
  EXPECT_EQ(event["body"]["invocationText"], "#<Object>.add(a=1, b=2)");
  EXPECT_EQ(event["body"]["sourceLine"], 4);
  EXPECT_EQ(event["body"]["sourceColumn"], 4);
  EXPECT_EQ(event["body"]["sourceLineText"], "    debugger;");
  // The script's id is not fixed, so it is copied from the event and everything else is compared
  // literally. Ten lines of text plus the empty one after the last line break make a lineCount of
  // 11.
  EXPECT_EQ(event["body"]["script"],
            json::parse(R"({"id":)" + event["body"]["script"]["id"].dump() +
                        R"(,"name":"/app/calc.js","lineOffset":0,"columnOffset":0,"lineCount":11})"));
  json response = client.Request("continue");
  EXPECT_EQ(client.Keys(""), (Keys{"seq", "request_seq", "type", "command", "success", "running"}));
  EXPECT_EQ(response["success"], true);
  EXPECT_EQ(response["running"], true);
  Join();
  EXPECT_EQ(result, "8");
}

TEST_F(AgentSession, AfterCompileEventNamesTheScript) {
  RunAsync("/app/compiled.js", "var compiled = 1; compiled;");
  // Sent while the script goes on, so running is true and no continue is needed before Join.
  json event = client.WaitEvent("afterCompile");
  ASSERT_TRUE(event.is_object());
  EXPECT_EQ(client.Keys(""), (Keys{"seq", "type", "event", "success", "body", "refs", "running"}));
  EXPECT_EQ(event["body"]["script"]["name"], "/app/compiled.js");
  EXPECT_EQ(event["body"]["script"]["type"], "script");
  EXPECT_EQ(event["body"]["script"]["sourceStart"], "var compiled = 1; compiled;");
  EXPECT_EQ(event["running"], true);
  Join();
}

// Two scripts are run and dropped alike, but kept.js leaves a global function behind that holds
// its script, while gone.js leaves just numbers. Only the second may be reported as collected.
TEST_F(AgentSession, ScriptCollectedEventOnceTheCollectorFreesAScript) {
  RunAsync("/app/kept.js", "function keep() { return 1; }\nkeep();\n");
  json kept = client.WaitEvent("afterCompile");
  ASSERT_TRUE(kept.is_object());
  Join();
  RunAsync("/app/gone.js", "var total = 0;\nfor (var i = 0; i < 3; ++i) total += i;\ntotal;\n");
  json gone = client.WaitEvent("afterCompile");
  ASSERT_TRUE(gone.is_object());
  // The script must have ended before the collection, or its running code would keep it alive.
  Join();
  int goneId = gone["body"]["script"]["id"], keptId = kept["body"]["script"]["id"];
  universe->CollectGarbage();
  // Reported at the host's next ProcessDebugMessages, as events of an idle isolate are.
  std::vector<json> collected;
  for (int i = 0; i < 100 && collected.empty(); ++i) {
    world->ProcessDebugMessages();
    // Drains all events that are there, waiting 20 ms for each further one. The outer loop ends
    // after the first round that found any, or after 100 rounds.
    for (json event; !(event = client.WaitEvent("scriptCollected", 20)).is_null();) collected.push_back(event);
  }
  json event;
  // The collector may free other scripts too, so the events are searched for the one about
  // gone.js, and none of them may name kept.js.
  for (const json& candidate : collected) {
    EXPECT_NE(candidate["body"]["script"]["id"], keptId) << "a function of kept.js still lives";
    if (candidate["body"]["script"]["id"] == goneId) event = candidate;
  }
  ASSERT_TRUE(event.is_object());
  // Keys is given the event found, as the last message received may be a different one.
  EXPECT_EQ(client.Keys(event, ""), (Keys{"seq", "type", "event", "success", "body", "refs", "running"}));
  EXPECT_EQ(event["body"], json::parse(R"({"script":{"id":)" + std::to_string(goneId) + "}}"));
  EXPECT_EQ(event["refs"], json::array());
  EXPECT_EQ(event["running"], true);
  std::set<std::string> names;
  json listed = IdleRequest("scripts", {{"filter", "/app/"}});
  ASSERT_TRUE(listed.is_object());
  for (const json& script : listed["body"]) names.insert(script["name"].get<std::string>());
  EXPECT_EQ(names, (std::set<std::string>{"/app/kept.js"})) << "a collected script is no longer listed";
}

// The array made keeps both generated functions reachable, so their scripts are still there when
// the list is asked for.
TEST_F(AgentSession, ScriptsTellEvalCodeFromHostCode) {
  RunAsync("/app/evals.js",
           "var made = [];\nmade.push(eval('(function () { return 2; })'));\nmade.push(new Function('return 3'));\n");
  Join();
  json listed = IdleRequest("scripts");
  ASSERT_TRUE(listed.is_object());
  std::map<int, json> refs;
  // Responses point to other objects by handle. This map finds the object behind a ref among those
  // sent along in refs.
  for (const json& ref : listed["refs"]) refs[ref["handle"]] = ref;
  int host = -1;
  std::vector<json> evals;
  for (const json& script : listed["body"]) {
    // Eval code carries no name member, so a default is needed to compare it.
    if (script.value("name", "") == "/app/evals.js") {
      host = script["id"];
      EXPECT_EQ(script["compilationType"], 0);
      EXPECT_FALSE(script.contains("evalFromScript"));
    } else if (script["compilationType"] == 1) {
      evals.push_back(script);
    }
  }
  ASSERT_EQ(evals.size(), 2u) << "eval and the Function constructor";
  for (const json& script : evals) {
    EXPECT_EQ(refs[script["evalFromScript"]["ref"]]["id"], host);
    EXPECT_EQ(script["evalFromLocation"]["line"], script["sourceStart"] == "(function () { return 2; })" ? 1 : 2);
    EXPECT_FALSE(script.contains("name"));
  }
}

TEST_F(AgentSession, UncaughtExceptionEventStopsAtTheThrow) {
  // Unlike the remote client, this one has to switch the stop on itself. IdleRequest is used where
  // no script runs, and client.Request where one is stopped or busy.
  ASSERT_EQ(IdleRequest("setexceptionbreak", {{"type", "uncaught"}, {"enabled", true}})["success"], true);
  RunAsync("/app/throw.js", "function fail() {\n  throw new Error('disk full');\n}\nfail();\n");
  json event = client.WaitEvent("exception");
  ASSERT_TRUE(event.is_object());
  EXPECT_EQ(client.Keys(""), (Keys{"seq", "type", "event", "success", "body", "refs"}));
  EXPECT_EQ(event["body"]["uncaught"], true);
  EXPECT_EQ(event["body"]["exception"]["type"], "error");
  EXPECT_EQ(event["body"]["exception"]["text"], "Error: disk full");
  EXPECT_EQ(event["body"]["sourceLine"], 1);
  EXPECT_EQ(event["body"]["sourceLineText"], "  throw new Error('disk full');");
  EXPECT_EQ(event["body"]["script"]["name"], "/app/throw.js");
  // The throw has not left the function yet. After this the exception ends the script, which
  // therefore has no value.
  client.Request("continue");
  Join();
  EXPECT_EQ(result, "<none>");
}

// With type all, a throw inside a try block stops as well, and uncaught is false because a catch
// will take it. After continue the catch runs as usual and sets r to 5.
TEST_F(AgentSession, CaughtExceptionsStopOnlyWithBreakOnAll) {
  ASSERT_EQ(IdleRequest("setexceptionbreak", {{"type", "all"}, {"enabled", true}})["body"]["enabled"], true);
  RunAsync("/app/caught.js", "var r;\ntry { throw new TypeError('soft'); } catch (e) { r = 5; }\nr;\n");
  json event = client.WaitEvent("exception");
  ASSERT_TRUE(event.is_object());
  EXPECT_EQ(event["body"]["uncaught"], false);
  EXPECT_EQ(event["body"]["exception"]["text"], "TypeError: soft");
  client.Request("continue");
  Join();
  EXPECT_EQ(result, "5");
}

// One row of a table: a request and what its response must look like. Rows are run in order
// against one agent, so a row may depend on the state left by those before it.
struct Shape {
  const char* command;
  const char* arguments;  // JSON text, or null for none
  bool success;
  // A failure can have a body too: setexceptionbreak with an unknown type fails and still answers
  // type and enabled.
  Keys body;            // members of the body in order (empty: no body checked)
  const char* message;  // text of a failure
};

TEST_F(AgentSession, EveryCommandAnswersWithTheProtocolsShape) {
  // All rows run in this one stop inside add, so a, b and three frames exist, and frame numbers
  // such as 4, 5, 7 and 9 are out of range.
  ASSERT_TRUE(StopInCalc().is_object());
  // Shared by the two rows that select a frame successfully, as both must give the same members.
  const Keys frame{"type",      "index",  "receiver", "func", "script", "constructCall",  "atReturn", "debuggerFrame",
                   "arguments", "locals", "position", "line", "column", "sourceLineText", "scopes",   "text"};
  // The order of rows matters. Frame 1 is selected and then frame 0 again, because evaluate
  // without a frame uses the selected one and a + b needs add. The rows for breakpoint 1 need the
  // first setbreakpoint row before them, and the change must come before the clearing.
  const Shape shapes[] = {
      {"version", nullptr, true, {"V8Version"}, nullptr},
      {"backtrace", "{}", true, {"fromFrame", "toFrame", "totalFrames", "frames"}, nullptr},
      {"backtrace", R"({"fromFrame":5})", false, {}, "Invalid frame range"},
      {"backtrace", R"({"fromFrame":-1})", false, {}, "Invalid frame number"},
      {"frame", R"({"number":1})", true, frame, nullptr},
      {"frame", R"({"number":9})", false, {}, "Invalid frame number"},
      {"frame", R"({"number":0})", true, frame, nullptr},
      {"scopes", "{}", true, {"fromScope", "toScope", "totalScopes", "scopes"}, nullptr},
      {"scopes", R"({"frameNumber":7})", false, {}, "TypeError: Debugger: Invalid frame index."},
      {"scope", R"({"number":0})", true, {"type", "index", "frameIndex", "object", "text"}, nullptr},
      {"scope", R"({"number":9})", false, {}, "Invalid scope number"},
      {"evaluate", R"({"expression":"a + b"})", true, {"handle", "type", "value", "text"}, nullptr},
      {"evaluate", R"({"expression":"a","global":true})", false, {}, "ReferenceError: a is not defined"},
      {"evaluate",
       R"({"expression":"1","frame":0,"global":true})",
       false,
       {},
       "Arguments \"frame\" and \"global\" are exclusive"},
      {"evaluate", R"({"expression":"1","frame":4})", false, {}, "Invalid frame \"4\""},
      {"evaluate", R"({"expression":{}})", false, {}, "Failed to convert expression argument to string"},
      {"evaluate", nullptr, false, {}, "Missing arguments"},
      {"lookup", R"({"handles":[99999]})", false, {}, "Object #99999# not found"},
      {"lookup", "{}", false, {}, "Argument \"handles\" missing"},
      {"scripts", R"({"filter":"calc"})", true, {}, nullptr},
      {"scripts", R"({"types":-1})", false, {}, "Invalid types \"-1\""},
      {"source",
       R"({"fromLine":2,"toLine":4})",
       true,
       {"fromLine", "toLine", "fromPosition", "toPosition", "totalLines", "source"},
       nullptr},
      {"source", R"({"fromLine":50})", false, {}, "Invalid line interval"},
      {"gc", R"({"type":"all"})", true, {"before", "after"}, nullptr},
      {"listbreakpoints", nullptr, true, {"breakpoints", "breakOnExceptions", "breakOnUncaughtExceptions"}, nullptr},
      {"setbreakpoint",
       R"({"type":"script","target":"/app/calc.js","line":5})",
       true,
       {"type", "breakpoint", "script_name", "line", "column", "actual_locations"},
       nullptr},
      {"setbreakpoint",
       R"({"type":"scriptRegExp","target":"calc\\.js$","line":3,"column":4})",
       true,
       {"type", "breakpoint", "script_regexp", "line", "column", "actual_locations"},
       nullptr},
      {"setbreakpoint",
       R"({"type":"function","target":"calc.add"})",
       true,
       {"type", "breakpoint", "script_id", "line", "column", "actual_locations"},
       nullptr},
      {"setbreakpoint",
       R"({"type":"function","target":"calc"})",
       false,
       {},
       "\"calc\" does not evaluate to a function"},
      {"setbreakpoint", R"({"type":"bogus","target":"x"})", false, {}, "Illegal type \"bogus\""},
      {"setbreakpoint", R"({"line":1})", false, {}, "Missing argument \"type\" or \"target\""},
      {"setbreakpoint", nullptr, false, {}, "Missing arguments"},
      {"changebreakpoint", R"({"breakpoint":1,"enabled":false,"condition":"","ignoreCount":0})", true, {}, nullptr},
      {"changebreakpoint", R"({"breakpoint":1,"ignoreCount":-1})", false, {}, "Error: Debugger: Invalid argument"},
      {"changebreakpoint", "{}", false, {}, "Missing argument \"breakpoint\""},
      {"clearbreakpoint", R"({"breakpoint":1})", true, {"breakpoint"}, nullptr},
      {"clearbreakpoint", R"({"breakpoint":77})", false, {}, "Error: Debugger: Invalid breakpoint"},
      {"clearbreakpoint", nullptr, false, {}, "Missing arguments"},
      {"setexceptionbreak", R"({"type":"all","enabled":false})", true, {"type", "enabled"}, nullptr},
      {"setexceptionbreak", R"({"type":"weird"})", false, {"type", "enabled"}, "Unknown \"type\":\"weird\""},
      {"setexceptionbreak", "{}", false, {}, "Missing argument \"type\""},
      {"continue",
       R"({"stepaction":"sideways"})",
       false,
       {},
       "Error: Debugger: Invalid stepaction argument \"sideways\"."},
      {"suspend", nullptr, true, {}, nullptr},
      {"break", nullptr, true, {}, nullptr},
      {"nope", nullptr, false, {}, "Error: Debugger: Unknown command \"nope\" in request"},
  };
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(std::string(shape.command) + " " + (shape.arguments ? shape.arguments : ""));
    // A null json stands for a request without arguments, which the agent treats differently from
    // an empty object: evaluate and setbreakpoint then fail with Missing arguments.
    json response = client.Request(shape.command, shape.arguments ? json::parse(shape.arguments) : json());
    ASSERT_TRUE(response.is_object());
    EXPECT_EQ(response["command"], shape.command);
    EXPECT_EQ(response["success"], shape.success);
    // Holds for failed requests too: the continue with an unknown stepaction must not set the
    // script going.
    EXPECT_EQ(response["running"], false) << "stopped throughout";
    if (shape.message) {
      EXPECT_EQ(response["message"], shape.message);
    }
    if (!shape.body.empty()) {
      EXPECT_EQ(client.Keys(), shape.body);
    }
    // A successful answer with a body brings the list of objects it refers to, even when that list
    // is empty.
    if (shape.success && response.contains("body")) {
      EXPECT_TRUE(response["refs"].is_array());
    }
    // The commands that do nothing answer without a body.
    if (std::string(shape.command) == "break") {
      EXPECT_FALSE(response.contains("body"));
    }
  }
  client.Request("continue");
  Join();
}

// The same commands with the isolate idle. A backtrace succeeds with zero frames whatever range is
// asked for, commands that need a frame fail, and evaluation works only when it is global.
TEST_F(AgentSession, WithoutAStopThereAreNoFrames) {
  const Shape shapes[] = {
      {"backtrace", nullptr, true, {"totalFrames"}, nullptr},
      {"backtrace", R"({"fromFrame":1,"toFrame":3,"bottom":true})", true, {"totalFrames"}, nullptr},
      {"frame", nullptr, false, {}, "No frames"},
      {"scopes", nullptr, false, {}, "Error: Debugger: No scopes"},
      {"scope", R"({"number":0})", false, {}, "Error: Debugger: No scopes"},
      {"source", nullptr, false, {}, "No source"},
      {"evaluate", R"({"expression":"1"})", false, {}, "No frames"},
      {"evaluate", R"({"expression":"6 * 7","global":true})", true, {"handle", "type", "value", "text"}, nullptr},
  };
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(std::string(shape.command) + " " + (shape.arguments ? shape.arguments : ""));
    json response = IdleRequest(shape.command, shape.arguments ? json::parse(shape.arguments) : json());
    ASSERT_TRUE(response.is_object());
    EXPECT_EQ(response["success"], shape.success);
    EXPECT_EQ(response["running"], true);
    if (shape.message) {
      EXPECT_EQ(response["message"], shape.message);
    }
    if (!shape.body.empty()) {
      EXPECT_EQ(client.Keys(), shape.body);
    }
    // One side is made a std::string so that the texts are compared and not the two pointers.
    if (shape.command == std::string("backtrace")) {
      EXPECT_EQ(response["body"], json::parse(R"({"totalFrames":0})"));
    }
  }
}

TEST_F(AgentSession, EnvelopeFailuresWithoutACommand) {
  ASSERT_TRUE(StopInCalc().is_object());
  // The second argument is the request_seq to wait for. The text cannot be parsed, so there is no
  // seq to copy and the answer is awaited under 0.
  json invalid = client.RequestText("{\"seq\":3,\"type\":", 0);
  EXPECT_EQ(invalid["type"], "event") << "no request object exists";
  EXPECT_EQ(invalid["success"], false);
  EXPECT_FALSE(invalid.contains("request_seq"));
  EXPECT_TRUE(invalid["message"].is_string());
  // Valid JSON with the wrong type: its seq is known, so the failure is matched to request 4.
  json event = client.RequestText(R"({"seq":4,"type":"event","command":"version"})", 4);
  EXPECT_EQ(event["message"], "Error: Debugger: Illegal type 'event' in request");
  // Seq 0 is served like any other request, but the answer has no request_seq to match it by.
  json noSeq = client.RequestText(R"({"seq":0,"type":"request","command":"version"})", 0);
  EXPECT_FALSE(noSeq.contains("request_seq")) << "seq 0 is not copied";
  EXPECT_EQ(noSeq["body"]["V8Version"].get<std::string>().substr(0, 4), "10.2");
  client.Request("continue");
  Join();
}

// Covers how values are written: directly for the result itself, and through refs for the
// properties of an object.
TEST_F(AgentSession, ValuesInFrameAndGlobalEvaluation) {
  ASSERT_TRUE(StopInCalc().is_object());
  // At the debugger statement sum is already 1 + 2, so the answer is 30.
  json sum = client.Request("evaluate", {{"expression", "sum * 10"}});
  EXPECT_EQ(sum["body"]["value"], 30);
  EXPECT_EQ(sum["body"]["text"], "30");
  json object = client.Request("evaluate", {{"expression", "({x: 10, y: 'two', z: null})"}, {"global", true}});
  ASSERT_EQ(object["body"]["type"], "object");
  EXPECT_EQ(object["body"]["className"], "Object");
  EXPECT_EQ(object["body"]["text"], "#<Object>");
  std::map<std::string, json> refs;
  for (const json& ref : object["refs"]) refs[ref["handle"].dump()] = ref;
  std::map<std::string, json> values;
  // Two steps per property: the property gives a name and a handle, and refs gives the value
  // behind that handle.
  for (const json& property : object["body"]["properties"]) values[property["name"]] = refs[property["ref"].dump()];
  EXPECT_EQ(values["x"]["value"], 10);
  EXPECT_EQ(values["y"]["value"], "two");
  EXPECT_EQ(values["y"]["length"], 3);
  EXPECT_EQ(values["z"]["type"], "null");
  // The first property's handle is looked up in a later request, so it must still be valid. The
  // body is an object keyed by the handle written as text.
  json looked = client.Request("lookup", {{"handles", {object["body"]["properties"][0]["ref"]}}});
  EXPECT_EQ(looked["body"][object["body"]["properties"][0]["ref"].dump()]["value"], 10);
  json special = client.Request(
      "evaluate", {{"expression", "[NaN, -0, 1/0, 'x'.repeat(100), /ab+c/gi, new Date(0)]"}, {"global", true}});
  std::vector<json> elements;
  // Added to the handles already collected from the first object.
  for (const json& ref : special["refs"]) refs[ref["handle"].dump()] = ref;
  // The array's own length is listed among its properties and is left out, which leaves the six
  // elements.
  for (const json& property : special["body"]["properties"])
    if (property["name"] != "length") elements.push_back(refs[property["ref"].dump()]);
  ASSERT_EQ(elements.size(), 6u);
  // JSON has no number for NaN or Infinity, so they come as strings.
  EXPECT_EQ(elements[0]["value"], "NaN");
  EXPECT_EQ(elements[1]["value"], 0);
  EXPECT_EQ(elements[2]["value"], "Infinity");
  EXPECT_EQ(elements[3]["length"], 100);
  // A long string is cut: of its 100 characters the first 80 are sent, and the text then goes on
  // with the full length.
  EXPECT_EQ(elements[3]["toIndex"], 80);
  EXPECT_EQ(elements[3]["text"].get<std::string>().substr(80), "... (length: 100)");
  EXPECT_EQ(elements[4]["type"], "regexp");
  // The text gives the pattern without its flags gi.
  EXPECT_EQ(elements[4]["text"], "/ab+c/");
  EXPECT_EQ(elements[5]["value"], "1970-01-01T00:00:00.000Z");
  client.Request("continue");
  Join();
}

// Each case binds extra names for one evaluation, by value, by handle or by a type with a
// description. Failures must come back as messages and leave the stopped frame usable for the next
// case.
TEST_F(AgentSession, EvaluateWithAdditionalContext) {
  ASSERT_TRUE(StopInCalc().is_object());
  json object = client.Request("evaluate", {{"expression", "({n: 4})"}, {"global", true}});
  // The second case hands this object back as o, so sum + o.n is 3 + 4.
  int handle = object["body"]["handle"];
  struct Case {
    const char* expression;
    bool global;
    json context;
    json value;  // the result's value, or the failure's message
    bool success;
  } cases[] = {
      {"a + extra", false, json::parse(R"([{"name":"extra","value":10}])"), 11, true},
      {"sum + o.n", false, json::parse(R"([{"name":"o","handle":)" + std::to_string(handle) + "}]"), 7, true},
      {"this === calc && a === 1", false, json::parse(R"([{"name":"b","value":0}])"), true, true},
      {"b", false, json::parse(R"([{"name":"b","value":1},{"name":"b","value":5}])"), 5, true},
      {"k + 1", true, json::parse(R"([{"name":"k","type":"number","stringDescription":"0x10"}])"), 17, true},
      {"typeof t + s", true,
       json::parse(
           R"([{"name":"t","type":"boolean","stringDescription":"x"},{"name":"s","type":"string","stringDescription":"!"}])"),
       "boolean!", true},
      {"String(u) + String(n)", true, json::parse(R"([{"name":"u","type":"undefined"},{"name":"n","type":"null"}])"),
       "undefinednull", true},
      {"3", true, json::parse(R"([{"name":"not a name","value":1}])"), 3, true},
      {"missing", true, json::parse(R"([{"name":"x","value":1}])"), "ReferenceError: missing is not defined", false},
      {"1", true, json::parse(R"([{"value":1}])"), "Context element #0 doesn't contain name:string property", false},
      {"1", false, json::parse(R"([{"name":"x","handle":99999}])"),
       "Error: Debugger: Failed to resolve value by handle, ' #99999# not found", false},
      {"1", true, json::parse(R"([{"name":"x","type":"object","stringDescription":"1"}])"),
       "Error: Debugger: Unknown type", false},
      {"1", true, json::parse(R"([{"name":"x","type":"object"}])"),
       "Error: Debugger: Failed to parse value description", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    json arguments = {{"expression", c.expression}, {"additional_context", c.context}};
    // Left out instead of sent as false, so the other cases are evaluated in the selected frame.
    if (c.global) arguments["global"] = true;
    json response = client.Request("evaluate", arguments);
    ASSERT_EQ(response["success"], c.success) << response.dump();
    if (c.success)
      EXPECT_EQ(response["body"]["value"], c.value);
    else
      EXPECT_EQ(response["message"], c.value);
  }
  client.Request("continue");
  Join();
  // Had a binding written through to the frame's b or to k, the sum would no longer be 8.
  EXPECT_EQ(result, "8") << "the bindings changed nothing in the frame";
}

// The function returned by outer(1) keeps x and y alive in a closure, although outer has ended.
// Its scopes are asked for by the function's handle, without any frame.
TEST_F(AgentSession, ClosureScopesOfAFunctionHandle) {
  ASSERT_TRUE(StopInCalc().is_object());
  json made = client.Request(
      "evaluate", {{"expression", "(function outer(x) { var y = 2; return function inner() { return x + y; }; })(1)"},
                   {"global", true}});
  ASSERT_EQ(made["body"]["type"], "function");
  int function = made["body"]["handle"];
  ASSERT_GE(made["body"]["scopes"].size(), 2u);
  EXPECT_EQ(made["body"]["scopes"][0], json::parse(R"({"type":3,"index":0})"))
      << "the function mirror lists its closure chain";
  json scopes = client.Request("scopes", {{"functionHandle", function}});
  ASSERT_EQ(scopes["success"], true) << scopes.dump();
  EXPECT_EQ(client.Keys(), (Keys{"fromScope", "toScope", "totalScopes", "scopes"}));
  const json& chain = scopes["body"]["scopes"];
  // The scopes command and the function's own description must list the same chain.
  ASSERT_EQ(scopes["body"]["totalScopes"], made["body"]["scopes"].size());
  EXPECT_EQ(chain[0]["type"], 3);
  EXPECT_FALSE(chain[0].contains("frameIndex")) << "a function's scopes belong to no frame";
  EXPECT_EQ(chain.back()["type"], 0);
  // Scope objects are made for the request and get negative handles, unlike the objects found by
  // evaluation. The handle works in a following lookup, where it is again a key written as text.
  int closure = chain[0]["object"]["ref"];
  EXPECT_LT(closure, 0) << "a closure's object is transient";
  std::set<std::string> names;
  json looked = client.Request("lookup", {{"handles", {closure}}});
  for (const json& property : looked["body"][std::to_string(closure)]["properties"])
    names.insert(property["name"].get<std::string>());
  EXPECT_EQ(names, (std::set<std::string>{"x", "y"}));
  json one = client.Request("scope", {{"functionHandle", function}, {"number", 0}});
  EXPECT_EQ(client.Keys(), (Keys{"type", "index", "object", "text"}));
  // A second request for the same scope gets a new handle, further below zero than the first.
  EXPECT_LT(one["body"]["object"]["ref"], closure) << "each request makes the scope's object afresh";
  // A handle that exists but belongs to a number, for the last failure below: it must be told
  // apart from a handle that is not found.
  int number = client.Request("evaluate", {{"expression", "7"}, {"global", true}})["body"]["handle"];
  const Shape failures[] = {
      {"scopes", R"({"functionHandle":"1"})", false, {}, "Error: Debugger: Function handle must be a number"},
      {"scopes", R"({"functionHandle":99999})", false, {}, "Error: Debugger: Failed to find function object by handle"},
      {"scope", R"({"functionHandle":99999})", false, {}, "Error: Debugger: Failed to find function object by handle"},
      {"scope", nullptr, false, {}, "Invalid scope number"},
  };
  for (const Shape& failure : failures) {
    SCOPED_TRACE(failure.arguments ? failure.arguments : "");
    json arguments =
        failure.arguments ? json::parse(failure.arguments) : json({{"functionHandle", function}, {"number", 40}});
    EXPECT_EQ(client.Request(failure.command, arguments)["message"], failure.message);
  }
  EXPECT_EQ(client.Request("scopes", {{"functionHandle", number}})["message"],
            "Error: Debugger: Value of non-function type is found by handle");
  client.Request("continue");
  Join();
}

TEST_F(AgentSession, BacktraceFramesScopesAndSource) {
  ASSERT_TRUE(StopInCalc().is_object());
  // With inlineRefs the values stand inside the frames, so they can be read without searching
  // refs.
  json trace = client.Request("backtrace", {{"inlineRefs", true}});
  ASSERT_EQ(trace["body"]["totalFrames"], 3);
  const json& top = trace["body"]["frames"][0];
  // The text counts from 1 while the numeric members count from 0. The four lines before take 14,
  // 13, 25 and 21 characters, 73 together; 4 columns more give 77, written as 78.
  EXPECT_EQ(top["text"], "#00 #<Object>.add(a=1, b=2) /app/calc.js line 5 column 5 (position 78)");
  EXPECT_EQ(top["arguments"][0]["name"], "a");
  EXPECT_EQ(top["arguments"][0]["value"]["value"], 1);
  EXPECT_EQ(top["locals"][0]["name"], "sum");
  EXPECT_EQ(top["func"]["name"], "add");
  EXPECT_EQ(trace["body"]["frames"][1]["text"], "#01 undefined.run() /app/calc.js line 9 column 41 (position 151)");
  EXPECT_EQ(trace["refs"].size(), 1u) << "inline references: only the script is listed";
  EXPECT_EQ(trace["refs"][0]["type"], "script");
  // Asked for the caller's frame, run, whose only local is k.
  json scopes = client.Request("scopes", {{"frameNumber", 1}});
  ASSERT_GE(scopes["body"]["totalScopes"], 2);
  EXPECT_EQ(scopes["body"]["scopes"][0]["type"], 1);
  EXPECT_LT(scopes["body"]["scopes"][0]["object"]["ref"], 0) << "a local scope's object is transient";
  EXPECT_EQ(scopes["body"]["scopes"].back()["type"], 0);
  json local = client.Request("lookup", {{"handles", {scopes["body"]["scopes"][0]["object"]["ref"]}}});
  EXPECT_EQ(local["body"][scopes["body"]["scopes"][0]["object"]["ref"].dump()]["properties"][0]["name"], "k");
  // Selecting a frame lasts: the evaluate below names none and finds k, which is not visible from
  // add.
  ASSERT_EQ(client.Request("frame", {{"number", 1}})["body"]["index"], 1);
  EXPECT_EQ(client.Request("evaluate", {{"expression", "k"}})["body"]["value"], 5) << "in the selected frame";
  json source = client.Request("source", {{"fromLine", 2}, {"toLine", 4}});
  EXPECT_EQ(source["body"]["source"], "  add: function (a, b) {\n    var sum = a + b;");
  EXPECT_EQ(source["body"]["totalLines"], 11);
  client.Request("continue");
  Join();
}

// The slice of source ends at the terminator of its last line: the terminators of the lines
// before it belong to it, and the whole script comes back with its final line break.
TEST_F(AgentSession, SourceKeepsTheLineBreaksInsideTheSlice) {
  const std::string text = "var a = 1;\n\n\nvar b = 2;\nb;\n";
  ASSERT_TRUE(IdleRequest("setbreakpoint", {{"type", "script"}, {"target", "/app/lines.js"}, {"line", 3}})["success"]);
  RunAsync("/app/lines.js", text);
  ASSERT_TRUE(client.WaitEvent("break").is_object());
  struct Row {
    json arguments;
    int fromPosition, toPosition;
    std::string source;
  };
  const Row rows[] = {
      {{{"fromLine", 0}, {"toLine", 3}}, 0, 12, "var a = 1;\n\n"},
      {{{"fromLine", 3}, {"toLine", 4}}, 13, 23, "var b = 2;"},
      {{{"fromLine", 1}, {"toLine", 2}}, 11, 11, ""},
      {{{"fromLine", 2}, {"toLine", 2}}, 12, 12, ""},
      {nullptr, 0, static_cast<int>(text.size()), text},
  };
  for (const Row& row : rows) {
    json source = client.Request("source", row.arguments);
    ASSERT_EQ(source["success"], true) << row.arguments.dump();
    EXPECT_EQ(source["body"]["fromPosition"], row.fromPosition) << row.arguments.dump();
    EXPECT_EQ(source["body"]["toPosition"], row.toPosition) << row.arguments.dump();
    EXPECT_EQ(source["body"]["source"], row.source) << row.arguments.dump();
  }
  client.Request("continue");
  Join();
}

// Calls with too few and too many arguments show what a frame lists: the arguments actually
// passed, with a name when a parameter exists for it. Parameters must not appear again among the
// locals.
TEST_F(AgentSession, FramesTellArgumentsFromLocals) {
  RunAsync("/app/args.js",
           "'use strict';\n"
           "function two(a, b) { var inside = a; debugger; return inside; }\n"
           "var arrow = (u, v) => { let w = u; debugger; return w; };\n"
           "two(1);\n"
           "two(1, 2, 3);\n"
           "arrow(7, 8);\n");
  const char* two = "function two(a, b) { var inside = a; debugger; return inside; }";
  const char* arrow = "(u, v) => { let w = u; debugger; return w; }";
  struct Stop {
    const char* invocation;
    json arguments;  // [name or null, value] per argument
    std::vector<std::string> locals;
    const char* function;  // the text of the frame's function
  } stops[] = {
      {"undefined.two(a=1)", json::parse(R"([["a",1]])"), {"inside"}, two},
      {"undefined.two(a=1, b=2, 3)", json::parse(R"([["a",1],["b",2],[null,3]])"), {"inside"}, two},
      {"undefined.arrow(u=7, v=8)", json::parse(R"([["u",7],["v",8]])"), {"w"}, arrow},
  };
  for (const Stop& stop : stops) {
    SCOPED_TRACE(stop.invocation);
    json event = client.WaitEvent("break");
    ASSERT_TRUE(event.is_object());
    EXPECT_EQ(event["body"]["invocationText"], stop.invocation);
    json frame = client.Request("frame", {{"number", 0}, {"inlineRefs", true}})["body"];
    json arguments = json::array();
    // Reduced to pairs so they compare with the table: the third argument of two(1, 2, 3) has no
    // parameter and gets null for a name.
    for (const json& argument : frame["arguments"])
      arguments.push_back({argument.contains("name") ? argument["name"] : json(), argument["value"]["value"]});
    EXPECT_EQ(arguments, stop.arguments);
    std::vector<std::string> locals;
    for (const json& local : frame["locals"]) locals.push_back(local["name"]);
    EXPECT_EQ(locals, stop.locals);
    // Asked again without inline references, so that the function comes as an entry of refs, with
    // its text and source.
    json full = client.Request("frame", {{"number", 0}});
    json function;
    for (const json& ref : full["refs"])
      if (ref["handle"] == full["body"]["func"]["ref"]) function = ref;
    EXPECT_EQ(function["text"], stop.function);
    EXPECT_EQ(function["source"], stop.function);
    client.Request("continue");
  }
  Join();
}

// The condition is tested before the ignore count. Of i from 0 to 5 it holds for 1, 3 and 5: the
// pass at 1 is ignored and the script stops at 3.
TEST_F(AgentSession, BreakpointsWithConditionsIgnoreCountsAndHits) {
  const std::string source = "var hits = 0;\nfor (var i = 0; i < 6; ++i) {\n  hits += i;\n}\nhits;\n";
  json set = IdleRequest(
      "setbreakpoint",
      {{"type", "script"}, {"target", "/app/loop.js"}, {"line", 2}, {"condition", "i % 2 == 1"}, {"ignoreCount", 1}});
  ASSERT_EQ(set["success"], true);
  // The breakpoint waits for a script of that name and gets its place once one is loaded.
  EXPECT_EQ(set["body"]["actual_locations"], json::array()) << "no such script yet";
  int number = set["body"]["breakpoint"];
  RunAsync("/app/loop.js", source);
  json event = client.WaitEvent("break");
  ASSERT_TRUE(event.is_object());
  EXPECT_EQ(event["body"]["breakpoints"], json::array({number}));
  EXPECT_EQ(client.Request("evaluate", {{"expression", "i"}})["body"]["value"], 3) << "i == 1 was ignored";
  json list = client.Request("listbreakpoints");
  // Counts the passes where the condition held, the ignored one included: i equal to 1 and 3.
  EXPECT_EQ(list["body"]["breakpoints"][0]["hit_count"], 2);
  EXPECT_EQ(list["body"]["breakpoints"][0]["condition"], "i % 2 == 1");
  EXPECT_EQ(list["body"]["breakpoints"][0]["actual_locations"][0]["line"], 2);
  // Without this the script would stop again at i equal to 5 and Join would not see its end. The
  // sum of 0 to 5 is 15.
  ASSERT_EQ(client.Request("changebreakpoint", {{"breakpoint", number}, {"enabled", false}})["success"], true);
  client.Request("continue");
  Join();
  EXPECT_EQ(result, "15");
  EXPECT_EQ(IdleRequest("listbreakpoints")["body"]["breakpoints"][0]["active"], false);
}

TEST_F(AgentSession, SteppingInOverAndOutThroughAFixture) {
  json set = IdleRequest("setbreakpoint", {{"type", "script"}, {"target", "/app/steps.js"}, {"line", 5}});
  ASSERT_EQ(set["success"], true);
  RunAsync("/app/steps.js", Fixture("steps.js"));
  json hit = client.WaitEvent("break");
  ASSERT_TRUE(hit.is_object());
  EXPECT_EQ(hit["body"]["sourceLine"], 5);
  // A stop at a breakpoint names it. Stops caused by a step, further down, must not have this
  // member.
  EXPECT_EQ(hit["body"]["breakpoints"], json::array({set["body"]["breakpoint"]}));
  struct Step {
    const char* action;
    int count;
    int line;
  } steps[] = {{"in", 2, 2}, {"out", 1, 6}, {"next", 1, 7}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.action);
    // The answer says running because the script has been set going. The stop that follows is a
    // separate event and has to be awaited.
    json response = client.Request("continue", {{"stepaction", step.action}, {"stepcount", step.count}});
    EXPECT_EQ(response["running"], true);
    json event = client.WaitEvent("break");
    ASSERT_TRUE(event.is_object());
    EXPECT_EQ(event["body"]["sourceLine"], step.line);
    EXPECT_FALSE(event["body"].contains("breakpoints"));
  }
  client.Request("continue", {{"stepaction", "in"}});
  json first = client.WaitEvent("break");
  ASSERT_TRUE(first.is_object());
  EXPECT_EQ(first["body"]["invocationText"], "[anonymous]()") << "back in the script's top level";
  client.Request("continue");
  Join();
  EXPECT_EQ(result, "7");
}

// Suspend stops the script at whatever point it has reached. The client learns of it by the
// response alone, so the test asks for the stack to see the stop.
TEST_F(AgentSession, SuspendStopsARunningScriptWithoutABreakEvent) {
  // Bounded, so that a missed stop fails the test instead of hanging it.
  RunAsync("/app/spin.js", "var stop = false, t = Date.now();\nwhile (!stop && Date.now() - t < 3000) {}\nstop;\n");
  ASSERT_TRUE(client.WaitEvent("afterCompile").is_object());
  json suspend = client.Request("suspend");
  EXPECT_EQ(suspend["running"], false);
  json trace;
  // The event above is sent at compilation, so the script may not be running yet. Up to 100 tries,
  // 10 ms apart, give it time to have a frame.
  for (int i = 0; i < 100; ++i) {
    trace = client.Request("backtrace");
    if (trace["body"]["totalFrames"] != 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_GE(trace["body"]["totalFrames"], 1);
  EXPECT_EQ(client.WaitEvent("break", 200), nullptr);
  // The variable stop is global, so a global evaluation can end the loop. The script itself still
  // needs the continue below.
  EXPECT_EQ(client.Request("evaluate", {{"expression", "stop = true"}, {"global", true}})["success"], true);
  client.Request("continue");
  Join();
}

// Requests answered while a script is busy see its stack, as the interrupted point shows it, and
// the script runs on: nothing stops it, no event is sent, and the answers say it runs.
TEST_F(AgentSession, RequestsAtAnInterruptSeeTheRunningScriptsStack) {
  // Bounded, so that a missed answer fails the test instead of hanging it.
  RunAsync("/app/busy.js",
           "var stop = false, t = Date.now();\n"
           "function spin() { while (!stop && Date.now() - t < 5000) {} return stop; }\n"
           "spin();\n");
  ASSERT_TRUE(client.WaitEvent("afterCompile").is_object());
  json trace;
  // Asks until both frames are there, the function spin and the top level, which shows that the
  // loop has been entered.
  for (int i = 0; i < 100; ++i) {
    trace = client.Request("backtrace", {{"inlineRefs", true}});
    if (trace["body"]["totalFrames"] == 2) break;  // the script may not have entered its loop yet
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(trace["success"], true);
  EXPECT_EQ(trace["running"], true);
  ASSERT_EQ(trace["body"]["totalFrames"], 2);
  EXPECT_EQ(trace["body"]["frames"][0]["func"]["name"], "spin");
  EXPECT_EQ(trace["body"]["frames"][0]["line"], 1);
  EXPECT_EQ(trace["body"]["frames"][1]["line"], 2);
  // Frame 1 is the script's top level. Selecting it works without a stop and does not interrupt
  // the script for longer than the request.
  json frame = client.Request("frame", {{"number", 1}});
  EXPECT_EQ(frame["body"]["index"], 1) << frame.dump();
  EXPECT_EQ(frame["running"], true);
  EXPECT_EQ(client.Request("evaluate", {{"expression", "typeof spin"}})["body"]["value"], "function");
  EXPECT_EQ(client.WaitEvent("break", 200), nullptr) << "no stop was told";
  // Ends the loop from outside. No continue follows, because nothing is stopped.
  EXPECT_EQ(client.Request("evaluate", {{"expression", "stop = true"}, {"global", true}})["success"], true);
  Join();
  EXPECT_EQ(result, "true") << "the script ran on and saw the flag";
}

TEST_F(AgentSession, ClientThatVanishesMidPauseLetsTheScriptGoOn) {
  // A second place to stop, one line after the debugger statement. If it were still active after
  // the client has gone, the script would stop there with nobody to resume it.
  ASSERT_TRUE(IdleRequest("setbreakpoint", {{"type", "script"}, {"target", "/app/calc.js"}, {"line", 5}})["success"]);
  ASSERT_TRUE(StopInCalc().is_object());
  client.Close();
  Join();
  EXPECT_EQ(result, "8") << "the disconnect disabled the breakpoint and resumed";
  DebugClient next;
  ASSERT_TRUE(next.Connect(port));
  EXPECT_TRUE(next.Read().ok) << "the agent accepts the next client";
  // The isolate is idle now: the request is answered at the host's next ProcessDebugMessages.
  ASSERT_TRUE(next.Send(R"({"seq":9,"type":"request","command":"listbreakpoints"})"));
  json list;
  // The request may not have reached the agent at the first round, so processing and reading
  // alternate, with 20 ms of waiting each time.
  for (int i = 0; i < 200 && list.is_null(); ++i) {
    world->ProcessDebugMessages();
    list = next.Next(20);
  }
  ASSERT_TRUE(list.is_object());
  EXPECT_EQ(list["running"], true);
  // The breakpoint outlives the client that set it, but switched off, and the next client sees it
  // in the list.
  EXPECT_EQ(list["body"]["breakpoints"][0]["active"], false);
}

TEST_F(AgentSession, DisconnectRequestEndsTheSessionAndKeepsBreakpointsInactive) {
  ASSERT_TRUE(StopInCalc().is_object());
  // The agent ends the session as soon as it has passed the request on: the response may or may
  // not make it out before the connection closes.
  ASSERT_TRUE(client.Send(R"({"seq":1,"type":"request","command":"disconnect"})"));
  EXPECT_TRUE(client.WaitClosed());
  Join();
  EXPECT_EQ(result, "8");
}

// An agent asked to break at start, its client connected before any script runs: the script's
// start is one stop, at its first statement with its declarations in place, told by one break
// event.
class AgentBreakAtStart : public DebugAgentTest {
 protected:
  // The fixture asks this when it starts the agent, so it has to be an override and not a step
  // inside the test.
  bool BreakAtStart() const override { return true; }
};

TEST_F(AgentBreakAtStart, OneBreakEventAtTheFirstStatementWithDeclarationsInPlace) {
  RunAsync("/app/start.js", "function add(a, b) { return a + b; }\nvar sum = add(1, 2);\nsum;\n");
  json start = client.WaitEvent("break");
  ASSERT_TRUE(start.is_object());
  EXPECT_EQ(start["body"]["sourceLine"], 1);
  EXPECT_EQ(start["body"]["sourceLineText"], "var sum = add(1, 2);");
  EXPECT_EQ(start["body"]["script"]["name"], "/app/start.js");
  // Shows that add is already declared, though no statement has run.
  json type = client.Request("evaluate", {{"expression", "typeof add"}});
  EXPECT_EQ(type["body"]["value"], "function");
  EXPECT_EQ(client.WaitEvent("break", 300), nullptr) << "one event for the stop";
  client.Request("continue");
  Join();
  EXPECT_EQ(result, "3");
}

// The agent on an address the host names instead of the loopback default.
class AgentAddress : public WorldTest {};

TEST_F(AgentAddress, ListensOnTheAddressTheHostNames) {
  unsigned short port = FreePort();
  // The address is a fourth argument offered by V8Universe, hence the cast.
  ASSERT_TRUE(static_cast<ES::V8Universe*>(universe)->StartDebugAgent("addressed agent", port, false, "127.0.0.1"));
  DebugClient client;
  ASSERT_TRUE(client.Connect(port));
  EXPECT_TRUE(client.Read().ok) << "greeted";
  client.Close();
  EXPECT_TRUE(universe->StopDebugAgent());
}

TEST_F(AgentAddress, TextThatIsNoAddressFailsWithOneLogLine) {
  // A host name is not looked up: the text must be a numeric address, and the start fails
  // otherwise. One line in the log is expected, not one per attempt or layer.
  EXPECT_FALSE(
      static_cast<ES::V8Universe*>(universe)->StartDebugAgent("addressed agent", FreePort(), false, "localhost"));
  EXPECT_EQ(log.Starting("V8DebugAgent", "Failed to start the debug agent").size(), 1u);
}

// Frames the agent must take apart correctly or refuse: a refused frame ends the session as a
// vanished client does, and the agent serves the next one.
class AgentFrames : public DebugAgentTest {
 protected:
  // Being greeted is enough to show that the refused session has ended and the agent is accepting
  // again. It uses a connection of its own, so client may be closed.
  void ExpectServesNextClient() {
    DebugClient next;
    ASSERT_TRUE(next.Connect(port));
    EXPECT_TRUE(next.Read().ok);
  }
  // Asks for the version while a script keeps the isolate busy, so requests are answered promptly.
  void KeepBusy() { RunAsync("/app/busy.js", "var t = Date.now(); while (Date.now() - t < 1500) {} 1;"); }
};

// The number of digits decides here, not the value, which is small. The session ends instead of
// answering.
TEST_F(AgentFrames, EightDigitLengthEndsTheSession) {
  ASSERT_TRUE(
      client.SendRaw("Content-Length: 00000045\r\n\r\n{\"seq\":1,\"type\":\"request\",\"command\":\"version\"}"));
  EXPECT_TRUE(client.WaitClosed());
  ExpectServesNextClient();
}

TEST_F(AgentFrames, BodySplitAcrossSendsIsReadWhole) {
  KeepBusy();
  std::string body = R"({"seq":5,"type":"request","command":"version"})";
  // The body goes out in three pieces, bytes 0 to 9, 10 to 16 and the rest. The pauses make it
  // likely that the agent reads them separately and has to put them together by the announced
  // length.
  ASSERT_TRUE(client.SendRaw("Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body.substr(0, 10)));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(client.SendRaw(body.substr(10, 7)));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(client.SendRaw(body.substr(17)));
  json response = client.Response(5);
  ASSERT_TRUE(response.is_object());
  EXPECT_EQ(response["command"], "version");
  Join();
}

TEST_F(AgentFrames, BytesAfterTheBodyBelongToTheNextFrame) {
  KeepBusy();
  std::string body = R"({"seq":6,"type":"request","command":"version"})";
  // The announced length covers the body alone. The line after it must be neither added to the
  // request nor thrown away.
  ASSERT_TRUE(client.SendRaw("Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body + "Junk: x\r\n"));
  json response = client.Response(6);
  ASSERT_TRUE(response.is_object()) << "the frame before the extra bytes is served";
  EXPECT_EQ(response["command"], "version");
  // The extra bytes were a header line of the next frame, which then has no length.
  ASSERT_TRUE(client.SendRaw("\r\n"));
  EXPECT_TRUE(client.WaitClosed());
  Join();
}

TEST_F(AgentFrames, GarbageEndsTheSessionWithoutHarm) {
  // The length is given because the text starts with a zero byte, where a plain literal would end.
  // It counts 3 bytes, then 16, 9 and 2 for the lines, 30 together.
  ASSERT_TRUE(client.SendRaw(std::string("\0\xff\x01GET / HTTP/1.1\r\nHost: x\r\n\r\n", 30)));
  EXPECT_TRUE(client.WaitClosed());
  ExpectServesNextClient();
}

// The agent greets with a length of 0 itself, but a request frame without a body is refused.
TEST_F(AgentFrames, ZeroLengthEndsTheSession) {
  ASSERT_TRUE(client.SendRaw("Content-Length: 0\r\n\r\n"));
  EXPECT_TRUE(client.WaitClosed());
  ExpectServesNextClient();
}

// Arguments nested far deeper than any request needs fail that request alone; the agent and the
// isolate go on serving the same client.
TEST_F(AgentFrames, DeeplyNestedArgumentsFailThatRequestAlone) {
  KeepBusy();
  const int depth = 100000;
  // The nested member is not one evaluate needs; the expression alone would be valid. So the
  // failure comes from the depth of 100000 brackets and not from the command.
  std::string body = R"({"seq":7,"type":"request","command":"evaluate","arguments":{"expression":"1","nested":)" +
                     std::string(depth, '[') + std::string(depth, ']') + "}}";
  json answer = client.RequestText(body, 7);
  ASSERT_TRUE(answer.is_object());
  EXPECT_EQ(answer["success"], false);
  // The answer still carries the command and is matched by seq 7, so the client can tell which
  // request failed.
  EXPECT_EQ(answer["command"], "evaluate");
  EXPECT_EQ(answer["message"], "Error: Debugger: Request nested too deeply");
  json version = client.Request("version");
  ASSERT_TRUE(version.is_object()) << "the same client is served on";
  EXPECT_EQ(version["success"], true);
  Join();
}

TEST_F(AgentFrames, InvalidJsonIsAnsweredWithAFailure) {
  KeepBusy();
  // The frame is well formed, 5 bytes as announced, and just its content is not JSON. That gets an
  // answer, where a malformed frame ends the session.
  ASSERT_TRUE(client.SendRaw("Content-Length: 5\r\n\r\n{oops"));
  // Awaited under 0, because no seq could be read from the text.
  json answer = client.Response(0);
  ASSERT_TRUE(answer.is_object());
  EXPECT_EQ(answer["success"], false);
  Join();
}

}  // namespace
}  // namespace EST
