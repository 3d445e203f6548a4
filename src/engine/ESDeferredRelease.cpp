#include "engine/ESDeferredRelease.h"

#include <utility>
#include <vector>

#include <v8.h>

#include "engine/ESCell.h"
#include "engine/ESScopes.h"
#include "engine/UniverseRegistry.h"

namespace ES {

std::atomic<unsigned> g_pendingReleases{0};

namespace {

// Guarded by the universe registry's lock.
std::vector<std::pair<v8::Isolate*, Value::Holder*>>& Pending() {
  static auto* pending = new std::vector<std::pair<v8::Isolate*, Value::Holder*>>;  // used until the process ends
  return *pending;
}

}  // namespace

EReleaseLater ReleaseLater(v8::Isolate* isolate, Value::Holder* cell) {
  // Tested and queued under one lock: a universe leaves the registry before it drains this list
  // for the last time, so no cell is queued for an isolate that is about to go.
  UniverseRegistryLock lock;
  if (!IsCellUniverseAlive(cell)) return kIsolateGone;
  if (v8::Locker::IsLocked(isolate)) return kLockHeld;
  Pending().emplace_back(isolate, cell);
  g_pendingReleases.fetch_add(1, std::memory_order_release);
  return kQueued;
}

void ReleasePendingSlow(v8::Isolate* isolate) {
  UniverseRegistryLock lock;
  auto& pending = Pending();
  unsigned released = 0;
  auto kept = pending.begin();
  for (auto& entry : pending) {
    if (entry.first == isolate) {
      entry.second->Reset();
      DeleteCell(entry.second);
      ++released;
    } else {
      *kept++ = entry;
    }
  }
  pending.erase(kept, pending.end());
  g_pendingReleases.fetch_sub(released, std::memory_order_release);
}

bool ReleaseCell(v8::Isolate* isolate, Value::Holder* cell) {
  // An open batch on the isolate holds its lock, and its universe stands.
  if (BatchHolding(isolate)) {
    cell->Reset();
    DeleteCell(cell);
    return true;
  }
  const EReleaseLater release = cell->IsEmpty() ? kLockHeld : ReleaseLater(isolate, cell);
  if (release == kQueued) return true;
  if (release == kIsolateGone) return false;
  if (!cell->IsEmpty()) {
    IsolateScope scope(isolate);
    cell->Reset();
  }
  DeleteCell(cell);
  return true;
}

}  // namespace ES
