#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Quarn/qnBaseType.h"

namespace Quarn {

// An enumeration: a signed 32-bit integer type with named values kept in declaration order.
// Names are unique within the type; several names may share a value.
class qnEnumType : public qnIntegerType {
 public:
  qnEnumType(unsigned int iContext, const char* iName);
  const qnRTTI* GetRTTI() const override;
  static const qnRTTI* ClassRTTI();
  static qnEnumType* DynamicCast(qnType* iType) { return qnDynamicCast<qnEnumType>(iType); }
  static const qnEnumType* DynamicCast(const qnType* iType) { return qnDynamicCast<const qnEnumType>(iType); }

  unsigned int GetValueCount() const;
  const char* GetName(unsigned int iIndex) const;  // null when out of range
  int GetValue(unsigned int iIndex) const;         // 0 when out of range
  // The value of that name; 0 when unknown (then *oFound is false).
  int GetValue(const char* iName, bool* oFound = nullptr) const;
  // The first name with that value; null when none.
  const char* GetNameOfValue(int iValue) const;
  bool HasValue(const char* iName) const;

  using qnType::GetName;

 protected:
  qnEnumType(unsigned int iContext, const char* iName, bool iSigned);

 private:
  friend class qnTypeManager;
  bool AddValue(const char* iName, int64_t iValue);
  std::vector<std::pair<std::string, int64_t>> m_Values;
};

// A flag set: an unsigned 32-bit enumeration whose values are bit masks.
class qnFlagType : public qnEnumType {
 public:
  qnFlagType(unsigned int iContext, const char* iName);
  const qnRTTI* GetRTTI() const override;
  static const qnRTTI* ClassRTTI();
  static qnFlagType* DynamicCast(qnType* iType) { return qnDynamicCast<qnFlagType>(iType); }
  static const qnFlagType* DynamicCast(const qnType* iType) { return qnDynamicCast<const qnFlagType>(iType); }

  unsigned int GetFlagValue(unsigned int iIndex) const;
  unsigned int GetFlagValue(const char* iName, bool* oFound = nullptr) const;
};

}  // namespace Quarn
