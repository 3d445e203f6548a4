#include "debugger/transport/ESDebuggerServer.h"

#include <v8.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "ES/V8Universe.h"
#include "HX/HX.h"
#include "JSON/JOStream.h"
#include "common/ESLog.h"
#include "common/ESMessages.h"
#include "debugger/legacy/V8DebugChannel.h"

namespace ES {

namespace {

const char kSource[] = "ESDebuggerServer";
const char kConfigNodeName[] = "DebuggerServerConfigNode";
const char kNameListRequest[] = "DebuggerNameList";
const char kMessageTopic[] = "v8DebugMessage";
const char kDisconnectRequest[] = "{\"seq\":1,\"type\":\"request\",\"command\":\"disconnect\"}";
const int kPumpPeriodMs = 2000;

// Lets an idle isolate handle its queued requests: every 2000 ms, and at once when a request
// arrives. A running script handles them itself at its next interrupt check.
class DebuggerPump {
 public:
  explicit DebuggerPump(V8DebugChannel* channel) : channel_(channel), task_(new HX::TaskImpl(&Run, this)) {}

  void Wake() {
    {
      std::lock_guard<std::mutex> guard(lock_);
      wake_ = true;
    }
    changed_.notify_one();
  }

  // Ends the pump after one last round, which serves what is still queued; returns once its
  // thread has ended. A caller holding the isolate's lock lends it to that round meanwhile.
  void Stop(v8::Isolate* isolate) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      running_ = false;
    }
    changed_.notify_one();
    if (v8::Locker::IsLocked(isolate)) {
      v8::Unlocker unlocker(isolate);
      task_.reset();
    } else {
      task_.reset();
    }
  }

 private:
  static int Run(void* argument) {
    DebuggerPump* pump = static_cast<DebuggerPump*>(argument);
    std::unique_lock<std::mutex> guard(pump->lock_);
    for (bool last = false; !last;) {
      pump->changed_.wait_for(guard, std::chrono::milliseconds(kPumpPeriodMs),
                              [pump] { return !pump->running_ || pump->wake_; });
      last = !pump->running_;
      pump->wake_ = false;
      guard.unlock();
      pump->channel_->ProcessDebugMessages();
      guard.lock();
    }
    return 0;
  }

  std::mutex lock_;
  std::condition_variable changed_;
  bool running_ = true;
  bool wake_ = false;
  V8DebugChannel* channel_;
  std::unique_ptr<HX::TaskImpl> task_;  // last: the thread starts once the rest is ready
};

}  // namespace

class DebuggerServer;

// A node of the server: the configuration node (no channel) or an isolate's node.
class DebuggerNode : public HX::Node {
 public:
  DebuggerNode(const MOXUnicodeString& name, DebuggerServer* server, V8DebugChannel* channel, DebuggerPump* pump)
      : HX::Node(name), server_(server), channel_(channel), pump_(pump) {}
  ~DebuggerNode() override { Unlaunch(); }

  int OnTextMessage(const MOXUnicodeString& text, HX::Channel& answer) override;

 private:
  DebuggerServer* server_;
  V8DebugChannel* channel_;
  DebuggerPump* pump_;
};

class DebuggerServer {
 public:
  struct Attachment {
    V8Universe* universe;
    V8DebugChannel* channel;
    std::unique_ptr<DebuggerPump> pump;
    std::unique_ptr<DebuggerNode> node;
  };

  DebuggerServer(unsigned webSocketPort, unsigned socketPort)
      : webSocketPort_(webSocketPort), socketPort_(socketPort) {}
  ~DebuggerServer() {
    configNode_.reset();
    launcher_.reset();
    hypervisor_.reset();
  }

