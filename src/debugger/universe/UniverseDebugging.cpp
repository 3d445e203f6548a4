#include "debugger/universe/UniverseDebugging.h"

#include "ES/V8Universe.h"
#include "common/ESLog.h"
#include "common/ESMessages.h"
#include "debugger/devtools/InspectorEndpoint.h"
#include "debugger/inspector/InspectorHost.h"
#include "debugger/legacy/V8DebugChannel.h"
#include "debugger/transport/ESDebuggerServer.h"
#include "debugger/transport/V8DebugAgent.h"

namespace ES {

namespace {

// The channel's own name in the log, as the channel's end is what the line tells of.
const char kSource[] = "V8DebugChannel";

}  // namespace

UniverseDebugging::UniverseDebugging(V8Universe* universe) : universe_(universe) {}

UniverseDebugging::~UniverseDebugging() = default;

InspectorHost* UniverseDebugging::Host() {
  std::lock_guard<std::mutex> guard(lock_);
  if (!host_ && universe_->GetIsolate()) host_.reset(new InspectorHost(universe_->GetIsolate()));
  return host_.get();
}

V8DebugChannel* UniverseDebugging::Channel() {
  InspectorHost* host = Host();
  if (!host) return nullptr;
  std::lock_guard<std::mutex> guard(lock_);
  if (!channel_) channel_ = V8DebugChannel::Create(host);
  return channel_.get();
}

V8DebugChannel* UniverseDebugging::ExistingChannel() {
  std::lock_guard<std::mutex> guard(lock_);
  return channel_.get();
}

std::shared_ptr<InspectorEndpoint> UniverseDebugging::Endpoint() {
  std::lock_guard<std::mutex> guard(lock_);
  return endpoint_;
}

void UniverseDebugging::ContextCreated(v8::Local<v8::Context> context, const MOXUnicodeString& name) {
  if (InspectorHost* host = Host()) host->ContextCreated(context, name.ConvertToChar());
}

void UniverseDebugging::ContextDisposed(v8::Local<v8::Context> context) {
  InspectorHost* host = nullptr;
  {
    std::lock_guard<std::mutex> guard(lock_);
    host = host_.get();
  }
  if (host) host->ContextDisposed(context);
}

void UniverseDebugging::BeforeScriptRuns() {
  InspectorEndpointBeforeScriptRuns(Endpoint());
  if (V8DebugChannel* channel = ExistingChannel()) channel->BeforeScriptRuns();
}

void UniverseDebugging::DebugBreak() {
  if (V8DebugChannel* channel = ExistingChannel()) channel->DebugBreak();
}

void UniverseDebugging::CancelDebugBreak() {
  if (V8DebugChannel* channel = ExistingChannel()) channel->CancelDebugBreak();
}

void UniverseDebugging::ProcessDebugMessages() {
  if (V8DebugChannel* channel = ExistingChannel()) channel->ProcessDebugMessages();
}

bool UniverseDebugging::StartAgent(const MOXUnicodeString& threadName, unsigned short port, bool breakAtStart,
                                   const char* address) {
  return StartDebugAgent(universe_, Channel(), threadName, port, breakAtStart, address);
}

bool UniverseDebugging::StopAgent() { return StopDebugAgent(ExistingChannel()); }

bool UniverseDebugging::StartServer(const MOXUnicodeString& nodeName, unsigned webSocketPort, unsigned socketPort) {
  if (server_) return true;
  server_ = AttachToDebuggerServer(universe_, Channel(), nodeName, webSocketPort, socketPort);
  return server_ != nullptr;
}

unsigned UniverseDebugging::ServerSocketPort() const {
  return server_ ? GetDebuggerServerSocketPort(server_) : kNoPort;
}

void UniverseDebugging::StopServer() {
  if (server_) DetachFromDebuggerServer(universe_, server_);
  server_ = nullptr;
}

bool UniverseDebugging::StartEndpoint(const char* address, unsigned short port, bool waitForClient) {
  StopEndpoint();
  std::shared_ptr<InspectorEndpoint> endpoint = StartInspectorEndpoint(Host(), address, port, waitForClient);
  if (!endpoint) return false;
  std::lock_guard<std::mutex> guard(lock_);
  endpoint_ = endpoint;
  return true;
}

void UniverseDebugging::StopEndpoint() {
  std::shared_ptr<InspectorEndpoint> endpoint;
  {
    std::lock_guard<std::mutex> guard(lock_);
    endpoint.swap(endpoint_);
  }
  StopInspectorEndpoint(endpoint);
}

std::string UniverseDebugging::EndpointAddress(const std::string& worldName) {
  return InspectorEndpointAddress(Endpoint(), worldName);
}

bool UniverseDebugging::EndpointHasClients() { return InspectorEndpointHasClients(Endpoint()); }

void UniverseDebugging::WaitForEndpointDisconnect(const std::function<bool()>& stop) {
  InspectorEndpointWaitForDisconnect(Endpoint(), stop);
}

void UniverseDebugging::Release() {
  std::unique_ptr<V8DebugChannel> channel;
  std::unique_ptr<InspectorHost> host;
  {
    std::lock_guard<std::mutex> guard(lock_);
    channel.swap(channel_);
    host.swap(host_);
  }
  if (channel && channel->IsPaused())
    ES_LOG_ERROR(kSource, messages::kDebuggerChannelReleasedWhileTheIsolateIsStoppedInIt);
  channel.reset();
  if (host) host->Release();
}

}  // namespace ES
