#include "debugger/V8DebugChannel.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "ES/V8Universe.h"
#include "common/ESLog.h"
#include "debugger/InspectorSession.h"
#include "debugger/LegacyDebugger.h"
#include "engine/ESScopes.h"

namespace ES {

namespace {

const char kSource[] = "V8DebugChannel";

class InspectorDebugChannel;

// What the layer knows of one universe for debugging: its worlds' contexts (recorded whether or
// not the universe is debugged, so a channel made later knows them) and its channel.
struct DebugEntry {
  V8Universe* universe = nullptr;
  v8::Isolate* isolate = nullptr;
  std::vector<std::pair<v8::Global<v8::Context>, std::string>> contexts;
  InspectorDebugChannel* channel = nullptr;
};

// Never destroyed: threads may look a channel up while the process exits.
std::mutex& RegistryLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}
// Requests queued and breaks asked for, not yet taken, over all channels: a script start looks no
// further when 0.
std::atomic<int> g_pendingWork{0};

std::vector<DebugEntry*>& Registry() {
  static std::vector<DebugEntry*>* registry = new std::vector<DebugEntry*>;
  return *registry;
}

DebugEntry* FindEntry(V8Universe* universe) {
  for (DebugEntry* entry : Registry())
    if (entry->universe == universe) return entry;
  return nullptr;
}

DebugEntry* FindEntry(v8::Isolate* isolate) {
  for (DebugEntry* entry : Registry())
    if (entry->isolate == isolate) return entry;
  return nullptr;
}

DebugEntry* EnsureEntry(V8Universe* universe) {
  DebugEntry* entry = FindEntry(universe);
  if (entry) return entry;
  entry = new DebugEntry;
  entry->universe = universe;
  entry->isolate = universe->GetIsolate();
  Registry().push_back(entry);
  return entry;
}

class InspectorDebugChannel : public V8DebugChannel, public InspectorSession::Listener {
 public:
  explicit InspectorDebugChannel(DebugEntry* entry) : entry_(entry), isolate_(entry->isolate) {}
  ~InspectorDebugChannel() override { Disable(); }

  void SetMessageHandler(MessageHandler handler) override {
    bool enable = static_cast<bool>(handler);
    {
      std::lock_guard<std::mutex> guard(handlerLock_);
      handler_ = std::move(handler);
    }
    IsolateScope scope(isolate_);
    if (enable) Enable();
    else Disable();
  }

  void SendCommand(const std::string& request) override {
    {
      std::lock_guard<std::mutex> guard(lock_);
      queue_.push_back(request);
      ++g_pendingWork;
    }
    wake_.notify_all();
    RequestInterrupt();
  }

  void ScriptStarting() {
    std::lock_guard<std::mutex> guard(lock_);
    if (!queue_.empty() || breakRequested_) RequestInterrupt();
  }

  void ProcessDebugMessages() override {
    IsolateScope scope(isolate_);
    HandleQueued();
  }

  // The break is made by an interrupt, which stops running script code where it is, or a script
  // about to start at its first statement.
  void DebugBreak() override {
    if (!enabled_) return;
    if (!breakRequested_.exchange(true)) ++g_pendingWork;
    RequestInterrupt();
  }

  void CancelDebugBreak() override {
    if (breakRequested_.exchange(false)) --g_pendingWork;
  }

  bool IsPaused() const override { return paused_; }

  void ContextCreated(v8::Local<v8::Context> context, const std::string& name) {
    if (inspector_) inspector_->ContextCreated(context, name);
  }
  void ContextDisposed(v8::Local<v8::Context> context) {
    if (inspector_) inspector_->ContextDestroyed(context);
  }

  // InspectorSession::Listener
  void OnNotification(const std::string& method, const nlohmann::json& params) override {
    legacy_->OnNotification(method, params);
    // A script compiled while the isolate runs is announced at once, as the compiler reports it.
    if (legacy_->HasCompiledPending() && !paused_ && !handling_) {
      handling_ = true;
      legacy_->FlushCompiled();
      handling_ = false;
    }
  }

