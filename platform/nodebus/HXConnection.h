// One connection to another process's bus, on either transport: the socket port's framed
// stream or the web-socket port. Every operation but Send and Close runs on the network thread.
#pragma once

#include <atomic>
#include <boost/asio.hpp>
#include <deque>
#include <functional>
#include <memory>
#include <string>

namespace HX {

class Bus;

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  typedef std::function<void(bool)> OpenHandler;

  Connection(const std::shared_ptr<Bus>& iBus, bool iOutbound);
  virtual ~Connection();

  // Any thread: queues one encoded envelope for sending; closes quietly.
  void Send(std::string iMessage);
  void Close();
  // Network thread: closes now, quietly.
  void Closed();

  bool IsOutbound() const { return outbound_; }
  // Any thread: false from the moment the connection starts closing, before anyone hears of it.
  bool IsOpen() const { return !closed_; }
  const std::string& Peer() const { return peer_; }

  // An accepted connection: handshake where the transport has one, then read.
  virtual void Begin() = 0;
  // A linked connection: connect to iEndpoint (iHost names it in a handshake), then read.
  virtual void Open(const boost::asio::ip::tcp::endpoint& iEndpoint, const std::string& iHost, OpenHandler iDone) = 0;

 protected:
  void Received(std::string&& iBody);
  // Logs one line saying why, then closes.
  void Fail(const std::string& iWhy);
  void SetPeer(const boost::asio::ip::tcp::socket& iSocket);
  bool IsClosed() const { return closed_; }
  void WriteDone();

  virtual std::string Frame(std::string&& iMessage) = 0;
  virtual void Write(const std::string& iFrame) = 0;
  virtual void CloseTransport() = 0;

  std::weak_ptr<Bus> bus_;
  std::size_t maxMessage_;
  int timeout_;

 private:
  void Queue(std::string&& iFrame);

  bool outbound_;
  std::string peer_ = "unknown peer";
  std::atomic<bool> closed_{false};
  bool writing_ = false;
  std::deque<std::string> out_;
  std::size_t queued_ = 0;
};

// The socket port: each envelope is preceded by its length in 4 bytes, most significant first.
std::shared_ptr<Connection> NewStreamConnection(const std::shared_ptr<Bus>& iBus,
                                                boost::asio::ip::tcp::socket&& iSocket, bool iOutbound);
// The web-socket port: each envelope is one text message.
std::shared_ptr<Connection> NewWebSocketConnection(const std::shared_ptr<Bus>& iBus,
                                                   boost::asio::ip::tcp::socket&& iSocket, bool iOutbound);

// Accepts connections of one transport on one port and hands them to the bus.
class Listener : public std::enable_shared_from_this<Listener> {
 public:
  Listener(const std::shared_ptr<Bus>& iBus, bool iWebSocket);
  // Binds and listens; false with the reason logged.
  bool Listen(const std::string& iAddress, int iPort);
  int GetPort() const { return port_; }
  void Accept();
  void Close();

 private:
  std::weak_ptr<Bus> bus_;
  bool webSocket_;
  boost::asio::ip::tcp::acceptor acceptor_;
  int port_ = -1;
};

}  // namespace HX
