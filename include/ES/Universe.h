// The engine object of one V8 isolate, and the factories that make universes.
#pragma once

#include <vector>

#include "ES/ESExport.h"
#include "ES/ESForward.h"
#include "MOX/MOXUnicodeString.h"

namespace ES {

class ES_EXPORT Universe {
 public:
  class Factory;

  // Returns the registered world of that name, or creates, initialises and registers a new one.
  // declarationsFrom (may be null) is a binder whose native declarations the new world imports.
  virtual World* CreateWorld(const MOXUnicodeString& name, Binder* declarationsFrom) = 0;
  virtual bool HasWorld(const MOXUnicodeString& name) = 0;
  virtual bool DisposeWorld(const MOXUnicodeString& name) = 0;
  virtual bool StartDebuggerServer(int socketPort, bool waitForConnection) = 0;
  virtual bool StartDebuggerServer(const MOXUnicodeString& nodeName, bool waitForConnection, unsigned webSocketPort,
                                   unsigned socketPort) = 0;
  virtual unsigned GetDebuggerServerPort() = 0;
  virtual bool StopDebuggerServer() = 0;
  // The agent listens on the loopback address only (ES::V8Universe can take another address).
  virtual bool StartDebugAgent(const MOXUnicodeString& threadName, unsigned short port, bool breakAtStart) = 0;
  virtual bool StopDebugAgent() = 0;
  virtual void CollectGarbage() = 0;
  virtual void TerminateExecution() = 0;
  virtual bool IsExecutionTerminating() = 0;
  virtual void DebugBreak() = 0;
  virtual void CancelDebugBreak() = 0;
  virtual bool IsLocked() = 0;
  virtual CpuProfiler* GetCpuProfiler() = 0;
  virtual HeapProfiler* GetHeapProfiler() = 0;
  virtual ~Universe() {}
  // Orderly shutdown; must precede deletion. Dispose the worlds first.
  virtual bool Dispose() = 0;

  // "Google V8, " followed by the engine's version.
  static MOXUnicodeString Description();
  // false: assertion failures of the type kernel show no dialog.
  static void ShowErrorDialogs(bool show);
};

// Makes and deletes universes. Copies share the universes they name; the destructor frees only
// its list, never the universes in it.
class ES_EXPORT Universe::Factory {
 public:
  Universe* New();
  bool Delete(Universe* universe);

 private:
  std::vector<Universe*> universes_;
};

// For an embedder that already owns isolates and contexts: one universe per adopted isolate.
class V8Universe;
class ES_EXPORT ChromiumWorldFactory {
 public:
  World* Get(MOXUnicodeString name, v8::Local<v8::Context>& context);
  bool Has(v8::Local<v8::Context>& context);
  bool Delete(v8::Local<v8::Context>& context);

 private:
  std::vector<V8Universe*> universes_;
};

}  // namespace ES
