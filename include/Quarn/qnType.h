#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "Quarn/qnRTTI.h"

namespace Quarn {

// Base of every kernel object that answers its own kind.
class qnRTTIObject {
public:
  virtual ~qnRTTIObject();
  virtual const qnRTTI* GetRTTI() const = 0;
  // Whether the object's record is iRecord or derives from it.
  bool IsKindOf(const qnRTTI* iRecord) const;
};

class qnClassType;
class qnTypeManager;

// Type flags word.
enum qnTypeFlags : unsigned int {
  kTypeHasVirtuals = 0x8,
  kTypeAbstract = 0x10,
  kTypeDeclaredByBinder = 0x1000,
  kTypeNamespace = 0x8000,
};

// A type of one kernel context: its simple name, its owner (the enclosing namespace or class)
// and the complete name made of the owners' names joined by "::". Types are reference-counted
// (see qnTypePtr); the type manager holds one reference while the type is registered.
class qnType : public qnRTTIObject {
public:
  explicit qnType(unsigned int iContext, const char* iName = "", size_t iSize = 0);
  ~qnType() override;
  qnType(const qnType&) = delete;
  qnType& operator=(const qnType&) = delete;

  const qnRTTI* GetRTTI() const override;
  static const qnRTTI* ClassRTTI();

  unsigned int GetContext() const;
  const char* GetName() const;
  const char* GetCompleteName() const;
  // The enclosing namespace or class; null for the global namespace and unregistered types.
  qnClassType* GetOwnerNamespace() const;

  virtual size_t GetSize() const;

  unsigned int GetFlags() const;
  void SetFlags(unsigned int iFlags);
  void AddFlags(unsigned int iFlags);
  void RemoveFlags(unsigned int iFlags);
  bool IsNamespace() const;

  // Why the host publishes the type as it does; the kernel only stores the word and the key.
  unsigned int GetEditFlags() const;
  void SetEditFlags(unsigned int iFlags);
  const char* GetNLSKey() const;
  void SetNLSKey(const char* iKey);

  // A type is complete once its declaration was ended (CompleteType or End...).
  bool IsComplete() const;
  // Whether the type manager still knows the type.
  bool IsRegistered() const;

  void AddRef() const;
  void Release() const;  // deletes the type when the last reference goes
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

// A class type: a parent class and the types declared inside it, in declaration order.
// A namespace is a class type whose flags word has kTypeNamespace.
class qnClassType : public qnType {
public:
  qnClassType(unsigned int iContext, const char* iName, qnClassType* iParent = nullptr,
              size_t iSize = 0);
  const qnRTTI* GetRTTI() const override;
  static const qnRTTI* ClassRTTI();

  qnClassType* GetParentType() const;
  bool IsDerivedFrom(const qnClassType* iOther) const;  // true for itself

  unsigned int GetTypeCount() const;
  qnType* GetTypeByIndex(unsigned int iIndex) const;  // null when out of range
  qnType* GetInnerType(const char* iName) const;      // by simple name; null when absent

private:
  friend class qnTypeManager;
  qnClassType* m_Parent;
  std::vector<qnType*> m_InnerTypes;
};

// A namespace; its kind is the class-type kind, its flags word has kTypeNamespace.
class qnNamespaceType : public qnClassType {
public:
  qnNamespaceType(unsigned int iContext, const char* iName);
};

}  // namespace Quarn
