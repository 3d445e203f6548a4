// The inside of a hypervisor: the node registry, the subscriptions, the connections to other
// processes and the two threads, one for the network (Asio) and one that calls node handlers.
#pragma once

#include <atomic>
#include <boost/asio.hpp>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "HX/Hypervisor.h"
#include "HX/Node.h"
#include "HXEnvelope.h"

namespace HX {

class Connection;
class Listener;

// The way to a node: this process's bus, or a connection to another process.
struct Route {
  std::weak_ptr<Bus> bus;                // the bus the route starts from
  std::weak_ptr<Connection> connection;  // empty for a node of this process
  bool local = true;
};

// A launched node as the bus holds it. use is held while a handler of the node runs and while
// the node leaves, so a node never leaves during its own handler on another thread.
struct NodeSlot {
  std::recursive_mutex use;
  std::atomic<Node*> node{nullptr};  // null once the node left, or its hypervisor went
  std::weak_ptr<Bus> bus;
};

class Bus : public std::enable_shared_from_this<Bus> {
 public:
  Bus(const HypervisorSettings& iSettings, bool iListens);
  ~Bus();

  void ListenOnWebSocket() { listenOnWebSocket_ = true; }
  int Start(int& oPort);
  int Link(const std::string& iAddress, int iPort, bool iWebSocket);
  void Shutdown();
  int GetSocketPort() const { return socketPort_; }
  int GetWebSocketPort() const { return webSocketPort_; }
  const HypervisorSettings& Settings() const { return settings_; }
  boost::asio::io_context& Io() { return io_; }

  bool Launch(Node& ioNode);
  void Unlaunch(Node& ioNode);

  std::shared_ptr<Route> LocalRoute();
  std::shared_ptr<Route> RemoteRoute(const std::shared_ptr<Connection>& iConnection);

  int Connect(const std::string& iName, std::shared_ptr<Route>& oRoute);
  // A text or an event from node iFrom of this process to iTo along iRoute.
  int Send(const Route& iRoute, const std::string& iTo, const std::string& iFrom, const std::string& iTopic,
           const std::string& iText);
  int Subscribe(const Route& iPublisher, const std::string& iPublisherName, const std::string& iTopic,
                const std::string& iSubscriber, bool iSubscribe);
  int Emit(const std::string& iPublisher, const std::string& iTopic, const std::string& iText);

  // From the connections, on the network thread.
  bool Admit(const std::shared_ptr<Connection>& iConnection);
  // Counts iBytes that a started message announced against the settings' total; false, and
  // nothing counted, when they would pass it.
  bool ReservePending(std::size_t iBytes);
  void ReleasePending(std::size_t iBytes) { pendingBytes_ -= iBytes; }
  void OnEnvelope(const std::shared_ptr<Connection>& iConnection, Envelope&& iEnvelope);
  void OnClosed(const std::shared_ptr<Connection>& iConnection);

 private:
  struct Subscriber {
    std::weak_ptr<Connection> connection;  // empty for a node of this process
    bool local;
    std::string name;
  };
  typedef std::map<std::pair<std::string, std::string>, std::vector<Subscriber>> SubscriptionMap;

  void Deliver(std::function<void()> iJob);
  void DeliverToNode(const std::string& iTo, const NodeId& iSender, const std::string& iTopic,
                     const std::string& iText);
  void NotifyLinks(bool iUp);
  void RunDelivery();
  bool ListensAt(int iPort, bool iWebSocket, int& oPort);
  void Reply(const std::shared_ptr<Connection>& iConnection, Envelope&& iEnvelope);
  // Sends a request with a fresh id and waits for its answer: true for a positive one.
  bool Request(const std::shared_ptr<Connection>& iConnection, Envelope& ioRequest);

  HypervisorSettings settings_;
  bool listens_;
  bool listenOnWebSocket_ = false;
  int socketPort_ = -1;
  int webSocketPort_ = -1;

  std::atomic<std::size_t> pendingBytes_{0};

  boost::asio::io_context io_;
  std::unique_ptr<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_;
  std::thread network_;
  std::vector<std::shared_ptr<Listener>> listeners_;  // network thread only, after Start

  std::mutex lock_;  // everything below
  bool started_ = false;
  bool stopped_ = false;
  std::map<std::string, std::shared_ptr<NodeSlot>> nodes_;
  SubscriptionMap subscriptions_;
  std::set<std::shared_ptr<Connection>> connections_;
  std::vector<std::weak_ptr<Connection>> links_;  // made by Link, in order
  std::map<long long, std::shared_ptr<std::promise<bool>>> pending_;
  long long nextId_ = 1;

  std::mutex deliveryLock_;
  std::condition_variable deliveryReady_;
  std::deque<std::function<void()>> deliveries_;
  bool deliveryStopped_ = false;
  std::thread delivery_;
};

}  // namespace HX
