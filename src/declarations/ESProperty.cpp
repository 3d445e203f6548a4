/*
 * Gives access to one member of a class: its type, accessors, edit flags and NLS key. The handle
 * keeps the world, the class and the member's name, and finds the member by that name at each use.
 * What is set through it is written to the kernel's member, so other handles on the same member
 * see it.
 */
#include "ES/Declarations.h"
#include "declarations/DeclarationWorld.h"

namespace ES {

namespace {

// The kernel's own copy of the member's name: it lives as long as the kernel context, so the
// handle never depends on the caller's text.
const char* MemberName(const Quarn::qnClassType* owner, const char* name) {
  if (!owner || !name) return nullptr;
  Quarn::qnMemberIterator member = owner->GetMemberIterator(name);
  return member.IsEnd() ? nullptr : member->GetName();
}

}  // namespace

// The lookup uses the parameter and not class_, so it does not depend on the order in which the
// fields are initialised. An unknown name leaves name_ null.
Property::Property(World* iWorld, Quarn::qnClassType* iClass, const char* iName)
    : world_(iWorld), name_(MemberName(iClass, iName)), class_(iClass) {}

Property::Property(const Property& iOther) : world_(iOther.world_), name_(iOther.name_), class_(iOther.class_) {}

Property& Property::operator=(const Property& iOther) {
  if (this == &iOther) return *this;
  // A source that is not valued empties this handle, so no partly filled fields are taken over.
  if (!iOther.IsValued()) {
    Clear();
    return *this;
  }
  world_ = iOther.world_;
  name_ = iOther.name_;
  class_ = iOther.class_;
  return *this;
}

Property::~Property() { Clear(); }

// The lookup is repeated on each call, since Class::RemoveProperty may take the member away while
// handles remain. The accessors below dereference GetMember on the strength of this test.
bool Property::IsValued() const { return world_ && name_ && class_ && !class_->GetMemberIterator(name_).IsEnd(); }

void Property::Clear() {
  world_ = nullptr;
  name_ = nullptr;
  class_ = nullptr;
}

MOXUnicodeString Property::GetName() const { return IsValued() ? HostText(name_) : MOXUnicodeString(); }

Type Property::GetOwnerType() const { return IsValued() ? Type(world_, class_) : Type(); }

Type Property::GetType() const { return IsValued() ? Type(world_, class_->GetMember(name_)->GetType()) : Type(); }

Signature Property::GetGetter() const {
  const Quarn::qnMemberEx* accessors = IsValued() ? class_->GetMember(name_)->EnsureMemberEx() : nullptr;
  return accessors ? Signature(world_, accessors->getter) : Signature();
}

Signature Property::GetSetter() const {
  const Quarn::qnMemberEx* accessors = IsValued() ? class_->GetMember(name_)->EnsureMemberEx() : nullptr;
  return accessors ? Signature(world_, accessors->setter) : Signature();
}

unsigned int Property::GetEditFlags() const { return IsValued() ? class_->GetMember(name_)->GetEditFlags() : 0; }

void Property::SetEditFlags(unsigned int iFlags) {
  if (IsValued()) class_->GetMember(name_)->SetEditFlags(iFlags);
}

MOXUnicodeString Property::GetNLSKey() const {
  return IsValued() ? HostText(class_->GetMember(name_)->GetDescription()) : MOXUnicodeString();
}

void Property::SetNLSKey(const char* iKey) {
  if (IsValued()) class_->GetMember(name_)->SetDescription(iKey ? iKey : "");
}

}  // namespace ES
