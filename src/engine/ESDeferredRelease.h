// Value handles destroyed by a thread that does not hold their isolate's lock are not released
// at once: taking the lock only to drop a handle would cost as much as the operation that made
// it. They wait until the next scope of the same thread on that isolate, which holds the lock
// anyway; a thread that keeps many waiting, or ends, hands them to a list that the next scope of
// any thread on that isolate empties.
#pragma once

#include <atomic>

#include "ES/Value.h"

namespace ES {

// The one release of a handle's cell, for the destructors of values, exceptions and scripts (whose
// cells share the layout of a value's): now inside a batch on the isolate, else queued. False when
// the universe is gone and the cell was left alone: the caller reports the leak in its own words.
bool ReleaseCell(v8::Isolate* isolate, Value::Holder* cell);

// The cells this thread queued, waiting for a scope of the thread on their isolate.
constexpr unsigned kThreadReleases = 64;
struct ThreadReleases {
  struct Entry {
    v8::Isolate* isolate;
    Value::Holder* cell;
  };
  Entry entries[kThreadReleases];
  unsigned count;
  bool ended;  // the thread is ending: cells go to the shared list at once
};
extern thread_local ThreadReleases t_releases __attribute__((tls_model("initial-exec")));

// Release the cells waiting for this isolate; called with the isolate's lock held.
void ReleaseThreadPending(v8::Isolate* isolate);
void ReleasePendingSlow(v8::Isolate* isolate);
extern std::atomic<unsigned> g_pendingReleases;
inline void ReleasePending(v8::Isolate* isolate) {
  if (t_releases.count != 0) ReleaseThreadPending(isolate);
  if (g_pendingReleases.load(std::memory_order_acquire) != 0) ReleasePendingSlow(isolate);
}

}  // namespace ES
