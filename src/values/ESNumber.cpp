#include <v8.h>

#include <cmath>

#include "ES/Primitives.h"
#include "engine/ESHandles.h"
#include "engine/ESScopes.h"

namespace ES {

Number::Number(World* world, NumberHolder* handle) : ES::Value(world, reinterpret_cast<Holder*>(handle)) {}

Number Number::New(World* world, double value) {
  Number result(world, nullptr);
  if (!world) return result;
  WorldScope scope(world);
  if (!scope.IsUsable()) return result;
  return FillHandle<Number>(world, scope.GetIsolate(), v8::Number::New(scope.GetIsolate(), value));
}

Number* Number::NewPtr(World* world, double value) { return new Number(New(world, value)); }

Number Number::Cast(const ES::Value& value) {
  if (!value.IsValued()) return Number();
  World* world = value.GetWorld();
  WorldScope scope(world);
  v8::Local<v8::Number> number;
  // The text "12" gives 12 and "abc" gives a valued NaN; only a conversion that throws, as for a
  // symbol, ends in an unvalued handle.
  if (!scope.IsUsable() || !HeldValue(value, scope.GetIsolate())->ToNumber(scope.GetContext()).ToLocal(&number))
    return Number(world, nullptr);
  return FillHandle<Number>(world, scope.GetIsolate(), number);
}

double Number::Value() const {
  if (!IsValued()) return 0.0;
  WorldScope scope(world_, holder_);
  if (!scope.IsUsable()) return 0.0;
  return HeldValue(*this, isolate_)->NumberValue(scope.GetContext()).FromMaybe(0.0);
}

// An unvalued number reads as 0.0 and so answers false here; test IsValued to tell that case
// apart.
bool Number::IsNotANumber() const { return std::isnan(Value()); }

}  // namespace ES
