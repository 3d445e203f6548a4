#include "debugger/legacy/LegacyDebugger.h"

#include <algorithm>
#include <cctype>

#include "debugger/inspector/InspectorSession.h"
#include "debugger/legacy/LegacyParameters.h"

namespace ES {

namespace {

std::string Dump(const OJson& json) { return json.dump(-1, ' ', false, OJson::error_handler_t::replace); }

std::string TwoDigits(int index) { return index < 10 ? "0" + std::to_string(index) : std::to_string(index); }

// Whether text can name a parameter: names that cannot are out of an expression's reach anyway.
bool IsBindableName(const std::string& text) {
  static const char* const kReserved[] = {
      "arguments", "await", "break", "case", "catch", "class", "const", "continue", "debugger", "default",
      "delete", "do", "else", "enum", "eval", "export", "extends", "false", "finally", "for", "function",
      "if", "implements", "import", "in", "instanceof", "interface", "let", "new", "null", "package",
      "private", "protected", "public", "return", "static", "super", "switch", "this", "throw", "true",
      "try", "typeof", "var", "void", "while", "with", "yield"};
  if (text.empty() || std::isdigit(static_cast<unsigned char>(text[0]))) return false;
  for (char c : text)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '$') return false;
  for (const char* reserved : kReserved)
    if (text == reserved) return false;
  return true;
}

// The inspector's call argument for a value it reported.
nlohmann::json CallArgumentOf(const nlohmann::json& remote) {
  if (remote.contains("objectId")) return {{"objectId", remote["objectId"]}};
  if (remote.contains("unserializableValue")) return {{"unserializableValue", remote["unserializableValue"]}};
  if (remote.value("type", std::string()) == "undefined") return nlohmann::json::object();
  return {{"value", remote.value("value", nlohmann::json())}};
}

// Plain body parts write a missing script name as null.
OJson NameOrNull(const std::string& name) { return name.empty() ? OJson(nullptr) : OJson(name); }

}  // namespace

struct LegacyDebugger::Request {
  LegacyRequest envelope;
  // The arguments object; an empty one when the request has none.
  const nlohmann::json& Arguments() const {
    static const nlohmann::json kNone = nlohmann::json::object();
    return envelope.hasArguments ? envelope.arguments : kNone;
  }
  bool HasArguments() const { return envelope.hasArguments; }
  MirrorWriter writer;
  bool success = true;
  std::string message;
  bool hasBody = false;
  OJson body;

  Request(LegacyRequest parsed, MirrorTable& table, const MirrorOptions& options)
      : envelope(std::move(parsed)), writer(table, options) {}
  void Fail(const std::string& text) {
    success = false;
    message = text;
  }
  void Body(OJson value) {
    hasBody = true;
    body = std::move(value);
  }
};

LegacyDebugger::LegacyDebugger(v8::Isolate* isolate, InspectorSession& session, Sink sink)
    : isolate_(isolate), session_(session), sink_(std::move(sink)), scripts_(session), mirrors_(session, scripts_) {
  commands_ = {
      {"continue", &LegacyDebugger::Continue},
      {"suspend", &LegacyDebugger::Suspend},
      {"setbreakpoint", &LegacyDebugger::SetBreakpoint},
      {"changebreakpoint", &LegacyDebugger::ChangeBreakpoint},
      {"clearbreakpoint", &LegacyDebugger::ClearBreakpoint},
      {"clearbreakpointgroup", &LegacyDebugger::ClearBreakpointGroup},
      {"listbreakpoints", &LegacyDebugger::ListBreakpoints},
      {"setexceptionbreak", &LegacyDebugger::SetExceptionBreak},
      {"backtrace", &LegacyDebugger::Backtrace},
      {"frame", &LegacyDebugger::SelectFrame},
      {"scopes", &LegacyDebugger::Scopes},
      {"scope", &LegacyDebugger::Scope},
      {"evaluate", &LegacyDebugger::Evaluate},
      {"lookup", &LegacyDebugger::Lookup},
      {"scripts", &LegacyDebugger::Scripts},
      {"source", &LegacyDebugger::Source},
      {"gc", &LegacyDebugger::CollectGarbage},
      {"version", &LegacyDebugger::Version},
      {"disconnect", &LegacyDebugger::Disconnect},
      // Answered with success and nothing done: a break is asked for through the embedding API.
      {"break", nullptr},
  };
}

void LegacyDebugger::Attach() {
  if (attached_) return;
  attached_ = true;
  replaying_ = true;
  // Scripts the collector frees leave the inspector at once (no cache of their sources): that is
  // how ReportCollected finds them gone.
  session_.Call("Debugger.enable", {{"maxScriptsCacheSize", 0}});
  replaying_ = false;
  ApplyExceptionFlags();
  for (Breakpoint& breakpoint : breakpoints_)
    if (breakpoint.active) Arm(breakpoint, nullptr);
}

void LegacyDebugger::Detach() {
  if (!attached_) return;
  for (Breakpoint& breakpoint : breakpoints_) Disarm(breakpoint);
  session_.Call("Debugger.disable", nlohmann::json::object());
  attached_ = false;
  compiled_.clear();
}

OJson LegacyDebugger::NextSeq() { return seq_++; }

void LegacyDebugger::Send(OJson message) { sink_(Dump(message)); }

void LegacyDebugger::OnNotification(const std::string& method, const nlohmann::json& params) {
  if (method == "Debugger.scriptParsed") {
    // A script reported while a call of ours is dispatched was compiled for the debugger itself
    // (an evaluation), unless it is the replay of the scripts compiled before enabling. Neither
    // sends an event.
    int id = scripts_.Add(params, session_.InCall() && !replaying_);
    if (!session_.InCall()) compiled_.push_back(id);
  } else if (method == "Debugger.paused") {
    pause_ = params;
  } else if (method == "Debugger.breakpointResolved") {
    std::string id = params.value("breakpointId", std::string());
    for (auto& entry : inspectorBreakpoints_) {
      if (entry.second.id != id) continue;
      const nlohmann::json& location = params.value("location", nlohmann::json::object());
      int scriptId = 0;
      ReadInt(location.value("scriptId", nlohmann::json()), scriptId);
      entry.second.locations.push_back(OJson{{"line", location.value("lineNumber", 0)},
                                             {"column", location.value("columnNumber", 0)},
                                             {"script_id", scriptId}});
    }
  }
}

void LegacyDebugger::FlushCompiled() {
  std::vector<int> compiled;
  compiled.swap(compiled_);
  for (int id : compiled) {
    MirrorWriter writer(mirrors_, MirrorOptions());
    OJson body{{"script", writer.Mirror(mirrors_.AddScript(id))}};
    OJson event{{"seq", NextSeq()}, {"type", "event"}, {"event", "afterCompile"}, {"success", true}};
    event["body"] = std::move(body);
    event["refs"] = writer.Refs();
    event["running"] = true;
    Send(std::move(event));
  }
  if (!paused_ && !compiled.empty()) mirrors_.Reset();
}

