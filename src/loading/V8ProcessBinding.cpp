/*
 * Builds the process object that scripts see and the native functions behind it.
 * InstallProcessObject creates the functions with the world's pointer as their data, and Binding,
 * DLOpen and JSOpen get it back through WorldOf, so the world must outlive them. Binding and
 * DLOpen first look in what the world already holds and record a new exports object there only
 * after its init has run. JSOpen checks its arguments and hands them to a ScriptLoadingThread,
 * which searches the folders, runs the first script it can read and reports through callbacks,
 * either before jsopen returns or on its own thread.
 */
#include "loading/V8ProcessBinding.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "ES/Exception.h"
#include "ES/Extension.h"
#include "ES/ModulePaths.h"
#include "ES/Object.h"
#include "ES/Script.h"
#include "ES/V8Universe.h"
#include "ES/V8World.h"
#include "HX/Library.h"
#include "MOX/MOXEnv.h"
#include "MOX/MOXThreads.h"
#include "common/ESLog.h"
#include "common/ESMessages.h"
#include "common/TextSplit.h"
#include "engine/ESHandles.h"
#include "engine/ESScopes.h"
#include "loading/ESModulePaths.h"

namespace ES {

namespace {

const char* const kSource = "V8ProcessBinding";
// Applies to the property, not to its value: process.paths cannot be replaced or deleted, yet the
// array it holds can still be changed by a script.
const v8::PropertyAttribute kFixed = static_cast<v8::PropertyAttribute>(v8::ReadOnly | v8::DontDelete);
const char kSeparator[] = "\\";
// Exit codes of the script-loading body: no readable script, or a script was found and handled.
const int kNothingLoaded = 0;
const int kScriptHandled = 16;

// A built-in module of process.binding(name): init fills exports on first use.
struct BuiltinBinding {
  void* reserved;
  void (*init)(World* world, Object& exports, Value& undefinedValue);
  const char* name;
};
// No built-in binding is registered; the table holds only its terminator.
const BuiltinBinding* const kBuiltinBindings[] = {nullptr};

V8World* WorldOf(const v8::FunctionCallbackInfo<v8::Value>& info) {
  return static_cast<V8World*>(info.Data().As<v8::External>()->Value());
}

// The functions of process report their own failures as plain strings, not Error objects.
void ThrowText(v8::Isolate* isolate, const char* text) { isolate->ThrowException(ToV8String(isolate, text)); }

// The length is passed along so that zero bytes inside the text survive, which the check in SetEnv
// depends on. A value that cannot be converted to text gives an empty string.
std::string Utf8(v8::Isolate* isolate, v8::Local<v8::Value> value) {
  v8::String::Utf8Value text(isolate, value);
  return *text ? std::string(*text, text.length()) : std::string();
}

v8::Local<v8::Value> Unwrap(v8::Isolate* isolate, const Value& value) {
  if (!value.IsValued()) return v8::Undefined(isolate);
  return value.GetInternalValue()->Get(isolate);
}

// Columns from 1, as lines are.
void LogUncaught(const MOXUnicodeString& resource, int line, int column, const MOXUnicodeString& text) {
  // The engine counts columns from 0, so an error at the very start of a line arrives as 0 and is
  // logged as column 1.
  ES_LOG_ERROR(kSource, messages::kUncaughtExceptionInLineColumn, resource.ConvertToChar(), line, column + 1,
               text.ConvertToChar());
}

// Calls a script callback with the global object as receiver and no arguments; what it throws
// stays here and goes to the log.
void CallBack(v8::Isolate* isolate, v8::Local<v8::Context> context, v8::Local<v8::Function> callback) {
  v8::TryCatch tryCatch(isolate);
  v8::Local<v8::Value> result;
  if (callback->Call(context, context->Global(), 0, nullptr).ToLocal(&result)) return;
  v8::Local<v8::Message> message = tryCatch.Message();
  if (message.IsEmpty()) return;
  LogUncaught(FromV8String(isolate, message->GetScriptResourceName()), message->GetLineNumber(context).FromMaybe(0),
              message->GetStartColumn(context).FromMaybe(0), FromV8String(isolate, message->Get()));
}

// --- env --------------------------------------------------------------------------------------

// An unset variable is not intercepted, so it reads as undefined like any absent property.
void GetEnv(v8::Local<v8::Name> name, const v8::PropertyCallbackInfo<v8::Value>& info) {
  v8::Isolate* isolate = info.GetIsolate();
  const char* value = MOXGetEnv(Utf8(isolate, name).c_str());
  if (value) info.GetReturnValue().Set(ToV8String(isolate, value));
}

void SetEnv(v8::Local<v8::Name> name, v8::Local<v8::Value> value, const v8::PropertyCallbackInfo<v8::Value>& info) {
  v8::Isolate* isolate = info.GetIsolate();
  v8::Local<v8::String> text;
  // Conversion can run the value's own toString; when that throws, its exception is left to reach
  // the script and the environment stays unchanged.
  if (!value->ToString(isolate->GetCurrentContext()).ToLocal(&text)) return;
  const std::string variable = Utf8(isolate, name), content = Utf8(isolate, text);
  // The system's environment holds "name=value" texts ending at a zero byte: a name with '=' in
  // it would set another variable, and a zero byte would silently cut the value.
  const bool representable = !variable.empty() && variable.find_first_of(std::string("=\0", 2)) == std::string::npos &&
                             content.find('\0') == std::string::npos;
  // The parts are checked before they are joined, since the joined text no longer shows the
  // mistake: name "A=B" with value "C" would become "A=B=C", which sets A to "B=C".
  if (!representable || MOXPutEnv((variable + "=" + content).c_str()) != 0) {
    ThrowText(isolate, messages::kFailToSetEnvVariable);
    return;
  }
  // Intercepted: nothing is stored on the object itself.
  info.GetReturnValue().Set(value);
}

// --- displayException, binding ------------------------------------------------------------------

void DisplayException(const v8::FunctionCallbackInfo<v8::Value>& info) {
  if (info.Length() != 1) return;
  v8::Isolate* isolate = info.GetIsolate();
  v8::Local<v8::String> text;
  if (!info[0]->ToString(isolate->GetCurrentContext()).ToLocal(&text)) return;
  std::printf("[Exception] : %s", Utf8(isolate, text).c_str());
  // No line end is printed, so without the flush the text could stay in the buffer of stdout.
  std::fflush(stdout);
}

const BuiltinBinding* FindBuiltinBinding(const std::string& name) {
  for (const BuiltinBinding* const* record = kBuiltinBindings; *record; ++record)
    if (name == (*record)->name) return *record;
  return nullptr;
}

void Binding(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Isolate* isolate = info.GetIsolate();
  // ThrowException only leaves the exception pending, so each failing check must also return
  // before the function does more work.
  if (info.Length() != 1) return ThrowText(isolate, messages::kBindingTakesExactly1Argument);
  V8World* world = WorldOf(info);
  std::string name = Utf8(isolate, info[0]);
  Object cached = world->GetBindingCache(name.c_str());
  if (cached.IsValued()) return info.GetReturnValue().Set(Unwrap(isolate, cached));
  const BuiltinBinding* record = FindBuiltinBinding(name);
  if (!record) return ThrowText(isolate, messages::kNoSuchModule);
  Object exports = Object::New(world);
  Value undefinedValue = Value::NewUndefined(world);
  record->init(world, exports, undefinedValue);
  world->SetBindingCache(name.c_str(), exports);
  info.GetReturnValue().Set(Unwrap(isolate, exports));
}

// --- dlopen -------------------------------------------------------------------------------------

// The extension's simple name, which names its registration entry point: folders, a "lib"
// prefix and a ".so" suffix (with any version after it) are dropped, so "geo", "libgeo.so" and
// "/opt/x/libgeo.so" all register through "geo_get".
std::string RegistrationSymbol(const std::string& name) {
  const size_t folderEnd = name.find_last_of("/\\");
  std::string simple = folderEnd == std::string::npos ? name : name.substr(folderEnd + 1);
  size_t suffix = simple.rfind(".so");
  // The suffix counts only at the end of the name or before a dot: "libgeo.so.2" is cut to
  // "libgeo", while "my.socket" keeps its whole name.
  if (suffix != std::string::npos && (suffix + 3 == simple.size() || simple[suffix + 3] == '.')) {
    simple.erase(suffix);
    // The "lib" prefix goes only along with a suffix, so a plain "libgeo" registers through
    // "libgeo_get". The size check lets "lib.so" keep "lib" instead of ending up with an empty
    // name.
    if (simple.compare(0, 3, "lib") == 0 && simple.size() > 3) simple.erase(0, 3);
  }
  return simple + "_get";
}

// A record without init, an init that returns false and an init that throws all count as the same
// failure.
bool CallInit(const Extension& record, World* world, Object& exports, Object& module) {
  if (!record.init) return false;
  try {
    return record.init(world, exports, module);
  } catch (...) {
    // A native exception must not cross into V8; the extension simply failed.
    return false;
  }
}

void DLOpen(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Isolate* isolate = info.GetIsolate();
  if (info.Length() != 2) return ThrowText(isolate, messages::kDlopenTakesExactly2Argument);
  v8::Local<v8::Context> context = isolate->GetCurrentContext();
  V8World* world = WorldOf(info);
  v8::Local<v8::Object> module;
  if (!info[0]->ToObject(context).ToLocal(&module)) return;
  std::string name = Utf8(isolate, info[1]);

  v8::Persistent<v8::Object> known = world->FindExtension(name.c_str());
  if (!known.IsEmpty()) {
    info.GetReturnValue().Set(known.Get(isolate));
    known.Reset();
    return;
  }
  std::string reason;
  HX::Library* library = HX::Library::CreateLibrary(name.c_str(), true, &reason);
  if (!library) {
    ES_LOG_ERROR(kSource, messages::kCanNotLoadExtension, name.c_str(), reason.c_str());
    return ThrowText(isolate, messages::kExtensionNotFound);
  }
  // A load that fails from here on unloads the library again: nothing of it is recorded, and
  // an init that fails has left nothing of its own behind (see ES/Extension.h).
  std::unique_ptr<HX::Library> loaded(library);
  ExtensionGet registration = reinterpret_cast<ExtensionGet>(loaded->GetSymbolPtr(RegistrationSymbol(name).c_str()));
  const Extension* record = registration ? registration() : nullptr;
  if (!record) return ThrowText(isolate, messages::kCanNotCallExtensionRegistration);
  // Checked before init is read or called, so an extension of another version never gets to run
  // its init.
  if (record->version != Extension::kVersion) return ThrowText(isolate, messages::kVersionMismatch);

  Object exports = Object::New(world);
  Object moduleObject = MakeHandle<Object>(world, isolate, module);
  if (!exports.IsValued() || !CallInit(*record, world, exports, moduleObject))
    return ThrowText(isolate, messages::kExtensionInitializationFailed);
  v8::Local<v8::Object> exportsObject = Unwrap(isolate, exports).As<v8::Object>();
  v8::Persistent<v8::Object> held(isolate, exportsObject);
  // release() ends the unique_ptr's hold only now that the load has succeeded; the library has to
  // stay loaded because functions in the exports can lead into its code.
  world->RegisterExtension(name.c_str(), &held, loaded.release());
  module->Set(context, ToV8String(isolate, "exports"), exportsObject).FromMaybe(false);
  info.GetReturnValue().Set(exportsObject);
}

// --- jsopen -------------------------------------------------------------------------------------

// Loads one script along a list of folders, on its own thread or on the caller's, and reports
// the outcome through the script's callbacks.
class ScriptLoadingThread : public MOXThreads {
 public:
  // The callbacks and the folder list are kept in persistent handles because the local ones end
  // with the jsopen call, while an asynchronous body may still be running after it.
  ScriptLoadingThread(V8World* world, v8::Isolate* isolate, const MOXUnicodeString& path, v8::Local<v8::Array> paths,
                      v8::Local<v8::Function> onStart, v8::Local<v8::Function> onLoad, v8::Local<v8::Function> onError)
      : MOXThreads(nullptr, nullptr, 0, 0, 0),
        path_(path),
        onStart_(isolate, onStart),
        onLoad_(isolate, onLoad),
        onError_(isolate, onError),
        paths_(isolate, paths),
        world_(world) {}
  ~ScriptLoadingThread() override {
    // Must come first: the body uses this object's members, which would otherwise be destroyed
    // under a running thread.
    Join();
    // Only a body that never ran leaves handles behind.
    v8::Isolate* isolate = world_->GetIsolate();
    // Body empties paths_ on every normal way out, so a filled one shows that it never ran.
    // Handles of an isolate that is already gone are not touched.
    if (!paths_.IsEmpty() && IsIsolateAlive(isolate)) {
      IsolateScope scope(isolate);
      ReleaseHandles();
    }
  }

