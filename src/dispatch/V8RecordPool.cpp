/*
 * Hands out fixed-size slots for destruction records from 64 KiB anonymous mappings. A chunk in
 * use sits on one of three lists, open, full or empty, and New and Delete move it as its slots
 * fill and drain. The slot around a record names its chunk, so Delete gets from the bare record
 * address to the right free list without a search. Empty chunks wait for reuse until Trim unmaps
 * them, which the epilogue callback of a mark-sweep collection triggers.
 */
#include "dispatch/V8RecordPool.h"

#include <sys/mman.h>

#include <new>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ES_POOL_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ES_POOL_ASAN 1
#endif
#ifdef ES_POOL_ASAN
#include <sanitizer/asan_interface.h>
// A released record's storage stays poisoned until it is handed out again.
#define ES_POOL_POISON(address, size) ASAN_POISON_MEMORY_REGION(address, size)
#define ES_POOL_UNPOISON(address, size) ASAN_UNPOISON_MEMORY_REGION(address, size)
#else
#define ES_POOL_POISON(address, size) ((void)(address), (void)(size))
#define ES_POOL_UNPOISON(address, size) ((void)(address), (void)(size))
#endif

namespace ES {

namespace {
// Mapped directly, so that an empty chunk leaves the process's resident memory at once.
constexpr size_t kChunkBytes = 64 * 1024;
}  // namespace

// The two links lie outside storage, so they stay readable while the storage of a released record
// is poisoned.
struct V8RecordPool::Slot {
  Chunk* chunk;
  Slot* nextFree;
  alignas(V8World::V8DestructorInfos) unsigned char storage[sizeof(V8World::V8DestructorInfos)];
};

struct V8RecordPool::Chunk {
  Chunk* previous;
  Chunk* next;
  Slot* free;           // released slots
  unsigned int used;    // slots holding a record
  unsigned int carved;  // slots handed out from the untouched rest so far
  unsigned int capacity;

  Slot* Slots() { return reinterpret_cast<Slot*>(reinterpret_cast<unsigned char*>(this) + HeaderBytes()); }
  bool IsFull() const { return !free && carved == capacity; }
  // Rounds the header up to the slots' alignment: a 40-byte header with slots aligned to 16 would
  // put the first slot at byte 48.
  static size_t HeaderBytes() { return (sizeof(Chunk) + alignof(Slot) - 1) / alignof(Slot) * alignof(Slot); }
};

V8RecordPool::V8RecordPool(v8::Isolate* isolate) : isolate_(isolate) {
  if (isolate_) isolate_->AddGCEpilogueCallback(AfterFullCollection, this, v8::kGCTypeMarkSweepCompact);
}

V8RecordPool::~V8RecordPool() {
  for (Chunk* list : {open_, full_, empty_}) {
    while (Chunk* chunk = list) {
      list = chunk->next;
      // Poison belongs to the addresses, not the mapping, so it is lifted before the system can
      // map something else there.
      ES_POOL_UNPOISON(chunk, kChunkBytes);
      munmap(chunk, kChunkBytes);
    }
  }
}

void V8RecordPool::Detach() {
  if (isolate_) isolate_->RemoveGCEpilogueCallback(AfterFullCollection, this);
  isolate_ = nullptr;
}

void V8RecordPool::AfterFullCollection(v8::Isolate*, v8::GCType, v8::GCCallbackFlags, void* pool) {
  static_cast<V8RecordPool*>(pool)->Trim();
}

void V8RecordPool::Trim() {
  while (Chunk* chunk = empty_) {
    empty_ = chunk->next;
    ES_POOL_UNPOISON(chunk, kChunkBytes);
    munmap(chunk, kChunkBytes);
  }
}

V8RecordPool::Chunk* V8RecordPool::NewChunk() {
  void* memory = mmap(nullptr, kChunkBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return nullptr;
  auto* chunk = static_cast<Chunk*>(memory);
  chunk->previous = chunk->next = nullptr;
  chunk->free = nullptr;
  chunk->used = chunk->carved = 0;
  chunk->capacity = static_cast<unsigned int>((kChunkBytes - Chunk::HeaderBytes()) / sizeof(Slot));
  return chunk;
}

void V8RecordPool::Link(Chunk* chunk, Chunk*& list) {
  chunk->previous = nullptr;
  chunk->next = list;
  if (list) list->previous = chunk;
  list = chunk;
}

void V8RecordPool::Unlink(Chunk* chunk, Chunk*& list) {
  if (chunk->previous)
    chunk->previous->next = chunk->next;
  else
    list = chunk->next;
  if (chunk->next) chunk->next->previous = chunk->previous;
  chunk->previous = chunk->next = nullptr;
}

V8World::V8DestructorInfos* V8RecordPool::New() {
  Chunk* chunk = open_;
  if (!chunk) {
    chunk = empty_;
    if (chunk)
      Unlink(chunk, empty_);
    else
      chunk = NewChunk();
    if (!chunk) return nullptr;
    Link(chunk, open_);
  }
  // Released slots go first. With none, the next untouched one is carved: at carved 3 the record
  // gets slot index 3 and carved becomes 4.
  Slot* slot = chunk->free;
  if (slot)
    chunk->free = slot->nextFree;
  else
    slot = &chunk->Slots()[chunk->carved++];
  slot->chunk = chunk;
  ++chunk->used;
  if (chunk->IsFull()) {
    Unlink(chunk, open_);
    Link(chunk, full_);
  }
  ES_POOL_UNPOISON(slot->storage, sizeof(slot->storage));
  return new (slot->storage) V8World::V8DestructorInfos();
}

void V8RecordPool::Delete(V8World::V8DestructorInfos* record) {
  if (!record) return;
  auto* slot = reinterpret_cast<Slot*>(reinterpret_cast<unsigned char*>(record) - offsetof(Slot, storage));
  record->~V8DestructorInfos();
  ES_POOL_POISON(slot->storage, sizeof(slot->storage));
  Chunk* chunk = slot->chunk;
  // Read before the slot joins the free list: a free slot makes IsFull false, and the chunk would
  // then be unlinked from the wrong list.
  const bool wasFull = chunk->IsFull();
  slot->nextFree = chunk->free;
  chunk->free = slot;
  --chunk->used;
  if (wasFull) {
    Unlink(chunk, full_);
    Link(chunk, open_);
  }
  if (chunk->used) return;
  Unlink(chunk, open_);
  // With no record left, carving restarts at slot 0 and the old free list is dropped, so no slot
  // can be handed out twice.
  chunk->free = nullptr;
  chunk->carved = 0;
  ES_POOL_UNPOISON(chunk->Slots(), kChunkBytes - Chunk::HeaderBytes());
  Link(chunk, empty_);
}

}  // namespace ES
