/*
 * Carries host text into script strings and back. New converts the text and holds the result,
 * while Cast and Value run the script's ToString conversion on whatever is held, so a number is
 * accepted as well as a string, and an object's own toString may run.
 */
#include <v8.h>

#include "ES/Primitives.h"
#include "engine/ESHandles.h"
#include "engine/ESScopes.h"

namespace ES {

String::String(World* world, StringHolder* handle) : ES::Value(world, reinterpret_cast<Holder*>(handle)) {}

String String::New(World* world, const MOXUnicodeString& text) {
  String result(world, nullptr);
  if (!world) return result;
  WorldScope scope(world);
  v8::Local<v8::String> string;
  if (!scope.IsUsable() || !ToV8Text(scope.GetIsolate(), text, &string)) return result;
  return FillHandle<String>(world, scope.GetIsolate(), string);
}

String* String::NewPtr(World* world, const MOXUnicodeString& text) { return new String(New(world, text)); }

String String::Cast(const ES::Value& value) {
  if (!value.IsValued()) return String();
  World* world = value.GetWorld();
  WorldScope scope(world);
  v8::Local<v8::String> string;
  // Conversion fails for a symbol or when toString throws; the handle returned then keeps the
  // world but holds nothing.
  if (!scope.IsUsable() || !HeldValue(value, scope.GetIsolate())->ToString(scope.GetContext()).ToLocal(&string))
    return String(world, nullptr);
  return FillHandle<String>(world, scope.GetIsolate(), string);
}

MOXUnicodeString String::Value() const {
  if (!IsValued()) return MOXUnicodeString();
  WorldScope scope(world_, holder_);
  v8::Local<v8::String> string;
  if (!scope.IsUsable() || !HeldValue(*this, isolate_)->ToString(scope.GetContext()).ToLocal(&string))
    return MOXUnicodeString();
  return FromV8String(isolate_, string);
}

}  // namespace ES
