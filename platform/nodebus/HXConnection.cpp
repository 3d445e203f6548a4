/*
 * Carries JSON envelopes between this process's bus and others over TCP, either length-prefixed or
 * as web-socket text messages. A Listener accepts a socket, wraps it in a Connection and starts it
 * if the bus admits it; outbound connections start through Open instead. Incoming bodies go
 * through Received, which decodes them for Bus::OnEnvelope, and the next read starts only
 * afterwards. Outgoing messages are posted to the network thread, framed and written one at a
 * time. Handlers hold a shared pointer to their connection and check the closed flag, since
 * closing may overtake them.
 */
#include "HXConnection.h"

#include <algorithm>
#include <array>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>

#include "HXBus.h"
#include "HXLog.h"

namespace HX {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using tcp = boost::asio::ip::tcp;

namespace {

const char kSource[] = "HXHypervisor";

// A reader that does not keep up is dropped rather than let its backlog grow without bound.
std::size_t MaxBacklog(std::size_t iMaxMessage) { return iMaxMessage * 4 + 4096; }

// A message's body is read in pieces of this size at most, its buffer growing as they arrive, so
// a peer that announces a long message and sends little makes the bus hold little. Messages of
// one piece are not counted against the bus's total of pending bytes.
const std::size_t kBodyPiece = 64 * 1024;

}  // namespace

// The limits are copied here, so they can be read later without locking the weak bus pointer.
Connection::Connection(const std::shared_ptr<Bus>& iBus, bool iOutbound)
    : bus_(iBus),
      maxMessage_(iBus->Settings().GetMaxMessageSize()),
      timeout_(iBus->Settings().GetTimeout()),
      outbound_(iOutbound) {}

Connection::~Connection() {}

void Connection::SetPeer(const tcp::socket& iSocket) {
  boost::system::error_code error;
  tcp::endpoint endpoint = iSocket.remote_endpoint(error);
  if (!error) peer_ = endpoint.address().to_string() + ":" + std::to_string(endpoint.port());
}

// The size is checked on the caller's thread, but framing and queueing happen on the network
// thread, the only one to touch out_, queued_ and writing_. The posted handler keeps the
// connection alive and looks at closed_ again, as it may have closed in between.
void Connection::Send(std::string iMessage) {
  std::shared_ptr<Bus> bus = bus_.lock();
  if (!bus) return;
  // The peer would close the connection over it: this one message is dropped instead.
  if (iMessage.size() > maxMessage_) {
    Log(kLogWarning, kSource,
        "A message of " + std::to_string(iMessage.size()) + " bytes was not sent (at most " +
            std::to_string(maxMessage_) + " go out)");
    return;
  }
  asio::post(bus->Io(), [self = shared_from_this(), message = std::move(iMessage)]() mutable {
    if (!self->closed_) self->Queue(self->Frame(std::move(message)));
  });
}

void Connection::Close() {
  std::shared_ptr<Bus> bus = bus_.lock();
  if (!bus) return;
  asio::post(bus->Io(), [self = shared_from_this()] { self->Closed(); });
}

// Only one write may be under way on a stream, so a frame is written at once only if writing_ is
// false; otherwise WriteDone gets to it. With a largest message of 1000 bytes the backlog may
// reach 8096 bytes, counting the frame being written.
void Connection::Queue(std::string&& iFrame) {
  if (queued_ + iFrame.size() > MaxBacklog(maxMessage_)) {
    Fail("the peer does not read its messages");
    return;
  }
  queued_ += iFrame.size();
  out_.push_back(std::move(iFrame));
  if (!writing_) {
    writing_ = true;
    // The write refers to the string inside out_, which must stay there until WriteDone; push_back
    // on a deque leaves references to its elements valid.
    Write(out_.front());
  }
}

// Runs after a successful write, so out_.front() is the frame just sent. Once closed, the frames
// still queued are not written.
void Connection::WriteDone() {
  queued_ -= out_.front().size();
  out_.pop_front();
  if (out_.empty() || closed_) {
    writing_ = false;
    return;
  }
  Write(out_.front());
}

// May close the connection, here or through the bus, so callers check IsClosed before reading
// again.
void Connection::Received(std::string&& iBody) {
  Envelope envelope;
  std::string reason;
  if (!DecodeEnvelope(iBody, envelope, reason)) {
    Fail("not a node-bus message (" + reason + ")");
    return;
  }
  if (std::shared_ptr<Bus> bus = bus_.lock()) bus->OnEnvelope(shared_from_this(), std::move(envelope));
}

void Connection::Fail(const std::string& iWhy) {
  // Closing makes pending reads and writes end with errors that lead back here; this check keeps
  // them from logging a second reason.
  if (closed_) return;
  Log(kLogWarning, kSource, "Connection with " + peer_ + " closed: " + iWhy);
  Closed();
}

// The flag is set before the transport closes and before the bus hears of it, so handlers and
// calls that come back in return at once, and OnClosed is called at most once per connection.
void Connection::Closed() {
  if (closed_) return;
  closed_ = true;
  CloseTransport();
  if (std::shared_ptr<Bus> bus = bus_.lock()) bus->OnClosed(shared_from_this());
}

namespace {

// Reads in a cycle: ReadHeader, ReadBody, ReadPiece until the body is whole, Received, then
// ReadHeader again. With one read pending at a time, header_, body_ and reserved_ belong to a
// single message and can be reused.
class StreamConnection : public Connection {
 public:
  StreamConnection(const std::shared_ptr<Bus>& iBus, tcp::socket&& iSocket, bool iOutbound)
      : Connection(iBus, iOutbound), socket_(std::move(iSocket)), timer_(socket_.get_executor()) {}

