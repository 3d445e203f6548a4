#include "debugger/devtools/InspectorEndpoint.h"

#include <v8.h>

#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast.hpp>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "MOX/MOXSockets.h"
#include "common/ESLog.h"
#include "common/ESMessages.h"
#include "debugger/devtools/DevToolsSession.h"
#include "debugger/devtools/InspectorDiscovery.h"
#include "debugger/devtools/ProtocolDescription.h"
#include "debugger/inspector/InspectorHost.h"
#include "engine/ESScopes.h"

namespace ES {

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

const char kSource[] = "InspectorEndpoint";

// A client message beyond this closes its connection (the frontend's own stay far below it:
// what is large, sources and snapshots, goes the other way).
const size_t kMaxMessage = 8 * 1024 * 1024;
// Messages queued for a client that does not read, beyond this, close its connection (a single
// larger message, a long profile say, may still go out alone).
const size_t kMaxPendingPerClient = 32 * 1024 * 1024;
// What all the clients together may hold queued: past it the one with the most closes, so that many
// slow clients cannot make the host hold many times the cap of one.
const size_t kMaxPendingTotal = 256 * 1024 * 1024;
const size_t kMiB = 1024 * 1024;
const unsigned kMaxRequestHeader = 16 * 1024;
const uint64_t kMaxRequestBody = 64 * 1024;
// An HTTP client gets this long to send its request.
const auto kHttpTimeout = std::chrono::seconds(10);
// When the endpoint stops, clients get this long to answer their close frames.
const auto kCloseTimeout = std::chrono::milliseconds(1000);

// What the endpoint's threads, its sessions and a waiting script share; it outlives the endpoint
// when a session still holds it.
struct Signal {
  std::mutex lock;
  std::condition_variable wake;
  bool work = false;      // messages wait for an idle isolate's serving
  bool released = false;  // a client asked Runtime.runIfWaitingForDebugger
  bool stopping = false;
  // A script thread that waits for a client holds the isolate and serves the messages itself:
  // the idle server leaves the work flag to it.
  bool holderServes = false;
  void Work() {
    {
      std::lock_guard<std::mutex> guard(lock);
      work = true;
    }
    wake.notify_all();
  }
};

// The way from the isolate's thread to one connection: closed when the connection or the
// endpoint goes, so that a late message goes nowhere.
struct Outbox {
  std::mutex lock;
  bool open = true;
  std::function<void(std::string)> deliver;
  void Send(std::string text) {
    std::lock_guard<std::mutex> guard(lock);
    if (open) deliver(std::move(text));
  }
  // Also lets the connection's executor go, which must not outlive the network's context.
  void Shut() {
    std::lock_guard<std::mutex> guard(lock);
    open = false;
    deliver = nullptr;
  }
};

// Endpoints whose next script run waits for a client: a script start looks no further when 0.
std::atomic<int> g_waiting{0};

// Errors no script caught reach the message listeners (the layer's own catches are verbose): the
// DevTools console shows them, as it does a node script's.
void ReportUncaught(v8::Local<v8::Message> message, v8::Local<v8::Value> error) {
  if (InspectorHost* host = InspectorHost::OfIsolate(message->GetIsolate())) host->ReportUncaught(message, error);
}

class Endpoint;

// A connection the endpoint closes when it stops.
class Connection {
 public:
  virtual ~Connection() {}
  virtual void Shutdown() = 0;
  // Ends the connection as its protocol ends one (a WebSocket with a close frame); done once it
  // is over, on the network thread.
  virtual void Close(std::function<void()> done) {
    Shutdown();
    done();
  }
  // Bytes queued for the client, not yet written.
  virtual size_t Pending() const { return 0; }
  // Ends the connection for holding too much (the endpoint's choice), with its log line.
  virtual void Evict(size_t) {}
};

class WebSocketConnection : public Connection, public std::enable_shared_from_this<WebSocketConnection> {
 public:
  WebSocketConnection(beast::tcp_stream stream, Endpoint* endpoint, std::string targetId)
      : ws_(std::move(stream)), endpoint_(endpoint), targetId_(std::move(targetId)) {}
  ~WebSocketConnection() override;
  void Accept(http::request<http::string_body> request);
  void Shutdown() override;
  void Close(std::function<void()> done) override;
  size_t Pending() const override { return ended_ ? 0 : pending_; }
  void Evict(size_t cap) override;
  void Send(std::string text);

