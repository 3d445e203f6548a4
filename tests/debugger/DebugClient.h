// A raw TCP client of the debug agent, written for the tests: it speaks the framing itself
// (Content-Length headers, an empty line, the body) and keeps responses and events apart.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "FreePort.h"

namespace EST {

class DebugClient {
 public:
  struct Frame {
    bool ok = false;
    std::string headers;
    std::string body;
  };

  ~DebugClient() { Close(); }

  bool Connect(unsigned short port, int attempts = 50) {
    for (int i = 0; i < attempts; ++i) {
      descriptor_ = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(port);
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (::connect(descriptor_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return true;
      ::close(descriptor_);
      descriptor_ = -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  void Close() {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = -1;
  }
  bool SendRaw(const std::string& bytes) {
    return descriptor_ >= 0 &&
           ::send(descriptor_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  bool Send(const std::string& body) {
    return SendRaw("Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  }

  // One frame, or ok false when none arrives within the time or the agent closed.
  Frame Read(int timeoutMs = 10000) {
    Frame frame;
    size_t end;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while ((end = buffer_.find("\r\n\r\n")) == std::string::npos)
      if (!Fill(deadline)) return frame;
    frame.headers = buffer_.substr(0, end + 2);
    size_t length = 0;
    size_t at = frame.headers.find("Content-Length: ");
    if (at != std::string::npos) length = std::stoul(frame.headers.substr(at + 16));
    while (buffer_.size() < end + 4 + length)
      if (!Fill(deadline)) return frame;
    frame.body = buffer_.substr(end + 4, length);
    buffer_.erase(0, end + 4 + length);
    frame.ok = true;
    return frame;
  }
  // Every byte the agent sends until it closes the connection (false when it does not close
  // within the time): for what is sent unframed.
  bool ReadAll(std::string& text, int timeoutMs = 10000) {
    bool closed = WaitClosed(timeoutMs);
    text = buffer_;
    buffer_.clear();
    return closed;
  }
  // Whether the agent closed the connection (within the time).
  bool WaitClosed(int timeoutMs = 10000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Fill(deadline)) {
    }
    return closed_;
  }

  // The next JSON message; events met on the way are kept for WaitEvent.
  nlohmann::json Next(int timeoutMs = 10000) {
    Frame frame = Read(timeoutMs);
    if (!frame.ok || frame.body.empty()) return nullptr;
    lastText = frame.body;
    nlohmann::json message = nlohmann::json::parse(frame.body, nullptr, false);
    if (message.is_object() && message.contains("seq")) texts_[message["seq"].dump()] = frame.body;
    return message;
  }
  // Sends a request and returns its response, keeping events that arrive before it.
  nlohmann::json Request(const std::string& command, const nlohmann::json& arguments = nullptr) {
    std::string text = RequestBody(command, arguments);
    return RequestText(text, seq_);
  }
  // The text of the next request, members in the protocol's order: the agent recognises a
  // disconnect by its text.
  std::string RequestBody(const std::string& command, const nlohmann::json& arguments = nullptr) {
    nlohmann::ordered_json request = {{"seq", ++seq_}, {"type", "request"}, {"command", command}};
    if (!arguments.is_null()) request["arguments"] = nlohmann::ordered_json::parse(arguments.dump());
    return request.dump();
  }
  int LastSeq() const { return seq_; }
  // Sends text as a request and returns the response with request_seq seq (the first response
  // when seq is 0); the response's text stays in lastText.
  nlohmann::json RequestText(const std::string& text, int seq) {
    if (!Send(text)) return nullptr;
    return Response(seq);
  }
  nlohmann::json Response(int seq, int timeoutMs = 10000) {
    for (;;) {
      nlohmann::json message = Next(timeoutMs);
      if (message.is_null() || message.is_discarded()) return nullptr;
      if (message.value("type", "") == "event" && message.contains("event")) {
        events_.push_back(message);
        continue;
      }
      if (seq == 0 || message.value("request_seq", -1) == seq) return message;
    }
  }
  // The member names of the last message's body (or of the message itself), in the order sent.
  std::vector<std::string> Keys(const std::string& member = "body") const { return KeysOf(lastText, member); }
  // The same for a message read earlier (by its seq).
  std::vector<std::string> Keys(const nlohmann::json& read, const std::string& member) const {
    auto found = texts_.find(read.value("seq", nlohmann::json()).dump());
    return KeysOf(found == texts_.end() ? std::string() : found->second, member);
  }
  static std::vector<std::string> KeysOf(const std::string& text, const std::string& member) {
    nlohmann::ordered_json message = nlohmann::ordered_json::parse(text, nullptr, false);
    std::vector<std::string> keys;
    if (!message.is_object()) return keys;
    const nlohmann::ordered_json& object = member.empty() ? message : message[member];
    if (object.is_object())
      for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
    return keys;
  }

  std::string lastText;
  // Forgets the events read so far, so the next WaitEvent sees only later ones.
  void DropEvents() { events_.clear(); }
  nlohmann::json WaitEvent(const std::string& name, int timeoutMs = 10000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      for (auto it = events_.begin(); it != events_.end(); ++it)
        if (it->value("event", "") == name) {
          nlohmann::json event = *it;
          events_.erase(it);
          return event;
        }
      int left = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
      if (left <= 0) return nullptr;
      nlohmann::json message = Next(left);
      if (message.is_null() || message.is_discarded()) return nullptr;
      if (message.value("type", "") == "event") events_.push_back(message);
    }
  }

 private:
  bool Fill(std::chrono::steady_clock::time_point deadline) {
    if (descriptor_ < 0 || closed_) return false;
    int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
    if (left <= 0) return false;
    pollfd poll{descriptor_, POLLIN, 0};
    if (::poll(&poll, 1, left) <= 0) return false;
    char bytes[4096];
    ssize_t received = ::recv(descriptor_, bytes, sizeof bytes, 0);
    if (received <= 0) {
      closed_ = true;
      return false;
    }
    buffer_.append(bytes, static_cast<size_t>(received));
    return true;
  }

  int descriptor_ = -1;
  bool closed_ = false;
  int seq_ = 0;
  std::string buffer_;
  std::deque<nlohmann::json> events_;
  std::map<std::string, std::string> texts_;  // every message's text by its seq
};

}  // namespace EST
