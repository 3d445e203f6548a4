// The heap cell of every value, exception and script handle: one global handle and the life of
// the handle's world. A handle asks the life, not an address, whether its world and universe
// still stand: addresses of freed worlds and isolates are reused.
#pragma once

#include <v8.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <new>

#include "ES/ESForward.h"
#include "ES/V8World.h"

namespace ES {

// Cleared by the universe's Dispose, under the universe registry's lock.
struct UniverseLife {
  std::atomic<bool> alive{true};
};

// Cleared when the world is disposed or deleted, with its isolate's lock held: a scope that
// holds the lock and finds the world alive may use the world until it lets the lock go.
// Counted by the world until it is disposed and by the cell of every handle that names the world;
// a disposed world's object is deleted with the last of them, so a handle never names freed
// memory. The count is the life's own (not a shared_ptr's): an open batch hands out references
// from a stock it took in one step, since its operations make and drop a cell each.
struct WorldLife {
  WorldLife(v8::Isolate* isolate, std::shared_ptr<UniverseLife> universe) : isolate(isolate), universe(universe) {}
  ~WorldLife();
  WorldLife(const WorldLife&) = delete;
  WorldLife& operator=(const WorldLife&) = delete;
  bool IsAlive() const {
    return alive.load(std::memory_order_acquire) && universe->alive.load(std::memory_order_acquire);
  }

  std::atomic<bool> alive{true};
  std::atomic<long> references{1};  // the maker's
  v8::Isolate* isolate;
  std::shared_ptr<UniverseLife> universe;
  // The disposed world, once the universe has let it go.
  World* disposed = nullptr;
};

inline void RetainLife(WorldLife* life, long count = 1) {
  life->references.fetch_add(count, std::memory_order_relaxed);
}
// Deletes the life, and with it a disposed world, with the last reference.
inline void ReleaseLife(WorldLife* life, long count = 1) {
  if (life->references.fetch_sub(count, std::memory_order_acq_rel) == count) delete life;
}

// One counted reference on a life, for the holders that are not cells.
class LifeReference {
 public:
  static LifeReference Share(WorldLife* life) {
    if (life) RetainLife(life);
    return LifeReference(life);
  }
  LifeReference(LifeReference&& other) noexcept : life_(other.life_) { other.life_ = nullptr; }
  LifeReference& operator=(LifeReference&&) = delete;
  LifeReference(const LifeReference&) = delete;
  LifeReference& operator=(const LifeReference&) = delete;
  ~LifeReference() {
    if (life_) ReleaseLife(life_);
  }
  WorldLife* get() const { return life_; }
  WorldLife* operator->() const { return life_; }