 private:
  void OnAccept(beast::error_code error);
  void Read();
  void Write();
  void End();
  // Ends the session and drops what is not being written.
  void Finish();
  // Counts bytes in or out of this connection's queue and the endpoint's total.
  void Charge(size_t bytes);
  void Discharge(size_t bytes);

  websocket::stream<beast::tcp_stream> ws_;
  Endpoint* endpoint_;
  std::string targetId_;
  http::request<http::string_body> request_;
  beast::flat_buffer buffer_;
  std::deque<std::string> outgoing_;
  size_t pending_ = 0;
  bool writing_ = false;
  bool ended_ = false;
  std::shared_ptr<DevToolsSession> session_;
  std::shared_ptr<Outbox> outbox_;
};

class HttpConnection : public Connection, public std::enable_shared_from_this<HttpConnection> {
 public:
  HttpConnection(tcp::socket socket, Endpoint* endpoint) : stream_(std::move(socket)), endpoint_(endpoint) {}
  void Start();
  void Shutdown() override {
    beast::error_code ignored;
    stream_.socket().close(ignored);
  }

 private:
  void OnRead(beast::error_code error);
  void Answer(DiscoveryAnswer answer);

  beast::tcp_stream stream_;
  Endpoint* endpoint_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  http::request<http::string_body> request_;
  std::shared_ptr<http::response<http::string_body>> response_;
};

class Endpoint {
 public:
  Endpoint(InspectorHost* host) : host_(host), signal_(std::make_shared<Signal>()) {}

  bool Listen(const std::string& host, unsigned short port, bool waitForClient);
  void Stop();
  std::string Address(const std::string& worldName);
  void WaitForClient();
  bool HasClients();
  // Whether the next script run waits for a client; asking ends that.
  bool TakeWaiting() {
    if (!waiting_.exchange(false)) return false;
    --g_waiting;
    return true;
  }

  // Network thread.
  InspectorHost* Host() { return host_; }
  const std::string& BoundHost() const { return boundHost_; }
  const std::shared_ptr<Signal>& GetSignal() const { return signal_; }
  void Track(const std::shared_ptr<Connection>& connection);
  // The bytes queued for every client together; past the cap the client holding the most is
  // closed (the one that grew it may be that one).
  void Charge(size_t bytes);
  void Discharge(size_t bytes) { pendingTotal_ -= bytes; }
  void AddSession(const std::shared_ptr<DevToolsSession>& session, const std::shared_ptr<Outbox>& outbox);

 private:
  void Accept();
  void ServeIdle();

