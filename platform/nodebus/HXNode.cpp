/*
 * The node side of the bus: naming other nodes, subscribing, sending, publishing and answering. A
 * Node acts only through its slot, which leads to the bus it was launched on, while a NodeId
 * carries the route to another node. Connect obtains that route and puts a NodeId in a pool, from
 * which Select hands it out for Subscribe or SendText. Buses are held weakly here and locked for
 * the length of a call, so a call after the bus has gone fails instead of reaching it.
 */
#include "HX/Node.h"
#include "HXBus.h"
#include "HXLog.h"

namespace HX {

namespace {
const char kSource[] = "HXNode";
}

NodeId::NodeId() {}
NodeId::NodeId(const NodeId& iOther) = default;
NodeId& NodeId::operator=(const NodeId& iOther) = default;
NodeId::~NodeId() {}

NodeId::NodeId(const MOXUnicodeString& iName, std::shared_ptr<Route> iRoute)
    : name_(iName), utf8Name_(iName.ConvertToChar()), route_(std::move(iRoute)) {}

// Gives the first node found. Connecting to A and then B with the same pool still selects A; an
// empty pool leaves oId untouched.
bool NodePool::Select(NodeId& oId) const {
  if (ids_.empty()) return false;
  oId = ids_.front();
  return true;
}

Channel::Channel(const NodeId& iSender, const MOXUnicodeString& iTopic, const std::string& iReceiver)
    : sender_(iSender), topic_(iTopic), receiver_(iReceiver) {}

// The roles are swapped: the answer goes to the original sender and names the original receiver as
// its source. It fails with -1 if the sender has no route or its bus is gone.
int Channel::AnswerText(const MOXUnicodeString& iText) {
  if (!sender_.route_) return -1;
  std::shared_ptr<Bus> bus = sender_.route_->bus.lock();
  if (!bus) return -1;
  return bus->Send(*sender_.route_, sender_.utf8Name_, receiver_, std::string(), iText.ConvertToChar());
}

Node::Node(const MOXUnicodeString& iName) : name_(iName), utf8Name_(iName.ConvertToChar()) {}

Node::~Node() { Unlaunch(); }

int Node::OnTextMessage(const MOXUnicodeString&, Channel&) { return 0; }
void Node::OnHypervisorConnect() {}
void Node::OnHypervisorDisconnect() {}

// The slot may be replaced while another thread reads it, hence the atomic load. Callers take one
// copy and use it throughout, so their checks and uses concern the same slot.
std::shared_ptr<NodeSlot> Node::Slot() const { return std::atomic_load(&slot_); }

bool Node::IsLaunched() const {
  std::shared_ptr<NodeSlot> slot = Slot();
  return slot && slot->node && !slot->bus.expired();
}

void Node::Unlaunch() {
  std::shared_ptr<NodeSlot> slot = Slot();
  if (!slot) return;
  // A living bus does the unlaunching itself. If it is gone, there is only the node's own slot
  // left to clear.
  if (std::shared_ptr<Bus> bus = slot->bus.lock())
    bus->Unlaunch(*this);
  else
    std::atomic_store(&slot_, std::shared_ptr<NodeSlot>());
}

// Returns a shared pointer so the bus outlives the caller's operation; null means the failure has
// already been logged.
std::shared_ptr<Bus> Node::LaunchedOn(const char* iOperation) const {
  std::shared_ptr<NodeSlot> slot = Slot();
  std::shared_ptr<Bus> bus = slot && slot->node ? slot->bus.lock() : nullptr;
  if (!bus)
    Log(kLogError, kSource,
        std::string("The node \"") + utf8Name_ + "\" cannot " + iOperation + ": it is not launched");
  return bus;
}

int Node::Connect(const MOXUnicodeString& iName, NodePool& ioPool) {
  std::shared_ptr<Bus> bus = LaunchedOn("connect");
  if (!bus) return -1;
  std::shared_ptr<Route> route;
  if (bus->Connect(iName.ConvertToChar(), route) != 0) {
    Log(kLogError, kSource,
        std::string("The node \"") + utf8Name_ + "\" finds no node named \"" + iName.ConvertToChar() + "\"");
    return -1;
  }
  // Reached only when a route was found, so a failed connect leaves the pool unchanged.
  ioPool.ids_.push_back(NodeId(iName, route));
  return 0;
}

int Node::Subscribe(const NodeId& iPublisher, const MOXUnicodeString& iTopic) {
  std::shared_ptr<Bus> bus = LaunchedOn("subscribe");
  if (!bus || !iPublisher.route_) return -1;
  // Subscribe and Unsubscribe make the same bus call; the last argument, true or false, tells them
  // apart.
  return bus->Subscribe(*iPublisher.route_, iPublisher.utf8Name_, iTopic.ConvertToChar(), utf8Name_, true);
}

int Node::Unsubscribe(const NodeId& iPublisher, const MOXUnicodeString& iTopic) {
  std::shared_ptr<Bus> bus = LaunchedOn("unsubscribe");
  if (!bus || !iPublisher.route_) return -1;
  return bus->Subscribe(*iPublisher.route_, iPublisher.utf8Name_, iTopic.ConvertToChar(), utf8Name_, false);
}

int Node::SendText(const NodeId& iTarget, const MOXUnicodeString& iText) {
  std::shared_ptr<Bus> bus = LaunchedOn("send");
  if (!bus || !iTarget.route_) return -1;
  return bus->Send(*iTarget.route_, iTarget.utf8Name_, utf8Name_, std::string(), iText.ConvertToChar());
}

// Unlike the other operations, emitting from a node that is not launched is no error: it returns 0
// and logs nothing.
int Node::EmitText(const MOXUnicodeString& iTopic, const MOXUnicodeString& iText) {
  std::shared_ptr<NodeSlot> slot = Slot();
  std::shared_ptr<Bus> bus = slot && slot->node ? slot->bus.lock() : nullptr;
  if (!bus) return 0;
  return bus->Emit(utf8Name_, iTopic.ConvertToChar(), iText.ConvertToChar());
}

NodesLauncher::NodesLauncher(const Context& iContext) : context_(iContext) {}
NodesLauncher::~NodesLauncher() {}

}  // namespace HX
