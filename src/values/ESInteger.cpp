/*
 * Carries whole numbers between the host and script, with separate signed and unsigned ways in and
 * out. A cast may hold more than 32 bits, and the readers then reduce it to their own range.
 */
#include <v8.h>

#include "ES/Primitives.h"
#include "engine/ESHandles.h"
#include "engine/ESScopes.h"

namespace ES {

Integer::Integer(World* world, IntegerHolder* handle) : Number(world, reinterpret_cast<NumberHolder*>(handle)) {}

Integer::Integer(World* world, unsigned int value) : Integer(New(world, value)) {}

Integer Integer::New(World* world, int value) {
  Integer result(world, nullptr);
  if (!world) return result;
  WorldScope scope(world);
  if (!scope.IsUsable()) return result;
  return FillHandle<Integer>(world, scope.GetIsolate(), v8::Integer::New(scope.GetIsolate(), value));
}

Integer* Integer::NewPtr(World* world, int value) { return new Integer(New(world, value)); }

Integer Integer::New(World* world, unsigned int value) {
  Integer result(world, nullptr);
  if (!world) return result;
  WorldScope scope(world);
  if (!scope.IsUsable()) return result;
  // The unsigned factory keeps large values positive: 4294967295 stays so, where the signed
  // overload would make it -1.
  return FillHandle<Integer>(world, scope.GetIsolate(), v8::Integer::NewFromUnsigned(scope.GetIsolate(), value));
}

Integer* Integer::NewPtr(World* world, unsigned int value) { return new Integer(New(world, value)); }

Integer Integer::Cast(const ES::Value& value) {
  if (!value.IsValued()) return Integer();
  World* world = value.GetWorld();
  WorldScope scope(world);
  v8::Local<v8::Integer> integer;
  // Conversion cuts towards zero, so 3.7 gives 3 and -3.7 gives -3. It can run a script's valueOf
  // and throw, hence the empty result to test for.
  if (!scope.IsUsable() || !HeldValue(value, scope.GetIsolate())->ToInteger(scope.GetContext()).ToLocal(&integer))
    return Integer(world, nullptr);
  return FillHandle<Integer>(world, scope.GetIsolate(), integer);
}

int Integer::Value() const {
  if (!IsValued()) return 0;
  WorldScope scope(world_, holder_);
  if (!scope.IsUsable()) return 0;
  // Reads modulo 2^32 into the signed range: a held 4294967301 gives 5, and 4294967295 gives -1.
  return HeldValue(*this, isolate_)->Int32Value(scope.GetContext()).FromMaybe(0);
}

unsigned int Integer::UnsignedValue() const {
  if (!IsValued()) return 0;
  WorldScope scope(world_, holder_);
  if (!scope.IsUsable()) return 0;
  // The same wrapping into the unsigned range: a held -1 gives 4294967295.
  return HeldValue(*this, isolate_)->Uint32Value(scope.GetContext()).FromMaybe(0);
}

}  // namespace ES
