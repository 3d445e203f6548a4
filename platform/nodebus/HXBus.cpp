/*
 * Routes texts and events between named nodes, whether they live in this process or behind a
 * connection to another one. Start opens the listeners and runs two threads; Link adds outgoing
 * connections, and both must come before Shutdown, which is final. Envelopes from the network
 * enter through OnEnvelope, which answers requests, completes the promises that Request waits on,
 * or hands messages to DeliverToNode. Handler calls are queued as jobs for the delivery thread, so
 * senders don't wait for them. The shared maps are guarded by lock_, which is released before a
 * handler runs or a slot's use is taken, because handlers may call back into the bus.
 */
#include "HXBus.h"

#include <algorithm>
#include <chrono>

#include "HXConnection.h"
#include "HXLog.h"

namespace HX {

namespace asio = boost::asio;
using tcp = boost::asio::ip::tcp;

namespace {

const char kSource[] = "HXHypervisor";

MOXUnicodeString FromUtf8(const std::string& iText) {
  return MOXUnicodeString(iText.data(), static_cast<int>(iText.size()));
}

}  // namespace

Bus::Bus(const HypervisorSettings& iSettings, bool iListens) : settings_(iSettings), listens_(iListens) {}

// Harmless after an explicit Shutdown, since the second call sees stopped_ and returns at once.
Bus::~Bus() { Shutdown(); }

bool Bus::ListensAt(int iPort, bool iWebSocket, int& oPort) {
  auto listener = std::make_shared<Listener>(shared_from_this(), iWebSocket);
  // On failure oPort keeps its value and the listener is dropped, so listeners_ holds only those
  // that really listen.
  if (!listener->Listen(settings_.GetAddress(), iPort)) return false;
  oPort = listener->GetPort();
  listeners_.push_back(listener);
  return true;
}

int Bus::Start(int& oPort) {
  oPort = -1;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // stopped_ is never cleared, so a bus that was shut down can't be started again. A Start that
    // failed leaves started_ false and may be tried again.
    if (started_ || stopped_) {
      Log(kLogError, kSource, started_ ? "The hypervisor is already started" : "The hypervisor is stopped");
      return -1;
    }
  }
  // The listeners are made before the network thread runs, so nothing else touches them yet.
  if (listens_ && !ListensAt(settings_.GetSocketPort(), false, socketPort_)) {
    listeners_.clear();
    return -1;
  }
  if (listens_ && listenOnWebSocket_ && !ListensAt(settings_.GetWebSocketPort(), true, webSocketPort_)) {
    listeners_.clear();
    // The plain socket was already listening and had set its port; both are undone so that a
    // failed Start leaves no half-open bus.
    socketPort_ = -1;
    return -1;
  }
  for (const std::shared_ptr<Listener>& listener : listeners_) listener->Accept();
  // Without this guard io_.run() would return as soon as no handler was outstanding, for instance
  // on a bus that doesn't listen and has no links yet.
  work_.reset(new asio::executor_work_guard<asio::io_context::executor_type>(io_.get_executor()));
  network_ = std::thread([this] {
    // An exception from a handler leaves run() early but doesn't stop the io_context, so calling
    // run() again carries on with the remaining handlers. A normal return ends the thread.
    for (;;) {
      try {
        io_.run();
        return;
      } catch (const std::exception& error) {
        Log(kLogError, kSource, std::string("The network thread caught: ") + error.what());
      }
    }
  });
  // The thread owns a reference to the bus, so the bus can't be destroyed while RunDelivery is
  // still using it. Dropping the outside references doesn't end the thread; Shutdown does.
  delivery_ = std::thread([self = shared_from_this()] { self->RunDelivery(); });
  {
    std::lock_guard<std::mutex> guard(lock_);
    started_ = true;
  }
  // Stays -1 for a bus that doesn't listen, although the start succeeded and 0 is returned.
  oPort = socketPort_;
  return 0;
}

