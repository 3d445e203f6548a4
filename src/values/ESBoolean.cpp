#include <v8.h>

#include "ES/Primitives.h"
#include "engine/ESHandles.h"
#include "engine/ESScopes.h"

namespace ES {

Boolean::Boolean(World* world, BooleanHolder* handle) : ES::Value(world, reinterpret_cast<Holder*>(handle)) {}

Boolean Boolean::New(World* world, bool value) {
  Boolean result(world, nullptr);
  if (!world) return result;
  WorldScope scope(world);
  if (!scope.IsUsable()) return result;
  v8::Isolate* isolate = scope.GetIsolate();
  return FillHandle<Boolean>(world, isolate, value ? v8::True(isolate) : v8::False(isolate));
}

Boolean* Boolean::NewPtr(World* world, bool value) { return new Boolean(New(world, value)); }

Boolean Boolean::Cast(const ES::Value& value) {
  if (!value.IsValued()) return Boolean();
  World* world = value.GetWorld();
  WorldScope scope(world);
  if (!scope.IsUsable()) return Boolean(world, nullptr);
  return FillHandle<Boolean>(world, scope.GetIsolate(),
                             HeldValue(value, scope.GetIsolate())->ToBoolean(scope.GetIsolate()));
}

bool Boolean::Value() const {
  if (!IsValued()) return false;
  WorldScope scope(world_, holder_);
  if (!scope.IsUsable()) return false;
  return HeldValue(*this, isolate_)->BooleanValue(isolate_);
}

}  // namespace ES
