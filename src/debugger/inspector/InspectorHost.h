// The inspector of one isolate: V8's one inspector and its client, shared by every debugger
// attached to the isolate (the legacy protocol's channel, each DevTools connection). Each of them
// is a party with a session of its own; a pause, whichever session caused it, is served for all
// of them: the pause loop waits for any party's requests and lets each serve its own.
#pragma once

#include <v8-inspector.h>
#include <v8.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "debugger/inspector/ResourceUrls.h"

namespace ES {

class InspectorHost : public v8_inspector::V8InspectorClient {
 public:
  // One debugger attached to the isolate.
  class Party {
   public:
    virtual ~Party() {}
    // The isolate stopped (the session's notifications are out): before the first Serve.
    virtual void BeginPause() {}
    // Whether requests wait to be served; the host's lock is held.
    virtual bool HasWork() = 0;
    // Serves the waiting requests; the isolate's lock is held, the host's is not.
    virtual void Serve() = 0;
    virtual void EndPause() {}
    // The context evaluations of this party's session run in when they name none (empty: the
    // running one, else the first world's).
    virtual v8::Local<v8::Context> DefaultContext() { return v8::Local<v8::Context>(); }
    // A serving of requests outside a pause ended (requests of this party may have been skipped).
    virtual void AfterServing() {}
    // The universe ends with the party still joined: its session goes now (isolate's lock held).
    virtual void Detach() {}
  };

  // A world's context as the host records it, with the target id DevTools knows it by.
  struct WorldInfo {
    std::string name;
    std::string targetId;
  };

  // The one context group all of an isolate's contexts belong to: the legacy protocol debugs the
  // whole isolate, and a DevTools session sees every world, each context named by its world.
  static constexpr int kContextGroup = 1;

  // The host of an isolate, owned by the universe's debugging; one per isolate. Release comes
  // before the host is deleted, with the isolate's lock held: the parties left give their
  // sessions up and the inspector goes.
  explicit InspectorHost(v8::Isolate* isolate);
  ~InspectorHost() override;
  InspectorHost(const InspectorHost&) = delete;
  InspectorHost& operator=(const InspectorHost&) = delete;
  void Release();
  // The host of an isolate, null once it is released: what an interrupt, which may come after
  // that, looks its host up by. The isolate's lock held.
  static InspectorHost* OfIsolate(v8::Isolate* isolate);

  // A world's context comes or goes (the isolate's lock held).
  void ContextCreated(v8::Local<v8::Context> context, const std::string& name);
  void ContextDisposed(v8::Local<v8::Context> context);

  v8::Isolate* GetIsolate() const { return isolate_; }

  // Adds or removes a party; any thread. A party removed during a pause is no longer served.
  void Join(const std::shared_ptr<Party>& party);
  void Leave(Party* party);
  // A party has requests waiting: wakes the pause loop. Call with the host's lock not held.
  void Wake();
  // The lock that guards the parties' queues (HasWork is asked under it).
  std::mutex& Lock() { return lock_; }

  // Connects a session on channel, making the inspector when it is the first; with the isolate's
  // lock held. The session goes through Disconnect.
  std::unique_ptr<v8_inspector::V8InspectorSession> Connect(v8_inspector::V8Inspector::Channel* channel);
  void Disconnect(std::unique_ptr<v8_inspector::V8InspectorSession> session);
  // Keeps the inspector while an endpoint may connect sessions: a script compiled while it lives
  // is known to the sessions connected later (a script remembers its context only when the
  // inspector knew the context as it was compiled). With the isolate's lock held.
  void Keep();
  void Unkeep();

  // Serves every party with requests outside a pause (the isolate's lock held): by an interrupt
  // while a script runs, or by a thread that took the lock while the isolate was idle. Does
  // nothing inside a pause or another serving, whose loop serves them.
  void ServeWaiting();
  // Marks the isolate's thread as serving requests, so that an interrupt serves nobody inside
  // another party's request; false (and nothing marked) inside a pause or another serving.
  bool BeginServing();
  void EndServing();
  // Asks the running script to serve the waiting requests at its next interrupt check.
  void RequestServe();

  // A script's error that no script caught, to the sessions as Runtime.exceptionThrown
  // ("Uncaught", the error and its stack); nothing without a session. Isolate's lock held.
  void ReportUncaught(v8::Local<v8::Message> message, v8::Local<v8::Value> error);

  bool IsPaused() const { return paused_; }
  // The worlds recorded now, in creation order. Any thread.
  std::vector<WorldInfo> Worlds();
  // The context of the world DevTools knows by targetId (empty when gone); isolate's lock held.
  v8::Local<v8::Context> WorldContext(const std::string& targetId);
  bool HasWorld(const std::string& targetId);
  // Called (on the isolate's thread) when a session asks Runtime.runIfWaitingForDebugger.
  void SetRunIfWaiting(std::function<void()> callback);

  // What the sessions call scripts by (file:// URLs of scripts from files). Any thread.
  ResourceUrls& Urls() { return urls_; }

  // V8InspectorClient
  std::unique_ptr<v8_inspector::StringBuffer> resourceNameToUrl(const v8_inspector::StringView& resourceName) override;
  void runMessageLoopOnPause(int contextGroupId) override;
  void quitMessageLoopOnPause() override;
  void runIfWaitingForDebugger(int contextGroupId) override;
  v8::Local<v8::Context> ensureDefaultContextInGroup(int contextGroupId) override;
  double currentTimeMS() override;

 private:
  struct Context {
    v8::Global<v8::Context> context;
    std::string name;
    std::string targetId;
  };

  std::vector<std::shared_ptr<Party>> Parties();
  // The inspector goes with its last session, never inside a pause (V8 is below on the stack).
  void DropInspectorIfUnused();
  void EnsureInspector();
  static void OnInterrupt(v8::Isolate* isolate, void*);

  v8::Isolate* isolate_;
  std::unique_ptr<v8_inspector::V8Inspector> inspector_;
  int sessions_ = 0;
  int keepers_ = 0;
  std::mutex contextsLock_;
  std::vector<Context> contexts_;  // guarded by contextsLock_

  std::mutex lock_;
  std::condition_variable wake_;
  std::vector<std::shared_ptr<Party>> parties_;
  std::function<void()> runIfWaiting_;
  ResourceUrls urls_;

  std::atomic<bool> paused_{false};
  // The isolate's thread only.
  bool quit_ = false;
  bool serving_ = false;
  Party* current_ = nullptr;  // the party whose requests are being served
};

}  // namespace ES
