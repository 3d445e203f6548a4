// A batch of value operations on one world from one thread. While a batch is open, the thread
// holds the world's isolate and has its context entered, so every operation of that world's
// handles on this thread nests in the batch instead of taking the isolate's lock and scopes
// again. Other threads' operations on the universe wait until the batch closes (they are
// serialised, as without a batch); calls that wait for asynchronous scripts let the isolate go
// while they wait. Keep batches short when other threads share the universe. Close batches on
// the thread that opened them, innermost first (as scopes do).
#pragma once

#include "ES/ESExport.h"
#include "ES/ESForward.h"

namespace ES {

class ES_EXPORT WorldBatch {
 public:
  explicit WorldBatch(World* world);
  ~WorldBatch();
  WorldBatch(const WorldBatch&) = delete;
  WorldBatch& operator=(const WorldBatch&) = delete;

  // False for a null world or a world without context (not initialised, or disposed): the
  // operations then behave as without a batch.
  bool IsOpen() const;

 private:
  class Held;
  Held* held_;
};

}  // namespace ES
