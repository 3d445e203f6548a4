// Script value types in the type kernel. So that declaration texts can name the value classes
// ("ES::Value*", "const ES::Array& iParams") and the dispatch can recognise them, every world's
// kernel context holds one class type per value class in namespace "ES" ("ES::Value",
// "ES::Integer", ...). Each has a run-time type record of its own; the records form their own
// family tree, which IsKindOf follows:
//
//   ESValueType          <- ESObjectType, ESNumberType, ESStringType, ESBooleanType, ESSymbolType
//   ESNumberType         <- ESIntegerType
//   ESObjectType         <- ESArrayType, ESArrayBufferType, ESArrayBufferViewType, ESDateType,
//                           ESFunctionType, ESMapType, ESNativeObjectType, ESPromiseType,
//                           ESProxyType, ESRegExpType, ESSetType
//   ESArrayBufferViewType <- the nine typed-array records
//
// The roots ESValueType, MOXUnicodeStringType and MOXSysTSUnicodeStringType derive from the
// kernel's class-type record. The last two stand for the host's string classes, which
// declarations refuse as parameter and property types.
//
// The kernel parent of a type (GetParentType, IsDerivedFrom) can differ from its record's parent:
// the typed arrays and ES::Symbol have ES::Object as kernel parent.
#pragma once

#include "ES/ESExport.h"
#include "ES/TypedArrayList.h"
#include "Quarn/qnRTTI.h"

namespace ES {

// X(enumerator, record name, parent enumerator or ClassType), in the order the records are
// handed to the kernel.
#define ES_TYPED_ARRAY_RECORD(Name, size, X) X(k##Name##Record, "ES" #Name "Type", kArrayBufferViewRecord)
#define ES_VALUE_RECORD_LIST(X)                                     \
  X(kValueRecord, "ESValueType", ClassType)                         \
  X(kObjectRecord, "ESObjectType", kValueRecord)                    \
  X(kNumberRecord, "ESNumberType", kValueRecord)                    \
  X(kStringRecord, "ESStringType", kValueRecord)                    \
  X(kBooleanRecord, "ESBooleanType", kValueRecord)                  \
  X(kSymbolRecord, "ESSymbolType", kValueRecord)                    \
  X(kIntegerRecord, "ESIntegerType", kNumberRecord)                 \
  X(kArrayRecord, "ESArrayType", kObjectRecord)                     \
  X(kArrayBufferRecord, "ESArrayBufferType", kObjectRecord)         \
  X(kArrayBufferViewRecord, "ESArrayBufferViewType", kObjectRecord) \
  X(kDateRecord, "ESDateType", kObjectRecord)                       \
  X(kFunctionRecord, "ESFunctionType", kObjectRecord)               \
  X(kMapRecord, "ESMapType", kObjectRecord)                         \
  X(kNativeObjectRecord, "ESNativeObjectType", kObjectRecord)       \
  X(kPromiseRecord, "ESPromiseType", kObjectRecord)                 \
  X(kProxyRecord, "ESProxyType", kObjectRecord)                     \
  X(kRegExpRecord, "ESRegExpType", kObjectRecord)                   \
  X(kSetRecord, "ESSetType", kObjectRecord)                         \
  ES_TYPED_ARRAY_LIST(ES_TYPED_ARRAY_RECORD, X)                     \
  X(kMOXUnicodeStringRecord, "MOXUnicodeStringType", ClassType)     \
  X(kMOXSysTSUnicodeStringRecord, "MOXSysTSUnicodeStringType", ClassType)

enum EValueRecord {
#define ES_VALUE_RECORD_ENUM(enumerator, name, parent) enumerator,
  ES_VALUE_RECORD_LIST(ES_VALUE_RECORD_ENUM)
#undef ES_VALUE_RECORD_ENUM
      kValueRecordCount
};

// The record; null outside the list. Records live from library load to unload.
ES_EXPORT const Quarn::qnRTTI* GetValueRecord(EValueRecord record);

}  // namespace ES
