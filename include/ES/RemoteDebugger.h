// A client that debugs scripts running in another universe or process: it sends debug commands to
// a debugger server on the node bus or to a debug agent's TCP port, and hands every response and
// event to its listener as a typed message.
#pragma once

#include "ES/DebugCommands.h"
#include "ES/DebugMessages.h"
#include "ES/ESExport.h"
#include "MOX/MOXUnicodeString.h"

namespace ES {

class ES_EXPORT RemoteDebuggerListener {
 public:
  // Called on the client's worker thread, one message at a time; the listener owns message.
  virtual void OnDebugMessage(DebugMessage* message) = 0;
  virtual ~RemoteDebuggerListener();
};

class ES_EXPORT RemoteDebugger {
 public:
  // A client that reports to listener; no connection is made yet. Null only when the client's
  // private script engine cannot be set up.
  static RemoteDebugger* New(RemoteDebuggerListener* listener);

  // Disconnects (waiting a few seconds at most for the server's answer) and frees the client.
  // A listener may delete its client inside OnDebugMessage: the client then ends once the
  // listener returns, delivers nothing more and tells a connection still open goodbye without
  // waiting for the answer.
  virtual ~RemoteDebugger() {}
  // Reaches the node nodeName through the hypervisor at hypervisorAddress:port and subscribes to
  // its debug messages. false when already connected or the node cannot be reached.
  virtual bool ConnectToNode(const MOXUnicodeString& hypervisorAddress, const MOXUnicodeString& nodeName, int port) = 0;
  virtual void DisconnectFromNode() = 0;
  // Connects to a debug agent. false when already connected or the connection fails.
  virtual bool ConnectToSocket(const MOXUnicodeString& host, unsigned short port) = 0;
  virtual void DisconnectFromSocket() = 0;
  // Queues command for sending; callable from any thread. The client always takes ownership:
  // without a connection the command is dropped.
  virtual void SendCommand(DebugCommand* command) = 0;
};

}  // namespace ES