void Bus::Shutdown() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (stopped_) return;
    // Set before anything is torn down: from here on Admit, Launch, Connect and Request refuse, so
    // nothing new is registered while the rest is dismantled.
    stopped_ = true;
    // Wakes the threads blocked in Request with a negative answer instead of leaving them to run
    // into their timeout. OnEnvelope takes a promise out of the map under the same lock before
    // setting it, so no promise is set twice.
    for (auto& pending : pending_) pending.second->set_value(false);
    pending_.clear();
  }
  if (network_.joinable()) {
    // Posted rather than called here, because listeners and connections are handled on the network
    // thread while it runs.
    asio::post(io_, [this] {
      for (const std::shared_ptr<Listener>& listener : listeners_) listener->Close();
      // Closing works on a copy with lock_ released: OnClosed takes lock_, which isn't recursive,
      // and erases from connections_, which would upset a loop over the set itself.
      std::set<std::shared_ptr<Connection>> open;
      {
        std::lock_guard<std::mutex> guard(lock_);
        open = connections_;
      }
      for (const std::shared_ptr<Connection>& connection : open) connection->Closed();
    });
    work_.reset();
    // The closes above run first; then nothing is left to do and the thread ends.
    asio::post(io_, [this] { io_.stop(); });
    network_.join();
  }
  {
    std::lock_guard<std::mutex> guard(deliveryLock_);
    // Jobs still queued are dropped, not run. The flag is set under deliveryLock_ so that the
    // waiting thread can't miss it between testing its condition and going to sleep.
    deliveryStopped_ = true;
    deliveries_.clear();
  }
  deliveryReady_.notify_all();
  if (delivery_.joinable()) {
    // A node handler may itself bring about the shutdown. A thread can't join itself, so it is
    // detached then; its own reference keeps the bus alive until RunDelivery returns.
    if (delivery_.get_id() == std::this_thread::get_id())
      delivery_.detach();
    else
      delivery_.join();
  }
  // The slots are moved out so that each use can be taken without lock_. A running handler holds
  // use and may be waiting for lock_, so taking them the other way round could deadlock.
  std::map<std::string, std::shared_ptr<NodeSlot>> nodes;
  {
    std::lock_guard<std::mutex> guard(lock_);
    nodes.swap(nodes_);
    subscriptions_.clear();
    connections_.clear();
    links_.clear();
  }
  // The nodes stay the host's; they only learn, through their slots, that the bus is gone.
  for (auto& entry : nodes) {
    std::lock_guard<std::recursive_mutex> use(entry.second->use);
    entry.second->node = nullptr;
  }
  listeners_.clear();
}

int Bus::Link(const std::string& iAddress, int iPort, bool iWebSocket) {
  const char* transport = iWebSocket ? "web-socket" : "socket";
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (!started_ || stopped_) {
      Log(kLogError, kSource, "Cannot link before the hypervisor is started");
      return -1;
    }
  }
  if (iPort <= 0 || iPort > 65535) {
    Log(kLogError, kSource,
        std::string("Cannot link to ") + iAddress + ": " + std::to_string(iPort) + " is not a port");
    return -1;
  }
  boost::system::error_code error;
  tcp::resolver resolver(io_);
  // Resolves on the calling thread and blocks it; this wait isn't covered by the settings'
  // timeout. Only the first endpoint found is tried below.
  tcp::resolver::results_type found = resolver.resolve(iAddress, std::to_string(iPort), error);
  if (error || found.empty()) {
    Log(kLogError, kSource, "Cannot link to " + iAddress + ": the address is not known");
    return -1;
  }
  tcp::socket socket(io_);
  std::shared_ptr<Connection> connection = iWebSocket
                                               ? NewWebSocketConnection(shared_from_this(), std::move(socket), true)
                                               : NewStreamConnection(shared_from_this(), std::move(socket), true);
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Inserted directly rather than through Admit, so the connection limit doesn't refuse an
    // outgoing link. The link still counts towards the total that Admit compares for later
    // connections.
    connections_.insert(connection);
  }
  // Shared with the callback, so that an Open finishing after the timeout still has a valid
  // promise to set even though this call has returned.
  auto opened = std::make_shared<std::promise<bool>>();
  std::future<bool> result = opened->get_future();
  tcp::endpoint endpoint = found.begin()->endpoint();
  asio::post(io_, [connection, endpoint, host = iAddress, opened] {
    connection->Open(endpoint, host, [opened](bool ok) { opened->set_value(ok); });
  });
  // get() is reached only when the result is ready; otherwise it would block past the timeout. A
  // late result and a refused one both count as not linked.
  bool linked =
      result.wait_for(std::chrono::milliseconds(settings_.GetTimeout())) == std::future_status::ready && result.get();
  if (!linked) {
    connection->Close();
    Log(kLogError, kSource,
        std::string("Cannot link to the ") + transport + " port " + iAddress + ":" + std::to_string(iPort));
    return -1;
  }
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Shutdown may have run while this call waited for the connection; nothing is added to links_
    // after it has been cleared.
    if (stopped_) return -1;
    links_.push_back(connection);
  }
  NotifyLinks(true);
  return 0;
}

