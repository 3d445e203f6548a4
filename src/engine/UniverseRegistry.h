// The process-wide registry of initialised universes, for the units that must test an isolate's
// liveness and act on it in one step.
#pragma once

namespace v8 {
class Isolate;
}

namespace ES {

// Holds the registry's lock while it lives. The lock also guards the handles waiting for
// release (ESDeferredRelease.cpp), so a handle is queued only for an isolate still registered.
class UniverseRegistryLock {
 public:
  UniverseRegistryLock();
  ~UniverseRegistryLock();
  UniverseRegistryLock(const UniverseRegistryLock&) = delete;
  UniverseRegistryLock& operator=(const UniverseRegistryLock&) = delete;
};

// Whether a registered universe owns the isolate; the caller holds a UniverseRegistryLock.
bool IsIsolateRegistered(v8::Isolate* isolate);

}  // namespace ES
