/*
 * Replaces a world's console functions with native ones that turn a call's values into text and
 * hand it to a host listener. InstallConsole binds one shared callback to the method names and
 * keeps the engine's function beside each; ConsoleCall runs that function first, then finds the
 * world's state, has Compose build the text and passes it to Emit. Counters, timers and
 * indentation live in a process-wide registry keyed by world, guarded by a mutex that is dropped
 * before script values are formatted. A world needs InstallConsole before it can have its own
 * listener, and ReleaseConsole ends its state.
 */
#include "console/ESConsole.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ES/Console.h"
#include "ES/Universe.h"
#include "ES/World.h"
#include "common/ESLog.h"
#include "common/ESMessages.h"
#include "console/ConsoleFormat.h"

namespace ES {

namespace {

const char* const kSource = "ESConsole";

// The order matters: ConsoleCall tests the range kCount to kTimeLog to pick the methods that
// change counters or timers, so a new method of that kind belongs inside it and others outside.
enum class Method {
  kLog,
  kInfo,
  kDebug,
  kWarn,
  kError,
  kTrace,
  kDir,
  kDirxml,
  kTable,
  kAssert,
  kCount,
  kCountReset,
  kTime,
  kTimeEnd,
  kTimeLog,
  kGroup,
  kGroupCollapsed,
  kGroupEnd
};

struct MethodName {
  const char* name;
  Method method;
};

// InstallConsole stores an entry's index in the function it builds, and ConsoleCall reads the
// entry back by that index. The name serves as both the property name and the method text of the
// message.
const MethodName kMethods[] = {{"log", Method::kLog},
                               {"info", Method::kInfo},
                               {"debug", Method::kDebug},
                               {"warn", Method::kWarn},
                               {"error", Method::kError},
                               {"trace", Method::kTrace},
                               {"dir", Method::kDir},
                               {"dirxml", Method::kDirxml},
                               {"table", Method::kTable},
                               {"assert", Method::kAssert},
                               {"count", Method::kCount},
                               {"countReset", Method::kCountReset},
                               {"time", Method::kTime},
                               {"timeEnd", Method::kTimeEnd},
                               {"timeLog", Method::kTimeLog},
                               {"group", Method::kGroup},
                               {"groupCollapsed", Method::kGroupCollapsed},
                               {"groupEnd", Method::kGroupEnd}};

// Bounds what a script can make a world keep: labels of counters and timers, group depth.
const size_t kMaxLabels = 10000;
// Counted in spaces, two for a group, so the limit is reached at 100 nested groups; deeper ones
// print at the same margin.
const int kMaxGroupIndent = 200;
const int kTraceFrames = 10;

// The state node's console keeps per console: counters, timers, the open groups' indentation.
struct WorldConsole {
  // Calls so far by label; countReset removes the entry, so the next count starts again at 1.
  std::map<std::string, unsigned long> counts;
  // Start times on the steady clock, which changes to the system's time don't move.
  std::map<std::string, std::chrono::steady_clock::time_point> timers;
  int indent = 0;
  // Not owned. Null means the universe's listener is used.
  ConsoleListener* listener = nullptr;
};

// The lock guards both maps. The listeners are borrowed pointers, so a host must keep one alive
// for as long as it is registered.
struct Registry {
  std::mutex lock;
  std::map<World*, std::unique_ptr<WorldConsole>> worlds;
  std::map<Universe*, ConsoleListener*> universes;
};

// Never destroyed: worlds may still be disposed while the process exits.
Registry& TheRegistry() {
  static Registry* registry = new Registry;
  return *registry;
}

// The world's state and the listener that hears it (its own, else its universe's).
WorldConsole* StateOf(World* world, ConsoleListener** listener) {
  Registry& registry = TheRegistry();
  // Released on return, before a value is formatted: a script's toString may call the console
  // again on this thread, and the mutex can't be taken twice.
  std::lock_guard<std::mutex> guard(registry.lock);
  // The world is a mere key until it is found here; it is dereferenced only after that, so a
  // pointer to a released world gives null. The listener is then left as the caller set it.
  auto found = registry.worlds.find(world);
  if (found == registry.worlds.end()) return nullptr;
  *listener = found->second->listener;
  // Looked up on each call, so a new universe listener takes effect at once for worlds without
  // their own.
  if (!*listener) {
    auto universe = registry.universes.find(world->GetUniverse());
    if (universe != registry.universes.end()) *listener = universe->second;
  }
  // Still owned by the registry; the pointer holds until ReleaseConsole erases the world.
  return found->second.get();
}

// The level a method normally has; Compose raises it to a warning for an unknown or repeated
// label.
ConsoleMessage::ELevel LevelOf(Method method) {
  switch (method) {
    case Method::kInfo:
      return ConsoleMessage::kInfo;
    case Method::kDebug:
      return ConsoleMessage::kDebug;
    case Method::kWarn:
    case Method::kAssert:
      return ConsoleMessage::kWarning;
    case Method::kError:
    case Method::kTrace:
      return ConsoleMessage::kError;
    default:
      return ConsoleMessage::kLog;
  }
}

void Emit(World* world, ConsoleListener* listener, const WorldConsole& state, ConsoleMessage::ELevel level,
          const char* method, const std::string& text) {
  std::string indented;
  if (state.indent > 0) {
    const std::string indent(static_cast<size_t>(state.indent), ' ');
    indented = indent;
    // With an indent of 2, "a\nb" becomes "  a\n  b", so a table or a stack stays aligned within
    // its group.
    for (char c : text) {
      indented += c;
      if (c == '\n') indented += indent;
    }
  }
  ConsoleMessage message;
  message.level = level;
  message.method = method;
  const std::string& shown = state.indent > 0 ? indented : text;
  message.text = MOXUnicodeString(shown.data(), static_cast<int>(shown.size()));
  listener->OnConsoleMessage(world, message);
}

// node's formatTime: milliseconds to three places, seconds past a second, m:ss.mmm past a minute.
std::string FormatTime(double ms) {
  char text[64];
  // 65250 ms gives "1:05.250 (m:ss.mmm)" and 3725004 ms gives "1:02:05.004 (h:mm:ss.mmm)". The
  // width 6 in %06.3f counts the point and the decimals, which leaves two digits for the seconds.
  if (ms >= 60000) {
    const long hours = static_cast<long>(ms / 3600000);
    const long minutes = static_cast<long>(std::fmod(ms, 3600000) / 60000);
    const double seconds = std::fmod(ms, 60000) / 1000;
    if (hours)
      std::snprintf(text, sizeof text, "%ld:%02ld:%06.3f (h:mm:ss.mmm)", hours, minutes, seconds);
    else
      std::snprintf(text, sizeof text, "%ld:%06.3f (m:ss.mmm)", minutes, seconds);
    return text;
  }
  if (ms >= 1000) {
    std::snprintf(text, sizeof text, "%.3fs", ms / 1000);
    return text;
  }
  // Trailing zeros go only in this range: 12.5 becomes "12.500", then "12.5ms". The point stops
  // the loop, so 100 stays "100ms" and 0 gives "0ms".
  std::snprintf(text, sizeof text, "%.3f", ms);
  std::string shown = text;
  while (shown.size() > 1 && shown.back() == '0') shown.pop_back();
  if (shown.back() == '.') shown.pop_back();
  return shown + "ms";
}

// One line for a frame, such as "    at run (app.js:3:5)", or just the position when the function
// has no name. Each starts with a line break, so the result can follow a heading directly.
std::string StackText(v8::Isolate* isolate) {
  std::string text;
  v8::Local<v8::StackTrace> stack = v8::StackTrace::CurrentStackTrace(isolate, kTraceFrames);
  for (int i = 0; i < stack->GetFrameCount(); ++i) {
    v8::Local<v8::StackFrame> frame = stack->GetFrame(isolate, i);
    v8::String::Utf8Value function(isolate, frame->GetFunctionName());
    // A frame without a script name gives an empty handle, which converts to a null pointer; hence
    // the tests before use.
    v8::String::Utf8Value script(isolate, frame->GetScriptNameOrSourceURL());
    const std::string where = std::string(*script && script.length() ? *script : "<anonymous>") + ":" +
                              std::to_string(frame->GetLineNumber()) + ":" + std::to_string(frame->GetColumn());
    text += "\n    at ";
    text += *function && function.length() ? std::string(*function) + " (" + where + ")" : where;
  }
  return text;
}

std::vector<v8::Local<v8::Value>> Arguments(const v8::FunctionCallbackInfo<v8::Value>& info, int from) {
  std::vector<v8::Local<v8::Value>> values;
  for (int i = from; i < info.Length(); ++i) values.push_back(info[i]);
  return values;
}

// The rest of a call's values after a text of the console's own, as node appends them.
bool Appended(v8::Local<v8::Context> context, const v8::FunctionCallbackInfo<v8::Value>& info, int from,
              std::string* text) {
  if (info.Length() <= from) return true;
  // The leading empty string takes the place of the format, so a % in the script's values isn't
  // read as one, and the join puts a space before the first: timeLog("t", 5) ends in " 5".
  std::vector<v8::Local<v8::Value>> values{v8::String::Empty(context->GetIsolate())};
  for (int i = from; i < info.Length(); ++i) values.push_back(info[i]);
  std::string rest;
  if (!FormatValues(context, values, &rest)) return false;
  *text += rest;
  return true;
}

// What one call says, or false when it says nothing (or a conversion threw).
bool Compose(Method method, const v8::FunctionCallbackInfo<v8::Value>& info, v8::Local<v8::Context> context,
             WorldConsole& state, ConsoleMessage::ELevel* level, std::string* text) {
  // No exception is caught here. One thrown by a conversion stays pending and reaches the script
  // when ConsoleCall returns.
  v8::Isolate* isolate = info.GetIsolate();
  *level = LevelOf(method);
  std::string label;
  switch (method) {
    case Method::kDir:
      *text = InspectValue(context, info.Length() > 0 ? info[0] : v8::Undefined(isolate).As<v8::Value>());
      return true;
    case Method::kTable:
      if (info.Length() > 0 &&
          FormatTable(context, info[0], info.Length() > 1 ? info[1] : v8::Local<v8::Value>(), text))
        return true;
      // Data that is no object is logged as a plain value, without the columns.
      return FormatValues(context, {info.Length() > 0 ? info[0] : v8::Undefined(isolate).As<v8::Value>()}, text);
    case Method::kTrace:
      if (!FormatValues(context, Arguments(info, 0), text)) return false;
      *text = (text->empty() ? std::string("Trace") : "Trace: " + *text) + StackText(isolate);
      return true;
    case Method::kAssert: {
      // A call with no arguments counts as a failed assertion.
      if (info.Length() > 0 && info[0]->BooleanValue(isolate)) return false;
      std::vector<v8::Local<v8::Value>> values = Arguments(info, 1);
      if (values.empty()) {
        *text = "Assertion failed";
        return true;
      }
      v8::Local<v8::String> first;
      if (!values[0]->ToString(context).ToLocal(&first)) return false;
      v8::String::Utf8Value firstText(isolate, first);
      const std::string prefixed = "Assertion failed: " + std::string(*firstText ? *firstText : "");
      // The joined text becomes the format, so assert(false, "%d items", 3) says "Assertion
      // failed: 3 items".
      values[0] = v8::String::NewFromUtf8(isolate, prefixed.data(), v8::NewStringType::kNormal,
                                          static_cast<int>(prefixed.size()))
                      .ToLocalChecked();
      return FormatValues(context, values, text);
    }
    case Method::kCount:
      if (!LabelText(context, info.Length() > 0 ? info[0] : v8::Local<v8::Value>(), &label)) return false;
      // At the limit new labels are dropped silently, while known ones go on counting.
      if (!state.counts.count(label) && state.counts.size() >= kMaxLabels) return false;
      *text = label + ": " + std::to_string(++state.counts[label]);
      return true;
    case Method::kCountReset:
      if (!LabelText(context, info.Length() > 0 ? info[0] : v8::Local<v8::Value>(), &label)) return false;
      // A successful reset says nothing; only an unknown label gives a warning.
      if (state.counts.erase(label)) return false;
      *level = ConsoleMessage::kWarning;
      *text = "Count for '" + label + "' does not exist";
      return true;
    case Method::kTime:
      if (!LabelText(context, info.Length() > 0 ? info[0] : v8::Local<v8::Value>(), &label)) return false;
      // A running timer keeps its first start time.
      if (state.timers.count(label)) {
        *level = ConsoleMessage::kWarning;
        *text = "Label '" + label + "' already exists for console.time()";
        return true;
      }
      if (state.timers.size() < kMaxLabels) state.timers[label] = std::chrono::steady_clock::now();
      return false;
    case Method::kTimeEnd:
    case Method::kTimeLog: {
      if (!LabelText(context, info.Length() > 0 ? info[0] : v8::Local<v8::Value>(), &label)) return false;
      // Looked up after LabelText, since converting the label can run script that starts or ends
      // timers.
      auto found = state.timers.find(label);
      if (found == state.timers.end()) {
        *level = ConsoleMessage::kWarning;
        *text = "No such label '" + label + "' for console." + (method == Method::kTimeEnd ? "timeEnd()" : "timeLog()");
        return true;
      }
      const double ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - found->second).count();
      *text = label + ": " + FormatTime(ms);
      if (method == Method::kTimeEnd) {
        // timeEnd drops the timer and ignores further values; timeLog leaves it running and
        // appends them.
        state.timers.erase(found);
        return true;
      }
      return Appended(context, info, 1, text);
    }
    case Method::kGroup:
    case Method::kGroupCollapsed:
      // Prints no line, yet ConsoleCall still indents what follows.
      if (info.Length() == 0) return false;
      return FormatValues(context, Arguments(info, 0), text);
    case Method::kGroupEnd:
      return false;
    default:
      return FormatValues(context, Arguments(info, 0), text);
  }
}

void ConsoleCall(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Isolate* isolate = info.GetIsolate();
  v8::HandleScope handles(isolate);
  v8::Local<v8::Context> context = isolate->GetCurrentContext();
  // The array InstallConsole made: the world, the index into kMethods and the engine's function.
  v8::Local<v8::Array> data = info.Data().As<v8::Array>();
  v8::Local<v8::Value> world, index, engine;
  if (!data->Get(context, 0).ToLocal(&world) || !data->Get(context, 1).ToLocal(&index) ||
      !data->Get(context, 2).ToLocal(&engine) || !world->IsExternal() || !index->IsInt32())
    return;
  // The engine's own function first: it tells an attached inspector (DevTools) of the call.
  if (engine->IsFunction()) {
    std::vector<v8::Local<v8::Value>> values = Arguments(info, 0);
    // An empty result means the engine's function threw; the call ends here and the exception goes
    // on to the script.
    if (engine.As<v8::Function>()->Call(context, info.This(), static_cast<int>(values.size()), values.data()).IsEmpty())
      return;
  }
  World* owner = static_cast<World*>(world.As<v8::External>()->Value());
  const MethodName& method = kMethods[index.As<v8::Int32>()->Value()];
  ConsoleListener* listener = nullptr;
  WorldConsole* state = StateOf(owner, &listener);
  if (!state) return;
  if (method.method == Method::kGroupEnd) {
    // Extra groupEnd calls stop at zero.
    state->indent = std::max(0, state->indent - 2);
    return;
  }
  // Counters and timers count without a listener too; only the text is left unmade.
  const bool opensGroup = method.method == Method::kGroup || method.method == Method::kGroupCollapsed;
  const bool keepsState = method.method >= Method::kCount && method.method <= Method::kTimeLog;
  if (listener || keepsState) {
    ConsoleMessage::ELevel level;
    std::string text;
    if (Compose(method.method, info, context, *state, &level, &text) && listener)
      Emit(owner, listener, *state, level, method.name, text);
  }
  // Done after Emit, so a group's heading prints at the outer margin and only later lines move in.
  if (opensGroup) state->indent = std::min(kMaxGroupIndent, state->indent + 2);
}

class StandardStreams : public ConsoleListener {
 public:
  void OnConsoleMessage(World*, const ConsoleMessage& message) override {
    // Each stream's lines stay in the order the script wrote them on both.
    FILE* stream = message.IsForStandardError() ? stderr : stdout;
    // stdout is buffered apart from stderr; without this flush an earlier log could show up after
    // the error.
    if (stream == stderr) std::fflush(stdout);
    std::fputs(message.text.ConvertToChar(), stream);
    std::fputc('\n', stream);
    if (stream == stderr) std::fflush(stderr);
  }
};

}  // namespace

