/*
 * Wraps the script Map for the host. Operations that take a key or value first refuse handles that
 * are not of the map's world, then open a scope, fetch the local map and test it for empty before
 * use. Engine failures end as an unvalued handle or false, so no script exception is passed on to
 * the caller.
 */
#include <v8.h>

#include "ES/Collections.h"
#include "engine/ESHandles.h"
#include "engine/ESScopes.h"
#include "values/HeldKinds.h"

namespace ES {

Map::Map(World* world, MapHolder* handle) : Object(world, reinterpret_cast<ObjectHolder*>(handle)) {}

Map Map::New(World* world) {
  Map result(world, nullptr);
  if (!world) return result;
  WorldScope scope(world);
  if (!scope.IsUsable()) return result;
  return FillHandle<Map>(world, scope.GetIsolate(), v8::Map::New(scope.GetIsolate()));
}

Map* Map::NewPtr(World* world) { return new Map(New(world)); }

Map Map::Cast(const Value& value) { return CheckedCast<Map>(value, &Value::IsMap, false); }

Value Map::Get(const Value& key) {
  if (!IsValued() || !IsOfWorld(key, world_)) return Value(world_, nullptr);
  WorldScope scope(world_, holder_);
  v8::Local<v8::Map> map = Held<v8::Map>(scope, *this);
  v8::Local<v8::Value> result;
  // A missing key is not a failure: the engine answers undefined, which is handed on as a result.
  // Keys match by type as well as value, so 1 and "1" are two entries, while NaN finds NaN.
  if (map.IsEmpty() || !map->Get(scope.GetContext(), HeldValue(key, isolate_)).ToLocal(&result))
    return Value(world_, nullptr);
  return FillHandle<Value>(world_, isolate_, result);
}

Map Map::Set(const Value& key, const Value& value) {
  if (!IsValued() || !IsOfWorld(key, world_) || !IsOfWorld(value, world_)) return Map(world_, nullptr);
  WorldScope scope(world_, holder_);
  v8::Local<v8::Map> map = Held<v8::Map>(scope, *this);
  v8::Local<v8::Map> result;
  if (map.IsEmpty() ||
      !map->Set(scope.GetContext(), HeldValue(key, isolate_), HeldValue(value, isolate_)).ToLocal(&result))
    return Map(world_, nullptr);
  // The engine answers with the map itself, so the returned handle names the same map and not a
  // copy.
  return FillHandle<Map>(world_, isolate_, result);
}

bool Map::Has(const Value& key) {
  if (!IsValued() || !IsOfWorld(key, world_)) return false;
  WorldScope scope(world_, holder_);
  v8::Local<v8::Map> map = Held<v8::Map>(scope, *this);
  return !map.IsEmpty() && map->Has(scope.GetContext(), HeldValue(key, isolate_)).FromMaybe(false);
}

bool Map::Delete(const Value& key) {
  if (!IsValued() || !IsOfWorld(key, world_)) return false;
  WorldScope scope(world_, holder_);
  v8::Local<v8::Map> map = Held<v8::Map>(scope, *this);
  // False also means that the key was not there, so it does not prove an error.
  return !map.IsEmpty() && map->Delete(scope.GetContext(), HeldValue(key, isolate_)).FromMaybe(false);
}

unsigned int Map::Size() const {
  if (!IsValued()) return 0;
  WorldScope scope(world_, holder_);
  v8::Local<v8::Map> map = Held<v8::Map>(scope, *this);
  return map.IsEmpty() ? 0 : static_cast<unsigned int>(map->Size());
}

void Map::Clear() {
  if (!IsValued()) return;
  WorldScope scope(world_, holder_);
  v8::Local<v8::Map> map = Held<v8::Map>(scope, *this);
  if (!map.IsEmpty()) map->Clear();
}

Array Map::AsArray() const {
  if (!IsValued()) return Array(world_, nullptr);
  WorldScope scope(world_, holder_);
  v8::Local<v8::Map> map = Held<v8::Map>(scope, *this);
  if (map.IsEmpty()) return Array(world_, nullptr);
  // The array is flat, with keys and values in turn in insertion order: two entries a=1 and b=2
  // give [a, 1, b, 2], of length 4.
  return FillHandle<Array>(world_, isolate_, map->AsArray());
}

}  // namespace ES
