#include "debugger/client/V8ProtocolPackage.h"

#include "ES/Collections.h"
#include "ES/Exception.h"
#include "ES/Primitives.h"
#include "ES/Script.h"
#include "ES/World.h"
#include "common/ESLog.h"
#include "common/ESMessages.h"
#include "debugger/client/MirrorReading.h"

namespace ES {

using namespace MirrorReading;

namespace {

const char kSource[] = "V8ProtocolPackage";
const char kConverterName[] = "_v8_remote_debugger_helper.js";

// Parses one message and makes its referenced mirrors reachable by handle: refs[h] is the
// mirror whose "handle" is h. The debuggee may send anything: refs must be a list (its length is
// then the message's own), and a handle that is no integer of the protocol's range names nothing;
// the map has no prototype, so no handle reaches one.
const char kConverterSource[] =
    "function ConvertJSONMessage(text) {\n"
    "  var packet = JSON.parse(text);\n"
    "  if (packet && packet.refs !== undefined) {\n"
    "    var received = packet.refs;\n"
    "    if (!Array.isArray(received)) throw new TypeError('the refs of the message are not a list');\n"
    "    var refs = Object.create(null);\n"
    "    for (var i = 0; i < received.length; ++i) {\n"
    "      var mirror = received[i];\n"
    "      var handle = mirror !== null && typeof mirror === 'object' ? mirror.handle : undefined;\n"
    "      if (Number.isInteger(handle) && handle >= -2147483648 && handle <= 2147483647) refs[handle] = mirror;\n"
    "    }\n"
    "    packet.refs = refs;\n"
    "  }\n"
    "  return packet;\n"
    "}\n";

// Elements of the array in member name that are objects.
std::vector<Object> ObjectElements(const Object& mirror, const char* name) {
  std::vector<Object> elements;
  Object list = ObjectMember(mirror, name);
  if (!list.IsValued() || !list.IsArray()) return elements;
  Array array = Array::Cast(list);
  unsigned int length = array.Length();
  for (unsigned int i = 0; i < length; ++i) {
    Value element = array.Get(i);
    if (element.IsObject()) elements.push_back(Object::Cast(element));
  }
  return elements;
}

int ToInt(const Object& mirror, const char* name) { return mirror.Get(MOXUnicodeString(name)).ToInt32(); }

}  // namespace

Function V8ProtocolPackage::CompileConverter(World* world) {
  if (!world) return Function();
  Exception exception(world);
  Script script = world->Compile(kConverterName, kConverterSource, &exception);
  if (script.IsValued()) script.Run(&exception);
  Function converter = Function::Cast(world->GetGlobal().Get(MOXUnicodeString("ConvertJSONMessage")));
  if (!converter.IsValued())
    ES_LOG_ERROR(kSource, messages::kTheDebugMessageConverterCouldNotBeCompiled, kConverterName,
                 exception.Get().ConvertToChar());
  return converter;
}

Object V8ProtocolPackage::Referenced(const Object& packet, int handle) {
  MOXUnicodeString key;
  AppendInt(key, handle);
  Object refs = ObjectMember(packet, "refs");
  if (refs.IsValued()) {
    Value entry = refs.Get(key);
    if (entry.IsObject()) return Object::Cast(entry);
  }
  Object placeholder = Object::New(packet.GetWorld());
  placeholder.Set(MOXUnicodeString("handle"), handle);
  return placeholder;
}

DebugMessage* V8ProtocolPackage::Convert(const Function& converter, const MOXUnicodeString& text, bool& isDisconnect) {
  isDisconnect = false;
  World* world = converter.GetWorld();
  Exception exception(world);
  Value converted = converter.Call(String::New(world, text), &exception);
  if (!converted.IsObject() || converted.IsArray()) {
    ES_LOG_ERROR(kSource, messages::kDebugMessageDroppedItIsNotAJSONObject,
                 exception.IsValued() ? exception.Get().ConvertToChar() : text.ConvertToChar());
    return nullptr;
  }
  Object packet = Object::Cast(converted);
  MOXUnicodeString type = TextMember(packet, "type");
  MOXUnicodeString command = TextMember(packet, "command");
  isDisconnect = type != "event" && command == "disconnect";

  Value success = packet.Get(MOXUnicodeString("success"));
  if (!success.IsUndefined() && !success.ToBoolean()) {
    CommandFailedResponse* failed = new CommandFailedResponse;
    failed->running = BoolMember(packet, "running");
    failed->message = TextMember(packet, "message");
    return failed;
  }
  if (type == "event") return BuildEvent(packet, TextMember(packet, "event"));
  return BuildResponse(packet, command);
}

DebugResponse* V8ProtocolPackage::BuildResponse(const Object& packet, const MOXUnicodeString& command) {
  Object body = ObjectMember(packet, "body");
  DebugResponse* response = nullptr;
  if (command == "suspend") {
    response = new SuspendResponse;
  } else if (command == "changebreakpoint") {
    response = new ChangeBreakpointResponse;
  } else if (command == "continue") {
    response = new ContinueResponse;
  } else if (command == "disconnect") {
    response = new DisconnectResponse;
  } else if (command == "setbreakpoint") {
    SetBreakpointResponse* set = new SetBreakpointResponse;
    set->breakpoint = ToInt(body, "breakpoint");
    response = set;
  } else if (command == "clearbreakpoint") {
    ClearBreakpointResponse* cleared = new ClearBreakpointResponse;
    cleared->breakpoint = ToInt(body, "breakpoint");
    response = cleared;
  } else if (command == "listbreakpoints") {
    ListBreakpointResponse* list = new ListBreakpointResponse;
    for (const Object& breakpoint : ObjectElements(body, "breakpoints"))
      list->breakpoints.push_back(RemoteBreakpoint(breakpoint));
    response = list;
  } else if (command == "setexceptionbreak") {
    SetExceptionBreakResponse* set = new SetExceptionBreakResponse;
    set->type = TextMember(body, "type");
    set->enabled = BoolMember(body, "enabled");
    response = set;
  } else if (command == "backtrace") {
    BackTraceResponse* trace = new BackTraceResponse;
    trace->totalFrames = ToInt(body, "totalFrames");
    trace->fromFrame = ToInt(body, "fromFrame");
    trace->toFrame = ToInt(body, "toFrame");
    if (trace->totalFrames != 0) {
      for (const Object& frame : ObjectElements(body, "frames")) {
        // A frame of a function without a script has no script reference at all.
        RemoteScript script;
        if (ObjectMember(frame, "script").IsValued())
          script = RemoteScript(Referenced(packet, RefMember(frame, "script")));
        trace->frames.push_back(RemoteFrame(frame, script));
      }
    }
    response = trace;
  } else if (command == "scopes") {
    ScopesResponse* scopes = new ScopesResponse;
    scopes->totalScopes = ToInt(body, "totalScopes");
    scopes->fromScope = ToInt(body, "fromScope");
    scopes->toScope = ToInt(body, "toScope");
    if (scopes->totalScopes != 0) {
      for (const Object& scope : ObjectElements(body, "scopes"))
        scopes->scopes.push_back(RemoteScope(Referenced(packet, RefMember(scope, "object")), ToInt(scope, "type"),
                                             ToInt(scope, "index"), ToInt(scope, "frameIndex")));
    }
    response = scopes;
  } else if (command == "evaluate") {
    EvaluateResponse* evaluated = new EvaluateResponse;
    evaluated->text = TextMember(body, "text");
    response = evaluated;
  } else if (command == "lookup") {
    LookupResponse* lookup = new LookupResponse;
    if (body.IsValued()) {
      Array names = Array::Cast(body.GetOwnPropertyNames());
      unsigned int count = names.Length();
      for (unsigned int i = 0; i < count; ++i) {
        Value name = names.Get(i);
        Value mirror = body.Get(name);
        lookup->handles.push_back(name.ToInt32());
        lookup->values.push_back(mirror.IsObject() ? RemoteValue(Object::Cast(mirror)) : RemoteValue());
      }
    }
    return lookup;
  } else if (command == "scripts") {
    ScriptsResponse* scripts = new ScriptsResponse;
    Value list = packet.Get(MOXUnicodeString("body"));
    if (list.IsArray()) {
      Array array = Array::Cast(list);
      unsigned int length = array.Length();
      for (unsigned int i = 0; i < length; ++i) {
        Value script = array.Get(i);
        if (script.IsObject()) scripts->scripts.push_back(RemoteScript(Object::Cast(script)));
      }
    }
    response = scripts;
  } else if (command == "gc") {
    GCResponse* collected = new GCResponse;
    collected->after = body.Get(MOXUnicodeString("after")).ToNumber();
    collected->before = body.Get(MOXUnicodeString("before")).ToNumber();
    response = collected;
  } else {
    ES_LOG_ERROR(kSource, messages::kUnkownDebugCommand, command.ConvertToChar());
    return nullptr;
  }
  response->running = BoolMember(packet, "running");
  return response;
}

DebugEvent* V8ProtocolPackage::BuildEvent(const Object& packet, const MOXUnicodeString& event) {
  Object body = ObjectMember(packet, "body");
  Object script = ObjectMember(body, "script");
  if (event == "break") {
    BreakEvent* pause = new BreakEvent;
    pause->sourceLine = ToInt(body, "sourceLine");
    pause->sourceColumn = ToInt(body, "sourceColumn");
    pause->sourceLineText = TextMember(body, "sourceLineText");
    pause->invocationText = TextMember(body, "invocationText");
    pause->scriptName = ScriptName(script, "name");
    pause->scriptId = script.IsValued() ? ToInt(script, "id") : -1;
    return pause;
  }
  if (event == "exception") {
    ExceptionEvent* thrown = new ExceptionEvent;
    thrown->exception =
        RemoteException(ObjectMember(body, "exception"), BoolMember(body, "uncaught"), ToInt(body, "sourceLine"),
                        ToInt(body, "sourceColumn"), TextMember(body, "sourceLineText"),
                        script.IsValued() ? ToInt(script, "id") : -1, ScriptName(script, "name"));
    return thrown;
  }
  if (event == "afterCompile") {
    // Scripts without a name (evaluations, the engine's own) are not reported.
    Value name = script.IsValued() ? script.Get(MOXUnicodeString("name")) : Value();
    if (!name.IsString() || IsNullText(name.ToString())) return nullptr;
    CompileEvent* compiled = new CompileEvent;
    compiled->scriptName = name.ToString();
    compiled->scriptId = ToInt(script, "id");
    return compiled;
  }
  if (event == "scriptCollected") {
    ScriptCollectedEvent* collected = new ScriptCollectedEvent;
    collected->scriptId = ToInt(script, "id");
    return collected;
  }
  ES_LOG_ERROR(kSource, messages::kUnkownDebugEvent, event.ConvertToChar());
  return nullptr;
}

}  // namespace ES