void LegacyDebugger::ReportCollected() {
  if (!collectionSeen_ || !attached_) return;
  collectionSeen_ = false;
  // A script compiled and freed since the last batch is announced before it is reported gone.
  FlushCompiled();
  std::vector<int> gone;
  for (const auto& entry : scripts_.All()) {
    // A call that names the script and fails only when the inspector no longer has it; with no
    // ranges it changes nothing (this session never blackboxes).
    nlohmann::json result = session_.Call("Debugger.setBlackboxedRanges",
                                          {{"scriptId", std::to_string(entry.first)}, {"positions", nlohmann::json::array()}});
    if (!result.is_object()) gone.push_back(entry.first);
  }
  for (int id : gone) {
    bool internal = scripts_.Find(id)->internal;
    scripts_.Remove(id);
    for (auto& shared : inspectorBreakpoints_) {
      std::vector<OJson>& locations = shared.second.locations;
      locations.erase(std::remove_if(locations.begin(), locations.end(),
                                     [id](const OJson& location) { return location.value("script_id", 0) == id; }),
                      locations.end());
    }
    if (internal) continue;
    OJson event{{"seq", NextSeq()}, {"type", "event"}, {"event", "scriptCollected"}, {"success", true}};
    event["body"] = OJson{{"script", OJson{{"id", id}}}};
    event["refs"] = OJson::array();
    event["running"] = true;
    Send(std::move(event));
  }
}

// ---------------------------------------------------------------- pauses and batches

const nlohmann::json& LegacyDebugger::Frames() const {
  static const nlohmann::json kNone = nlohmann::json::array();
  if (!paused_) return kNone;
  auto found = pause_.find("callFrames");
  return found != pause_.end() && found->is_array() ? *found : kNone;
}

int LegacyDebugger::FrameCount() const { return static_cast<int>(Frames().size()); }

bool LegacyDebugger::BeginPause() {
  paused_ = true;
  running_ = false;
  selectedFrame_ = 0;
  FlushCompiled();
  std::string reason = pause_.value("reason", std::string());
  bool wasStepping = stepping_;
  stepping_ = false;

  std::vector<int> stopping;
  bool hitAny = false;
  for (const nlohmann::json& hit : pause_.value("hitBreakpoints", nlohmann::json::array())) {
    if (!hit.is_string()) continue;
    for (auto& entry : inspectorBreakpoints_) {
      if (entry.second.id != hit.get<std::string>()) continue;
      for (Breakpoint& breakpoint : breakpoints_) {
        if (breakpoint.key != entry.first || !breakpoint.active) continue;
        hitAny = true;
        if (!ConditionPasses(breakpoint)) continue;
        ++breakpoint.hitCount;
        if (breakpoint.ignoreLeft > 0) {
          --breakpoint.ignoreLeft;
          continue;
        }
        stopping.push_back(breakpoint.number);
      }
    }
  }
  bool exception = reason == "exception" || reason == "promiseRejection";
  if (hitAny && stopping.empty() && !wasStepping && !exception) {
    session_.Call("Debugger.resume", nlohmann::json::object());
    return false;
  }
  if (wasStepping && stepsLeft_ > 0 && stopping.empty() && !exception) {
    --stepsLeft_;
    stepping_ = true;
    session_.Call(stepAction_, nlohmann::json::object());
    return false;
  }
  stepsLeft_ = 0;
  if (suspendPending_) {
    suspendPending_ = false;
    return true;
  }
  if (exception) SendExceptionEvent();
  else SendBreakEvent(stopping);
  return true;
}

void LegacyDebugger::EndPause() {
  paused_ = false;
  running_ = true;
  pause_ = nlohmann::json();
  mirrors_.Reset();
}

void LegacyDebugger::BeginBatch() { running_ = true; }

void LegacyDebugger::EndBatch() {
  if (!paused_) mirrors_.Reset();
}

// ---------------------------------------------------------------- requests

void LegacyDebugger::Handle(const std::string& text) {
  LegacyRequest parsed = ParseLegacyRequest(text);
  if (!parsed.parsed) {
    // No request object exists: the answer is built without one.
    OJson answer{{"seq", NextSeq()}, {"type", "event"}, {"success", false}, {"message", parsed.parseError}};
    answer["running"] = running_;
    Send(std::move(answer));
    return;
  }
  MirrorOptions options;
  if (parsed.hasArguments) {
    options.inlineRefs = IsTruthy(parsed.arguments.value("inlineRefs", nlohmann::json())) ||
                         IsTruthy(parsed.arguments.value("compactFormat", nlohmann::json()));
    int limit = 0;
    if (ReadInt(parsed.arguments.value("maxStringLength", nlohmann::json()), limit)) options.maxStringLength = limit < 0 ? -1 : limit;
  }
  Request request(std::move(parsed), mirrors_, options);
  std::string failure = CheckLegacyRequest(request.envelope);
  if (!failure.empty()) {
    request.Fail(failure);
  } else {
    auto command = commands_.find(request.envelope.commandName);
    if (command == commands_.end()) {
      std::string name = request.envelope.command.is_string() ? request.envelope.command.get<std::string>()
                                                               : request.envelope.command.dump();
      request.Fail("Error: Debugger: Unknown command \"" + name + "\" in request");
    } else {
      // A request of a shape no handler foresaw fails alone; it never takes the isolate down.
      try {
        if (command->second) (this->*(command->second))(request);
      } catch (const std::exception& error) {
        request.hasBody = false;
        request.Fail(std::string("Internal error: ") + error.what());
      }
    }
  }
  Respond(request);
}

void LegacyDebugger::Respond(Request& request) {
  OJson response{{"seq", NextSeq()}};
  if (IsTruthy(request.envelope.seq)) response["request_seq"] = OJson::parse(request.envelope.seq.dump());
  response["type"] = "response";
  if (IsTruthy(request.envelope.command)) response["command"] = OJson::parse(request.envelope.command.dump());
  response["success"] = request.success;
  if (request.hasBody && !request.body.is_null()) {
    response["body"] = std::move(request.body);
    response["refs"] = request.writer.Refs();
  }
  if (!request.success) response["message"] = request.message;
  response["running"] = running_;
  Send(std::move(response));
}

bool LegacyDebugger::Resume(const nlohmann::json* arguments, std::string* error) {
  std::string method = "Debugger.resume";
  int count = 1;
  if (arguments) {
    // Arguments always arm a step; step in is the default.
    method = "Debugger.stepInto";
    const nlohmann::json action = arguments->value("stepaction", nlohmann::json());
    if (IsTruthy(action)) {
      std::string name = action.is_string() ? action.get<std::string>() : action.dump();
      if (name == "in") method = "Debugger.stepInto";
      else if (name == "next") method = "Debugger.stepOver";
      else if (name == "out") method = "Debugger.stepOut";
      else {
        *error = "Error: Debugger: Invalid stepaction argument \"" + name + "\".";
        return false;
      }
    }
    const nlohmann::json stepcount = arguments->value("stepcount", nlohmann::json());
    if (!stepcount.is_null()) {
      if (!ReadInt(stepcount, count) || count < 1) {
        *error = "Error: Debugger: Invalid stepcount argument \"" + stepcount.dump() + "\".";
        return false;
      }
    }
  }
  running_ = true;
  if (!paused_) return true;  // harmless while running
  if (arguments) {
    stepAction_ = method;
    stepsLeft_ = count - 1;
    stepping_ = true;
  }
  session_.Call(method, nlohmann::json::object());
  return true;
}

void LegacyDebugger::Continue(Request& request) {
  std::string error;
  if (!Resume(request.HasArguments() ? &request.Arguments() : nullptr, &error)) request.Fail(error);
}

void LegacyDebugger::Suspend(Request&) {
  running_ = false;
  if (paused_) return;
  // The stop that follows is the client's own: it sends no break event. It is made after the
  // answer is out (a stop now would wait for requests before answering this one).
  suspendPending_ = true;
  suspendRequested_ = true;
}

void LegacyDebugger::Disconnect(Request& request) {
  for (Breakpoint& breakpoint : breakpoints_) {
    breakpoint.active = false;
    Disarm(breakpoint);
  }
  breakOnAll_ = false;
  breakOnUncaught_ = false;
  ApplyExceptionFlags();
  suspendPending_ = false;
  suspendRequested_ = false;
  std::string error;
  if (!Resume(request.HasArguments() ? &request.Arguments() : nullptr, &error)) request.Fail(error);
}

