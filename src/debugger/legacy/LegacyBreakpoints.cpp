/*
 * Keeps the numbered breakpoints of the legacy protocol and maps them onto shared inspector
 * breakpoints. Requests edit the list, while Arm and Disarm take and give back a counted share of
 * the inspector breakpoint for a place, which is created with the first share and removed with the
 * last. At a pause Stopping goes the other way, from inspector ids to legacy numbers, and applies
 * conditions and ignore counts here, since the inspector is not told of them. Before Attach,
 * breakpoints and exception flags are only remembered.
 */
#include "debugger/legacy/LegacyBreakpoints.h"

#include <algorithm>

#include "debugger/inspector/InspectorSession.h"

namespace ES {

void LegacyBreakpoints::Attach() {
  // Must come first: Arm and ApplyExceptionFlags do nothing while this is false.
  attached_ = true;
  ApplyExceptionFlags();
  // No error text is asked for. A breakpoint the inspector refuses stays in the list with an empty
  // key, so a later Attach tries it again.
  for (Breakpoint& breakpoint : breakpoints_)
    if (breakpoint.active) Arm(breakpoint, nullptr);
}

void LegacyBreakpoints::Detach() {
  // The active flags are left as they are, because the next Attach reads them to decide what to
  // arm. Disarm does nothing for an entry without a key.
  for (Breakpoint& breakpoint : breakpoints_) Disarm(breakpoint);
  attached_ = false;
}

void LegacyBreakpoints::OnResolved(const nlohmann::json& params) {
  std::string id = params.value("breakpointId", std::string());
  for (auto& entry : inspectorBreakpoints_) {
    // The map is keyed by place and not by inspector id, so the entry has to be searched for.
    if (entry.second.id != id) continue;
    const nlohmann::json& location = params.value("location", nlohmann::json::object());
    int scriptId = 0;
    ReadInt(location.value("scriptId", nlohmann::json()), scriptId);
    // Added to the known locations and not put in their place: one url or pattern can match
    // several scripts.
    entry.second.locations.push_back(OJson{{"line", location.value("lineNumber", 0)},
                                           {"column", location.value("columnNumber", 0)},
                                           {"script_id", scriptId}});
  }
}

void LegacyBreakpoints::ForgetScript(int scriptId) {
  for (auto& shared : inspectorBreakpoints_) {
    std::vector<OJson>& locations = shared.second.locations;
    // Only the locations go. The inspector breakpoint and its user count stay, so a script
    // compiled later can still resolve it.
    locations.erase(
        std::remove_if(locations.begin(), locations.end(),
                       [scriptId](const OJson& location) { return location.value("script_id", 0) == scriptId; }),
        locations.end());
  }
}

std::vector<int> LegacyBreakpoints::Stopping(const nlohmann::json& hitBreakpoints, const std::string& topCallFrameId,
                                             bool* hitAny) {
  std::vector<int> stopping;
  *hitAny = false;
  if (!hitBreakpoints.is_array()) return stopping;
  for (const nlohmann::json& hit : hitBreakpoints) {
    // Asking a JSON value that is not a string for one throws, so such entries are passed over.
    if (!hit.is_string()) continue;
    for (auto& entry : inspectorBreakpoints_) {
      if (entry.second.id != hit.get<std::string>()) continue;
      for (Breakpoint& breakpoint : breakpoints_) {
        // Several legacy breakpoints can hold the same key, so one inspector hit may yield several
        // numbers, in creation order. An entry that is not armed has an empty key and matches no
        // place.
        if (breakpoint.key != entry.first || !breakpoint.active) continue;
        *hitAny = true;
        // A failed condition leaves both counts untouched, but hitAny is already set, so the
        // caller can tell a held breakpoint from a pause with another cause.
        if (!ConditionPasses(breakpoint, topCallFrameId)) continue;
        ++breakpoint.hitCount;
        // With an ignoreCount of 2 the first two hits take ignoreLeft to 1 and 0 and do not stop;
        // the third stops, with hitCount at 3.
        if (breakpoint.ignoreLeft > 0) {
          --breakpoint.ignoreLeft;
          continue;
        }
        stopping.push_back(breakpoint.number);
      }
    }
  }
  return stopping;
}

void LegacyBreakpoints::DeactivateAll() {
  for (Breakpoint& breakpoint : breakpoints_) {
    // Giving back the share would not be enough: the next Attach arms whatever is still marked
    // active. The entries stay listed and can be enabled again.
    breakpoint.active = false;
    Disarm(breakpoint);
  }
  breakOnAll_ = false;
  breakOnUncaught_ = false;
  // Sent after both flags are cleared, so that the state works out as "none".
  ApplyExceptionFlags();
}

// The pointer leads into the vector, so adding or erasing a breakpoint can invalidate it. An
// unknown number gives null.
LegacyBreakpoints::Breakpoint* LegacyBreakpoints::FindBreakpoint(int number) {
  for (Breakpoint& breakpoint : breakpoints_)
    if (breakpoint.number == number) return &breakpoint;
  return nullptr;
}

bool LegacyBreakpoints::Arm(Breakpoint& breakpoint, std::string* error) {
  // Being armed already, or not attached yet, counts as success. A breakpoint can thus be set
  // before Attach, which arms it later.
  if (!breakpoint.key.empty() || !attached_) return true;
  std::string column = breakpoint.hasColumn ? std::to_string(breakpoint.column) : "-";
  std::string key = breakpoint.type + ":" + std::to_string(breakpoint.line) + ":" + column + ":" +
                    (breakpoint.type == "scriptId" ? std::to_string(breakpoint.scriptId) : breakpoint.target);
  // Creates an entry with no users when the place is new. Such an entry must not outlive a failed
  // call, or ActualLocations and the id searches would meet one without an id.
  InspectorBreakpoint& shared = inspectorBreakpoints_[key];
  if (shared.users == 0) {
    nlohmann::json params{{"lineNumber", breakpoint.line}};
    if (breakpoint.hasColumn) params["columnNumber"] = breakpoint.column;
    std::string failure;
    nlohmann::json result;
    if (breakpoint.type == "scriptId") {
      // The protocol writes script ids as strings, while the breakpoint keeps a number.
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
      // A script name is matched as a whole url, a pattern as a regular expression; both can also
      // apply to scripts not compiled yet.
      params[breakpoint.type == "scriptName" ? "url" : "urlRegex"] = breakpoint.target;
      result = session_.Call("Debugger.setBreakpointByUrl", params, &failure);
      if (result.is_object()) {
        shared.id = result.value("breakpointId", std::string());
        shared.locations.clear();
        // These are the places in scripts known now. Later ones arrive through OnResolved, which
        // finds this entry by the id stored above.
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
      // From here on the reference shared is dangling, so nothing below may use it on this path.
      inspectorBreakpoints_.erase(key);
      if (error) *error = "Error: Debugger: " + failure;
      return false;
    }
  }
  // Counted only after success, and together with the key: a breakpoint with a key owns exactly
  // one share, which Disarm gives back.
  ++shared.users;
  breakpoint.key = key;
  return true;
}

void LegacyBreakpoints::Disarm(Breakpoint& breakpoint) {
  if (breakpoint.key.empty()) return;
  auto shared = inspectorBreakpoints_.find(breakpoint.key);
  // Cleared before the early returns below, so a second Disarm of the same breakpoint cannot give
  // back a share twice.
  breakpoint.key.clear();
  if (shared == inspectorBreakpoints_.end()) return;
  // With two breakpoints at one place the first call takes users from 2 to 1 and ends here; the
  // second reaches 0 and removes the inspector breakpoint.
  if (--shared->second.users > 0) return;
  session_.Call("Debugger.removeBreakpoint", {{"breakpointId", shared->second.id}});
  inspectorBreakpoints_.erase(shared);
}

OJson LegacyBreakpoints::ActualLocations(const Breakpoint& breakpoint) {
  OJson locations = OJson::array();
  // A breakpoint that is not armed has an empty key, finds no entry and reports an empty array.
  auto shared = inspectorBreakpoints_.find(breakpoint.key);
  if (shared != inspectorBreakpoints_.end())
    for (const OJson& location : shared->second.locations) locations.push_back(location);
  return locations;
}

bool LegacyBreakpoints::ConditionPasses(const Breakpoint& breakpoint, const std::string& callFrameId) {
  // A condition that is not a string is not evaluated either and lets the breakpoint stop.
  if (!breakpoint.condition.is_string() || breakpoint.condition.get<std::string>().empty()) return true;
  // Without a frame there is nowhere to evaluate, and the breakpoint stops as if it had no
  // condition.
  if (callFrameId.empty()) return true;
  // The line break before the closing parenthesis keeps a trailing "//" comment in the condition
  // from swallowing it. The double negation makes the result a plain boolean, which is what the
  // read below expects.
  nlohmann::json result = session_.Call("Debugger.evaluateOnCallFrame",
                                        {{"callFrameId", callFrameId},
                                         {"expression", "!!(" + breakpoint.condition.get<std::string>() + "\n)"},
                                         {"returnByValue", true},
                                         {"silent", true}});
  // An exception while evaluating counts as false.
  if (!result.is_object() || result.contains("exceptionDetails")) return false;
  return result["result"].value("value", false);
}

void LegacyBreakpoints::ApplyExceptionFlags() {
  if (!attached_) return;
  // The inspector has one state for the two legacy flags, so "all" wins when both are set.
  // Clearing it later falls back to "uncaught" if that flag is still on.
  std::string state = breakOnAll_ ? "all" : breakOnUncaught_ ? "uncaught" : "none";
  session_.Call("Debugger.setPauseOnExceptions", {{"state", state}});
}

OJson LegacyBreakpoints::Describe(const Breakpoint& breakpoint) {
  OJson description{{"number", breakpoint.number}, {"line", breakpoint.line}};
  description["column"] = breakpoint.hasColumn ? OJson(breakpoint.column) : OJson(nullptr);
  description["groupId"] = breakpoint.groupId;
  description["hit_count"] = breakpoint.hitCount;
  description["active"] = breakpoint.active;
  description["condition"] = breakpoint.condition;
  // This is the count as it was set; how many hits are still to be ignored (ignoreLeft) is not
  // reported.
  description["ignoreCount"] = breakpoint.ignoreCount;
  description["actual_locations"] = ActualLocations(breakpoint);
  description["type"] = breakpoint.type;
  if (breakpoint.type == "scriptId")
    description["script_id"] = breakpoint.scriptId;
  else if (breakpoint.type == "scriptName")
    description["script_name"] = breakpoint.target;
  else
    description["script_regexp"] = breakpoint.target;
  return description;
}

// Works on a local breakpoint until everything is checked and armed, so a failed request leaves
// neither a list entry nor a used number behind.
void LegacyBreakpoints::SetBreakpoint(LegacyCommand& request) {
  if (!request.HasArguments()) return request.Fail("Missing arguments");
  const nlohmann::json& arguments = request.Arguments();
  nlohmann::json type = arguments.value("type", nlohmann::json());
  nlohmann::json target = arguments.value("target", nlohmann::json());
  // The target is checked for null alone, so 0 or an empty string passes this test and is judged
  // by its type below.
  if (!IsTruthy(type) || target.is_null()) return request.Fail("Missing argument \"type\" or \"target\"");
  std::string typeName = type.is_string() ? type.get<std::string>() : type.dump();
  Breakpoint breakpoint;
  int line = 0;
  if (arguments.contains("line") && !ReadInt(arguments["line"], line))
    return request.Fail("TypeError: Debugger: Parameters have wrong types.");
  breakpoint.line = line;
  // A null column means the same as none.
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
      nlohmann::json result = session_.Call("Runtime.evaluate",
                                            {{"expression", target.get<std::string>()},
                                             {"objectGroup", std::string(kMirrorObjectGroup)},
                                             {"silent", true}},
                                            &failure);
      // Two kinds of failure are told apart: the call itself was refused, or the expression threw.
      // In the second case the thrown value enters the mirror table to get its text.
      if (!result.is_object())
        return request.Fail("Error: \"" + failure + "\" evaluating \"" + target.get<std::string>() + "\"");
      if (result.contains("exceptionDetails")) {
        int handle = mirrors_.AddRemote(result["exceptionDetails"].value("exception", nlohmann::json::object()));
        return request.Fail("Error: \"" + mirrors_.TextOf(handle) + "\" evaluating \"" + target.get<std::string>() +
                            "\"");
      }
      function = result["result"];
      if (function.value("type", std::string()) != "function")
        return request.Fail("\"" + target.get<std::string>() + "\" does not evaluate to a function");
    } else {
      int handle = 0;
      if (!ReadInt(target, handle) || !mirrors_.Has(handle))
        return request.Fail("Object #" + (target.is_string() ? target.get<std::string>() : target.dump()) +
                            "# not found");
      const nlohmann::json* remote = mirrors_.Remote(handle);
      if (!remote || remote->value("type", std::string()) != "function")
        return request.Fail("Object #" + std::to_string(handle) + "# is not a function");
      function = *remote;
    }
    // The function's place is read from the internal property "[[FunctionLocation]]", which V8
    // lists beside the ordinary properties.
    nlohmann::json properties = session_.Call(
        "Runtime.getProperties", {{"objectId", function.value("objectId", std::string())}, {"ownProperties", true}});
    bool located = false;
    for (const nlohmann::json& internal : properties.is_object()
                                              ? properties.value("internalProperties", nlohmann::json::array())
                                              : nlohmann::json::array()) {
      if (internal.value("name", std::string()) != "[[FunctionLocation]]") continue;
      const nlohmann::json location = internal["value"].value("value", nlohmann::json::object());
      if (!ReadInt(location.value("scriptId", nlohmann::json()), breakpoint.scriptId)) continue;
      int functionLine = location.value("lineNumber", 0), functionColumn = location.value("columnNumber", 0);
      if (breakpoint.line == 0) breakpoint.column = (breakpoint.hasColumn ? breakpoint.column : 0) + functionColumn;
      breakpoint.hasColumn = breakpoint.hasColumn || breakpoint.line == 0;
      breakpoint.line += functionLine;
      located = true;
    }
    // A function without a script position, such as a built-in, ends here.
    if (!located) return request.Fail("Error: Debugger: Cannot set break point in native code.");
    // The position is absolute by now, so the breakpoint is kept and reported as one by script id,
    // whatever type was asked for.
    breakpoint.type = "scriptId";
  } else {
    return request.Fail("Illegal type \"" + typeName + "\"");
  }
  // The breakpoint keeps an OJson while the arguments are nlohmann::json, so the value is carried
  // over as text.
  if (arguments.contains("condition")) breakpoint.condition = OJson::parse(arguments["condition"].dump());
  if (arguments.contains("groupId")) breakpoint.groupId = OJson::parse(arguments["groupId"].dump());
  if (arguments.contains("ignoreCount") &&
      (!ReadInt(arguments["ignoreCount"], breakpoint.ignoreCount) || breakpoint.ignoreCount < 0))
    return request.Fail("Error: Debugger: Invalid argument");
  breakpoint.ignoreLeft = breakpoint.ignoreCount;
  breakpoint.active = !arguments.contains("enabled") || IsTruthy(arguments["enabled"]);
  breakpoint.number = nextBreakpoint_;
  std::string failure;
  // Arm writes the key into this local object. After it succeeds nothing may fail before
  // push_back, or the share would have no owner to give it back.
  if (breakpoint.active && !Arm(breakpoint, &failure)) return request.Fail(failure);
  ++nextBreakpoint_;
  breakpoints_.push_back(breakpoint);
  OJson body{{"type", breakpoint.type}, {"breakpoint", breakpoint.number}};
  if (breakpoint.type == "scriptId")
    body["script_id"] = breakpoint.scriptId;
  else if (breakpoint.type == "scriptName")
    body["script_name"] = breakpoint.target;
  else
    body["script_regexp"] = breakpoint.target;
  body["line"] = breakpoint.line;
  body["column"] = breakpoint.hasColumn ? OJson(breakpoint.column) : OJson(nullptr);
  body["actual_locations"] = ActualLocations(breakpoints_.back());
  request.Body(std::move(body));
}

