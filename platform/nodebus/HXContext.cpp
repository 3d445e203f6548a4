/*
 * Ties hypervisors, contexts and launchers together around a shared Bus, and holds the
 * hypervisor's settings. A Hypervisor creates and owns a Bus and records it in its context's
 * state; NodesLauncher finds it there and launches nodes on it. The other hypervisor calls pass on
 * to the bus, with Start checking the ports first. Since the context's pointer is weak, the bus is
 * not kept alive by contexts.
 */
#include <mutex>

#include "HX/Context.h"
#include "HX/Hypervisor.h"
#include "HX/Node.h"
#include "HXBus.h"
#include "HXLog.h"
#include "MOX/MOXSockets.h"

namespace HX {

// Shared by all copies of a Context, so a hypervisor made on one copy is found through another.
// The lock guards bus; id is set once and read without it.
struct Context::State {
  explicit State(int iId) : id(iId) {}
  int id;
  std::mutex lock;
  std::weak_ptr<Bus> bus;  // the hypervisor made on this context
};

Context::Context(int iId) : state_(std::make_shared<State>(iId)) {}
Context::Context(const Context& iOther) = default;
Context& Context::operator=(const Context& iOther) = default;
Context::~Context() {}

int Context::GetId() const { return state_->id; }

// Messages may have 8 << 20 = 8388608 bytes by default, and pending ones four times that together.
// The timeout is in milliseconds, so 10000 is ten seconds.
HypervisorSettings::HypervisorSettings()
    : socketPort_(0),
      webSocketPort_(kDefaultWebSocketPort),
      address_(MOXSockets::kLoopbackAddress),
      maxMessageSize_(8u << 20),
      maxConnections_(64),
      maxPendingBytes_(32u << 20),
      timeout_(10000) {}

void HypervisorSettings::SetSocketPort(int iPort) { socketPort_ = iPort; }
void HypervisorSettings::SetWebSocketPort(int iPort) { webSocketPort_ = iPort; }
void HypervisorSettings::SetAddress(const char* iAddress) {
  address_ = iAddress ? iAddress : MOXSockets::kLoopbackAddress;
}
// At least 1, because a stream connection accepts lengths from 1 to this value and would refuse
// every message at 0.
void HypervisorSettings::SetMaxMessageSize(std::size_t iBytes) { maxMessageSize_ = iBytes > 0 ? iBytes : 1; }
void HypervisorSettings::SetMaxConnections(int iCount) { maxConnections_ = iCount > 0 ? iCount : 1; }
void HypervisorSettings::SetMaxPendingBytes(std::size_t iBytes) { maxPendingBytes_ = iBytes; }
void HypervisorSettings::SetTimeout(int iMilliseconds) { timeout_ = iMilliseconds > 0 ? iMilliseconds : 1; }

Hypervisor::Hypervisor(const Context& iContext)
    : context_(iContext), bus_(std::make_shared<Bus>(HypervisorSettings(), false)) {
  std::lock_guard<std::mutex> guard(context_.state_->lock);
  // The newest hypervisor on a context takes the place of an earlier one, and later launches go to
  // its bus.
  context_.state_->bus = bus_;
}

Hypervisor::Hypervisor(const Context& iContext, const HypervisorSettings& iSettings)
    : context_(iContext), bus_(std::make_shared<Bus>(iSettings, true)) {
  std::lock_guard<std::mutex> guard(context_.state_->lock);
  context_.state_->bus = bus_;
}

Hypervisor::~Hypervisor() {
  bus_->Shutdown();
  std::lock_guard<std::mutex> guard(context_.state_->lock);
  // The entry is cleared only if it is still this hypervisor's bus; a newer hypervisor on the same
  // context stays registered.
  if (context_.state_->bus.lock() == bus_) context_.state_->bus.reset();
}

void Hypervisor::ListenOnWebSocket() { bus_->ListenOnWebSocket(); }

// Both ports are checked before the bus starts anything, since the listener narrows them to 16
// bits. On a bad port oPort is -1 as well as the result.
int Hypervisor::Start(int& oPort) {
  const HypervisorSettings& settings = bus_->Settings();
  for (int port : {settings.GetSocketPort(), settings.GetWebSocketPort()}) {
    if (port < 0 || port > 65535) {
      oPort = -1;
      Log(kLogError, "HXHypervisor", "Cannot start the hypervisor: " + std::to_string(port) + " is not a port");
      return -1;
    }
  }
  return bus_->Start(oPort);
}

int Hypervisor::Start() {
  int port;
  return Start(port);
}

int Hypervisor::Link(const MOXUnicodeString& iAddress, int iPort) {
  return bus_->Link(iAddress.ConvertToChar(), iPort, false);
}

int Hypervisor::LinkWebSocket(const MOXUnicodeString& iAddress, int iPort) {
  return bus_->Link(iAddress.ConvertToChar(), iPort, true);
}

int Hypervisor::GetSocketPort() const { return bus_->GetSocketPort(); }
int Hypervisor::GetWebSocketPort() const { return bus_->GetWebSocketPort(); }

bool NodesLauncher::Launch(Node& ioNode) {
  std::shared_ptr<Bus> bus;
  {
    std::lock_guard<std::mutex> guard(context_.state_->lock);
    // The lock is held just long enough to take a shared pointer, which then keeps the bus alive
    // through the launch.
    bus = context_.state_->bus.lock();
  }
  if (!bus) {
    Log(kLogError, "HXNode",
        std::string("Cannot launch the node \"") + ioNode.GetName().ConvertToChar() +
            "\": its context has no hypervisor");
    return false;
  }
  return bus->Launch(ioNode);
}

}  // namespace HX
