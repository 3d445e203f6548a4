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

// Whether the layer reads V8's object layout in place on its call paths, where the engine's inline
// functions call into the library: only on the engine version whose layout constants it was
// measured and tested with, and never when V8's own checks are on.
#if V8_MAJOR_VERSION == 10 && V8_MINOR_VERSION == 2 && !defined(V8_ENABLE_CHECKS)
#define ES_INLINE_V8_READS 1
#else
#define ES_INLINE_V8_READS 0
#endif

// The aligned pointer in embedder field `index` of `object`, as GetAlignedPointerFromInternalField
// reads it. V8 10.2's inline read first calls into the engine (CanHaveInternalField, through the
// PLT) on every read; objects made from API templates, which are all the layer reads on its call
// paths (wrappers, callback data), are recognised here by their instance type and read in place.
// Any other object, and any other engine version, takes V8's own read.
inline __attribute__((always_inline)) void* AlignedField(v8::Object* object, int index) {
#if ES_INLINE_V8_READS
  using A = v8::internal::Address;
  using I = v8::internal::Internals;
  const A address = *reinterpret_cast<A*>(object);
  const int type = I::GetInstanceType(address);
  if (type == I::kJSSpecialApiObjectType || (type >= I::kFirstJSApiObjectType && type <= I::kLastJSApiObjectType)) {
    int offset = I::kJSObjectHeaderSize + I::kEmbedderDataSlotSize * index;
#ifdef V8_SANDBOXED_EXTERNAL_POINTERS
    offset += I::kEmbedderDataSlotRawPayloadOffset;
#endif
    v8::internal::Isolate* isolate = I::GetIsolateForSandbox(address);
    return reinterpret_cast<void*>(
        I::ReadExternalPointerField(isolate, address, offset, v8::internal::kEmbedderDataSlotPayloadTag));
  }
#endif
  return object->GetAlignedPointerFromInternalField(index);
}
inline __attribute__((always_inline)) void* AlignedField(v8::Local<v8::Object> object, int index) {
  return AlignedField(*object, index);
}

// The kernel class type of a native wrapper; null for anything else, objects that have the
// layout but wrap nothing (the global object, namespace objects, an instance whose construction
// failed) included: their fields were never set, so they still hold undefined.
inline Quarn::qnClassType* GetWrapperType(v8::Local<v8::Value> value) {
  if (value.IsEmpty() || !value->IsObject()) return nullptr;
  v8::Local<v8::Object> object = value.As<v8::Object>();
  if (object->InternalFieldCount() != kWrapperFieldCount) return nullptr;
  if (object->GetInternalField(kWrapperType)->IsUndefined()) return nullptr;
  return static_cast<Quarn::qnClassType*>(AlignedField(object, kWrapperType));
}

// The native instance a wrapper holds when its class is expected or derives from it; null for an
// unrelated class and for objects that only look native.
inline void* UnwrapNative(v8::Local<v8::Value> value, const Quarn::qnClassType* expected) {
  Quarn::qnClassType* type = GetWrapperType(value);
  if (!type || !expected || (type != expected && !type->IsDerivedFrom(expected))) return nullptr;
  return AlignedField(value.As<v8::Object>(), kWrapperInstance);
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
// Internal fields of the callback data: what the callback reads on every call (the call plan
// chosen when the member was sealed; the template record for constructors), and the next data
// object of the same record, so that the record reaches all of them through its first.
constexpr int kCallbackPlanField = 0;
constexpr int kCallbackNextField = 1;
constexpr int kCallbackFieldCount = 2;

// Embedder field of an array buffer holding the layer's record of a host-owned buffer's address.
constexpr int kArrayBufferRecordField = 0;

// Hidden names scripts may see or rely on, spelled as hosts built on this layer expect.
constexpr const char kArrayBufferDataName[] = "__ArrayBufferData";
constexpr const char kNativeSignatureKey[] = "Quarn::qnSignature";

// The private key of a native function's signature tag (kNativeSignatureKey, internalized); the
// engine hands back the same symbol for every call. Empty when the name cannot be made.
inline v8::Local<v8::Private> NativeSignatureKey(v8::Isolate* isolate) {
  v8::Local<v8::String> name;
  if (!v8::String::NewFromUtf8(isolate, kNativeSignatureKey, v8::NewStringType::kInternalized).ToLocal(&name))
    return v8::Local<v8::Private>();
  return v8::Private::ForApi(isolate, name);
}

// Kinds of script errors raised with ThrowScriptError; any other number raises a plain Error.
enum ScriptErrorKind : int { kRangeError = 0, kReferenceError = 1, kSyntaxError = 2, kTypeError = 3, kPlainError = 4 };

}  // namespace ES
