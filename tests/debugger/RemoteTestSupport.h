// What the remote debugger tests share: a listener that records messages (and checks that calls
// never overlap), and a stand-in debug agent on loopback that speaks the framing with canned texts.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ES/ES.h"
#include "ES/RemoteDebugger.h"
#include "ESTestSupport.h"
#include "FreePort.h"
#include "MOX/MOXSockets.h"

namespace EST {

constexpr std::chrono::seconds kRemoteWait{20};

class RecordingListener : public ES::RemoteDebuggerListener {
 public:
  ~RecordingListener() override { Clear(); }

  // Remote values must not outlive their client: a test clears before destroying the client.
  void Clear() {
    std::lock_guard<std::mutex> guard(lock_);
    for (ES::DebugMessage* message : messages_) delete message;
    messages_.clear();
  }

  void OnDebugMessage(ES::DebugMessage* message) override {
    if (inside_.fetch_add(1) != 0) overlapped_ = true;
    if (delay_.count() > 0) std::this_thread::sleep_for(delay_);
    {
      std::unique_lock<std::mutex> guard(holdLock_);
      released_.wait(guard, [this] { return !held_; });
    }
    {
      std::lock_guard<std::mutex> guard(lock_);
      messages_.push_back(message);
    }
    inside_.fetch_sub(1);
    arrived_.notify_all();
  }

  // Slows every call down, to give overlapping calls a chance to show.
  void SetDelay(std::chrono::milliseconds delay) { delay_ = delay; }
  // While held, a call waits before it records its message (the client's queue fills meanwhile).
  void Hold(bool held) {
    {
      std::lock_guard<std::mutex> guard(holdLock_);
      held_ = held;
    }
    released_.notify_all();
  }
  bool Overlapped() const { return overlapped_; }

  size_t Count() {
    std::lock_guard<std::mutex> guard(lock_);
    return messages_.size();
  }

  // The first message from index `from` on that matches, waiting for it; null after the wait.
  ES::DebugMessage* WaitFor(const std::function<bool(ES::DebugMessage*)>& matches, size_t from = 0) {
    std::unique_lock<std::mutex> guard(lock_);
    ES::DebugMessage* found = nullptr;
    arrived_.wait_for(guard, kRemoteWait, [&] {
      for (size_t i = from; i < messages_.size(); ++i)
        if (matches(messages_[i])) {
          found = messages_[i];
          return true;
        }
      return false;
    });
    return found;
  }

  template <class T>
  T* WaitForResponse(ES::DebugResponse::EType type, size_t from = 0) {
    return static_cast<T*>(WaitFor(
        [type](ES::DebugMessage* message) {
          return message->GetMessageKind() == ES::DebugMessage::eResponse &&
                 static_cast<ES::DebugResponse*>(message)->GetType() == type;
        },
        from));
  }

  template <class T>
  T* WaitForEvent(ES::DebugEvent::EType type, size_t from = 0) {
    return static_cast<T*>(WaitFor(
        [type](ES::DebugMessage* message) {
          return message->GetMessageKind() == ES::DebugMessage::eEvent &&
                 static_cast<ES::DebugEvent*>(message)->GetType() == type;
        },
        from));
  }

  std::vector<ES::DebugMessage*> Messages() {
    std::lock_guard<std::mutex> guard(lock_);
    return messages_;
  }

 private:
  std::mutex lock_;
  std::condition_variable arrived_;
  std::vector<ES::DebugMessage*> messages_;
  std::atomic<int> inside_{0};
  std::mutex holdLock_;
  std::condition_variable released_;
  bool held_ = false;
  std::atomic<bool> overlapped_{false};
  std::chrono::milliseconds delay_{0};
};

// A debug agent stand-in on 127.0.0.1: accepts one client, greets it as the agent does, records
// the requests it receives and sends whatever texts the test gives it, framed.
class AgentStandIn {
 public:
  AgentStandIn() : listener_(0, 1, 2) {
    ok_ = listener_.Declare(nullptr) == 0;
    acceptor_ = std::thread([this] { Serve(); });
  }
  ~AgentStandIn() {
    listener_.Close();
    Drop();
    acceptor_.join();
  }