  InspectorHost* host_;
  std::shared_ptr<Signal> signal_;
  std::unique_ptr<net::io_context> io_;
  std::unique_ptr<tcp::acceptor> acceptor_;
  std::string boundHost_;
  unsigned short port_ = 0;
  std::thread network_;
  std::thread idle_;
  std::atomic<bool> waiting_{false};
  // The network thread only.
  std::vector<std::weak_ptr<Connection>> connections_;
  size_t pendingTotal_ = 0;
  std::mutex sessionsLock_;
  std::vector<std::pair<std::weak_ptr<DevToolsSession>, std::shared_ptr<Outbox>>> sessions_;
};

// ---------------------------------------------------------------- WebSocket connections

WebSocketConnection::~WebSocketConnection() {
  if (outbox_) outbox_->Shut();
  if (session_) session_->Close();
  Discharge(pending_);
}

void WebSocketConnection::Charge(size_t bytes) {
  pending_ += bytes;
  endpoint_->Charge(bytes);
}

void WebSocketConnection::Discharge(size_t bytes) {
  pending_ -= bytes;
  endpoint_->Discharge(bytes);
}

void WebSocketConnection::Accept(http::request<http::string_body> request) {
  request_ = std::move(request);
  ws_.read_message_max(kMaxMessage);
  // One frame per message, as node sends them: clients such as node's own debugger read no
  // continuation frames.
  ws_.auto_fragment(false);
  ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
  auto self = shared_from_this();
  ws_.async_accept(request_, [self](beast::error_code error) { self->OnAccept(error); });
}

void WebSocketConnection::OnAccept(beast::error_code error) {
  if (error) return End();
  std::weak_ptr<WebSocketConnection> weak = shared_from_this();
  net::any_io_executor executor = ws_.get_executor();
  outbox_ = std::make_shared<Outbox>();
  outbox_->deliver = [weak, executor](std::string text) {
    net::post(executor, [weak, text = std::move(text)]() mutable {
      if (auto connection = weak.lock()) connection->Send(std::move(text));
    });
  };
  std::shared_ptr<Outbox> outbox = outbox_;
  std::shared_ptr<Signal> signal = endpoint_->GetSignal();
  session_ = std::make_shared<DevToolsSession>(
      endpoint_->Host(), targetId_, [outbox](std::string text) { outbox->Send(std::move(text)); },
      [signal] { signal->Work(); });
  endpoint_->AddSession(session_, outbox_);
  endpoint_->Host()->Join(session_);
  session_->Wake();
  Read();
}

void WebSocketConnection::Read() {
  auto self = shared_from_this();
  ws_.async_read(buffer_, [self](beast::error_code error, size_t) {
    // The protocol is text: a binary message is as wrong as a broken frame or an oversize one.
    if (error || !self->ws_.got_text()) return self->End();
    self->session_->Post(beast::buffers_to_string(self->buffer_.data()));
    self->buffer_.consume(self->buffer_.size());
    self->Read();
  });
}

void WebSocketConnection::Send(std::string text) {
  if (!session_ || ended_) return;
  size_t size = text.size();
  outgoing_.push_back(std::move(text));
  // The cap over all clients may close this one or another.
  Charge(size);
  if (ended_) return;
  if (pending_ > kMaxPendingPerClient && outgoing_.size() > 1) {
    ES_LOG_WARNING(kSource, messages::kDevToolsClientClosedMoreThanMiBUnread, kMaxPendingPerClient / kMiB);
    return End();
  }
  if (!writing_) Write();
}

void WebSocketConnection::Write() {
  auto self = shared_from_this();
  writing_ = true;
  ws_.text(true);
  ws_.async_write(net::buffer(outgoing_.front()), [self](beast::error_code error, size_t) {
    self->writing_ = false;
    self->Discharge(self->outgoing_.front().size());
    self->outgoing_.pop_front();
    if (error) return self->End();
    if (!self->ended_ && !self->outgoing_.empty()) self->Write();
  });
}

void WebSocketConnection::Evict(size_t cap) {
  ES_LOG_WARNING(kSource, messages::kDevToolsClientClosedTheMostUnreadMessages, pending_ / kMiB, cap / kMiB);
  End();
}

// This connection only: its session ends, the socket closes, the endpoint goes on. What waits to
// be written goes now; a write under way keeps its message until it fails.
void WebSocketConnection::End() {
  if (ended_) return;
  Finish();
  Shutdown();
}

void WebSocketConnection::Finish() {
  ended_ = true;
  if (outbox_) outbox_->Shut();
  if (session_) session_->Close();
  size_t keep = writing_ ? 1 : 0;
  while (outgoing_.size() > keep) {
    Discharge(outgoing_.back().size());
    outgoing_.pop_back();
  }
}

// The endpoint stops: a close frame, so that the client knows the debuggee went (a client left
// without one takes the connection for broken).
void WebSocketConnection::Close(std::function<void()> done) {
  if (ended_ || !session_) {
    Shutdown();
    return done();
  }
  Finish();
  auto self = shared_from_this();
  ws_.async_close(websocket::close_code::normal, [self, done](beast::error_code) {
    self->Shutdown();
    done();
  });
}

void WebSocketConnection::Shutdown() {
  beast::error_code ignored;
  beast::get_lowest_layer(ws_).socket().close(ignored);
}

// ---------------------------------------------------------------- HTTP connections

void HttpConnection::Start() {
  parser_.emplace();
  parser_->header_limit(kMaxRequestHeader);
  parser_->body_limit(kMaxRequestBody);
  stream_.expires_after(kHttpTimeout);
  auto self = shared_from_this();
  http::async_read(stream_, buffer_, *parser_, [self](beast::error_code error, size_t) { self->OnRead(error); });
}

void HttpConnection::OnRead(beast::error_code error) {
  if (error) return Shutdown();
  request_ = parser_->release();
  // With two Host headers the guard below would judge one while another part of a client or
  // proxy might use the other.
  if (request_.count(http::field::host) > 1)
    return Answer({400, "text/plain; charset=UTF-8", "More than one Host header\n"});
  std::string hostHeader(request_[http::field::host]);
  if (!IsAllowedHost(hostHeader, endpoint_->BoundHost()))
    return Answer({403, "text/plain; charset=UTF-8", "Host header not allowed\n"});
  if (websocket::is_upgrade(request_)) {
    std::string id = TargetOfPath(std::string(request_.target()));
    if (id.empty() || !endpoint_->Host()->HasWorld(id))
      return Answer({404, "text/plain; charset=UTF-8", "Unknown target\n"});
    stream_.expires_never();
    auto connection = std::make_shared<WebSocketConnection>(std::move(stream_), endpoint_, id);
    endpoint_->Track(connection);
    connection->Accept(std::move(request_));
    return;
  }
  std::vector<DiscoveryTarget> targets;
  for (const InspectorHost::WorldInfo& world : endpoint_->Host()->Worlds())
    targets.push_back({world.targetId, world.name});
  Answer(Discover(std::string(request_.method_string()), std::string(request_.target()), hostHeader,
                  v8::V8::GetVersion(), targets, InspectorProtocolDescription()));
}

void HttpConnection::Answer(DiscoveryAnswer answer) {
  response_ =
      std::make_shared<http::response<http::string_body>>(static_cast<http::status>(answer.status), request_.version());
  response_->set(http::field::content_type, answer.contentType);
  response_->keep_alive(false);
  response_->body() = std::move(answer.body);
  response_->prepare_payload();
  auto self = shared_from_this();
  http::async_write(stream_, *response_, [self](beast::error_code, size_t) {
    beast::error_code ignored;
    self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
  });
}

// ---------------------------------------------------------------- the endpoint

bool Endpoint::Listen(const std::string& host, unsigned short port, bool waitForClient) {
  boost::system::error_code error;
  net::ip::address address =
      net::ip::make_address(host == "localhost" ? std::string(MOXSockets::kLoopbackAddress) : host, error);
  if (error) {
    ES_LOG_ERROR(kSource, messages::kFailedToStartTheInspectorIsNotAnAddress, host.c_str());
    return false;
  }
  io_.reset(new net::io_context(1));
  acceptor_.reset(new tcp::acceptor(*io_));
  tcp::endpoint where(address, port);
  acceptor_->open(where.protocol(), error);
  if (!error) acceptor_->set_option(net::socket_base::reuse_address(true), error);
  if (!error) acceptor_->bind(where, error);
  if (!error) acceptor_->listen(net::socket_base::max_listen_connections, error);
  if (error) {
    ES_LOG_ERROR(kSource, messages::kFailedToStartTheInspectorPortIsNotAvailable, host.c_str(),
                 static_cast<unsigned>(port), error.message().c_str());
    acceptor_.reset();
    io_.reset();
    return false;
  }
  boundHost_ = address.to_string();
  port_ = acceptor_->local_endpoint().port();
  if (waitForClient) {
    waiting_ = true;
    ++g_waiting;
  }
  std::shared_ptr<Signal> signal = signal_;
  host_->SetRunIfWaiting([signal] {
    {
      std::lock_guard<std::mutex> guard(signal->lock);
      signal->released = true;
    }
    signal->wake.notify_all();
  });
  {
    IsolateScope scope(host_->GetIsolate());
    host_->Keep();
    host_->GetIsolate()->AddMessageListenerWithErrorLevel(&ReportUncaught, v8::Isolate::kMessageError);
  }
  Accept();
  network_ = std::thread([this] { io_->run(); });
  idle_ = std::thread([this] { ServeIdle(); });
  return true;
}

void Endpoint::Accept() {
  acceptor_->async_accept(net::make_strand(*io_), [this](beast::error_code error, tcp::socket socket) {
    if (error == net::error::operation_aborted || !acceptor_->is_open()) return;
    if (!error) {
      // Answers and events are small writes one after another: without this each waits for the
      // client's delayed acknowledgement.
      beast::error_code ignored;
      socket.set_option(tcp::no_delay(true), ignored);
      auto connection = std::make_shared<HttpConnection>(std::move(socket), this);
      Track(connection);
      connection->Start();
    }
    Accept();
  });
}

void Endpoint::Track(const std::shared_ptr<Connection>& connection) {
  connections_.erase(std::remove_if(connections_.begin(), connections_.end(),
                                    [](const std::weak_ptr<Connection>& kept) { return kept.expired(); }),
                     connections_.end());
  connections_.push_back(connection);
}

void Endpoint::Charge(size_t bytes) {
  pendingTotal_ += bytes;
  if (pendingTotal_ <= kMaxPendingTotal) return;
  std::shared_ptr<Connection> slowest;
  size_t most = 0;
  for (auto& kept : connections_)
    if (auto connection = kept.lock())
      if (connection->Pending() > most) {
        most = connection->Pending();
        slowest = connection;
      }
  if (slowest) slowest->Evict(kMaxPendingTotal);
}

void Endpoint::AddSession(const std::shared_ptr<DevToolsSession>& session, const std::shared_ptr<Outbox>& outbox) {
  std::lock_guard<std::mutex> guard(sessionsLock_);
  sessions_.erase(std::remove_if(sessions_.begin(), sessions_.end(),
                                 [](const std::pair<std::weak_ptr<DevToolsSession>, std::shared_ptr<Outbox>>& kept) {
                                   return kept.first.expired();
                                 }),
                  sessions_.end());
  sessions_.emplace_back(session, outbox);
}

// Messages that arrive while no thread holds the isolate would wait for the host's next call:
// this thread takes the lock as any host thread does (the fair hand-over keeps it from starving
// the host) and serves them. While a script runs it waits for the lock; the running script
// serves them at its interrupts meanwhile, and in a pause the pause loop does.
void Endpoint::ServeIdle() {
  for (;;) {
    {
      std::unique_lock<std::mutex> guard(signal_->lock);
      signal_->wake.wait(guard, [this] { return (signal_->work && !signal_->holderServes) || signal_->stopping; });
      if (signal_->stopping) return;
      signal_->work = false;
    }
    IsolateScope scope(host_->GetIsolate());
    host_->ServeWaiting();
  }
}

void Endpoint::WaitForClient() {
  {
    std::lock_guard<std::mutex> guard(signal_->lock);
    signal_->holderServes = true;
  }
  // Each message is flagged after it is queued, and each round serves the queue before it waits:
  // a flag the idle server took before this began leaves no message unserved.
  for (;;) {
    host_->ServeWaiting();
    std::unique_lock<std::mutex> guard(signal_->lock);
    if (signal_->released || signal_->stopping) break;
    signal_->wake.wait(guard, [this] { return signal_->work || signal_->released || signal_->stopping; });
    signal_->work = false;
  }
  bool released;
  {
    std::lock_guard<std::mutex> guard(signal_->lock);
    signal_->holderServes = false;
    released = signal_->released;
  }
  signal_->wake.notify_all();
  if (!released) return;
  std::vector<std::shared_ptr<DevToolsSession>> sessions;
  {
    std::lock_guard<std::mutex> guard(sessionsLock_);
    for (auto& kept : sessions_)
      if (auto session = kept.first.lock()) sessions.push_back(session);
  }
  for (auto& session : sessions) session->BreakOnNextStatement();
}

bool Endpoint::HasClients() {
  std::lock_guard<std::mutex> guard(sessionsLock_);
  for (auto& kept : sessions_)
    if (auto session = kept.first.lock())
      if (session->IsOpen()) return true;
  return false;
}

void Endpoint::Stop() {
  host_->SetRunIfWaiting(std::function<void()>());
  {
    std::lock_guard<std::mutex> guard(signal_->lock);
    signal_->stopping = true;
  }
  signal_->wake.notify_all();
  if (io_) {
    net::post(*io_, [this] {
      beast::error_code ignored;
      acceptor_->close(ignored);
      // Each connection ends as its protocol ends one; a client that does not answer its close
      // frame in time is cut off.
      auto cutOff = [this] {
        for (auto& kept : connections_)
          if (auto connection = kept.lock()) connection->Shutdown();
        io_->stop();
      };
      auto left = std::make_shared<size_t>(1);
      auto timer = std::make_shared<net::steady_timer>(*io_, kCloseTimeout);
      auto closed = [left, timer, cutOff] {
        if (--*left > 0) return;
        timer->cancel();
        cutOff();
      };
      timer->async_wait([cutOff](beast::error_code error) {
        if (!error) cutOff();
      });
      for (auto& kept : connections_)
        if (auto connection = kept.lock()) {
          ++*left;
          connection->Close(closed);
        }
      closed();
    });
    network_.join();
    // No session joins now; what their sinks send from here on goes nowhere.
    {
      std::lock_guard<std::mutex> guard(sessionsLock_);
      for (auto& kept : sessions_) kept.second->Shut();
    }
    // The handlers left go with the context, and the connections they hold end their sessions.
    acceptor_.reset();
    io_.reset();
  }
  v8::Isolate* isolate = host_->GetIsolate();
  if (idle_.joinable()) {
    // The idle server may wait for the lock this thread holds.
    if (v8::Locker::IsLocked(isolate)) {
      PassOnTurn(isolate);
      v8::Unlocker unlocker(isolate);
      idle_.join();
    } else {
      idle_.join();
    }
  }
  // The sessions end on the isolate's thread (in a pause, the pause loop ends them).
  IsolateScope scope(isolate);
  isolate->RemoveMessageListeners(&ReportUncaught);
  host_->ServeWaiting();
  host_->Unkeep();
}

std::string Endpoint::Address(const std::string& worldName) {
  for (const InspectorHost::WorldInfo& world : host_->Worlds())
    if (world.name == worldName) return "ws://" + HostAndPort(boundHost_, port_) + "/" + world.targetId;
  return std::string();
}

}  // namespace

