/*
 * Answers questions about a function declaration: its arguments, return type, flags, full text and
 * further overloads. Arguments are held by value in a vector, and overloads of one name form a
 * chain through m_NextOverload. Sizes and indirection are asked of the resolved types, while
 * GetCompleteName builds on the texts kept beside them and so works even where a type is
 * unresolved. The type manager fills in owner, function pointer and registration.
 */
#include "Quarn/qnSignature.h"

#include "Quarn/qnClassType.h"

namespace Quarn {

// ---- qnArgument

qnType* qnArgument::GetType() const { return m_Type.Get(); }
const char* qnArgument::GetTypeText() const { return m_TypeText.c_str(); }
const char* qnArgument::GetName() const { return m_Name.c_str(); }
// Only a plain "&" counts: a "*&" argument has a kind of its own, kQualifierPointerRef, and gives
// false here.
bool qnArgument::IsRef() const { return m_Type && m_Type->GetQualifierKind() == kQualifierReference; }
unsigned int qnArgument::GetSize() const { return m_Type ? static_cast<unsigned int>(m_Type->GetSize()) : 0; }

// Room for the argument in whole slots of 8 bytes. An indirect argument takes one slot for its
// address; others are rounded up, so size 1 gives (1 + 7) / 8 * 8 = 8 and size 12 gives 16. A type
// of size 0 still takes one slot, an unresolved type none.
unsigned int qnArgument::GetBufferSize() const {
  if (!m_Type) return 0;
  if (m_Type->IsIndirect()) return 8;
  const size_t size = m_Type->GetSize();
  return static_cast<unsigned int>(size ? (size + 7) / 8 * 8 : 8);
}

bool qnArgument::HasDefault() const { return m_HasDefault; }
const char* qnArgument::GetDefaultText() const { return m_DefaultText.c_str(); }
// Null means that no default bytes are stored; whether a default exists is a separate flag, read
// by HasDefault.
const void* qnArgument::GetDefault() const { return m_Default.empty() ? nullptr : m_Default.data(); }

// ---- qnSignature

const char* qnSignature::GetName() const { return m_Name.c_str(); }
qnClassType* qnSignature::GetOwner() const { return static_cast<qnClassType*>(m_Owner.Get()); }

unsigned int qnSignature::GetArgumentCount() const { return static_cast<unsigned int>(m_Arguments.size()); }

// The result points into the signature's own vector and must not be kept longer than the
// signature; an index past the end gives null.
const qnArgument* qnSignature::GetArgument(unsigned int iIndex) const {
  return iIndex < m_Arguments.size() ? &m_Arguments[iIndex] : nullptr;
}

unsigned int qnSignature::GetDefaultCount() const {
  unsigned int count = 0;
  for (const qnArgument& argument : m_Arguments) count += argument.m_HasDefault ? 1 : 0;
  return count;
}

unsigned int qnSignature::GetArgumentsSize() const { return m_ArgumentsSize; }
qnType* qnSignature::GetReturnType() const { return m_ReturnType.Get(); }
const char* qnSignature::GetReturnTypeText() const { return m_ReturnTypeText.c_str(); }
const qnFunctionPtr& qnSignature::GetFunctionPtr() const { return m_Function; }
qnFunctionPtr::ECallType qnSignature::GetCallType() const { return m_CallType; }
unsigned int qnSignature::GetAccess() const { return m_Access; }

// With all switches on, a static "Load" in "A::B" reads "static int32 A::B::Load(int32 n = 5)".
// Without iWithDeclaration the prefix, the default and a trailing " = 0" go, but argument names
// stay.
std::string qnSignature::GetCompleteName(bool iWithReturnType, bool iWithDeclaration, bool iWithOwner) const {
  std::string text;
  text.reserve(128);  // most names fit: one allocation
  if (iWithDeclaration) {
    // At most one prefix is written even when several flags are set: virtual wins over static,
    // static over emulated.
    if (IsVirtual())
      text += "virtual ";
    else if (IsStatic())
      text += "static ";
    else if (IsEmulated())
      text += "emulated ";
  }
  if (iWithReturnType) {
    text += m_ReturnTypeText;
    text += ' ';
  }
  // The global namespace has an empty complete name, so its functions get no leading "::".
  if (iWithOwner && m_Owner && *m_Owner->GetCompleteName()) {
    text += m_Owner->GetCompleteName();
    text += "::";
  }
  text += m_Name;
  text += '(';
  for (size_t i = 0; i < m_Arguments.size(); ++i) {
    const qnArgument& argument = m_Arguments[i];
    if (i) text += ", ";
    text += argument.m_TypeText;
    if (!argument.m_Name.empty()) {
      text += ' ';
      text += argument.m_Name;
    }
    if (iWithDeclaration && argument.m_HasDefault) {
      text += " = ";
      text += argument.m_DefaultText;
    }
  }
  text += ')';
  if (iWithDeclaration && IsPureVirtual()) text += " = 0";
  return text;
}

qnSignature* qnSignature::GetNextOverload() const { return m_NextOverload; }

// Counts the overloads after this one, not this one itself: in a chain of three the head gives 2
// and the last gives 0.
unsigned int qnSignature::GetOverloadCount() const {
  unsigned int count = 0;
  for (const qnSignature* next = m_NextOverload; next; next = next->m_NextOverload) ++count;
  return count;
}

unsigned int qnSignature::GetFlags() const { return m_Flags; }
// Replaces the whole set, including bits set at declaration such as kSignatureMethod; AddFlags and
// RemoveFlags leave the other bits alone.
void qnSignature::SetFlags(unsigned int iFlags) { m_Flags = iFlags; }
void qnSignature::AddFlags(unsigned int iFlags) { m_Flags |= iFlags; }
void qnSignature::RemoveFlags(unsigned int iFlags) { m_Flags &= ~iFlags; }

namespace {
// Shared by the setters below, so that switching one property leaves the others in the same word
// as they were.
void Toggle(unsigned int& ioFlags, unsigned int iFlag, bool iOn) {
  if (iOn)
    ioFlags |= iFlag;
  else
    ioFlags &= ~iFlag;
}
}  // namespace

bool qnSignature::IsMethod() const { return (m_Flags & kSignatureMethod) != 0; }
bool qnSignature::IsVirtual() const { return (m_Flags & kSignatureVirtual) != 0; }
bool qnSignature::IsPureVirtual() const { return (m_Flags & kSignaturePureVirtual) != 0; }
bool qnSignature::IsStatic() const { return (m_Flags & kSignatureStatic) != 0; }
bool qnSignature::IsEmulated() const { return (m_Flags & kSignatureEmulated) != 0; }
bool qnSignature::IsPublished() const { return (m_Flags & kSignaturePublished) != 0; }
void qnSignature::SetPublished(bool iOn) { Toggle(m_Flags, kSignaturePublished, iOn); }
bool qnSignature::IsThrowable() const { return (m_Flags & kSignatureThrowable) != 0; }
void qnSignature::SetThrowable(bool iOn) { Toggle(m_Flags, kSignatureThrowable, iOn); }
bool qnSignature::IsMOXThrowable() const { return (m_Flags & kSignatureMOXThrowable) != 0; }
void qnSignature::SetMOXThrowable(bool iOn) { Toggle(m_Flags, kSignatureMOXThrowable, iOn); }
bool qnSignature::NeverCallsScript() const { return (m_Flags & kSignatureNoScript) != 0; }
void qnSignature::SetNeverCallsScript(bool iOn) { Toggle(m_Flags, kSignatureNoScript, iOn); }
bool qnSignature::IsNotAMethod() const { return (m_Flags & kSignatureNotAMethod) != 0; }
void qnSignature::SetNotAMethod(bool iOn) { Toggle(m_Flags, kSignatureNotAMethod, iOn); }

unsigned int qnSignature::GetV8EditFlags() const { return m_EditFlags; }
void qnSignature::SetV8EditFlags(unsigned int iFlags) { m_EditFlags = iFlags; }
const char* qnSignature::GetNLSKey() const { return m_NLSKey.c_str(); }
void qnSignature::SetNLSKey(const char* iKey) { m_NLSKey = iKey ? iKey : ""; }

// Needs a name, a function pointer and complete types throughout. A forward-declared type makes it
// false even behind a pointer, because a qualified type passes the question on to its base.
bool qnSignature::IsValid() const {
  if (m_Name.empty() || m_Function.IsNull() || !m_ReturnType || !m_ReturnType->IsComplete()) return false;
  for (const qnArgument& argument : m_Arguments)
    if (!argument.m_Type || !argument.m_Type->IsComplete()) return false;
  return true;
}

// Kept by the type manager: a removed signature object stays allocated, and this flag tells a
// holder of the pointer that it is gone from its list.
bool qnSignature::IsRegistered() const { return m_Registered; }

}  // namespace Quarn
