/*
 * Shares one V8 inspector among the debuggers of an isolate and runs the loop that answers them
 * while a script is stopped. The inspector is made on the first Connect or Keep, told of the
 * contexts recorded so far, and dropped once no session or keeper is left. Requests wait with
 * their parties: ServeWaiting has them served outside a pause, runMessageLoopOnPause inside one,
 * and paused_ and serving_ stop ServeWaiting from starting within either. lock_ guards the list of
 * parties and contextsLock_ the contexts; neither is held while a party serves.
 */
#include "debugger/inspector/InspectorHost.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>

#include "common/ESLayout.h"
#include "debugger/inspector/InspectorText.h"

namespace ES {

namespace {

// The isolate's data slot that holds its host: the embedder's slots 0 to 2 stay free.

// A target id in the form DevTools' clients expect (a random UUID): the WebSocket address of a
// target is not guessable from the discovery pages' absence.
std::string NewTargetId() {
  // The lock and the generator are never deleted, so a call during process exit still finds them.
  static std::mutex* lock = new std::mutex;
  static std::mt19937_64* random = new std::mt19937_64(std::random_device{}());
  uint64_t high, low;
  {
    std::lock_guard<std::mutex> guard(*lock);
    high = (*random)();
    low = (*random)();
  }
  // Only the top four bits of the third group are replaced: 0xABCD becomes 0x4BCD.
  high = (high & 0xFFFFFFFFFFFF0FFFull) | 0x4000ull;            // version 4
  // The top two bits become 10, so a fourth group of 0xFFFF becomes 0xBFFF.
  low = (low & 0x3FFFFFFFFFFFFFFFull) | 0x8000000000000000ull;  // variant 1
  char text[37];
  // 32 hex digits, 4 hyphens and the terminating null fill the 37 characters exactly.
  std::snprintf(text, sizeof text, "%08x-%04x-%04x-%04x-%012llx", static_cast<unsigned>(high >> 32),
                static_cast<unsigned>((high >> 16) & 0xFFFF), static_cast<unsigned>(high & 0xFFFF),
                static_cast<unsigned>(low >> 48), static_cast<unsigned long long>(low & 0xFFFFFFFFFFFFull));
  return text;
}

// Every world's context is the default one of its world, for the frontend's console.
const char kAuxData[] = "{\"isDefault\":true}";

// info only points into text and aux, so both must live until contextCreated returns.
void Announce(v8_inspector::V8Inspector& inspector, v8::Local<v8::Context> context, const std::string& name) {
  std::u16string text = Utf8ToUtf16(name);
  std::u16string aux = Utf8ToUtf16(kAuxData);
  v8_inspector::V8ContextInfo info(context, InspectorHost::kContextGroup, View(text));
  info.auxData = View(aux);
  inspector.contextCreated(info);
}

}  // namespace

InspectorHost::InspectorHost(v8::Isolate* isolate) : isolate_(isolate) {
  isolate_->SetData(kIsolateInspectorSlot, this);
}

InspectorHost::~InspectorHost() {
  // After Release the slot is already null, or may hold another host, which must stay.
  if (isolate_->GetData(kIsolateInspectorSlot) == this) isolate_->SetData(kIsolateInspectorSlot, nullptr);
  for (Context& context : contexts_) context.context.Reset();
}

InspectorHost* InspectorHost::OfIsolate(v8::Isolate* isolate) {
  return isolate ? static_cast<InspectorHost*>(isolate->GetData(kIsolateInspectorSlot)) : nullptr;
}

// Recorded in any case, but announced only to an inspector that exists; one made later learns of
// the context from EnsureInspector, so each inspector hears of it once.
void InspectorHost::ContextCreated(v8::Local<v8::Context> context, const std::string& name) {
  if (context.IsEmpty()) return;
  {
    // Released before the inspector is called: ensureDefaultContextInGroup takes the same lock,
    // which is not recursive.
    std::lock_guard<std::mutex> guard(contextsLock_);
    contexts_.push_back({v8::Global<v8::Context>(isolate_, context), name, NewTargetId()});
  }
  if (inspector_) Announce(*inspector_, context, name);
}

// The record goes first, so lookups by target id no longer find the context when the inspector
// hears of its end. A context that was never recorded is still reported to the inspector.
void InspectorHost::ContextDisposed(v8::Local<v8::Context> context) {
  if (context.IsEmpty()) return;
  {
    std::lock_guard<std::mutex> guard(contextsLock_);
    for (auto it = contexts_.begin(); it != contexts_.end(); ++it)
      if (it->context == context) {
        it->context.Reset();
        contexts_.erase(it);
        break;
      }
  }
  if (inspector_) inspector_->contextDestroyed(context);
}

void InspectorHost::Release() {
  // Interrupts asked for before find no host from now on.
  if (isolate_->GetData(kIsolateInspectorSlot) == this) isolate_->SetData(kIsolateInspectorSlot, nullptr);
  // The parties left (connections whose end was not served yet) give their sessions up before
  // the inspector goes.
  for (const std::shared_ptr<Party>& party : Parties()) party->Detach();
  // Goes whatever sessions_ and keepers_ say, so a session not given up in Detach would outlive
  // its inspector.
  inspector_.reset();
}

void InspectorHost::Join(const std::shared_ptr<Party>& party) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    parties_.push_back(party);
  }
  wake_.notify_all();
}

