/*
 * Does for flag types what the enum handle does for enums, but with unsigned values: it checks
 * validity and the seal, then leaves the work to the shared value helpers.
 */
#include "ES/Declarations.h"
#include "declarations/EnumValues.h"

namespace ES {

namespace {
const char* const kSource = "ESFlag";
}

Flag::Flag(World* iWorld, Quarn::qnType* iType) : Type(iWorld, iType) {}
Flag::Flag(const Flag& iOther) : Type(iOther) {}

Flag& Flag::operator=(const Flag& iOther) {
  Type::operator=(iOther);
  return *this;
}

Flag::~Flag() {}

Flag Flag::Cast(const Type& iType) { return Flag(iType.GetWorld(), iType.IsFlag() ? iType.GetKernelType() : nullptr); }

bool Flag::AddMember(const char* iName, unsigned int iValue) {
  if (!IsValued() || RefuseWhenSealed(kSource)) return false;
  return DeclareEnumValue<unsigned int>(*this, kSource, iName, iValue, &Quarn::qnTypeManager::DeclareFlagsValue);
}

// The cast gives callers the unsigned view of what the shared helper returns: with a 32-bit
// unsigned int, a value read as -1 comes back as 4294967295, all bits set.
unsigned int Flag::GetMember(const MOXUnicodeString& iName) const {
  return static_cast<unsigned int>(EnumValue(*this, iName));
}
unsigned int Flag::GetMemberCount() const { return EnumValueCount(*this); }
MOXUnicodeString Flag::GetMemberName(unsigned int iIndex) const { return EnumValueName(*this, iIndex); }
void Flag::Dump(MOXUnicodeString& ioText) const { DumpEnumType(*this, ioText); }
Namespace Flag::GetOwnerNamespace() const { return OwnerNamespace(); }
Type Flag::GetOwnerType() const { return OwnerType(); }

}  // namespace ES
