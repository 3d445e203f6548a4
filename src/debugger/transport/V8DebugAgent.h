// The TCP debug agent: a thread that listens on a port and a thread that serves one raw client
// at a time with framed messages, passing the client's requests to the debug channel of one
// isolate and framing every response and event back. A client that comes while another is served
// is told so and closed.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "MOX/MOXSockets.h"
#include "MOX/MOXThreads.h"
#include "MOX/MOXUnicodeString.h"
#include "debugger/legacy/V8DebugChannel.h"

namespace ES {

class V8Universe;

// The request the agent sends in the client's place when the client goes away. Its sequence
// number is no client's: its answer is never forwarded.
extern const char kAgentDisconnectRequest[];
// What a client that comes while another one is served receives, unframed, before it is closed.
extern const char kAgentSessionActive[];
// A client's message containing this text is a disconnect request: serving ends after it.
extern const char kAgentDisconnectMarker[];

class V8DebugAgent : public MOXThreads {
 public:
  V8DebugAgent(const MOXUnicodeString& threadName, V8DebugChannel* channel, unsigned short port, bool breakAtStart);
  ~V8DebugAgent() override;

  // Binds the listener to address (null: the loopback address); false when that fails.
  bool Listen(const char* address);
  unsigned short GetPort() const { return listener_ ? listener_->GetPort() : port_; }
  // The handler to install on the channel: frames each message to the current client.
  V8DebugChannel::MessageHandler Handler();
  // Ends the current session and the accept loop; the caller then joins the thread.
  void Stop();

 protected:
  int Body() override;

 private:
  // The current connection, shared with the message handler: a closed one is never written to.
  struct Link {
    std::mutex lock;
    std::shared_ptr<MOXSockets> connection;
    // Whether the current connection was sent a break or exception event (isolate's thread).
    std::atomic<bool> sawStop{false};
    std::mutex sendLock;
    void Send(const std::string& body);
  };

  void Serve(const std::shared_ptr<MOXSockets>& connection);
  // Waits for the session thread, once it ended or is ending.
  void JoinSession();

  V8DebugChannel* channel_;
  unsigned short port_;
  bool breakAtStart_;
  std::string address_;
  std::atomic<bool> running_{true};
  std::unique_ptr<MOXSocketConnector> listener_;
  std::shared_ptr<Link> link_;
  std::thread session_;
  std::atomic<bool> serving_{false};  // a client's session runs on session_
};

// The process's one agent, on the universe's debug channel, listening on address (null: the
// loopback address). Starting while an agent runs stops that one first.
bool StartDebugAgent(V8Universe* universe, V8DebugChannel* channel, const MOXUnicodeString& threadName,
                     unsigned short port, bool breakAtStart, const char* address);
// Stops the agent when it serves this channel; an agent of another universe goes on.
bool StopDebugAgent(V8DebugChannel* channel);

}  // namespace ES
