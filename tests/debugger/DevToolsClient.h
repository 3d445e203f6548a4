// A DevTools protocol client written for the tests on Boost.Beast over 127.0.0.1: HTTP GETs of
// the discovery pages, one WebSocket to a target, calls answered by id and notifications kept
// for WaitFor. Every wait is bounded.
#pragma once

#include <sys/socket.h>
#include <sys/time.h>

#include <boost/asio.hpp>
#include <boost/beast.hpp>
#include <chrono>
#include <deque>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace EST {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

struct HttpAnswer {
  int status = 0;
  std::string body;
  nlohmann::json Json() const { return nlohmann::json::parse(body, nullptr, false); }
};

// Runs the context until done or the time is up; false (the operations cancelled) on a timeout.
inline bool RunFor(net::io_context& io, bool& done, int timeoutMs, tcp::socket& socket) {
  io.restart();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done && std::chrono::steady_clock::now() < deadline) io.run_one_until(deadline);
  if (done) return true;
  beast::error_code ignored;
  socket.cancel(ignored);
  io.restart();
  io.run_for(std::chrono::milliseconds(200));
  return false;
}

// The answer to a request written on socket, within timeoutMs; status 0 when none came.
inline HttpAnswer ReadAnswer(net::io_context& io, tcp::socket& socket, int timeoutMs) {
  HttpAnswer answer;
  beast::error_code error;
  beast::flat_buffer buffer;
  http::response<http::string_body> response;
  bool done = false;
  http::async_read(socket, buffer, response, [&](beast::error_code read, size_t) {
    error = read;
    done = true;
  });
  if (!RunFor(io, done, timeoutMs, socket) || error) return answer;
  answer.status = static_cast<int>(response.result_int());
  answer.body = response.body();
  return answer;
}

// GET of target with the given Host header (empty: "127.0.0.1:port").
inline HttpAnswer HttpGet(unsigned short port, const std::string& target, std::string host = std::string(),
                          int timeoutMs = 10000) {
  HttpAnswer answer;
  net::io_context io;
  tcp::socket socket(io);
  beast::error_code error;
  socket.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port), error);
  if (error) return answer;
  http::request<http::empty_body> request(http::verb::get, target, 11);
  request.set(http::field::host, host.empty() ? "127.0.0.1:" + std::to_string(port) : host);
  http::write(socket, request, error);
  if (error) return answer;
  return ReadAnswer(io, socket, timeoutMs);
}

// A request written as it is (for headers a well-behaved client would never send), its answer.
inline HttpAnswer HttpRaw(unsigned short port, const std::string& request, int timeoutMs = 10000) {
  HttpAnswer answer;
  net::io_context io;
  tcp::socket socket(io);
  beast::error_code error;
  socket.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port), error);
  if (error) return answer;
  net::write(socket, net::buffer(request), error);
  if (error) return answer;
  return ReadAnswer(io, socket, timeoutMs);
}

// One message as it came over the wire: the frames it took and its text.
struct WireMessage {
  int frames = 0;
  bool text = false;  // its first frame's opcode was text
  std::string payload;
};

class DevToolsClient {
 public:
  DevToolsClient() : ws_(io_) {}
  ~DevToolsClient() { Close(); }