bool Bus::Admit(const std::shared_ptr<Connection>& iConnection) {
  std::lock_guard<std::mutex> guard(lock_);
  if (stopped_) return false;
  // connections_ holds accepted and outgoing connections alike. With a limit of 2 and one of each
  // open, the next incoming one is refused.
  if (static_cast<int>(connections_.size()) >= settings_.GetMaxConnections()) {
    Log(kLogWarning, kSource,
        "Connection refused: " + std::to_string(settings_.GetMaxConnections()) + " connections are already open");
    return false;
  }
  connections_.insert(iConnection);
  return true;
}

bool Bus::ReservePending(std::size_t iBytes) {
  std::size_t pending = pendingBytes_.load();
  // A failed exchange reloads pending with the current total, so the limit is tested again with
  // what other threads have added meanwhile. With a limit of 100 and 60 counted, 30 more gives 90
  // and passes; a further 20 would give 110 and is refused, leaving 90. Reaching the limit exactly
  // is allowed. What was reserved is given back with ReleasePending.
  do {
    if (pending + iBytes > settings_.GetMaxPendingBytes()) return false;
  } while (!pendingBytes_.compare_exchange_weak(pending, pending + iBytes));
  return true;
}

// Forgets the connection everywhere: as an open connection, as a link and as the way to remote
// subscribers. A second call for the same connection finds nothing left and notifies nobody.
void Bus::OnClosed(const std::shared_ptr<Connection>& iConnection) {
  bool wasLink = false;
  bool stopped;
  {
    std::lock_guard<std::mutex> guard(lock_);
    stopped = stopped_;
    connections_.erase(iConnection);
    auto link = std::find_if(links_.begin(), links_.end(),
                             [&](const std::weak_ptr<Connection>& known) { return known.lock() == iConnection; });
    if (link != links_.end()) {
      links_.erase(link);
      wasLink = true;
    }
    for (auto& topic : subscriptions_) {
      std::vector<Subscriber>& subscribers = topic.second;
      subscribers.erase(std::remove_if(subscribers.begin(), subscribers.end(),
                                       [&](const Subscriber& subscriber) {
                                         return !subscriber.local && subscriber.connection.lock() == iConnection;
                                       }),
                        subscribers.end());
    }
  }
  // Nodes hear only of the loss of a link that Link had completed, not of incoming connections or
  // failed attempts. It is called after lock_ is released, and skipped during shutdown.
  if (wasLink && !stopped) NotifyLinks(false);
}

// Needs the bus to be owned by a shared_ptr, as shared_from_this() demands. The route refers to
// the bus weakly, so keeping a route doesn't keep the bus alive.
std::shared_ptr<Route> Bus::LocalRoute() {
  auto route = std::make_shared<Route>();
  route->bus = shared_from_this();
  return route;
}

