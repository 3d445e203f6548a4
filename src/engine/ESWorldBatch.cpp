#include <cstdint>
#include <cstring>
#include <memory>

#include "ES/WorldBatch.h"
#include "engine/ESCell.h"
#include "engine/ESScopes.h"

namespace ES {

// A small table by a hash of the text: a name evicts the one in its slot.
struct BatchNames {
  static constexpr size_t kSlots = 64;
  static constexpr size_t kLongest = 32;
  struct Entry {
    size_t length = 0;
    char16_t text[kLongest];
    v8::Global<v8::String> name;
  };
  Entry entries[kSlots];
};

bool BatchName(const OpenBatch& batch, const char16_t* text, size_t length, v8::Local<v8::String>* result) {
  if (length == 0 || length > BatchNames::kLongest) return false;
  BatchNames* names = batch.names;
  if (!names) names = const_cast<OpenBatch&>(batch).names = new BatchNames();
  uint32_t hash = 2166136261u;
  for (size_t i = 0; i < length; ++i) hash = (hash ^ text[i]) * 16777619u;
  BatchNames::Entry& entry = names->entries[hash % BatchNames::kSlots];
  v8::Isolate* isolate = batch.isolate;
  if (entry.length == length && std::memcmp(entry.text, text, length * sizeof(char16_t)) == 0) {
    *result = entry.name.Get(isolate);
    return true;
  }
  v8::Local<v8::String> made;
  if (!v8::String::NewFromTwoByte(isolate, reinterpret_cast<const uint16_t*>(text), v8::NewStringType::kInternalized,
                                  static_cast<int>(length))
           .ToLocal(&made))
    return false;
  entry.length = length;
  std::memcpy(entry.text, text, length * sizeof(char16_t));
  entry.name.Reset(isolate, made);
  *result = made;
  return true;
}

namespace {

// Batches close in the reverse order of their opening; one closed out of order is only taken out
// of its thread's chain.
template <class Entry>
void Unlink(Entry*& innermost, Entry* entry) {
  for (Entry** link = &innermost; *link; link = &(*link)->outer)
    if (*link == entry) {
      *link = entry->outer;
      return;
    }
}

}  // namespace

// The batch's world scope, and its entry in this thread's open batches while the scope is usable.
class WorldBatch::Held {
 public:
  explicit Held(World* world)
      : scope(world),
        open{world,
             scope.GetIsolate(),
             LifeReference::Share(LifeOf(world)),
             scope.GetContext(),
             scope.IsUsable() ? scope.GetContext()->Global() : v8::Local<v8::Object>(),
             nullptr,
             nullptr},
        stock{open.life.get(), 0, nullptr} {
    if (!scope.IsUsable()) return;
    open.outer = t_openBatch;
    t_openBatch = &open;
    stock.outer = t_lifeStock;
    t_lifeStock = &stock;
  }
  ~Held() {
    if (!scope.IsUsable()) return;
    delete open.names;  // the isolate is still held
    Unlink(t_openBatch, &open);
    Unlink(t_lifeStock, &stock);
    if (stock.count) ReleaseLife(stock.life, stock.count);  // the batch's own reference remains
  }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;

  WorldScope scope;
  OpenBatch open;
  LifeStock stock;
};

WorldBatch::WorldBatch(World* world) : held_(world ? new Held(world) : nullptr) {}

WorldBatch::~WorldBatch() { delete held_; }

bool WorldBatch::IsOpen() const { return held_ && held_->scope.IsUsable(); }

}  // namespace ES
