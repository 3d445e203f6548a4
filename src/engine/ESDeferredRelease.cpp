#include "engine/ESDeferredRelease.h"

#include <utility>
#include <vector>

#include <v8.h>

#include "engine/ESCell.h"
#include "engine/ESScopes.h"
#include "engine/UniverseRegistry.h"

namespace ES {

std::atomic<unsigned> g_pendingReleases{0};
thread_local ThreadReleases t_releases __attribute__((tls_model("initial-exec")));

namespace {

// Guarded by the universe registry's lock.
std::vector<std::pair<v8::Isolate*, Value::Holder*>>& Pending() {
  static auto* pending = new std::vector<std::pair<v8::Isolate*, Value::Holder*>>;  // used until the process ends
  return *pending;
}

// With the isolate's lock held. A cell whose universe went meanwhile only gives its memory back:
// its global handle went with the isolate (which a new universe's isolate may have replaced at
// the same address).
void Release(Value::Holder* cell) {
  if (!IsCellUniverseAlive(cell)) return ForgetCell(cell);
  cell->Reset();
  DeleteCell(cell);
}

// Moves this thread's waiting cells to the shared list. A universe leaves the registry before it
// empties that list for the last time, so no cell is queued there for an isolate that is about to
// go: the cells of a gone universe are dropped instead.
void HandOverThreadPending() {
  ThreadReleases& releases = t_releases;
  UniverseRegistryLock lock;
  for (unsigned i = 0; i < releases.count; ++i) {
    const ThreadReleases::Entry& entry = releases.entries[i];
    if (IsCellUniverseAlive(entry.cell)) {
      Pending().emplace_back(entry.isolate, entry.cell);
      g_pendingReleases.fetch_add(1, std::memory_order_release);
    } else {
      ForgetCell(entry.cell);
    }
  }
  releases.count = 0;
}

// Hands the thread's waiting cells over when the thread ends; made with its first queued cell.
struct ThreadEnd {
  ~ThreadEnd() {
    HandOverThreadPending();
    t_releases.ended = true;
  }
};

}  // namespace

void ReleaseThreadPending(v8::Isolate* isolate) {
  ThreadReleases& releases = t_releases;
  unsigned kept = 0;
  for (unsigned i = 0; i < releases.count; ++i) {
    const ThreadReleases::Entry entry = releases.entries[i];
    if (entry.isolate == isolate)
      Release(entry.cell);
    else
      releases.entries[kept++] = entry;
  }
  releases.count = kept;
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
  if (cell->IsEmpty()) {
    DeleteCell(cell);
    return true;
  }
  // An open batch on the isolate holds its lock, also once its world is gone (its universe can
  // not go while the batch is open).
  const OpenBatch* batch = t_openBatch;
  if (batch && batch->isolate == isolate) {
    cell->Reset();
    DeleteCell(cell);
    return true;
  }
  if (!IsCellUniverseAlive(cell)) return false;
  ThreadReleases& releases = t_releases;
  if (releases.count == kThreadReleases) HandOverThreadPending();
  if (releases.count == 0) {
    thread_local ThreadEnd end;
    (void)end;
  }
  releases.entries[releases.count++] = {isolate, cell};
  if (releases.ended) HandOverThreadPending();
  return true;
}

}  // namespace ES
