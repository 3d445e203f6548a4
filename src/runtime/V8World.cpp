/*
 * Sets up, runs and tears down one script world: a V8 context reached through its binder, plus the
 * caches, extensions and script threads that belong to it. Initialize ties the world to the
 * calling thread and builds the binder; until then GetContext is empty and Compile, Evaluate and
 * the cache methods answer with unvalued results. Handles reach the world through a shared
 * WorldLife, whose alive flag is lowered under the isolate's lock, so a handle may outlive the
 * world it names. Dispose must run on the initialising thread and takes things down in a fixed
 * order; the destructor releases what is still held.
 */
#include "ES/V8World.h"

#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "ES/Exception.h"
#include "ES/V8Binder.h"
#include "ES/V8Universe.h"
#include "HX/Library.h"
#include "MOX/MOXMutex.h"
#include "MOX/MOXSysTSThreadLocalStorage.h"
#include "MOX/MOXThreads.h"
#include "Quarn/Quarn.h"
#include "binder/ECMAScriptModule.h"
#include "common/ESLayout.h"
#include "common/ESLog.h"
#include "common/ESMessages.h"
#include "common/ESTryCatch.h"
#include "dispatch/V8NativeObjects.h"
#include "dispatch/V8RecordPool.h"
#include "engine/ESHandles.h"
#include "engine/ESScopes.h"
#include "loading/ESCoverage.h"
#include "loading/ESModuleMap.h"