  void Begin() override {
    SetPeer(socket_);
    ReadHeader();
  }

  // iDone hears of success before the first read starts, so the owner knows the connection before
  // an envelope can arrive on it. After a failure no read starts.
  void Open(const tcp::endpoint& iEndpoint, const std::string&, OpenHandler iDone) override {
    socket_.async_connect(iEndpoint, [self = Self(), done = std::move(iDone)](const boost::system::error_code& error) {
      if (error || self->IsClosed()) {
        done(false);
        return;
      }
      self->SetPeer(self->socket_);
      done(true);
      self->ReadHeader();
    });
  }

 private:
  std::shared_ptr<StreamConnection> Self() { return std::static_pointer_cast<StreamConnection>(shared_from_this()); }

  void ReadHeader() {
    asio::async_read(
        socket_, asio::buffer(header_), [self = Self()](const boost::system::error_code& error, std::size_t read) {
          if (self->IsClosed()) return;
          if (error) {
            // An end before the first header byte falls between two messages and is a normal
            // close; after 1 to 3 bytes it has cut a message short.
            if (read == 0 && error == asio::error::eof)
              self->Closed();
            else if (read == 0)
              self->Fail("the connection broke (" + error.message() + ")");
            else
              self->Fail("the connection ended inside a message");
            return;
          }
          // The bytes 0, 1, 17, 112 give 65536 + 4352 + 112 = 70000. The length is checked before
          // memory is set aside for the body.
          std::size_t length = (std::size_t(self->header_[0]) << 24) | (std::size_t(self->header_[1]) << 16) |
                               (std::size_t(self->header_[2]) << 8) | std::size_t(self->header_[3]);
          if (length == 0 || length > self->maxMessage_) {
            self->Fail("a message of " + std::to_string(length) + " bytes (from 1 to " +
                       std::to_string(self->maxMessage_) + " are accepted)");
            return;
          }
          self->ReadBody(length);
        });
  }

