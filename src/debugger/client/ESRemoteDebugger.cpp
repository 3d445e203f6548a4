// The remote debugger client: one worker thread converts received texts into typed messages for
// the listener and sends queued requests, in the order they were queued; a reader thread (socket
// mode) or the node bus's delivery thread (node mode) only queues what arrives.
#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <string>

#include "ES/RemoteDebugger.h"
#include "ES/Universe.h"
#include "ES/World.h"
#include "HX/Hypervisor.h"
#include "HX/Node.h"
#include "HX/Task.h"
#include "MOX/MOXMutex.h"
#include "MOX/MOXSockets.h"
#include "common/ESLog.h"
#include "common/ESMessages.h"
#include "debugger/client/V8ProtocolPackage.h"
#include "debugger/transport/DebugFrames.h"
#include "debugger/transport/SocketFrameSource.h"

namespace ES {

namespace {

const char kSource[] = "ESRemoteDebugger";
const char kWorldName[] = "V8 Remote Debugger";
const char kClientNodeName[] = "RemoteDebuggerNode";
const char kMessageTopic[] = "v8DebugMessage";
// How long destruction waits for the server to answer the disconnect request.
const int kDisconnectWaitMilliseconds = 3000;
// Received texts that wait for the listener, at most: a debuggee that sends faster than the
// listener takes its messages must not grow the host without bound.
const size_t kMaxQueuedMessages = 4096;
const size_t kMaxQueuedBytes = 32u << 20;

// Entries of the worker's queue.
enum EEntryKind : unsigned int {
  kIncoming = 1,  // a text received from the server
  kOutgoing = 2,  // a request to send
  kStop = 3,      // end the worker
  kLost = 4,      // the connection to the server is gone
};

struct Entry {
  unsigned int kind;
  MOXUnicodeString text;
};

}  // namespace

// The client's state and threads. The host holds it through a RemoteDebuggerHandle, whose
// deletion releases it: at once, or, when the listener deletes the handle inside
// OnDebugMessage, on the worker once the listener has returned.
class V8RemoteDebugger {
 public:
  explicit V8RemoteDebugger(RemoteDebuggerListener* listener)
      : listener_(listener), hypervisor_(context_), launcher_(context_) {}
  ~V8RemoteDebugger();

  // The private engine and its converter; false when either cannot be made.
  bool Initialize();
  void Release();

  bool ConnectToNode(const MOXUnicodeString& hypervisorAddress, const MOXUnicodeString& nodeName, int port);
  void Disconnect();
  bool ConnectToSocket(const MOXUnicodeString& host, unsigned short port);
  void SendCommand(DebugCommand* command);

 private:
  // Receives the server's texts in node mode.
  class ClientNode : public HX::Node {
   public:
    explicit ClientNode(V8RemoteDebugger& client) : HX::Node(kClientNodeName), client_(client) {}
    ~ClientNode() override { Unlaunch(); }
    int OnTextMessage(const MOXUnicodeString& text, HX::Channel&) override {
      client_.Queue(kIncoming, text);
      return 0;
    }
    void OnHypervisorDisconnect() override { client_.Queue(kLost, MOXUnicodeString()); }

   private:
    V8RemoteDebugger& client_;
  };

  // false (logged) while connected; otherwise ends what is left of an earlier connection.
  bool PrepareConnection();
  void Queue(unsigned int kind, const MOXUnicodeString& text);
  // Starts the worker on a fresh queue whose first request asks to break on every exception.
  void StartWorker();
  // Ends the worker, the reader and the transport of the current connection.
  void EndConnection();
  void ClearQueue();

  static int WorkerMain(void* client) { return static_cast<V8RemoteDebugger*>(client)->RunWorker(); }
  int RunWorker();
  static int ReaderMain(void* client) { return static_cast<V8RemoteDebugger*>(client)->RunReader(); }
  int RunReader();
  // Delivers the message of one received text; true when it answers the disconnect request.
  bool Process(const MOXUnicodeString& text);
  void Deliver(DebugMessage* message);
  // The connection's last entry is being handled: from now on the client counts as not
  // connected (a listener told of the end may connect again at once). Whether the end was
  // asked for with a disconnect request.
  bool EndTaking();
  void Send(const MOXUnicodeString& text);

  RemoteDebuggerListener* listener_;
  Universe::Factory factory_;
  Universe* universe_ = nullptr;
  World* world_ = nullptr;
  Function converter_;

