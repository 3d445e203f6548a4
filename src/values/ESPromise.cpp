/*
 * Wraps engine promises for the host. Then and Catch meet in Register, which checks the handler,
 * enters the world and asks the engine for the derived promise. The queries check that the handle
 * holds something, enter the world's scopes and fetch the promise through Held. Whatever fails on
 * the way comes back as an empty handle, false or kPending.
 */
#include <v8.h>

#include "ES/Promise.h"
#include "engine/ESHandles.h"
#include "engine/ESScopes.h"
#include "values/HeldKinds.h"

namespace ES {

namespace {

// Then and Catch: the handler must be a function of this world.
Promise Register(const Promise& self, const Function& handler, bool onRejection) {
  // A handler that is refused gives a default-built Promise; an empty self or a failure in the
  // engine gives one that still carries the world.
  World* world = self.GetWorld();
  if (!IsOfWorld(handler, world) || !handler.IsFunction()) return Promise();
  if (!self.IsValued()) return Promise(world, nullptr);
  WorldScope scope(world);
  v8::Local<v8::Promise> promise = Held<v8::Promise>(scope, self);
  if (promise.IsEmpty()) return Promise(world, nullptr);
  // The unchecked cast relies on the IsFunction test made on entry.
  v8::Local<v8::Function> function = HeldValue(handler, scope.GetIsolate()).As<v8::Function>();
  v8::Local<v8::Promise> derived;
  v8::MaybeLocal<v8::Promise> made =
      onRejection ? promise->Catch(scope.GetContext(), function) : promise->Then(scope.GetContext(), function);
  if (!made.ToLocal(&derived)) return Promise(world, nullptr);
  return FillHandle<Promise>(world, scope.GetIsolate(), derived);
}

}  // namespace

Promise::Promise(World* world, PromiseHolder* handle) : Object(world, reinterpret_cast<ObjectHolder*>(handle)) {}

Promise Promise::Cast(const Value& value) { return CheckedCast<Promise>(value, &Value::IsPromise, false); }

Promise Promise::Then(const Function& handler) { return Register(*this, handler, false); }

Promise Promise::Catch(const Function& handler) { return Register(*this, handler, true); }

bool Promise::HasHandler() {
  if (!IsValued()) return false;
  WorldScope scope(world_, holder_);
  v8::Local<v8::Promise> promise = Held<v8::Promise>(scope, *this);
  return !promise.IsEmpty() && promise->HasHandler();
}

Promise::PromiseState Promise::State() {
  if (!IsValued()) return kPending;
  WorldScope scope(world_, holder_);
  v8::Local<v8::Promise> promise = Held<v8::Promise>(scope, *this);
  // The state is carried over by number, so PromiseState must keep the engine's numbering.
  // kPending also stands for a handle with no promise in it.
  return promise.IsEmpty() ? kPending : static_cast<PromiseState>(promise->State());
}

Value Promise::Result() {
  if (!IsValued()) return Value(world_, nullptr);
  WorldScope scope(world_, holder_);
  v8::Local<v8::Promise> promise = Held<v8::Promise>(scope, *this);
  // The engine has no result for a pending promise and stops the process when asked for one.
  if (promise.IsEmpty() || promise->State() == v8::Promise::kPending) return Value(world_, nullptr);
  // For a rejected promise this is the rejection reason, so read State() to know which of the two
  // it is.
  return FillHandle<Value>(world_, isolate_, promise->Result());
}

}  // namespace ES