// Meant to run once for a context: a second run would take the functions of the first for the
// engine's, and a call would reach the listener twice.
bool InstallConsole(World& world, v8::Local<v8::Context> context) {
  v8::Isolate* isolate = context->GetIsolate();
  // Exceptions raised while installing end here; the caller learns of failure from the result
  // alone.
  v8::TryCatch tryCatch(isolate);
  v8::Local<v8::Object> global = context->Global();
  v8::Local<v8::String> name = v8::String::NewFromUtf8Literal(isolate, "console");
  v8::Local<v8::Value> found;
  v8::Local<v8::Object> console;
  if (global->Get(context, name).ToLocal(&found) && found->IsObject()) {
    console = found.As<v8::Object>();
  } else {
    console = v8::Object::New(isolate);
    if (!global->Set(context, name, console).FromMaybe(false)) return false;
  }
  {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    // State already present is kept, with its counters, timers and listener.
    std::unique_ptr<WorldConsole>& state = registry.worlds[&world];
    if (!state) state.reset(new WorldConsole);
  }
  v8::Local<v8::External> owner = v8::External::New(isolate, &world);
  for (size_t i = 0; i < sizeof kMethods / sizeof kMethods[0]; ++i) {
    v8::Local<v8::String> method = v8::String::NewFromUtf8(isolate, kMethods[i].name).ToLocalChecked();
    v8::Local<v8::Value> engine;
    // With no engine function of that name, undefined is stored and ConsoleCall skips that step.
    if (!console->Get(context, method).ToLocal(&engine)) engine = v8::Undefined(isolate);
    v8::Local<v8::Array> data = v8::Array::New(isolate, 3);
    v8::Local<v8::Function> function;
    if (!data->Set(context, 0, owner).FromMaybe(false) ||
        !data->Set(context, 1, v8::Integer::New(isolate, static_cast<int>(i))).FromMaybe(false) ||
        !data->Set(context, 2, engine).FromMaybe(false) ||
        !v8::Function::New(context, ConsoleCall, data, 0, v8::ConstructorBehavior::kThrow).ToLocal(&function))
      return false;
    function->SetName(method);
    if (!console->Set(context, method, function).FromMaybe(false)) return false;
  }
  return true;
}

