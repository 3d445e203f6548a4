// Native declarations as one world sees them: the handles of kernel types (classes, namespaces,
// enumerations, flag sets and any other type), of declared callables and of class properties.
//
// Every handle is a pair of a world and a kernel object and owns neither: the kernel keeps its
// objects, the host keeps its world. A handle is valued when both are set; read operations on an
// unvalued handle answer "", 0, false or an unvalued handle and log nothing. Declarations are made
// on the world's thread while no script of the world runs; a declaration that is refused answers
// false or an unvalued handle and writes one message to the log.
#pragma once

#include <vector>

#include "ES/ESExport.h"
#include "ES/ESForward.h"
#include "ES/Function.h"
#include "ES/Object.h"
#include "MOX/MOXUnicodeString.h"
#include "Quarn/qnFunctionPtr.h"

namespace Quarn {
class qnType;
class qnClassType;
class qnSignature;
}  // namespace Quarn

namespace ES {

class Namespace;
class Signature;
class Property;
class V8Binder;

// The attributes of the script property that publishes a type, a callable or a property member.
enum EEditFlags : unsigned int {
  kEditReadOnly = 1,
  kEditDontEnum = 2,
  kEditDontDelete = 4,
  // On an owner (class, namespace, owner of an enumeration): its own attributes also apply to
  // its members.
  kEditPropagate = 8,
  // On a member: it states no attributes of its own. This exact value, not a bit.
  kEditUnspecified = 16
};

// The attributes a member is published with, from its owner's word and its own.
ES_EXPORT unsigned int CombineEditFlags(unsigned int iOwnerFlags, unsigned int iMemberFlags);

// Any kernel type of one world.
class ES_EXPORT Type {
 public:
  enum ETypeKind { kClass = 0, kEnum = 1, kFlag = 2, kOther = 3 };

  Type(World* iWorld = nullptr, Quarn::qnType* iType = nullptr);
  Type(const Type& iOther);
  Type& operator=(const Type& iOther);
  virtual ~Type();

  bool IsValued() const;
  World* GetWorld() const { return world_; }
  Quarn::qnType* GetKernelType() const { return type_; }
  void Clear();

  MOXUnicodeString GetName() const;
  // The names of the enclosing namespaces and classes joined by "::" in front of the name.
  MOXUnicodeString GetCompleteName() const;
  MOXUnicodeString GetNLSKey() const;
  void SetNLSKey(const char* iKey);
  unsigned int GetEditFlags() const;
  void SetEditFlags(unsigned int iFlags);
  unsigned int GetSize() const;

  // From the exact kind of the kernel type: a namespace is kClass, a type of a derived kind (a
  // script value type) kOther.
  ETypeKind GetTypeKind() const;
  bool IsClass() const;  // a class type that is not a namespace
  bool IsEnum() const;   // an enumeration that is not a flag set
  bool IsFlag() const;
  bool IsPrimitive() const;
  // Whether this type is of the kind of the other (named through the world's binder).
  bool IsKindOf(const char* iTypeName) const;
  bool IsKindOf(Type iOther) const;

  // A type is open for declarations until it is sealed. Sealing builds its script constructor
  // (or the function carrying its values) and defines it under its namespace on iTarget (the
  // world's global object when unvalued). Each answers false for an unvalued handle.
  bool IsSealed() const;
  bool Seal(Object iTarget);
  bool Seal();
  // The sealed type's script function; unvalued (with a message) before sealing.
  Function GetFunction() const;

 protected:
  // The namespace or class the type is declared in, split by kind; shared by the views.
  Namespace OwnerNamespace() const;
  Type OwnerType() const;
  // Declarations are refused (with the sealed message under iSource) once the type is sealed.
  bool RefuseWhenSealed(const char* iSource) const;

  World* world_;
  Quarn::qnType* type_;
};

// The view of an enumeration: named signed values in declaration order.
class ES_EXPORT Enum : public Type {
 public:
  Enum(World* iWorld = nullptr, Quarn::qnType* iType = nullptr);
  Enum(const Enum& iOther);
  Enum& operator=(const Enum& iOther);
  ~Enum() override;

  // The same world, and the kernel type only when it is an enumeration.
  static Enum Cast(const Type& iType);