void LegacyBreakpoints::ChangeBreakpoint(LegacyCommand& request) {
  if (!request.HasArguments()) return request.Fail("Missing arguments");
  const nlohmann::json& arguments = request.Arguments();
  int number = 0;
  if (!ReadInt(arguments.value("breakpoint", nlohmann::json()), number) || number == 0)
    return request.Fail("Missing argument \"breakpoint\"");
  Breakpoint* breakpoint = FindBreakpoint(number);
  // A bad count fails even when the number is unknown, while a good one is then silently dropped.
  if (arguments.contains("ignoreCount")) {
    int count = 0;
    if (!ReadInt(arguments["ignoreCount"], count) || count < 0)
      return request.Fail("Error: Debugger: Invalid argument");
    // Setting the count also starts it afresh, whatever was left of the old one.
    if (breakpoint) breakpoint->ignoreCount = breakpoint->ignoreLeft = count;
  }
  if (arguments.contains("condition")) {
    // Of the three changes only this one reports an unknown number, in the words of a JavaScript
    // error.
    if (!breakpoint) return request.Fail("TypeError: Cannot read property 'setCondition' of undefined");
    const nlohmann::json& condition = arguments["condition"];
    // An empty string takes the condition away; null is the stored form of having none.
    breakpoint->condition =
        condition.is_string() && condition.get<std::string>().empty() ? OJson(nullptr) : OJson::parse(condition.dump());
  }
  if (arguments.contains("enabled") && breakpoint) {
    bool enabled = IsTruthy(arguments["enabled"]);
    // Only a real change of state reaches the inspector; enabling an active breakpoint again has
    // no effect.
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

void LegacyBreakpoints::ClearBreakpoint(LegacyCommand& request) {
  if (!request.HasArguments()) return request.Fail("Missing arguments");
  int number = 0;
  if (!ReadInt(request.Arguments().value("breakpoint", nlohmann::json()), number) || number == 0)
    return request.Fail("Missing argument \"breakpoint\"");
  auto found = std::find_if(breakpoints_.begin(), breakpoints_.end(),
                            [number](const Breakpoint& b) { return b.number == number; });
  if (found == breakpoints_.end()) return request.Fail("Error: Debugger: Invalid breakpoint");
  // Has to precede the erase: the key in this entry is what leads to the share.
  Disarm(*found);
  breakpoints_.erase(found);
  request.Body(OJson{{"breakpoint", number}});
}

void LegacyBreakpoints::ClearBreakpointGroup(LegacyCommand& request) {
  if (!request.HasArguments()) return request.Fail("Missing arguments");
  nlohmann::json group = request.Arguments().value("groupId", nlohmann::json());
  if (!IsTruthy(group)) return request.Fail("Missing argument \"groupId\"");
  // Converted once to the type of the stored group ids, so the two can be compared directly.
  OJson group2 = OJson::parse(group.dump());
  OJson removed = OJson::array();
  for (auto it = breakpoints_.begin(); it != breakpoints_.end();) {
    if (it->groupId == group2) {
      removed.push_back(it->number);
      Disarm(*it);
      // Erasing returns the next element, so the iterator moves on only in the other branch. A
      // group nobody uses succeeds with an empty list.
      it = breakpoints_.erase(it);
    } else {
      ++it;
    }
  }
  request.Body(OJson{{"breakpoints", removed}});
}

void LegacyBreakpoints::ListBreakpoints(LegacyCommand& request) {
  OJson list = OJson::array();
  for (const Breakpoint& breakpoint : breakpoints_) list.push_back(Describe(breakpoint));
  request.Body(OJson{
      {"breakpoints", list}, {"breakOnExceptions", breakOnAll_}, {"breakOnUncaughtExceptions", breakOnUncaught_}});
}

void LegacyBreakpoints::SetExceptionBreak(LegacyCommand& request) {
  if (!request.HasArguments()) return request.Fail("Missing arguments");
  const nlohmann::json& arguments = request.Arguments();
  nlohmann::json type = arguments.value("type", nlohmann::json());
  if (!IsTruthy(type)) return request.Fail("Missing argument \"type\"");
  std::string typeName = type.is_string() ? type.get<std::string>() : type.dump();
  bool* flag = typeName == "all" ? &breakOnAll_ : typeName == "uncaught" ? &breakOnUncaught_ : nullptr;
  if (!flag) {
    // Fail and Body are independent, so this answer carries both a message and a body.
    request.Fail("Unknown \"type\":\"" + typeName + "\"");
    request.Body(OJson{{"type", typeName}, {"enabled", nullptr}});
    return;
  }
  // Without "enabled" the flag is flipped. With it only a real boolean will do, unlike the truthy
  // test of the breakpoint commands, and a refused value reports the flag unchanged.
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

}  // namespace ES
