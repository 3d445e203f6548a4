// The heap cell of every value, exception and script handle: one global handle and the life of
// the handle's world. A handle asks the life, not an address, whether its world and universe
// still stand: addresses of freed worlds and isolates are reused.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <new>

#include <v8.h>

#include "ES/ESForward.h"

namespace ES {

// Cleared by the universe's Dispose, under the universe registry's lock.
struct UniverseLife {
  std::atomic<bool> alive{true};
};

// Cleared when the world is disposed or deleted, with its isolate's lock held: a scope that
// holds the lock and finds the world alive may use the world until it lets the lock go.
// Held by the universe's registration of the world and by the cell of every handle that names
// the world; a disposed world's object is deleted with the last of them, so a handle never
// names freed memory.
struct WorldLife {
  WorldLife(v8::Isolate* isolate, std::shared_ptr<UniverseLife> universe) : isolate(isolate), universe(universe) {}
  ~WorldLife();
  WorldLife(const WorldLife&) = delete;
  WorldLife& operator=(const WorldLife&) = delete;
  bool IsAlive() const { return alive.load(std::memory_order_acquire) && universe->alive.load(std::memory_order_acquire); }

  std::atomic<bool> alive{true};
  v8::Isolate* isolate;
  std::shared_ptr<UniverseLife> universe;
  // The disposed world, once the universe has let it go.
  World* disposed = nullptr;
};

template <class T>
struct Cell : CopyablePersistent<T> {
  std::shared_ptr<WorldLife> life;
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

// The life of a world, shared by the cells of its handles; null for a null world.
std::shared_ptr<WorldLife> LifeOf(World* world);

// Cells of every kind share one size; their memory comes from a small pool of the calling
// thread, since handles are made and dropped at the rate of the operations that answer them.
constexpr size_t kCellSize = sizeof(Cell<v8::Value>);
constexpr unsigned kCellPoolLimit = 256;
struct CellPool {
  void* head;
  unsigned count;
};
extern thread_local CellPool t_cellPool __attribute__((tls_model("initial-exec")));
void* TakeCellMemorySlow();
void GiveCellMemorySlow(void* memory);

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ES_CELL_POOL_POISON 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ES_CELL_POOL_POISON 1
#endif

// Under the address sanitizer every pooled cell is poisoned, and only the slow forms touch it.
#ifdef ES_CELL_POOL_POISON
inline void* TakeCellMemory() { return TakeCellMemorySlow(); }
inline void GiveCellMemory(void* memory) { GiveCellMemorySlow(memory); }
#else
inline void* TakeCellMemory() {
  CellPool& pool = t_cellPool;
  if (!pool.head) return TakeCellMemorySlow();
  void* memory = pool.head;
  pool.head = *static_cast<void**>(memory);
  --pool.count;
  return memory;
}
// The first kept cell and a full pool take the slow way.
inline void GiveCellMemory(void* memory) {
  CellPool& pool = t_cellPool;
  if (pool.count == 0 || pool.count >= kCellPoolLimit) return GiveCellMemorySlow(memory);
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
  return cell;
}

template <class T>
void DeleteCell(CopyablePersistent<T>* holder) {
  Cell<T>* cell = CellOf(holder);
  cell->~Cell<T>();
  GiveCellMemory(cell);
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
