/*
 * Implements the common base of runtime types and its qualified and incomplete forms. A type
 * carries a name, size and flags and can create, copy and delete raw instances. A qualified type
 * adds const and a run of '*' and '&' over a base type, and hands instance work to that base when
 * the run is empty. Lifetime goes by a reference count inside the object, which deletes itself
 * when the last reference is released.
 */
#include "Quarn/qnType.h"

#include <cstring>
#include <new>

#include "qnRecords.h"

namespace Quarn {

// The extern declaration in qnRecords.h gives this constant external linkage; without it the
// constexpr object would be local to this unit and the others could not link to it.
constexpr qnRTTI g_TypeRecord("Quarn::qnType", nullptr);

namespace {
constexpr qnRTTI s_QualifiedTypeRTTI("Quarn::qnQualifiedType", &g_TypeRecord);
constexpr qnRTTI s_IncompleteTypeRTTI("Quarn::qnIncompleteType", &g_TypeRecord);
constexpr size_t kAddressSize = sizeof(void*);
}  // namespace

qnRTTIObject::~qnRTTIObject() = default;

// The complete name starts out equal to the short one and gets the owner's prefix on registration.
// It is copied from m_Name, so m_Name must stay declared before it in the class.
qnType::qnType(unsigned int iContext, const char* iName, size_t iSize)
    : m_Context(iContext), m_Name(iName ? iName : ""), m_CompleteName(m_Name), m_Size(iSize) {}

qnType::~qnType() = default;

const qnRTTI* qnType::GetRTTI() const { return &g_TypeRecord; }
const qnRTTI* qnType::ClassRTTI() { return &g_TypeRecord; }

unsigned int qnType::GetContext() const { return m_Context; }
const char* qnType::GetName() const { return m_Name.c_str(); }
const char* qnType::GetCompleteName() const { return m_CompleteName.c_str(); }
qnClassType* qnType::GetOwnerNamespace() const { return m_Owner; }

size_t qnType::GetSize() const { return m_Size; }
void qnType::SetSize(size_t iSize) { m_Size = iSize; }

int qnType::GetQualifierKind() const { return kQualifierNone; }
// A merely const type such as "const int32" is not indirect, since const plays no part in the
// qualifier kind.
bool qnType::IsIndirect() const { return GetQualifierKind() != kQualifierNone; }
bool qnType::IsConst() const { return false; }
// A type without qualifiers is its own answer, so callers need no null test.
qnType* qnType::GetDeRefType() const { return const_cast<qnType*>(this); }
qnType* qnType::GetDeConstType() const { return const_cast<qnType*>(this); }

// Gives zeroed raw memory and runs no constructor. Null means either size 0 or a failed
// allocation, as the nothrow form does not throw.
void* qnType::New() const {
  const size_t size = GetSize();
  if (!size) return nullptr;
  void* instance = ::operator new(size, std::nothrow);
  if (instance) std::memset(instance, 0, size);
  return instance;
}

void qnType::Delete(void* iInstance) const { ::operator delete(iInstance); }

// Copies plain bytes: the target needs room for GetSize() bytes and must not overlap the source.
bool qnType::CopyConstruct(void* iTarget, const void* iSource) const {
  if (!iTarget || !iSource) return false;
  std::memcpy(iTarget, iSource, GetSize());
  return true;
}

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
  // The zero test keeps a surplus Release from wrapping the unsigned count round.
  if (m_RefCount && --m_RefCount == 0) delete this;
}
unsigned int qnType::GetRefCount() const { return m_RefCount; }

namespace {
// Builds the text ahead of the members, because the base class constructor needs it first.
std::string QualifiedName(const qnType* iBase, bool iConst, const char* iIndirections) {
  std::string name;
  qnQualifiedType::WriteName(name, iBase, iConst, iIndirections);
  return name;
}
}  // namespace

// Size 0 goes to the base class since GetSize is overridden and works the size out on demand,
// which follows a later SetSize on the base type.
qnQualifiedType::qnQualifiedType(qnType* iBase, bool iConst, const char* iIndirections)
    : qnType(iBase->GetContext(), QualifiedName(iBase, iConst, iIndirections).c_str(), 0),
      m_Base(iBase),
      m_Const(iConst),
      m_Indirections(iIndirections) {}

// Writes the canonical text: base "A::B", const and "*&" give "const A::B*&". Clearing keeps the
// string's capacity, so a buffer used again seldom allocates.
void qnQualifiedType::WriteName(std::string& oName, const qnType* iBase, bool iConst, std::string_view iIndirections) {
  oName.clear();
  if (iConst) oName += "const ";
  oName += iBase->GetCompleteName();
  oName += iIndirections;
}

const qnRTTI* qnQualifiedType::GetRTTI() const { return &s_QualifiedTypeRTTI; }
const qnRTTI* qnQualifiedType::ClassRTTI() { return &s_QualifiedTypeRTTI; }

qnType* qnQualifiedType::GetBaseType() const { return m_Base.Get(); }
const char* qnQualifiedType::GetIndirections() const { return m_Indirections.c_str(); }

size_t qnQualifiedType::GetSize() const { return m_Indirections.empty() ? m_Base->GetSize() : kAddressSize; }

// "const int32" gives kQualifierNone; runs not listed, such as "***" or "**&", give
// kQualifierDeeper.
int qnQualifiedType::GetQualifierKind() const {
  if (m_Indirections.empty()) return kQualifierNone;
  if (m_Indirections == "&") return kQualifierReference;
  if (m_Indirections == "*") return kQualifierPointer;
  if (m_Indirections == "**") return kQualifierPointerPointer;
  if (m_Indirections == "*&") return kQualifierPointerRef;
  return kQualifierDeeper;
}

bool qnQualifiedType::IsConst() const { return m_Const; }

// The type manager sets m_DeRef to the type with the last '*' or '&' dropped. A type that is only
// const has none and answers with itself.
qnType* qnQualifiedType::GetDeRefType() const { return m_DeRef ? m_DeRef.Get() : const_cast<qnQualifiedType*>(this); }

qnType* qnQualifiedType::GetDeConstType() const {
  return m_DeConst ? m_DeConst.Get() : const_cast<qnQualifiedType*>(this);
}

// An indirect type yields a zeroed slot the size of an address. New, Delete and CopyConstruct must
// branch on the same test, so that memory goes back to the type that made it.
void* qnQualifiedType::New() const { return m_Indirections.empty() ? m_Base->New() : qnType::New(); }

void qnQualifiedType::Delete(void* iInstance) const {
  if (m_Indirections.empty())
    m_Base->Delete(iInstance);
  else
    qnType::Delete(iInstance);
}

bool qnQualifiedType::CopyConstruct(void* iTarget, const void* iSource) const {
  return m_Indirections.empty() ? m_Base->CopyConstruct(iTarget, iSource) : qnType::CopyConstruct(iTarget, iSource);
}

// A pointer to an incomplete type is incomplete too; the m_Complete flag of the qualified type
// itself is not consulted.
bool qnQualifiedType::IsComplete() const { return m_Base->IsComplete(); }

qnIncompleteType::qnIncompleteType(unsigned int iContext, const char* iName) : qnType(iContext, iName, 0) {}
const qnRTTI* qnIncompleteType::GetRTTI() const { return &s_IncompleteTypeRTTI; }
const qnRTTI* qnIncompleteType::ClassRTTI() { return &s_IncompleteTypeRTTI; }
// Ignores m_Complete, so a forward declaration cannot be made complete, only replaced.
bool qnIncompleteType::IsComplete() const { return false; }

}  // namespace Quarn
