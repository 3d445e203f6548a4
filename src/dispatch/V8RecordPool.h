// The destruction records of one world's native objects, carved from chunks that go back to the
// system as soon as none of their records is in use: scripts make and drop wrappers by the
// million, and neither the allocation per wrapper nor the freed records should outlive them.
#pragma once

#include <cstddef>

#include "ES/V8World.h"

namespace ES {

class V8RecordPool {
 public:
  V8RecordPool() = default;
  V8RecordPool(const V8RecordPool&) = delete;
  V8RecordPool& operator=(const V8RecordPool&) = delete;
  // Gives every chunk back. Records still in use then belong to an isolate that is gone: their
  // handles are not touched.
  ~V8RecordPool();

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

  Chunk* open_ = nullptr;  // chunks with a free slot
  Chunk* full_ = nullptr;  // chunks without one
  Chunk* spare_ = nullptr;  // one empty chunk kept, so that a make-and-drop loop does not map each time
};

}  // namespace ES
