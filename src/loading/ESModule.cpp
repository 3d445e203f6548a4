/*
 * Gives hosts a handle on an ES module and takes it through compiling or loading, linking,
 * evaluation and inspection. CompileModule and LoadModule obtain a record from the world's module
 * map and return a Module made from it; Instantiate later finds that record again by the engine's
 * module. Evaluate instantiates first, then runs the module and its microtasks. The status decides
 * what may be asked of the engine, which ends the process when a namespace or an exception is
 * requested in the wrong state.
 */
#include <v8.h>

#include "ES/Module.h"
#include "ES/V8Universe.h"
#include "ES/V8World.h"
#include "common/ESLog.h"
#include "common/ESMessages.h"
#include "common/ESTryCatch.h"
#include "engine/ESDeferredRelease.h"
#include "engine/ESHandles.h"
#include "engine/ESScopes.h"
#include "loading/ESModuleMap.h"
#include "loading/ModuleResolution.h"

namespace ES {

namespace {

const char* const kSource = "ESModule";

// The constructor takes a persistent handle, so the record's module passes through a temporary
// one, which is reset once the result has been built. The caller must have a scope open, as Get
// makes a local. The name comes from the record, not from what the host asked for.
Module MakeModule(World* world, v8::Isolate* isolate, const ModuleRecord& record) {
  Module::Holder temporary(isolate, record.module.Get(isolate));
  Module result(world, &temporary, MOXUnicodeString(record.name.c_str()));
  temporary.Reset();
  return result;
}

}  // namespace

Module::Module(World* world) : world_(world), isolate_(WorldIsolate(world)), holder_(nullptr) {}

Module::Module(World* world, Holder* module, const MOXUnicodeString& name)
    : name_(name), world_(world), isolate_(nullptr), holder_(nullptr) {
  if (!world || !module || module->IsEmpty()) return;
  isolate_ = WorldIsolate(world);
  if (isolate_) holder_ = NewCellFrom(world, isolate_, module);
}

Module::Module(const Module& other)
    : name_(other.name_), world_(other.world_), isolate_(other.isolate_), holder_(nullptr) {
  if (other.IsValued()) AssignCell(holder_, isolate_, other.holder_);
}

Module& Module::operator=(const Module& other) {
  if (this == &other) return *this;
  if (other.IsValued()) {
    // Clear locks the isolate that isolate_ names, so it has to run before the other module's
    // isolate is taken over.
    if (IsValued() && isolate_ != other.isolate_) Clear();
    world_ = other.world_;
    isolate_ = other.isolate_;
    name_ = other.name_;
    AssignCell(holder_, isolate_, other.holder_);
  } else {
    if (IsValued()) Clear();
    // World and name are taken over even without a module, so a failed load still tells which
    // module it was. isolate_ stays as it is: an emptied cell still belongs to that isolate, and
    // the destructor releases it there.
    world_ = other.world_;
    name_ = other.name_;
  }
  return *this;
}

Module::~Module() {
  // Released as values are: outside the isolate's lock by the next scope on the isolate.
  if (holder_ && !ReleaseCell(isolate_, reinterpret_cast<Value::Holder*>(holder_)))
    ES_LOG_WARNING(kSource, messages::kModuleDestructorAfterItsUniverse);
}

void Module::Clear() {
  if (!IsValued()) return;
  IsolateScope scope(isolate_);
  holder_->Reset();
}

bool Module::IsValued() const { return IsCellValued(holder_, kSource); }

Module::EStatus Module::GetStatus() const {
  if (!IsValued()) return kNoModule;
  WorldScope scope(world_, holder_);
  if (!scope.IsUsable()) return kNoModule;
  // The cast relies on EStatus giving the engine's statuses the same numbers; a change on either
  // side must be matched on the other.
  return static_cast<EStatus>(holder_->Get(isolate_)->GetStatus());
}

bool Module::Instantiate(Exception* exception) {
  if (!IsValued()) return false;
  WorldScope scope(world_, holder_);
  if (!scope.IsUsable()) return false;
  V8World* world = static_cast<V8World*>(world_);
  v8::TryCatch tryCatch(isolate_);
  tryCatch.SetVerbose(true);
  tryCatch.SetCaptureMessage(true);
  // Linking works on the map's record, not on the bare module. A module the map no longer knows
  // cannot be linked, so it is logged and answered with false.
  ModuleRecord* record = world->GetModuleMap().Find(holder_->Get(isolate_));
  if (record && world->GetModuleMap().Instantiate(scope.GetContext(), record)) return true;
  if (!record) ES_LOG_ERROR(kSource, messages::kTheModuleIsNoLongerInItsWorldsModuleMap, name_.ConvertToChar());
  FillException(world_, isolate_, tryCatch, exception);
  return false;
}

Promise Module::Evaluate(Exception* exception) {
  if (!IsValued()) return Promise();
  // Instantiate opens and closes a scope of its own and has already filled exception on failure.
  // Called from outside any scope, the lock is free for a moment before the next one opens, so the
  // world is tested again below.
  if (!Instantiate(exception)) return Promise(world_, nullptr);
  WorldScope scope(world_, holder_);
  if (!scope.IsUsable()) return Promise(world_, nullptr);
  v8::Local<v8::Module> module = holder_->Get(isolate_);
  // The engine takes a module in the middle of its own evaluation (a host function it calls
  // evaluating it again) for a broken invariant and ends the process.
  if (module->GetStatus() == v8::Module::kEvaluating) {
    ES_LOG_ERROR(kSource, messages::kTheModuleIsEvaluatedAgainWhileItsEvaluationRuns, name_.ConvertToChar());
    return Promise(world_, nullptr);
  }
  static_cast<V8World*>(world_)->GetV8Universe()->BreakBeforeRunning();
  v8::TryCatch tryCatch(isolate_);
  tryCatch.SetVerbose(true);
  tryCatch.SetCaptureMessage(true);
  v8::Local<v8::Value> result;
  // A module that throws while running normally still gives a promise, a rejected one, and is
  // handled after the checkpoint. This branch is for an evaluation that gave no promise at all.
  if (!module->Evaluate(scope.GetContext()).ToLocal(&result) || !result->IsPromise()) {
    FillException(world_, isolate_, tryCatch, exception);
    return Promise(world_, nullptr);
  }
  // What the graph awaits settles in microtasks; a host calling from outside any script would
  // otherwise see a pending promise until it ran them itself.
  isolate_->PerformMicrotaskCheckpoint();
  // The state is read after the checkpoint because a rejection may arrive in a microtask. A
  // rejected promise is returned as well as reported; one still pending is returned as it is and
  // leaves exception untouched.
  v8::Local<v8::Promise> promise = result.As<v8::Promise>();
  if (exception && promise->State() == v8::Promise::kRejected)
    *exception = ExceptionOfValue(world_, isolate_, promise->Result());
  return MakeHandle<Promise>(world_, isolate_, promise);
}

Object Module::GetNamespace() {
  if (!IsValued()) return Object();
  WorldScope scope(world_, holder_);
  if (!scope.IsUsable()) return Object(world_, nullptr);
  v8::Local<v8::Module> module = holder_->Get(isolate_);
  // Statuses are ordered, so this refuses modules not yet linked or still being linked.
  // Evaluating, evaluated and errored modules come later in the order and pass.
  if (module->GetStatus() < v8::Module::kInstantiated) return Object(world_, nullptr);
  return MakeHandle<Object>(world_, isolate_, module->GetModuleNamespace().As<v8::Object>());
}

Value Module::GetExceptionValue() {
  if (!IsValued()) return Value();
  WorldScope scope(world_, holder_);
  if (!scope.IsUsable()) return Value(world_, nullptr);
  v8::Local<v8::Module> module = holder_->Get(isolate_);
  // The engine allows GetException only on an errored module. Without this test, asking a healthy
  // module for its error would end the process.
  if (module->GetStatus() != v8::Module::kErrored) return Value(world_, nullptr);
  return MakeHandle<Value>(world_, isolate_, module->GetException());
}

Exception Module::GetException() {
  if (!IsValued()) return Exception();
  WorldScope scope(world_, holder_);
  if (!scope.IsUsable()) return Exception(world_, nullptr);
  v8::Local<v8::Module> module = holder_->Get(isolate_);
  if (module->GetStatus() != v8::Module::kErrored) return Exception(world_, nullptr);
  // The same thrown value as in GetExceptionValue, turned into an Exception.
  return ExceptionOfValue(world_, isolate_, module->GetException());
}

Module World::CompileModule(const MOXUnicodeString& name, const MOXUnicodeString& source, Exception* exception) {
  V8World* world = static_cast<V8World*>(this);
  WorldScope scope(world);
  if (!scope.IsUsable()) return Module(this, nullptr, name);
  v8::Isolate* isolate = scope.GetIsolate();
  v8::TryCatch tryCatch(isolate);
  tryCatch.SetVerbose(true);
  tryCatch.SetCaptureMessage(true);
  v8::Local<v8::String> sourceText;
  // A source that cannot become a V8 string fails before anything is compiled, and exception is
  // left untouched.
  if (!ToV8Source(isolate, source, &sourceText, kSource)) return Module(this, nullptr, name);
  ModuleRecord* record = world->GetModuleMap().Compile(scope.GetContext(), name.ConvertToChar(), sourceText);
  if (!record) {
    FillException(this, isolate, tryCatch, exception);
    return Module(this, nullptr, name);
  }
  // The record stays with the map, where Instantiate will look for it.
  return MakeModule(this, isolate, *record);
}

Module World::LoadModule(const MOXUnicodeString& specifier, Exception* exception) {
  V8World* world = static_cast<V8World*>(this);
  WorldScope scope(world);
  if (!scope.IsUsable()) return Module(this, nullptr, specifier);
  v8::Isolate* isolate = scope.GetIsolate();
  v8::TryCatch tryCatch(isolate);
  tryCatch.SetVerbose(true);
  tryCatch.SetCaptureMessage(true);
  // The specifier is passed with the current folder and a default ImportSite, since the host asks
  // here and no importing module does. On success the result bears the record's name, on failure
  // the specifier as given.
  ModuleRecord* record =
      world->GetModuleMap().Load(scope.GetContext(), specifier.ConvertToChar(), CurrentFolder(), ImportSite());
  if (!record) {
    FillException(this, isolate, tryCatch, exception);
    return Module(this, nullptr, specifier);
  }
  return MakeModule(this, isolate, *record);
}

}  // namespace ES
