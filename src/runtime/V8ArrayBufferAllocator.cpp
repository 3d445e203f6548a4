#include <cstdlib>

#include "ES/V8Universe.h"

namespace ES {

void* V8ArrayBufferAllocator::Allocate(size_t length) { return length ? std::calloc(length, 1) : nullptr; }
void* V8ArrayBufferAllocator::AllocateUninitialized(size_t length) { return length ? std::malloc(length) : nullptr; }
void V8ArrayBufferAllocator::Free(void* data, size_t) {
  if (data) std::free(data);
}

}  // namespace ES
