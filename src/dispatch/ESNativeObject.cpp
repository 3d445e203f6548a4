/*
 * Connects native instances and native functions with the script handles that stand for them.
 * NativeObject::New finds the class record of a type in a world and lets it build a wrapper around
 * an instance; GetInstance and GetKernelType read the pointer and the type back from such a
 * wrapper. NativeFunction recovers the kernel signature stored on a function under a private key.
 * Handles to anything else are emptied or refused, so a valued handle of either class has passed
 * its check.
 */
#include "ES/NativeObject.h"
#include "ES/V8Binder.h"
#include "ES/V8World.h"
#include "Quarn/qnTypeManager.h"
#include "common/ESLayout.h"
#include "dispatch/V8Template.h"
#include "engine/ESHandles.h"

namespace ES {

NativeObject::NativeObject(World* world, ObjectHolder* handle) : Object(world, handle) {
  // Adopting a handle to an ordinary object empties it instead of keeping it, so callers must test
  // IsValued after construction.
  if (!IsValued() || IsNativeObject()) return;
  IsolateScope scope(isolate_);
  holder_->Reset();
}

namespace {

// A new wrapper of instance made by the record of the class type in world; unvalued when the type
// has no class record there.
NativeObject Wrap(World* world, const WorldScope& scope, Quarn::qnType* type, void* instance, void (*deleter)(void*)) {
  V8Template* record = V8Template::Find(static_cast<V8World*>(world), type);
  // A namespace has a record too but no instances. On this early return the deleter isn't run, so
  // the instance still belongs to the caller.
  if (!record || record->IsNamespace()) return NativeObject(world, nullptr);
  return FillHandle<NativeObject>(world, scope.GetIsolate(), record->NewInstance(instance, deleter));
}

}  // namespace

NativeObject NativeObject::New(World* world, const Class& cls, void* instance, void (*deleter)(void*)) {
  // The class must come from the same world, because its kernel type is about to be looked up
  // among that world's records.
  if (!world || cls.GetWorld() != world) return NativeObject(world, nullptr);
  WorldScope scope(world);
  if (!scope.IsUsable()) return NativeObject(world, nullptr);
  return Wrap(world, scope, cls.GetKernelType(), instance, deleter);
}

NativeObject* NativeObject::NewPtr(World* world, const Class& cls, void* instance, void (*deleter)(void*)) {
  // The caller owns the returned handle and must delete it. The pointer is never null, even when
  // wrapping fails; test IsValued on the handle instead.
  return new NativeObject(New(world, cls, instance, deleter));
}

NativeObject NativeObject::New(World* world, const char* typeName, void* instance, void (*deleter)(void*)) {
  if (!world || !typeName) return NativeObject(world, nullptr);
  WorldScope scope(world);
  if (!scope.IsUsable()) return NativeObject(world, nullptr);
  Quarn::qnTypeManager* manager = Quarn::qnTypeManager::Instance(static_cast<V8World*>(world)->GetKernelContext());
  return Wrap(world, scope, manager ? manager->GetType(typeName) : nullptr, instance, deleter);
}

NativeObject* NativeObject::NewPtr(World* world, const char* typeName, void* instance, void (*deleter)(void*)) {
  return new NativeObject(New(world, typeName, instance, deleter));
}

NativeObject NativeObject::Cast(const Value& value) {
  return CheckedCast<NativeObject>(value, &Value::IsNativeObject, true);
}

void* NativeObject::GetInstance() const {
  if (!IsValued()) return nullptr;
  WorldScope scope(world_);
  v8::Local<v8::Object> object = HeldObject(scope, *this);
  // The wrapper check must precede the field read: V8 treats reading an internal field that an
  // object doesn't have as a fatal error, not as null.
  if (object.IsEmpty() || !GetWrapperType(object)) return nullptr;
  return object->GetAlignedPointerFromInternalField(kWrapperInstance);
}

Quarn::qnType* NativeObject::GetKernelType() const {
  if (!IsValued()) return nullptr;
  WorldScope scope(world_);
  v8::Local<v8::Object> object = HeldObject(scope, *this);
  return object.IsEmpty() ? nullptr : GetWrapperType(object);
}

Type NativeObject::GetType() const {
  Quarn::qnType* type = GetKernelType();
  return type ? Type(world_, type) : Type();
}

namespace {

// The signature a native function carries; null for any other value.
Quarn::qnSignature* SignatureOf(World* world, v8::Isolate* isolate, const Value::Holder* holder) {
  WorldScope scope(world);
  if (!scope.IsUsable()) return nullptr;
  v8::Local<v8::Value> value = holder->Get(isolate);
  if (!value->IsFunction()) return nullptr;
  // The signature sits under a V8 private symbol, which scripts can neither enumerate nor read, so
  // it doesn't show up as a property of the function.
  v8::Local<v8::Private> key = NativeSignatureKey(isolate);
  if (key.IsEmpty()) return nullptr;
  v8::Local<v8::Value> tag;
  // A function without the tag yields undefined here, not a failure, so the External test is what
  // tells native functions from script ones.
  if (!value.As<v8::Object>()->GetPrivate(scope.GetContext(), key).ToLocal(&tag) || !tag->IsExternal()) return nullptr;
  return static_cast<Quarn::qnSignature*>(tag.As<v8::External>()->Value());
}

}  // namespace

NativeFunction::NativeFunction(World* world, FunctionHolder* handle) : Function(world, handle) {
  if (!IsValued()) return;
  // The signature is read once and cached. Without one the handle is emptied, so a script function
  // can't pass for a native one.
  signature_ = SignatureOf(world_, isolate_, holder_);
  if (!signature_) {
    IsolateScope scope(isolate_);
    holder_->Reset();
  }
}

Signature NativeFunction::GetSignature() const {
  // The cached pointer alone isn't enough: the handle must still hold its function.
  return signature_ && IsValued() ? Signature(world_, signature_) : Signature();
}

void NativeFunction::Clear() {
  signature_ = nullptr;
  Value::Clear();
}

NativeFunction NativeFunction::Cast(const Value& value) {
  if (!value.IsValued() || !value.IsNativeFunction()) return NativeFunction();
  NativeFunction result = CheckedCast<NativeFunction>(value, &Value::IsNativeFunction, false);
  if (result.IsValued()) result.signature_ = SignatureOf(result.world_, result.isolate_, result.holder_);
  // No signature means no native function, so the half-made result is replaced by an unvalued one.
  if (!result.signature_) return NativeFunction();
  return result;
}

}  // namespace ES