  bool nodeMode_ = true;
  HX::Context context_;
  HX::Hypervisor hypervisor_;
  HX::NodesLauncher launcher_;
  bool hypervisorStarted_ = false;
  std::unique_ptr<ClientNode> node_;
  std::unique_ptr<HX::NodePool> pool_;
  HX::NodeId server_;
  std::unique_ptr<MOXSockets> socket_;

  // queue_ and connected_ are shared by every thread that queues; connected_ says whether the
  // worker still takes entries.
  MOXMutex lock_;
  std::deque<Entry> queue_;
  // The received texts in queue_, and whether a burst of dropped texts goes on (one line per
  // burst).
  size_t queuedMessages_ = 0;
  size_t queuedBytes_ = 0;
  bool dropping_ = false;
  bool connected_ = false;
  bool disconnecting_ = false;
  HX::Semaphore entries_;
  HX::Semaphore workerEnded_;
  // The worker runs from connecting until it stops, the reader (socket mode) until the
  // connection ends; each is joined when its task is destroyed.
  std::unique_ptr<HX::TaskImpl> worker_;
  std::unique_ptr<HX::TaskImpl> reader_;
  // Set on the worker, by a listener that deleted the handle: the worker ends the client.
  bool releasedByListener_ = false;
};

namespace {

class RemoteDebuggerHandle : public RemoteDebugger {
 public:
  explicit RemoteDebuggerHandle(V8RemoteDebugger* client) : client_(client) {}
  ~RemoteDebuggerHandle() override { client_->Release(); }

  bool ConnectToNode(const MOXUnicodeString& hypervisorAddress, const MOXUnicodeString& nodeName, int port) override {
    return client_->ConnectToNode(hypervisorAddress, nodeName, port);
  }
  void DisconnectFromNode() override { client_->Disconnect(); }
  bool ConnectToSocket(const MOXUnicodeString& host, unsigned short port) override {
    return client_->ConnectToSocket(host, port);
  }
  void DisconnectFromSocket() override { client_->Disconnect(); }
  void SendCommand(DebugCommand* command) override { client_->SendCommand(command); }

