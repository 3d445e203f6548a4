/*
 * Lets native code add named integer values to an enum type and read them back; the handle checks
 * validity and the seal, and helpers shared with the flag type do the declaring, lookup and
 * dumping.
 */
#include "ES/Declarations.h"
#include "declarations/EnumValues.h"

namespace ES {

namespace {
const char* const kSource = "ESEnum";
}

Enum::Enum(World* iWorld, Quarn::qnType* iType) : Type(iWorld, iType) {}
Enum::Enum(const Enum& iOther) : Type(iOther) {}

Enum& Enum::operator=(const Enum& iOther) {
  Type::operator=(iOther);
  return *this;
}

Enum::~Enum() {}

Enum Enum::Cast(const Type& iType) { return Enum(iType.GetWorld(), iType.IsEnum() ? iType.GetKernelType() : nullptr); }

bool Enum::AddMember(const char* iName, int iValue) {
  if (!IsValued() || RefuseWhenSealed(kSource)) return false;
  // The member function pointer selects the kernel call for enums; flags pass a different one to
  // the same helper.
  return DeclareEnumValue<int>(*this, kSource, iName, iValue, &Quarn::qnTypeManager::DeclareEnumValue);
}

int Enum::GetMember(const MOXUnicodeString& iName) const { return EnumValue(*this, iName); }
unsigned int Enum::GetMemberCount() const { return EnumValueCount(*this); }
MOXUnicodeString Enum::GetMemberName(unsigned int iIndex) const { return EnumValueName(*this, iIndex); }
void Enum::Dump(MOXUnicodeString& ioText) const { DumpEnumType(*this, ioText); }
Namespace Enum::GetOwnerNamespace() const { return OwnerNamespace(); }
Type Enum::GetOwnerType() const { return OwnerType(); }

}  // namespace ES
