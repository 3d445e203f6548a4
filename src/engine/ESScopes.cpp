#include "engine/ESScopes.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

namespace ES {

namespace {

// The engine assumes a stack of about 1 MB below the point where a thread first enters it.
// Threads with less (or unknown bounds) get a limit inside their own stack, with room left for
// the native frames below the last script frame.
const size_t kEngineAssumedStack = 1024 * 1024;

uintptr_t ComputeStackLimit() {
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) != 0) return 0;
  void* low = nullptr;
  size_t size = 0;
  int read = pthread_attr_getstack(&attributes, &low, &size);
  pthread_attr_destroy(&attributes);
  if (read != 0 || !low || size >= 2 * kEngineAssumedStack) return 0;
  size_t reserve = std::min<size_t>(size / 4, 256 * 1024);
  return reinterpret_cast<uintptr_t>(low) + reserve;
}

// Long enough for a waiting thread to wake and take the lock, short enough that a hand-over
// nobody takes (the waiter went elsewhere) costs the releasing thread little.
const auto kHandOverBudget = std::chrono::milliseconds(2);

}  // namespace

// One per isolate, found by address in a small table that is never emptied: a reused address
// only inherits counters, which are read as differences. Isolates beyond the table's size are
// handed over as the engine's lock does it.
struct HandOverTurn::Slot {
  std::atomic<v8::Isolate*> isolate{nullptr};
  std::atomic<int> waiting{0};
  std::atomic<uint64_t> taken{0};
};

namespace {

HandOverTurn::Slot* SlotOf(v8::Isolate* isolate) {
  static constexpr size_t kSlots = 256;
  static HandOverTurn::Slot slots[kSlots];
  size_t start = (reinterpret_cast<uintptr_t>(isolate) >> 4) % kSlots;
  for (size_t probe = 0; probe < kSlots; ++probe) {
    HandOverTurn::Slot& slot = slots[(start + probe) % kSlots];
    v8::Isolate* held = slot.isolate.load(std::memory_order_acquire);
    if (held == isolate) return &slot;
    if (!held && slot.isolate.compare_exchange_strong(held, isolate)) return &slot;
    if (held == isolate) return &slot;
  }
  return nullptr;
}

}  // namespace

HandOverTurn::HandOverTurn(v8::Isolate* isolate, bool outermost) : slot_(outermost ? SlotOf(isolate) : nullptr) {
  if (slot_) slot_->waiting.fetch_add(1, std::memory_order_acq_rel);
}

void HandOverTurn::Taken() {
  if (!slot_) return;
  slot_->waiting.fetch_sub(1, std::memory_order_acq_rel);
  slot_->taken.fetch_add(1, std::memory_order_acq_rel);
}

HandOverTurn::~HandOverTurn() {
  if (!slot_ || slot_->waiting.load(std::memory_order_acquire) == 0) return;
  const uint64_t seen = slot_->taken.load(std::memory_order_acquire);
  const auto until = std::chrono::steady_clock::now() + kHandOverBudget;
  while (slot_->taken.load(std::memory_order_acquire) == seen && slot_->waiting.load(std::memory_order_acquire) > 0 &&
         std::chrono::steady_clock::now() < until)
    std::this_thread::yield();
}

void OnLockTaken(v8::Isolate* isolate) {
  // 1: computed, nothing to set (a large stack); otherwise the limit for this thread.
  thread_local uintptr_t limit = 0;
  if (limit == 0) {
    limit = ComputeStackLimit();
    if (limit == 0) limit = 1;
  }
  if (limit != 1) isolate->SetStackLimit(limit);
}

}  // namespace ES
