#include "Quarn/qnType.h"

#include <cstring>

namespace Quarn {

namespace {
const qnRTTI s_TypeRTTI("Quarn::qnType", nullptr);
const qnRTTI s_ClassTypeRTTI("Quarn::qnClassType", &s_TypeRTTI);
}  // namespace

qnRTTIObject::~qnRTTIObject() = default;

bool qnRTTIObject::IsKindOf(const qnRTTI* iRecord) const {
  const qnRTTI* own = GetRTTI();
  return own && own->IsKindOf(iRecord);
}

qnType::qnType(unsigned int iContext, const char* iName, size_t iSize)
    : m_Context(iContext), m_Name(iName ? iName : ""), m_CompleteName(m_Name), m_Size(iSize) {}

qnType::~qnType() = default;

const qnRTTI* qnType::GetRTTI() const { return &s_TypeRTTI; }
const qnRTTI* qnType::ClassRTTI() { return &s_TypeRTTI; }

unsigned int qnType::GetContext() const { return m_Context; }
const char* qnType::GetName() const { return m_Name.c_str(); }
const char* qnType::GetCompleteName() const { return m_CompleteName.c_str(); }
qnClassType* qnType::GetOwnerNamespace() const { return m_Owner; }

size_t qnType::GetSize() const { return m_Size; }
void qnType::SetSize(size_t iSize) { m_Size = iSize; }

unsigned int qnType::GetFlags() const { return m_Flags; }
void qnType::SetFlags(unsigned int iFlags) { m_Flags = iFlags; }
void qnType::AddFlags(unsigned int iFlags) { m_Flags |= iFlags; }
void qnType::RemoveFlags(unsigned int iFlags) { m_Flags &= ~iFlags; }
bool qnType::IsNamespace() const { return (m_Flags & kTypeNamespace) != 0; }

unsigned int qnType::GetEditFlags() const { return m_EditFlags; }
void qnType::SetEditFlags(unsigned int iFlags) { m_EditFlags = iFlags; }
const char* qnType::GetNLSKey() const { return m_NLSKey.c_str(); }
void qnType::SetNLSKey(const char* iKey) { m_NLSKey = iKey ? iKey : ""; }

bool qnType::IsComplete() const { return m_Complete; }
bool qnType::IsRegistered() const { return m_Registered; }

void qnType::AddRef() const { ++m_RefCount; }
void qnType::Release() const {
  if (m_RefCount && --m_RefCount == 0) delete this;
}
unsigned int qnType::GetRefCount() const { return m_RefCount; }

qnClassType::qnClassType(unsigned int iContext, const char* iName, qnClassType* iParent,
                         size_t iSize)
    : qnType(iContext, iName, iSize), m_Parent(iParent) {}

const qnRTTI* qnClassType::GetRTTI() const { return &s_ClassTypeRTTI; }
const qnRTTI* qnClassType::ClassRTTI() { return &s_ClassTypeRTTI; }

qnClassType* qnClassType::GetParentType() const { return m_Parent; }

bool qnClassType::IsDerivedFrom(const qnClassType* iOther) const {
  if (!iOther) return false;
  for (const qnClassType* type = this; type; type = type->m_Parent)
    if (type == iOther) return true;
  return false;
}

unsigned int qnClassType::GetTypeCount() const {
  return static_cast<unsigned int>(m_InnerTypes.size());
}

qnType* qnClassType::GetTypeByIndex(unsigned int iIndex) const {
  return iIndex < m_InnerTypes.size() ? m_InnerTypes[iIndex] : nullptr;
}

qnType* qnClassType::GetInnerType(const char* iName) const {
  if (!iName) return nullptr;
  for (qnType* type : m_InnerTypes)
    if (std::strcmp(type->GetName(), iName) == 0) return type;
  return nullptr;
}

qnNamespaceType::qnNamespaceType(unsigned int iContext, const char* iName)
    : qnClassType(iContext, iName) {
  AddFlags(kTypeNamespace);
}

}  // namespace Quarn
