/*
 * Wraps a script regular expression in a value handle. Creation has the engine compile a pattern,
 * and the getters read flags and source back from the held value, after entering a WorldScope.
 * Failure shows in the result: a handle with a null holder, kNone or an empty string.
 */
#include <v8.h>

#include "ES/Primitives.h"
#include "engine/ESHandles.h"
#include "engine/ESScopes.h"

namespace ES {

namespace {
// The flags this interface names; other bits would reach the engine as flags it may not support.
const int kKnownFlags = RegExp::kGlobal | RegExp::kIgnoreCase | RegExp::kMultiline | RegExp::kSticky | RegExp::kUnicode;
}  // namespace

RegExp::RegExp(World* world, RegExpHolder* handle) : Object(world, reinterpret_cast<ObjectHolder*>(handle)) {}

RegExp RegExp::New(World* world, const MOXUnicodeString& pattern, Flags flags) {
  RegExp result(world, nullptr);
  if (!world || (flags & ~kKnownFlags) != 0) return result;
  WorldScope scope(world);
  v8::Local<v8::String> source;
  v8::Local<v8::RegExp> regExp;
  // Both steps can fail, the text by exceeding the engine's string length and the pattern by a
  // syntax error such as a lone opening bracket; the caller gets the same empty handle.
  if (!scope.IsUsable() || !v8::String::NewFromUtf8(scope.GetIsolate(), pattern.ConvertToChar()).ToLocal(&source) ||
      !v8::RegExp::New(scope.GetContext(), source, static_cast<v8::RegExp::Flags>(flags)).ToLocal(&regExp))
    return result;
  return FillHandle<RegExp>(world, scope.GetIsolate(), regExp);
}

RegExp* RegExp::NewPtr(World* world, const MOXUnicodeString& pattern, Flags flags) {
  return new RegExp(New(world, pattern, flags));
}

RegExp RegExp::Cast(const ES::Value& value) { return CheckedCast<RegExp>(value, &ES::Value::IsRegExp, true); }

RegExp::Flags RegExp::GetFlags() const {
  if (!IsValued()) return kNone;
  WorldScope scope(world_, holder_);
  v8::Local<v8::Value> held = HeldValue(*this, isolate_);
  // The kind is tested first because As converts the handle without a dependable check of its own.
  if (!held->IsRegExp()) return kNone;
  return static_cast<Flags>(held.As<v8::RegExp>()->GetFlags());
}

MOXUnicodeString RegExp::GetSource() const {
  if (!IsValued()) return MOXUnicodeString();
  WorldScope scope(world_, holder_);
  v8::Local<v8::Value> held = HeldValue(*this, isolate_);
  if (!held->IsRegExp()) return MOXUnicodeString();
  return FromV8String(isolate_, held.As<v8::RegExp>()->GetSource());
}

}  // namespace ES
