#include "engine/ESKeptBytes.h"

#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace ES {

namespace {

// One record per kept block: the backing store holds the bytes, whether or not the buffer object
// still does. The record goes with the host's ownership, so it never outlives both.
struct Kept {
  v8::Isolate* isolate;
  std::shared_ptr<v8::BackingStore> store;
};

struct Registry {
  std::mutex lock;
  std::unordered_map<void*, Kept> kept;
};

// Never destroyed: a host may hand bytes back while the process exits.
Registry& Keeping() {
  static Registry* registry = new Registry;
  return *registry;
}

}  // namespace

void KeepBytesForHost(v8::Isolate* isolate, v8::Local<v8::ArrayBuffer> buffer, void* data) {
  // Without an address there is nothing the host could hand back.
  if (!data) return;
  std::shared_ptr<v8::BackingStore> store = buffer->GetBackingStore();
  std::lock_guard<std::mutex> guard(Keeping().lock);
  Keeping().kept.emplace(data, Kept{isolate, std::move(store)});
}

bool GiveBackKeptBytes(void* data) {
  if (!data) return false;
  std::shared_ptr<v8::BackingStore> store;
  {
    std::lock_guard<std::mutex> guard(Keeping().lock);
    auto entry = Keeping().kept.find(data);
    if (entry == Keeping().kept.end()) return false;
    store = std::move(entry->second.store);
    Keeping().kept.erase(entry);
  }
  // Out of the lock: the last reference frees the bytes through their allocator.
  store.reset();
  return true;
}

void ReleaseKeptBytes(v8::Isolate* isolate) {
  std::vector<std::shared_ptr<v8::BackingStore>> released;
  {
    std::lock_guard<std::mutex> guard(Keeping().lock);
    for (auto entry = Keeping().kept.begin(); entry != Keeping().kept.end();) {
      if (entry->second.isolate == isolate) {
        released.push_back(std::move(entry->second.store));
        entry = Keeping().kept.erase(entry);
      } else {
        ++entry;
      }
    }
  }
}

}  // namespace ES