// Functions the script still holds find no state afterwards and emit nothing. Must not run during
// a console call of this world, which holds a pointer to the state.
void ReleaseConsole(World* world) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> guard(registry.lock);
  registry.worlds.erase(world);
}

void ReleaseConsoleListener(Universe* universe) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> guard(registry.lock);
  registry.universes.erase(universe);
}

// A null listener removes the entry. Worlds with a listener of their own are unaffected.
void SetConsoleListener(Universe* universe, ConsoleListener* listener) {
  if (!universe) return;
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> guard(registry.lock);
  if (listener)
    registry.universes[universe] = listener;
  else
    registry.universes.erase(universe);
}

// Works only between InstallConsole and ReleaseConsole. A null listener hands the world back to
// its universe's.
void SetConsoleListener(World* world, ConsoleListener* listener) {
  if (!world) return;
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> guard(registry.lock);
  auto found = registry.worlds.find(world);
  if (found == registry.worlds.end()) {
    // Not read: the world may be disposed already.
    ES_LOG_ERROR(kSource, messages::kCanNotSetTheConsoleListenerWithoutAConsole);
    return;
  }
  found->second->listener = listener;
}

// One shared instance, created on first use and never destroyed, so it may stay registered until
// the process ends.
ConsoleListener* StandardStreamsConsole() {
  static StandardStreams* streams = new StandardStreams;
  return streams;
}

}  // namespace ES