  // Declares a value while the type is open.
  bool AddMember(const char* iName, int iValue);
  // 0 when the name is unknown.
  int GetMember(const MOXUnicodeString& iName) const;
  unsigned int GetMemberCount() const;
  MOXUnicodeString GetMemberName(unsigned int iIndex) const;
  // Appends the complete name and "\n".
  void Dump(MOXUnicodeString& ioText) const;
  Namespace GetOwnerNamespace() const;
  // The class the type is nested in; unvalued when it is declared in a namespace.
  Type GetOwnerType() const;
};

// The view of a flag set: an enumeration of unsigned masks.
class ES_EXPORT Flag : public Type {
 public:
  Flag(World* iWorld = nullptr, Quarn::qnType* iType = nullptr);
  Flag(const Flag& iOther);
  Flag& operator=(const Flag& iOther);
  ~Flag() override;

  static Flag Cast(const Type& iType);

  bool AddMember(const char* iName, unsigned int iValue);
  unsigned int GetMember(const MOXUnicodeString& iName) const;
  unsigned int GetMemberCount() const;
  MOXUnicodeString GetMemberName(unsigned int iIndex) const;
  void Dump(MOXUnicodeString& ioText) const;
  Namespace GetOwnerNamespace() const;
  Type GetOwnerType() const;
};

// The view of a native class through which its constructor, destructor, methods and properties
// are declared for scripts. Each declaration becomes declaration text that the kernel parses.
//
// Parameter strings are written as in C++: "const MyPoint& iCenter", "double iRadius = 1.0",
// "int" (an unnamed parameter, declared as "int param0"). Classes travel by reference or pointer,
// never by value; the host's own string classes are refused in favour of ES::String. ES/Declare.h
// writes these texts from the C++ types of the functions instead.
class ES_EXPORT Class : public Type {
 public:
  enum EMethodKind : unsigned int {
    kNormal = 0,
    kVirtual = 1,
    kPureVirtual = 2,
    // A free function that receives the instance as its first parameter.
    kEmulated = 3,
    kStatic = 4
  };

  Class(World* iWorld = nullptr, Quarn::qnType* iType = nullptr);
  Class(const Class& iOther);
  Class& operator=(const Class& iOther);
  ~Class() override;

  static Class Cast(const Type& iType);

  Class GetParent() const;
  bool IsAbstract() const;
  bool SetSize(unsigned int iSize);

  // Own functions in declaration order, property accessors included.
  unsigned int GetMethodCount() const;
  Signature GetMethodByIndex(unsigned int iIndex) const;
  // Own functions first, then the parents'.
  Signature GetMethod(const char* iName) const;
  Signature GetConstructor() const;
  Signature GetDestructor() const;

  // Members own and inherited; the Self forms only own ones.
  unsigned int GetPropertyCount() const;
  Property GetPropertyByIndex(unsigned int iIndex) const;
  Property GetPropertyByName(const char* iName) const;
  unsigned int GetSelfPropertyCount() const;
  Property GetSelfPropertyByIndex(unsigned int iIndex) const;

  // Types nested in the class.
  unsigned int GetTypeCount() const;
  Type GetTypeByIndex(unsigned int iIndex) const;
  Type GetType(const char* iName) const;

  Namespace GetOwnerNamespace() const;
  Type GetOwnerType() const;

  // The complete name, then a tab-indented line per function and per own member.
  void Dump(MOXUnicodeString& ioText) const;

  Signature AddMethod(const char* iReturnType, const char* iName, const Quarn::qnFunctionPtr& iFunction,
                      const std::vector<const char*>& iParameters, EMethodKind iKind);
  Signature AddMethod(const char* iReturnType, const char* iName, const Quarn::qnFunctionPtr& iFunction,
                      EMethodKind iKind);
  Signature AddMethod(const char* iReturnType, const char* iName, const Quarn::qnFunctionPtr& iFunction,
                      const char* iParameter1, EMethodKind iKind);
  Signature AddMethod(const char* iReturnType, const char* iName, const Quarn::qnFunctionPtr& iFunction,
                      const char* iParameter1, const char* iParameter2, EMethodKind iKind);
  Signature AddMethod(const char* iReturnType, const char* iName, const Quarn::qnFunctionPtr& iFunction,
                      const char* iParameter1, const char* iParameter2, const char* iParameter3, EMethodKind iKind);
  Signature AddMethod(const char* iReturnType, const char* iName, const Quarn::qnFunctionPtr& iFunction,
                      const char* iParameter1, const char* iParameter2, const char* iParameter3,
                      const char* iParameter4, EMethodKind iKind);

