#include "debugger/legacy/V8DebugChannel.h"

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "debugger/inspector/InspectorHost.h"
#include "debugger/inspector/InspectorSession.h"
#include "debugger/legacy/LegacyDebugger.h"
#include "engine/ESScopes.h"

namespace ES {

namespace {

// The stops one serving makes for requests that arrive while a running script is stopped for
// the requests before them.
constexpr int kRequestStopRounds = 4;

// A queued request, or (no text) a stop's announcement to a client that has just come.
struct Queued {
  std::string request;
  std::function<bool()> seen;
};

// The legacy protocol's party on the isolate's inspector: its requests are queued under the
// host's lock, so that the host's pause loop sees them.
class InspectorDebugChannel : public V8DebugChannel, public InspectorHost::Party, public InspectorSession::Listener {
 public:
  explicit InspectorDebugChannel(InspectorHost* host)
      : host_(host), isolate_(host->GetIsolate()), self_(this, [](InspectorHost::Party*) {}) {}
  ~InspectorDebugChannel() override { Disable(); }

  void SetMessageHandler(MessageHandler handler) override {
    bool enable = static_cast<bool>(handler);
    {
      std::lock_guard<std::mutex> guard(handlerLock_);
      handler_ = std::move(handler);
    }
    IsolateScope scope(isolate_);
    if (enable)
      Enable();
    else
      Disable();
  }

  void SendCommand(const std::string& request) override { Queue({request, nullptr}); }

  void AnnounceStop(std::function<bool()> seen) override {
    if (seen) Queue({std::string(), std::move(seen)});
  }

  // A script is about to start, the isolate's lock held: a break asked for stops it at its first
  // statement (V8 has instantiated its declarations by then), and requests queued while the
  // isolate was idle are served at its first interrupt check.
  void BeforeScriptRuns() override {
    if (pendingWork_.load(std::memory_order_relaxed) == 0) return;
    if (legacy_ && !paused_ && !handling_ && breakRequested_.exchange(false)) {
      --pendingWork_;
      std::u16string reason = Utf8ToUtf16("debugCommand");
      session_->Session()->schedulePauseOnNextStatement(View(reason), View(reason));
      startScheduled_ = true;
    }
    std::lock_guard<std::mutex> guard(host_->Lock());
    if (!queue_.empty() || breakRequested_) RequestInterrupt();
  }

  // The host's serving loop serves this channel with its other parties.
  void ProcessDebugMessages() override {
    IsolateScope scope(isolate_);
    v8::HandleScope handles(isolate_);
    host_->ServeWaiting();
  }

  // The break is made at the host's next serving from an interrupt, which stops running script
  // code where it is, or by a script about to start, at its first statement.
  void DebugBreak() override {
    if (!enabled_) return;
    if (!breakRequested_.exchange(true)) ++pendingWork_;
    RequestInterrupt();
  }

  void CancelDebugBreak() override {
    if (breakRequested_.exchange(false)) --pendingWork_;
  }

  bool IsPaused() const override { return paused_; }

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

  // InspectorHost::Party. A stop the legacy layer passes over (a failed condition, an
  // intermediate step) resumed the isolate already: its requests wait for the next stop or run.
  void BeginPause() override {
    paused_ = true;
    // This stop is the one a break asked for, if any: none is made after it. A stop made for
    // requests is none of them.
    if (!legacy_->RequestStopExpected()) {
      if (breakRequested_.exchange(false)) --pendingWork_;
      startScheduled_ = false;
    }
    bool serve = legacy_->BeginPause();
    if (serve) legacy_->ReportCollected();
    std::lock_guard<std::mutex> guard(host_->Lock());
    serving_ = serve;
  }

  // In a stop, the requests this channel serves in it; outside one, any request or an interrupt
  // asked for (a break, a collection to report).
  bool HasWork() override { return paused_ ? serving_ && !queue_.empty() : !queue_.empty() || wantsServe_; }

