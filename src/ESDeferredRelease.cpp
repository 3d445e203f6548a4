#include "ESDeferredRelease.h"

#include <mutex>
#include <utility>
#include <vector>

#include <v8.h>

#include "ES/V8Universe.h"

namespace ES {

std::atomic<unsigned> g_pendingReleases{0};

namespace {

struct PendingCells {
  std::mutex lock;
  std::vector<std::pair<v8::Isolate*, Value::Holder*>> cells;
};

PendingCells& Pending() {
  static PendingCells* pending = new PendingCells;  // used by destructors until the process ends
  return *pending;
}

}  // namespace

EReleaseLater ReleaseLater(v8::Isolate* isolate, Value::Holder* cell) {
  PendingCells& pending = Pending();
  std::lock_guard<std::mutex> guard(pending.lock);
  // Checked under this lock: a universe leaves the registry before it drains this list for the
  // last time, so no cell is queued for an isolate that is about to go.
  if (!IsIsolateAlive(isolate)) return kIsolateGone;
  if (v8::Locker::IsLocked(isolate)) return kLockHeld;
  pending.cells.emplace_back(isolate, cell);
  g_pendingReleases.fetch_add(1, std::memory_order_release);
  return kQueued;
}

void ReleasePendingSlow(v8::Isolate* isolate) {
  PendingCells& pending = Pending();
  std::lock_guard<std::mutex> guard(pending.lock);
  unsigned released = 0;
  auto kept = pending.cells.begin();
  for (auto& entry : pending.cells) {
    if (entry.first == isolate) {
      entry.second->Reset();
      delete entry.second;
      ++released;
    } else {
      *kept++ = entry;
    }
  }
  pending.cells.erase(kept, pending.cells.end());
  g_pendingReleases.fetch_sub(released, std::memory_order_release);
}

}  // namespace ES
