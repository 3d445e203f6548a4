#include "debugger/transport/V8DebugAgent.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "ES/V8Universe.h"
#include "common/ESLog.h"
#include "common/ESMessages.h"
#include "debugger/transport/DebugFrames.h"
#include "debugger/transport/SocketFrameSource.h"
#include "engine/ESScopes.h"

namespace ES {

const char kAgentDisconnectRequest[] = "{\"seq\":\"agent\",\"type\":\"request\",\"command\":\"disconnect\"}";
const char kAgentSessionActive[] = "Remote debugging session already active\r\n";
const char kAgentDisconnectMarker[] = "\"type\":\"request\",\"command\":\"disconnect\"}";

namespace {

const char kSource[] = "V8DebugAgent";

// The start of a message after its sequence number: {"seq":N,<this>...
bool FollowsSeq(const std::string& body, const char* text) {
  size_t comma = body.find(',');
  return comma != std::string::npos && comma < 24 && body.compare(comma + 1, std::strlen(text), text) == 0;
}

// The greeting lines, each sent on its own. The version is the one peers expect to read.
const char* const kGreeting[] = {
    "Type: connect\r\n",       "V8-Version:5.7.492.0\r\n",
    "Protocol-Version: 1\r\n", "Embedding-Host: Tolvane 1\r\n",
    "Content-Length: 0\r\n",   "\r\n",
};

struct AgentState {
  std::mutex lock;
  V8DebugAgent* agent = nullptr;
  V8DebugChannel* channel = nullptr;
};

// Never destroyed: a universe disposed at exit may still stop its agent.
AgentState& Agent() {
  static AgentState* state = new AgentState;
  return *state;
}

// An agent taken out of the state, to be stopped once the state's lock is released: stopping
// takes the isolate's lock, which a thread may hold while it waits for the state's.
struct KeptAgent {
  V8DebugAgent* agent = nullptr;
  V8DebugChannel* channel = nullptr;
};

// Takes the kept agent when it serves channel (null: whichever channel).
KeptAgent TakeKeptAgent(AgentState& state, V8DebugChannel* channel) {
  std::lock_guard<std::mutex> guard(state.lock);
  KeptAgent kept;
  if (!state.agent || (channel && state.channel != channel)) return kept;
  kept.agent = state.agent;
  kept.channel = state.channel;
  state.agent = nullptr;
  state.channel = nullptr;
  return kept;
}

// Stops and deletes an agent taken out; removes its handler unless keepHandler.
void StopAgent(const KeptAgent& kept, bool keepHandler) {
  if (!kept.agent) return;
  kept.agent->Stop();
  kept.agent->Join();
  delete kept.agent;
  if (!keepHandler) kept.channel->SetMessageHandler(V8DebugChannel::MessageHandler());
}

}  // namespace

void V8DebugAgent::Link::Send(const std::string& body) {
  std::shared_ptr<MOXSockets> current;
  {
    std::lock_guard<std::mutex> guard(lock);
    current = connection;
  }
  if (!current) return;  // messages while no client is connected are dropped
  // The answer to the agent's own request is no client's.
  if (FollowsSeq(body, "\"request_seq\":\"agent\"")) return;
  if (FollowsSeq(body, "\"type\":\"event\",\"event\":\"break\"") ||
      FollowsSeq(body, "\"type\":\"event\",\"event\":\"exception\""))
    sawStop = true;
  std::string frame = BuildFrame(body);
  std::lock_guard<std::mutex> guard(sendLock);
  current->BasicSend(frame.data(), static_cast<int>(frame.size()), nullptr);
}

V8DebugAgent::V8DebugAgent(const MOXUnicodeString& threadName, V8DebugChannel* channel, unsigned short port,
                           bool breakAtStart)
    : MOXThreads(threadName.ConvertToChar(), nullptr, 0, 0, 0),
      channel_(channel),
      port_(port),
      breakAtStart_(breakAtStart),
      link_(std::make_shared<Link>()) {}

V8DebugAgent::~V8DebugAgent() {
  Join();
  JoinSession();
}

bool V8DebugAgent::Listen(const char* address) {
  address_ = address ? address : MOXSockets::kLoopbackAddress;
  listener_.reset(new MOXSocketConnector(port_, 1, 0));
  if (listener_->Declare(address_.c_str()) < 0) {
    listener_.reset();
    return false;
  }
  return true;
}

V8DebugChannel::MessageHandler V8DebugAgent::Handler() {
  std::shared_ptr<Link> link = link_;
  return [link](const std::string& json) { link->Send(json); };
}

void V8DebugAgent::Stop() {
  running_ = false;
  std::shared_ptr<MOXSockets> current;
  {
    std::lock_guard<std::mutex> guard(link_->lock);
    current = link_->connection;
  }
  // A session in progress ends as if its client had gone; a pending accept is woken by a
  // connection of our own that carries an empty frame.
  if (current) current->Shutdown();
  MOXSockets self;
  const char* host = address_ == "0.0.0.0" ? MOXSockets::kLoopbackAddress : address_.c_str();
  std::string empty = "Content-Length: 0\r\n\r\n";
  if (self.Connect(GetPort(), host) < 0 || self.BasicSend(empty.data(), static_cast<int>(empty.size()), nullptr) < 0) {
    if (listener_) listener_->Close();
  }
}

int V8DebugAgent::Body() {
  while (running_) {
    MOXSockets* accepted = nullptr;
    long status = listener_ ? listener_->Accept(&accepted) : -1;
    if (status < 0 || !accepted) {
      delete accepted;
      if (!running_) break;
      ES_LOG_ERROR(kSource, messages::kDebugAgentFailedToAcceptAConnectionOnPort, static_cast<unsigned>(GetPort()));
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    std::shared_ptr<MOXSockets> connection(accepted);
    if (!running_) {
      // The stop's own connection. With no session, the agent leaves the isolate as a vanishing
      // client would (a stop it may be held in ends).
      if (!serving_) channel_->SendCommand(kAgentDisconnectRequest);
      connection->Close();
      break;
    }
    if (serving_) {
      connection->BasicSend(kAgentSessionActive, static_cast<int>(std::strlen(kAgentSessionActive)), nullptr);
      connection->Close();
      continue;
    }
    JoinSession();
    serving_ = true;
    session_ = std::thread([this, connection] { Serve(connection); });
  }
  JoinSession();
  return 0;
}

void V8DebugAgent::JoinSession() {
  if (session_.joinable()) session_.join();
}

void V8DebugAgent::Serve(const std::shared_ptr<MOXSockets>& connection) {
  {
    // The connection is current before the greeting ends, so that nothing the client may cause
    // once greeted is dropped; messages sent meanwhile wait until the greeting is out.
    std::lock_guard<std::mutex> sending(link_->sendLock);
    {
      std::lock_guard<std::mutex> guard(link_->lock);
      link_->connection = connection;
      link_->sawStop = false;
    }
    for (const char* line : kGreeting)
      if (connection->BasicSend(line, static_cast<int>(std::strlen(line)), nullptr) < 0) break;
  }
  // The client starts at a stop, with its event: the one the isolate is held in (its event may
  // have gone out before anyone listened), else one asked for now.
  if (breakAtStart_ && running_) {
    std::shared_ptr<Link> link = link_;
    channel_->AnnounceStop([link] { return link->sawStop.load(); });
  }
  SocketFrameSource source(*connection);
  for (;;) {
    Frame frame = ReadFrame(source);
    if (frame.status != EFrameStatus::kMessage) {
      // The client is gone, or spoke out of turn: it is answered as gone.
      channel_->SendCommand(kAgentDisconnectRequest);
      break;
    }
    bool disconnect = frame.body.find(kAgentDisconnectMarker) != std::string::npos;
    channel_->SendCommand(frame.body);
    if (disconnect) break;
  }
  {
    std::lock_guard<std::mutex> guard(link_->lock);
    link_->connection.reset();
  }
  // The next client is served as soon as this one sees its connection close.
  serving_ = false;
  connection->Close();
}

bool StartDebugAgent(V8Universe* universe, V8DebugChannel* channel, const MOXUnicodeString& threadName,
                     unsigned short port, bool breakAtStart, const char* address) {
  if (!channel) {
    ES_LOG_ERROR(kSource, messages::kCanNotStartTheDebugAgentWithoutV8Isolate);
    return false;
  }
  AgentState& state = Agent();
  StopAgent(TakeKeptAgent(state, nullptr), false);
  std::unique_ptr<V8DebugAgent> agent(new V8DebugAgent(threadName, channel, port, breakAtStart));
  if (!agent->Listen(address)) {
    ES_LOG_ERROR(kSource, messages::kFailedToStartTheDebugAgentPortIsNotAvailableOn, static_cast<unsigned>(port),
                 address ? address : "the loopback address");
    return false;
  }
  {
    // The break request is made with the isolate held: the next script run stops at its start.
    IsolateScope scope(universe->GetIsolate());
    channel->SetMessageHandler(agent->Handler());
    if (breakAtStart) channel->DebugBreak();
  }
  if (agent->Run(0) < 0) {
    ES_LOG_ERROR(kSource, messages::kFailedToStartTheDebugAgentThread);
    channel->SetMessageHandler(V8DebugChannel::MessageHandler());
    return false;
  }
  V8DebugChannel::MessageHandler handler = agent->Handler();
  KeptAgent displaced;
  {
    std::lock_guard<std::mutex> guard(state.lock);
    displaced.agent = state.agent;
    displaced.channel = state.channel;
    state.agent = agent.release();
    state.channel = channel;
  }
  // An agent started meanwhile on another thread gives way; on this channel its handler may have
  // replaced this one's.
  StopAgent(displaced, displaced.channel == channel);
  if (displaced.agent && displaced.channel == channel) channel->SetMessageHandler(handler);
  return true;
}

bool StopDebugAgent(V8DebugChannel* channel) {
  if (channel) StopAgent(TakeKeptAgent(Agent(), channel), false);
  return true;
}

}  // namespace ES
