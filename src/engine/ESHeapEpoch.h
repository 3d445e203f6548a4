// A count of the collections of every universe's heap: a script object stays at its address, and
// no other object takes that address, for as long as the count does not move. A handle may then
// recognise the object its global handle held by the address alone.
#pragma once

#include <v8.h>

#include <atomic>
#include <cstdint>

namespace ES {

extern std::atomic<uint64_t> g_heapEpoch;

// Only collections move objects: the count moves before and after each, of any isolate.
inline uint64_t HeapEpoch() { return g_heapEpoch.load(std::memory_order_relaxed); }

// Counts the collections of the isolate, from its universe's start to its Dispose.
void WatchHeapEpoch(v8::Isolate* isolate);
void UnwatchHeapEpoch(v8::Isolate* isolate);

// The address a global handle holds now (its slot's content); 0 for an empty one. Read with the
// isolate's lock held.
template <class T>
inline uintptr_t HeldAddress(const v8::PersistentBase<T>* handle) {
  if (handle->IsEmpty()) return 0;
  return **reinterpret_cast<const uintptr_t* const*>(handle);
}

}  // namespace ES
