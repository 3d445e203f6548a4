/*
 * Makes script dates from milliseconds since 1 January 1970 UTC and reads them back; a failed
 * creation leaves a handle without a value.
 */
#include <v8.h>

#include "ES/Primitives.h"
#include "engine/ESHandles.h"
#include "engine/ESScopes.h"

namespace ES {

Date::Date(World* world, DateHolder* handle) : Object(world, reinterpret_cast<ObjectHolder*>(handle)) {}

Date Date::New(World* world, double time) {
  Date result(world, nullptr);
  if (!world) return result;
  WorldScope scope(world);
  v8::Local<v8::Value> date;
  if (!scope.IsUsable() || !v8::Date::New(scope.GetContext(), time).ToLocal(&date)) return result;
  return FillHandle<Date>(world, scope.GetIsolate(), date);
}

Date* Date::NewPtr(World* world, double time) { return new Date(New(world, time)); }

Date Date::Cast(const ES::Value& value) { return CheckedCast<Date>(value, &ES::Value::IsDate, true); }

double Date::NumberValue() const {
  if (!IsValued()) return 0.0;
  WorldScope scope(world_, holder_);
  if (!scope.IsUsable()) return 0.0;
  // The 0.0 of an unvalued handle or a failed conversion looks the same as the epoch itself,
  // whereas an invalid date reads as NaN.
  return HeldValue(*this, isolate_)->NumberValue(scope.GetContext()).FromMaybe(0.0);
}

}  // namespace ES