  // For 70000 bytes the whole length is reserved with the bus, although the buffer grows by 65536
  // and then 4464 bytes. At 65536 or less nothing is reserved.
  void ReadBody(std::size_t iLength) {
    if (iLength > kBodyPiece) {
      std::shared_ptr<Bus> bus = bus_.lock();
      if (!bus) return;
      if (!bus->ReservePending(iLength)) {
        Fail("a message of " + std::to_string(iLength) + " bytes would pass the " +
             std::to_string(bus->Settings().GetMaxPendingBytes()) +
             " bytes that started messages may announce together");
        return;
      }
      // Set only once the bus has agreed: after a refusal, Fail closes the transport, which must
      // not give back bytes that were never reserved.
      reserved_ = iLength;
    }
    body_.clear();
    // One deadline covers the whole body and is not extended by arriving pieces. It starts after
    // the header, so a peer may idle between messages.
    timer_.expires_after(std::chrono::milliseconds(timeout_));
    // The weak pointer keeps the timer from holding the connection alive. A cancelled or restarted
    // wait arrives with an error set and does nothing.
    timer_.async_wait([weak = std::weak_ptr<StreamConnection>(Self())](const boost::system::error_code& error) {
      std::shared_ptr<StreamConnection> self = weak.lock();
      if (!error && self) self->Fail("a message did not arrive whole in time");
    });
    ReadPiece(iLength);
  }

  void ReadPiece(std::size_t iLength) {
    const std::size_t start = body_.size();
    const std::size_t piece = std::min(kBodyPiece, iLength - start);
    body_.resize(start + piece);
    // The read writes straight into body_, which must not be resized until the handler runs. The
    // handler gets either the full piece or an error.
    asio::async_read(socket_, asio::buffer(&body_[start], piece),
                     [self = Self(), iLength](const boost::system::error_code& error, std::size_t) {
                       if (self->IsClosed()) return;
                       if (error) {
                         self->timer_.cancel();
                         self->Fail("the connection ended inside a message");
                         return;
                       }
                       if (self->body_.size() < iLength) {
                         self->ReadPiece(iLength);
                         return;
                       }
                       self->timer_.cancel();
                       // The reservation is returned before the bus handles the envelope, as the
                       // message is no longer pending by then.
                       self->ReleaseReserved();
                       self->Received(std::move(self->body_));
                       self->body_.clear();
                       if (!self->IsClosed()) self->ReadHeader();
                     });
  }

  // Reached both after a whole body and from CloseTransport; zeroing reserved_ keeps the same
  // bytes from being released twice.
  void ReleaseReserved() {
    if (!reserved_) return;
    if (std::shared_ptr<Bus> bus = bus_.lock()) bus->ReleasePending(reserved_);
    reserved_ = 0;
  }

  // Writes the length as ReadHeader reads it: 300 bytes become the header 0, 0, 1, 44.
  std::string Frame(std::string&& iMessage) override {
    std::size_t length = iMessage.size();
    std::string frame(4, '\0');
    frame[0] = char((length >> 24) & 0xFF);
    frame[1] = char((length >> 16) & 0xFF);
    frame[2] = char((length >> 8) & 0xFF);
    frame[3] = char(length & 0xFF);
    return frame + iMessage;
  }

  void Write(const std::string& iFrame) override {
    asio::async_write(socket_, asio::buffer(iFrame),
                      [self = Self()](const boost::system::error_code& error, std::size_t) {
                        if (error) {
                          self->Fail("sending failed (" + error.message() + ")");
                          return;
                        }
                        self->WriteDone();
                      });
  }

  // Ends the pending operations, whose handlers then find the connection closed. Errors are
  // ignored because the peer may already have gone. A body cut off halfway gives its reservation
  // back here.
  void CloseTransport() override {
    boost::system::error_code ignored;
    ReleaseReserved();
    timer_.cancel();
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
  }

