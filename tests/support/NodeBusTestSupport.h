// What the node-bus tests share: a recorder of the bus's log, a node that keeps what it
// receives, and raw clients that speak the two transports without the bus's own code.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "HX/HX.h"
#include "LogCapture.h"
#include "Quarn/qnLog.h"

namespace EST {

// The bus's log module: LogCapture log{kBusLogModule} records its messages.
constexpr const char kBusLogModule[] = "HalvexKernel";

struct Received {
  std::string text, topic, sender;
};

// Keeps every text it receives; answers "ping" with "pong", publishes "news" on "publish".
class RecordingNode : public HX::Node {
 public:
  explicit RecordingNode(const char* name) : HX::Node(name) {}
  ~RecordingNode() override { Unlaunch(); }

  int OnTextMessage(const MOXUnicodeString& text, HX::Channel& channel) override {
    std::string narrow = text.ConvertToChar();
    if (narrow == "ping") channel.AnswerText("pong");
    if (narrow == "publish") EmitText("news", "extra");
    std::lock_guard<std::mutex> guard(lock_);
    received_.push_back({narrow, channel.GetTopic().ConvertToChar(), channel.GetSender().GetName().ConvertToChar()});
    changed_.notify_all();
    return 0;
  }
  void OnHypervisorDisconnect() override {
    std::lock_guard<std::mutex> guard(lock_);
    ++disconnects_;
    changed_.notify_all();
  }
  // Waits up to 5 s until count messages arrived; what arrived.
  std::vector<Received> WaitFor(size_t count) {
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait_for(guard, std::chrono::seconds(5), [&] { return received_.size() >= count; });
    return received_;
  }
  bool WaitForDisconnect() {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, std::chrono::seconds(5), [&] { return disconnects_ > 0; });
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Received> received_;
  int disconnects_ = 0;
};

// A plain TCP client on 127.0.0.1.
class RawClient {
 public:
  explicit RawClient(int port) {
    descriptor_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(descriptor_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~RawClient() { Close(); }
  void Close() {
    if (descriptor_ >= 0) close(descriptor_);
    descriptor_ = -1;
  }
  bool Connected() const { return connected_; }
  bool Send(const std::string& bytes) {
    return send(descriptor_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  // One envelope framed as the socket port wants it.
  bool SendFrame(const std::string& body) { return Send(Header(body.size()) + body); }
  static std::string Header(size_t length) {
    std::string header(4, '\0');
    for (int i = 0; i < 4; ++i) header[i] = static_cast<char>((length >> (24 - 8 * i)) & 0xFF);
    return header;
  }
  // Reads what arrives within milliseconds; false once the peer closed (or the connection broke).
  bool ReadFor(int milliseconds, std::string& bytes) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
      int left = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
      if (left <= 0) return true;
      pollfd wait{descriptor_, POLLIN, 0};
      if (poll(&wait, 1, left) <= 0) return true;
      char buffer[4096];
      ssize_t got = recv(descriptor_, buffer, sizeof buffer, 0);
      if (got <= 0) return false;
      bytes.append(buffer, static_cast<size_t>(got));
    }
  }
  // Whether the peer closes the connection within 5 s.
  bool ClosedByPeer() {
    std::string ignored;
    return !ReadFor(5000, ignored);
  }

 private:
  int descriptor_ = -1;
  bool connected_ = false;
};

}  // namespace EST
