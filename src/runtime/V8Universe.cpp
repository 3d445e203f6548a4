#include "ES/V8Universe.h"

#include <libplatform/libplatform.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "ES/CpuProfiler.h"
#include "ES/Exception.h"
#include "ES/HeapProfiler.h"
#include "ES/V8Binder.h"
#include "ES/V8World.h"
#include "HX/Hypervisor.h"
#include "MOX/MOXMutex.h"
#include "Quarn/Quarn.h"
#include "common/ESLayout.h"
#include "common/ESLog.h"
#include "common/ESMessages.h"
#include "common/ESTryCatch.h"
#include "console/ESConsole.h"
#include "debugger/universe/UniverseDebugging.h"
#include "engine/ESCell.h"
#include "engine/ESHeapEpoch.h"
#include "engine/ESKeptBytes.h"
#include "engine/ESScopes.h"
#include "engine/UniverseRegistry.h"

namespace ES {

namespace {

const char* const kSource = "V8Universe";

// Prints this library's log records, as the kernel formats them, to one standard stream.
class StreamLogListener : public Quarn::qnLogListener {
 public:
  StreamLogListener(unsigned int levelMask, FILE* stream) : Quarn::qnLogListener(levelMask, 0, 45), stream_(stream) {}
  void OnLog(const Quarn::qnLogInfo& info) override {
    if (info.module != LogModule()) return;
    std::string text = BuildLog(info, true);
    std::fwrite(text.data(), 1, text.size(), stream_);
    std::fflush(stream_);
  }

