#include "engine/ESHeapEpoch.h"

namespace ES {

std::atomic<uint64_t> g_heapEpoch{1};

namespace {

void CountCollection(v8::Isolate*, v8::GCType, v8::GCCallbackFlags) {
  g_heapEpoch.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

void WatchHeapEpoch(v8::Isolate* isolate) {
  // Before and after: a collection nested in another's callbacks runs no callbacks of its own,
  // and the outer one's counts cover it for every handle not read inside such a callback.
  isolate->AddGCPrologueCallback(CountCollection);
  isolate->AddGCEpilogueCallback(CountCollection);
}

void UnwatchHeapEpoch(v8::Isolate* isolate) {
  isolate->RemoveGCPrologueCallback(CountCollection);
  isolate->RemoveGCEpilogueCallback(CountCollection);
}

}  // namespace ES
