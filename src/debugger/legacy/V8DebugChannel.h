// The debug interface of one isolate: the legacy JSON debug protocol (requests in, responses and
// events out as JSON text), served by V8's inspector. Both debugger front ends of the layer, the
// TCP debug agent and the node-bus debug server, drive an isolate through this interface only.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace ES {

class InspectorHost;

class V8DebugChannel {
 public:
  // Receives the JSON text of each response and event, on the thread that handles the isolate's
  // debug commands (a script's thread, in a pause or an interrupt, or a ProcessDebugMessages
  // caller). It must not call back into the channel.
  typedef std::function<void(const std::string& json)> MessageHandler;

  // The channel of the host's isolate, served by that host; owned by the universe's debugging,
  // deleted before the host with the isolate's lock held.
  static std::unique_ptr<V8DebugChannel> Create(InspectorHost* host);
  virtual ~V8DebugChannel() {}

  // Installs the handler, replacing the previous one; an empty handler removes it. The isolate is
  // debugged (breakpoints, pauses, events) only while a handler is installed. Any thread. Once
  // this returns, a replaced handler is no longer called.
  virtual void SetMessageHandler(MessageHandler handler) = 0;
  // Queues one request (legacy JSON text, UTF-8); any thread. Requests are answered at once in a
  // pause, at the next interrupt check while a script runs, and at the next ProcessDebugMessages
  // while the isolate is idle.
  virtual void SendCommand(const std::string& request) = 0;
  // Queues, behind the requests queued already, the stop's announcement to a client that has just
  // come: when the isolate is stopped and seen(), asked on the isolate's thread, says the client
  // has not had that stop's event, it gets the break (or exception) event of the stop; when the
  // isolate is not stopped, a stop is asked for, whose event follows. Any thread.
  virtual void AnnounceStop(std::function<bool()> seen) = 0;
  // Handles every queued request on the calling thread, taking the isolate's lock.
  virtual void ProcessDebugMessages() = 0;
  // Breaks at the next statement the isolate runs (a script about to start stops at its first
  // statement, its declarations in place), or cancels such a request. Any thread. Any stop that
  // comes first takes the request's place.
  virtual void DebugBreak() = 0;
  virtual void CancelDebugBreak() = 0;
  // Whether the isolate is stopped in the debugger now.
  virtual bool IsPaused() const = 0;

  // The host is about to run script code on the isolate, with its lock held: requests queued while
  // the isolate was idle are then handled as the script starts.
  virtual void BeforeScriptRuns() = 0;

 protected:
  V8DebugChannel() {}
  V8DebugChannel(const V8DebugChannel&) = delete;
  V8DebugChannel& operator=(const V8DebugChannel&) = delete;
};

}  // namespace ES