  tcp::socket socket_;
  asio::steady_timer timer_;
  std::array<unsigned char, 4> header_{};
  std::string body_;
  std::size_t reserved_ = 0;  // counted against the bus's pending bytes
};

// Beast does the framing, so there is no header or piecewise body here: after the handshake, Read
// handles one whole message and starts itself again.
class WebSocketConnection : public Connection {
 public:
  WebSocketConnection(const std::shared_ptr<Bus>& iBus, tcp::socket&& iSocket, bool iOutbound)
      : Connection(iBus, iOutbound), stream_(std::move(iSocket)) {
    // Beast ends a read over this limit with message_too_big, which Read reports. Sending is set
    // to text because Read at the other end refuses binary messages.
    stream_.read_message_max(maxMessage_);
    stream_.text(true);
  }

  void Begin() override {
    SetPeer(beast::get_lowest_layer(stream_).socket());
    UseTimeouts(beast::role_type::server);
    stream_.async_accept([self = Self()](const boost::system::error_code& error) {
      if (self->IsClosed()) return;
      if (error) {
        self->Fail("no web-socket handshake (" + error.message() + ")");
        return;
      }
      self->Read();
    });
  }

  // Two steps, TCP connect and then web-socket handshake, with iDone moved from the first handler
  // into the second. It is called once, with true only after both succeed.
  void Open(const tcp::endpoint& iEndpoint, const std::string& iHost, OpenHandler iDone) override {
    beast::get_lowest_layer(stream_).async_connect(iEndpoint, [self = Self(), host = iHost, done = std::move(iDone)](
                                                                  const boost::system::error_code& error) mutable {
      if (error || self->IsClosed()) {
        done(false);
        return;
      }
      self->SetPeer(beast::get_lowest_layer(self->stream_).socket());
      self->UseTimeouts(beast::role_type::client);
      self->stream_.async_handshake(host, "/", [self, done = std::move(done)](const boost::system::error_code& error) {
        if (error || self->IsClosed()) {
          done(false);
          return;
        }
        done(true);
        self->Read();
      });
    });
  }

 private:
  std::shared_ptr<WebSocketConnection> Self() {
    return std::static_pointer_cast<WebSocketConnection>(shared_from_this());
  }

  // The TCP layer's own timer is switched off because the web-socket stream keeps its own, and the
  // two would interfere. Only the handshake limit comes from the settings; the rest are Beast's
  // suggestions for the role.
  void UseTimeouts(beast::role_type iRole) {
    beast::get_lowest_layer(stream_).expires_never();
    websocket::stream_base::timeout timeouts = websocket::stream_base::timeout::suggested(iRole);
    timeouts.handshake_timeout = std::chrono::milliseconds(timeout_);
    stream_.set_option(timeouts);
  }

  void Read() {
    stream_.async_read(buffer_, [self = Self()](const boost::system::error_code& error, std::size_t) {
      if (self->IsClosed()) return;
      // The peer closed with a proper web-socket close, so nothing is logged.
      if (error == websocket::error::closed) {
        self->Closed();
        return;
      }
      if (error == websocket::error::message_too_big) {
        self->Fail("a message over " + std::to_string(self->maxMessage_) + " bytes");
        return;
      }
      if (error) {
        self->Fail("the connection broke (" + error.message() + ")");
        return;
      }
      if (!self->stream_.got_text()) {
        self->Fail("a binary message (envelopes are text)");
        return;
      }
      std::string body = beast::buffers_to_string(self->buffer_.data());
      // async_read appends to the buffer; without this the next message would arrive joined to
      // this one.
      self->buffer_.consume(self->buffer_.size());
      self->Received(std::move(body));
      if (!self->IsClosed()) self->Read();
    });
  }

  std::string Frame(std::string&& iMessage) override { return std::move(iMessage); }

  void Write(const std::string& iFrame) override {
    stream_.async_write(asio::buffer(iFrame), [self = Self()](const boost::system::error_code& error, std::size_t) {
      if (error) {
        self->Fail("sending failed (" + error.message() + ")");
        return;
      }
      self->WriteDone();
    });
  }

  // Closes the TCP socket beneath the web-socket layer, without a closing handshake to wait for.
  void CloseTransport() override {
    boost::system::error_code ignored;
    beast::get_lowest_layer(stream_).socket().shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(stream_).socket().close(ignored);
  }