std::shared_ptr<Route> Bus::RemoteRoute(const std::shared_ptr<Connection>& iConnection) {
  auto route = LocalRoute();
  route->connection = iConnection;
  route->local = false;
  return route;
}

bool Bus::Launch(Node& ioNode) {
  const std::string& name = ioNode.utf8Name_;
  std::lock_guard<std::mutex> guard(lock_);
  if (!started_ || stopped_) {
    Log(kLogError, kSource, "Cannot launch the node \"" + name + "\": its hypervisor is not started");
    return false;
  }
  std::shared_ptr<NodeSlot> previous = ioNode.Slot();
  // A slot whose node is null is left over from a bus that was shut down; such a node may be
  // launched again on another bus.
  if (previous && previous->node) {
    Log(kLogError, kSource, "Cannot launch the node \"" + name + "\": it is already launched");
    return false;
  }
  // Names are unique within this bus only; linked processes aren't asked, and Connect prefers the
  // local node when both have one of that name.
  if (nodes_.count(name)) {
    Log(kLogError, kSource, "Cannot launch the node \"" + name + "\": another node has that name");
    return false;
  }
  auto slot = std::make_shared<NodeSlot>();
  slot->node = &ioNode;
  slot->bus = shared_from_this();
  nodes_[name] = slot;
  std::atomic_store(&ioNode.slot_, slot);
  return true;
}

// Takes the node off the registry first, so that new jobs no longer find it, then waits for a
// handler in progress. Jobs that fetched the slot earlier find its node null and skip it.
void Bus::Unlaunch(Node& ioNode) {
  std::shared_ptr<NodeSlot> slot = ioNode.Slot();
  if (!slot) return;
  const std::string& name = ioNode.utf8Name_;
  {
    std::lock_guard<std::mutex> guard(lock_);
    auto found = nodes_.find(name);
    // Erases the entry only if it is still this node's slot, so a different node registered under
    // the same name isn't removed.
    if (found != nodes_.end() && found->second == slot) nodes_.erase(found);
    for (auto topic = subscriptions_.begin(); topic != subscriptions_.end();) {
      std::vector<Subscriber>& subscribers = topic->second;
      subscribers.erase(
          std::remove_if(subscribers.begin(), subscribers.end(),
                         [&](const Subscriber& subscriber) { return subscriber.local && subscriber.name == name; }),
          subscribers.end());
      // Drops what the node published as well as what it subscribed to. When A leaves, ("A", "t")
      // goes with all its subscribers and A is taken out of ("B", "t"), but a remote subscriber
      // that is also called A stays there.
      if (topic->first.first == name || subscribers.empty())
        topic = subscriptions_.erase(topic);
      else
        ++topic;
    }
  }
  // Blocks while another thread runs a handler of this node; once it is passed, the node may be
  // destroyed. The mutex is recursive, so a handler can unlaunch its own node.
  std::lock_guard<std::recursive_mutex> use(slot->use);
  slot->node = nullptr;
  std::atomic_store(&ioNode.slot_, std::shared_ptr<NodeSlot>());
}

int Bus::Connect(const std::string& iName, std::shared_ptr<Route>& oRoute) {
  std::vector<std::shared_ptr<Connection>> links;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (stopped_) return -1;
    if (nodes_.count(iName)) {
      oRoute = LocalRoute();
      return 0;
    }
    // Strong references are collected so that lock_ can be released: Request takes it again, and
    // the answer arrives through OnEnvelope, which needs it too.
    for (const std::weak_ptr<Connection>& link : links_)
      if (std::shared_ptr<Connection> open = link.lock()) links.push_back(open);
  }
  // Asks the links one after another in the order they were made, and the first that knows the
  // name wins. Each silent link costs a full timeout, so three of them make the caller wait three
  // times as long. oRoute is left alone when none answers.
  for (const std::shared_ptr<Connection>& link : links) {
    Envelope request;
    request.kind = "connect";
    request.node = iName;
    if (Request(link, request)) {
      oRoute = RemoteRoute(link);
      return 0;
    }
  }
  return -1;
}