  void Serve() override {
    if (!paused_) return ServeRunning();
    for (;;) {
      Queued entry;
      {
        std::lock_guard<std::mutex> guard(host_->Lock());
        if (queue_.empty()) break;
        entry = Take();
      }
      handling_ = true;
      HandleEntry(entry);
      legacy_->ReportCollected();
      handling_ = false;
    }
    // A stop made for requests ends once they are answered.
    if (legacy_->InRequestStop()) session_->Call("Debugger.resume", nlohmann::json::object());
  }

  void EndPause() override {
    if (!paused_) return;
    legacy_->EndPause();
    paused_ = false;
    std::lock_guard<std::mutex> guard(host_->Lock());
    serving_ = false;
    if (!queue_.empty()) RequestInterrupt();
  }

  // Requests skipped because another party was being served are taken at the next serving.
  void AfterServing() override {
    std::lock_guard<std::mutex> guard(host_->Lock());
    if (!queue_.empty() || breakRequested_) RequestInterrupt();
  }

 private:
  void Enable() {
    if (legacy_) return;
    session_.reset(new InspectorSession(*host_, this));
    legacy_.reset(new LegacyDebugger(isolate_, *session_, [this](const std::string& json) { Emit(json); }));
    legacy_->Attach();
    enabled_ = true;
    isolate_->AddGCEpilogueCallback(&InspectorDebugChannel::OnGarbageCollected, this, v8::kGCTypeMarkSweepCompact);
    host_->Join(self_);
  }

  void Disable() {
    if (!legacy_) return;
    enabled_ = false;
    isolate_->RemoveGCEpilogueCallback(&InspectorDebugChannel::OnGarbageCollected, this);
    host_->Leave(this);
    {
      std::lock_guard<std::mutex> guard(host_->Lock());
      pendingWork_ -= static_cast<int>(queue_.size());
      queue_.clear();
    }
    legacy_->Detach();
    legacy_.reset();
    session_.reset();
  }

  void Queue(Queued entry) {
    // Without a handler, nobody would read the answers.
    if (!enabled_) return;
    {
      std::lock_guard<std::mutex> guard(host_->Lock());
      queue_.push_back(std::move(entry));
      ++pendingWork_;
    }
    host_->Wake();
    RequestInterrupt();
  }

  // The first queued entry; the host's lock is held.
  Queued Take() {
    Queued entry = std::move(queue_.front());
    queue_.pop_front();
    --pendingWork_;
    return entry;
  }

  // A request is answered; an announcement tells a stop its new client has not seen, or asks for
  // a stop when there is none.
  void HandleEntry(const Queued& entry) {
    if (!entry.seen) return legacy_->Handle(entry.request);
    if (!paused_ || legacy_->InRequestStop()) {
      if (!startScheduled_) DebugBreak();
    } else if (!entry.seen()) {
      legacy_->AnnounceStop();
    }
  }

  // Servings are asked for freely: one that finds nothing to do does nothing. The host's interrupt
  // asked for while no thread holds the isolate is lost when the next thread locks it (V8 starts
  // that thread's interrupt state afresh): BeforeScriptRuns asks again.
  void RequestInterrupt() {
    wantsServe_ = true;
    host_->RequestServe();
  }

  // Inside the collector nothing may call the inspector: the scripts it freed are reported at the
  // next point where requests are handled, which a running script reaches at once.
  static void OnGarbageCollected(v8::Isolate*, v8::GCType, v8::GCCallbackFlags, void* data) {
    InspectorDebugChannel* channel = static_cast<InspectorDebugChannel*>(data);
    channel->legacy_->NoteCollection();
    channel->RequestInterrupt();
  }