  // iFunction, a free function of any name, returns the new instance; the kernel keeps it under
  // the name "__new" followed by the complete name with "::" made "_" (for Geometry::Point,
  // "__newGeometry_Point"), which script errors quote. Its parameters are split at their first
  // blank.
  bool SetConstructor(const Quarn::qnFunctionPtr& iFunction, const std::vector<const char*>& iParameters);
  bool SetConstructor(const Quarn::qnFunctionPtr& iFunction);
  bool SetConstructor(const Quarn::qnFunctionPtr& iFunction, const char* iParameter1);
  bool SetConstructor(const Quarn::qnFunctionPtr& iFunction, const char* iParameter1, const char* iParameter2);
  bool SetConstructor(const Quarn::qnFunctionPtr& iFunction, const char* iParameter1, const char* iParameter2,
                      const char* iParameter3);
  bool SetConstructor(const Quarn::qnFunctionPtr& iFunction, const char* iParameter1, const char* iParameter2,
                      const char* iParameter3, const char* iParameter4);
  // iFunction, a free function of any name, receives the instance address; the kernel keeps it
  // under the name "__delete" followed by the same derived name.
  bool SetDestructor(const Quarn::qnFunctionPtr& iFunction);

  // A property read through iGetter and written through iSetter (functions of any name); the
  // kernel keeps them as the class functions "_Get<Name>" and "_Set<Name>" (Name with its first
  // letter upper-cased). A null setter makes it read-only. Class-typed properties travel by
  // pointer.
  Property AddProperty(const char* iName, const char* iType, const Quarn::qnFunctionPtr& iGetter,
                       const Quarn::qnFunctionPtr& iSetter, EMethodKind iGetterKind, EMethodKind iSetterKind);

 protected:
  // A method receiving all script arguments as one array: "ES::Value* Name(const ES::Array&)".
  Signature AddGenericMethod(const char* iName, const Quarn::qnFunctionPtr& iFunction);
  bool RemoveMethod(const char* iName);
  bool RemoveProperty(const char* iName);

 private:
  Quarn::qnClassType* ClassType() const;
};

// The view of a namespace: free functions for scripts, and the types and namespaces declared in
// it. A namespace is never closed: functions added after a commit are published by the next.
class ES_EXPORT Namespace : public Type {
 public:
  Namespace(World* iWorld = nullptr, Quarn::qnType* iType = nullptr);
  Namespace(const Namespace& iOther);
  Namespace& operator=(const Namespace& iOther);
  ~Namespace() override;

  Namespace GetOwnerNamespace() const;
  // Only what was declared through the binder is counted and indexed; GetType finds any type.
  unsigned int GetNamespaceCount() const;
  Namespace GetNamespaceByIndex(unsigned int iIndex) const;
  unsigned int GetTypeCount() const;
  Type GetTypeByIndex(unsigned int iIndex) const;
  Type GetType(const char* iName) const;
  unsigned int GetFunctionCount() const;
  Signature GetFunctionByIndex(unsigned int iIndex) const;
  Signature GetFunction(const char* iName) const;

  Signature AddFunction(const char* iReturnType, const char* iName, const Quarn::qnFunctionPtr& iFunction,
                        const std::vector<const char*>& iParameters);
  Signature AddFunction(const char* iReturnType, const char* iName, const Quarn::qnFunctionPtr& iFunction);
  Signature AddFunction(const char* iReturnType, const char* iName, const Quarn::qnFunctionPtr& iFunction,
                        const char* iParameter1);
  Signature AddFunction(const char* iReturnType, const char* iName, const Quarn::qnFunctionPtr& iFunction,
                        const char* iParameter1, const char* iParameter2);
  Signature AddFunction(const char* iReturnType, const char* iName, const Quarn::qnFunctionPtr& iFunction,
                        const char* iParameter1, const char* iParameter2, const char* iParameter3);
  Signature AddFunction(const char* iReturnType, const char* iName, const Quarn::qnFunctionPtr& iFunction,
                        const char* iParameter1, const char* iParameter2, const char* iParameter3,
                        const char* iParameter4);

