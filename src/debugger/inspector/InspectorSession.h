// One inspector session on an isolate's inspector, driven synchronously: a protocol call
// dispatched on the isolate's thread gets its result before Call returns. Notifications go to a
// listener; pauses are the host's (InspectorHost).
#pragma once

#include <v8-inspector.h>
#include <v8.h>

#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "debugger/inspector/InspectorText.h"

namespace ES {

class InspectorHost;

class InspectorSession : public v8_inspector::V8Inspector::Channel {
 public:
  class Listener {
   public:
    virtual ~Listener() {}
    // Each notification (method and params) as it arrives; must not call into the session.
    virtual void OnNotification(const std::string& method, const nlohmann::json& params) = 0;
  };

  // Connects to the host's inspector; with the isolate's lock held, as for the destructor.
  InspectorSession(InspectorHost& host, Listener* listener);
  ~InspectorSession() override;

  // Dispatches method with params; returns the result object, or null with *error set to the
  // protocol's error message. On the isolate's thread, with its lock held.
  nlohmann::json Call(const std::string& method, const nlohmann::json& params, std::string* error = nullptr);
  // Whether a Call is being dispatched now: what the inspector reports meanwhile (a script compiled
  // for an evaluation, say) was caused by the caller itself.
  bool InCall() const { return callDepth_ > 0; }

  v8_inspector::V8InspectorSession* Session() { return session_.get(); }

  // V8Inspector::Channel
  void sendResponse(int callId, std::unique_ptr<v8_inspector::StringBuffer> message) override;
  void sendNotification(std::unique_ptr<v8_inspector::StringBuffer> message) override;
  void flushProtocolNotifications() override {}

 private:
  InspectorHost& host_;
  Listener* listener_;
  std::unique_ptr<v8_inspector::V8InspectorSession> session_;
  int nextCallId_ = 1;
  int callDepth_ = 0;
  std::map<int, nlohmann::json> responses_;
};

}  // namespace ES