class InspectorEndpoint : public Endpoint {
 public:
  using Endpoint::Endpoint;
};

std::shared_ptr<InspectorEndpoint> StartInspectorEndpoint(InspectorHost* host, const char* address, unsigned short port,
                                                          bool waitForClient) {
  if (!host) {
    ES_LOG_ERROR(kSource, messages::kCanNotStartTheInspectorWithoutV8Isolate);
    return nullptr;
  }
  auto endpoint = std::make_shared<InspectorEndpoint>(host);
  if (!endpoint->Listen(address && *address ? address : MOXSockets::kLoopbackAddress, port, waitForClient))
    return nullptr;
  return endpoint;
}

void StopInspectorEndpoint(const std::shared_ptr<InspectorEndpoint>& endpoint) {
  if (!endpoint) return;
  endpoint->TakeWaiting();
  endpoint->Stop();
}

std::string InspectorEndpointAddress(const std::shared_ptr<InspectorEndpoint>& endpoint, const std::string& worldName) {
  return endpoint ? endpoint->Address(worldName) : std::string();
}

bool InspectorEndpointHasClients(const std::shared_ptr<InspectorEndpoint>& endpoint) {
  return endpoint && endpoint->HasClients();
}

void InspectorEndpointWaitForDisconnect(const std::shared_ptr<InspectorEndpoint>& endpoint,
                                        const std::function<bool()>& stop) {
  while (endpoint && endpoint->HasClients() && !stop()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void InspectorEndpointBeforeScriptRuns(const std::shared_ptr<InspectorEndpoint>& endpoint) {
  if (g_waiting.load(std::memory_order_relaxed) == 0 || !endpoint) return;
  if (endpoint->TakeWaiting()) endpoint->WaitForClient();
}

}  // namespace ES
