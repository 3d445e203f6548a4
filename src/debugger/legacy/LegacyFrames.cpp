#include "debugger/legacy/LegacyFrames.h"

#include <algorithm>
#include <cctype>

#include "debugger/inspector/InspectorSession.h"
#include "debugger/inspector/InspectorText.h"
#include "debugger/legacy/FormalParameters.h"

namespace ES {

namespace {

std::string TwoDigits(int index) { return index < 10 ? "0" + std::to_string(index) : std::to_string(index); }

// Whether text can name a parameter: names that cannot are out of an expression's reach anyway.
bool IsBindableName(const std::string& text) {
  static const char* const kReserved[] = {
      "arguments", "await",      "break",     "case",   "catch",    "class",  "const",      "continue",
      "debugger",  "default",    "delete",    "do",     "else",     "enum",   "eval",       "export",
      "extends",   "false",      "finally",   "for",    "function", "if",     "implements", "import",
      "in",        "instanceof", "interface", "let",    "new",      "null",   "package",    "private",
      "protected", "public",     "return",    "static", "super",    "switch", "this",       "throw",
      "true",      "try",        "typeof",    "var",    "void",     "while",  "with",       "yield"};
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

}  // namespace

void LegacyFrames::Stop() {
  stopped_ = true;
  selectedFrame_ = 0;
}

void LegacyFrames::Resume() {
  stopped_ = false;
  pause_ = nlohmann::json();
}

const nlohmann::json& LegacyFrames::Frames() const {
  static const nlohmann::json kNone = nlohmann::json::array();
  if (!stopped_) return kNone;
  auto found = pause_.find("callFrames");
  return found != pause_.end() && found->is_array() ? *found : kNone;
}

int LegacyFrames::Count() const { return static_cast<int>(Frames().size()); }

std::string LegacyFrames::TopCallFrameId() const {
  return Count() > 0 ? Frames()[0].value("callFrameId", std::string()) : std::string();
}

bool LegacyFrames::TopLocation(int& scriptId, int& line, int& column) const {
  if (Count() == 0) return false;
  const nlohmann::json& location = Frames()[0].value("location", nlohmann::json::object());
  scriptId = 0;
  ReadInt(location.value("scriptId", nlohmann::json()), scriptId);
  line = location.value("lineNumber", 0);
  column = location.value("columnNumber", 0);
  return true;
}

void LegacyFrames::FrameArguments(int index, std::vector<std::pair<std::string, int>>& arguments,
                                  std::vector<std::pair<std::string, int>>& locals) {
  const nlohmann::json& frame = Frames()[index];
  std::vector<std::pair<std::string, int>> scope;
  for (const nlohmann::json& entry : frame.value("scopeChain", nlohmann::json::array())) {
    if (entry.value("type", std::string()) != "local") continue;
    nlohmann::json properties =
        session_.Call("Runtime.getProperties",
                      {{"objectId", entry["object"].value("objectId", std::string())}, {"ownProperties", true}});
    for (const nlohmann::json& property :
         properties.is_object() ? properties.value("result", nlohmann::json::array()) : nlohmann::json::array()) {
      std::string name = property.value("name", std::string());
      if (name != "__proto__" && property.contains("value"))
        scope.emplace_back(name, mirrors_.AddRemote(property["value"]));
    }
    break;
  }
  // The local scope holds parameters and locals alike: the function's source names its formal
  // parameters, and its arguments object tells how many were passed.
  FormalParameters formals;
  const nlohmann::json start = frame.value("functionLocation", nlohmann::json::object());
  int functionScript = 0;
  LegacyScript* script = ReadInt(start.value("scriptId", nlohmann::json()), functionScript)
                             ? scripts_.WithSource(functionScript)
                             : nullptr;
  int position = script ? scripts_.Position(*script, start.value("lineNumber", 0), start.value("columnNumber", 0)) : -1;
  if (position >= 0) formals = ReadFormalParameters(script->source, static_cast<size_t>(position));
  std::vector<std::string> names;
  for (const std::u16string& name : formals.names)
    names.push_back(ToUtf8(v8_inspector::StringView(reinterpret_cast<const uint16_t*>(name.data()), name.size())));
  std::vector<int> passed;
  if (formals.found && !formals.arrow) {
    nlohmann::json actual =
        session_.Call("Debugger.evaluateOnCallFrame", {{"callFrameId", frame.value("callFrameId", std::string())},
                                                       {"expression", "Array.prototype.slice.call(arguments)"},
                                                       {"objectGroup", std::string(kMirrorObjectGroup)},
                                                       {"silent", true}});
    std::string objectId = actual.is_object() && !actual.contains("exceptionDetails")
                               ? actual["result"].value("objectId", std::string())
                               : std::string();
    nlohmann::json elements =
        objectId.empty() ? nlohmann::json()
                         : session_.Call("Runtime.getProperties", {{"objectId", objectId}, {"ownProperties", true}});
    for (const nlohmann::json& element :
         elements.is_object() ? elements.value("result", nlohmann::json::array()) : nlohmann::json::array()) {
      int at = 0;
      if (ReadInt(element.value("name", nlohmann::json()), at) && at == static_cast<int>(passed.size()) &&
          element.contains("value"))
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

std::string LegacyFrames::InvocationText(int index) {
  const nlohmann::json& frame = Frames()[index];
  std::string text;
  nlohmann::json receiver = frame.value("this", nlohmann::json({{"type", "undefined"}}));
  std::string className = receiver.value("className", std::string());
  bool printed = false;
  if (className != "global" && className != "Window" &&
      !(receiver.value("type", std::string()) == "object" && className.empty())) {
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

std::string LegacyFrames::SourceAndPosition(int index) {
  const nlohmann::json& location = Frames()[index].value("location", nlohmann::json::object());
  int scriptId = 0;
  ReadInt(location.value("scriptId", nlohmann::json()), scriptId);
  LegacyScript* script = scripts_.WithSource(scriptId);
  if (!script) return "[no source]";
  int line = location.value("lineNumber", 0), column = location.value("columnNumber", 0);
  return (script->name.empty() ? std::string("[unnamed]") : script->name) + " line " + std::to_string(line + 1) +
         " column " + std::to_string(column + 1) + " (position " +
         std::to_string(scripts_.Position(*script, line, column) + 1) + ")";
}

OJson LegacyFrames::FrameMirror(MirrorWriter& writer, int index) {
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

OJson LegacyFrames::ScopeMirror(MirrorWriter& writer, int frameIndex, int function, int scopeIndex, bool inlineObject) {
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

bool LegacyFrames::ResolveFrame(LegacyCommand& request, const char* member, int& frame) {
  frame = selectedFrame_;
  if (request.HasArguments() && request.Arguments().contains(member)) {
    if (!ReadInt(request.Arguments()[member], frame)) {
      request.Fail("TypeError: Debugger: Invalid frame index.");
      return false;
    }
  }
  if (frame < 0 || frame >= Count()) {
    request.Fail(Count() == 0 ? "Error: Debugger: No scopes" : "TypeError: Debugger: Invalid frame index.");
    return false;
  }
  return true;
}

bool LegacyFrames::ResolveScopeOwner(LegacyCommand& request, int& frame, int& function) {
  function = -1;
  if (!request.HasArguments() || !request.Arguments().contains("functionHandle"))
    return ResolveFrame(request, "frameNumber", frame);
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

void LegacyFrames::Backtrace(LegacyCommand& request) {
  int total = Count();
  int from = 0, to = 10;
  bool bottom = false;
  if (request.HasArguments()) {
    const nlohmann::json& arguments = request.Arguments();
    int value = 0;
    if (IsTruthy(arguments.value("fromFrame", nlohmann::json())) && ReadInt(arguments["fromFrame"], value))
      from = value;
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

void LegacyFrames::SelectFrame(LegacyCommand& request) {
  if (Count() == 0) return request.Fail("No frames");
  if (request.HasArguments()) {
    int number = -1;
    if (!ReadInt(request.Arguments().value("number", nlohmann::json()), number) || number < 0 || number >= Count())
      return request.Fail("Invalid frame number");
    selectedFrame_ = number;
  }
  request.Body(FrameMirror(request.writer, selectedFrame_));
}

void LegacyFrames::Scopes(LegacyCommand& request) {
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

void LegacyFrames::Scope(LegacyCommand& request) {
  int frame = 0, function = -1;
  if (!ResolveScopeOwner(request, frame, function)) return;
  int number = 0;
  if (request.HasArguments() && request.Arguments().contains("number") &&
      !ReadInt(request.Arguments()["number"], number))
    return request.Fail("Invalid scope number");
  bool inlineObject = IsTruthy(request.Arguments().value("inlineRefs", nlohmann::json())) ||
                      IsTruthy(request.Arguments().value("compactFormat", nlohmann::json()));
  OJson scope = number < 0 ? OJson() : ScopeMirror(request.writer, frame, function, number, inlineObject);
  if (scope.is_null()) return request.Fail("Invalid scope number");
  request.Body(std::move(scope));
}

// ---------------------------------------------------------------- values

void LegacyFrames::Evaluate(LegacyCommand& request) {
  if (!request.HasArguments()) return request.Fail("Missing arguments");
  const nlohmann::json& arguments = request.Arguments();
  nlohmann::json expression = arguments.value("expression", nlohmann::json());
  std::string text;
  if (expression.is_string())
    text = expression.get<std::string>();
  else if (expression.is_number())
    text = expression.dump();
  else
    return request.Fail("Failed to convert expression argument to string");
  bool global = IsTruthy(arguments.value("global", nlohmann::json()));
  bool hasFrame = arguments.contains("frame") && !arguments["frame"].is_null();
  if (global && hasFrame) return request.Fail("Arguments \"frame\" and \"global\" are exclusive");
  std::vector<Binding> bindings;
  if (arguments.contains("additional_context") && !ReadBindings(request, arguments["additional_context"], bindings))
    return;
  std::string failure;
  nlohmann::json result;
  // Frame evaluation needs a stopped isolate; global evaluation works at any time.
  if (!global && !stopped_) return request.Fail("No frames");
  if (global) {
    bool disableBreak = arguments.contains("disable_break") ? IsTruthy(arguments["disable_break"]) : false;
    if (!bindings.empty())
      result = EvaluateWithBindings(text, std::string(), bindings, disableBreak, &failure);
    else
      result = session_.Call("Runtime.evaluate",
                             {{"expression", text},
                              {"objectGroup", std::string(kMirrorObjectGroup)},
                              {"silent", true},
                              {"disableBreaks", disableBreak}},
                             &failure);
  } else {
    int frame = selectedFrame_;
    if (hasFrame && !ReadInt(arguments["frame"], frame)) frame = -1;
    if (Count() == 0) return request.Fail("No frames");
    if (frame < 0 || frame >= Count())
      return request.Fail("Invalid frame \"" + arguments.value("frame", nlohmann::json()).dump() + "\"");
    std::string callFrameId = Frames()[frame].value("callFrameId", std::string());
    if (!bindings.empty())
      result = EvaluateWithBindings(text, callFrameId, bindings, true, &failure);
    else
      result = session_.Call("Debugger.evaluateOnCallFrame",
                             {{"callFrameId", Frames()[frame].value("callFrameId", std::string())},
                              {"expression", text},
                              {"objectGroup", std::string(kMirrorObjectGroup)},
                              {"silent", true}},
                             &failure);
  }
  if (!result.is_object()) return request.Fail(failure);
  if (result.contains("exceptionDetails")) {
    const nlohmann::json& details = result["exceptionDetails"];
    if (details.contains("exception")) return request.Fail(mirrors_.TextOf(mirrors_.AddRemote(details["exception"])));
    return request.Fail(details.value("text", std::string("Uncaught")));
  }
  request.Body(request.writer.Mirror(mirrors_.AddRemote(result.value("result", nlohmann::json::object()))));
}

bool LegacyFrames::ReadBindings(LegacyCommand& request, const nlohmann::json& context, std::vector<Binding>& bindings) {
  if (!context.is_array()) return true;
  for (size_t i = 0; i < context.size(); ++i) {
    const nlohmann::json& element = context[i];
    if (!element.is_object() || !element.contains("name") || !element["name"].is_string()) {
      request.Fail("Context element #" + std::to_string(i) + " doesn't contain name:string property");
      return false;
    }
    Binding binding;
    binding.name = element["name"].get<std::string>();
    std::string type =
        element.value("type", nlohmann::json()).is_string() ? element["type"].get<std::string>() : std::string();
    if (element.contains("handle")) {
      int handle = 0;
      const nlohmann::json* remote = ReadInt(element["handle"], handle) ? mirrors_.Remote(handle) : nullptr;
      if (!remote) {
        request.Fail("Error: Debugger: Failed to resolve value by handle, ' #" +
                     (element["handle"].is_string() ? element["handle"].get<std::string>() : element["handle"].dump()) +
                     "# not found");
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
    auto same =
        std::find_if(bindings.begin(), bindings.end(), [&](const Binding& b) { return b.name == binding.name; });
    if (same != bindings.end())
      *same = std::move(binding);
    else
      bindings.push_back(std::move(binding));
  }
  return true;
}

nlohmann::json LegacyFrames::EvaluateWithBindings(const std::string& text, const std::string& callFrameId,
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
  nlohmann::json made =
      callFrameId.empty()
          ? session_.Call("Runtime.evaluate",
                          {{"expression", wrapper}, {"objectGroup", std::string(kMirrorObjectGroup)}, {"silent", true}},
                          failure)
          : session_.Call("Debugger.evaluateOnCallFrame",
                          {{"callFrameId", callFrameId},
                           {"expression", wrapper},
                           {"objectGroup", std::string(kMirrorObjectGroup)},
                           {"silent", true}},
                          failure);
  if (!made.is_object() || made.contains("exceptionDetails")) return made;
  nlohmann::json arguments = nlohmann::json::array({{{"value", conversions}}});
  for (const nlohmann::json& value : values) arguments.push_back(value);
  if (disableBreak) session_.Call("Debugger.setSkipAllPauses", {{"skip", true}});
  nlohmann::json result = session_.Call("Runtime.callFunctionOn",
                                        {{"objectId", made["result"].value("objectId", std::string())},
                                         {"functionDeclaration",
                                          "function (conversions) {\n"
                                          "  var values = [];\n"
                                          "  for (var i = 1; i < arguments.length; ++i) {\n"
                                          "    var kind = conversions[i - 1], value = arguments[i];\n"
                                          "    values.push(kind === 'number' ? Number(value) : kind === 'boolean' ? "
                                          "Boolean(value) : kind === 'string' ? String(value) : value);\n"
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

void LegacyFrames::Lookup(LegacyCommand& request) {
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

void LegacyFrames::Source(LegacyCommand& request) {
  int frame = selectedFrame_;
  const nlohmann::json& arguments = request.Arguments();
  if (request.HasArguments() && arguments.contains("frame") && !ReadInt(arguments["frame"], frame)) frame = -1;
  if (Count() == 0) return request.Fail("No source");
  if (frame < 0 || frame >= Count())
    return request.Fail("Invalid frame \"" + arguments.value("frame", nlohmann::json()).dump() + "\"");
  int scriptId = 0;
  ReadInt(Frames()[frame]["location"].value("scriptId", nlohmann::json()), scriptId);
  LegacyScript* script = scripts_.WithSource(scriptId);
  if (!script) return request.Fail("No source");
  int total = static_cast<int>(script->lineStarts.size());
  int first = script->lineOffset, end = script->lineOffset + total;
  int fromLine = first, toLine = end;
  if (request.HasArguments()) {
    if (arguments.contains("fromLine") && !ReadInt(arguments["fromLine"], fromLine))
      return request.Fail("Invalid line interval");
    if (arguments.contains("toLine") && !ReadInt(arguments["toLine"], toLine))
      return request.Fail("Invalid line interval");
  }
  if (fromLine >= end || toLine <= first || fromLine > toLine) return request.Fail("Invalid line interval");
  fromLine = std::max(fromLine, first);
  toLine = std::min(toLine, end);
  int fromPosition = script->lineStarts[fromLine - first];
  // The slice ends at the terminator of its last line: the terminators of the lines before it are
  // part of it, and a slice to the script's end is the whole rest of the source.
  int toPosition =
      toLine - first < total ? script->lineStarts[toLine - first] - 1 : static_cast<int>(script->source.size());
  toPosition = std::max(toPosition, fromPosition);
  request.Body(OJson{{"fromLine", fromLine},
                     {"toLine", toLine},
                     {"fromPosition", fromPosition},
                     {"toPosition", toPosition},
                     {"totalLines", total},
                     {"source", scripts_.Slice(*script, fromPosition, toPosition)}});
}

}  // namespace ES
