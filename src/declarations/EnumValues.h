// What enumerations and flag sets share: their values are read the same way, and declared the
// same way apart from the kernel call and the value's signedness.
#pragma once

#include "ES/Declarations.h"
#include "common/ESLog.h"
#include "common/ESMessages.h"
#include "declarations/DeclarationText.h"
#include "declarations/DeclarationWorld.h"

namespace ES {

inline const Quarn::qnEnumType* EnumTypeOf(const Type& type) {
  return type.IsValued() ? Quarn::qnEnumType::DynamicCast(type.GetKernelType()) : nullptr;
}

inline unsigned int EnumValueCount(const Type& type) {
  const Quarn::qnEnumType* values = EnumTypeOf(type);
  return values ? values->GetValueCount() : 0;
}

inline MOXUnicodeString EnumValueName(const Type& type, unsigned int index) {
  const Quarn::qnEnumType* values = EnumTypeOf(type);
  return values ? HostText(values->GetName(index)) : MOXUnicodeString();
}

inline int EnumValue(const Type& type, const MOXUnicodeString& name) {
  const Quarn::qnEnumType* values = EnumTypeOf(type);
  return values ? values->GetValue(name.ConvertToChar()) : 0;
}

inline void DumpEnumType(const Type& type, MOXUnicodeString& ioText) {
  if (!type.IsValued()) return;
  ioText.Append(type.GetCompleteName());
  ioText.Append("\n");
}

// Declares a value in the kernel once the view has checked that the type is open; the kernel
// refuses a name the type already has, an empty name and a type of another kind.
template <class V>
bool DeclareEnumValue(const Type& type, const char* source, const char* name, V value,
                      bool (Quarn::qnTypeManager::*declare)(const char*, V, Quarn::qnType*)) {
  Quarn::qnTypeManager* types = KernelTypes(type.GetWorld());
  if (types && (types->*declare)(TextOrEmpty(name), value, type.GetKernelType())) return true;
  ES_LOG_ERROR(source, messages::kCanNotDeclareValueInType, TextOrEmpty(name), type.GetKernelType()->GetCompleteName());
  return false;
}

}  // namespace ES