// ---------------------------------------------------------------- breakpoints

LegacyDebugger::Breakpoint* LegacyDebugger::FindBreakpoint(int number) {
  for (Breakpoint& breakpoint : breakpoints_)
    if (breakpoint.number == number) return &breakpoint;
  return nullptr;
}

bool LegacyDebugger::Arm(Breakpoint& breakpoint, std::string* error) {
  if (!breakpoint.key.empty() || !attached_) return true;
  std::string column = breakpoint.hasColumn ? std::to_string(breakpoint.column) : "-";
  std::string key = breakpoint.type + ":" + std::to_string(breakpoint.line) + ":" + column + ":" +
                    (breakpoint.type == "scriptId" ? std::to_string(breakpoint.scriptId) : breakpoint.target);
  InspectorBreakpoint& shared = inspectorBreakpoints_[key];
  if (shared.users == 0) {
    nlohmann::json params{{"lineNumber", breakpoint.line}};
    if (breakpoint.hasColumn) params["columnNumber"] = breakpoint.column;
    std::string failure;
    nlohmann::json result;
    if (breakpoint.type == "scriptId") {
      nlohmann::json location{{"scriptId", std::to_string(breakpoint.scriptId)}, {"lineNumber", breakpoint.line}};
      if (breakpoint.hasColumn) location["columnNumber"] = breakpoint.column;
      result = session_.Call("Debugger.setBreakpoint", {{"location", location}}, &failure);
      if (result.is_object()) {
        shared.id = result.value("breakpointId", std::string());
        shared.locations.clear();
        const nlohmann::json& actual = result.value("actualLocation", nlohmann::json::object());
        shared.locations.push_back(OJson{{"line", actual.value("lineNumber", 0)},
                                         {"column", actual.value("columnNumber", 0)},
                                         {"script_id", breakpoint.scriptId}});
      }
    } else {
      params[breakpoint.type == "scriptName" ? "url" : "urlRegex"] = breakpoint.target;
      result = session_.Call("Debugger.setBreakpointByUrl", params, &failure);
      if (result.is_object()) {
        shared.id = result.value("breakpointId", std::string());
        shared.locations.clear();
        for (const nlohmann::json& location : result.value("locations", nlohmann::json::array())) {
          int scriptId = 0;
          ReadInt(location.value("scriptId", nlohmann::json()), scriptId);
          shared.locations.push_back(OJson{{"line", location.value("lineNumber", 0)},
                                           {"column", location.value("columnNumber", 0)},
                                           {"script_id", scriptId}});
        }
      }
    }
    if (!result.is_object()) {
      inspectorBreakpoints_.erase(key);
      if (error) *error = "Error: Debugger: " + failure;
      return false;
    }
  }
  ++shared.users;
  breakpoint.key = key;
  return true;
}

void LegacyDebugger::Disarm(Breakpoint& breakpoint) {
  if (breakpoint.key.empty()) return;
  auto shared = inspectorBreakpoints_.find(breakpoint.key);
  breakpoint.key.clear();
  if (shared == inspectorBreakpoints_.end()) return;
  if (--shared->second.users > 0) return;
  session_.Call("Debugger.removeBreakpoint", {{"breakpointId", shared->second.id}});
  inspectorBreakpoints_.erase(shared);
}

OJson LegacyDebugger::ActualLocations(const Breakpoint& breakpoint) {
  OJson locations = OJson::array();
  auto shared = inspectorBreakpoints_.find(breakpoint.key);
  if (shared != inspectorBreakpoints_.end())
    for (const OJson& location : shared->second.locations) locations.push_back(location);
  return locations;
}

bool LegacyDebugger::ConditionPasses(const Breakpoint& breakpoint) {
  if (!breakpoint.condition.is_string() || breakpoint.condition.get<std::string>().empty()) return true;
  const nlohmann::json& frames = Frames();
  if (frames.empty()) return true;
  nlohmann::json result = session_.Call("Debugger.evaluateOnCallFrame",
                                        {{"callFrameId", frames[0].value("callFrameId", std::string())},
                                         {"expression", "!!(" + breakpoint.condition.get<std::string>() + "\n)"},
                                         {"returnByValue", true},
                                         {"silent", true}});
  // An exception while evaluating counts as false.
  if (!result.is_object() || result.contains("exceptionDetails")) return false;
  return result["result"].value("value", false);
}

void LegacyDebugger::ApplyExceptionFlags() {
  if (!attached_) return;
  std::string state = breakOnAll_ ? "all" : breakOnUncaught_ ? "uncaught" : "none";
  session_.Call("Debugger.setPauseOnExceptions", {{"state", state}});
}

OJson LegacyDebugger::Describe(const Breakpoint& breakpoint) {
  OJson description{{"number", breakpoint.number}, {"line", breakpoint.line}};
  description["column"] = breakpoint.hasColumn ? OJson(breakpoint.column) : OJson(nullptr);
  description["groupId"] = breakpoint.groupId;
  description["hit_count"] = breakpoint.hitCount;
  description["active"] = breakpoint.active;
  description["condition"] = breakpoint.condition;
  description["ignoreCount"] = breakpoint.ignoreCount;
  description["actual_locations"] = ActualLocations(breakpoint);
  description["type"] = breakpoint.type;
  if (breakpoint.type == "scriptId") description["script_id"] = breakpoint.scriptId;
  else if (breakpoint.type == "scriptName") description["script_name"] = breakpoint.target;
  else description["script_regexp"] = breakpoint.target;
  return description;
}