void InspectorHost::Leave(Party* party) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    parties_.erase(std::remove_if(parties_.begin(), parties_.end(),
                                  [party](const std::shared_ptr<Party>& joined) { return joined.get() == party; }),
                   parties_.end());
  }
  wake_.notify_all();
}

// The pause loop checks HasWork and starts to wait under lock_. Passing through the lock here
// means a notification cannot fall between that check and the wait and be lost.
void InspectorHost::Wake() {
  { std::lock_guard<std::mutex> guard(lock_); }
  wake_.notify_all();
}

// A copy, so that callers can call the parties without the lock. A party may then leave during its
// own callback, and the copy keeps it alive until the caller is done.
std::vector<std::shared_ptr<InspectorHost::Party>> InspectorHost::Parties() {
  std::lock_guard<std::mutex> guard(lock_);
  return parties_;
}

// Needs an open handle scope, since the recorded contexts become local handles. They are collected
// under the lock and announced after it is released.
void InspectorHost::EnsureInspector() {
  if (!inspector_) {
    inspector_ = v8_inspector::V8Inspector::create(isolate_, this);
    std::vector<std::pair<v8::Local<v8::Context>, std::string>> contexts;
    {
      std::lock_guard<std::mutex> guard(contextsLock_);
      for (Context& context : contexts_) contexts.emplace_back(context.context.Get(isolate_), context.name);
    }
    for (auto& context : contexts) Announce(*inspector_, context.first, context.second);
  }
}

std::unique_ptr<v8_inspector::V8InspectorSession> InspectorHost::Connect(v8_inspector::V8Inspector::Channel* channel) {
  EnsureInspector();
  ++sessions_;
  return inspector_->connect(kContextGroup, channel, v8_inspector::StringView());
}

void InspectorHost::Disconnect(std::unique_ptr<v8_inspector::V8InspectorSession> session) {
  if (!session) return;
  // The session must end before the inspector that made it, which the last line here may drop.
  session.reset();
  --sessions_;
  DropInspectorIfUnused();
}

void InspectorHost::Keep() {
  EnsureInspector();
  ++keepers_;
}

// Pairs with one Keep; an extra call would make the count negative, and the inspector would then
// not be dropped at zero sessions.
void InspectorHost::Unkeep() {
  --keepers_;
  DropInspectorIfUnused();
}

// Inside a pause or a serving the inspector's own code may be on the stack, so the drop is put
// off; EndServing tries again.
void InspectorHost::DropInspectorIfUnused() {
  if (sessions_ == 0 && keepers_ == 0 && !paused_ && !serving_) inspector_.reset();
}

// EndServing must follow only when this returned true; otherwise it would clear the mark of the
// outer serving.
bool InspectorHost::BeginServing() {
  if (paused_ || serving_) return false;
  serving_ = true;
  return true;
}

