// The DevTools endpoint of a universe: HTTP discovery and one WebSocket per target (a world),
// carrying the inspector protocol unchanged to and from a session on the isolate's inspector.
// Its network runs on a thread of its own (Boost.Asio); a second thread serves the sessions'
// messages while the isolate is idle, taking the isolate's lock as any host thread does.
#pragma once

#include <functional>
#include <string>

namespace ES {

class V8Universe;

// Listens on host:port (null host: 127.0.0.1); one endpoint per universe, a second start stops
// the first. With waitForClient, the universe's next script run waits for a client to ask
// Runtime.runIfWaitingForDebugger and then stops at its first statement. False (one log line)
// when the host is not an address or the port cannot be bound.
bool StartInspectorEndpoint(V8Universe* universe, const char* host, unsigned short port, bool waitForClient);
// Closes the connections (their sessions end) and the listener. Any thread.
bool StopInspectorEndpoint(V8Universe* universe);
// "ws://host:port/<id>" of the named world's target; empty without an endpoint or such a world.
std::string InspectorEndpointAddress(V8Universe* universe, const std::string& worldName);
// A script is about to run, the isolate's lock held: waits for a client when asked to.
void InspectorEndpointBeforeScriptRuns(V8Universe* universe);
// Whether a DevTools client is attached to one of the universe's targets. Any thread.
bool InspectorEndpointHasClients(V8Universe* universe);
// Waits, without the isolate's lock (the clients' requests are served meanwhile), until no
// DevTools client is attached or stop() says so, asked every few milliseconds.
void InspectorEndpointWaitForDisconnect(V8Universe* universe, const std::function<bool()>& stop);

}  // namespace ES