 private:
  explicit LifeReference(WorldLife* life) : life_(life) {}
  WorldLife* life_;
};

template <class T>
struct Cell : CopyablePersistent<T> {
  WorldLife* life = nullptr;  // one reference, taken and given back through AttachLife/DetachLife
  // Whether the use of a dead world's handle was logged (once per cell).
  std::atomic<bool> reported{false};
};

template <class T>
Cell<T>* CellOf(CopyablePersistent<T>* holder) {
  return static_cast<Cell<T>*>(holder);
}
template <class T>
const Cell<T>* CellOf(const CopyablePersistent<T>* holder) {
  return static_cast<const Cell<T>*>(holder);
}

// The life of a world, counted by the cells of its handles; null for a null world. Not counted
// for the caller.
inline WorldLife* LifeOf(World* world) { return world ? static_cast<V8World*>(world)->GetLife() : nullptr; }

// References on one life that the thread's innermost open batch keeps in stock: the cells made
// and dropped inside the batch take and give back their references there, without an atomic
// operation each. The batch gives the stock back when it closes.
struct LifeStock {
  WorldLife* life;
  long count;
  LifeStock* outer;
};
extern thread_local LifeStock* t_lifeStock __attribute__((tls_model("initial-exec")));
constexpr long kLifeStockRefill = 64;

// A cell's reference on its life.
inline void AttachLife(WorldLife* life) {
  LifeStock* stock = t_lifeStock;
  if (stock && stock->life == life) {
    if (stock->count == 0) {
      RetainLife(life, kLifeStockRefill);
      stock->count = kLifeStockRefill;
    }
    --stock->count;
    return;
  }
  RetainLife(life);
}
inline void DetachLife(WorldLife* life) {
  LifeStock* stock = t_lifeStock;
  if (stock && stock->life == life && stock->count < 2 * kLifeStockRefill) {
    ++stock->count;
    return;
  }
  ReleaseLife(life);
}

// Cells of every kind share one size; their memory comes from a small pool of the calling
// thread, since handles are made and dropped at the rate of the operations that answer them.
constexpr size_t kCellSize = sizeof(Cell<v8::Value>);
constexpr unsigned kCellPoolLimit = 256;
struct CellPool {
  void* head;
  unsigned count;
  bool released;  // the pool's memory goes back when the thread ends
};
extern thread_local CellPool t_cellPool __attribute__((tls_model("initial-exec")));
void* TakeCellMemorySlow();
void GiveCellMemorySlow(void* memory);

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ES_CELL_POOL_BYPASSED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ES_CELL_POOL_BYPASSED 1
#endif

// Under the address sanitizer cells come straight from the allocator: its quarantine catches a
// cell used after its release, and the leak checker names the allocation that really leaked (a
// pooled cell would carry the stack of whichever handle first had its memory).
#ifdef ES_CELL_POOL_BYPASSED
inline void* TakeCellMemory() { return ::operator new(kCellSize); }
inline void GiveCellMemory(void* memory) { ::operator delete(memory); }
#else
inline void* TakeCellMemory() {
  CellPool& pool = t_cellPool;
  if (!pool.head) return TakeCellMemorySlow();
  void* memory = pool.head;
  pool.head = *static_cast<void**>(memory);
  --pool.count;
  return memory;
}
// The first kept cell of a thread and a full pool take the slow way.
inline void GiveCellMemory(void* memory) {
  CellPool& pool = t_cellPool;
  if (!pool.released || pool.count >= kCellPoolLimit) return GiveCellMemorySlow(memory);
  *static_cast<void**>(memory) = pool.head;
  pool.head = memory;
  ++pool.count;
}
#endif

// A new empty cell of no world.
template <class T>
Cell<T>* MakeCell() {
  static_assert(sizeof(Cell<T>) == kCellSize, "cells of every kind share one size");
  return new (TakeCellMemory()) Cell<T>();
}

// A new empty cell of world.
template <class T>
CopyablePersistent<T>* NewCell(World* world) {
  Cell<T>* cell = MakeCell<T>();
  cell->life = LifeOf(world);
  if (cell->life) AttachLife(cell->life);
  return cell;
}

// Points a cell at another life (or none).
template <class T>
void SetCellLife(Cell<T>* cell, WorldLife* life) {
  if (cell->life == life) return;
  if (life) AttachLife(life);
  if (cell->life) DetachLife(cell->life);
  cell->life = life;
}

// The life goes last: its last reference deletes a disposed world, whose destructor opens scopes
// that release further cells.
template <class T>
void DeleteCell(CopyablePersistent<T>* holder) {
  Cell<T>* cell = CellOf(holder);
  WorldLife* life = cell->life;
  cell->~Cell<T>();
  GiveCellMemory(cell);
  if (life) DetachLife(life);
}

// Frees a cell whose universe is gone without touching its global handle: the handle's slot went
// with the isolate, and the persistent's destructor would reset it there. The cell's other
// members need no destruction.
template <class T>
void ForgetCell(CopyablePersistent<T>* holder) {
  Cell<T>* cell = CellOf(holder);
  WorldLife* life = cell->life;
  GiveCellMemory(cell);
  if (life) DetachLife(life);
}

// Whether the cell's world and universe stand. A cell without life belongs to no world.
template <class T>
bool IsCellAlive(const CopyablePersistent<T>* holder) {
  const Cell<T>* cell = CellOf(holder);
  return cell->life && cell->life->IsAlive();
}
template <class T>
bool IsCellUniverseAlive(const CopyablePersistent<T>* holder) {
  const Cell<T>* cell = CellOf(holder);
  return cell->life && cell->life->universe->alive.load(std::memory_order_acquire);
}

// Whether a handle holds a value of the world whose life is given (one that stands, under its
// isolate's lock): a world has one life, so the same life is the same world.
template <class T>
bool IsCellOfLife(const CopyablePersistent<T>* holder, const WorldLife* life) {
  return holder && !holder->IsEmpty() && CellOf(holder)->life == life;
}

// Logs, once per cell, that a handle of a dead world was used (and answered as unvalued).
void ReportDeadWorld(const char* source, std::atomic<bool>& reported);

// Valued: the cell holds a script value of a world that stands. A held value of a dead world is
// reported once under source.
template <class T>
bool IsCellValued(const CopyablePersistent<T>* holder, const char* source) {
  if (!holder || holder->IsEmpty()) return false;
  if (IsCellAlive(holder)) return true;
  ReportDeadWorld(source, const_cast<Cell<T>*>(CellOf(holder))->reported);
  return false;
}

}  // namespace ES
