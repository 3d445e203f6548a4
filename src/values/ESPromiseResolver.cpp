/*
 * Creates resolvers, hands out the promise that belongs to each and settles it. Resolve and Reject
 * differ only in the flag they pass to Settle, which does the checks and the engine call. A host
 * creates a resolver with New, passes the result of GetPromise to whoever waits, and settles it
 * later.
 */
#include <v8.h>

#include "ES/Promise.h"
#include "engine/ESHandles.h"
#include "engine/ESScopes.h"
#include "values/HeldKinds.h"

namespace ES {

namespace {

bool Settle(const PromiseResolver& self, const Value& value, bool reject) {
  World* world = self.GetWorld();
  // The value must belong to the resolver's world; otherwise nothing is settled and the caller
  // gets false.
  if (!self.IsValued() || !IsOfWorld(value, world)) return false;
  WorldScope scope(world);
  v8::Local<v8::Promise::Resolver> resolver = Held<v8::Promise::Resolver>(scope, self);
  if (resolver.IsEmpty()) return false;
  v8::Local<v8::Value> argument = HeldValue(value, scope.GetIsolate());
  v8::Maybe<bool> verdict =
      reject ? resolver->Reject(scope.GetContext(), argument) : resolver->Resolve(scope.GetContext(), argument);
  // An engine call that ends without an answer counts as false. True does not mean fulfilled: a
  // promise resolved with another pending promise follows that one.
  return verdict.FromMaybe(false);
}

}  // namespace

PromiseResolver::PromiseResolver(World* world, ObjectHolder* handle) : Object(world, handle) {}

PromiseResolver PromiseResolver::New(World* world) {
  PromiseResolver result(world, nullptr);
  if (!world) return result;
  WorldScope scope(world);
  v8::Local<v8::Promise::Resolver> resolver;
  if (!scope.IsUsable() || !v8::Promise::Resolver::New(scope.GetContext()).ToLocal(&resolver)) return result;
  return FillHandle<PromiseResolver>(world, scope.GetIsolate(), resolver);
}

// The caller owns the object. It is not null even when New fails; it then holds no resolver.
PromiseResolver* PromiseResolver::NewPtr(World* world) { return new PromiseResolver(New(world)); }

PromiseResolver PromiseResolver::Cast(Value* value) {
  if (!value || !value->IsValued()) return PromiseResolver();
  World* world = value->GetWorld();
  v8::Isolate* isolate = WorldIsolate(world);
  IsolateScope scope(isolate);
  // The kind is not tested here. Settle and GetPromise test it through Held, which gives empty for
  // a value that is no promise.
  return FillHandle<PromiseResolver>(world, isolate, HeldValue(*value, isolate));
}

Promise PromiseResolver::GetPromise() {
  if (!IsValued()) return Promise(world_, nullptr);
  WorldScope scope(world_, holder_);
  v8::Local<v8::Promise::Resolver> resolver = Held<v8::Promise::Resolver>(scope, *this);
  if (resolver.IsEmpty()) return Promise(world_, nullptr);
  return FillHandle<Promise>(world_, isolate_, resolver->GetPromise());
}

bool PromiseResolver::Resolve(const Value& value) { return Settle(*this, value, false); }

bool PromiseResolver::Reject(const Value& reason) { return Settle(*this, reason, true); }

}  // namespace ES
