/*
 * Gives host code a guarded view of one function signature held by the kernel. A Signature only
 * borrows two pointers, the world and the kernel signature, so copying or destroying a view leaves
 * the signature itself untouched. Queries and setters go through IsValued first and fall back to
 * an empty result, zero, false or no action when either pointer is null. Setters write straight
 * into the kernel signature, so a change shows through other views of it too. The return value
 * destructor is the exception: the world's binder keeps it and finds it again by signature.
 */
#include "ES/Declarations.h"
#include "common/ESLog.h"
#include "common/ESMessages.h"
#include "declarations/DeclarationWorld.h"

namespace ES {

namespace {
const char* const kSource = "ESSignature";
}

Signature::Signature(World* iWorld, Quarn::qnSignature* iSignature) : world_(iWorld), signature_(iSignature) {}
Signature::Signature(const Signature& iOther) : world_(iOther.world_), signature_(iOther.signature_) {}

Signature& Signature::operator=(const Signature& iOther) {
  if (this != &iOther) {
    world_ = iOther.world_;
    signature_ = iOther.signature_;
  }
  return *this;
}

Signature::~Signature() { Clear(); }

bool Signature::IsValued() const { return world_ && signature_; }

void Signature::Clear() {
  world_ = nullptr;
  signature_ = nullptr;
}

MOXUnicodeString Signature::GetName() const {
  return IsValued() ? HostText(signature_->GetName()) : MOXUnicodeString();
}

MOXUnicodeString Signature::GetCompleteName() const {
  // The complete name comes back as a temporary string, which lives until the end of this full
  // expression; storing its c_str() for later use would leave a dangling pointer.
  return IsValued() ? HostText(signature_->GetCompleteName(true, true, true).c_str()) : MOXUnicodeString();
}

unsigned int Signature::GetArgumentCount() const { return IsValued() ? signature_->GetArgumentCount() : 0; }

MOXUnicodeString Signature::GetArgumentName(unsigned int iIndex) const {
  const Quarn::qnArgument* argument = IsValued() ? signature_->GetArgument(iIndex) : nullptr;
  return argument ? HostText(argument->GetName()) : MOXUnicodeString();
}

Type Signature::GetArgumentType(unsigned int iIndex) const {
  const Quarn::qnArgument* argument = IsValued() ? signature_->GetArgument(iIndex) : nullptr;
  return argument ? Type(world_, argument->GetType()) : Type();
}

Type Signature::GetReturnType() const { return IsValued() ? Type(world_, signature_->GetReturnType()) : Type(); }

// A function declared directly in a namespace also has a kernel owner, but that owner is no type,
// so the result is unvalued just as for a function without an owner.
Type Signature::GetOwnerType() const {
  Quarn::qnClassType* owner = IsValued() ? signature_->GetOwner() : nullptr;
  return owner && !owner->IsNamespace() ? Type(world_, owner) : Type();
}

Quarn::qnFunctionPtr Signature::GetFunctionPtr() const {
  return IsValued() ? signature_->GetFunctionPtr() : Quarn::qnFunctionPtr();
}

bool Signature::IsMethod() const { return IsValued() && signature_->IsMethod(); }
bool Signature::IsVirtual() const { return IsValued() && signature_->IsVirtual(); }
bool Signature::IsStatic() const { return IsValued() && signature_->IsStatic(); }
bool Signature::IsEmulated() const { return IsValued() && signature_->IsEmulated(); }
bool Signature::IsThrowable() const { return IsValued() && signature_->IsThrowable(); }
bool Signature::IsMOXThrowable() const { return IsValued() && signature_->IsMOXThrowable(); }

// The two throwable marks exclude each other. Only switching one on can conflict, so switching off
// skips the check; to move from one to the other, clear the first before setting the second.
bool Signature::SetThrowable(bool iOn) {
  if (!IsValued()) return false;
  if (iOn && signature_->IsMOXThrowable()) {
    ES_LOG_ERROR(kSource, messages::kSignatureIsAlreadyMoxThrowable, signature_->GetName());
    return false;
  }
  signature_->SetThrowable(iOn);
  return true;
}

bool Signature::SetMOXThrowable(bool iOn) {
  if (!IsValued()) return false;
  if (iOn && signature_->IsThrowable()) {
    ES_LOG_ERROR(kSource, messages::kSignatureIsAlreadyThrowable, signature_->GetName());
    return false;
  }
  signature_->SetMOXThrowable(iOn);
  return true;
}

bool Signature::NeverCallsScript() const { return IsValued() && signature_->NeverCallsScript(); }

void Signature::SetNeverCallsScript(bool iOn) {
  if (IsValued()) signature_->SetNeverCallsScript(iOn);
}

unsigned int Signature::GetEditFlags() const { return IsValued() ? signature_->GetV8EditFlags() : 0; }

void Signature::SetEditFlags(unsigned int iFlags) {
  if (IsValued()) signature_->SetV8EditFlags(iFlags);
}

MOXUnicodeString Signature::GetNLSKey() const {
  return IsValued() ? HostText(signature_->GetNLSKey()) : MOXUnicodeString();
}

void Signature::SetNLSKey(const char* iKey) {
  if (IsValued()) signature_->SetNLSKey(iKey ? iKey : "");
}

// Accepted only for a signature that returns a reference or a pointer. A signature returning by
// value, or one whose return type is null, is logged and refused before the binder is touched.
bool Signature::SetReturnValueDestructor(void (*iDestructor)(void*)) {
  V8Binder* binder = IsValued() ? BinderOf(world_) : nullptr;
  if (!binder) return false;
  const Quarn::qnType* returnType = signature_->GetReturnType();
  // A null return type counts as unqualified, so it takes the refusal path below instead of being
  // dereferenced.
  const int qualifier = returnType ? returnType->GetQualifierKind() : Quarn::kQualifierNone;
  if (qualifier != Quarn::kQualifierReference && qualifier != Quarn::kQualifierPointer) {
    ES_LOG_ERROR(kSource, messages::kCanNotDeclareReturnValueDestructor,
                 returnType ? returnType->GetCompleteName() : "");
    return false;
  }
  binder->SetReturnValueDestructor(signature_, iDestructor);
  return true;
}

void (*Signature::GetReturnValueDestructor() const)(void*) {
  // A null answer covers three cases alike: an unvalued view, a world without a binder, and
  // whatever null the binder itself reports.
  V8Binder* binder = IsValued() ? BinderOf(world_) : nullptr;
  return binder ? binder->GetReturnValueDestructor(signature_) : nullptr;
}

}  // namespace ES