  void OnPause() override {
    paused_ = true;
    bool serve = legacy_->BeginPause();
    if (serve) legacy_->ReportCollected();
    while (serve) {
      std::string request;
      {
        std::unique_lock<std::mutex> guard(lock_);
        if (queue_.empty() && legacy_->ResumeRequested()) break;
        wake_.wait(guard, [this] { return !queue_.empty(); });
        request = Take();
      }
      handling_ = true;
      legacy_->Handle(request);
      legacy_->ReportCollected();
      handling_ = false;
    }
    legacy_->EndPause();
    paused_ = false;
    std::lock_guard<std::mutex> guard(lock_);
    if (!queue_.empty()) RequestInterrupt();
  }

  void OnQuitPause() override { legacy_->OnQuitPause(); }

  v8::Local<v8::Context> DefaultContext() override {
    v8::Local<v8::Context> current = isolate_->GetCurrentContext();
    std::lock_guard<std::mutex> guard(RegistryLock());
    for (auto& context : entry_->contexts)
      if (!current.IsEmpty() && context.first == current) return current;
    if (entry_->contexts.empty()) return v8::Local<v8::Context>();
    return entry_->contexts.front().first.Get(isolate_);
  }

 private:
  void Enable() {
    if (legacy_) return;
    inspector_.reset(new InspectorSession(isolate_, this));
    std::vector<std::pair<v8::Local<v8::Context>, std::string>> contexts;
    {
      std::lock_guard<std::mutex> guard(RegistryLock());
      for (auto& context : entry_->contexts) contexts.emplace_back(context.first.Get(isolate_), context.second);
    }
    for (auto& context : contexts) inspector_->ContextCreated(context.first, context.second);
    legacy_.reset(new LegacyDebugger(isolate_, *inspector_, [this](const std::string& json) { Emit(json); }));
    legacy_->Attach();
    enabled_ = true;
    isolate_->AddGCEpilogueCallback(&InspectorDebugChannel::OnGarbageCollected, this, v8::kGCTypeMarkSweepCompact);
  }

  void Disable() {
    if (!legacy_) return;
    enabled_ = false;
    isolate_->RemoveGCEpilogueCallback(&InspectorDebugChannel::OnGarbageCollected, this);
    legacy_->Detach();
    legacy_.reset();
    inspector_.reset();
  }

  // Interrupts are asked for freely: one that finds the queue empty does nothing.
  // The first queued request; lock_ is held.
  std::string Take() {
    std::string request = std::move(queue_.front());
    queue_.pop_front();
    --g_pendingWork;
    return request;
  }

  // An interrupt asked for while no thread holds the isolate is lost when the next thread locks
  // it (V8 starts that thread's interrupt state afresh): ScriptStarting asks again.
  void RequestInterrupt() {
    isolate_->RequestInterrupt(&InspectorDebugChannel::OnInterrupt, isolate_);
  }

  // Inside the collector nothing may call the inspector: the scripts it freed are reported at the
  // next point where requests are handled, which a running script reaches at once.
  static void OnGarbageCollected(v8::Isolate*, v8::GCType, v8::GCCallbackFlags, void* data) {
    InspectorDebugChannel* channel = static_cast<InspectorDebugChannel*>(data);
    channel->legacy_->NoteCollection();
    channel->RequestInterrupt();
  }

  static void OnInterrupt(v8::Isolate* isolate, void*) {
    // The channel is looked up again: it may have gone since the interrupt was asked for. It
    // cannot go while this runs, since that takes the isolate's lock.
    InspectorDebugChannel* channel = nullptr;
    {
      std::lock_guard<std::mutex> guard(RegistryLock());
      DebugEntry* entry = FindEntry(isolate);
      if (entry) channel = entry->channel;
    }
    if (channel) channel->Interrupted();
  }

  void Interrupted() {
    // Inside a pause or a request, the queue is served by the loop already running.
    if (paused_ || handling_ || !legacy_) return;
    if (breakRequested_.exchange(false)) {
      --g_pendingWork;
      std::u16string reason = Utf8ToUtf16("debugCommand");
      v8_inspector::StringView view(reinterpret_cast<const uint16_t*>(reason.data()), reason.size());
      inspector_->Session()->breakProgram(view, view);
    }
    HandleQueued();
  }