  // The body on the calling thread, for a synchronous load.
  int RunHere() { return Body(); }

 protected:
  int Body() override {
    WorldScope scope(world_);
    int code = kNothingLoaded;
    // When the world is not usable no callback is called and the code stays kNothingLoaded, but
    // the handles are still released below.
    if (scope.IsUsable()) code = Load(scope.GetIsolate(), scope.GetContext());
    ReleaseHandles();
    return code;
  }

 private:
  int Load(v8::Isolate* isolate, v8::Local<v8::Context> context) {
    path_.ReplaceAll("/", kSeparator);
    v8::Local<v8::Array> paths = paths_.Get(isolate);
    for (uint32_t index = 0; index < paths->Length(); ++index) {
      v8::Local<v8::Value> entry;
      {
        // Reading an element can run a getter; if it throws, only this folder is skipped and the
        // search goes on. The inner block ends the TryCatch before a script is evaluated.
        v8::TryCatch tryCatch(isolate);
        if (!paths->Get(context, index).ToLocal(&entry)) continue;
      }
      // With the folder "/opt/app" and the path "lib/a.js" the joined text is "/opt/app\lib\a.js",
      // which PlatformPath brings into the platform's form before the file is opened.
      MOXUnicodeString candidate = PlatformPath(FromV8String(isolate, entry) + kSeparator + path_);
      MOXUnicodeString source;
      // ReadJSInWebApp is tried only when the candidate itself could not be read. The first
      // success ends the search, so the order of the folders decides which script wins.
      if (MOXReadTextStream(candidate, source, nullptr) ||
          ReadJSInWebApp(*world_, path_, source, &candidate, nullptr)) {
        Evaluate(isolate, context, candidate, source);
        return kScriptHandled;
      }
    }
    CallBack(isolate, context, onError_.Get(isolate));
    return kNothingLoaded;
  }

