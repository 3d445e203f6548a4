#include "ES/WorldBatch.h"

#include "engine/ESScopes.h"

namespace ES {

class WorldBatch::Held {
 public:
  explicit Held(World* world) : scope(world) {}
  WorldScope scope;
};

WorldBatch::WorldBatch(World* world) : held_(world ? new Held(world) : nullptr) {}

WorldBatch::~WorldBatch() { delete held_; }

bool WorldBatch::IsOpen() const { return held_ && held_->scope.IsUsable(); }

}  // namespace ES