  // Serves the queued requests as one batch, outside a pause; the isolate's lock is held.
  void HandleQueued() {
    if (paused_ || handling_) return;
    if (!legacy_) {
      std::lock_guard<std::mutex> guard(lock_);
      g_pendingWork -= static_cast<int>(queue_.size());
      queue_.clear();  // no handler: nobody would read the answers
      return;
    }
    handling_ = true;
    legacy_->BeginBatch();
    legacy_->FlushCompiled();
    legacy_->ReportCollected();
    for (;;) {
      std::string request;
      {
        std::lock_guard<std::mutex> guard(lock_);
        if (queue_.empty()) break;
        request = Take();
      }
      legacy_->Handle(request);
      legacy_->ReportCollected();
    }
    legacy_->EndBatch();
    handling_ = false;
    // A suspend stops the isolate once its answer is out: at the interrupted point when a script
    // runs, else at the next script call.
    if (legacy_->TakeSuspend()) inspector_->Call("Debugger.pause", nlohmann::json::object());
  }

  void Emit(const std::string& json) {
    std::lock_guard<std::mutex> guard(handlerLock_);
    if (handler_) handler_(json);
  }

  DebugEntry* entry_;
  v8::Isolate* isolate_;
  std::unique_ptr<InspectorSession> inspector_;
  std::unique_ptr<LegacyDebugger> legacy_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::string> queue_;
  std::mutex handlerLock_;
  MessageHandler handler_;
  std::atomic<bool> paused_{false};
  // Whether a handler is installed: read by DebugBreak on any thread.
  std::atomic<bool> enabled_{false};
  std::atomic<bool> breakRequested_{false};
  bool handling_ = false;
};

}  // namespace

V8DebugChannel* V8DebugChannel::Get(V8Universe* universe) {
  if (!universe || !universe->GetIsolate()) return nullptr;
  std::lock_guard<std::mutex> guard(RegistryLock());
  DebugEntry* entry = EnsureEntry(universe);
  if (!entry->channel) entry->channel = new InspectorDebugChannel(entry);
  return entry->channel;
}

V8DebugChannel* V8DebugChannel::Find(v8::Isolate* isolate) {
  std::lock_guard<std::mutex> guard(RegistryLock());
  DebugEntry* entry = FindEntry(isolate);
  return entry ? entry->channel : nullptr;
}

void V8DebugChannel::ContextCreated(V8Universe* universe, v8::Local<v8::Context> context, const MOXUnicodeString& name) {
  if (!universe || !universe->GetIsolate() || context.IsEmpty()) return;
  InspectorDebugChannel* channel = nullptr;
  std::string text = name.ConvertToChar();
  {
    std::lock_guard<std::mutex> guard(RegistryLock());
    DebugEntry* entry = EnsureEntry(universe);
    entry->contexts.emplace_back(v8::Global<v8::Context>(universe->GetIsolate(), context), text);
    channel = entry->channel;
  }
  if (channel) channel->ContextCreated(context, text);
}

void V8DebugChannel::ContextDisposed(V8Universe* universe, v8::Local<v8::Context> context) {
  if (!universe || context.IsEmpty()) return;
  InspectorDebugChannel* channel = nullptr;
  {
    std::lock_guard<std::mutex> guard(RegistryLock());
    DebugEntry* entry = FindEntry(universe);
    if (!entry) return;
    auto& contexts = entry->contexts;
    for (auto it = contexts.begin(); it != contexts.end(); ++it)
      if (it->first == context) {
        it->first.Reset();
        contexts.erase(it);
        break;
      }
    channel = entry->channel;
  }
  if (channel) channel->ContextDisposed(context);
}

void V8DebugChannel::BeforeScriptRuns(v8::Isolate* isolate) {
  if (g_pendingWork.load(std::memory_order_relaxed) == 0) return;
  InspectorDebugChannel* channel = nullptr;
  {
    std::lock_guard<std::mutex> guard(RegistryLock());
    DebugEntry* entry = FindEntry(isolate);
    if (entry) channel = entry->channel;
  }
  if (channel) channel->ScriptStarting();
}

void V8DebugChannel::Release(V8Universe* universe) {
  DebugEntry* entry = nullptr;
  {
    std::lock_guard<std::mutex> guard(RegistryLock());
    entry = FindEntry(universe);
    if (!entry) return;
    Registry().erase(std::find(Registry().begin(), Registry().end(), entry));
  }
  if (entry->channel && entry->channel->IsPaused())
    ES_LOG_ERROR(kSource, "Debugger channel released while the isolate is stopped in it...");
  delete entry->channel;
  for (auto& context : entry->contexts) context.first.Reset();
  delete entry;
}

}  // namespace ES
