#include "engine/ESScopes.h"

#include <pthread.h>

#include <algorithm>
#include <cstdint>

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

}  // namespace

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
