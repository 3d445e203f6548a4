// The broker of one process on the node bus: it holds the process's nodes, listens for other
// processes on a TCP port (and on a web-socket port when asked) and links to hypervisors of
// other processes, so that nodes reach each other by name. Message format: platform/nodebus/README.md.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "HX/Context.h"
#include "MOX/MOXUnicodeString.h"

namespace HX {

class HypervisorSettings {
 public:
  // The web-socket port of a hypervisor whose host sets none.
  static constexpr int kDefaultWebSocketPort = 2099;

  HypervisorSettings();

  // Ports 0 to 65535; 0 asks the system for a free one. Without SetSocketPort the hypervisor
  // still listens, on a port the system chooses.
  void SetSocketPort(int iPort);
  void SetWebSocketPort(int iPort);  // kDefaultWebSocketPort unless set
  // The address both listeners bind to: the loopback address unless the host sets another.
  void SetAddress(const char* iAddress);
  // A message longer than this closes its connection (8 MiB unless set).
  void SetMaxMessageSize(std::size_t iBytes);
  // Connections past this many are closed as they arrive (64 unless set).
  void SetMaxConnections(int iCount);
  // The bytes that started messages on the socket port announce and have not yet delivered,
  // over all connections together; a message whose announced length would pass it closes its
  // connection (32 MiB unless set). A message of at most 64 KiB is not counted: the connection
  // limit bounds those.
  void SetMaxPendingBytes(std::size_t iBytes);
  // How long a started message may take to arrive whole, and how long Link and Connect wait
  // for the other side (milliseconds; 10000 unless set).
  void SetTimeout(int iMilliseconds);

  int GetSocketPort() const { return socketPort_; }
  int GetWebSocketPort() const { return webSocketPort_; }
  const std::string& GetAddress() const { return address_; }
  std::size_t GetMaxMessageSize() const { return maxMessageSize_; }
  int GetMaxConnections() const { return maxConnections_; }
  std::size_t GetMaxPendingBytes() const { return maxPendingBytes_; }
  int GetTimeout() const { return timeout_; }

 private:
  int socketPort_;
  int webSocketPort_;
  std::string address_;
  std::size_t maxMessageSize_;
  int maxConnections_;
  std::size_t maxPendingBytes_;
  int timeout_;
};

class Hypervisor {
 public:
  // A hypervisor that only links to others (it listens on no port).
  explicit Hypervisor(const Context& iContext);
  // A hypervisor that listens on the settings' socket port once started.
  Hypervisor(const Context& iContext, const HypervisorSettings& iSettings);
  // Closes every connection and takes the nodes still launched off the bus.
  ~Hypervisor();
  Hypervisor(const Hypervisor&) = delete;
  Hypervisor& operator=(const Hypervisor&) = delete;

  // Makes the next Start listen on the web-socket port too.
  void ListenOnWebSocket();
  // Starts the bus and its listeners. Negative on failure (a port taken, the hypervisor already
  // started); otherwise 0, and oPort receives the socket port listened on (-1 for none).
  int Start(int& oPort);
  int Start();
  // Links to the hypervisor of another process listening at iAddress:iPort, on its socket port
  // (Link) or its web-socket port (LinkWebSocket). Nodes of this hypervisor then find that
  // hypervisor's nodes by name. 0 on success, negative on failure; needs Start first.
  int Link(const MOXUnicodeString& iAddress, int iPort);
  int LinkWebSocket(const MOXUnicodeString& iAddress, int iPort);

  // The ports listened on, -1 for none.
  int GetSocketPort() const;
  int GetWebSocketPort() const;

 private:
  Context context_;
  std::shared_ptr<Bus> bus_;
};

}  // namespace HX
