#include "debugger/devtools/DevToolsSession.h"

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

void DevToolsSession::Post(std::string message) {
  {
    std::lock_guard<std::mutex> guard(host_->Lock());
    if (closing_) return;
    queue_.push_back(std::move(message));
  }
  Wake();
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

bool DevToolsSession::HasWork() { return !ended_ && (closing_ || !queue_.empty() || !session_); }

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
      if (closing_ || queue_.empty()) break;
      message = std::move(queue_.front());
      queue_.pop_front();
    }
    std::u16string text = Utf8ToUtf16(message);
    session_->dispatchProtocolMessage(View(text));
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