  // A script whose compilation raises an exception reports onError without onStart; one that
  // throws while running reports onStart and then onError; one that leaves no exception ends in
  // onLoad.
  void Evaluate(v8::Isolate* isolate, v8::Local<v8::Context> context, const MOXUnicodeString& name,
                const MOXUnicodeString& source) {
    Exception exception;
    Script script = world_->Compile(name, source, &exception);
    if (script.IsValued()) {
      CallBack(isolate, context, onStart_.Get(isolate));
      script.Run(&exception);
    }
    if (!exception.IsValued()) {
      CallBack(isolate, context, onLoad_.Get(isolate));
      return;
    }
    LogUncaught(exception.GetScriptKey(), exception.GetLineNumber(), exception.GetStartColumn(), exception.Get());
    CallBack(isolate, context, onError_.Get(isolate));
  }

  void ReleaseHandles() {
    onStart_.Reset();
    onLoad_.Reset();
    onError_.Reset();
    paths_.Reset();
  }

  MOXUnicodeString path_;
  v8::Persistent<v8::Function> onStart_;
  v8::Persistent<v8::Function> onLoad_;
  v8::Persistent<v8::Function> onError_;
  v8::Persistent<v8::Array> paths_;
  // Not owned. The destructor still asks it for the isolate, so the world must outlive this
  // object.
  V8World* world_;
};

void JSOpen(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Isolate* isolate = info.GetIsolate();
  // A missing argument reads as undefined and fails its type check, so the number of arguments
  // needs no test of its own. The first check that fails decides the message.
  if (!info[0]->IsString()) return ThrowText(isolate, messages::kFirstArgumentMustBeTheScriptPath);
  if (!info[1]->IsArray()) return ThrowText(isolate, messages::kSecondArgumentMustBeTheScriptPaths);
  if (!info[2]->IsFunction()) return ThrowText(isolate, messages::kThirdArgumentMustBeTheOnStartRunFunction);
  if (!info[3]->IsFunction()) return ThrowText(isolate, messages::kFourthArgumentMustBeTheOnLoadFunction);
  if (!info[4]->IsFunction()) return ThrowText(isolate, messages::kFithArgumentMustBeTheOnErrorFunction);
  if (!info[5]->IsBoolean()) return ThrowText(isolate, messages::kSixthArgumentMustBeTheAsyncBoolean);

  V8World* world = WorldOf(info);
  MOXUnicodeString path(Utf8(isolate, info[0]).c_str());
  if (path.SearchSubString(".js") < 0) path.Append(".js");
  ScriptLoadingThread* thread =
      new ScriptLoadingThread(world, isolate, path, info[1].As<v8::Array>(), info[2].As<v8::Function>(),
                              info[3].As<v8::Function>(), info[4].As<v8::Function>());
  // A synchronous load calls the callbacks before jsopen returns, and its object is deleted here
  // without ever being registered with the world.
  if (!info[5]->IsTrue()) {
    thread->RunHere();
    delete thread;
    return;
  }
  // Registered only once started: a thread that never runs would keep WaitForAsyncScripts waiting.
  if (thread->Run(0) < 0) {
    // The body never ran, so it is the destructor that releases the persistent handles.
    delete thread;
    return ThrowText(isolate, messages::kCanNotStartTheScriptThread);
  }
  world->AddAsyncScript(thread);
}

// --- the object ---------------------------------------------------------------------------------

v8::MaybeLocal<v8::Function> MakeFunction(v8::Isolate* isolate, v8::Local<v8::Context> context,
                                          v8::FunctionCallback callback, v8::Local<v8::External> world) {
  return v8::FunctionTemplate::New(isolate, callback, world)->GetFunction(context);
}

v8::MaybeLocal<v8::Object> MakeEnv(v8::Isolate* isolate, v8::Local<v8::Context> context) {
  v8::Local<v8::ObjectTemplate> env = v8::ObjectTemplate::New(isolate);
  // Only reading and writing are intercepted: with no deleter or enumerator, deleting a property
  // leaves the variable set and Object.keys does not list the variables. Symbol keys behave as on
  // an ordinary object.
  env->SetHandler(v8::NamedPropertyHandlerConfiguration(GetEnv, SetEnv, nullptr, nullptr, nullptr,
                                                        v8::Local<v8::Value>(),
                                                        v8::PropertyHandlerFlags::kOnlyInterceptStrings));
  return env->NewInstance(context);
}

// For each installation folder of "MOXInstallPath": its script folder, then its web applications.
v8::Local<v8::Array> MakePaths(v8::Isolate* isolate, v8::Local<v8::Context> context) {
  const char* installPath = MOXGetEnv("MOXInstallPath");
  v8::Local<v8::Array> paths = v8::Array::New(isolate);
  uint32_t index = 0;
  // "/a;/b" gives "/a\code\JS", "/a\webapps", "/b\code\JS" and "/b\webapps", in that order. Since
  // jsopen takes the first match, a script passing this list gets the earlier installation
  // folder's file.
  for (const MOXUnicodeString& folder : SplitText(installPath ? installPath : "", ";")) {
    paths->Set(context, index++, ToV8String(isolate, folder + "\\code\\JS")).FromMaybe(false);
    paths->Set(context, index++, ToV8String(isolate, folder + "\\webapps")).FromMaybe(false);
  }
  return paths;
}

}  // namespace

bool InstallProcessObject(V8World& world, v8::Local<v8::Context> context, v8::Local<v8::Object> global) {
  v8::Isolate* isolate = context->GetIsolate();
  // Exceptions raised while building are kept here, so the caller sees only the false result and
  // no pending exception.
  v8::TryCatch tryCatch(isolate);
  v8::Local<v8::External> data = v8::External::New(isolate, &world);
  v8::Local<v8::Object> process;
  v8::Local<v8::Object> versions = v8::Object::New(isolate);
  v8::Local<v8::Object> env;
  // process holds the constructor function first and its instance afterwards, so the order of
  // these conditions matters.
  if (!v8::FunctionTemplate::New(isolate)->GetFunction(context).ToLocal(&process) ||
      !process.As<v8::Function>()->NewInstance(context).ToLocal(&process) || !MakeEnv(isolate, context).ToLocal(&env) ||
      !versions->Set(context, ToV8String(isolate, "v8"), ToV8String(isolate, v8::V8::GetVersion())).FromMaybe(false))
    return false;

  struct Entry {
    const char* name;
    v8::Local<v8::Value> value;
  };
  v8::Local<v8::Function> dlopen, jsopen, binding, displayException;
  if (!MakeFunction(isolate, context, DLOpen, data).ToLocal(&dlopen) ||
      !MakeFunction(isolate, context, JSOpen, data).ToLocal(&jsopen) ||
      !MakeFunction(isolate, context, Binding, data).ToLocal(&binding) ||
      !MakeFunction(isolate, context, DisplayException, data).ToLocal(&displayException))
    return false;
  const Entry entries[] = {
      {"version", v8::Integer::New(isolate, 1)},
      {"versions", versions},
      {"env", env},
      {"dlopen", dlopen},
      {"jsopen", jsopen},
      {"binding", binding},
      {"displayException", displayException},
      {"paths", MakePaths(isolate, context)},
  };
  for (const Entry& entry : entries)
    if (!process->DefineOwnProperty(context, ToV8String(isolate, entry.name), entry.value, kFixed).FromMaybe(false))
      return false;
  // Done last, so that a failure above leaves no half-built process on the global object.
  return global->DefineOwnProperty(context, ToV8String(isolate, "process"), process, kFixed).FromMaybe(false);
}

}  // namespace ES