  // Publishes the functions not yet published and the namespace object, under iTarget (the
  // world's global object when unvalued).
  bool Commit(Object iTarget);
  bool Commit();
  // Commit, plus the direct sub-namespaces committed and the namespace's own types sealed.
  bool DeepSeal(Object iTarget);
  bool DeepSeal();

  // Functions, sub-namespaces and types, recursively.
  void Dump(MOXUnicodeString& ioText) const;

 protected:
  // A function receiving all script arguments as one array: "ES::Value* Name(const ES::Array&)".
  Signature AddGenericFunction(const char* iName, const Quarn::qnFunctionPtr& iFunction);
  bool RemoveFunction(const char* iName);

 private:
  friend class V8Binder;
  Quarn::qnClassType* NamespaceType() const;
  bool Publish(Object iTarget, bool iDeep);
};

// One declared callable: a method, a namespace function, a constructor, a destructor or a
// property accessor.
class ES_EXPORT Signature {
 public:
  Signature(World* iWorld = nullptr, Quarn::qnSignature* iSignature = nullptr);
  Signature(const Signature& iOther);
  Signature& operator=(const Signature& iOther);
  virtual ~Signature();

  bool IsValued() const;
  World* GetWorld() const { return world_; }
  Quarn::qnSignature* GetKernelSignature() const { return signature_; }
  void Clear();

  MOXUnicodeString GetName() const;
  // The declaration text with keyword, owner and defaults: "virtual double Geo::Point::Distance(...)".
  MOXUnicodeString GetCompleteName() const;
  unsigned int GetArgumentCount() const;
  MOXUnicodeString GetArgumentName(unsigned int iIndex) const;
  Type GetArgumentType(unsigned int iIndex) const;
  Type GetReturnType() const;
  // The owner when it is a class; unvalued for namespace and free functions.
  Type GetOwnerType() const;
  Quarn::qnFunctionPtr GetFunctionPtr() const;

  bool IsMethod() const;
  bool IsVirtual() const;
  bool IsStatic() const;
  bool IsEmulated() const;
  // Whether calls catch native exceptions (throwable) or host errors (MOX throwable); the two
  // exclude each other.
  bool IsThrowable() const;
  bool IsMOXThrowable() const;
  bool SetThrowable(bool iOn);
  bool SetMOXThrowable(bool iOn);
  // The host's promise that the function never runs script while it runs (no World::Evaluate,
  // Function::Call, script callbacks of any kind): only then may its calls take V8's fast-call
  // path (V8Binding::EnableFastCalls), where running script aborts the process. Off by default;
  // set it before the owner is sealed or committed.
  bool NeverCallsScript() const;
  void SetNeverCallsScript(bool iOn);

  unsigned int GetEditFlags() const;
  void SetEditFlags(unsigned int iFlags);
  MOXUnicodeString GetNLSKey() const;
  void SetNLSKey(const char* iKey);

  // A function that releases what the callable returns, once the value was converted for the
  // script; only for pointer and reference results. A null destructor means none.
  bool SetReturnValueDestructor(void (*iDestructor)(void*));
  void (*GetReturnValueDestructor() const)(void*);

 private:
  World* world_;
  Quarn::qnSignature* signature_;
};

// One declared property of a class, found by name among the class's members.
class ES_EXPORT Property {
 public:
  // Keeps the kernel member's own name when the class has that member; a name the class does
  // not have gives an unvalued handle.
  Property(World* iWorld = nullptr, Quarn::qnClassType* iClass = nullptr, const char* iName = nullptr);
  Property(const Property& iOther);
  Property& operator=(const Property& iOther);
  virtual ~Property();

  bool IsValued() const;
  World* GetWorld() const { return world_; }
  void Clear();

  MOXUnicodeString GetName() const;
  Type GetOwnerType() const;
  Type GetType() const;
  Signature GetGetter() const;
  // Unvalued for a read-only property.
  Signature GetSetter() const;
  unsigned int GetEditFlags() const;
  void SetEditFlags(unsigned int iFlags);
  MOXUnicodeString GetNLSKey() const;
  void SetNLSKey(const char* iKey);

 private:
  World* world_;
  const char* name_;
  Quarn::qnClassType* class_;
};

}  // namespace ES
