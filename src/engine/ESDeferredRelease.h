// Value handles destroyed by a thread that does not hold their isolate's lock are not released
// at once: taking the lock only to drop a handle would cost as much as the operation that made
// it. They wait here until the next scope on that isolate, which holds the lock anyway.
#pragma once

#include <atomic>

#include "ES/Value.h"

namespace ES {

// Cells of values, exceptions and scripts share one layout; exceptions and scripts pass theirs as
// a value's cell.
enum EReleaseLater {
  kQueued,      // the cell is taken over
  kLockHeld,    // the calling thread holds the isolate's lock: release it now
  kIsolateGone  // its universe is gone: the cell is left alone and the caller reports the leak
};
EReleaseLater ReleaseLater(v8::Isolate* isolate, Value::Holder* cell);

// The one release of a handle's cell, for the destructors of values, exceptions and scripts: now
// when the calling thread holds the isolate's lock, else queued. False when the universe is gone
// and the cell was left alone: the caller reports the leak in its own words.
bool ReleaseCell(v8::Isolate* isolate, Value::Holder* cell);

// Releases the cells waiting for this isolate; called with the isolate's lock held.
void ReleasePendingSlow(v8::Isolate* isolate);
extern std::atomic<unsigned> g_pendingReleases;
inline void ReleasePending(v8::Isolate* isolate) {
  if (g_pendingReleases.load(std::memory_order_acquire) != 0) ReleasePendingSlow(isolate);
}

}  // namespace ES