// A result of 0 means the message was queued or handed to the connection, not that a handler has
// seen it. A local node may still leave before its job runs, and the message is then dropped.
int Bus::Send(const Route& iRoute, const std::string& iTo, const std::string& iFrom, const std::string& iTopic,
              const std::string& iText) {
  if (iRoute.local) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (stopped_ || !nodes_.count(iTo)) return -1;
    }
    NodeId sender(FromUtf8(iFrom), LocalRoute());
    DeliverToNode(iTo, sender, iTopic, iText);
    return 0;
  }
  std::shared_ptr<Connection> connection = iRoute.connection.lock();
  // A link whose closing is under way may still be held by its transport's last handlers.
  if (!connection || !connection->IsOpen()) return -1;
  Envelope envelope;
  // The empty topic is what marks a plain text, so an event needs a topic that isn't empty.
  envelope.kind = iTopic.empty() ? "text" : "event";
  envelope.node = iTo;
  envelope.from = iFrom;
  envelope.topic = iTopic;
  envelope.text = iText;
  connection->Send(EncodeEnvelope(envelope));
  return 0;
}

int Bus::Subscribe(const Route& iPublisher, const std::string& iPublisherName, const std::string& iTopic,
                   const std::string& iSubscriber, bool iSubscribe) {
  if (iPublisher.local) {
    std::lock_guard<std::mutex> guard(lock_);
    if (stopped_ || !nodes_.count(iPublisherName)) return -1;
    std::vector<Subscriber>& subscribers = subscriptions_[{iPublisherName, iTopic}];
    // Subscribing twice keeps one entry, so an event arrives once, and a single unsubscribe ends
    // it. Unsubscribing without an entry also succeeds.
    auto same = std::find_if(subscribers.begin(), subscribers.end(),
                             [&](const Subscriber& known) { return known.local && known.name == iSubscriber; });
    if (iSubscribe && same == subscribers.end())
      subscribers.push_back({std::weak_ptr<Connection>(), true, iSubscriber});
    if (!iSubscribe && same != subscribers.end()) subscribers.erase(same);
    return 0;
  }
  std::shared_ptr<Connection> connection = iPublisher.connection.lock();
  if (!connection) return -1;
  Envelope envelope;
  envelope.kind = iSubscribe ? "subscribe" : "unsubscribe";
  envelope.node = iPublisherName;
  envelope.from = iSubscriber;
  envelope.topic = iTopic;
  if (!iSubscribe) {
    connection->Send(EncodeEnvelope(envelope));
    return 0;
  }
  // Waits for the other side to have recorded the subscription, so that nothing published from
  // then on is missed.
  return Request(connection, envelope) ? 0 : -1;
}

// Must not be called on the network thread: the answer is read there, so the wait would block the
// very thread that has to complete it.
bool Bus::Request(const std::shared_ptr<Connection>& iConnection, Envelope& ioRequest) {
  auto answered = std::make_shared<std::promise<bool>>();
  std::future<bool> result = answered->get_future();
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (stopped_) return false;
    ioRequest.id = nextId_++;
    // Registered before sending, since the answer could otherwise arrive before there was an entry
    // for OnEnvelope to find.
    pending_[ioRequest.id] = answered;
  }
  iConnection->Send(EncodeEnvelope(ioRequest));
  bool ok =
      result.wait_for(std::chrono::milliseconds(settings_.GetTimeout())) == std::future_status::ready && result.get();
  std::lock_guard<std::mutex> guard(lock_);
  // Needed after a timeout, so that a late answer finds no entry and is ignored. After an answer
  // the entry is already gone and this does nothing.
  pending_.erase(ioRequest.id);
  return ok;
}