 private:
  V8RemoteDebugger* client_;
};

}  // namespace

// Out of line, so that the listener's type information is the library's.
RemoteDebuggerListener::~RemoteDebuggerListener() {}

RemoteDebugger* RemoteDebugger::New(RemoteDebuggerListener* listener) {
  V8RemoteDebugger* client = new (std::nothrow) V8RemoteDebugger(listener);
  if (!client) {
    ES_LOG_ERROR(kSource, messages::kFailedToCreateESRemoteDebuggerOutOfMemory);
    return nullptr;
  }
  if (!client->Initialize()) {
    delete client;
    return nullptr;
  }
  RemoteDebugger* handle = new (std::nothrow) RemoteDebuggerHandle(client);
  if (!handle) {
    ES_LOG_ERROR(kSource, messages::kFailedToCreateESRemoteDebuggerOutOfMemory);
    delete client;
  }
  return handle;
}

void V8RemoteDebugger::Release() {
  // Inside OnDebugMessage the worker still runs on this client: it ends it after the listener.
  if (worker_ && worker_->IsRunningOnTaskThread()) {
    releasedByListener_ = true;
    return;
  }
  delete this;
}

bool V8RemoteDebugger::Initialize() {
  universe_ = factory_.New();
  if (universe_) world_ = universe_->CreateWorld(kWorldName, nullptr);
  if (world_) converter_ = V8ProtocolPackage::CompileConverter(world_);
  if (!converter_.IsValued()) {
    ES_LOG_ERROR(kSource, messages::kTheRemoteDebuggersWorldCouldNotBeSetUp, kWorldName);
    return false;
  }
  return true;
}

V8RemoteDebugger::~V8RemoteDebugger() {
  bool connected;
  lock_.Lock();
  connected = connected_;
  lock_.Unlock();
  if (connected) {
    SendCommand(new DisconnectCommand);
    if (!workerEnded_.Wait(kDisconnectWaitMilliseconds))
      ES_LOG_WARNING(kSource, messages::kTheDebuggerDidNotAnswerTheDisconnectRequestWithinMs,
                     kDisconnectWaitMilliseconds);
  }
  EndConnection();
  converter_.Clear();
  if (universe_) {
    // Ended on the worker, the private world is not on its own thread: it goes with its universe.
    if (!releasedByListener_) universe_->DisposeWorld(kWorldName);
    factory_.Delete(universe_);
  }
}

bool V8RemoteDebugger::ConnectToNode(const MOXUnicodeString& hypervisorAddress, const MOXUnicodeString& nodeName,
                                     int port) {
  if (!PrepareConnection()) return false;
  if (!hypervisorStarted_) {
    if (hypervisor_.Start() < 0) {
      ES_LOG_ERROR(kSource, messages::kTheRemoteDebuggersHypervisorCouldNotBeStarted);
      return false;
    }
    hypervisorStarted_ = true;
  }
  if (hypervisor_.Link(hypervisorAddress, port) < 0) {
    ES_LOG_ERROR(kSource, messages::kNoHypervisorAnswersAt, hypervisorAddress.ConvertToChar(), port);
    return false;
  }
  node_.reset(new ClientNode(*this));
  pool_.reset(new HX::NodePool);
  bool reached = launcher_.Launch(*node_) && node_->Connect(nodeName, *pool_) == 0 && pool_->Select(server_) &&
                 node_->Subscribe(server_, kMessageTopic) == 0;
  if (!reached) {
    ES_LOG_ERROR(kSource, messages::kTheDebuggerNodeCannotBeReachedAt, nodeName.ConvertToChar(),
                 hypervisorAddress.ConvertToChar(), port);
    node_.reset();
    pool_.reset();
    return false;
  }
  nodeMode_ = true;
  StartWorker();
  return true;
}

bool V8RemoteDebugger::ConnectToSocket(const MOXUnicodeString& host, unsigned short port) {
  if (!PrepareConnection()) return false;
  std::unique_ptr<MOXSockets> socket(new MOXSockets);
  if (socket->Connect(port, host.IsEmpty() ? nullptr : host.ConvertToChar()) != 0) {
    ES_LOG_ERROR(kSource, messages::kNoDebugAgentAnswersAt, host.ConvertToChar(), static_cast<unsigned>(port));
    return false;
  }
  socket_ = std::move(socket);
  nodeMode_ = false;
  StartWorker();
  reader_.reset(new HX::TaskImpl(ReaderMain, this));
  return true;
}

bool V8RemoteDebugger::PrepareConnection() {
  lock_.Lock();
  bool connected = connected_;
  lock_.Unlock();
  if (connected) {
    ES_LOG_ERROR(kSource, messages::kTheRemoteDebuggerIsAlreadyConnected);
    return false;
  }
  // What is left of a connection that ended: the joined worker, the closed transport.
  EndConnection();
  return true;
}

void V8RemoteDebugger::Disconnect() {
  lock_.Lock();
  bool connected = connected_;
  lock_.Unlock();
  if (connected) SendCommand(new DisconnectCommand);
}

void V8RemoteDebugger::SendCommand(DebugCommand* command) {
  if (!command) return;
  MOXUnicodeString text = command->GetJSONCommand();
  bool disconnect = dynamic_cast<DisconnectCommand*>(command) != nullptr;
  delete command;
  lock_.Lock();
  if (connected_) {
    disconnecting_ = disconnecting_ || disconnect;
    queue_.push_back({kOutgoing, text});
    entries_.Signal();
  }
  lock_.Unlock();
}

void V8RemoteDebugger::Queue(unsigned int kind, const MOXUnicodeString& text) {
  lock_.Lock();
  if (kind == kIncoming) {
    const size_t bytes = static_cast<size_t>(text.GetLengthInChar()) * 2;
    // A burst of dropped texts lasts until the queue has drained to half the bound, so that a
    // listener that takes a few messages now and then does not start a burst (and a line) each.
    const bool full = dropping_ ? queuedMessages_ > kMaxQueuedMessages / 2 || queuedBytes_ + bytes > kMaxQueuedBytes / 2
                                : queuedMessages_ >= kMaxQueuedMessages || queuedBytes_ + bytes > kMaxQueuedBytes;
    if (full) {
      const bool first = !dropping_;
      dropping_ = true;
      lock_.Unlock();
      if (first)
        ES_LOG_ERROR(kSource, messages::kDebugMessagesDroppedTheListenerDoesNotKeepUp, kMaxQueuedMessages,
                     kMaxQueuedBytes);
      return;
    }
    dropping_ = false;
    ++queuedMessages_;
    queuedBytes_ += bytes;
  }
  queue_.push_back({kind, text});
  entries_.Signal();
  lock_.Unlock();
}

void V8RemoteDebugger::StartWorker() {
  ClearQueue();
  lock_.Lock();
  connected_ = true;
  disconnecting_ = false;
  lock_.Unlock();
  // Queued before the worker runs, so it is the first request whatever the host sends next.
  SendCommand(new BreakOnExceptionCommand(true));
  worker_.reset(new HX::TaskImpl(WorkerMain, this));
}

void V8RemoteDebugger::EndConnection() {
  if (worker_) {
    Queue(kStop, MOXUnicodeString());
    worker_.reset();
    // The ended worker's signal belongs to this connection only.
    while (workerEnded_.Wait(0)) {
    }
  }
  if (socket_) {
    socket_->Shutdown();
    reader_.reset();
    socket_.reset();
  }
  node_.reset();
  pool_.reset();
  ClearQueue();
  lock_.Lock();
  connected_ = false;
  lock_.Unlock();
}

void V8RemoteDebugger::ClearQueue() {
  lock_.Lock();
  queue_.clear();
  queuedMessages_ = 0;
  queuedBytes_ = 0;
  dropping_ = false;
  lock_.Unlock();
}

int V8RemoteDebugger::RunWorker() {
  bool stop = false;
  while (!stop) {
    entries_.Wait();
    lock_.Lock();
    if (queue_.empty()) {
      lock_.Unlock();
      continue;
    }
    Entry entry = queue_.front();
    queue_.pop_front();
    if (entry.kind == kIncoming) {
      --queuedMessages_;
      queuedBytes_ -= static_cast<size_t>(entry.text.GetLengthInChar()) * 2;
    }
    lock_.Unlock();
    switch (entry.kind) {
      case kIncoming:
        stop = Process(entry.text);
        break;
      case kOutgoing:
        Send(entry.text);
        break;
      case kLost: {
        bool expected = EndTaking();
        if (!expected) {
          ES_LOG_ERROR(kSource, messages::kTheConnectionToTheDebuggerWasLost);
          CommandFailedResponse* lost = new CommandFailedResponse;
          lost->message = "The connection to the debugger was lost";
          Deliver(lost);
        }
        stop = true;
        break;
      }
      default:
        stop = true;
        break;
    }
    if (releasedByListener_) break;
  }
  lock_.Lock();
  bool connected = connected_;
  connected_ = false;
  lock_.Unlock();
  if (!releasedByListener_) {
    workerEnded_.Signal();
    return 0;
  }
  // The host let the client go from its listener: nothing more is delivered, a connection still
  // open is told goodbye (its answer is not waited for), and the client ends here.
  listener_ = nullptr;
  if (connected) {
    DisconnectCommand goodbye;
    Send(goodbye.GetJSONCommand());
  }
  delete this;
  return 0;
}

bool V8RemoteDebugger::Process(const MOXUnicodeString& text) {
  bool isDisconnect = false;
  DebugMessage* message = V8ProtocolPackage::Convert(converter_, text, isDisconnect);
  if (isDisconnect) EndTaking();
  if (message) Deliver(message);
  return isDisconnect;
}

void V8RemoteDebugger::Deliver(DebugMessage* message) {
  if (listener_)
    listener_->OnDebugMessage(message);
  else
    delete message;
}

bool V8RemoteDebugger::EndTaking() {
  lock_.Lock();
  connected_ = false;
  bool disconnecting = disconnecting_;
  lock_.Unlock();
  return disconnecting;
}

void V8RemoteDebugger::Send(const MOXUnicodeString& text) {
  if (nodeMode_) {
    if (node_->SendText(server_, text) < 0) Queue(kLost, MOXUnicodeString());
    return;
  }
  std::string frame = BuildFrame(text.ConvertToChar());
  if (socket_->BasicSend(frame.data(), static_cast<int>(frame.size()), nullptr) < 0) Queue(kLost, MOXUnicodeString());
}

int V8RemoteDebugger::RunReader() {
  SocketFrameSource source(*socket_);
  for (;;) {
    Frame frame = ReadFrame(source);
    if (frame.status == EFrameStatus::kMessage) {
      Queue(kIncoming, MOXUnicodeString(frame.body.c_str(), static_cast<int>(frame.body.size())));
    } else if (frame.status != EFrameStatus::kEmpty) {
      // Closed by the agent or by EndConnection, or out of step with the agent.
      Queue(kLost, MOXUnicodeString());
      return 0;
    }
  }
}

}  // namespace ES