 private:
  FILE* stream_;
};

struct ProcessState {
  MOXMutex initLock{0, 1, 0};
  unsigned int initCount = 0;
  bool platformCreated = false;
  bool engineInitialized = false;
  Quarn::qnMainParameters* mainParameters = nullptr;
  StreamLogListener* outListener = nullptr;
  StreamLogListener* errorListener = nullptr;
  MOXMutex registryLock{0, 1, 0};
  std::vector<V8Universe*> registry;
  V8ArrayBufferAllocator allocator;
};

// Never destroyed: handles and threads may still consult it while the process exits.
ProcessState& Process() {
  static ProcessState* state = new ProcessState;
  return *state;
}
ProcessState& g_processAtLoad = Process();

// V8 10.2 returns from an API check failure once the handler is back, leaving a broken isolate
// behind; the process ends here instead, as the message says.
void OnFatalError(const char* location, const char* message) {
  ES_LOG_ERROR(kSource, messages::kV8FatalErrorApplicationWillExit, location ? location : "", message ? message : "");
  std::abort();
}

// Errors that a verbose try-catch reports: they reach the host through its Exception* (and through
// any listener the host adds); without a listener of the isolate's own, V8 would also print
// each of them on standard output.
void OnScriptMessage(v8::Local<v8::Message>, v8::Local<v8::Value>) {}

// Near the heap limit the running script is stopped instead of letting the engine end the
// process; the limit is raised just enough for the script to unwind, and the engine restores it
// once the heap is back under half of it.
size_t OnNearHeapLimit(void* data, size_t current, size_t initial) {
  V8Universe* universe = static_cast<V8Universe*>(data);
  universe->StopForHeapLimit();
  ES_LOG_ERROR(kSource, messages::kScriptTerminatedTheHeapLimitOfBytesWasReached, initial);
  return current + std::max<size_t>(current / 2, 16 * 1024 * 1024);
}

// The process-wide part of start-up, under the init lock, on the count's 0-to-1 transition.
bool InitializeProcess(ProcessState& state) {
  if (!state.platformCreated) {
    state.platformCreated = true;
    // The platform lives as long as the process: V8's worker threads use it until exit.
    v8::V8::InitializePlatform(v8::platform::NewDefaultPlatform().release());
  }
  // V8 initialises once per process and is never disposed; it refuses a second Initialize.
  if (!state.engineInitialized) {
    state.engineInitialized = true;
    // Each new isolate would otherwise checksum the start-up snapshot, which lies in the
    // engine's own read-only library image (a fifth of a millisecond per isolate, on every
    // start); later engine releases check it, and the checksums of code caches, only in debug
    // builds. A host may turn it back on with the same flag.
    v8::V8::SetFlagsFromString("--no-verify-snapshot-checksum");
    v8::V8::Initialize();
  }
  __atomic_fetch_or(&Quarn::qnKernelModule::s_AssertBehavior, 2u, __ATOMIC_RELAXED);
  Quarn::qnMainParameters::Initialize();
  if (Quarn::qnContext::CreateContext("__Quarn::kMainCtx__", true) != 0) {
    ES_LOG_ERROR(kSource, messages::kFailedToCreateMainQuarnContext);
    return false;
  }
  state.mainParameters = new (std::nothrow) Quarn::qnMainParameters(0);
  if (!state.mainParameters) {
    ES_LOG_ERROR(kSource, messages::kOutOfMemory);
    Quarn::qnContext::DeleteContext(0);
    return false;
  }
  Quarn::qnMainParameters::SetMainParameters(0, state.mainParameters);
  if (Quarn::qnKernelModule::Init(0, nullptr) != 0) {
    ES_LOG_ERROR(kSource, messages::kFailedToInitializeQuarnQnKernelModule);
    delete state.mainParameters;
    state.mainParameters = nullptr;
    Quarn::qnContext::DeleteContext(0);
    return false;
  }
  LogModule();
  state.outListener = new StreamLogListener(Quarn::kLogStandardOutputLevels, stdout);
  Quarn::qnLog::AddListener(state.outListener);
  state.errorListener = new StreamLogListener(Quarn::kLogStandardErrorLevels, stderr);
  Quarn::qnLog::AddListener(state.errorListener);
  return true;
}

void ShutDownProcess(ProcessState& state) {
  Quarn::qnLog::RemoveListener(state.outListener);
  Quarn::qnLog::RemoveListener(state.errorListener);
  delete state.outListener;
  delete state.errorListener;
  state.outListener = state.errorListener = nullptr;
  delete state.mainParameters;
  state.mainParameters = nullptr;
  Quarn::qnContext::DeleteContext(0);
}

}  // namespace

UniverseRegistryLock::UniverseRegistryLock() { Process().registryLock.Lock(); }
UniverseRegistryLock::~UniverseRegistryLock() { Process().registryLock.Unlock(); }

bool IsIsolateRegistered(v8::Isolate* isolate) {
  const std::vector<V8Universe*>& registry = Process().registry;
  return isolate && std::any_of(registry.begin(), registry.end(),
                                [isolate](V8Universe* universe) { return universe->GetIsolate() == isolate; });
}

bool IsIsolateAlive(v8::Isolate* isolate) {
  if (!isolate) return false;
  UniverseRegistryLock lock;
  return IsIsolateRegistered(isolate);
}

v8::Local<v8::Value> ThrowScriptError(int kind, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  MOXUnicodeString text = FormatMessageV(format, arguments);
  va_end(arguments);
  v8::Isolate* isolate = v8::Isolate::GetCurrent();
  v8::Local<v8::String> message =
      v8::String::NewFromUtf8(isolate, text.ConvertToChar()).FromMaybe(v8::String::Empty(isolate));
  v8::Local<v8::Value> error;
  switch (kind) {
    case kRangeError:
      error = v8::Exception::RangeError(message);
      break;
    case kReferenceError:
      error = v8::Exception::ReferenceError(message);
      break;
    case kSyntaxError:
      error = v8::Exception::SyntaxError(message);
      break;
    case kTypeError:
      error = v8::Exception::TypeError(message);
      break;
    default:
      error = v8::Exception::Error(message);
      break;
  }
  return isolate->ThrowException(error);
}

V8Universe::V8Universe()
    : isolate_(nullptr),
      externalIsolate_(false),
      debugging_(new UniverseDebugging(this)),
      heapProfiler_(nullptr),
      cpuProfiler_(nullptr),
      breakOnStart_(false),
      heapLimitStop_(false),
      life_(std::make_shared<UniverseLife>()) {
  cpuProfiler_ = new CpuProfiler(this);
  heapProfiler_ = new HeapProfiler(this);
}

V8Universe::V8Universe(v8::Isolate* isolate) : V8Universe() {
  isolate_ = isolate;
  externalIsolate_ = true;
}

V8Universe::~V8Universe() {
  if (!worlds_.empty()) {
    if (IsIsolateAlive(isolate_)) {
      IsolateScope scope(isolate_);
      ClearWorlds();
    } else {
      for (auto& entry : worlds_) delete entry.second;  // the isolate is gone: nothing to release
      worlds_.clear();
    }
  }
  delete heapProfiler_;
  CpuProfiler::ReleaseEngineProfiler(this);
  ReleaseConsoleListener(this);
  delete cpuProfiler_;
}

bool V8Universe::Initialize(bool createIsolate) {
  // Universes start on several threads at once; the kernel's flag words are changed atomically.
  __atomic_fetch_and(&Quarn::qnLog::s_InitFlags, ~12u, __ATOMIC_RELAXED);
  ProcessState& state = Process();
  state.initLock.Lock();
  ++state.initCount;
  if (state.initCount == 1 && !InitializeProcess(state)) {
    // Undone so that a later universe tries the process-wide start-up again.
    --state.initCount;
    state.initLock.Unlock();
    return false;
  }
  state.initLock.Unlock();

  if (createIsolate) {
    v8::Isolate::CreateParams params;
    params.array_buffer_allocator = &state.allocator;
    isolate_ = v8::Isolate::New(params);
  } else {
    isolate_ = v8::Isolate::GetCurrent();
  }
  state.registryLock.Lock();
  if (isolate_ && std::find(state.registry.begin(), state.registry.end(), this) == state.registry.end())
    state.registry.push_back(this);
  state.registryLock.Unlock();
  if (!isolate_) {
    ES_LOG_ERROR(kSource, messages::kFailedToCreateV8IsolateOutOfMemory);
    return false;
  }
  IsolateScope scope(isolate_);
  isolate_->SetFatalErrorHandler(OnFatalError);
  isolate_->AddMessageListener(OnScriptMessage);
  isolate_->SetCaptureStackTraceForUncaughtExceptions(true, 10, v8::StackTrace::kDetailed);
  isolate_->AddNearHeapLimitCallback(OnNearHeapLimit, this);
  isolate_->AutomaticallyRestoreInitialHeapLimit(0.5);
  WatchHeapEpoch(isolate_);
  return true;
}

void V8Universe::StopForHeapLimit() {
  heapLimitStop_ = true;
  isolate_->TerminateExecution();
}

bool V8Universe::EndHeapLimitStop() {
  // Only once no script frame is left: an outer script would go on allocating.
  if (!heapLimitStop_ || v8::StackTrace::CurrentStackTrace(isolate_, 1)->GetFrameCount() > 0) return false;
  heapLimitStop_ = false;
  isolate_->CancelTerminateExecution();
  return true;
}

bool EndHeapLimitStop(World* world, v8::Isolate* isolate, Exception* exception) {
  if (!world || !static_cast<V8World*>(world)->GetV8Universe()->EndHeapLimitStop()) return false;
  if (!exception) return true;
  v8::Local<v8::Value> error = v8::Exception::RangeError(
      v8::String::NewFromUtf8Literal(isolate, messages::kScriptTerminatedTheHeapLimitWasReached));
  Exception::Holder message(isolate, v8::Exception::CreateMessage(isolate, error));
  *exception = Exception(world, &message);
  message.Reset();
  return true;
}

bool V8Universe::Dispose() {
  if (!isolate_) {
    ES_LOG_ERROR(kSource, messages::kCanNotDisposeESUniverseWithoutV8Isolate);
    return false;
  }
  if (IsHeldByThisThread()) {
    ES_LOG_ERROR(kSource, messages::kCanNotDisposeESUniverseWhileThisThreadUsesIt);
    return false;
  }
  StopDebuggerServer();
  StopInspector();
  {
    IsolateScope scope(isolate_);
    StopDebugAgent();
    TerminateExecution();
    if (NeedsCollectionAtDispose()) CollectGarbage();
    // An adopted isolate lives on with its embedder, whose next script the termination would stop.
    if (externalIsolate_) isolate_->CancelTerminateExecution();
    ClearWorlds();
    ReleaseKeptBytes(isolate_);
    debugging_->Release();
    // A profiling run left active would outlive the isolate it samples.
    CpuProfiler::ReleaseEngineProfiler(this);
    isolate_->SetFatalErrorHandler(nullptr);
    isolate_->RemoveNearHeapLimitCallback(OnNearHeapLimit, 0);
    UnwatchHeapEpoch(isolate_);
    isolate_->RemoveMessageListeners(OnScriptMessage);
  }
  ProcessState& state = Process();
  state.registryLock.Lock();
  state.registry.erase(std::remove(state.registry.begin(), state.registry.end(), this), state.registry.end());
  // Under the registry's lock: no handle queues its release for this isolate any more.
  life_->alive.store(false, std::memory_order_release);
  state.registryLock.Unlock();
  {
    // Out of the registry no handle queues its release any more: the scope releases the last.
    IsolateScope scope(isolate_);
  }
  if (!externalIsolate_) {
    isolate_->Dispose();
    isolate_ = nullptr;
  }
  state.initLock.Lock();
  if (state.initCount > 0 && --state.initCount == 0) ShutDownProcess(state);
  state.initLock.Unlock();
  return true;
}

bool V8Universe::IsHeldByThisThread() const {
  // An embedder's isolate outlives the universe, so its embedder's own scopes do not matter.
  if (!isolate_ || externalIsolate_) return false;
  return v8::Locker::IsLocked(isolate_) || v8::Isolate::GetCurrent() == isolate_;
}

bool V8Universe::NeedsCollectionAtDispose() const {
  if (externalIsolate_) return true;
  return std::any_of(worlds_.begin(), worlds_.end(), [](const WorldMap::value_type& entry) {
    return static_cast<V8World*>(entry.second->world)->HoldsNativeObjects();
  });
}

void V8Universe::ClearWorlds() {
  for (auto& entry : worlds_) {
    entry.second->context.Reset();
    delete entry.second;
  }
  worlds_.clear();
}

World* V8Universe::CreateWorld(const MOXUnicodeString& name, Binder* declarationsFrom) {
  if (!isolate_) {
    ES_LOG_ERROR(kSource, messages::kFailedToInitializeESWorld);
    return nullptr;
  }
  IsolateScope scope(isolate_);
  auto found = worlds_.find(name);
  if (found != worlds_.end()) return found->second->world;
  V8World* world = new V8World(this, name);
  if (!world->Initialize(declarationsFrom, true)) {
    ES_LOG_ERROR(kSource, messages::kFailedToInitializeESWorld);
    return world;
  }
  WorldEntry* entry = new WorldEntry;
  entry->world = world;
  entry->context.Reset(isolate_, world->GetContext());
  worlds_[name] = entry;
  debugging_->ContextCreated(world->GetContext(), name);
  return world;
}

World* V8Universe::CreateWorldFromContext(const MOXUnicodeString& name, v8::Local<v8::Context> context) {
  if (!isolate_ || context.IsEmpty()) {
    ES_LOG_ERROR(kSource, messages::kFailedToInitializeESWorld);
    return nullptr;
  }
  IsolateScope scope(isolate_);
  auto found = worlds_.find(name);
  if (found != worlds_.end()) return found->second->world;
  v8::Persistent<v8::Context> handle(isolate_, context);
  V8World* world = new V8World(this, name, &handle);
  if (context->GetIsolate() != isolate_) {
    ES_LOG_ERROR(kSource, messages::kUniverseAndContextHaveToShareTheSameIsolate);
    return world;
  }
  if (!world->Initialize(nullptr, false)) {
    ES_LOG_ERROR(kSource, messages::kFailedToInitializeESWorld);
    return world;
  }
  WorldEntry* entry = new WorldEntry;
  entry->world = world;
  entry->context.Reset(isolate_, context);
  worlds_[name] = entry;
  debugging_->ContextCreated(context, name);
  return world;
}

bool V8Universe::HasWorld(const MOXUnicodeString& name) {
  if (!isolate_) return false;
  IsolateScope scope(isolate_);
  return worlds_.find(name) != worlds_.end();
}

bool V8Universe::DisposeWorld(const MOXUnicodeString& name) {
  WorldEntry* entry = nullptr;
  if (isolate_) {
    IsolateScope scope(isolate_);
    // A script frame below means a native callback runs, of this world or of one whose script
    // this world's code called: the disposal would free its call plan and records under it.
    // (A host's batch holds the lock without running script, and may dispose.)
    if (v8::StackTrace::CurrentStackTrace(isolate_, 1)->GetFrameCount() > 0) {
      ES_LOG_ERROR(kSource, messages::kCanNotDisposeESWorldWhileAScriptRunsOnThisThread);
      return false;
    }
    auto found = worlds_.find(name);
    if (found != worlds_.end()) {
      // Only the world's own thread takes it out of the map, under the isolate's lock: a second
      // caller finds nothing to dispose.
      if (!static_cast<V8World*>(found->second->world)->IsOwnedByCallingThread()) {
        ES_LOG_ERROR(kSource, messages::kAWorldMustBeDestroyedByTheSameThreadThatCreatedIt);
        return false;
      }
      entry = found->second;
      debugging_->ContextDisposed(v8::Local<v8::Context>::New(isolate_, entry->context));
      worlds_.erase(found);
      entry->context.Reset();
    }
  }
  if (!entry) {
    ES_LOG_ERROR(kSource, messages::kFailedToDisposeWorldNotFound);
    return false;
  }
  // Disposed without holding the isolate's lock: the world waits for its asynchronous script
  // threads, which need the lock to finish.
  bool disposed = entry->world->Dispose();
  static_cast<V8World*>(entry->world)->HandOverToHandles();
  delete entry;
  return disposed;
}

bool V8Universe::StartDebuggerServer(int socketPort, bool waitForConnection) {
  return StartDebuggerServer("DebuggerServerNode", waitForConnection, HX::HypervisorSettings::kDefaultWebSocketPort,
                             static_cast<unsigned>(socketPort));
}

bool V8Universe::StartDebuggerServer(const MOXUnicodeString& nodeName, bool waitForConnection, unsigned webSocketPort,
                                     unsigned socketPort) {
  if (debugging_->HasServer()) return true;
  if (!debugging_->StartServer(nodeName, webSocketPort, socketPort)) return false;
  if (waitForConnection) breakOnStart_ = true;
  return true;
}

unsigned V8Universe::GetDebuggerServerPort() { return debugging_->ServerSocketPort(); }

bool V8Universe::StopDebuggerServer() {
  debugging_->StopServer();
  breakOnStart_ = false;
  return true;
}

bool V8Universe::StartDebugAgent(const MOXUnicodeString& threadName, unsigned short port, bool breakAtStart) {
  return debugging_->StartAgent(threadName, port, breakAtStart, nullptr);
}

bool V8Universe::StartDebugAgent(const MOXUnicodeString& threadName, unsigned short port, bool breakAtStart,
                                 const MOXUnicodeString& address) {
  std::string text = address.ConvertToChar();
  return debugging_->StartAgent(threadName, port, breakAtStart, text.c_str());
}

bool V8Universe::StopDebugAgent() { return debugging_->StopAgent(); }

bool V8Universe::StartInspector(const char* host, unsigned short port, bool waitForDebugger) {
  return debugging_->StartEndpoint(host, port, waitForDebugger);
}

bool V8Universe::StopInspector() {
  debugging_->StopEndpoint();
  return true;
}

MOXUnicodeString V8Universe::GetInspectorAddress(const MOXUnicodeString& worldName) {
  return MOXUnicodeString(debugging_->EndpointAddress(worldName.ConvertToChar()).c_str());
}

void V8Universe::CollectGarbage() {
  if (!isolate_) return;
  IsolateScope scope(isolate_);
  isolate_->LowMemoryNotification();
}

void V8Universe::TerminateExecution() {
  if (isolate_) isolate_->TerminateExecution();
}

bool V8Universe::IsExecutionTerminating() {
  v8::Isolate* isolate = isolate_ ? isolate_ : v8::Isolate::GetCurrent();
  return isolate && isolate->IsExecutionTerminating();
}

void V8Universe::DebugBreak() { debugging_->DebugBreak(); }

void V8Universe::CancelDebugBreak() { debugging_->CancelDebugBreak(); }

void V8Universe::ProcessDebugMessages() { debugging_->ProcessDebugMessages(); }

bool V8Universe::IsLocked() { return isolate_ && v8::Locker::IsLocked(isolate_); }

CpuProfiler* V8Universe::GetCpuProfiler() { return cpuProfiler_; }
HeapProfiler* V8Universe::GetHeapProfiler() { return heapProfiler_; }

bool V8Universe::TakeBreakOnStart() {
  bool take = breakOnStart_;
  breakOnStart_ = false;
  return take;
}

void V8Universe::BreakBeforeRunning() {
  if (TakeBreakOnStart()) DebugBreak();
  debugging_->BeforeScriptRuns();
}

}  // namespace ES
