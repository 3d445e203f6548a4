#include "engine/ESCell.h"

namespace ES {

namespace {

// Frees the pool when its thread ends, and lets cells dropped later go straight back; made with
// the thread's first kept cell.
struct PoolRelease {
  ~PoolRelease() {
    CellPool& pool = t_cellPool;
    while (void* memory = pool.head) {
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
  pool.head = memory;
  ++pool.count;
}

}  // namespace ES
