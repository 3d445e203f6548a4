// One DevTools connection's party on an isolate's inspector: the protocol's messages, unchanged,
// in from the connection (any thread) and out to it (on the isolate's thread). Messages are
// dispatched wherever the isolate's thread serves parties: in a pause, at an interrupt while a
// script runs, or by the endpoint's thread that takes the lock while the isolate is idle.
#pragma once

#include <v8-inspector.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "debugger/inspector/InspectorHost.h"

namespace ES {

class DevToolsSession : public InspectorHost::Party,
                        public v8_inspector::V8Inspector::Channel,
                        public std::enable_shared_from_this<DevToolsSession> {
 public:
  // Receives each message for the client (UTF-8 JSON text), on the isolate's thread.
  typedef std::function<void(std::string)> Sink;
  // Told (any thread) when messages wait, for a thread that serves an idle isolate.
  typedef std::function<void()> Waker;

  DevToolsSession(InspectorHost* host, std::string targetId, Sink sink, Waker waker);
  ~DevToolsSession() override;

  // Any thread: a message from the client; the client went (the session ends at the next serving).
  // Runtime.terminateExecution goes to the isolate at once, by an interrupt that dispatches it
  // while a script runs even inside another request (a runaway evaluation's): the rest waits for
  // a serving, in order.
  void Post(std::string message);
  void Close();
  // Asks for a serving (the first one makes the session).
  void Wake();
  // Stops the isolate at the next statement it runs (the session's debugger must be enabled);
  // the isolate's lock held.
  void BreakOnNextStatement();
  bool IsOpen();

  // InspectorHost::Party
  bool HasWork() override;
  void Serve() override;
  v8::Local<v8::Context> DefaultContext() override;
  void Detach() override;

  // V8Inspector::Channel
  void sendResponse(int callId, std::unique_ptr<v8_inspector::StringBuffer> message) override;
  void sendNotification(std::unique_ptr<v8_inspector::StringBuffer> message) override;
  void flushProtocolNotifications() override {}

 private:
  InspectorHost* host_;
  std::string targetId_;
  Sink sink_;
  Waker waker_;
  static void OnUrgent(v8::Isolate* isolate, void* data);
  void ServeUrgent();
  void Dispatch(const std::string& message);

  // Guarded by the host's lock.
  std::deque<std::string> queue_;
  std::deque<std::string> urgent_;
  bool closing_ = false;
  bool ended_ = false;
  // The isolate's thread only.
  std::unique_ptr<v8_inspector::V8InspectorSession> session_;
};

}  // namespace ES