void LegacyDebugger::SetBreakpoint(Request& request) {
  if (!request.HasArguments()) return request.Fail("Missing arguments");
  const nlohmann::json& arguments = request.Arguments();
  nlohmann::json type = arguments.value("type", nlohmann::json());
  nlohmann::json target = arguments.value("target", nlohmann::json());
  if (!IsTruthy(type) || target.is_null()) return request.Fail("Missing argument \"type\" or \"target\"");
  std::string typeName = type.is_string() ? type.get<std::string>() : type.dump();
  Breakpoint breakpoint;
  int line = 0;
  if (arguments.contains("line") && !ReadInt(arguments["line"], line))
    return request.Fail("TypeError: Debugger: Parameters have wrong types.");
  breakpoint.line = line;
  if (arguments.contains("column") && !arguments["column"].is_null()) {
    if (!ReadInt(arguments["column"], breakpoint.column))
      return request.Fail("TypeError: Debugger: Parameters have wrong types.");
    breakpoint.hasColumn = true;
  }
  if (typeName == "script") {
    breakpoint.type = "scriptName";
    breakpoint.target = target.is_string() ? target.get<std::string>() : target.dump();
  } else if (typeName == "scriptRegExp") {
    breakpoint.type = "scriptRegExp";
    breakpoint.target = target.is_string() ? target.get<std::string>() : target.dump();
  } else if (typeName == "scriptId") {
    breakpoint.type = "scriptId";
    if (!ReadInt(target, breakpoint.scriptId)) return request.Fail("TypeError: Debugger: Parameters have wrong types.");
  } else if (typeName == "function" || typeName == "handle") {
    nlohmann::json function;
    if (typeName == "function") {
      if (!target.is_string()) return request.Fail("Argument \"target\" is not a string value");
      std::string failure;
      nlohmann::json result = session_.Call(
          "Runtime.evaluate", {{"expression", target.get<std::string>()}, {"objectGroup", std::string(kMirrorObjectGroup)}, {"silent", true}}, &failure);
      if (!result.is_object()) return request.Fail("Error: \"" + failure + "\" evaluating \"" + target.get<std::string>() + "\"");
      if (result.contains("exceptionDetails")) {
        int handle = mirrors_.AddRemote(result["exceptionDetails"].value("exception", nlohmann::json::object()));
        return request.Fail("Error: \"" + mirrors_.TextOf(handle) + "\" evaluating \"" + target.get<std::string>() + "\"");
      }
      function = result["result"];
      if (function.value("type", std::string()) != "function")
        return request.Fail("\"" + target.get<std::string>() + "\" does not evaluate to a function");
    } else {
      int handle = 0;
      if (!ReadInt(target, handle) || !mirrors_.Has(handle))
        return request.Fail("Object #" + (target.is_string() ? target.get<std::string>() : target.dump()) + "# not found");
      const nlohmann::json* remote = mirrors_.Remote(handle);
      if (!remote || remote->value("type", std::string()) != "function")
        return request.Fail("Object #" + std::to_string(handle) + "# is not a function");
      function = *remote;
    }
    nlohmann::json properties = session_.Call("Runtime.getProperties", {{"objectId", function.value("objectId", std::string())}, {"ownProperties", true}});
    bool located = false;
    for (const nlohmann::json& internal : properties.is_object() ? properties.value("internalProperties", nlohmann::json::array()) : nlohmann::json::array()) {
      if (internal.value("name", std::string()) != "[[FunctionLocation]]") continue;
      const nlohmann::json location = internal["value"].value("value", nlohmann::json::object());
      if (!ReadInt(location.value("scriptId", nlohmann::json()), breakpoint.scriptId)) continue;
      int functionLine = location.value("lineNumber", 0), functionColumn = location.value("columnNumber", 0);
      if (breakpoint.line == 0) breakpoint.column = (breakpoint.hasColumn ? breakpoint.column : 0) + functionColumn;
      breakpoint.hasColumn = breakpoint.hasColumn || breakpoint.line == 0;
      breakpoint.line += functionLine;
      located = true;
    }
    if (!located) return request.Fail("Error: Debugger: Cannot set break point in native code.");
    breakpoint.type = "scriptId";
  } else {
    return request.Fail("Illegal type \"" + typeName + "\"");
  }
  if (arguments.contains("condition")) breakpoint.condition = OJson::parse(arguments["condition"].dump());
  if (arguments.contains("groupId")) breakpoint.groupId = OJson::parse(arguments["groupId"].dump());
  if (arguments.contains("ignoreCount") && (!ReadInt(arguments["ignoreCount"], breakpoint.ignoreCount) || breakpoint.ignoreCount < 0))
    return request.Fail("Error: Debugger: Invalid argument");
  breakpoint.ignoreLeft = breakpoint.ignoreCount;
  breakpoint.active = !arguments.contains("enabled") || IsTruthy(arguments["enabled"]);
  breakpoint.number = nextBreakpoint_;
  std::string failure;
  if (breakpoint.active && !Arm(breakpoint, &failure)) return request.Fail(failure);
  ++nextBreakpoint_;
  breakpoints_.push_back(breakpoint);
  OJson body{{"type", breakpoint.type}, {"breakpoint", breakpoint.number}};
  if (breakpoint.type == "scriptId") body["script_id"] = breakpoint.scriptId;
  else if (breakpoint.type == "scriptName") body["script_name"] = breakpoint.target;
  else body["script_regexp"] = breakpoint.target;
  body["line"] = breakpoint.line;
  body["column"] = breakpoint.hasColumn ? OJson(breakpoint.column) : OJson(nullptr);
  body["actual_locations"] = ActualLocations(breakpoints_.back());
  request.Body(std::move(body));
}

void LegacyDebugger::ChangeBreakpoint(Request& request) {
  if (!request.HasArguments()) return request.Fail("Missing arguments");
  const nlohmann::json& arguments = request.Arguments();
  int number = 0;
  if (!ReadInt(arguments.value("breakpoint", nlohmann::json()), number) || number == 0)
    return request.Fail("Missing argument \"breakpoint\"");
  Breakpoint* breakpoint = FindBreakpoint(number);
  if (arguments.contains("ignoreCount")) {
    int count = 0;
    if (!ReadInt(arguments["ignoreCount"], count) || count < 0) return request.Fail("Error: Debugger: Invalid argument");
    if (breakpoint) breakpoint->ignoreCount = breakpoint->ignoreLeft = count;
  }
  if (arguments.contains("condition")) {
    if (!breakpoint) return request.Fail("TypeError: Cannot read property 'setCondition' of undefined");
    const nlohmann::json& condition = arguments["condition"];
    breakpoint->condition = condition.is_string() && condition.get<std::string>().empty() ? OJson(nullptr) : OJson::parse(condition.dump());
  }
  if (arguments.contains("enabled") && breakpoint) {
    bool enabled = IsTruthy(arguments["enabled"]);
    if (enabled && !breakpoint->active) {
      breakpoint->active = true;
      std::string failure;
      if (!Arm(*breakpoint, &failure)) return request.Fail(failure);
    } else if (!enabled && breakpoint->active) {
      breakpoint->active = false;
      Disarm(*breakpoint);
    }
  }
}

void LegacyDebugger::ClearBreakpoint(Request& request) {
  if (!request.HasArguments()) return request.Fail("Missing arguments");
  int number = 0;
  if (!ReadInt(request.Arguments().value("breakpoint", nlohmann::json()), number) || number == 0)
    return request.Fail("Missing argument \"breakpoint\"");
  auto found = std::find_if(breakpoints_.begin(), breakpoints_.end(), [number](const Breakpoint& b) { return b.number == number; });
  if (found == breakpoints_.end()) return request.Fail("Error: Debugger: Invalid breakpoint");
  Disarm(*found);
  breakpoints_.erase(found);
  request.Body(OJson{{"breakpoint", number}});
}

void LegacyDebugger::ClearBreakpointGroup(Request& request) {
  if (!request.HasArguments()) return request.Fail("Missing arguments");
  nlohmann::json group = request.Arguments().value("groupId", nlohmann::json());
  if (!IsTruthy(group)) return request.Fail("Missing argument \"groupId\"");
  OJson group2 = OJson::parse(group.dump());
  OJson removed = OJson::array();
  for (auto it = breakpoints_.begin(); it != breakpoints_.end();) {
    if (it->groupId == group2) {
      removed.push_back(it->number);
      Disarm(*it);
      it = breakpoints_.erase(it);
    } else {
      ++it;
    }
  }
  request.Body(OJson{{"breakpoints", removed}});
}

void LegacyDebugger::ListBreakpoints(Request& request) {
  OJson list = OJson::array();
  for (const Breakpoint& breakpoint : breakpoints_) list.push_back(Describe(breakpoint));
  request.Body(OJson{{"breakpoints", list}, {"breakOnExceptions", breakOnAll_}, {"breakOnUncaughtExceptions", breakOnUncaught_}});
}

void LegacyDebugger::SetExceptionBreak(Request& request) {
  if (!request.HasArguments()) return request.Fail("Missing arguments");
  const nlohmann::json& arguments = request.Arguments();
  nlohmann::json type = arguments.value("type", nlohmann::json());
  if (!IsTruthy(type)) return request.Fail("Missing argument \"type\"");
  std::string typeName = type.is_string() ? type.get<std::string>() : type.dump();
  bool* flag = typeName == "all" ? &breakOnAll_ : typeName == "uncaught" ? &breakOnUncaught_ : nullptr;
  if (!flag) {
    request.Fail("Unknown \"type\":\"" + typeName + "\"");
    request.Body(OJson{{"type", typeName}, {"enabled", nullptr}});
    return;
  }
  if (arguments.contains("enabled")) {
    const nlohmann::json& enabled = arguments["enabled"];
    if (!enabled.is_boolean()) {
      request.Fail("Illegal value for \"enabled\":\"" + enabled.dump() + "\"");
      request.Body(OJson{{"type", typeName}, {"enabled", *flag}});
      return;
    }
    *flag = enabled.get<bool>();
  } else {
    *flag = !*flag;
  }
  ApplyExceptionFlags();
  request.Body(OJson{{"type", typeName}, {"enabled", *flag}});
}

