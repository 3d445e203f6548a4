/*
 * Ties a shared reference to an array buffer's backing store to the life of the buffer object, by
 * way of a heap record that also holds a weak handle to it. A record leaves the locked set in the
 * weak callback when its buffer is collected, or in the sweep over one isolate's records, and is
 * then freed by the same helper.
 */
#include "engine/ESKeptBytes.h"

#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

namespace ES {

namespace {

struct Kept {
  v8::Isolate* isolate;
  std::shared_ptr<v8::BackingStore> store;
  v8::Global<v8::ArrayBuffer> buffer;
};

struct Registry {
  std::mutex lock;
  std::unordered_set<Kept*> kept;
};

// Never destroyed: weak callbacks may run while the process exits.
Registry& Keeping() {
  static Registry* registry = new Registry;
  return *registry;
}

// V8 requires a weak callback to reset its handle before it returns; in the sweep the reset also
// cancels the callback, which would otherwise get a deleted record.
void Forget(Kept* kept) {
  kept->buffer.Reset();
  delete kept;
}

void OnBufferCollected(const v8::WeakCallbackInfo<Kept>& info) {
  Kept* kept = info.GetParameter();
  {
    std::lock_guard<std::mutex> guard(Keeping().lock);
    Keeping().kept.erase(kept);
  }
  Forget(kept);
}

}  // namespace

void KeepBytesWhileBufferLives(v8::Isolate* isolate, v8::Local<v8::ArrayBuffer> buffer) {
  Kept* kept = new Kept{isolate, buffer->GetBackingStore(), v8::Global<v8::ArrayBuffer>(isolate, buffer)};
  kept->buffer.SetWeak(kept, OnBufferCollected, v8::WeakCallbackType::kParameter);
  std::lock_guard<std::mutex> guard(Keeping().lock);
  Keeping().kept.insert(kept);
}

void ReleaseKeptBytes(v8::Isolate* isolate) {
  std::vector<Kept*> released;
  {
    std::lock_guard<std::mutex> guard(Keeping().lock);
    for (auto entry = Keeping().kept.begin(); entry != Keeping().kept.end();) {
      if ((*entry)->isolate == isolate) {
        released.push_back(*entry);
        entry = Keeping().kept.erase(entry);
      } else {
        ++entry;
      }
    }
  }
  for (Kept* kept : released) Forget(kept);
}

}  // namespace ES
