#include "engine/ESScopes.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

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

// The main thread's stack grows up to its resource limit; asking the thread library for its
// bounds would read the process's whole memory map.
bool MainThreadHasLargeStack() {
  if (getpid() != gettid()) return false;
  struct rlimit limit;
  if (getrlimit(RLIMIT_STACK, &limit) != 0) return false;
  return limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= 2 * kEngineAssumedStack;
}

uintptr_t ComputeStackLimit() {
  if (MainThreadHasLargeStack()) return 0;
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

// How long a thread waits for its turn before it competes for the lock as the engine's lock lets
// it: long enough for a waiting thread to wake and take the lock, short enough that a turn
// nobody takes (its holder went on without the lock, through a raw v8::Unlocker) costs little.
const auto kTurnBudget = std::chrono::milliseconds(20);

}  // namespace

// Turns as tickets, one per outermost scope, served in order. Found by isolate address in a
// small table that is never emptied: a reused address only inherits the counters, which stay
// consistent. Isolates beyond the table's size are handed over as the engine's lock does it.
struct HandOverTurn::Slot {
  std::atomic<v8::Isolate*> isolate{nullptr};
  std::atomic<uint64_t> next{0};
  std::atomic<uint64_t> serving{0};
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

// The turns this thread holds, innermost first (a thread may hold several isolates).
thread_local HandOverTurn* t_current __attribute__((tls_model("initial-exec"))) = nullptr;

// Serving only moves forward: a turn served late (after its wait ran out) never takes it back.
void ServeAfter(std::atomic<uint64_t>& serving, uint64_t ticket) {
  uint64_t current = serving.load(std::memory_order_acquire);
  while (current < ticket + 1 && !serving.compare_exchange_weak(current, ticket + 1, std::memory_order_acq_rel)) {
  }
}

}  // namespace

thread_local OpenBatch* t_openBatch __attribute__((tls_model("initial-exec"))) = nullptr;

void HandOverTurn::Take() {
  slot_ = SlotOf(isolate_);
  if (!slot_) return;
  outer_ = t_current;
  t_current = this;
  ticket_ = slot_->next.fetch_add(1, std::memory_order_acq_rel);
  if (slot_->serving.load(std::memory_order_acquire) >= ticket_) return;
  const auto until = std::chrono::steady_clock::now() + kTurnBudget;
  unsigned spins = 0;
  while (slot_->serving.load(std::memory_order_acquire) < ticket_) {
    if (++spins % 64 == 0 && std::chrono::steady_clock::now() >= until) break;
    std::this_thread::yield();
  }
}

void HandOverTurn::Give() {
  ServeAfter(slot_->serving, ticket_);
  t_current = outer_;
}

void PassOnTurn(v8::Isolate* isolate) {
  for (HandOverTurn* turn = t_current; turn; turn = turn->outer_)
    if (turn->isolate_ == isolate) ServeAfter(turn->slot_->serving, turn->ticket_);
}

void OnLockTaken(v8::Isolate* isolate) {
  // 1: computed, nothing to set (a large stack); otherwise the limit for this thread.
  static thread_local uintptr_t limit __attribute__((tls_model("initial-exec"))) = 0;
  if (limit == 0) {
    limit = ComputeStackLimit();
    if (limit == 0) limit = 1;
  }
  if (limit != 1) isolate->SetStackLimit(limit);
}

}  // namespace ES