// ---------------------------------------------------------------- frames and scopes

void LegacyDebugger::FrameArguments(int index, std::vector<std::pair<std::string, int>>& arguments,
                                    std::vector<std::pair<std::string, int>>& locals) {
  const nlohmann::json& frame = Frames()[index];
  std::vector<std::pair<std::string, int>> scope;
  for (const nlohmann::json& entry : frame.value("scopeChain", nlohmann::json::array())) {
    if (entry.value("type", std::string()) != "local") continue;
    nlohmann::json properties = session_.Call("Runtime.getProperties", {{"objectId", entry["object"].value("objectId", std::string())},
                                                                       {"ownProperties", true}});
    for (const nlohmann::json& property : properties.is_object() ? properties.value("result", nlohmann::json::array()) : nlohmann::json::array()) {
      std::string name = property.value("name", std::string());
      if (name != "__proto__" && property.contains("value")) scope.emplace_back(name, mirrors_.AddRemote(property["value"]));
    }
    break;
  }
  // The local scope holds parameters and locals alike: the function's source names its formal
  // parameters, and its arguments object tells how many were passed.
  ParameterList formals;
  const nlohmann::json start = frame.value("functionLocation", nlohmann::json::object());
  int functionScript = 0;
  LegacyScript* script = ReadInt(start.value("scriptId", nlohmann::json()), functionScript) ? scripts_.WithSource(functionScript) : nullptr;
  int position = script ? scripts_.Position(*script, start.value("lineNumber", 0), start.value("columnNumber", 0)) : -1;
  if (position >= 0) formals = ReadParameters(script->source, static_cast<size_t>(position));
  std::vector<std::string> names;
  for (const std::u16string& name : formals.names)
    names.push_back(ToUtf8(v8_inspector::StringView(reinterpret_cast<const uint16_t*>(name.data()), name.size())));
  std::vector<int> passed;
  if (formals.found && !formals.arrow) {
    nlohmann::json actual = session_.Call("Debugger.evaluateOnCallFrame", {{"callFrameId", frame.value("callFrameId", std::string())},
                                                                           {"expression", "Array.prototype.slice.call(arguments)"},
                                                                           {"objectGroup", std::string(kMirrorObjectGroup)},
                                                                           {"silent", true}});
    std::string objectId = actual.is_object() && !actual.contains("exceptionDetails") ? actual["result"].value("objectId", std::string()) : std::string();
    nlohmann::json elements = objectId.empty() ? nlohmann::json() : session_.Call("Runtime.getProperties", {{"objectId", objectId}, {"ownProperties", true}});
    for (const nlohmann::json& element : elements.is_object() ? elements.value("result", nlohmann::json::array()) : nlohmann::json::array()) {
      int at = 0;
      if (ReadInt(element.value("name", nlohmann::json()), at) && at == static_cast<int>(passed.size()) && element.contains("value"))
        passed.push_back(mirrors_.AddRemote(element["value"]));
    }
  }
  // An arrow function has no arguments object: its formal parameters are what it was given.
  size_t count = formals.arrow ? names.size() : passed.size();
  for (size_t i = 0; i < count; ++i) {
    std::string name = i < names.size() ? names[i] : std::string();
    // A named parameter shows its value now, as the scope holds it.
    auto current = std::find_if(scope.begin(), scope.end(), [&name](const std::pair<std::string, int>& entry) {
      return !name.empty() && entry.first == name;
    });
    int handle = current != scope.end() ? current->second : i < passed.size() ? passed[i] : mirrors_.AddUndefined();
    arguments.emplace_back(name, handle);
  }
  for (const auto& entry : scope)
    if (std::find(names.begin(), names.end(), entry.first) == names.end()) locals.push_back(entry);
}

std::string LegacyDebugger::InvocationText(int index) {
  const nlohmann::json& frame = Frames()[index];
  std::string text;
  nlohmann::json receiver = frame.value("this", nlohmann::json({{"type", "undefined"}}));
  std::string className = receiver.value("className", std::string());
  bool printed = false;
  if (className != "global" && className != "Window" && !(receiver.value("type", std::string()) == "object" && className.empty())) {
    text = mirrors_.TextOf(mirrors_.AddRemote(receiver));
    printed = true;
  }
  std::string name = frame.value("functionName", std::string());
  if (printed) text += ".";
  text += name.empty() ? "[anonymous]" : name;
  std::vector<std::pair<std::string, int>> arguments, locals;
  FrameArguments(index, arguments, locals);
  text += "(";
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (i) text += ", ";
    // An argument beyond the formal parameters has no name.
    if (!arguments[i].first.empty()) text += arguments[i].first + "=";
    text += mirrors_.TextOf(arguments[i].second);
  }
  text += ")";
  if (frame.contains("returnValue")) text += " returning " + mirrors_.TextOf(mirrors_.AddRemote(frame["returnValue"]));
  return text;
}

std::string LegacyDebugger::SourceAndPosition(int index) {
  const nlohmann::json& location = Frames()[index].value("location", nlohmann::json::object());
  int scriptId = 0;
  ReadInt(location.value("scriptId", nlohmann::json()), scriptId);
  LegacyScript* script = scripts_.WithSource(scriptId);
  if (!script) return "[no source]";
  int line = location.value("lineNumber", 0), column = location.value("columnNumber", 0);
  return (script->name.empty() ? std::string("[unnamed]") : script->name) + " line " + std::to_string(line + 1) +
         " column " + std::to_string(column + 1) + " (position " + std::to_string(scripts_.Position(*script, line, column) + 1) + ")";
}

OJson LegacyDebugger::FrameMirror(MirrorWriter& writer, int index) {
  const nlohmann::json& frame = Frames()[index];
  OJson mirror{{"type", "frame"}, {"index", index}};
  mirror["receiver"] = writer.Ref(mirrors_.AddRemote(frame.value("this", nlohmann::json({{"type", "undefined"}}))));
  const nlohmann::json& location = frame.value("location", nlohmann::json::object());
  const nlohmann::json& start = frame.value("functionLocation", location);
  int scriptId = 0, functionScript = 0;
  ReadInt(location.value("scriptId", nlohmann::json()), scriptId);
  ReadInt(start.value("scriptId", nlohmann::json()), functionScript);
  mirror["func"] = writer.Ref(mirrors_.AddFunction(frame.value("functionName", std::string()), functionScript,
                                                   start.value("lineNumber", 0), start.value("columnNumber", 0)));
  LegacyScript* script = scripts_.WithSource(scriptId);
  if (script) mirror["script"] = writer.Ref(mirrors_.AddScript(scriptId));
  mirror["constructCall"] = false;
  bool atReturn = frame.contains("returnValue");
  mirror["atReturn"] = atReturn;
  if (atReturn) mirror["returnValue"] = writer.Ref(mirrors_.AddRemote(frame["returnValue"]));
  mirror["debuggerFrame"] = false;
  std::vector<std::pair<std::string, int>> arguments, locals;
  FrameArguments(index, arguments, locals);
  OJson argumentList = OJson::array(), localList = OJson::array();
  for (auto& argument : arguments) {
    OJson item;
    if (!argument.first.empty()) item["name"] = argument.first;
    item["value"] = writer.Ref(argument.second);
    argumentList.push_back(std::move(item));
  }
  for (auto& local : locals) localList.push_back(OJson{{"name", local.first}, {"value", writer.Ref(local.second)}});
  mirror["arguments"] = argumentList;
  mirror["locals"] = localList;
  int line = location.value("lineNumber", 0), column = location.value("columnNumber", 0);
  if (script) {
    mirror["position"] = scripts_.Position(*script, line, column);
    mirror["line"] = line;
    mirror["column"] = column;
    mirror["sourceLineText"] = scripts_.LineText(*script, line);
  }
  OJson scopes = OJson::array();
  int scopeIndex = 0;
  for (const nlohmann::json& scope : frame.value("scopeChain", nlohmann::json::array())) {
    int type = LegacyScopeType(scope.value("type", std::string()));
    if (type < 0) continue;
    scopes.push_back(OJson{{"type", type}, {"index", scopeIndex++}});
  }
  mirror["scopes"] = scopes;
  mirror["text"] = "#" + TwoDigits(index) + " " + InvocationText(index) + " " + SourceAndPosition(index);
  return mirror;
}

