// Text crossing between host strings and V8, and the heap cells that value handles keep.
#pragma once

#include <v8.h>

#include "ES/ESForward.h"
#include "MOX/MOXUnicodeString.h"

namespace ES {

// Host text into V8 as UTF-16; the text ends at its first NUL.
inline v8::Local<v8::String> ToV8String(v8::Isolate* isolate, const MOXUnicodeString& text) {
  return v8::String::NewFromTwoByte(isolate, reinterpret_cast<const uint16_t*>(text.ConvertToUCChar()),
                                    v8::NewStringType::kNormal, -1)
      .FromMaybe(v8::String::Empty(isolate));
}

// V8 value as host text through v8::String::Value; an empty handle gives empty text.
inline MOXUnicodeString FromV8String(v8::Isolate* isolate, v8::Local<v8::Value> value) {
  MOXUnicodeString text;
  if (value.IsEmpty()) return text;
  v8::String::Value chars(isolate, value);
  if (*chars) text.BuildFromWChar(reinterpret_cast<const char16_t*>(*chars), -1);
  return text;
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

}  // namespace ES
