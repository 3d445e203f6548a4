// The value classes that hold one kind of script value, each with its engine kind test, and the
// held value of such a handle: Held<v8::Map>(scope, handle) is the map, or empty when the handle
// holds something else.
#pragma once

#include <v8.h>

#include "engine/ESHandles.h"

namespace ES {

template <class T>
struct HeldKind;
template <>
struct HeldKind<v8::Map> {
  static constexpr auto kTest = &v8::Value::IsMap;
};
template <>
struct HeldKind<v8::Set> {
  static constexpr auto kTest = &v8::Value::IsSet;
};
template <>
struct HeldKind<v8::Promise> {
  static constexpr auto kTest = &v8::Value::IsPromise;
};
template <>
struct HeldKind<v8::Proxy> {
  static constexpr auto kTest = &v8::Value::IsProxy;
};
template <>
struct HeldKind<v8::Function> {
  static constexpr auto kTest = &v8::Value::IsFunction;
};
// The engine makes a resolver and its promise one object, so a resolver handle that does not hold
// a promise holds no resolver: it is refused before the engine would take it for one.
template <>
struct HeldKind<v8::Promise::Resolver> {
  static constexpr auto kTest = &v8::Value::IsPromise;
};

template <class T>
v8::Local<T> Held(const WorldScope& scope, const Value& handle) {
  return HeldOfKind<T>(scope, handle, HeldKind<T>::kTest);
}

}  // namespace ES