  bool IsListening() const { return ok_; }
  unsigned short Port() const { return listener_.GetPort(); }

  // Answers every request: respond(request) gives the texts to send back (may be none).
  void SetResponder(std::function<std::vector<std::string>(const std::string&)> respond) {
    std::lock_guard<std::mutex> guard(lock_);
    respond_ = std::move(respond);
  }

  void Send(const std::string& body) {
    std::lock_guard<std::mutex> guard(sendLock_);
    if (!connection_) return;
    std::string frame = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    connection_->BasicSend(frame.data(), static_cast<int>(frame.size()), nullptr);
  }

  // Closes the client's connection, as an agent that goes away.
  void Drop() {
    std::lock_guard<std::mutex> guard(sendLock_);
    if (connection_) connection_->Shutdown();
  }

  // Waits until count requests have arrived; all requests so far.
  std::vector<std::string> WaitForRequests(size_t count) {
    std::unique_lock<std::mutex> guard(lock_);
    arrived_.wait_for(guard, kRemoteWait, [&] { return requests_.size() >= count; });
    return requests_;
  }

 private:
  void Serve() {
    MOXSockets* accepted = nullptr;
    if (listener_.Accept(&accepted) != 0 || !accepted) return;
    {
      std::lock_guard<std::mutex> guard(sendLock_);
      connection_.reset(accepted);
      const char* greeting[] = {"Type: connect\r\n",       "V8-Version:5.7.492.0\r\n",
                                "Protocol-Version: 1\r\n", "Embedding-Host: Tolvane 1\r\n",
                                "Content-Length: 0\r\n",   "\r\n"};
      for (const char* line : greeting) connection_->BasicSend(line, static_cast<int>(strlen(line)), nullptr);
    }
    std::string pending;
    char buffer[4096];
    int received = 0;
    while (connection_->BasicReceive(buffer, sizeof buffer, &received) == 0 && received > 0) {
      pending.append(buffer, static_cast<size_t>(received));
      for (;;) {
        size_t end = pending.find("\r\n\r\n");
        if (end == std::string::npos) break;
        size_t length = std::stoul(pending.substr(pending.find(':') + 1));
        if (pending.size() < end + 4 + length) break;
        std::string body = pending.substr(end + 4, length);
        pending.erase(0, end + 4 + length);
        std::function<std::vector<std::string>(const std::string&)> respond;
        {
          std::lock_guard<std::mutex> guard(lock_);
          requests_.push_back(body);
          respond = respond_;
        }
        arrived_.notify_all();
        if (respond)
          for (const std::string& answer : respond(body)) Send(answer);
      }
    }
  }

  MOXSocketConnector listener_;
  bool ok_ = false;
  std::thread acceptor_;
  std::mutex sendLock_;
  std::unique_ptr<MOXSockets> connection_;
  std::mutex lock_;
  std::condition_variable arrived_;
  std::vector<std::string> requests_;
  std::function<std::vector<std::string>(const std::string&)> respond_;
};

// The command of a request text, as the stand-in sees it.
inline std::string CommandOf(const std::string& request) {
  size_t start = request.find("\"command\":\"");
  if (start == std::string::npos) return std::string();
  start += 11;
  return request.substr(start, request.find('"', start) - start);
}

// Answers setexceptionbreak and disconnect the way the agent does, and the rest from a table.
inline std::vector<std::string> PlainAnswers(const std::string& request) {
  std::string command = CommandOf(request);
  if (command == "setexceptionbreak")
    return {
        R"({"seq":1,"type":"response","command":"setexceptionbreak","success":true,"body":{"type":"all","enabled":true},"refs":[],"running":true})"};
  if (command == "disconnect")
    return {R"({"seq":2,"type":"response","command":"disconnect","success":true,"running":true})"};
  return {};
}

}  // namespace EST
