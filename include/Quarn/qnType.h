#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Quarn/qnRTTI.h"
#include "Quarn/qnString.h"

namespace Quarn {

// Base of every kernel object that answers its own kind.
class qnRTTIObject {
 public:
  virtual ~qnRTTIObject();
  virtual const qnRTTI* GetRTTI() const = 0;
  // Whether the object's record is iRecord or derives from it.
  bool IsKindOf(const qnRTTI* iRecord) const {
    const qnRTTI* own = GetRTTI();
    return own && own->IsKindOf(iRecord);
  }
};

// The object of type T when o is of T's kind (T::ClassRTTI()), else null.
template <class T, class U>
T* qnDynamicCast(U* o) {
  return o && o->IsKindOf(T::ClassRTTI()) ? static_cast<T*>(o) : nullptr;
}

class qnClassType;
class qnTypeManager;

// Type flags word.
enum qnTypeFlags : unsigned int {
  kTypeHasVirtuals = 0x8,          // a class with virtual methods
  kTypeAbstract = 0x10,            // a class with pure virtual methods
  kTypeDeclaredByBinder = 0x1000,  // kept for the host; the kernel never sets it
  kTypeNamespace = 0x8000,         // a class type that is a namespace
};

// Qualifier kinds of a type text.
enum qnQualifierKind : int {
  kQualifierNone = 0,            // Foo, const Foo
  kQualifierReference = 1,       // Foo&
  kQualifierPointer = 2,         // Foo*
  kQualifierPointerPointer = 3,  // Foo**
  kQualifierPointerRef = 4,      // Foo*&
  kQualifierDeeper = 5,          // Foo***, Foo**&, ...
};

// A type of one kernel context: a simple name, an owner (the enclosing namespace or class) and a
// complete name made of the owners' names joined by "::" ("" for the global namespace).
//
// Lifetime: types are reference-counted (qnTypePtr). The type manager holds one reference while
// the type is registered, signatures hold references on the types they name; the last Release
// deletes the type. A type is "registered" from its Begin... (or BeginCustomType) to its
// UnregisterType, and "complete" once its declaration was ended.
class qnType : public qnRTTIObject {
 public:
  qnType(unsigned int iContext, const char* iName, size_t iSize);
  ~qnType() override;
  qnType(const qnType&) = delete;
  qnType& operator=(const qnType&) = delete;

  const qnRTTI* GetRTTI() const override;
  static const qnRTTI* ClassRTTI();

  unsigned int GetContext() const;
  const char* GetName() const;
  const char* GetCompleteName() const;
  // The enclosing namespace or class; null for the global namespace, unregistered and
  // qualified types.
  qnClassType* GetOwnerNamespace() const;

  // Instance size in bytes; 8 for pointers and references, 0 for void.
  virtual size_t GetSize() const;

  // Qualifiers: plain types answer kind 0, not const, and themselves for both strippings.
  virtual int GetQualifierKind() const;
  bool IsIndirect() const;  // qualifier kind 1 to 5
  virtual bool IsConst() const;
  // One indirection removed: "Foo**" gives "Foo*"; "const Foo&" and "Foo*" give the plain Foo.
  virtual qnType* GetDeRefType() const;
  // The same type without const: "const Foo&" gives "Foo&", "const Foo" gives Foo.
  virtual qnType* GetDeConstType() const;

  // Instances for temporaries: New allocates GetSize() zeroed bytes (null for size 0) with
  // ::operator new; Delete releases what New made. CopyConstruct copies iSource into iTarget
  // (GetSize() bytes for plain data); false when the type cannot be copied.
  virtual void* New() const;
  virtual void Delete(void* iInstance) const;
  virtual bool CopyConstruct(void* iTarget, const void* iSource) const;

  unsigned int GetFlags() const;
  void SetFlags(unsigned int iFlags);
  void AddFlags(unsigned int iFlags);
  void RemoveFlags(unsigned int iFlags);
  bool IsNamespace() const;

