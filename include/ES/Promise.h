// Promises and the resolvers that settle them.
#pragma once

#include "ES/ESExport.h"
#include "ES/Function.h"
#include "ES/Object.h"

namespace v8 {
class Promise;
}

namespace ES {

// Handlers run when the world runs its microtasks (ES::World::RunMicrotasks), never inside
// Then or Catch.
class ES_EXPORT Promise : public Object {
 public:
  typedef CopyablePersistent<v8::Promise> PromiseHolder;

  // The engine's promise states, unchanged.
  enum PromiseState { kPending = 0, kFulfilled = 1, kRejected = 2 };

  Promise(World* world = nullptr, PromiseHolder* handle = nullptr);
  Promise(const Promise& other) : Object(other) {}
  Promise& operator=(const Promise& other) {
    Value::operator=(other);
    return *this;
  }

  // Checking: the same promise; otherwise unvalued without world.
  static Promise Cast(const Value& value);

  // The derived promise. A handler that is not a function of this world gives an unvalued
  // promise without world, and nothing is registered.
  Promise Then(const Function& handler);
  Promise Catch(const Function& handler);
  bool HasHandler();
  // kPending for an unvalued handle.
  PromiseState State();
  // The fulfilment value or rejection reason; unvalued (naming this world) while pending.
  Value Result();
};

// A resolver is held as the promise it settles (the engine makes them one object). Its operations
// refuse, with their empty result, a handle that does not hold a promise.
class ES_EXPORT PromiseResolver : public Object {
 public:
  PromiseResolver(World* world = nullptr, ObjectHolder* handle = nullptr);
  PromiseResolver(const PromiseResolver& other) : Object(other) {}
  PromiseResolver& operator=(const PromiseResolver& other) {
    Value::operator=(other);
    return *this;
  }

  // A new resolver with a new pending promise.
  static PromiseResolver New(World* world);
  static PromiseResolver* NewPtr(World* world);
  // Without a kind test (the engine offers none for resolvers); an unvalued (or null) value
  // gives an unvalued handle.
  static PromiseResolver Cast(Value* value);

  Promise GetPromise();
  // The engine's verdict; settling a settled promise changes nothing.
  bool Resolve(const Value& value);
  bool Reject(const Value& reason);
};

}  // namespace ES
