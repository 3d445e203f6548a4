#include "engine/ESCell.h"

#ifdef ES_CELL_POOL_POISON
#include <sanitizer/asan_interface.h>
#define ES_POISON(memory) ASAN_POISON_MEMORY_REGION(memory, kCellSize)
#define ES_UNPOISON(memory) ASAN_UNPOISON_MEMORY_REGION(memory, kCellSize)
#else
#define ES_POISON(memory)
#define ES_UNPOISON(memory)
#endif

namespace ES {

namespace {

// Frees the pool when its thread ends, and lets cells dropped later go straight back; made with
// the thread's first kept cell.
struct PoolRelease {
  ~PoolRelease() {
    CellPool& pool = t_cellPool;
    while (void* memory = pool.head) {
      ES_UNPOISON(memory);
      pool.head = *static_cast<void**>(memory);
      ::operator delete(memory);
    }
    pool.count = kCellPoolLimit;
  }
};

}  // namespace

thread_local LifeStock* t_lifeStock __attribute__((tls_model("initial-exec"))) = nullptr;
thread_local CellPool t_cellPool __attribute__((tls_model("initial-exec"))) = {nullptr, 0, false};

void* TakeCellMemorySlow() {
  CellPool& pool = t_cellPool;
  void* memory = pool.head;
  if (!memory) return ::operator new(kCellSize);
  ES_UNPOISON(memory);
  pool.head = *static_cast<void**>(memory);
  --pool.count;
  return memory;
}

void GiveCellMemorySlow(void* memory) {
  CellPool& pool = t_cellPool;
  if (pool.count >= kCellPoolLimit) {
    ::operator delete(memory);
    return;
  }
  if (!pool.released) {
    thread_local PoolRelease release;
    (void)release;
    pool.released = true;
  }
  *static_cast<void**>(memory) = pool.head;
  ES_POISON(memory);
  pool.head = memory;
  ++pool.count;
}

}  // namespace ES