void InspectorHost::EndServing() {
  // Cleared first, because DropInspectorIfUnused does nothing while it is set.
  serving_ = false;
  DropInspectorIfUnused();
  for (const std::shared_ptr<Party>& party : Parties()) party->AfterServing();
}

// Serves one party at a time and then looks again from the first one joined, so requests that
// arrive meanwhile are served too. Serve has to use up what HasWork reports, or the loop would not
// end.
void InspectorHost::ServeWaiting() {
  if (!BeginServing()) return;
  for (;;) {
    std::shared_ptr<Party> ready;
    {
      std::lock_guard<std::mutex> guard(lock_);
      for (const std::shared_ptr<Party>& party : parties_)
        if (party->HasWork()) {
          ready = party;
          break;
        }
    }
    if (!ready) break;
    // ready holds a reference, so current_ stays valid even if the party leaves while it is
    // served.
    current_ = ready.get();
    ready->Serve();
    current_ = nullptr;
  }
  EndServing();
}

void InspectorHost::RequestServe() { isolate_->RequestInterrupt(&InspectorHost::OnInterrupt, nullptr); }

void InspectorHost::OnInterrupt(v8::Isolate* isolate, void*) {
  // Looked up again: the host may have gone since the interrupt was asked for. It cannot go while
  // this runs, since that takes the isolate's lock.
  if (InspectorHost* host = OfIsolate(isolate)) {
    // Frees the local handles made while serving when the interrupt returns.
    v8::HandleScope handles(isolate);
    host->ServeWaiting();
  }
}

void InspectorHost::ReportUncaught(v8::Local<v8::Message> message, v8::Local<v8::Value> error) {
  // An inspector that only keepers hold has nobody to tell, so the session count is checked as
  // well.
  if (!inspector_ || sessions_ == 0 || message.IsEmpty()) return;
  v8::Local<v8::Context> context = isolate_->GetCurrentContext();
  if (context.IsEmpty()) return;
  v8::HandleScope handles(isolate_);
  int scriptId = message->GetScriptOrigin().ScriptId();
  v8::Local<v8::StackTrace> stack = message->GetStackTrace();
  // With a stack the location is its top frame's; the script id would name it a second time.
  if (!stack.IsEmpty() && stack->GetFrameCount() > 0 && scriptId == stack->GetFrame(isolate_, 0)->GetScriptId())
    scriptId = 0;
  auto text = [this](v8::Local<v8::Value> value) {
    v8::String::Value chars(isolate_, value);
    // A value that cannot be converted to a string gives null characters and is reported as empty
    // text.
    return std::u16string(*chars ? reinterpret_cast<const char16_t*>(*chars) : u"", *chars ? chars.length() : 0);
  };
  std::u16string detail = Utf8ToUtf16("Uncaught");
  std::u16string messageText = text(message->Get());
  std::u16string url = Utf8ToUtf16(urls_.UrlOf(ToUtf8(View(text(message->GetScriptResourceName())))));
  // The inspector counts lines and columns from 1 here.
  unsigned line = static_cast<unsigned>(std::max(0, message->GetLineNumber(context).FromMaybe(0)));
  // V8 counts start columns from 0, so column 0 is sent as 1; line numbers already start at 1, and
  // 0 stands for an unknown line.
  unsigned column = static_cast<unsigned>(std::max(0, message->GetStartColumn(context).FromMaybe(0)) + 1);
  inspector_->exceptionThrown(context, View(detail), error, View(messageText), View(url), line, column,
                              inspector_->createStackTrace(stack), scriptId);
}

std::vector<InspectorHost::WorldInfo> InspectorHost::Worlds() {
  std::lock_guard<std::mutex> guard(contextsLock_);
  std::vector<WorldInfo> worlds;
  for (Context& context : contexts_) worlds.push_back({context.name, context.targetId});
  return worlds;
}

