// The DevTools endpoint of an isolate: HTTP discovery and one WebSocket per target (a world),
// carrying the inspector protocol unchanged to and from a session on the isolate's inspector.
// Its network runs on a thread of its own (Boost.Asio); a second thread serves the sessions'
// messages while the isolate is idle, taking the isolate's lock as any host thread does.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace ES {

class InspectorHost;
// One listening endpoint, kept by the universe's debugging.
class InspectorEndpoint;

// Listens on address:port (null address: 127.0.0.1) for the host's isolate. With waitForClient,
// the isolate's next script run waits for a client to ask Runtime.runIfWaitingForDebugger and
// then stops at its first statement. Null (one log line) when the address is not one or the port
// cannot be bound.
std::shared_ptr<InspectorEndpoint> StartInspectorEndpoint(InspectorHost* host, const char* address, unsigned short port,
                                                          bool waitForClient);
// Closes the connections (their sessions end) and the listener. Any thread.
void StopInspectorEndpoint(const std::shared_ptr<InspectorEndpoint>& endpoint);
// "ws://host:port/<id>" of the named world's target; empty without such a world.
std::string InspectorEndpointAddress(const std::shared_ptr<InspectorEndpoint>& endpoint, const std::string& worldName);
// A script is about to run, the isolate's lock held: waits for a client when asked to.
void InspectorEndpointBeforeScriptRuns(const std::shared_ptr<InspectorEndpoint>& endpoint);
// Whether a DevTools client is attached to one of the endpoint's targets. Any thread.
bool InspectorEndpointHasClients(const std::shared_ptr<InspectorEndpoint>& endpoint);
// Waits, without the isolate's lock (the clients' requests are served meanwhile), until no
// DevTools client is attached or stop() says so, asked every few milliseconds.
void InspectorEndpointWaitForDisconnect(const std::shared_ptr<InspectorEndpoint>& endpoint,
                                        const std::function<bool()>& stop);

}  // namespace ES
