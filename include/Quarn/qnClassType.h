#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Quarn/qnNameTable.h"
#include "Quarn/qnSignature.h"
#include "Quarn/qnType.h"

namespace Quarn {

class qnClassType;
class qnMember;

// The functions of one owner by name, in declaration order. Functions of the same name form an
// overload chain behind the first one; the list holds the first of each chain, and an index of
// them by name (keyed by the head's own name, which a signature never changes).
class qnFunctionList {
 public:
  unsigned int GetCount() const;
  qnSignature* GetByIndex(unsigned int iIndex) const;  // null when out of range
  qnSignature* Find(const char* iName) const;          // the first of that name, or null

 private:
  friend class qnTypeManager;
  void Add(qnSignature* iSignature);
  bool Remove(qnSignature* iSignature);
  // Takes a whole chain out, by its head.
  void RemoveChain(qnSignature* iHead);
  std::vector<qnSignature*> m_Heads;
  qnNameTable<qnSignature*> m_ByName;  // heads by name (the keys view their names)
};

// Member flags word.
enum qnMemberFlags : unsigned int {
  kMemberProperty = 0x10,          // accessed through a getter and a setter
  kMemberReadOnly = 0x100,         // no setter
  kMemberGetterEmulated = 0x1000,  // the getter is an emulated function
  kMemberSetterEmulated = 0x2000,  // the setter is an emulated function
};

// A host callback kept with a member; the kernel stores it and never calls it.
using qnMemberCallback = void (*)(const qnMember& iMember, void* iInstance);

// The accessor signatures of a property member.
struct qnMemberEx {
  qnSignature* getter = nullptr;
  qnSignature* setter = nullptr;  // null for a read-only property
};

// A member of a class: a property (reached through accessor functions of the class, found by
// name) or a data member at an offset. Members belong to their type manager and stay valid
// until their context is deleted, also after RemoveMember.
class qnMember {
 public:
  const char* GetName() const;
  qnClassType* GetOwner() const;
  qnType* GetType() const;

  unsigned int GetFlags() const;
  void SetFlags(unsigned int iFlags);
  bool IsProperty() const;
  bool IsReadOnly() const;

  // Host data: the attributes of the script property that publishes it, and a description
  // (the property's NLS key).
  unsigned int GetEditFlags() const;
  void SetEditFlags(unsigned int iFlags);
  const char* GetDescription() const;
  void SetDescription(const char* iText);

  const char* GetGetterName() const;  // properties only; "" otherwise
  const char* GetSetterName() const;
  size_t GetOffset() const;  // data members only
  qnMemberCallback GetCallback() const;

  // The accessor signatures, looked up by name among the owner's methods (inherited ones
  // included) and kept until one of the owner's functions is removed. Null for a data member,
  // or when the getter (or, for a writable property, the setter) is not declared.
  const qnMemberEx* EnsureMemberEx() const;

  bool IsRegistered() const;

 private:
  friend class qnTypeManager;
  qnMember() = default;
  std::string m_Name;
  qnTypePtr m_Owner;  // a reference, so a removed member still names its class
  qnTypePtr m_Type;
  unsigned int m_Flags = 0;
  unsigned int m_EditFlags = 0;
  std::string m_Description;
  std::string m_GetterName;
  std::string m_SetterName;
  size_t m_Offset = 0;
  qnMemberCallback m_Callback = nullptr;
  mutable qnMemberEx m_Ex;
  mutable bool m_ExReady = false;
  bool m_Registered = false;
};

// Walks members of a class: either its own members, or its own members followed by those of
// each parent class in turn.
class qnMemberIterator {
 public:
  qnMemberIterator() = default;
  bool IsEnd() const;
  qnMember* Get() const;  // null at the end
  qnMember* operator->() const { return Get(); }
  qnMemberIterator& operator++();
  unsigned int GetIndex() const;  // position in the walk

 private:
  friend class qnClassType;
  qnMemberIterator(const qnClassType* iClass, bool iSelfOnly);
  void SkipEmpty();
  const qnClassType* m_Class = nullptr;
  unsigned int m_Local = 0;
  unsigned int m_Index = 0;
  bool m_SelfOnly = true;
};

// Makes an instance of a class; kept with the class type.
using qnCreator = void* (*)();

// A class type: a parent class (held by reference), inner types, functions and members, all in
// declaration order. A namespace is a class type whose flags word has kTypeNamespace; its kind
// is the class-type kind.
//
// Constructors and destructors are free functions of the type manager named
// GetConstructorName() and GetDestructorName(): "__new" / "__delete" followed by the complete
// name with each "::" replaced by "_".
class qnClassType : public qnType {
 public:
  qnClassType(unsigned int iContext, const char* iName, qnClassType* iParent = nullptr, size_t iSize = 0);
  const qnRTTI* GetRTTI() const override;
  static const qnRTTI* ClassRTTI();
  static qnClassType* DynamicCast(qnType* iType) { return qnDynamicCast<qnClassType>(iType); }
  static const qnClassType* DynamicCast(const qnType* iType) { return qnDynamicCast<const qnClassType>(iType); }

  qnClassType* GetParentType() const;
  bool IsDerivedFrom(const qnClassType* iOther) const;  // true for itself
  void SetSize(size_t iSize);
  qnCreator GetCreator() const;

  unsigned int GetTypeCount() const;
  qnType* GetTypeByIndex(unsigned int iIndex) const;  // null when out of range
  qnType* GetInnerType(const char* iName) const;      // by simple name; null when absent

  // Own functions (the first of each overload chain).
  unsigned int GetFunctionCount() const;
  qnSignature* GetFunctionByIndex(unsigned int iIndex) const;
  qnSignature* GetFunction(const char* iName) const;
  // Own functions, then the parents'.
  qnSignature* GetMethod(const char* iName) const;

  unsigned int GetMemberCount() const;  // own and inherited
  qnMemberIterator GetMemberIterator(unsigned int iIndex = 0) const;
  qnMemberIterator GetMemberIterator(const char* iName) const;
  unsigned int GetSelfMemberCount() const;
  qnMemberIterator GetSelfMemberIterator(unsigned int iIndex = 0) const;
  qnMemberIterator GetSelfMemberIterator(const char* iName) const;
  qnMember* GetMember(const char* iName) const;  // own first, then inherited

  std::string GetConstructorName() const;
  std::string GetDestructorName() const;

  // New: the creator when there is one, else the constructor function when it takes no
  // parameter; Delete: the destructor function. Class instances are not copied.
  void* New() const override;
  void Delete(void* iInstance) const override;
  bool CopyConstruct(void* iTarget, const void* iSource) const override;

 private:
  friend class qnTypeManager;
  friend class qnMemberIterator;
  qnTypePtr m_Parent;
  qnCreator m_Creator = nullptr;
  std::vector<qnType*> m_InnerTypes;
  // The inner types by simple name, keyed by the type's own name (types are never renamed).
  qnNameTable<qnType*> m_InnerByName;
  qnFunctionList m_Functions;
  std::vector<qnMember*> m_Members;
};

// A namespace; its kind is the class-type kind, its flags word has kTypeNamespace.
class qnNamespaceType : public qnClassType {
 public:
  qnNamespaceType(unsigned int iContext, const char* iName);
};

}  // namespace Quarn
