#include "Quarn/qnBaseType.h"

#include <cstring>

#include "Quarn/qnEnumType.h"
#include "qnRecords.h"

namespace Quarn {

namespace {
constexpr qnRTTI s_BaseTypeRTTI("Quarn::qnBaseType", &g_TypeRecord);
constexpr qnRTTI s_VoidTypeRTTI("Quarn::qnVoidType", &s_BaseTypeRTTI);
constexpr qnRTTI s_BoolTypeRTTI("Quarn::qnBoolType", &s_BaseTypeRTTI);
constexpr qnRTTI s_IntegerTypeRTTI("Quarn::qnIntegerType", &s_BaseTypeRTTI);
constexpr qnRTTI s_FloatTypeRTTI("Quarn::qnFloatType", &s_BaseTypeRTTI);
constexpr qnRTTI s_DoubleTypeRTTI("Quarn::qnDoubleType", &s_BaseTypeRTTI);
constexpr qnRTTI s_Char8TypeRTTI("Quarn::qnChar8Type", &s_BaseTypeRTTI);
constexpr qnRTTI s_Char16TypeRTTI("Quarn::qnChar16Type", &s_BaseTypeRTTI);
constexpr qnRTTI s_EnumTypeRTTI("Quarn::qnEnumType", &s_IntegerTypeRTTI);
constexpr qnRTTI s_FlagTypeRTTI("Quarn::qnFlagType", &s_EnumTypeRTTI);
}  // namespace

#define QN_RECORD(Class, Record)                           \
  const qnRTTI* Class::GetRTTI() const { return &Record; } \
  const qnRTTI* Class::ClassRTTI() { return &Record; }

QN_RECORD(qnBaseType, s_BaseTypeRTTI)
QN_RECORD(qnVoidType, s_VoidTypeRTTI)
QN_RECORD(qnBoolType, s_BoolTypeRTTI)
QN_RECORD(qnIntegerType, s_IntegerTypeRTTI)
QN_RECORD(qnFloatType, s_FloatTypeRTTI)
QN_RECORD(qnDoubleType, s_DoubleTypeRTTI)
QN_RECORD(qnChar8Type, s_Char8TypeRTTI)
QN_RECORD(qnChar16Type, s_Char16TypeRTTI)
QN_RECORD(qnEnumType, s_EnumTypeRTTI)
QN_RECORD(qnFlagType, s_FlagTypeRTTI)
#undef QN_RECORD

qnBaseType::qnBaseType(unsigned int iContext, const char* iName, size_t iSize) : qnType(iContext, iName, iSize) {}
qnVoidType::qnVoidType(unsigned int iContext) : qnBaseType(iContext, "void", 0) {}
qnBoolType::qnBoolType(unsigned int iContext) : qnBaseType(iContext, "bool", 1) {}
qnIntegerType::qnIntegerType(unsigned int iContext, const char* iName, size_t iSize, bool iSigned)
    : qnBaseType(iContext, iName, iSize), m_Signed(iSigned) {}
bool qnIntegerType::IsSigned() const { return m_Signed; }
qnFloatType::qnFloatType(unsigned int iContext) : qnBaseType(iContext, "float", 4) {}
qnDoubleType::qnDoubleType(unsigned int iContext) : qnBaseType(iContext, "double", 8) {}
qnChar8Type::qnChar8Type(unsigned int iContext) : qnBaseType(iContext, "char", 1) {}
qnChar16Type::qnChar16Type(unsigned int iContext) : qnBaseType(iContext, "char16", 2) {}

// Plain enums are signed; qnFlagType uses the other constructor to become unsigned. Both are 4
// bytes.
qnEnumType::qnEnumType(unsigned int iContext, const char* iName) : qnEnumType(iContext, iName, true) {}
qnEnumType::qnEnumType(unsigned int iContext, const char* iName, bool iSigned)
    : qnIntegerType(iContext, iName, 4, iSigned) {}

unsigned int qnEnumType::GetValueCount() const { return static_cast<unsigned int>(m_Values.size()); }

const char* qnEnumType::GetName(unsigned int iIndex) const {
  // The name belongs to the stored entry, so callers must not free it. An index past the end gives
  // null.
  return iIndex < m_Values.size() ? m_Values[iIndex].first.c_str() : nullptr;
}

int qnEnumType::GetValue(unsigned int iIndex) const {
  // 0 is also a legal value, so check the index against GetValueCount to tell the two apart.
  return iIndex < m_Values.size() ? static_cast<int>(m_Values[iIndex].second) : 0;
}

// Searches in order and returns 0 for a missing or null name. Pass oFound to tell that from an
// entry whose value is 0, as HasValue does.
int qnEnumType::GetValue(const char* iName, bool* oFound) const {
  if (oFound) *oFound = false;
  if (!iName) return 0;
  for (const auto& value : m_Values)
    if (value.first == iName) {
      if (oFound) *oFound = true;
      return static_cast<int>(value.second);
    }
  return 0;
}

const char* qnEnumType::GetNameOfValue(int iValue) const {
  // Several names may share a value, and the one added first wins: with A = 1 and then B = 1,
  // looking up 1 gives "A".
  for (const auto& value : m_Values)
    if (static_cast<int>(value.second) == iValue) return value.first.c_str();
  return nullptr;
}

bool qnEnumType::HasValue(const char* iName) const {
  bool found = false;
  GetValue(iName, &found);
  return found;
}

bool qnEnumType::AddValue(const char* iName, int64_t iValue) {
  // Names must be unique and not empty, because lookup by name stops at the first match. Values
  // are not checked for duplicates.
  if (!iName || !*iName || HasValue(iName)) return false;
  m_Values.emplace_back(iName, iValue);
  return true;
}

qnFlagType::qnFlagType(unsigned int iContext, const char* iName) : qnEnumType(iContext, iName, false) {}

unsigned int qnFlagType::GetFlagValue(unsigned int iIndex) const { return static_cast<unsigned int>(GetValue(iIndex)); }

unsigned int qnFlagType::GetFlagValue(const char* iName, bool* oFound) const {
  return static_cast<unsigned int>(GetValue(iName, oFound));
}

}  // namespace Quarn
