// The debug server on the node bus: one per web-socket port, shared by the universes that start
// it there. Its hypervisor listens on that port and on a socket port; its node
// "DebuggerServerConfigNode" answers "DebuggerNameList" with the names of the attached isolates,
// and each attached isolate has a node of its own that passes requests to the isolate's debug
// channel and publishes its responses and events on the topic "v8DebugMessage".
#pragma once

#include "MOX/MOXUnicodeString.h"

namespace ES {

class V8Universe;
class V8DebugChannel;
class DebuggerServer;

// Attaches the universe's isolate, through its debug channel, to the server of webSocketPort
// (made and started if there is none) under nodeName; socketPort kNoPort lets the system
// choose. Null, with one log line, when the server cannot start or the node cannot be launched (a
// name already taken there).
DebuggerServer* AttachToDebuggerServer(V8Universe* universe, V8DebugChannel* channel, const MOXUnicodeString& nodeName,
                                       unsigned webSocketPort, unsigned socketPort);
// Takes the universe's node off the server and stops its pump before returning; the server goes
// with its last user. The caller may hold the isolate's lock.
void DetachFromDebuggerServer(V8Universe* universe, DebuggerServer* server);
// A socket port not given, or not known.
constexpr unsigned kNoPort = 0xFFFFFFFFu;
// The socket port the server's hypervisor listens on.
unsigned GetDebuggerServerSocketPort(const DebuggerServer* server);

}  // namespace ES
