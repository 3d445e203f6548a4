#include "Quarn/qnClassType.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "Quarn/qnTypeManager.h"
#include "qnRecords.h"

namespace Quarn {

namespace {
constexpr qnRTTI s_ClassTypeRTTI("Quarn::qnClassType", &g_TypeRecord);
constexpr size_t kFirstRoom = 8;
}  // namespace

// ---- qnFunctionList

unsigned int qnFunctionList::GetCount() const { return static_cast<unsigned int>(m_Heads.size()); }

// Counts names, not overloads: a function with three overloads takes one index.
qnSignature* qnFunctionList::GetByIndex(unsigned int iIndex) const {
  return iIndex < m_Heads.size() ? m_Heads[iIndex] : nullptr;
}

qnSignature* qnFunctionList::Find(const char* iName) const {
  if (!iName) return nullptr;
  qnSignature* const* found = m_ByName.Find(iName);
  return found ? *found : nullptr;
}

void qnFunctionList::Add(qnSignature* iSignature) {
  // A class declares a few functions: room for them at once rather than by doubling.
  if (m_Heads.empty()) {
    m_Heads.reserve(kFirstRoom);
    m_ByName.Reserve(kFirstRoom);
  }
  const auto [found, added] = m_ByName.Insert(iSignature->m_Name, iSignature);
  if (added) {
    m_Heads.push_back(iSignature);
    return;
  }
  qnSignature* last = *found;
  while (last->m_NextOverload) last = last->m_NextOverload;
  last->m_NextOverload = iSignature;
}

bool qnFunctionList::Remove(qnSignature* iSignature) {
  qnSignature* const* found = m_ByName.Find(iSignature->m_Name);
  if (!found) return false;
  qnSignature* head = *found;
  if (head == iSignature) {
    auto it = std::find(m_Heads.begin(), m_Heads.end(), head);
    // The next overload becomes the head, keyed by its own copy of the name.
    m_ByName.Erase(head->m_Name);
    if (head->m_NextOverload) {
      *it = head->m_NextOverload;
      m_ByName.Insert(head->m_NextOverload->m_Name, head->m_NextOverload);
    } else {
      m_Heads.erase(it);
    }
    iSignature->m_NextOverload = nullptr;
    return true;
  }
  for (qnSignature* previous = head; previous->m_NextOverload; previous = previous->m_NextOverload)
    if (previous->m_NextOverload == iSignature) {
      previous->m_NextOverload = iSignature->m_NextOverload;
      iSignature->m_NextOverload = nullptr;
      return true;
    }
  return false;
}

void qnFunctionList::RemoveChain(qnSignature* iHead) {
  qnSignature* const* found = m_ByName.Find(iHead->m_Name);
  if (!found || *found != iHead) return;
  m_ByName.Erase(iHead->m_Name);
  m_Heads.erase(std::find(m_Heads.begin(), m_Heads.end(), iHead));
}

// ---- qnMember

const char* qnMember::GetName() const { return m_Name.c_str(); }
qnClassType* qnMember::GetOwner() const { return static_cast<qnClassType*>(m_Owner.Get()); }
qnType* qnMember::GetType() const { return m_Type.Get(); }
unsigned int qnMember::GetFlags() const { return m_Flags; }
void qnMember::SetFlags(unsigned int iFlags) {
  m_Flags = iFlags;
  // The read-only flag decides whether a setter is needed, so accessors found under the old flags
  // have to be looked up again.
  m_ExReady = false;
}
bool qnMember::IsProperty() const { return (m_Flags & kMemberProperty) != 0; }
bool qnMember::IsReadOnly() const { return (m_Flags & kMemberReadOnly) != 0; }
unsigned int qnMember::GetEditFlags() const { return m_EditFlags; }
void qnMember::SetEditFlags(unsigned int iFlags) { m_EditFlags = iFlags; }
const char* qnMember::GetDescription() const { return m_Description.c_str(); }
void qnMember::SetDescription(const char* iText) { m_Description = iText ? iText : ""; }
const char* qnMember::GetGetterName() const { return m_GetterName.c_str(); }
const char* qnMember::GetSetterName() const { return m_SetterName.c_str(); }
size_t qnMember::GetOffset() const { return m_Offset; }
qnMemberCallback qnMember::GetCallback() const { return m_Callback; }
bool qnMember::IsRegistered() const { return m_Registered; }

// Looks up the accessors by name on first use and keeps them. The result is null for a plain
// member, for one without an owner, when the getter is missing, or when a writable property lacks
// its setter. Failures are not remembered, so a later call succeeds once the missing method has
// been added.
const qnMemberEx* qnMember::EnsureMemberEx() const {
  if (!IsProperty() || !m_Owner) return nullptr;
  if (m_ExReady) return &m_Ex;
  qnSignature* getter = GetOwner()->GetMethod(m_GetterName.c_str());
  if (!getter) return nullptr;
  qnSignature* setter = nullptr;
  if (!IsReadOnly()) {
    setter = GetOwner()->GetMethod(m_SetterName.c_str());
    if (!setter) return nullptr;
  }
  // Stored only after both lookups have succeeded, so m_Ex never holds half a result.
  m_Ex.getter = getter;
  m_Ex.setter = setter;
  m_ExReady = true;
  return &m_Ex;
}

// ---- qnMemberIterator

qnMemberIterator::qnMemberIterator(const qnClassType* iClass, bool iSelfOnly) : m_Class(iClass), m_SelfOnly(iSelfOnly) {
  SkipEmpty();
}

// Keeps the iterator's rule: either m_Class is null, which is the end, or m_Local is a valid index
// into its members. It loops because several classes in a row may have no members. With iSelfOnly
// set, the walk ends after the first class.
void qnMemberIterator::SkipEmpty() {
  while (m_Class && m_Local >= m_Class->m_Members.size()) {
    m_Class = m_SelfOnly ? nullptr : m_Class->GetParentType();
    m_Local = 0;
  }
}

bool qnMemberIterator::IsEnd() const { return m_Class == nullptr; }
qnMember* qnMemberIterator::Get() const { return m_Class ? m_Class->m_Members[m_Local] : nullptr; }
unsigned int qnMemberIterator::GetIndex() const { return m_Index; }

qnMemberIterator& qnMemberIterator::operator++() {
  if (!m_Class) return *this;
  ++m_Local;
  // Counts over the whole walk while m_Local restarts in each class. With 2 own members, an empty
  // parent and a grandparent with 3, the third step of the walk has index 2 and local 0.
  ++m_Index;
  SkipEmpty();
  return *this;
}

// ---- qnClassType

qnClassType::qnClassType(unsigned int iContext, const char* iName, qnClassType* iParent, size_t iSize)
    : qnType(iContext, iName, iSize), m_Parent(iParent) {}

const qnRTTI* qnClassType::GetRTTI() const { return &s_ClassTypeRTTI; }
const qnRTTI* qnClassType::ClassRTTI() { return &s_ClassTypeRTTI; }

qnClassType* qnClassType::GetParentType() const { return static_cast<qnClassType*>(m_Parent.Get()); }

bool qnClassType::IsDerivedFrom(const qnClassType* iOther) const {
  if (!iOther) return false;
  // The walk starts at this class, so a class counts as derived from itself.
  for (const qnClassType* type = this; type; type = type->GetParentType())
    if (type == iOther) return true;
  return false;
}

void qnClassType::SetSize(size_t iSize) { qnType::SetSize(iSize); }
qnCreator qnClassType::GetCreator() const { return m_Creator; }

unsigned int qnClassType::GetTypeCount() const { return static_cast<unsigned int>(m_InnerTypes.size()); }

qnType* qnClassType::GetTypeByIndex(unsigned int iIndex) const {
  return iIndex < m_InnerTypes.size() ? m_InnerTypes[iIndex] : nullptr;
}

qnType* qnClassType::GetInnerType(const char* iName) const {
  if (!iName) return nullptr;
  qnType* const* found = m_InnerByName.Find(iName);
  return found ? *found : nullptr;
}

unsigned int qnClassType::GetFunctionCount() const { return m_Functions.GetCount(); }
qnSignature* qnClassType::GetFunctionByIndex(unsigned int iIndex) const { return m_Functions.GetByIndex(iIndex); }
qnSignature* qnClassType::GetFunction(const char* iName) const { return m_Functions.Find(iName); }

// The nearest class with the name wins, and its chain alone is returned. Overloads of that name in
// a parent are hidden, much as in C++.
qnSignature* qnClassType::GetMethod(const char* iName) const {
  for (const qnClassType* type = this; type; type = type->GetParentType())
    if (qnSignature* signature = type->m_Functions.Find(iName)) return signature;
  return nullptr;
}

unsigned int qnClassType::GetMemberCount() const {
  size_t count = 0;
  for (const qnClassType* type = this; type; type = type->GetParentType()) count += type->m_Members.size();
  return static_cast<unsigned int>(count);
}

qnMemberIterator qnClassType::GetMemberIterator(unsigned int iIndex) const {
  // Index 0 is the first own member and the parents' members follow. An index past the last one
  // gives an iterator at its end.
  qnMemberIterator it(this, false);
  while (iIndex-- && !it.IsEnd()) ++it;
  return it;
}

qnMemberIterator qnClassType::GetMemberIterator(const char* iName) const {
  qnMemberIterator it(this, false);
  if (!iName) return qnMemberIterator();
  while (!it.IsEnd() && std::strcmp(it->GetName(), iName) != 0) ++it;
  return it;
}

unsigned int qnClassType::GetSelfMemberCount() const { return static_cast<unsigned int>(m_Members.size()); }

qnMemberIterator qnClassType::GetSelfMemberIterator(unsigned int iIndex) const {
  qnMemberIterator it(this, true);
  while (iIndex-- && !it.IsEnd()) ++it;
  return it;
}

qnMemberIterator qnClassType::GetSelfMemberIterator(const char* iName) const {
  qnMemberIterator it(this, true);
  if (!iName) return qnMemberIterator();
  while (!it.IsEnd() && std::strcmp(it->GetName(), iName) != 0) ++it;
  return it;
}

qnMember* qnClassType::GetMember(const char* iName) const { return GetMemberIterator(iName).Get(); }

namespace {
std::string DerivedName(std::string_view iPrefix, std::string_view iCompleteName) {
  std::string name;
  name.reserve(iPrefix.size() + iCompleteName.size());  // each "::" becomes one '_'
  name += iPrefix;
  for (size_t i = 0; i < iCompleteName.size(); ++i) {
    if (iCompleteName[i] == ':' && i + 1 < iCompleteName.size() && iCompleteName[i + 1] == ':') {
      name += '_';
      ++i;
    } else {
      name += iCompleteName[i];
    }
  }
  return name;
}
}  // namespace

std::string qnClassType::GetConstructorName() const { return DerivedName("__new", GetCompleteName()); }
std::string qnClassType::GetDestructorName() const { return DerivedName("__delete", GetCompleteName()); }

void* qnClassType::New() const {
  // A creator takes precedence; the type manager is asked only when there is none.
  if (m_Creator) return m_Creator();
  qnTypeManager* types = qnTypeManager::Instance(GetContext());
  qnSignature* constructor = types ? types->GetFunction(GetConstructorName().c_str()) : nullptr;
  // New has no arguments to pass, so a constructor function that expects some is not called and
  // the result is null.
  if (!constructor || constructor->GetArgumentCount() != 0) return nullptr;
  // The function returns the new object's address as a 64-bit integer, which is turned back into a
  // pointer here.
  return reinterpret_cast<void*>(static_cast<intptr_t>(constructor->GetFunctionPtr().CallI64(nullptr, nullptr, 0)));
}

void qnClassType::Delete(void* iInstance) const {
  if (!iInstance) return;
  qnTypeManager* types = qnTypeManager::Instance(GetContext());
  qnSignature* destructor = types ? types->GetFunction(GetDestructorName().c_str()) : nullptr;
  // Without a registered destructor function the call does nothing.
  if (!destructor) return;
  // The call takes its arguments as a block of memory, here one slot with the instance pointer.
  alignas(16) void* slot[1] = {iInstance};
  destructor->GetFunctionPtr().CallV(nullptr, slot, sizeof(slot));
}

// Copies nothing and says so with false, so callers must check the result before using the target.
bool qnClassType::CopyConstruct(void*, const void*) const { return false; }

qnNamespaceType::qnNamespaceType(unsigned int iContext, const char* iName) : qnClassType(iContext, iName) {
  // A namespace shares the class type's lists of inner types and functions; this flag marks it as
  // a namespace.
  AddFlags(kTypeNamespace);
}

}  // namespace Quarn