  // Served by the host outside a stop: at an interrupt of running script code, or by a thread
  // that holds the idle isolate.
  void ServeRunning() {
    wantsServe_ = false;
    if (handling_) return;
    if (!legacy_) {
      std::lock_guard<std::mutex> guard(host_->Lock());
      pendingWork_ -= static_cast<int>(queue_.size());
      queue_.clear();  // no handler: nobody would read the answers
      return;
    }
    bool running = v8::StackTrace::CurrentStackTrace(isolate_, 1)->GetFrameCount() > 0;
    // A stop at the script's first statement is on its way: it takes a requested break's place.
    if (running && !startScheduled_ && breakRequested_.exchange(false)) {
      --pendingWork_;
      std::u16string reason = Utf8ToUtf16("debugCommand");
      session_->Session()->breakProgram(View(reason), View(reason));
    }
    // Requests answered while script code runs see its stack: they are served in a stop of their
    // own, which the legacy layer keeps silent and ends once they are answered. Not inside a
    // step, which that stop's end would cancel, nor when a stop at the script's first statement
    // is imminent: they are answered there. Requests that arrive while such a stop ends get one
    // of their own too, a few rounds at most, so that a client's flood cannot hold the script.
    for (int round = 0;
         round < kRequestStopRounds && running && !paused_ && !startScheduled_ && HasQueued() && !legacy_->IsStepping();
         ++round) {
      legacy_->ExpectRequestStop(true);
      std::u16string reason = Utf8ToUtf16("debugCommand");
      session_->Session()->breakProgram(View(reason), View(reason));
      legacy_->ExpectRequestStop(false);
    }
    HandleQueued();
  }

  bool HasQueued() {
    std::lock_guard<std::mutex> guard(host_->Lock());
    return !queue_.empty();
  }

  // Serves the queued requests as one batch, outside a pause; the isolate's lock is held.
  void HandleQueued() {
    if (paused_ || handling_) return;
    handling_ = true;
    legacy_->BeginBatch();
    legacy_->FlushCompiled();
    legacy_->ReportCollected();
    for (;;) {
      Queued entry;
      {
        std::lock_guard<std::mutex> guard(host_->Lock());
        if (queue_.empty()) break;
        entry = Take();
      }
      HandleEntry(entry);
      legacy_->ReportCollected();
    }
    legacy_->EndBatch();
    handling_ = false;
    // A suspend stops the isolate once its answer is out: at the interrupted point when a script
    // runs, else at the next script call.
    if (legacy_->TakeSuspend()) session_->Call("Debugger.pause", nlohmann::json::object());
  }

  void Emit(const std::string& json) {
    std::lock_guard<std::mutex> guard(handlerLock_);
    if (handler_) handler_(json);
  }

  InspectorHost* host_;
  v8::Isolate* isolate_;
  // The host keeps its parties by shared pointer; this channel's life is its owner's (it goes
  // with the isolate's lock held, when no pause can be serving it).
  std::shared_ptr<InspectorHost::Party> self_;
  std::unique_ptr<InspectorSession> session_;
  std::unique_ptr<LegacyDebugger> legacy_;
  std::deque<Queued> queue_;  // guarded by the host's lock
  bool serving_ = false;      // guarded by the host's lock
  std::mutex handlerLock_;
  MessageHandler handler_;
  std::atomic<bool> paused_{false};
  // Whether a handler is installed: read by DebugBreak on any thread.
  std::atomic<bool> enabled_{false};
  std::atomic<bool> breakRequested_{false};
  bool handling_ = false;
  // A serving outside a stop was asked for (a break, a collection), beside the queued requests.
  std::atomic<bool> wantsServe_{false};
  // Entries queued and breaks asked for, not yet taken: a script start looks no further when 0.
  std::atomic<int> pendingWork_{0};
  // A stop at the next statement was scheduled for a starting script (isolate's thread).
  bool startScheduled_ = false;
};

}  // namespace

std::unique_ptr<V8DebugChannel> V8DebugChannel::Create(InspectorHost* host) {
  return std::unique_ptr<V8DebugChannel>(new InspectorDebugChannel(host));
}

}  // namespace ES
