// TCP connections and listeners over POSIX sockets. Statuses are 0 on success, negative on
// failure.
#pragma once

#include <atomic>

class MOXSockets {
 public:
  // Status of BasicReceive when the peer has closed the connection.
  static constexpr long kClosed = -2;
  // Where listeners bind and connectors connect when the host names no address.
  static constexpr const char* kLoopbackAddress = "127.0.0.1";

  // Adopts iDescriptor (an open, connected socket) when it is not -1; the second argument is
  // the host's socket options, unused here.
  explicit MOXSockets(int iDescriptor = -1, void* iOptions = nullptr);
  ~MOXSockets();  // closes the connection
  MOXSockets(const MOXSockets&) = delete;
  MOXSockets& operator=(const MOXSockets&) = delete;

  // Connects to iHost (a name or an address; null means 127.0.0.1) on iPort, closing any
  // previous connection first.
  long Connect(unsigned short iPort, const char* iHost);
  // Sends all iSize bytes; *oSent (when given) receives how many went out, short only on failure.
  long BasicSend(const void* iData, int iSize, int* oSent);
  // Waits for data and receives what is there, up to iSize bytes. kClosed once the peer has
  // closed the connection (*oReceived is then 0).
  long BasicReceive(void* oData, int iSize, int* oReceived);
  // Closes the connection; a receive blocked on another thread returns.
  long Close();
  // Ends both directions of the connection but keeps its descriptor until Close: a receive
  // blocked on another thread returns, and that thread can be joined before the descriptor
  // goes (so it never reads from a descriptor the system has handed out again).
  long Shutdown();
  int GetDescriptor() const { return descriptor_.load(); }

 private:
  // Atomic: one thread may close while another sends or receives.
  std::atomic<int> descriptor_;
};

class MOXSocketConnector {
 public:
  // iPort 0 asks the system for a free port (GetPort tells which after Declare). iMode is the
  // host's connection mode; every connector here is a blocking TCP listener.
  MOXSocketConnector(unsigned short iPort, int iBacklog, int iMode);
  ~MOXSocketConnector();  // closes the listener
  MOXSocketConnector(const MOXSocketConnector&) = delete;
  MOXSocketConnector& operator=(const MOXSocketConnector&) = delete;

  // Binds to iAddress (null: the loopback address 127.0.0.1; "0.0.0.0" for every interface)
  // and starts listening.
  long Declare(const char* iAddress);
  // Waits for the next connection; *oSocket receives it (the caller deletes it), null on failure.
  long Accept(MOXSockets** oSocket);
  // Stops listening; a pending Accept on another thread returns a failure.
  long Close();
  unsigned short GetPort() const { return port_; }

 private:
  unsigned short port_;
  int backlog_;
  std::atomic<int> descriptor_{-1};
};
