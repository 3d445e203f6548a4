/*
 * Gives the host the operations of a script set. Each operation on an existing set first checks
 * the handle, and those taking a value also require it to be of the same world, before the engine
 * set is fetched through Held. A failed or impossible operation yields an empty handle, false or
 * zero, so these results do not tell a failure from a plain negative answer.
 */
#include <v8.h>

#include "ES/Collections.h"
#include "engine/ESHandles.h"
#include "engine/ESScopes.h"
#include "values/HeldKinds.h"

namespace ES {

Set::Set(World* world, SetHolder* handle) : Object(world, reinterpret_cast<ObjectHolder*>(handle)) {}

Set Set::New(World* world) {
  Set result(world, nullptr);
  if (!world) return result;
  WorldScope scope(world);
  if (!scope.IsUsable()) return result;
  return FillHandle<Set>(world, scope.GetIsolate(), v8::Set::New(scope.GetIsolate()));
}

Set* Set::NewPtr(World* world) { return new Set(New(world)); }

Set Set::Cast(const Value& value) { return CheckedCast<Set>(value, &Value::IsSet, false); }

Set Set::Add(const Value& value) {
  if (!IsValued() || !IsOfWorld(value, world_)) return Set(world_, nullptr);
  WorldScope scope(world_, holder_);
  v8::Local<v8::Set> set = Held<v8::Set>(scope, *this);
  v8::Local<v8::Set> result;
  // The engine returns the set itself, so the new handle refers to the same set and calls can be
  // chained. Adding a value already present leaves the size as it was.
  if (set.IsEmpty() || !set->Add(scope.GetContext(), HeldValue(value, isolate_)).ToLocal(&result))
    return Set(world_, nullptr);
  return FillHandle<Set>(world_, isolate_, result);
}

bool Set::Has(const Value& value) {
  if (!IsValued() || !IsOfWorld(value, world_)) return false;
  WorldScope scope(world_, holder_);
  v8::Local<v8::Set> set = Held<v8::Set>(scope, *this);
  return !set.IsEmpty() && set->Has(scope.GetContext(), HeldValue(value, isolate_)).FromMaybe(false);
}

bool Set::Delete(const Value& value) {
  if (!IsValued() || !IsOfWorld(value, world_)) return false;
  WorldScope scope(world_, holder_);
  v8::Local<v8::Set> set = Held<v8::Set>(scope, *this);
  // True only when the value was in the set; an engine failure is folded into false.
  return !set.IsEmpty() && set->Delete(scope.GetContext(), HeldValue(value, isolate_)).FromMaybe(false);
}

unsigned int Set::Size() const {
  if (!IsValued()) return 0;
  WorldScope scope(world_, holder_);
  v8::Local<v8::Set> set = Held<v8::Set>(scope, *this);
  return set.IsEmpty() ? 0 : static_cast<unsigned int>(set->Size());
}

void Set::Clear() {
  if (!IsValued()) return;
  WorldScope scope(world_, holder_);
  v8::Local<v8::Set> set = Held<v8::Set>(scope, *this);
  if (!set.IsEmpty()) set->Clear();
}

Array Set::AsArray() const {
  if (!IsValued()) return Array(world_, nullptr);
  WorldScope scope(world_, holder_);
  v8::Local<v8::Set> set = Held<v8::Set>(scope, *this);
  if (set.IsEmpty()) return Array(world_, nullptr);
  // The array is a snapshot in insertion order: later changes to the set do not show in it.
  return FillHandle<Array>(world_, isolate_, set->AsArray());
}

}  // namespace ES