v8::Local<v8::Context> InspectorHost::WorldContext(const std::string& targetId) {
  std::lock_guard<std::mutex> guard(contextsLock_);
  for (Context& context : contexts_)
    if (context.targetId == targetId) return context.context.Get(isolate_);
  return v8::Local<v8::Context>();
}

bool InspectorHost::HasWorld(const std::string& targetId) {
  std::lock_guard<std::mutex> guard(contextsLock_);
  for (Context& context : contexts_)
    if (context.targetId == targetId) return true;
  return false;
}

void InspectorHost::SetRunIfWaiting(std::function<void()> callback) {
  std::lock_guard<std::mutex> guard(lock_);
  runIfWaiting_ = std::move(callback);
}

void InspectorHost::runMessageLoopOnPause(int) {
  if (paused_) return;  // V8 does not stop inside a stop; nothing to nest
  paused_ = true;
  // A quit left from an earlier stop must not end this one.
  quit_ = false;
  // A request being served may itself run a script that stops, so the pause can lie inside a
  // serving, whose mark and party are put back after each Serve.
  bool wasServing = serving_;
  for (const std::shared_ptr<Party>& party : Parties()) party->BeginPause();
  // Requests are served until a resume, then those still waiting (a legacy client's requests
  // sent before its continue was answered are answered in the same stop).
  for (;;) {
    std::shared_ptr<Party> ready;
    {
      std::unique_lock<std::mutex> guard(lock_);
      // Work is looked for before quit_ is checked. If A's request resumes while B still has one
      // waiting, B is served next, and the loop ends when no work is left. Without parties it ends
      // too, since nobody could resume the script.
      for (;;) {
        for (const std::shared_ptr<Party>& party : parties_)
          if (party->HasWork()) {
            ready = party;
            break;
          }
        if (ready || quit_ || parties_.empty()) break;
        // Gives up lock_ while waiting; Wake, Join and Leave end the wait, and the parties are
        // then checked afresh.
        wake_.wait(guard);
      }
    }
    if (!ready) break;
    Party* outer = current_;
    current_ = ready.get();
    serving_ = true;
    ready->Serve();
    serving_ = wasServing;
    current_ = outer;
  }
  // paused_ is still set here, so a session ended in EndPause does not take the inspector away.
  for (const std::shared_ptr<Party>& party : Parties()) party->EndPause();
  quit_ = false;
  paused_ = false;
}

// Called on the isolate's thread, so the loop is not waiting and needs no wake; it sees the flag
// after the current Serve.
void InspectorHost::quitMessageLoopOnPause() { quit_ = true; }

void InspectorHost::runIfWaitingForDebugger(int) {
  std::function<void()> callback;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Copied so that the callback runs without lock_ and may call methods that take it.
    callback = runIfWaiting_;
  }
  if (callback) callback();
}

// Prefers the serving party's choice, then the running context if it is a recorded one, then the
// oldest world's. DefaultContext is asked before contextsLock_ is taken, as WorldContext needs
// that lock.
v8::Local<v8::Context> InspectorHost::ensureDefaultContextInGroup(int) {
  if (current_) {
    v8::Local<v8::Context> preferred = current_->DefaultContext();
    if (!preferred.IsEmpty()) return preferred;
  }
  v8::Local<v8::Context> running = isolate_->GetCurrentContext();
  std::lock_guard<std::mutex> guard(contextsLock_);
  for (Context& context : contexts_)
    if (!running.IsEmpty() && context.context == running) return running;
  if (contexts_.empty()) return v8::Local<v8::Context>();
  return contexts_.front().context.Get(isolate_);
}

std::unique_ptr<v8_inspector::StringBuffer> InspectorHost::resourceNameToUrl(
    const v8_inspector::StringView& resourceName) {
  std::string name = ToUtf8(resourceName);
  std::string url = urls_.UrlOf(name);
  if (url == name) return nullptr;  // the name as it is
  std::u16string text = Utf8ToUtf16(url);
  return v8_inspector::StringBuffer::create(View(text));
}

// Wall clock milliseconds since the Unix epoch.
double InspectorHost::currentTimeMS() {
  return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace ES
