// A debugger client of the debug server for the tests, on the node bus: its own hypervisor
// linked to the server's, one node that keeps what it receives, and helpers for the name list
// and for legacy requests.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "FreePort.h"
#include "HX/HX.h"

namespace EST {

struct Message {
  std::string text, topic, sender;
  nlohmann::json json;  // the text parsed, discarded when it is not JSON
};

class ClientNode : public HX::Node {
 public:
  explicit ClientNode(const char* name) : HX::Node(name) {}
  ~ClientNode() override { Unlaunch(); }
  int OnTextMessage(const MOXUnicodeString& text, HX::Channel& channel) override {
    Message message{text.ConvertToChar(), channel.GetTopic().ConvertToChar(),
                    channel.GetSender().GetName().ConvertToChar(), nullptr};
    message.json = nlohmann::json::parse(message.text, nullptr, false);
    std::lock_guard<std::mutex> guard(lock_);
    messages_.push_back(std::move(message));
    changed_.notify_all();
    return 0;
  }
  // Takes the first message that matches, waiting up to timeoutMs; false when none came.
  bool Take(const std::function<bool(const Message&)>& matches, Message& found, int timeoutMs) {
    std::unique_lock<std::mutex> guard(lock_);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      for (auto message = messages_.begin(); message != messages_.end(); ++message) {
        if (matches(*message)) {
          found = std::move(*message);
          messages_.erase(message);
          return true;
        }
      }
      if (changed_.wait_until(guard, deadline) == std::cv_status::timeout) return false;
    }
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<Message> messages_;
};

class BusClient {
 public:
  BusClient(unsigned port, bool webSocket = false, const char* name = "TestClient")
      : hypervisor_(context_), launcher_(context_), node_(name) {
    linked_ = hypervisor_.Start() == 0 &&
              (webSocket ? hypervisor_.LinkWebSocket("127.0.0.1", static_cast<int>(port))
                         : hypervisor_.Link("127.0.0.1", static_cast<int>(port))) == 0 &&
              launcher_.Launch(node_);
  }
  bool Linked() const { return linked_; }
  bool Connect(const char* nodeName, HX::NodeId& id) {
    HX::NodePool pool;
    return node_.Connect(nodeName, pool) == 0 && pool.Select(id);
  }
  bool Subscribe(const HX::NodeId& id) { return node_.Subscribe(id, "v8DebugMessage") == 0; }
  bool Send(const HX::NodeId& id, const std::string& text) { return node_.SendText(id, text.c_str()) == 0; }

  // The configuration node's answer to "DebuggerNameList", empty when none came.
  std::string NameList() {
    HX::NodeId config;
    if (!Connect("DebuggerServerConfigNode", config) || !Send(config, "DebuggerNameList")) return std::string();
    Message answer;
    bool got = node_.Take(
        [](const Message& message) { return message.topic.empty() && message.sender == "DebuggerServerConfigNode"; },
        answer, 10000);
    return got ? answer.text : std::string();
  }
  // Sends a legacy request and waits for its response (by command name).
  nlohmann::json Request(const HX::NodeId& id, const std::string& command, const nlohmann::json& arguments = nullptr,
                         int timeoutMs = 10000) {
    nlohmann::json request = {{"seq", 0}, {"type", "request"}, {"command", command}};
    if (!arguments.is_null()) request["arguments"] = arguments;
    if (!Send(id, request.dump())) return nullptr;
    return WaitResponse(command, id.GetName().ConvertToChar(), timeoutMs);
  }
  nlohmann::json WaitResponse(const std::string& command, const std::string& from, int timeoutMs = 10000) {
    Message found;
    bool got = node_.Take(
        [&](const Message& message) {
          return message.sender == from && message.json.is_object() && message.json.value("type", "") == "response" &&
                 message.json.value("command", "") == command;
        },
        found, timeoutMs);
    return got ? found.json : nlohmann::json();
  }
  // The next event of that name published by the node from, or null.
  nlohmann::json WaitEvent(const std::string& event, const std::string& from, int timeoutMs = 10000) {
    Message found;
    bool got = node_.Take(
        [&](const Message& message) {
          return message.sender == from && message.topic == "v8DebugMessage" && message.json.is_object() &&
                 message.json.value("type", "") == "event" && message.json.value("event", "") == event;
        },
        found, timeoutMs);
    return got ? found.json : nlohmann::json();
  }

 private:
  HX::Context context_;
  HX::Hypervisor hypervisor_;
  HX::NodesLauncher launcher_;
  ClientNode node_;
  bool linked_ = false;
};

}  // namespace EST