  websocket::stream<beast::tcp_stream> stream_;
  beast::flat_buffer buffer_;
};

}  // namespace

// The connection classes are local to this source, so they are made through these two functions. A
// shared pointer is required from the start, as the handlers call shared_from_this.
std::shared_ptr<Connection> NewStreamConnection(const std::shared_ptr<Bus>& iBus, tcp::socket&& iSocket,
                                                bool iOutbound) {
  return std::make_shared<StreamConnection>(iBus, std::move(iSocket), iOutbound);
}

std::shared_ptr<Connection> NewWebSocketConnection(const std::shared_ptr<Bus>& iBus, tcp::socket&& iSocket,
                                                   bool iOutbound) {
  return std::make_shared<WebSocketConnection>(iBus, std::move(iSocket), iOutbound);
}

Listener::Listener(const std::shared_ptr<Bus>& iBus, bool iWebSocket)
    : bus_(iBus), webSocket_(iWebSocket), acceptor_(iBus->Io()) {}

bool Listener::Listen(const std::string& iAddress, int iPort) {
  const char* transport = webSocket_ ? "web-socket" : "socket";
  boost::system::error_code error;
  asio::ip::address address = asio::ip::make_address(iAddress, error);
  if (error) {
    Log(kLogError, kSource,
        std::string("Cannot listen on the ") + transport + " port: \"" + iAddress + "\" is not an address");
    return false;
  }
  // The cast would wrap a port out of range, 65536 becoming 0, so iPort must already be checked,
  // as Hypervisor::Start does.
  tcp::endpoint endpoint(address, static_cast<unsigned short>(iPort));
  acceptor_.open(endpoint.protocol(), error);
  // Each step runs only if the one before succeeded, so error holds the first failure. The address
  // option has to be set before bind to have effect.
  if (!error) acceptor_.set_option(tcp::acceptor::reuse_address(true), error);
  if (!error) acceptor_.bind(endpoint, error);
  if (!error) acceptor_.listen(asio::socket_base::max_listen_connections, error);
  if (error) {
    Log(kLogError, kSource,
        std::string("Cannot listen on the ") + transport + " port " + iAddress + ":" + std::to_string(iPort) + " (" +
            error.message() + ")");
    boost::system::error_code ignored;
    acceptor_.close(ignored);
    return false;
  }
  // Asked back from the system, because binding port 0 lets it choose a free one.
  port_ = acceptor_.local_endpoint(error).port();
  return true;
}

// Each accept starts the next from its handler, which also keeps the listener alive. The cycle
// ends when the acceptor is closed or the bus is gone.
void Listener::Accept() {
  acceptor_.async_accept([self = shared_from_this()](const boost::system::error_code& error, tcp::socket socket) {
    if (!self->acceptor_.is_open()) return;
    std::shared_ptr<Bus> bus = self->bus_.lock();
    if (!bus) return;
    if (error) {
      // Out of descriptors, say: try again shortly instead of spinning.
      auto pause = std::make_shared<asio::steady_timer>(self->acceptor_.get_executor(), std::chrono::milliseconds(50));
      // The handler holds the timer too, which would otherwise be destroyed and cancelled at once.
      // If the listener closes during the pause, the next accept fails and its handler stops at
      // the is_open check.
      pause->async_wait([self, pause](const boost::system::error_code&) { self->Accept(); });
      return;
    }
    std::shared_ptr<Connection> connection = self->webSocket_ ? NewWebSocketConnection(bus, std::move(socket), false)
                                                              : NewStreamConnection(bus, std::move(socket), false);
    // A connection the bus turns down is never begun, and accepting goes on regardless.
    if (bus->Admit(connection)) connection->Begin();
    self->Accept();
  });
}

void Listener::Close() {
  boost::system::error_code ignored;
  acceptor_.close(ignored);
}

}  // namespace HX