  // Host data kept with the type: the edit-flags word and the NLS key.
  unsigned int GetEditFlags() const;
  void SetEditFlags(unsigned int iFlags);
  const char* GetNLSKey() const;
  void SetNLSKey(const char* iKey);

  virtual bool IsComplete() const;
  bool IsRegistered() const;

  void AddRef() const;
  void Release() const;
  unsigned int GetRefCount() const;

 protected:
  void SetSize(size_t iSize);

 private:
  friend class qnTypeManager;
  unsigned int m_Context;
  std::string m_Name;
  std::string m_CompleteName;
  qnClassType* m_Owner = nullptr;
  size_t m_Size;
  unsigned int m_Flags = 0;
  unsigned int m_EditFlags = 0;
  std::string m_NLSKey;
  bool m_Complete = false;
  bool m_Registered = false;
  mutable unsigned int m_RefCount = 0;
};

// An intrusive reference on a kernel object with AddRef/Release.
template <class T>
class qnSmartPtr {
 public:
  qnSmartPtr() = default;
  qnSmartPtr(T* iObject) : m_Object(iObject) {
    if (m_Object) m_Object->AddRef();
  }
  qnSmartPtr(const qnSmartPtr& iOther) : qnSmartPtr(iOther.m_Object) {}
  qnSmartPtr(qnSmartPtr&& iOther) noexcept : m_Object(iOther.m_Object) { iOther.m_Object = nullptr; }
  ~qnSmartPtr() {
    if (m_Object) m_Object->Release();
  }
  qnSmartPtr& operator=(qnSmartPtr iOther) noexcept {
    std::swap(m_Object, iOther.m_Object);
    return *this;
  }
  T* Get() const { return m_Object; }
  T* operator->() const { return m_Object; }
  T& operator*() const { return *m_Object; }
  explicit operator bool() const { return m_Object != nullptr; }
  friend bool operator==(const qnSmartPtr& a, const qnSmartPtr& b) { return a.m_Object == b.m_Object; }
  friend bool operator!=(const qnSmartPtr& a, const qnSmartPtr& b) { return a.m_Object != b.m_Object; }

 private:
  T* m_Object = nullptr;
};
using qnTypePtr = qnSmartPtr<qnType>;

// A type text with qualifiers over a plain type: "const Foo&", "char*", "Foo**". Made by the type
// manager on demand and shared; its complete name is the canonical text ("const A::Foo&").
class qnQualifiedType : public qnType {
 public:
  qnQualifiedType(qnType* iBase, bool iConst, const char* iIndirections);
  // Writes into oName the canonical text of a qualified form, which is the name of its type:
  // "const " when const, the base's complete name, the indirections.
  static void WriteName(std::string& oName, const qnType* iBase, bool iConst, std::string_view iIndirections);
  const qnRTTI* GetRTTI() const override;
  static const qnRTTI* ClassRTTI();

  qnType* GetBaseType() const;          // the plain type under every qualifier
  const char* GetIndirections() const;  // "", "&", "*", "**", "*&", ...
  size_t GetSize() const override;
  int GetQualifierKind() const override;
  bool IsConst() const override;
  qnType* GetDeRefType() const override;
  qnType* GetDeConstType() const override;
  void* New() const override;
  void Delete(void* iInstance) const override;
  bool CopyConstruct(void* iTarget, const void* iSource) const override;
  bool IsComplete() const override;  // as its base

 private:
  friend class qnTypeManager;
  qnTypePtr m_Base;
  bool m_Const;
  std::string m_Indirections;
  // Filled by the type manager: the types one qualifier away.
  mutable qnTypePtr m_DeRef;
  mutable qnTypePtr m_DeConst;
};

// A name declared before its definition; never complete. A later Begin... of the same name in
// the same owner takes its place.
class qnIncompleteType : public qnType {
 public:
  qnIncompleteType(unsigned int iContext, const char* iName);
  const qnRTTI* GetRTTI() const override;
  static const qnRTTI* ClassRTTI();
  bool IsComplete() const override;
};

}  // namespace Quarn