  bool Start() {
    if (webSocketPort_ > 65535 || (socketPort_ != kNoPort && socketPort_ > 65535)) {
      ES_LOG_ERROR(kSource, messages::kFailedToStartTheDebuggerServerNoPort,
                   webSocketPort_ > 65535 ? webSocketPort_ : socketPort_);
      return false;
    }
    HX::HypervisorSettings settings;
    if (socketPort_ != kNoPort) settings.SetSocketPort(static_cast<int>(socketPort_));
    settings.SetWebSocketPort(static_cast<int>(webSocketPort_));
    hypervisor_.reset(new HX::Hypervisor(context_, settings));
    hypervisor_->ListenOnWebSocket();
    int port = -1;
    if (hypervisor_->Start(port) < 0) {
      ES_LOG_ERROR(kSource, messages::kFailedToStartTheDebuggerServerOnWebSocketPort, webSocketPort_);
      return false;
    }
    socketPort_ = static_cast<unsigned>(port);
    launcher_.reset(new HX::NodesLauncher(context_));
    configNode_.reset(new DebuggerNode(kConfigNodeName, this, nullptr, nullptr));
    if (!launcher_->Launch(*configNode_)) {
      ES_LOG_ERROR(kSource, messages::kFailedToLaunchTheNode, kConfigNodeName);
      return false;
    }
    return true;
  }

  bool IsAttached(V8Universe* universe) {
    std::lock_guard<std::mutex> guard(lock_);
    return FindAttachment(universe) != attachments_.end();
  }

  // Called without the registry's lock: installing the handler takes the isolate's lock, which a
  // script stopping a server holds while it waits for the registry's.
  bool Attach(V8Universe* universe, V8DebugChannel* channel, const MOXUnicodeString& name) {
    auto attachment = std::make_unique<Attachment>();
    attachment->universe = universe;
    attachment->channel = channel;
    attachment->pump.reset(new DebuggerPump(channel));
    attachment->node.reset(new DebuggerNode(name, this, channel, attachment->pump.get()));
    DebuggerNode* node = attachment->node.get();
    DebuggerNode* configNode = configNode_.get();
    // Each message goes to the subscribers of the configuration node and of the isolate's node.
    channel->SetMessageHandler([node, configNode](const std::string& json) {
      MOXUnicodeString text(json.data(), static_cast<int>(json.size()));
      configNode->EmitText(kMessageTopic, text);
      node->EmitText(kMessageTopic, text);
    });
    if (!launcher_->Launch(*attachment->node)) {
      ES_LOG_ERROR(kSource, messages::kFailedToAttachTheIsolateToTheDebuggerServerAs, name.ConvertToChar());
      channel->SetMessageHandler(V8DebugChannel::MessageHandler());
      attachment->pump->Stop(universe->GetIsolate());
      return false;
    }
    std::lock_guard<std::mutex> guard(lock_);
    attachments_.push_back(std::move(attachment));
    return true;
  }

  // Takes the universe's attachment out; the caller ends it outside the registry's lock.
  std::unique_ptr<Attachment> Take(V8Universe* universe) {
    std::lock_guard<std::mutex> guard(lock_);
    auto found = FindAttachment(universe);
    if (found == attachments_.end()) return nullptr;
    std::unique_ptr<Attachment> taken = std::move(*found);
    attachments_.erase(found);
    return taken;
  }

  // {"debuggerNameList":[...]}, the attached nodes in the order attached.
  MOXUnicodeString NameList() {
    std::vector<MOXUnicodeString> names;
    {
      std::lock_guard<std::mutex> guard(lock_);
      for (const std::unique_ptr<Attachment>& attachment : attachments_) names.push_back(attachment->node->GetName());
    }
    JSON::JOStream stream;
    stream.Add("debuggerNameList", names);
    return stream.Stringify();
  }

  unsigned SocketPort() const { return socketPort_; }
  int users = 0;  // under the registry's lock

 private:
  std::vector<std::unique_ptr<Attachment>>::iterator FindAttachment(V8Universe* universe) {
    return std::find_if(
        attachments_.begin(), attachments_.end(),
        [universe](const std::unique_ptr<Attachment>& attachment) { return attachment->universe == universe; });
  }

