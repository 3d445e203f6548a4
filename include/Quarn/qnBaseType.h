#pragma once

#include "Quarn/qnType.h"

namespace Quarn {

// The primitives. Every context has one of each in its global namespace, under these names:
// "void", "bool", "int8", "uint8", "int16", "uint16", "int32", "uint32", "int64", "uint64",
// "float", "double", "char" (narrow, UTF-8) and "char16" (UTF-16). C names such as "int" or
// "unsigned long" are aliases the host adds (qnTypeManager::AddNameAlias).
class qnBaseType : public qnType {
 public:
  qnBaseType(unsigned int iContext, const char* iName, size_t iSize);
  const qnRTTI* GetRTTI() const override;
  static const qnRTTI* ClassRTTI();
  static qnBaseType* DynamicCast(qnType* iType) { return qnDynamicCast<qnBaseType>(iType); }
  static const qnBaseType* DynamicCast(const qnType* iType) { return qnDynamicCast<const qnBaseType>(iType); }
};

class qnVoidType : public qnBaseType {
 public:
  explicit qnVoidType(unsigned int iContext);
  const qnRTTI* GetRTTI() const override;
  static const qnRTTI* ClassRTTI();
};

class qnBoolType : public qnBaseType {
 public:
  explicit qnBoolType(unsigned int iContext);
  const qnRTTI* GetRTTI() const override;
  static const qnRTTI* ClassRTTI();
};

// Integers of 1, 2, 4 or 8 bytes, signed or not. Enumerations and flag sets are integers too.
class qnIntegerType : public qnBaseType {
 public:
  qnIntegerType(unsigned int iContext, const char* iName, size_t iSize, bool iSigned);
  const qnRTTI* GetRTTI() const override;
  static const qnRTTI* ClassRTTI();
  static qnIntegerType* DynamicCast(qnType* iType) { return qnDynamicCast<qnIntegerType>(iType); }
  static const qnIntegerType* DynamicCast(const qnType* iType) { return qnDynamicCast<const qnIntegerType>(iType); }
  bool IsSigned() const;

 private:
  bool m_Signed;
};

class qnFloatType : public qnBaseType {
 public:
  explicit qnFloatType(unsigned int iContext);
  const qnRTTI* GetRTTI() const override;
  static const qnRTTI* ClassRTTI();
};

class qnDoubleType : public qnBaseType {
 public:
  explicit qnDoubleType(unsigned int iContext);
  const qnRTTI* GetRTTI() const override;
  static const qnRTTI* ClassRTTI();
};

// The narrow character ("char", one byte of UTF-8 text).
class qnChar8Type : public qnBaseType {
 public:
  explicit qnChar8Type(unsigned int iContext);
  const qnRTTI* GetRTTI() const override;
  static const qnRTTI* ClassRTTI();
};

// The UTF-16 character ("char16", two bytes).
class qnChar16Type : public qnBaseType {
 public:
  explicit qnChar16Type(unsigned int iContext);
  const qnRTTI* GetRTTI() const override;
  static const qnRTTI* ClassRTTI();
};

}  // namespace Quarn