OJson LegacyDebugger::ScopeMirror(MirrorWriter& writer, int frameIndex, int function, int scopeIndex, bool inlineObject) {
  if (frameIndex < 0) {
    const auto& scopes = mirrors_.ClosureScopes(function);
    if (scopeIndex < 0 || scopeIndex >= static_cast<int>(scopes.size())) return OJson();
    int type = scopes[scopeIndex].first;
    int handle = mirrors_.AddRemote(scopes[scopeIndex].second, IsTransientScope(type));
    OJson mirror{{"type", type}, {"index", scopeIndex}};
    mirror["object"] = inlineObject ? writer.Mirror(handle) : writer.Ref(handle);
    mirror["text"] = "#<ScopeMirror>";
    return mirror;
  }
  int index = 0;
  for (const nlohmann::json& scope : Frames()[frameIndex].value("scopeChain", nlohmann::json::array())) {
    int type = LegacyScopeType(scope.value("type", std::string()));
    if (type < 0) continue;
    if (index++ != scopeIndex) continue;
    int handle = mirrors_.AddRemote(scope.value("object", nlohmann::json::object()), IsTransientScope(type));
    OJson mirror{{"type", type}, {"index", scopeIndex}, {"frameIndex", frameIndex}};
    mirror["object"] = inlineObject ? writer.Mirror(handle) : writer.Ref(handle);
    mirror["text"] = "#<ScopeMirror>";
    return mirror;
  }
  return OJson();
}

bool LegacyDebugger::ResolveFrame(Request& request, const char* member, int& frame) {
  frame = selectedFrame_;
  if (request.HasArguments() && request.Arguments().contains(member)) {
    if (!ReadInt(request.Arguments()[member], frame)) {
      request.Fail("TypeError: Debugger: Invalid frame index.");
      return false;
    }
  }
  if (frame < 0 || frame >= FrameCount()) {
    request.Fail(FrameCount() == 0 ? "Error: Debugger: No scopes" : "TypeError: Debugger: Invalid frame index.");
    return false;
  }
  return true;
}

bool LegacyDebugger::ResolveScopeOwner(Request& request, int& frame, int& function) {
  function = -1;
  if (!request.HasArguments() || !request.Arguments().contains("functionHandle")) return ResolveFrame(request, "frameNumber", frame);
  frame = -1;
  const nlohmann::json& handle = request.Arguments()["functionHandle"];
  if (!handle.is_number()) {
    request.Fail("Error: Debugger: Function handle must be a number");
    return false;
  }
  // A frame's function is known by name and place only: it has no object to read scopes from.
  if (!ReadInt(handle, function) || !mirrors_.Has(function) || !mirrors_.Remote(function)) {
    request.Fail("Error: Debugger: Failed to find function object by handle");
    return false;
  }
  if (mirrors_.TypeOf(function) != "function") {
    request.Fail("Error: Debugger: Value of non-function type is found by handle");
    return false;
  }
  return true;
}

void LegacyDebugger::Backtrace(Request& request) {
  int total = FrameCount();
  int from = 0, to = 10;
  bool bottom = false;
  if (request.HasArguments()) {
    const nlohmann::json& arguments = request.Arguments();
    int value = 0;
    if (IsTruthy(arguments.value("fromFrame", nlohmann::json())) && ReadInt(arguments["fromFrame"], value)) from = value;
    if (IsTruthy(arguments.value("toFrame", nlohmann::json())) && ReadInt(arguments["toFrame"], value)) to = value;
    bottom = IsTruthy(arguments.value("bottom", nlohmann::json()));
  }
  if (total == 0) return request.Body(OJson{{"totalFrames", 0}});
  if (bottom) {
    int newFrom = total - to, newTo = total - from;
    from = newFrom;
    to = newTo;
  }
  if (from < 0 || to < 0) return request.Fail("Invalid frame number");
  if (to > total) to = total;
  if (from >= to) return request.Fail("Invalid frame range");
  OJson frames = OJson::array();
  for (int i = from; i < to; ++i) frames.push_back(FrameMirror(request.writer, i));
  request.Body(OJson{{"fromFrame", from}, {"toFrame", to}, {"totalFrames", total}, {"frames", frames}});
}

void LegacyDebugger::SelectFrame(Request& request) {
  if (FrameCount() == 0) return request.Fail("No frames");
  if (request.HasArguments()) {
    int number = -1;
    if (!ReadInt(request.Arguments().value("number", nlohmann::json()), number) || number < 0 || number >= FrameCount())
      return request.Fail("Invalid frame number");
    selectedFrame_ = number;
  }
  request.Body(FrameMirror(request.writer, selectedFrame_));
}

void LegacyDebugger::Scopes(Request& request) {
  int frame = 0, function = -1;
  if (!ResolveScopeOwner(request, frame, function)) return;
  bool inlineObject = IsTruthy(request.Arguments().value("inlineRefs", nlohmann::json())) ||
                      IsTruthy(request.Arguments().value("compactFormat", nlohmann::json()));
  OJson scopes = OJson::array();
  for (int i = 0;; ++i) {
    OJson scope = ScopeMirror(request.writer, frame, function, i, inlineObject);
    if (scope.is_null()) break;
    scopes.push_back(std::move(scope));
  }
  int total = static_cast<int>(scopes.size());
  request.Body(OJson{{"fromScope", 0}, {"toScope", total}, {"totalScopes", total}, {"scopes", scopes}});
}

void LegacyDebugger::Scope(Request& request) {
  int frame = 0, function = -1;
  if (!ResolveScopeOwner(request, frame, function)) return;
  int number = 0;
  if (request.HasArguments() && request.Arguments().contains("number") && !ReadInt(request.Arguments()["number"], number))
    return request.Fail("Invalid scope number");
  bool inlineObject = IsTruthy(request.Arguments().value("inlineRefs", nlohmann::json())) ||
                      IsTruthy(request.Arguments().value("compactFormat", nlohmann::json()));
  OJson scope = number < 0 ? OJson() : ScopeMirror(request.writer, frame, function, number, inlineObject);
  if (scope.is_null()) return request.Fail("Invalid scope number");
  request.Body(std::move(scope));
}

// ---------------------------------------------------------------- values