int Bus::Emit(const std::string& iPublisher, const std::string& iTopic, const std::string& iText) {
  std::vector<Subscriber> subscribers;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (stopped_) return 0;
    auto found = subscriptions_.find({iPublisher, iTopic});
    if (found == subscriptions_.end()) return 0;
    // Copied because Send takes lock_ itself. The copy may be slightly stale; a subscriber that
    // has left meanwhile makes Send fail and isn't counted, so three subscribers with one closed
    // connection give 2.
    subscribers = found->second;
  }
  int reached = 0;
  for (const Subscriber& subscriber : subscribers) {
    Route route;
    route.local = subscriber.local;
    route.connection = subscriber.connection;
    route.bus = shared_from_this();
    if (Send(route, subscriber.name, iPublisher, iTopic, iText) == 0) ++reached;
  }
  return reached;
}

void Bus::Reply(const std::shared_ptr<Connection>& iConnection, Envelope&& iEnvelope) {
  iConnection->Send(EncodeEnvelope(iEnvelope));
}

void Bus::OnEnvelope(const std::shared_ptr<Connection>& iConnection, Envelope&& iEnvelope) {
  const std::string& kind = iEnvelope.kind;
  if (kind == "connect") {
    bool known;
    {
      std::lock_guard<std::mutex> guard(lock_);
      known = nodes_.count(iEnvelope.node) != 0;
    }
    Envelope reply;
    reply.kind = known ? "connected" : "error";
    reply.node = iEnvelope.node;
    // The id is echoed because it is the only thing by which the asking side matches the answer to
    // its waiting Request.
    reply.id = iEnvelope.id;
    if (!known) reply.text = "no node named \"" + iEnvelope.node + "\"";
    Reply(iConnection, std::move(reply));
  } else if (kind == "connected" || kind == "subscribed" || kind == "error") {
    std::shared_ptr<std::promise<bool>> waiting;
    {
      std::lock_guard<std::mutex> guard(lock_);
      auto found = pending_.find(iEnvelope.id);
      if (found != pending_.end()) {
        waiting = found->second;
        pending_.erase(found);
      }
    }
    // The promise was removed under lock_, so this is its only setter. Answers with an unknown id,
    // such as late ones, end here without effect.
    if (waiting) waiting->set_value(kind != "error");
  } else if (kind == "subscribe" || kind == "unsubscribe") {
    Route local;
    local.bus = shared_from_this();
    bool subscribe = kind == "subscribe";
    int result;
    {
      std::lock_guard<std::mutex> guard(lock_);
      // The node is looked up and the subscription recorded under one lock, so Unlaunch can't slip
      // in between and leave an entry for a node that is gone.
      result = nodes_.count(iEnvelope.node) ? 0 : -1;
      if (result == 0) {
        std::vector<Subscriber>& subscribers = subscriptions_[{iEnvelope.node, iEnvelope.topic}];
        auto same = std::find_if(subscribers.begin(), subscribers.end(), [&](const Subscriber& known) {
          // A remote subscriber is identified by its connection and its name together, so nodes of
          // the same name in two processes are kept apart.
          return !known.local && known.name == iEnvelope.from && known.connection.lock() == iConnection;
        });
        if (subscribe && same == subscribers.end()) subscribers.push_back({iConnection, false, iEnvelope.from});
        if (!subscribe && same != subscribers.end()) subscribers.erase(same);
      }
    }
    if (result != 0) {
      Envelope reply;
      reply.kind = "error";
      reply.node = iEnvelope.from;
      reply.id = iEnvelope.id;
      reply.text = "no node named \"" + iEnvelope.node + "\"";
      Reply(iConnection, std::move(reply));
    } else if (subscribe && iEnvelope.id >= 0) {
      // Sent only after the entry is recorded, because the other side's Subscribe returns on this
      // answer. A successful unsubscribe gets no reply, as nobody waits for one.
      Envelope reply;
      reply.kind = "subscribed";
      reply.node = iEnvelope.node;
      reply.topic = iEnvelope.topic;
      reply.id = iEnvelope.id;
      Reply(iConnection, std::move(reply));
    }
  } else {
    // "text" and "event": for a node of this process.
    bool known;
    {
      std::lock_guard<std::mutex> guard(lock_);
      known = nodes_.count(iEnvelope.node) != 0;
    }
    if (!known) {
      Envelope reply;
      reply.kind = "error";
      reply.node = iEnvelope.from;
      reply.text = "no node named \"" + iEnvelope.node + "\"";
      Reply(iConnection, std::move(reply));
      return;
    }
    // The sender's route leads back over the connection the message came from, so the receiving
    // node can reply along it.
    NodeId sender(FromUtf8(iEnvelope.from), RemoteRoute(iConnection));
    DeliverToNode(iEnvelope.node, sender, kind == "event" ? iEnvelope.topic : std::string(), iEnvelope.text);
  }
}

