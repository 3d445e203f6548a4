#include "engine/ESDeferredRelease.h"

#include <v8.h>

#include <utility>
#include <vector>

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
// The gone are freed after the registry's lock is let go: the last cell of a disposed world deletes
// the world, which asks the registry.
void HandOverThreadPending() {
  ThreadReleases& releases = t_releases;
  Value::Holder* gone[kThreadReleases];
  unsigned count = 0;
  {
    UniverseRegistryLock lock;
    for (unsigned i = 0; i < releases.count; ++i) {
      const ThreadReleases::Entry& entry = releases.entries[i];
      if (IsCellUniverseAlive(entry.cell)) {
        Pending().emplace_back(entry.isolate, entry.cell);
        g_pendingReleases.fetch_add(1, std::memory_order_release);
      } else {
        gone[count++] = entry.cell;
      }
    }
    releases.count = 0;
  }
  for (unsigned i = 0; i < count; ++i) ForgetCell(gone[i]);
}

// Hands the thread's waiting cells over when the thread ends; made with its first queued cell.
struct ThreadEnd {
  ~ThreadEnd() {
    HandOverThreadPending();
    t_releases.ended = true;
  }
};

}  // namespace

// Both lists give up their cells of the isolate before any is released: the release of a cell
// that names a disposed world for the last time deletes the world, whose destructor opens scopes
// that come back here.
void ReleaseThreadPending(v8::Isolate* isolate) {
  ThreadReleases& releases = t_releases;
  Value::Holder* taken[kThreadReleases];
  unsigned count = 0, kept = 0;
  for (unsigned i = 0; i < releases.count; ++i) {
    const ThreadReleases::Entry entry = releases.entries[i];
    if (entry.isolate == isolate)
      taken[count++] = entry.cell;
    else
      releases.entries[kept++] = entry;
  }
  releases.count = kept;
  for (unsigned i = 0; i < count; ++i) Release(taken[i]);
}

void ReleasePendingSlow(v8::Isolate* isolate) {
  std::vector<Value::Holder*> taken;
  {
    UniverseRegistryLock lock;
    auto& pending = Pending();
    auto kept = pending.begin();
    for (auto& entry : pending) {
      if (entry.first == isolate)
        taken.push_back(entry.second);
      else
        *kept++ = entry;
    }
    pending.erase(kept, pending.end());
    g_pendingReleases.fetch_sub(static_cast<unsigned>(taken.size()), std::memory_order_release);
  }
  // With the isolate's lock held: its universe can not go meanwhile.
  for (Value::Holder* cell : taken) {
    cell->Reset();
    DeleteCell(cell);
  }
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
