#include "ES/WorldBatch.h"

#include <memory>

#include "engine/ESCell.h"
#include "engine/ESScopes.h"

namespace ES {

// The batch's world scope, and its entry in this thread's open batches while the scope is usable.
class WorldBatch::Held {
 public:
  explicit Held(World* world)
      : scope(world), life(LifeOf(world)), open{world, scope.GetIsolate(), life.get(), scope.GetContext(), nullptr} {
    if (!scope.IsUsable()) return;
    open.outer = t_openBatch;
    t_openBatch = &open;
  }
  ~Held() {
    if (!scope.IsUsable()) return;
    // Batches close in the reverse order of their opening; one closed out of order is only taken
    // out of the chain.
    for (OpenBatch** link = &t_openBatch; *link; link = &(*link)->outer)
      if (*link == &open) {
        *link = open.outer;
        break;
      }
  }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;

  WorldScope scope;
  std::shared_ptr<WorldLife> life;  // keeps the life the entry points to
  OpenBatch open;
};

WorldBatch::WorldBatch(World* world) : held_(world ? new Held(world) : nullptr) {}

WorldBatch::~WorldBatch() { delete held_; }

bool WorldBatch::IsOpen() const { return held_ && held_->scope.IsUsable(); }

}  // namespace ES