void LegacyDebugger::Evaluate(Request& request) {
  if (!request.HasArguments()) return request.Fail("Missing arguments");
  const nlohmann::json& arguments = request.Arguments();
  nlohmann::json expression = arguments.value("expression", nlohmann::json());
  std::string text;
  if (expression.is_string()) text = expression.get<std::string>();
  else if (expression.is_number()) text = expression.dump();
  else return request.Fail("Failed to convert expression argument to string");
  bool global = IsTruthy(arguments.value("global", nlohmann::json()));
  bool hasFrame = arguments.contains("frame") && !arguments["frame"].is_null();
  if (global && hasFrame) return request.Fail("Arguments \"frame\" and \"global\" are exclusive");
  std::vector<Binding> bindings;
  if (arguments.contains("additional_context") && !ReadBindings(request, arguments["additional_context"], bindings)) return;
  std::string failure;
  nlohmann::json result;
  // Frame evaluation needs a stopped isolate; global evaluation works at any time.
  if (!global && !paused_) return request.Fail("No frames");
  if (global) {
    bool disableBreak = arguments.contains("disable_break") ? IsTruthy(arguments["disable_break"]) : false;
    if (!bindings.empty()) result = EvaluateWithBindings(text, std::string(), bindings, disableBreak, &failure);
    else result = session_.Call("Runtime.evaluate", {{"expression", text},
                                                {"objectGroup", std::string(kMirrorObjectGroup)},
                                                {"silent", true},
                                                {"disableBreaks", disableBreak}}, &failure);
  } else {
    int frame = selectedFrame_;
    if (hasFrame && !ReadInt(arguments["frame"], frame)) frame = -1;
    if (FrameCount() == 0) return request.Fail("No frames");
    if (frame < 0 || frame >= FrameCount()) return request.Fail("Invalid frame \"" + arguments.value("frame", nlohmann::json()).dump() + "\"");
    std::string callFrameId = Frames()[frame].value("callFrameId", std::string());
    if (!bindings.empty()) result = EvaluateWithBindings(text, callFrameId, bindings, true, &failure);
    else result = session_.Call("Debugger.evaluateOnCallFrame", {{"callFrameId", Frames()[frame].value("callFrameId", std::string())},
                                                           {"expression", text},
                                                           {"objectGroup", std::string(kMirrorObjectGroup)},
                                                           {"silent", true}}, &failure);
  }
  if (!result.is_object()) return request.Fail(failure);
  if (result.contains("exceptionDetails")) {
    const nlohmann::json& details = result["exceptionDetails"];
    if (details.contains("exception")) return request.Fail(mirrors_.TextOf(mirrors_.AddRemote(details["exception"])));
    return request.Fail(details.value("text", std::string("Uncaught")));
  }
  request.Body(request.writer.Mirror(mirrors_.AddRemote(result.value("result", nlohmann::json::object()))));
}

bool LegacyDebugger::ReadBindings(Request& request, const nlohmann::json& context, std::vector<Binding>& bindings) {
  if (!context.is_array()) return true;
  for (size_t i = 0; i < context.size(); ++i) {
    const nlohmann::json& element = context[i];
    if (!element.is_object() || !element.contains("name") || !element["name"].is_string()) {
      request.Fail("Context element #" + std::to_string(i) + " doesn't contain name:string property");
      return false;
    }
    Binding binding;
    binding.name = element["name"].get<std::string>();
    std::string type = element.value("type", nlohmann::json()).is_string() ? element["type"].get<std::string>() : std::string();
    if (element.contains("handle")) {
      int handle = 0;
      const nlohmann::json* remote = ReadInt(element["handle"], handle) ? mirrors_.Remote(handle) : nullptr;
      if (!remote) {
        request.Fail("Error: Debugger: Failed to resolve value by handle, ' #" +
                     (element["handle"].is_string() ? element["handle"].get<std::string>() : element["handle"].dump()) + "# not found");
        return false;
      }
      binding.argument = CallArgumentOf(*remote);
    } else if (element.contains("stringDescription")) {
      if (type != "boolean" && type != "number" && type != "string") {
        request.Fail("Error: Debugger: Unknown type");
        return false;
      }
      const nlohmann::json& description = element["stringDescription"];
      binding.argument = {{"value", description.is_string() ? description.get<std::string>() : description.dump()}};
      binding.conversion = type;
    } else if (element.contains("value")) {
      binding.argument = {{"value", element["value"]}};
    } else if (type == "undefined") {
      binding.argument = nlohmann::json::object();
    } else if (type == "null") {
      binding.argument = {{"value", nullptr}};
    } else {
      request.Fail("Error: Debugger: Failed to parse value description");
      return false;
    }
    if (!IsBindableName(binding.name)) continue;
    // A name given twice has the last value given.
    auto same = std::find_if(bindings.begin(), bindings.end(), [&](const Binding& b) { return b.name == binding.name; });
    if (same != bindings.end()) *same = std::move(binding);
    else bindings.push_back(std::move(binding));
  }
  return true;
}

nlohmann::json LegacyDebugger::EvaluateWithBindings(const std::string& text, const std::string& callFrameId,
                                                    const std::vector<Binding>& bindings, bool disableBreak,
                                                    std::string* failure) {
  // An arrow function made where the expression is evaluated, whose parameters are the names: its
  // direct eval sees them over the frame's own scope, with the frame's this and arguments.
  std::string parameters;
  nlohmann::json conversions = nlohmann::json::array();
  nlohmann::json values = nlohmann::json::array();
  for (const Binding& binding : bindings) {
    parameters += (parameters.empty() ? "" : ", ") + binding.name;
    conversions.push_back(binding.conversion);
    values.push_back(binding.argument);
  }
  std::string wrapper = "((" + parameters + ") => eval(" + nlohmann::json(text).dump() + "))";
  nlohmann::json made = callFrameId.empty()
                            ? session_.Call("Runtime.evaluate", {{"expression", wrapper}, {"objectGroup", std::string(kMirrorObjectGroup)}, {"silent", true}}, failure)
                            : session_.Call("Debugger.evaluateOnCallFrame", {{"callFrameId", callFrameId}, {"expression", wrapper},
                                                                            {"objectGroup", std::string(kMirrorObjectGroup)}, {"silent", true}}, failure);
  if (!made.is_object() || made.contains("exceptionDetails")) return made;
  nlohmann::json arguments = nlohmann::json::array({{{"value", conversions}}});
  for (const nlohmann::json& value : values) arguments.push_back(value);
  if (disableBreak) session_.Call("Debugger.setSkipAllPauses", {{"skip", true}});
  nlohmann::json result = session_.Call(
      "Runtime.callFunctionOn",
      {{"objectId", made["result"].value("objectId", std::string())},
       {"functionDeclaration",
        "function (conversions) {\n"
        "  var values = [];\n"
        "  for (var i = 1; i < arguments.length; ++i) {\n"
        "    var kind = conversions[i - 1], value = arguments[i];\n"
        "    values.push(kind === 'number' ? Number(value) : kind === 'boolean' ? Boolean(value) : kind === 'string' ? String(value) : value);\n"
        "  }\n"
        "  return Reflect.apply(this, undefined, values);\n"
        "}"},
       {"arguments", arguments},
       {"objectGroup", std::string(kMirrorObjectGroup)},
       {"silent", true}},
      failure);
  if (disableBreak) session_.Call("Debugger.setSkipAllPauses", {{"skip", false}});
  return result;
}

