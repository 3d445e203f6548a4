// Script objects that wrap native instances of declared classes, and script functions that stand
// for declared native signatures.
#pragma once

#include "ES/Declarations.h"
#include "ES/ESExport.h"
#include "ES/Function.h"
#include "ES/Object.h"

namespace Quarn {
class qnSignature;
class qnType;
}  // namespace Quarn

namespace ES {

// A native object holds its instance, the instance's kernel class type and its destruction
// record in three internal fields. Objects that have the layout but wrap nothing (the global
// object, namespace objects) cast to a valued handle without instance.
class ES_EXPORT NativeObject : public Object {
 public:
  NativeObject(World* world = nullptr, ObjectHolder* handle = nullptr);
  NativeObject(const NativeObject& other) : Object(other) {}
  NativeObject& operator=(const NativeObject& other) {
    Value::operator=(other);
    return *this;
  }

  // Wraps instance as a new script object of the declared class cls; deleter (may be null)
  // releases it when the engine collects the object. Unvalued, and the deleter never called, when
  // the class is not registered in world.
  static NativeObject New(World* world, const Class& cls, void* instance, void (*deleter)(void*));
  static NativeObject* NewPtr(World* world, const Class& cls, void* instance, void (*deleter)(void*));
  // The same with the class found by its kernel type name;
  // deleter (may be null) releases it when the engine collects the object. Unvalued, and the
  // deleter never called, when no registered class has that name.
  static NativeObject New(World* world, const char* typeName, void* instance, void (*deleter)(void*));
  static NativeObject* NewPtr(World* world, const char* typeName, void* instance, void (*deleter)(void*));
  // Checking: a native object of the value's world; otherwise unvalued, keeping the world.
  static NativeObject Cast(const Value& value);

  // Null when unvalued or when the object wraps nothing.
  void* GetInstance() const;
  // The declared type of the instance, of this handle's world; an empty type when unvalued or when
  // the object wraps nothing.
  Type GetType() const;
  // The kernel type of the instance; null when unvalued or when the object wraps nothing.
  Quarn::qnType* GetKernelType() const;
};

// A native function carries its kernel signature in a private property.
class ES_EXPORT NativeFunction : public Function {
 public:
  NativeFunction(World* world = nullptr, FunctionHolder* handle = nullptr);
  NativeFunction(const NativeFunction& other) : Function(other), signature_(other.signature_) {}
  NativeFunction& operator=(const NativeFunction& other) {
    Value::operator=(other);
    signature_ = other.signature_;
    return *this;
  }
  void Clear() override;

  // Checking: the same function with its signature; otherwise unvalued, without world.
  static NativeFunction Cast(const Value& value);

  // The declared signature, of this handle's world; an empty signature when unvalued.
  Signature GetSignature() const;
  // Null when unvalued.
  Quarn::qnSignature* GetKernelSignature() const { return signature_; }

 private:
  Quarn::qnSignature* signature_ = nullptr;
};

}  // namespace ES
