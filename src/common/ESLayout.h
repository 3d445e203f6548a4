// What the script side and the native side of the layer must agree on: the slots of native
// wrapper objects, of contexts and of callback data, the hidden property names scripts may see,
// and the kinds of script errors the layer raises. Every unit reads them from here.
#pragma once

#include <v8.h>

#include "Quarn/qnClassType.h"

namespace ES {

// Internal fields of a native wrapper object. The global object and namespace objects share the
// layout but wrap nothing: their instance field stays empty.
enum WrapperField : int {
  kWrapperInstance = 0,           // the native instance
  kWrapperType = 1,               // the kernel class type of the instance
  kWrapperDestructionRecord = 2,  // the V8World::V8DestructorInfos that deletes it
  kWrapperFieldCount = 3
};

// The kernel class type of a native wrapper; null for anything else, objects that have the
// layout but wrap nothing (the global object, namespace objects, an instance whose construction
// failed) included: their fields were never set, so they still hold undefined.
inline Quarn::qnClassType* GetWrapperType(v8::Local<v8::Value> value) {
  if (value.IsEmpty() || !value->IsObject()) return nullptr;
  v8::Local<v8::Object> object = value.As<v8::Object>();
  if (object->InternalFieldCount() != kWrapperFieldCount) return nullptr;
  if (object->GetInternalField(kWrapperType)->IsUndefined()) return nullptr;
  return static_cast<Quarn::qnClassType*>(object->GetAlignedPointerFromInternalField(kWrapperType));
}

// The native instance a wrapper holds when its class is expected or derives from it; null for an
// unrelated class and for objects that only look native.
inline void* UnwrapNative(v8::Local<v8::Value> value, const Quarn::qnClassType* expected) {
  Quarn::qnClassType* type = GetWrapperType(value);
  if (!type || !expected || (type != expected && !type->IsDerivedFrom(expected))) return nullptr;
  return value.As<v8::Object>()->GetAlignedPointerFromInternalField(kWrapperInstance);
}

// Embedder-data slot of a world's context that holds the World*.
constexpr int kContextWorldSlot = 1;
// Data slot of a universe's isolate that holds its inspector host, which interrupts find there.
constexpr uint32_t kIsolateInspectorSlot = 3;

// The data array handed to every native callback.
enum CallbackDataIndex : int {
  kCallbackWorld = 0,        // the world, as an External
  kCallbackDeclaration = 1,  // the signature or member the callback serves
  kCallbackDataCount = 2
};
// Internal field of the callback data holding what the callback reads on every call: the call
// plan chosen when the member was sealed (the template record for constructors).
constexpr int kCallbackPlanField = 0;

// Embedder field of an array buffer holding the layer's record of a host-owned buffer's address.
constexpr int kArrayBufferRecordField = 0;

// Hidden names scripts may see or rely on, spelled as hosts built on this layer expect.
constexpr const char kArrayBufferDataName[] = "__ArrayBufferData";
constexpr const char kNativeSignatureKey[] = "Quarn::qnSignature";

// Kinds of script errors raised with ThrowScriptError; any other number raises a plain Error.
enum ScriptErrorKind : int { kRangeError = 0, kReferenceError = 1, kSyntaxError = 2, kTypeError = 3, kPlainError = 4 };

}  // namespace ES