void LegacyDebugger::Lookup(Request& request) {
  if (!request.HasArguments()) return request.Fail("Missing arguments");
  const nlohmann::json& handles = request.Arguments().value("handles", nlohmann::json());
  if (!handles.is_array()) return request.Fail("Argument \"handles\" missing");
  bool includeSource = IsTruthy(request.Arguments().value("includeSource", nlohmann::json()));
  std::vector<int> positive, negative;
  for (const nlohmann::json& value : handles) {
    int handle = 0;
    if (!ReadInt(value, handle) || !mirrors_.Has(handle) || mirrors_.TypeOf(handle) == "context")
      return request.Fail("Object #" + (value.is_string() ? value.get<std::string>() : value.dump()) + "# not found");
    std::vector<int>& list = handle < 0 ? negative : positive;
    if (std::find(list.begin(), list.end(), handle) == list.end()) list.push_back(handle);
  }
  std::sort(positive.begin(), positive.end());
  OJson body = OJson::object();
  for (int handle : positive) body[std::to_string(handle)] = request.writer.Mirror(handle, includeSource);
  for (int handle : negative) body[std::to_string(handle)] = request.writer.Mirror(handle, includeSource);
  request.Body(std::move(body));
}

void LegacyDebugger::Scripts(Request& request) {
  int types = 4;
  std::vector<int> ids;
  bool includeSource = false, hasIds = false;
  nlohmann::json filter;
  if (request.HasArguments()) {
    const nlohmann::json& arguments = request.Arguments();
    if (arguments.contains("types") && (!ReadInt(arguments["types"], types) || types < 0))
      return request.Fail("Invalid types \"" + arguments["types"].dump() + "\"");
    if (arguments.contains("ids") && arguments["ids"].is_array()) {
      hasIds = true;
      for (const nlohmann::json& id : arguments["ids"]) {
        int value = 0;
        if (ReadInt(id, value)) ids.push_back(value);
      }
    }
    includeSource = IsTruthy(arguments.value("includeSource", nlohmann::json()));
    filter = arguments.value("filter", nlohmann::json());
  }
  std::vector<int> chosen;
  if (types & 4) {
    for (const auto& entry : scripts_.All()) {
      const LegacyScript& script = entry.second;
      if (hasIds && std::find(ids.begin(), ids.end(), script.id) == ids.end()) continue;
      if (!filter.is_null()) {
        std::string text = filter.is_string() ? filter.get<std::string>() : filter.dump();
        int number = 0;
        bool byId = ReadInt(filter, number) && number != 0 && script.id == number;
        bool byName = !(filter.is_number() && number == 0) && script.name.find(text) != std::string::npos;
        if (!byId && !byName) continue;
      }
      chosen.push_back(script.id);
    }
  }
  OJson body = OJson::array();
  for (int id : chosen) body.push_back(request.writer.Mirror(mirrors_.AddScript(id), includeSource));
  request.Body(std::move(body));
}

void LegacyDebugger::Source(Request& request) {
  int frame = selectedFrame_;
  const nlohmann::json& arguments = request.Arguments();
  if (request.HasArguments() && arguments.contains("frame") && !ReadInt(arguments["frame"], frame)) frame = -1;
  if (FrameCount() == 0) return request.Fail("No source");
  if (frame < 0 || frame >= FrameCount()) return request.Fail("Invalid frame \"" + arguments.value("frame", nlohmann::json()).dump() + "\"");
  int scriptId = 0;
  ReadInt(Frames()[frame]["location"].value("scriptId", nlohmann::json()), scriptId);
  LegacyScript* script = scripts_.WithSource(scriptId);
  if (!script) return request.Fail("No source");
  int total = static_cast<int>(script->lineStarts.size());
  int first = script->lineOffset, end = script->lineOffset + total;
  int fromLine = first, toLine = end;
  if (request.HasArguments()) {
    if (arguments.contains("fromLine") && !ReadInt(arguments["fromLine"], fromLine)) return request.Fail("Invalid line interval");
    if (arguments.contains("toLine") && !ReadInt(arguments["toLine"], toLine)) return request.Fail("Invalid line interval");
  }
  if (fromLine >= end || toLine <= first || fromLine > toLine) return request.Fail("Invalid line interval");
  fromLine = std::max(fromLine, first);
  toLine = std::min(toLine, end);
  int fromPosition = script->lineStarts[fromLine - first];
  int toPosition = toLine - first < total ? script->lineStarts[toLine - first] : static_cast<int>(script->source.size());
  // The slice stops before the terminator of its last line.
  while (toPosition > fromPosition && (script->source[toPosition - 1] == u'\n' || script->source[toPosition - 1] == u'\r')) --toPosition;
  request.Body(OJson{{"fromLine", fromLine},
                     {"toLine", toLine},
                     {"fromPosition", fromPosition},
                     {"toPosition", toPosition},
                     {"totalLines", total},
                     {"source", scripts_.Slice(*script, fromPosition, toPosition)}});
}

void LegacyDebugger::CollectGarbage(Request& request) {
  if (!request.HasArguments()) return request.Fail("TypeError: Cannot read property 'type' of undefined");
  v8::HeapStatistics before, after;
  isolate_->GetHeapStatistics(&before);
  isolate_->LowMemoryNotification();
  isolate_->GetHeapStatistics(&after);
  request.Body(OJson{{"before", before.used_heap_size()}, {"after", after.used_heap_size()}});
}

void LegacyDebugger::Version(Request& request) { request.Body(OJson{{"V8Version", v8::V8::GetVersion()}}); }

// ---------------------------------------------------------------- events

OJson LegacyDebugger::EventScript(int scriptId) {
  LegacyScript* script = scripts_.Find(scriptId);
  if (!script) return OJson();
  return OJson{{"id", script->id},
               {"name", NameOrNull(script->name)},
               {"lineOffset", script->lineOffset},
               {"columnOffset", script->columnOffset},
               {"lineCount", script->LineCount()}};
}

void LegacyDebugger::SendBreakEvent(const std::vector<int>& breakpoints) {
  OJson body{{"invocationText", FrameCount() > 0 ? InvocationText(0) : std::string()}};
  if (FrameCount() > 0) {
    const nlohmann::json& location = Frames()[0].value("location", nlohmann::json::object());
    int scriptId = 0;
    ReadInt(location.value("scriptId", nlohmann::json()), scriptId);
    LegacyScript* script = scripts_.WithSource(scriptId);
    if (script) {
      int line = location.value("lineNumber", 0);
      body["sourceLine"] = line;
      body["sourceColumn"] = location.value("columnNumber", 0);
      body["sourceLineText"] = scripts_.LineText(*script, line);
      body["script"] = EventScript(scriptId);
    }
  }
  if (!breakpoints.empty()) body["breakpoints"] = breakpoints;
  OJson event{{"seq", NextSeq()}, {"type", "event"}, {"event", "break"}};
  event["body"] = std::move(body);
  Send(std::move(event));
}

void LegacyDebugger::SendExceptionEvent() {
  MirrorWriter writer(mirrors_, MirrorOptions());
  nlohmann::json data = pause_.value("data", nlohmann::json::object());
  OJson body{{"uncaught", data.value("uncaught", false)}};
  nlohmann::json exception = data;
  exception.erase("uncaught");
  body["exception"] = writer.Mirror(mirrors_.AddRemote(exception));
  if (FrameCount() > 0) {
    const nlohmann::json& location = Frames()[0].value("location", nlohmann::json::object());
    int scriptId = 0;
    ReadInt(location.value("scriptId", nlohmann::json()), scriptId);
    int line = location.value("lineNumber", 0);
    body["sourceLine"] = line;
    body["sourceColumn"] = location.value("columnNumber", 0);
    LegacyScript* script = scripts_.WithSource(scriptId);
    body["sourceLineText"] = script ? scripts_.LineText(*script, line) : std::string();
    if (script) body["script"] = EventScript(scriptId);
  } else {
    body["sourceLine"] = -1;
  }
  OJson event{{"seq", NextSeq()}, {"type", "event"}, {"event", "exception"}, {"success", true}};
  event["body"] = std::move(body);
  event["refs"] = writer.Refs();
  Send(std::move(event));
}

}  // namespace ES
