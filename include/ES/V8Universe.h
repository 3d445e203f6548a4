// The universe over one V8 isolate.
#pragma once

#include <v8.h>

#include <map>
#include <memory>

#include "ES/ESExport.h"
#include "ES/Universe.h"

namespace ES {

class V8World;
class UniverseDebugging;
struct UniverseLife;

class ES_EXPORT V8Universe : public Universe {
 public:
  V8Universe();
  // Adopts an embedder's isolate. The layer keeps its debugger's inspector in the isolate's data
  // slot 3: the embedder leaves that slot to it.
  explicit V8Universe(v8::Isolate* isolate);
  ~V8Universe() override;

  World* CreateWorld(const MOXUnicodeString& name, Binder* declarationsFrom) override;
  bool HasWorld(const MOXUnicodeString& name) override;
  bool DisposeWorld(const MOXUnicodeString& name) override;
  bool StartDebuggerServer(int socketPort, bool waitForConnection) override;
  bool StartDebuggerServer(const MOXUnicodeString& nodeName, bool waitForConnection, unsigned webSocketPort,
                           unsigned socketPort) override;
  unsigned GetDebuggerServerPort() override;
  bool StopDebuggerServer() override;
  bool StartDebugAgent(const MOXUnicodeString& threadName, unsigned short port, bool breakAtStart) override;
  // The agent on a numeric IPv4 address of the host's choosing ("0.0.0.0": every interface).
  // Anyone who reaches that address can run code in the universe: only for a network the host
  // trusts. Not virtual, so that the interface's slots stay as they are.
  bool StartDebugAgent(const MOXUnicodeString& threadName, unsigned short port, bool breakAtStart,
                       const MOXUnicodeString& address);
  bool StopDebugAgent() override;
  void CollectGarbage() override;
  void TerminateExecution() override;
  bool IsExecutionTerminating() override;
  void DebugBreak() override;
  void CancelDebugBreak() override;
  bool IsLocked() override;
  CpuProfiler* GetCpuProfiler() override;
  HeapProfiler* GetHeapProfiler() override;
  bool Dispose() override;

  // The DevTools endpoint, beside the legacy protocol's agent and server: HTTP discovery
  // (/json/version, /json/list, /json) and one WebSocket per world carrying the inspector protocol
  // unchanged. host is an address ("localhost" and null: 127.0.0.1); it answers only requests
  // whose Host header is a loopback name or that address. With waitForDebugger, the next script
  // run waits for a client's Runtime.runIfWaitingForDebugger, then stops at its first statement.
  // A second start replaces the endpoint. False, with one log line, when host is not an address
  // or the port cannot be bound.
  bool StartInspector(const char* host, unsigned short port, bool waitForDebugger);
  bool StopInspector();
  // "ws://host:port/<id>": the WebSocket address of the world's target; empty without an endpoint
  // or such a world.
  MOXUnicodeString GetInspectorAddress(const MOXUnicodeString& worldName);

  virtual World* CreateWorldFromContext(const MOXUnicodeString& name, v8::Local<v8::Context> context);
  virtual bool Initialize(bool createIsolate);

  v8::Isolate* GetIsolate() const { return isolate_; }
  // The universe's debuggers, for the layer's own units (the shell); opaque to a host.
  UniverseDebugging* GetDebugging() const { return debugging_.get(); }
  // Shared with its worlds' handles; says whether the universe still stands.
  const std::shared_ptr<UniverseLife>& GetLife() const { return life_; }
  // Consumed by the next Evaluate, Script::Run or host call of a function: breaks into the
  // debugger before running.
  bool TakeBreakOnStart();
  void BreakBeforeRunning();
  // Serves the legacy debug requests queued while the isolate is idle, on the calling thread.
  void ProcessDebugMessages();
  // Stops the running script because the heap is near its limit.
  void StopForHeapLimit();
  // Once the stopped script has unwound: ends the stop, so that the isolate runs scripts again.
  // False when no stop is pending or script frames are still on the stack.
  bool EndHeapLimitStop();
  // Whether a full collection while a world or the universe is disposed can still run a
  // destructor: a native object is bound in one of the worlds, or the isolate is an embedder's,
  // who may hold its own objects weakly. Otherwise the collection would only cost a pause.
  // With the isolate's lock held.
  bool NeedsCollectionAtDispose() const;
  // Whether the calling thread holds the universe's own isolate (an open ES::WorldBatch, or a
  // native callback of one of its scripts): the isolate can not be disposed from there.
  bool IsHeldByThisThread() const;

 private:
  struct WorldEntry {
    World* world;
    v8::Persistent<v8::Context> context;
  };
  typedef std::map<MOXUnicodeString, WorldEntry*> WorldMap;

  void ClearWorlds();

  v8::Isolate* isolate_;
  WorldMap worlds_;
  bool externalIsolate_;
  // The isolate's debuggers (inspector host, legacy channel, DevTools endpoint, server node).
  std::unique_ptr<UniverseDebugging> debugging_;
  HeapProfiler* heapProfiler_;
  CpuProfiler* cpuProfiler_;
  bool breakOnStart_;
  // Set and cleared with the isolate's lock held.
  bool heapLimitStop_;
  std::shared_ptr<UniverseLife> life_;
};

// Whether a live universe owns the isolate (destructors of handles ask before touching V8).
ES_EXPORT bool IsIsolateAlive(v8::Isolate* isolate);

// Throws a RangeError (0), ReferenceError (1), SyntaxError (2), TypeError (3) or Error (any other
// kind) with a printf-formatted message on the current isolate.
ES_EXPORT v8::Local<v8::Value> ThrowScriptError(int kind, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// The array-buffer allocator shared by every isolate a universe creates: zero-filled memory from
// the C heap.
class ES_EXPORT V8ArrayBufferAllocator : public v8::ArrayBuffer::Allocator {
 public:
  void* Allocate(size_t length) override;
  void* AllocateUninitialized(size_t length) override;
  void Free(void* data, size_t length) override;
};

}  // namespace ES
