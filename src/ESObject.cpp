/*
 * Makes script objects as value handles, either by converting an existing value or from scratch.
 * Both ways enter the world's scope first, and a scope that is not usable gives a handle without
 * an object.
 */
#include "ES/Object.h"

#include <v8.h>

#include "ESHandles.h"
#include "ESScopes.h"
#include "ES/V8World.h"

namespace ES {

Object::Object(World* world, ObjectHolder* handle) : Value(world, reinterpret_cast<Holder*>(handle)) {}

Object Object::Cast(const Value& value) {
  if (!value.IsValued()) return Object();
  World* world = value.GetWorld();
  WorldScope scope(world);
  if (!scope.IsUsable()) return Object(world, nullptr);
  v8::Isolate* isolate = scope.GetIsolate();
  v8::TryCatch tryCatch(isolate);
  v8::Local<v8::Object> object;
  // ToObject throws for null and undefined; tryCatch keeps that exception here and the caller gets
  // an empty handle.
  if (!value.GetInternalValue()->Get(isolate)->ToObject(scope.GetContext()).ToLocal(&object))
    return Object(world, nullptr);
  return MakeHandle<Object>(world, isolate, object);
}

Object Object::New(World* world) {
  Object result(world, nullptr);
  if (!world) return result;
  WorldScope scope(world);
  if (!scope.IsUsable()) return result;
  return MakeHandle<Object>(world, scope.GetIsolate(), v8::Object::New(scope.GetIsolate()));
}

// The caller owns the result, which is not null even when world is.
Object* Object::NewPtr(World* world) { return new Object(New(world)); }

}  // namespace ES