  unsigned webSocketPort_;
  unsigned socketPort_;
  HX::Context context_{0};
  std::unique_ptr<HX::Hypervisor> hypervisor_;
  std::unique_ptr<HX::NodesLauncher> launcher_;
  std::unique_ptr<DebuggerNode> configNode_;
  std::mutex lock_;  // attachments_, read by the configuration node on the bus's thread
  std::vector<std::unique_ptr<Attachment>> attachments_;
};

int DebuggerNode::OnTextMessage(const MOXUnicodeString& text, HX::Channel& answer) {
  if (!channel_) {
    if (text == kNameListRequest) answer.AnswerText(server_->NameList());
    return 0;
  }
  channel_->SendCommand(text.ConvertToChar());
  pump_->Wake();
  return 0;
}

namespace {

// The servers by web-socket port, with their user counts. Attaching and detaching hold the lock
// except while an attachment is made or ends: that takes the isolate's lock, or waits for a pump
// that needs it, and a script holding the isolate's lock may itself start or stop a server.
std::mutex& RegistryLock() {
  static std::mutex lock;
  return lock;
}
std::map<unsigned, DebuggerServer*>& Registry() {
  static std::map<unsigned, DebuggerServer*> servers;
  return servers;
}

// Drops one user; the last one takes the server down. Under the registry's lock.
void Release(unsigned webSocketPort, DebuggerServer* server) {
  if (--server->users > 0) return;
  Registry().erase(webSocketPort);
  delete server;
}

void End(std::unique_ptr<DebuggerServer::Attachment> attachment) {
  // Nothing is published once the handler is gone, and no request comes in once the node is off
  // the bus; then a disconnect, served by the pump's last round (or by a pause in progress), lets
  // a paused isolate run on.
  attachment->channel->SetMessageHandler(V8DebugChannel::MessageHandler());
  attachment->node->Unlaunch();
  attachment->channel->SendCommand(kDisconnectRequest);
  attachment->pump->Stop(attachment->universe->GetIsolate());
}

unsigned PortOf(DebuggerServer* server) {
  for (const auto& entry : Registry())
    if (entry.second == server) return entry.first;
  return kNoPort;
}

}  // namespace

DebuggerServer* AttachToDebuggerServer(V8Universe* universe, V8DebugChannel* channel, const MOXUnicodeString& nodeName,
                                       unsigned webSocketPort, unsigned socketPort) {
  if (!channel) {
    ES_LOG_ERROR(kSource, messages::kFailedToAttachToTheDebuggerServerTheUniverseHasNoIsolate);
    return nullptr;
  }
  DebuggerServer* server;
  {
    std::lock_guard<std::mutex> guard(RegistryLock());
    DebuggerServer*& registered = Registry()[webSocketPort];
    if (!registered) {
      std::unique_ptr<DebuggerServer> made(new DebuggerServer(webSocketPort, socketPort));
      if (!made->Start()) {
        Registry().erase(webSocketPort);
        return nullptr;
      }
      registered = made.release();
    }
    server = registered;
    if (server->IsAttached(universe)) return server;
    // Counted as a user from now on, so the server stays while the isolate attaches.
    ++server->users;
  }
  if (server->Attach(universe, channel, nodeName)) return server;
  std::lock_guard<std::mutex> guard(RegistryLock());
  Release(webSocketPort, server);
  return nullptr;
}

void DetachFromDebuggerServer(V8Universe* universe, DebuggerServer* server) {
  std::unique_ptr<DebuggerServer::Attachment> attachment;
  {
    std::lock_guard<std::mutex> guard(RegistryLock());
    if (PortOf(server) == kNoPort) return;
    attachment = server->Take(universe);
  }
  // The server stays: this universe is still one of its users until released below.
  if (attachment) End(std::move(attachment));
  std::lock_guard<std::mutex> guard(RegistryLock());
  unsigned port = PortOf(server);
  if (port != kNoPort) Release(port, server);
}

unsigned GetDebuggerServerSocketPort(const DebuggerServer* server) { return server->SocketPort(); }

}  // namespace ES
