// Nodes: named endpoints on the node bus. A node is launched onto its context's hypervisor,
// receives text messages through its text handler, publishes texts on topics to its
// subscribers, and reaches other nodes (of this process or of a linked one) by name.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "HX/Context.h"
#include "MOX/MOXUnicodeString.h"

namespace HX {

struct Route;
struct NodeSlot;

// Names one node as a sender reaches it: its name and the way to it.
class NodeId {
 public:
  NodeId();
  NodeId(const NodeId& iOther);
  NodeId& operator=(const NodeId& iOther);
  ~NodeId();

  const MOXUnicodeString& GetName() const { return name_; }
  bool IsValid() const { return route_ != nullptr; }

 private:
  friend class Node;
  friend class Channel;
  friend class NodePool;
  friend class Bus;
  NodeId(const MOXUnicodeString& iName, std::shared_ptr<Route> iRoute);

  MOXUnicodeString name_;
  std::string utf8Name_;  // read by the bus's threads, which must not share the string's cache
  std::shared_ptr<Route> route_;
};

// The nodes that Connect found, in the order found.
class NodePool {
 public:
  // The first node found; false when none was.
  bool Select(NodeId& oId) const;
  int GetCount() const { return static_cast<int>(ids_.size()); }

 private:
  friend class Node;
  std::vector<NodeId> ids_;
};

// What a text handler receives besides the text: who sent it, on which topic, and the way back.
class Channel {
 public:
  // Sends a text message to the sender. 0 on success, negative when the sender is gone.
  int AnswerText(const MOXUnicodeString& iText);
  const NodeId& GetSender() const { return sender_; }
  // The topic of a published text; empty for a text sent to this node alone.
  const MOXUnicodeString& GetTopic() const { return topic_; }

 private:
  friend class Bus;
  Channel(const NodeId& iSender, const MOXUnicodeString& iTopic, const std::string& iReceiver);

  NodeId sender_;
  MOXUnicodeString topic_;
  std::string receiver_;
};

class Node {
 public:
  explicit Node(const MOXUnicodeString& iName);
  // Takes the node off the bus. A subclass whose handlers use its own members calls Unlaunch
  // in its own destructor, before those members go.
  virtual ~Node();
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  // Called, one message at a time, on the bus's delivery thread for every text addressed to
  // this node or published on a topic it subscribed to. The result is not used.
  virtual int OnTextMessage(const MOXUnicodeString& iText, Channel& iChannel);
  // Called on the delivery thread when a link of this node's hypervisor to another process's
  // hypervisor comes up or goes down.
  virtual void OnHypervisorConnect();
  virtual void OnHypervisorDisconnect();

  const MOXUnicodeString& GetName() const { return name_; }
  bool IsLaunched() const;
  // Takes the node off the bus; waits for a handler of this node running on another thread.
  // The node can be launched again.
  void Unlaunch();

  // Finds the node named iName, first among this hypervisor's nodes, then on the linked
  // hypervisors in the order linked; adds it to ioPool. 0 when found, negative otherwise.
  int Connect(const MOXUnicodeString& iName, NodePool& ioPool);
  // Asks iPublisher to send this node every text it publishes on iTopic; returns once the
  // publisher's hypervisor has recorded it. 0 on success; negative when this node is not
  // launched or the publisher is unknown or unreachable.
  int Subscribe(const NodeId& iPublisher, const MOXUnicodeString& iTopic);
  int Unsubscribe(const NodeId& iPublisher, const MOXUnicodeString& iTopic);
  // Sends a text message to one node. 0 when sent, negative when it cannot be.
  int SendText(const NodeId& iTarget, const MOXUnicodeString& iText);
  // Publishes a text on a topic to every subscriber; the number of subscribers it went to.
  int EmitText(const MOXUnicodeString& iTopic, const MOXUnicodeString& iText);

 private:
  friend class NodesLauncher;
  friend class Bus;

  std::shared_ptr<Bus> LaunchedOn(const char* iOperation) const;
  std::shared_ptr<NodeSlot> Slot() const;

  MOXUnicodeString name_;
  std::string utf8Name_;
  std::shared_ptr<NodeSlot> slot_;  // set by Launch, cleared by Unlaunch; read and written atomically
};

class NodesLauncher {
 public:
  explicit NodesLauncher(const Context& iContext);
  ~NodesLauncher();

  // Brings a node onto the context's hypervisor. False when the context has no started
  // hypervisor, the node is already launched or another node there has its name.
  bool Launch(Node& ioNode);

 private:
  Context context_;
};

}  // namespace HX
