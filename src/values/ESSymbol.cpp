/*
 * Creates symbols from host text or from String handles, looks up shared and well-known ones, and
 * reads their descriptions. String handles pass through TextOf, which turns them into engine
 * strings, and the four well-known getters pass through WellKnown, which does their checks. Both
 * New overloads give a fresh symbol on each call, while For gives the same symbol for the same
 * key.
 */
#include <v8.h>

#include "ES/Primitives.h"
#include "engine/ESHandles.h"
#include "engine/ESScopes.h"

namespace ES {

namespace {

// The text of a String handle of world as a script string: what it holds, converted with ToString
// when a handle was built directly on something else. Empty when that is impossible.
v8::Local<v8::String> TextOf(const WorldScope& scope, World* world, const String& text) {
  v8::Local<v8::String> string;
  // The caller must have entered a usable scope for world before calling, since the conversion
  // below needs its context.
  if (!IsOfWorld(text, world)) return string;
  v8::Local<v8::Value> held = HeldValue(text, scope.GetIsolate());
  if (held->IsString()) return held.As<v8::String>();
  if (!held->ToString(scope.GetContext()).ToLocal(&string)) return v8::Local<v8::String>();
  return string;
}

// Takes the engine's getter as a pointer, so the world and scope checks stand in one place. The
// getter runs only inside a usable scope.
Symbol WellKnown(World* world, v8::Local<v8::Symbol> (*get)(v8::Isolate*)) {
  if (!world) return Symbol();
  WorldScope scope(world);
  if (!scope.IsUsable()) return Symbol(world, nullptr);
  return FillHandle<Symbol>(world, scope.GetIsolate(), get(scope.GetIsolate()));
}

}  // namespace

Symbol::Symbol(World* world, SymbolHolder* handle) : ES::Value(world, reinterpret_cast<Holder*>(handle)) {}

Symbol Symbol::New(World* world, const MOXUnicodeString& description) {
  Symbol result(world, nullptr);
  if (!world) return result;
  WorldScope scope(world);
  v8::Local<v8::String> text;
  if (!scope.IsUsable() || !ToV8Text(scope.GetIsolate(), description, &text)) return result;
  return FillHandle<Symbol>(world, scope.GetIsolate(), v8::Symbol::New(scope.GetIsolate(), text));
}

Symbol* Symbol::NewPtr(World* world, const MOXUnicodeString& description) {
  return new Symbol(New(world, description));
}

Symbol Symbol::New(World* world, const String& description) {
  Symbol result(world, nullptr);
  if (!world) return result;
  WorldScope scope(world);
  if (!scope.IsUsable()) return result;
  v8::Local<v8::String> text;
  // A description that IsOfWorld refuses is no error: text stays empty and the symbol is made
  // without a description. One that is accepted but cannot be converted does fail the call.
  if (IsOfWorld(description, world)) {
    text = TextOf(scope, world, description);
    if (text.IsEmpty()) return result;
  }
  return FillHandle<Symbol>(world, scope.GetIsolate(), v8::Symbol::New(scope.GetIsolate(), text));
}

Symbol* Symbol::NewPtr(World* world, const String& description) { return new Symbol(New(world, description)); }

Symbol Symbol::For(World* world, const String& key) {
  if (!world) return Symbol();
  Symbol result(world, nullptr);
  WorldScope scope(world);
  if (!scope.IsUsable()) return result;
  v8::Local<v8::String> text = TextOf(scope, world, key);
  if (text.IsEmpty()) return result;
  // ForApi keeps a registry apart from the script's own, so a script calling Symbol.for with the
  // same key gets a different symbol.
  return FillHandle<Symbol>(world, scope.GetIsolate(), v8::Symbol::ForApi(scope.GetIsolate(), text));
}

Symbol Symbol::GetIterator(World* world) { return WellKnown(world, &v8::Symbol::GetIterator); }
Symbol Symbol::GetToStringTag(World* world) { return WellKnown(world, &v8::Symbol::GetToStringTag); }
Symbol Symbol::GetUnscopables(World* world) { return WellKnown(world, &v8::Symbol::GetUnscopables); }
Symbol Symbol::GetIsConcatSpreadable(World* world) { return WellKnown(world, &v8::Symbol::GetIsConcatSpreadable); }

Symbol Symbol::Cast(const ES::Value& value) { return CheckedCast<Symbol>(value, &ES::Value::IsSymbol, true); }

ES::Value Symbol::Name() const {
  if (!IsValued()) return ES::Value(world_, nullptr);
  WorldScope scope(world_, holder_);
  v8::Local<v8::Value> held = HeldValue(*this, isolate_);
  if (!scope.IsUsable() || !held->IsSymbol()) return ES::Value(world_, nullptr);
  // A symbol made without a description gives undefined here, so the result is a Value and not a
  // String.
  return FillHandle<ES::Value>(world_, isolate_, held.As<v8::Symbol>()->Description(isolate_));
}

}  // namespace ES
