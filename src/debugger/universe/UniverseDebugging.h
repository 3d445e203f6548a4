// The debugging of one universe: its isolate's inspector host, legacy debug channel and DevTools
// endpoint, each made on first use and gone with the universe, and its place on the process's
// TCP agent and node-bus servers. The universe holds one and reaches every debugger through it.
#pragma once

#include <v8.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "MOX/MOXUnicodeString.h"

namespace ES {

class DebuggerServer;
class InspectorEndpoint;
class InspectorHost;
class V8DebugChannel;
class V8Universe;

class UniverseDebugging {
 public:
  explicit UniverseDebugging(V8Universe* universe);
  ~UniverseDebugging();
  UniverseDebugging(const UniverseDebugging&) = delete;
  UniverseDebugging& operator=(const UniverseDebugging&) = delete;

  // A world's context comes or goes; the isolate's lock held.
  void ContextCreated(v8::Local<v8::Context> context, const MOXUnicodeString& name);
  void ContextDisposed(v8::Local<v8::Context> context);
  // The host is about to run script code, the isolate's lock held: a DevTools client may be
  // waited for, and the legacy requests queued while the isolate was idle are served.
  void BeforeScriptRuns();
  // The legacy channel's break at the next statement, and its requests served on the caller's
  // thread while the isolate is idle (nothing before a channel exists).
  void DebugBreak();
  void CancelDebugBreak();
  void ProcessDebugMessages();

  // The process's one TCP agent, on this universe's channel.
  bool StartAgent(const MOXUnicodeString& threadName, unsigned short port, bool breakAtStart, const char* address);
  bool StopAgent();
  // The node-bus server of webSocketPort; one attachment per universe.
  bool StartServer(const MOXUnicodeString& nodeName, unsigned webSocketPort, unsigned socketPort);
  bool HasServer() const { return server_ != nullptr; }
  unsigned ServerSocketPort() const;
  void StopServer();
  // The DevTools endpoint; a second start replaces the first.
  bool StartEndpoint(const char* address, unsigned short port, bool waitForClient);
  void StopEndpoint();
  std::string EndpointAddress(const std::string& worldName);
  // Whether a DevTools client is attached; any thread. The wait for the last one to leave runs
  // without the isolate's lock until stop() says so.
  bool EndpointHasClients();
  void WaitForEndpointDisconnect(const std::function<bool()>& stop);

  // Before the isolate goes, its lock held: the channel, then the host (the agent, the server
  // and the endpoint were stopped before).
  void Release();

 private:
  // Made on first use; null without an isolate. Any thread.
  InspectorHost* Host();
  V8DebugChannel* Channel();
  // The channel if made; any thread.
  V8DebugChannel* ExistingChannel();
  std::shared_ptr<InspectorEndpoint> Endpoint();

  V8Universe* universe_;
  std::mutex lock_;  // guards what follows but the server, which the universe's own calls change
  std::unique_ptr<InspectorHost> host_;
  std::unique_ptr<V8DebugChannel> channel_;
  std::shared_ptr<InspectorEndpoint> endpoint_;
  DebuggerServer* server_ = nullptr;
};

}  // namespace ES
