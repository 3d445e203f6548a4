// The destruction records of one world's native objects, carved from mapped chunks. Scripts make
// and drop wrappers by the million: a record costs no allocation, and the chunks that the engine's
// collections emptied are kept for the next wrappers until a full collection, after which they go
// back to the system, so that the freed records do not stay resident.
#pragma once

#include <v8.h>

#include <cstddef>

#include "ES/V8World.h"

namespace ES {

class V8RecordPool {
 public:
  // Watches the isolate's full collections; needs its lock.
  explicit V8RecordPool(v8::Isolate* isolate);
  V8RecordPool(const V8RecordPool&) = delete;
  V8RecordPool& operator=(const V8RecordPool&) = delete;
  // Gives every chunk back. Records still in use then belong to an isolate that is gone: their
  // handles are not touched.
  ~V8RecordPool();

  // Stops watching the isolate, before it or the pool goes; needs the isolate's lock.
  void Detach();
  // Gives the empty chunks back.
  void Trim();

  // A zeroed record; null when the system has no memory left.
  V8World::V8DestructorInfos* New();
  // Destroys a record that New gave.
  void Delete(V8World::V8DestructorInfos* record);

 private:
  struct Chunk;
  struct Slot;
  Chunk* NewChunk();
  void Unlink(Chunk* chunk, Chunk*& list);
  void Link(Chunk* chunk, Chunk*& list);

  static void AfterFullCollection(v8::Isolate* isolate, v8::GCType type, v8::GCCallbackFlags flags, void* pool);

  v8::Isolate* isolate_;
  Chunk* open_ = nullptr;   // chunks with records and a free slot
  Chunk* full_ = nullptr;   // chunks without a free slot
  Chunk* empty_ = nullptr;  // chunks without records, until the next full collection
};

}  // namespace ES
