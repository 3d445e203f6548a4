#include "debugger/devtools/DevToolsSession.h"

#include <nlohmann/json.hpp>
#include <utility>

#include "debugger/inspector/InspectorText.h"

namespace ES {

DevToolsSession::DevToolsSession(InspectorHost* host, std::string targetId, Sink sink, Waker waker)
    : host_(host), targetId_(std::move(targetId)), sink_(std::move(sink)), waker_(std::move(waker)) {}

// The session is given up on the isolate's thread (Serve after Close, or Detach); by then the
// host no longer holds this party.
DevToolsSession::~DevToolsSession() {}

void DevToolsSession::Wake() {
  host_->Wake();
  host_->RequestServe();
  if (waker_) waker_();
}

namespace {

bool IsTerminateExecution(const std::string& message) {
  static const char kMethod[] = "Runtime.terminateExecution";
  if (message.find(kMethod) == std::string::npos) return false;
  nlohmann::json parsed = nlohmann::json::parse(message, nullptr, false);
  if (!parsed.is_object()) return false;
  auto method = parsed.find("method");
  return method != parsed.end() && method->is_string() && *method == kMethod;
}

}  // namespace

void DevToolsSession::Post(std::string message) {
  bool urgent = IsTerminateExecution(message);
  {
    std::lock_guard<std::mutex> guard(host_->Lock());
    if (closing_) return;
    (urgent ? urgent_ : queue_).push_back(std::move(message));
  }
  if (urgent) {
    // The interrupt owns a weak reference: the session may be gone when it runs.
    host_->GetIsolate()->RequestInterrupt(&DevToolsSession::OnUrgent,
                                          new std::weak_ptr<DevToolsSession>(shared_from_this()));
  }
  Wake();
}

void DevToolsSession::OnUrgent(v8::Isolate* isolate, void* data) {
  std::unique_ptr<std::weak_ptr<DevToolsSession>> weak(static_cast<std::weak_ptr<DevToolsSession>*>(data));
  if (std::shared_ptr<DevToolsSession> session = weak->lock()) {
    v8::HandleScope handles(isolate);
    session->ServeUrgent();
  }
}

void DevToolsSession::ServeUrgent() {
  // Before the first serving there is no session to hand it to: that serving does.
  if (!session_) return;
  for (;;) {
    std::string message;
    {
      std::lock_guard<std::mutex> guard(host_->Lock());
      if (closing_ || ended_ || urgent_.empty()) return;
      message = std::move(urgent_.front());
      urgent_.pop_front();
    }
    Dispatch(message);
  }
}

void DevToolsSession::Dispatch(const std::string& message) {
  std::u16string text = Utf8ToUtf16(message);
  session_->dispatchProtocolMessage(View(text));
}

void DevToolsSession::Close() {
  {
    std::lock_guard<std::mutex> guard(host_->Lock());
    if (closing_) return;
    closing_ = true;
  }
  Wake();
}

bool DevToolsSession::IsOpen() {
  std::lock_guard<std::mutex> guard(host_->Lock());
  return !closing_ && !ended_;
}

bool DevToolsSession::HasWork() { return !ended_ && (closing_ || !queue_.empty() || !urgent_.empty() || !session_); }

void DevToolsSession::Serve() {
  // The session is made on the isolate's thread at the first serving, and given up there.
  bool connect;
  {
    std::lock_guard<std::mutex> guard(host_->Lock());
    connect = !session_ && !ended_ && !closing_;
  }
  if (connect) session_ = host_->Connect(this);
  for (;;) {
    std::string message;
    {
      std::lock_guard<std::mutex> guard(host_->Lock());
      if (closing_ || (queue_.empty() && urgent_.empty())) break;
      std::deque<std::string>& from = urgent_.empty() ? queue_ : urgent_;
      message = std::move(from.front());
      from.pop_front();
    }
    Dispatch(message);
  }
  bool closing;
  {
    std::lock_guard<std::mutex> guard(host_->Lock());
    closing = closing_;
  }
  if (closing) {
    Detach();
    host_->Leave(this);
  }
}

v8::Local<v8::Context> DevToolsSession::DefaultContext() { return host_->WorldContext(targetId_); }

void DevToolsSession::Detach() {
  {
    std::lock_guard<std::mutex> guard(host_->Lock());
    ended_ = true;
    queue_.clear();
    urgent_.clear();
  }
  host_->Disconnect(std::move(session_));
}

void DevToolsSession::BreakOnNextStatement() {
  if (!session_) return;
  std::u16string reason = Utf8ToUtf16("Break on start");
  std::u16string details = Utf8ToUtf16("{}");
  session_->schedulePauseOnNextStatement(View(reason), View(details));
}

void DevToolsSession::sendResponse(int, std::unique_ptr<v8_inspector::StringBuffer> message) {
  sink_(ToUtf8(message->string()));
}

void DevToolsSession::sendNotification(std::unique_ptr<v8_inspector::StringBuffer> message) {
  sink_(ToUtf8(message->string()));
}

}  // namespace ES
