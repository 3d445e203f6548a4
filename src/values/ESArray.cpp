/*
 * Creates script arrays and reads their length inside a WorldScope, answering a null or unusable
 * world with a handle that holds no array, or with 0.
 */
#include <v8.h>

#include "ES/Collections.h"
#include "engine/ESHandles.h"
#include "engine/ESScopes.h"

namespace ES {

Array::Array(World* world, ArrayHolder* handle) : Object(world, reinterpret_cast<ObjectHolder*>(handle)) {}

Array Array::New(World* world) {
  Array result(world, nullptr);
  if (!world) return result;
  WorldScope scope(world);
  if (!scope.IsUsable()) return result;
  return FillHandle<Array>(world, scope.GetIsolate(), v8::Array::New(scope.GetIsolate(), 0));
}

// The caller owns the returned handle, which is non-null even when New made no array.
Array* Array::NewPtr(World* world) { return new Array(New(world)); }

Array Array::Cast(const Value& value) { return CheckedCast<Array>(value, &Value::IsArray, true); }

unsigned int Array::Length() const {
  if (!IsValued()) return 0;
  WorldScope scope(world_, holder_);
  v8::Local<v8::Value> value = HeldValue(*this, isolate_);
  // Usability is tested first, so the value is not dereferenced in an unusable world.
  if (!scope.IsUsable() || !value->IsArray()) return 0;
  return value.As<v8::Array>()->Length();
}

}  // namespace ES
