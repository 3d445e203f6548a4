/*
 * Gives host code a guarded view of one kernel type: its names, kind, size, flags, owner and the
 * state of its registration. A Type borrows its world and kernel type, and leads through them to
 * the V8Template record that the world keeps for the type. Declarations stay open until Seal
 * succeeds on that record; RefuseWhenSealed then turns later changes away, and GetFunction starts
 * to hand out the script constructor. Unvalued views answer with empty, zero or false results.
 */
#include "ES/Binder.h"
#include "ES/Declarations.h"
#include "common/ESLog.h"
#include "common/ESMessages.h"
#include "declarations/DeclarationWorld.h"
#include "dispatch/V8Template.h"
#include "engine/ESHandles.h"
#include "engine/ESScopes.h"

namespace ES {

namespace {
const char* const kSource = "ESType";
}

// Works out the flags a member ends up with. With owner flags kEditPropagate | 2, a member flag of
// 4 gives 6, an unspecified member gives 2, and an explicit 0 stays 0, so a member can opt out of
// what its owner passes down. Without kEditPropagate the owner has no say, and an unspecified
// member gives 0. The example takes bits 2 and 4 to be distinct from kEditPropagate.
unsigned int CombineEditFlags(unsigned int iOwnerFlags, unsigned int iMemberFlags) {
  unsigned int flags;
  if (iOwnerFlags & kEditPropagate)
    flags = iMemberFlags == kEditUnspecified ? iOwnerFlags : iMemberFlags == 0 ? 0 : iMemberFlags | iOwnerFlags;
  else
    flags = iMemberFlags == kEditUnspecified ? 0 : iMemberFlags;
  // The propagate bit steers the combination and is no edit flag of the member, so it is stripped
  // even when the member brought it along.
  return flags & ~static_cast<unsigned int>(kEditPropagate);
}

Type::Type(World* iWorld, Quarn::qnType* iType) : world_(iWorld), type_(iType) {}
Type::Type(const Type& iOther) : world_(iOther.world_), type_(iOther.type_) {}

Type& Type::operator=(const Type& iOther) {
  if (this != &iOther) {
    world_ = iOther.world_;
    type_ = iOther.type_;
  }
  return *this;
}

Type::~Type() { Clear(); }

bool Type::IsValued() const { return world_ && type_; }

void Type::Clear() {
  world_ = nullptr;
  type_ = nullptr;
}

MOXUnicodeString Type::GetName() const { return IsValued() ? HostText(type_->GetName()) : MOXUnicodeString(); }

MOXUnicodeString Type::GetCompleteName() const {
  return IsValued() ? HostText(type_->GetCompleteName()) : MOXUnicodeString();
}

MOXUnicodeString Type::GetNLSKey() const { return IsValued() ? HostText(type_->GetNLSKey()) : MOXUnicodeString(); }

void Type::SetNLSKey(const char* iKey) {
  if (IsValued()) type_->SetNLSKey(iKey ? iKey : "");
}

unsigned int Type::GetEditFlags() const { return IsValued() ? type_->GetEditFlags() : 0; }

void Type::SetEditFlags(unsigned int iFlags) {
  if (IsValued()) type_->SetEditFlags(iFlags);
}

unsigned int Type::GetSize() const { return IsValued() ? static_cast<unsigned int>(type_->GetSize()) : 0; }

Type::ETypeKind Type::GetTypeKind() const {
  if (!IsValued()) return kOther;
  const Quarn::qnRTTI* record = type_->GetRTTI();
  // Compares exact kernel records, unlike the casts in the predicates below, which also accept
  // derived records. A type whose record is none of these three is kOther.
  if (record == Quarn::qnFlagType::ClassRTTI()) return kFlag;
  if (record == Quarn::qnEnumType::ClassRTTI()) return kEnum;
  if (record == Quarn::qnClassType::ClassRTTI()) return kClass;
  return kOther;
}

bool Type::IsClass() const { return IsValued() && Quarn::qnClassType::DynamicCast(type_) && !type_->IsNamespace(); }

bool Type::IsEnum() const {
  // Flag sets pass the enumeration cast as well, so they have to be excluded here to keep IsEnum
  // and IsFlag apart.
  return IsValued() && Quarn::qnEnumType::DynamicCast(type_) && !Quarn::qnFlagType::DynamicCast(type_);
}

bool Type::IsFlag() const { return IsValued() && Quarn::qnFlagType::DynamicCast(type_); }

bool Type::IsPrimitive() const { return IsValued() && Quarn::qnBaseType::DynamicCast(type_); }

bool Type::IsKindOf(const char* iTypeName) const {
  // The name is resolved through the binder of this type's own world, so without a binder the
  // answer is false.
  if (!IsValued() || !world_->GetBinder()) return false;
  return IsKindOf(world_->GetBinder()->GetType(iTypeName));
}

bool Type::IsKindOf(Type iOther) const {
  return IsValued() && iOther.IsValued() && type_->IsKindOf(iOther.type_->GetRTTI());
}

bool Type::IsSealed() const {
  if (!IsValued()) return false;
  V8Template* record = RecordOf(world_, type_);
  if (!record) {
    ES_LOG_ERROR(kSource, messages::kCanNotFindRegisteredType, type_->GetCompleteName());
    return false;
  }
  return record->IsSealed();
}

// Closes the type for good and builds its script side, optionally onto a target object. Returns
// true only for the call that does the sealing: a second call returns false without logging, while
// a failed attempt is logged and also returns false.
bool Type::Seal(Object iTarget) {
  if (!IsValued()) return false;
  V8Template* record = RecordOf(world_, type_);
  if (!record) {
    ES_LOG_ERROR(kSource, messages::kCanNotFindRegisteredType, type_->GetCompleteName());
    return false;
  }
  if (record->IsSealed()) return false;
  // A target of another world may belong to another isolate: it never reaches the engine. A
  // namespace has no constructor to build: it is committed instead.
  bool sealed = false;
  if (!record->IsNamespace() && (!iTarget.IsValued() || iTarget.GetWorld() == world_)) {
    WorldScope scope(world_);
    // The scope has to be usable before the record may touch the engine; the short circuit leaves
    // sealed false otherwise, which leads to the error below.
    sealed = scope.IsUsable() && record->Seal(iTarget);
  }
  if (!sealed) ES_LOG_ERROR(kSource, messages::kFailedToSealClass, type_->GetCompleteName());
  // Said now rather than only when a script's first `new` fails, which may be much later.
  if (sealed && record->FindConstructor() && !record->FindDestructor())
    ES_LOG_WARNING(kSource, messages::kClassHasAConstructorButNoDestructor, type_->GetCompleteName());
  return sealed;
}

bool Type::Seal() { return Seal(Object()); }

// An unvalued view yields a Function without a world; later failures yield one that knows its
// world but holds no function. Sealing must come first, because the constructor is built from the
// record's finished template.
Function Type::GetFunction() const {
  if (!IsValued()) return Function();
  V8Template* record = RecordOf(world_, type_);
  if (!record) {
    ES_LOG_ERROR(kSource, messages::kCanNotFindRegisteredType, type_->GetCompleteName());
    return Function(world_, nullptr);
  }
  if (!record->IsSealed()) {
    ES_LOG_ERROR(kSource, messages::kCanOnlyCallGetFunctionOnASealedType);
    return Function(world_, nullptr);
  }
  WorldScope scope(world_);
  if (!scope.IsUsable()) return Function(world_, nullptr);
  // A namespace has no function template: its record publishes an object.
  v8::Local<v8::FunctionTemplate> constructor = record->GetFunctionTemplate(scope.GetIsolate());
  v8::Local<v8::Function> function;
  // Instantiating the template can fail inside the engine, so the result is unpacked with ToLocal,
  // which reports failure instead of aborting.
  if (constructor.IsEmpty() || !constructor->GetFunction(scope.GetContext()).ToLocal(&function))
    return Function(world_, nullptr);
  return MakeHandle<Function>(world_, scope.GetIsolate(), function);
}

// OwnerNamespace and OwnerType read the same kernel owner and split on IsNamespace, so at most one
// of them is valued for a given type.
Namespace Type::OwnerNamespace() const {
  if (!IsValued()) return Namespace();
  Quarn::qnClassType* owner = type_->GetOwnerNamespace();
  return Namespace(world_, owner && owner->IsNamespace() ? owner : nullptr);
}

Type Type::OwnerType() const {
  if (!IsValued()) return Type();
  Quarn::qnClassType* owner = type_->GetOwnerNamespace();
  return Type(world_, owner && !owner->IsNamespace() ? owner : nullptr);
}

// A guard for code about to modify a type: true means the refusal is already logged and the caller
// should stop. An unvalued type gives false, since IsSealed does, so false alone doesn't prove the
// type can be used.
bool Type::RefuseWhenSealed(const char* iSource) const {
  if (!IsSealed()) return false;
  ES_LOG_ERROR(iSource, messages::kTypeHasAlreadyBeenSealedNoMoreModificationsAreAllowed, type_->GetName());
  return true;
}

}  // namespace ES
