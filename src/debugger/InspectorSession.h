// One inspector session on an isolate, driven synchronously: a protocol call dispatched on the
// isolate's thread gets its result before Call returns. Notifications and pauses go to a listener.
#pragma once

#include <map>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>
#include <v8-inspector.h>
#include <v8.h>

namespace ES {

class InspectorSession : public v8_inspector::V8InspectorClient, public v8_inspector::V8Inspector::Channel {
 public:
  class Listener {
   public:
    virtual ~Listener() {}
    // Each notification (method and params) as it arrives; must not call into the session.
    virtual void OnNotification(const std::string& method, const nlohmann::json& params) = 0;
    // The isolate stopped: serve requests until a resume, then return.
    virtual void OnPause() = 0;
    // A resume was asked for while paused.
    virtual void OnQuitPause() = 0;
    // The context evaluations without an explicit one run in.
    virtual v8::Local<v8::Context> DefaultContext() = 0;
  };

  // The one context group all of an isolate's contexts belong to.
  static constexpr int kContextGroup = 1;

  InspectorSession(v8::Isolate* isolate, Listener* listener);
  ~InspectorSession() override;

  // Dispatches method with params; returns the result object, or null with *error set to the
  // protocol's error message. On the isolate's thread, with its lock held.
  nlohmann::json Call(const std::string& method, const nlohmann::json& params, std::string* error = nullptr);
  // Whether a Call is being dispatched now: what the inspector reports meanwhile (a script compiled
  // for an evaluation, say) was caused by the caller itself.
  bool InCall() const { return callDepth_ > 0; }

  void ContextCreated(v8::Local<v8::Context> context, const std::string& name);
  void ContextDestroyed(v8::Local<v8::Context> context);
  v8_inspector::V8InspectorSession* Session() { return session_.get(); }

  // V8InspectorClient
  void runMessageLoopOnPause(int contextGroupId) override;
  void quitMessageLoopOnPause() override;
  v8::Local<v8::Context> ensureDefaultContextInGroup(int contextGroupId) override;
  double currentTimeMS() override;

  // V8Inspector::Channel
  void sendResponse(int callId, std::unique_ptr<v8_inspector::StringBuffer> message) override;
  void sendNotification(std::unique_ptr<v8_inspector::StringBuffer> message) override;
  void flushProtocolNotifications() override {}

 private:
  v8::Isolate* isolate_;
  Listener* listener_;
  std::unique_ptr<v8_inspector::V8Inspector> inspector_;
  std::unique_ptr<v8_inspector::V8InspectorSession> session_;
  int nextCallId_ = 1;
  int callDepth_ = 0;
  std::map<int, nlohmann::json> responses_;
};

// Text conversions between the inspector's strings and UTF-8.
std::string ToUtf8(const v8_inspector::StringView& view);
std::u16string Utf8ToUtf16(const std::string& text);

}  // namespace ES