namespace ES {

namespace {

const char* const kSource = "V8World";
const unsigned int kNoKey = 0xFFFFFFFFu;
const unsigned int kNoContext = 0xFFFFFFFFu;
const unsigned int kThreadEnded = 0x10 | 0x20;

// On the main thread its value is the first world initialised there.
unsigned int g_mainThreadKey = kNoKey;

// One lock serves the thread lists of all worlds. It is allocated and never deleted, so script
// threads still running while the process's statics are destroyed find it intact.
MOXMutex& AsyncThreadLock() {
  static MOXMutex* lock = new MOXMutex(0, 1, 0);
  return *lock;
}

void EnsureMainThreadKey() {
  static std::once_flag once;
  std::call_once(once, [] { g_mainThreadKey = MOXSysTSThreadLocalStorage::CreateNewKey(); });
}

}  // namespace

// With a life at hand the isolate is read from it, so the world itself is not touched and may
// already be gone.
v8::Isolate* WorldScope::IsolateOf(World* world, const WorldLife* life) {
  return life ? life->isolate : static_cast<V8World*>(world)->GetIsolate();
}

// The alive flag is tested before world is dereferenced; once it is down nothing is entered. A
// world without a binder yields an empty context and is not entered either.
void WorldScope::Enter(World* world, const WorldLife* life) {
  if (life && !life->alive.load(std::memory_order_acquire)) return;
  context_ = static_cast<V8World*>(world)->GetContext();
  entered_ = !context_.IsEmpty();
  if (entered_) context_->Enter();
}

// Runs when the last reference goes. For a world given to HandOverToHandles this is where the
// world itself is deleted.
WorldLife::~WorldLife() { delete disposed; }

World* World::GetCurrent() {
  v8::Isolate* isolate = v8::Isolate::GetCurrent();
  if (!isolate || !isolate->InContext()) return nullptr;
  v8::HandleScope handles(isolate);
  v8::Local<v8::Context> context = isolate->GetCurrentContext();
  // Slots count from 0, so a context with N fields has slots 0 to N-1 and the count must exceed
  // the slot wanted. Contexts made by other embedders may have fewer fields, and V8 treats reading
  // past them as a fatal error.
  if (context.IsEmpty() || context->GetNumberOfEmbedderDataFields() <= kContextWorldSlot) return nullptr;
  v8::Local<v8::Value> data = context->GetEmbedderData(kContextWorldSlot);
  if (data.IsEmpty() || !data->IsExternal()) return nullptr;
  return static_cast<World*>(data.As<v8::External>()->Value());
}

// The world starts out owning one reference to its life, recorded in holdsLife_. The thread key
// and kernel context stay at their "none" values until Initialize.
V8World::V8World(V8Universe* universe, const MOXUnicodeString& name)
    : World(name),
      universe_(universe),
      binder_(nullptr),
      kernelContext_(kNoContext),
      threadKey_(kNoKey),
      isolate_(universe->GetIsolate()),
      life_(new WorldLife(universe->GetIsolate(), universe->GetLife())),
      holdsLife_(true) {
  EnsureMainThreadKey();
}

// Gives up the world's own reference, leaving its deletion to the last handle. disposed and
// holdsLife_ are set before the release because the release may run the destructor at once, which
// must not release the life a second time. No member may be touched after it.
void V8World::HandOverToHandles() {
  if (!holdsLife_) return;
  life_->disposed = this;
  holdsLife_ = false;
  ReleaseLife(life_);  // deletes this world when no handle names it
}

void V8World::EndLife() {
  // Also called from the destructor of a handed-over world, which its life runs: the life is
  // still whole then, and already ended.
  WorldLife* life = life_;
  if (!life->alive.load(std::memory_order_acquire)) return;
  v8::Isolate* isolate = GetIsolate();
  if (IsIsolateAlive(isolate)) {
    // Under the lock: a scope that holds it and saw the world alive finishes first.
    IsolateScope scope(isolate);
    life->alive.store(false, std::memory_order_release);
  } else {
    // With the isolate gone there is no lock to take and no scope left to wait for.
    life->alive.store(false, std::memory_order_release);
  }
}

// Takes over the caller's context: a handle of its own is made first, then the caller's is
// emptied. A null or empty handle leaves the world without an adopted context.
V8World::V8World(V8Universe* universe, const MOXUnicodeString& name, v8::Persistent<v8::Context>* context)
    : V8World(universe, name) {
  if (context && !context->IsEmpty()) {
    v8::Isolate* isolate = universe->GetIsolate();
    IsolateScope scope(isolate);
    adoptedContext_.Reset(isolate, *context);
    context->Reset();
  }
}

// May be called twice: the key is set to kNoKey at the end, so the destructor after Dispose finds
// nothing to do. From then on IsOwnedByCallingThread answers false on all threads.
void V8World::ReleaseThreadKey() {
  if (threadKey_ == kNoKey) return;
  MOXSysTSThreadLocalStorage::SetValue(threadKey_, nullptr);
  MOXSysTSThreadLocalStorage::DeleteKey(threadKey_);
  threadKey_ = kNoKey;
}

V8World::~V8World() {
  EndLife();
  ReleaseThreadKey();
  delete binder_;
  v8::Isolate* isolate = GetIsolate();
  // A disposed world holds no handle any more; it may go on any thread, with or without locks.
  bool holdsHandles = !adoptedContext_.IsEmpty() || !bindingCache_.IsEmpty() || !functionConstructor_.IsEmpty() ||
                      nativeObjects_ || recordPool_ || modules_;
  for (auto& entry : extensions_) holdsHandles = holdsHandles || !entry.second.exports.IsEmpty();
  // Handles can be reset only while their isolate exists, and only under its lock. If the isolate
  // has gone, its handle storage went with it and a reset would touch freed memory.
  if (holdsHandles && IsIsolateAlive(isolate)) {
    IsolateScope scope(isolate);
    ReleaseNativeObjects(this, nativeObjects_);
    if (recordPool_) recordPool_->Detach();
    adoptedContext_.Reset();
    for (auto& entry : extensions_) entry.second.exports.Reset();
    bindingCache_.Reset();
    functionConstructor_.Reset();
    delete modules_;
    modules_ = nullptr;
  }
  delete recordPool_;
  // A handed-over world has already given up its reference, and this destructor is then running
  // from the life's own destructor.
  if (holdsLife_) ReleaseLife(life_);
}

// Made on first use, with no lock taken here, so calls must already be serialised. The destructor
// reads a null pointer as "never used".
V8RecordPool& V8World::GetRecordPool() {
  if (!recordPool_) recordPool_ = new V8RecordPool(isolate_);
  return *recordPool_;
}

ModuleMap& V8World::GetModuleMap() {
  if (!modules_) modules_ = new ModuleMap(this);
  return *modules_;
}

// Empty before the binder is created and again after Dispose deletes it; WorldScope::Enter relies
// on this to refuse such a world.
v8::Local<v8::Context> V8World::GetContext() const {
  v8::Isolate* isolate = GetIsolate();
  if (!binder_ || !isolate) return v8::Local<v8::Context>();
  return binder_->GetContext(isolate);
}

bool V8World::Initialize(Binder* declarationsFrom, bool createContext) {
  threadKey_ = MOXSysTSThreadLocalStorage::CreateNewKey();
  // Only the thread that runs Initialize gets this value; other threads read null under the same
  // key. That is the whole ownership test Dispose relies on.
  MOXSysTSThreadLocalStorage::SetValue(threadKey_, this);
  if (g_mainThreadKey == kNoKey) {
    ES_LOG_ERROR(kSource, messages::kFailedToRetrieveInitializationTLSKey);
    return false;
  }
  // The main thread's slot is empty only for the first world initialised there, so the scratch
  // manager is set up once; later worlds find the slot filled and skip this.
  if (Quarn::qnThread::IsCurrentMain() && !MOXSysTSThreadLocalStorage::GetValue(g_mainThreadKey)) {
    Quarn::qnScratchManager::_Initialize(0x100000);
    MOXSysTSThreadLocalStorage::SetValue(g_mainThreadKey, this);
  }
  kernelContext_ = Quarn::qnContext::CreateContext(GetName().ConvertToChar(), true);
  if (LoadModuleForContext(kernelContext_, this) != 0) {
    ES_LOG_ERROR(kSource, messages::kFailedToInitializeESModule);
    return false;
  }
  binder_ = new (std::nothrow) V8Binder(this);
  if (!binder_) {
    ES_LOG_ERROR(kSource, messages::kFailedToCreateESBinderOutOfMemory);
    return false;
  }
  if (!binder_->Initialize(declarationsFrom, createContext)) {
    ES_LOG_ERROR(kSource, messages::kFailedToInitializeESBinder);
    return false;
  }
  // Needs the binder's context, so it cannot come before the binder has been initialised.
  KeepFunctionConstructor();
  InstallModuleHooks(isolate_);
  return true;
}

// Taken before any host script runs, so that a script replacing the global Function cannot
// redirect what the host compiles.
void V8World::KeepFunctionConstructor() {
  WorldScope scope(this);
  if (!scope.IsUsable()) return;
  v8::Local<v8::Context> context = scope.GetContext();
  v8::Local<v8::Value> constructor;
  if (context->Global()
          ->Get(context, v8::String::NewFromUtf8Literal(scope.GetIsolate(), "Function"))
          .ToLocal(&constructor) &&
      constructor->IsFunction())
    functionConstructor_.Reset(scope.GetIsolate(), constructor.As<v8::Function>());
}

// Empty if the global Function could not be read or was no function when the world was
// initialised. The caller must have a handle scope open for the returned local.
v8::Local<v8::Function> V8World::GetFunctionConstructor(v8::Isolate* isolate) const {
  return functionConstructor_.Get(isolate);
}

Object V8World::GetGlobal() {
  WorldScope scope(this);
  if (!scope.IsUsable()) return Object(this, nullptr);
  return MakeHandle<Object>(this, scope.GetIsolate(), scope.GetContext()->Global());
}

// Compiles without running. exception is filled only when V8 rejects the source; an unusable world
// or text that cannot be converted gives an unvalued script and leaves exception alone, so callers
// should test the script too.
Script V8World::Compile(const MOXUnicodeString& name, const MOXUnicodeString& source, Exception* exception) {
  WorldScope scope(this);
  if (!scope.IsUsable()) return Script(this, nullptr, name);
  v8::Isolate* isolate = scope.GetIsolate();
  v8::TryCatch tryCatch(isolate);
  // Verbose makes V8 report a caught error to the isolate's message listeners as well, which a
  // TryCatch would otherwise prevent.
  tryCatch.SetVerbose(true);
  v8::Local<v8::String> nameText, sourceText;
  if (!ToV8Text(isolate, name, &nameText, v8::NewStringType::kNormal, kSource) ||
      !ToV8Source(isolate, source, &sourceText, kSource))
    return Script(this, nullptr, name);
  v8::ScriptOrigin origin(isolate, nameText);
  v8::Local<v8::Script> script;
  if (!v8::Script::Compile(scope.GetContext(), sourceText, &origin).ToLocal(&script)) {
    FillException(this, isolate, tryCatch, exception);
    return Script(this, nullptr, name);
  }
  Script::Holder temporary(isolate, script);
  Script result(this, &temporary, name);
  temporary.Reset();
  return result;
}

Value V8World::Evaluate(const MOXUnicodeString& source, Exception* exception) {
  // Empty text counts as a successful run giving undefined, whereas an unvalued result means
  // failure. This answer comes before the world is checked for usability.
  if (source.IsEmpty()) return Value::NewUndefined(this);
  WorldScope scope(this);
  if (!scope.IsUsable()) return Value(this, nullptr);
  v8::Isolate* isolate = scope.GetIsolate();
  v8::Local<v8::String> sourceText;
  if (!ToV8Source(isolate, source, &sourceText, kSource)) return Value(this, nullptr);
  universe_->BreakBeforeRunning();
  v8::TryCatch tryCatch(isolate);
  tryCatch.SetVerbose(true);
  v8::Local<v8::Script> script;
  if (!v8::Script::Compile(scope.GetContext(), sourceText).ToLocal(&script)) {
    FillException(this, isolate, tryCatch, exception);
    return Value(this, nullptr);
  }
  v8::Local<v8::Value> result;
  // The result is empty when the script throws and also when its execution is terminated, so both
  // end up here.
  if (!script->Run(scope.GetContext()).ToLocal(&result)) {
    FillException(this, isolate, tryCatch, exception);
    return Value(this, nullptr);
  }
  return MakeHandle<Value>(this, isolate, result);
}

Binder* V8World::GetBinder() { return binder_; }
Universe* V8World::GetUniverse() { return universe_; }

void V8World::ProcessDebugMessages() { universe_->ProcessDebugMessages(); }

// Polls until the list is empty, deleting threads as they end. Scripts added during the wait are
// waited for too, since the list is looked at afresh on each pass.
void V8World::WaitForAsyncScripts() {
  v8::Isolate* isolate = GetIsolate();
  // A caller inside a native callback holds the isolate's lock, which the script threads need
  // to finish: release it while waiting.
  std::unique_ptr<v8::Unlocker> unlocker;
  if (isolate && v8::Locker::IsLocked(isolate)) {
    PassOnTurn(isolate);
    unlocker.reset(new v8::Unlocker(isolate));
  }
  for (;;) {
    AsyncThreadLock().Lock();
    for (auto thread = asyncScripts_.begin(); thread != asyncScripts_.end();) {
      // Both bits must be set. The mask is 0x30: a status of 0x10 gives 0x10 and the thread is
      // kept, while 0x31 gives 0x30 and it is deleted.
      if (((*thread)->GetStatus() & kThreadEnded) == kThreadEnded) {
        delete *thread;
        thread = asyncScripts_.erase(thread);
      } else {
        ++thread;
      }
    }
    bool done = asyncScripts_.empty();
    // Released before yielding, so that AddAsyncScript on another thread can get in between two
    // passes.
    AsyncThreadLock().Unlock();
    if (done) return;
    std::this_thread::yield();
  }
}

// The checkpoint belongs to the isolate, not to this world: jobs queued from other contexts that
// share the isolate's default queue run as well.
void V8World::RunMicrotasks() {
  WorldScope scope(this);
  if (scope.IsUsable()) scope.GetIsolate()->PerformMicrotaskCheckpoint();
}

// The world takes ownership of thread; WaitForAsyncScripts deletes it once it has ended, so the
// caller must not.
void V8World::AddAsyncScript(MOXThreads* thread) {
  AsyncThreadLock().Lock();
  asyncScripts_.push_back(thread);
  AsyncThreadLock().Unlock();
}

bool V8World::IsOwnedByCallingThread() const {
  return threadKey_ != kNoKey && MOXSysTSThreadLocalStorage::GetValue(threadKey_) == this;
}

// Script threads finish first, because they still need a working world, and coverage is collected
// while the context can still be entered. Only then is the life ended and the binder deleted. A
// second call after success is refused, as the thread key is gone by then.
bool V8World::Dispose() {
  // Refused before anything is taken down, so that the world stays whole for its own thread.
  if (!IsOwnedByCallingThread()) {
    ES_LOG_ERROR(kSource, messages::kAWorldMustBeDestroyedByTheSameThreadThatCreatedIt);
    return false;
  }
  WaitForAsyncScripts();
  // A failed collection only loses the coverage; the world is disposed all the same.
  if (IsCoverageEnabled()) CollectCoverage(*this);
  v8::Isolate* isolate = GetIsolate();
  if (isolate) {
    IsolateScope scope(isolate);
    for (auto& entry : extensions_) entry.second.exports.Reset();
    delete modules_;
    modules_ = nullptr;
  }
  // From here on the world's handles answer as unvalued, on every thread.
  EndLife();
  if (binder_) {
    if (!binder_->Dispose()) {
      ES_LOG_ERROR(kSource, messages::kFailedToDisposeESBinder);
      return false;
    }
    delete binder_;
    binder_ = nullptr;
  }
  if (isolate && nativeObjects_) {
    // The collection lets V8 release what scripts dropped; the rest is released here, so no
    // native object of this world outlives it.
    universe_->CollectGarbage();
    IsolateScope scope(isolate);
    ReleaseNativeObjects(this, nativeObjects_);
  }
  if (isolate && !adoptedContext_.IsEmpty()) {
    IsolateScope scope(isolate);
    // This local keeps the context reachable after the persistent handle is reset, so that it can
    // still be exited below.
    v8::Local<v8::Context> context = adoptedContext_.Get(isolate);
    context->Enter();
    adoptedContext_.Reset();
    isolate->ContextDisposedNotification(true);
    context->Exit();
  }
  ReleaseThreadKey();
  if (kernelContext_ != kNoContext) {
    if (ReleaseModuleForContext(kernelContext_, this) != 0) {
      ES_LOG_ERROR(kSource, messages::kFailedToDisposeESModule);
      return false;
    }
    Quarn::qnContext::DeleteContext(kernelContext_);
    kernelContext_ = kNoContext;
  }
  // The context's memory is the engine's to reclaim on its own schedule; a collection now only
  // matters for the destructors of native objects still bound in other worlds.
  bool collect = false;
  if (isolate) {
    IsolateScope scope(isolate);
    bindingCache_.Reset();
    functionConstructor_.Reset();
    isolate->ContextDisposedNotification(true);
    // Asked under the lock, but the collection itself starts only after this scope has closed.
    collect = universe_->NeedsCollectionAtDispose();
  }
  if (collect) universe_->CollectGarbage();
  // Libraries go last, after the export handles were reset and any collection has run. The entries
  // stay in the map with empty exports, so FindExtension then answers with an empty handle.
  for (auto& entry : extensions_) {
    delete entry.second.library;
    entry.second.library = nullptr;
  }
  return true;
}

Object V8World::GetBindingCache(const MOXUnicodeString& name) {
  WorldScope scope(this);
  if (!scope.IsUsable() || bindingCache_.IsEmpty()) return Object(this, nullptr);
  v8::Isolate* isolate = scope.GetIsolate();
  v8::TryCatch tryCatch(isolate);
  v8::Local<v8::Value> value;
  v8::Local<v8::Object> object;
  // A name never stored reads as undefined, which ToObject refuses with a TypeError; the TryCatch
  // above swallows it and the caller simply gets an unvalued object.
  if (!bindingCache_.Get(isolate)->Get(scope.GetContext(), ToV8String(isolate, name)).ToLocal(&value) ||
      !value->ToObject(scope.GetContext()).ToLocal(&object))
    return Object(this, nullptr);
  return MakeHandle<Object>(this, isolate, object);
}

void V8World::SetBindingCache(const MOXUnicodeString& name, const Value& exports) {
  WorldScope scope(this);
  // Values of another world are ignored, so the cache holds only what was handed over as this
  // world's own.
  if (!scope.IsUsable() || !exports.IsValued() || exports.GetWorld() != this) return;
  v8::Isolate* isolate = scope.GetIsolate();
  v8::TryCatch tryCatch(isolate);
  if (bindingCache_.IsEmpty()) bindingCache_.Reset(isolate, v8::Object::New(isolate));
  v8::Local<v8::Object> object;
  // Primitives are boxed: the number 5 is stored as a Number object. Undefined and null cannot be
  // converted, so nothing is stored for them.
  if (!exports.GetInternalValue()->Get(isolate)->ToObject(scope.GetContext()).ToLocal(&object)) return;
  bindingCache_.Get(isolate)->Set(scope.GetContext(), ToV8String(isolate, name), object).FromMaybe(false);
}

// Takes over both arguments: the library is deleted by Dispose and the caller's handle is emptied.
// Without an isolate it returns early and the caller keeps both. Registering a name again replaces
// its exports, and null exports clear them.
void V8World::RegisterExtension(const MOXUnicodeString& name, v8::Persistent<v8::Object>* exports,
                                HX::Library* library) {
  v8::Isolate* isolate = GetIsolate();
  if (!isolate) return;
  IsolateScope scope(isolate);
  ExtensionEntry& entry = extensions_[name];
  entry.library = library;
  if (exports) {
    entry.exports.Reset(isolate, *exports);
    exports->Reset();
  } else {
    entry.exports.Reset();
  }
}

// Returns a new persistent handle, independent of the one in the map. A v8::Persistent does not
// reset itself when destroyed, so the caller has to, or the exports object stays alive.
v8::Persistent<v8::Object> V8World::FindExtension(const MOXUnicodeString& name) {
  v8::Isolate* isolate = GetIsolate();
  auto found = extensions_.find(name);
  if (!isolate || found == extensions_.end() || found->second.exports.IsEmpty()) return v8::Persistent<v8::Object>();
  IsolateScope scope(isolate);
  return v8::Persistent<v8::Object>(isolate, found->second.exports.Get(isolate));
}

}  // namespace ES
