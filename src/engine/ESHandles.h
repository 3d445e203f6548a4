// Text crossing between host strings and V8, and the heap cells that value handles keep.
#pragma once

#include <v8.h>

#include <string>

#include "ES/ESForward.h"
#include "ES/V8Universe.h"
#include "ES/V8World.h"
#include "ES/Value.h"
#include "MOX/MOXUnicodeString.h"
#include "common/ESLog.h"
#include "common/ESMessages.h"
#include "engine/ESCell.h"
#include "engine/ESScopes.h"

namespace ES {

// The length of host text as it crosses into V8: up to its first NUL. The engine is always given
// the length, so that it checks it against its maximum string length.
inline size_t CrossingLength(const MOXUnicodeString& text) {
  const std::u16string& chars = text.GetText();
  size_t end = chars.find(u'\0');
  return end == std::u16string::npos ? chars.size() : end;
}

// The first length characters of host text into V8 as UTF-16; false when the engine refuses
// them (more than its maximum string length), logged under source, so that no caller goes on
// with an empty string.
inline bool ToV8Text(v8::Isolate* isolate, const MOXUnicodeString& text, size_t length, v8::Local<v8::String>* result,
                     v8::NewStringType type, const char* source) {
  if (length <= static_cast<size_t>(v8::String::kMaxLength) &&
      v8::String::NewFromTwoByte(isolate, reinterpret_cast<const uint16_t*>(text.GetText().data()), type,
                                 static_cast<int>(length))
          .ToLocal(result))
    return true;
  ES_LOG_ERROR(source, messages::kTextLongerThanTheEnginesMaximumStringLength, length);
  return false;
}

// Host text into V8 as UTF-16, up to its first NUL.
inline bool ToV8Text(v8::Isolate* isolate, const MOXUnicodeString& text, v8::Local<v8::String>* result,
                     v8::NewStringType type = v8::NewStringType::kNormal, const char* source = "ESValue") {
  return ToV8Text(isolate, text, CrossingLength(text), result, type, source);
}

// Script source into V8 whole, zero characters included: the engine judges them (a syntax error
// outside strings and comments) rather than the script running cut short.
inline bool ToV8Source(v8::Isolate* isolate, const MOXUnicodeString& text, v8::Local<v8::String>* result,
                       const char* source) {
  return ToV8Text(isolate, text, text.GetText().size(), result, v8::NewStringType::kNormal, source);
}

// Host text into V8 for names and labels the layer itself chose; empty when refused.
inline v8::Local<v8::String> ToV8String(v8::Isolate* isolate, const MOXUnicodeString& text) {
  v8::Local<v8::String> result;
  return ToV8Text(isolate, text, &result) ? result : v8::String::Empty(isolate);
}

// Property names are internalized: the engine looks them up by identity.
inline bool ToV8Name(v8::Isolate* isolate, const MOXUnicodeString& text, v8::Local<v8::String>* result) {
  if (const OpenBatch* batch = BatchHolding(isolate)) {
    if (BatchName(*batch, text.GetText().data(), CrossingLength(text), result)) return true;
  }
  return ToV8Text(isolate, text, result, v8::NewStringType::kInternalized);
}

// V8 value as host text through v8::String::Value; an empty handle gives empty text.
inline MOXUnicodeString FromV8String(v8::Isolate* isolate, v8::Local<v8::Value> value) {
  MOXUnicodeString text;
  if (value.IsEmpty()) return text;
  v8::String::Value chars(isolate, value);
  if (*chars) text.BuildFromWChar(reinterpret_cast<const char16_t*>(*chars), -1);
  return text;
}

// Points a handle's cell (made when missing) at the value another handle's cell holds, and at
// that handle's world: a separate global handle on the same script value.
template <class T>
void AssignCell(CopyablePersistent<T>*& cell, v8::Isolate* isolate, const CopyablePersistent<T>* source) {
  IsolateScope scope(isolate);
  if (!cell) cell = MakeCell<T>();
  Cell<T>* target = CellOf(cell);
  SetCellLife(target, CellOf(source)->life);
  target->reported = false;
  target->Reset(isolate, *source);
}

// A new cell of world holding what a caller's global handle holds (nothing when it is empty).
template <class T>
CopyablePersistent<T>* NewCellFrom(World* world, v8::Isolate* isolate, const CopyablePersistent<T>* handle) {
  CopyablePersistent<T>* cell = NewCell<T>(world);
  if (isolate && handle && !handle->IsEmpty()) {
    IsolateScope scope(isolate);
    cell->Reset(isolate, *handle);
  }
  return cell;
}

// A result built the way every handle class builds its results: a temporary global handle, the
// class's constructor, then the temporary released.
template <class Handle, class T>
Handle MakeHandle(World* world, v8::Isolate* isolate, v8::Local<T> local) {
  if (local.IsEmpty()) return Handle(world, nullptr);
  CopyablePersistent<T> temporary(isolate, local);
  Handle result(world, &temporary);
  temporary.Reset();
  return result;
}

// The same result as MakeHandle for handle classes whose constructor checks nothing: the cell
// receives the global handle directly, without the temporary. Needs a scope on the isolate.
template <class Handle, class T>
Handle FillHandle(World* world, v8::Isolate* isolate, v8::Local<T> local) {
  Handle result(world, nullptr);
  if (!local.IsEmpty() && result.GetInternalValue()) result.GetInternalValue()->Reset(isolate, local);
  return result;
}

// The one way to a world's or a universe's isolate; null for none.
inline v8::Isolate* WorldIsolate(World* world) { return world ? static_cast<V8World*>(world)->GetIsolate() : nullptr; }
inline v8::Isolate* UniverseIsolate(Universe* universe) {
  return universe ? static_cast<V8Universe*>(universe)->GetIsolate() : nullptr;
}

// Whether a handle argument may reach the engine on behalf of a handle of world: valued and of
// the same world (a handle of another world may belong to another isolate).
inline bool IsOfWorld(const Value& handle, World* world) {
  return world && handle.IsValued() && handle.GetWorld() == world;
}

// The local handle on a valued handle's script value.
inline v8::Local<v8::Value> HeldValue(const Value& handle, v8::Isolate* isolate) {
  return handle.GetInternalValue()->Get(isolate);
}

// The local handle on a valued handle's script value read in place: the global handle's own
// slot, so that no handle of the scope is made. For what the engine reads as a call begins (the
// function, its arguments), while the caller's handles stand; a weak global handle, which the
// engine may clear, gets a local of its own.
inline v8::Local<v8::Value> HeldValueInPlace(const Value& handle, v8::Isolate* isolate) {
  const Value::Holder* holder = handle.GetInternalValue();
  if (holder->IsWeak()) return holder->Get(isolate);
  return *reinterpret_cast<const v8::Local<v8::Value>*>(holder);
}

// The script value a valued handle holds when the kind test holds for it, as T, inside a world
// scope of its world; empty when the scope has no context or the value is of another kind (a
// handle built on something else).
template <class T = v8::Object>
v8::Local<T> HeldOfKind(const WorldScope& scope, const Value& handle, bool (v8::Value::*kind)() const) {
  if (!scope.IsUsable()) return v8::Local<T>();
  v8::Local<v8::Value> held = HeldValue(handle, scope.GetIsolate());
  if (!((*held)->*kind)()) return v8::Local<T>();
  return held.As<T>();
}

// The object a valued handle holds, inside a world scope of its world. A held primitive acts as
// its wrapper object (ToObject); empty when the scope has no context or the conversion failed.
inline v8::Local<v8::Object> HeldObject(const WorldScope& scope, const Value& handle) {
  if (!scope.IsUsable()) return v8::Local<v8::Object>();
  v8::Local<v8::Value> value = HeldValue(handle, scope.GetIsolate());
  if (value->IsObject()) return value.As<v8::Object>();
  v8::Local<v8::Object> object;
  if (!value->ToObject(scope.GetContext()).ToLocal(&object)) return v8::Local<v8::Object>();
  return object;
}

// A checking cast: when the kind test holds, a second handle of the source's world on the same
// script value; no script runs. On a failed test the result is unvalued and names the source's
// world when keepWorld is set; an unvalued source always gives a handle without world.
template <class Handle>
Handle CheckedCast(const Value& value, bool (Value::*holds)() const, bool keepWorld) {
  if (!value.IsValued()) return Handle();
  World* world = value.GetWorld();
  if (!(value.*holds)()) return keepWorld ? Handle(world, nullptr) : Handle();
  v8::Isolate* isolate = WorldIsolate(world);
  IsolateScope scope(isolate);
  return FillHandle<Handle>(world, isolate, HeldValue(value, isolate));
}

}  // namespace ES