  // A small receive buffer before Connect: what a client that does not read leaves to the
  // endpoint is then nearly all it sends.
  void SetReceiveBuffer(int bytes) {
    beast::error_code ignored;
    ws_.next_layer().open(tcp::v4(), ignored);
    ws_.next_layer().set_option(net::socket_base::receive_buffer_size(bytes), ignored);
  }
  // Opens the WebSocket of path ("/<id>") on the endpoint.
  bool Connect(unsigned short port, const std::string& path, int timeoutMs = 10000) {
    beast::error_code error;
    ws_.next_layer().connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port), error);
    if (error) return false;
    bool done = false;
    ws_.async_handshake("127.0.0.1:" + std::to_string(port), path, [&](beast::error_code handshake) {
      error = handshake;
      done = true;
    });
    if (!RunFor(io_, done, timeoutMs, ws_.next_layer()) || error) return false;
    ws_.read_message_max(512 * 1024 * 1024);
    open_ = true;
    return true;
  }
  void Close() {
    if (!open_) return;
    open_ = false;
    beast::error_code ignored;
    ws_.next_layer().close(ignored);
  }

  bool SendText(const std::string& text) {
    beast::error_code error;
    ws_.text(true);
    ws_.write(net::buffer(text), error);
    return !error;
  }
  // Bytes straight onto the socket, past the WebSocket framing.
  bool SendRaw(const std::string& bytes) {
    beast::error_code error;
    net::write(ws_.next_layer(), net::buffer(bytes), error);
    return !error;
  }

  // The messages that arrive up to the answer to id, read off the socket frame by frame past the
  // WebSocket stream (which joins frames): how the endpoint framed them. Nothing else may be
  // waiting in the stream's own buffer, so a Call or Next must not have been left half-read.
  std::vector<WireMessage> WireUntilAnswer(int id, int timeoutMs = 10000) {
    std::vector<WireMessage> messages;
    tcp::socket& socket = ws_.next_layer();
    timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    WireMessage current;
    for (int frames = 0; frames < 100000; ++frames) {
      unsigned char head[2];
      beast::error_code error;
      if (net::read(socket, net::buffer(head), error) != 2) break;
      uint64_t length = head[1] & 0x7F;
      size_t extra = length == 126 ? 2 : length == 127 ? 8 : 0;
      if (extra) {
        unsigned char bytes[8];
        if (net::read(socket, net::buffer(bytes, extra), error) != extra) break;
        length = 0;
        for (size_t i = 0; i < extra; ++i) length = length << 8 | bytes[i];
      }
      if ((head[1] & 0x80) || length > 512u * 1024 * 1024) break;  // a server's frames are never masked
      std::string payload(length, '\0');
      if (length && net::read(socket, net::buffer(&payload[0], length), error) != length) break;
      int opcode = head[0] & 0x0F;
      if (opcode >= 8) continue;  // control frames stand between a message's frames
      if (current.frames == 0) current.text = opcode == 1;
      ++current.frames;
      current.payload += payload;
      if (!(head[0] & 0x80)) continue;
      messages.push_back(std::move(current));
      current = WireMessage();
      nlohmann::json message = nlohmann::json::parse(messages.back().payload, nullptr, false);
      if (message.is_object() && message.value("id", -1) == id) break;
    }
    limit = timeval{0, 0};
    setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    return messages;
  }

  // The next message's text, or false when none comes in time or the connection ended.
  bool NextText(std::string& text, int timeoutMs = 10000) {
    if (!open_ || closed_) return false;
    beast::flat_buffer buffer;
    beast::error_code error;
    bool done = false;
    ws_.async_read(buffer, [&](beast::error_code read, size_t) {
      error = read;
      done = true;
    });
    if (!RunFor(io_, done, timeoutMs, ws_.next_layer())) return false;
    if (error) {
      closed_ = true;
      closedByFrame_ = error == websocket::error::closed;
      return false;
    }
    text = beast::buffers_to_string(buffer.data());
    return true;
  }
  // The next message, or null when none comes in time or the connection ended.
  nlohmann::json Next(int timeoutMs = 10000) {
    std::string text;
    if (!NextText(text, timeoutMs)) return nullptr;
    return nlohmann::json::parse(text, nullptr, false);
  }

  // Sends a call and returns its answer (the whole message: result or error), keeping the
  // notifications met on the way.
  nlohmann::json Call(const std::string& method, const nlohmann::json& params = nlohmann::json::object(),
                      int timeoutMs = 10000) {
    int id = ++lastId_;
    if (!SendText(nlohmann::json{{"id", id}, {"method", method}, {"params", params}}.dump())) return nullptr;
    return Answer(id, timeoutMs);
  }
  nlohmann::json Answer(int id, int timeoutMs = 10000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      nlohmann::json message = Next(Left(deadline));
      if (!message.is_object()) return nullptr;
      if (message.contains("id") && message["id"] == id) return message;
      if (message.contains("method")) notifications_.push_back(message);
    }
  }
  // The first notification of method (kept or arriving in time) whose params satisfy match.
  template <class Match>
  nlohmann::json WaitFor(const std::string& method, Match match, int timeoutMs = 10000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      for (auto it = notifications_.begin(); it != notifications_.end(); ++it)
        if ((*it)["method"] == method && match((*it)["params"])) {
          nlohmann::json found = *it;
          notifications_.erase(it);
          return found["params"];
        }
      int left = Left(deadline);
      if (left <= 0) return nullptr;
      nlohmann::json message = Next(left);
      if (!message.is_object()) return nullptr;
      if (message.contains("method")) notifications_.push_back(message);
    }
  }
  nlohmann::json WaitFor(const std::string& method, int timeoutMs = 10000) {
    return WaitFor(
        method, [](const nlohmann::json&) { return true; }, timeoutMs);
  }
  // Whether the endpoint closed the connection within the time.
  bool WaitClosed(int timeoutMs = 10000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!closed_ && Left(deadline) > 0) {
      nlohmann::json message = Next(Left(deadline));
      if (message.is_null() && !closed_) return false;
    }
    return closed_;
  }
  // Whether the endpoint ended the connection with a close frame (not a bare socket close).
  bool ClosedByFrame() const { return closedByFrame_; }
  int LastId() const { return lastId_; }
  int NextId() { return ++lastId_; }

 private:
  static int Left(std::chrono::steady_clock::time_point deadline) {
    return static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
  }

  net::io_context io_;
  websocket::stream<tcp::socket> ws_;
  bool open_ = false;
  bool closed_ = false;
  bool closedByFrame_ = false;
  int lastId_ = 0;
  std::deque<nlohmann::json> notifications_;
};

}  // namespace EST