// Jobs run one at a time in the order they were queued, so messages to a node keep their order.
// After shutdown a job is silently dropped.
void Bus::Deliver(std::function<void()> iJob) {
  {
    std::lock_guard<std::mutex> guard(deliveryLock_);
    if (deliveryStopped_) return;
    deliveries_.push_back(std::move(iJob));
  }
  deliveryReady_.notify_one();
}

void Bus::DeliverToNode(const std::string& iTo, const NodeId& iSender, const std::string& iTopic,
                        const std::string& iText) {
  // The strings are copied since the job outlives this call. The node is looked up by name when
  // the job runs, so a message reaches whichever node bears the name by then.
  Deliver([this, to = iTo, sender = iSender, topic = iTopic, text = iText] {
    std::shared_ptr<NodeSlot> slot;
    {
      std::lock_guard<std::mutex> guard(lock_);
      auto found = nodes_.find(to);
      if (found == nodes_.end()) return;
      slot = found->second;
    }
    std::lock_guard<std::recursive_mutex> use(slot->use);
    // Read only once use is held: the node can't leave until the handler below has returned,
    // unless the handler itself removes it.
    Node* node = slot->node;
    if (!node) return;
    Channel channel(sender, FromUtf8(topic), to);
    node->OnTextMessage(FromUtf8(text), channel);
  });
}

void Bus::NotifyLinks(bool iUp) {
  Deliver([this, iUp] {
    std::vector<std::shared_ptr<NodeSlot>> slots;
    {
      std::lock_guard<std::mutex> guard(lock_);
      // Collected when the job runs, so nodes launched after the link changed but before this
      // point are told too. The handlers then run without lock_ and may launch or unlaunch nodes.
      for (auto& entry : nodes_) slots.push_back(entry.second);
    }
    for (const std::shared_ptr<NodeSlot>& slot : slots) {
      std::lock_guard<std::recursive_mutex> use(slot->use);
      Node* node = slot->node;
      if (!node) continue;
      if (iUp)
        node->OnHypervisorConnect();
      else
        node->OnHypervisorDisconnect();
    }
  });
}

void Bus::RunDelivery() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock<std::mutex> guard(deliveryLock_);
      deliveryReady_.wait(guard, [this] { return deliveryStopped_ || !deliveries_.empty(); });
      // Stopping wins over jobs still in the queue.
      if (deliveryStopped_) return;
      job = std::move(deliveries_.front());
      deliveries_.pop_front();
    }
    try {
      // Run with deliveryLock_ released, so that a handler can send and thereby queue further
      // jobs. An exception must not leave this thread's function, as that would end the whole
      // process.
      job();
    } catch (const std::exception& error) {
      Log(kLogError, kSource, std::string("A node's handler threw: ") + error.what());
    } catch (...) {
      Log(kLogError, kSource, "A node's handler threw");
    }
  }
}

}  // namespace HX
