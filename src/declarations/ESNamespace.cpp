/*
 * Declares free functions in a namespace, walks what the namespace holds and hands it over to the
 * script engine. Functions go as text into the kernel type manager and start out unpublished.
 * Commit and DeepSeal both run through Publish, which finds the V8Template record and lets it
 * commit inside a WorldScope. RemoveFunction reads the published state to decide whether the
 * script side must change as well. Nested namespaces and other types share one kernel list, which
 * the counting and indexing methods split with filters.
 */
#include "ES/Declarations.h"
#include "common/ESLog.h"
#include "common/ESMessages.h"
#include "declarations/DeclarationText.h"
#include "declarations/DeclarationWorld.h"
#include "dispatch/V8Template.h"
#include "engine/ESHandles.h"
#include "engine/ESScopes.h"

namespace ES {

namespace {

const char* const kSource = "ESNamespace";

// A type without the kTypeDeclaredByBinder flag fails both filters below, so it shows up neither
// in the counts nor under an index. Null fails as well, and the flags are read only after that
// test.
bool IsBinderType(const Quarn::qnType* type) { return type && (type->GetFlags() & Quarn::kTypeDeclaredByBinder); }
bool IsBinderNamespace(const Quarn::qnType* type) { return IsBinderType(type) && type->IsNamespace(); }
bool IsBinderNonNamespace(const Quarn::qnType* type) { return IsBinderType(type) && !type->IsNamespace(); }

// The inner types of a namespace that pass the filter: how many, or the one at an index among
// them (null past the end).
unsigned int CountInner(const Quarn::qnClassType* owner, bool (*filter)(const Quarn::qnType*)) {
  unsigned int count = 0;
  for (unsigned int index = 0; index < owner->GetTypeCount(); ++index) count += filter(owner->GetTypeByIndex(index));
  return count;
}

// The index is counted down only for types that pass, because && stops before the decrement
// otherwise. With a class A, a namespace N and a class B, all declared by the binder, asking for
// non-namespace 1 lowers the count to 0 at A, ignores N and returns B.
Quarn::qnType* InnerAt(const Quarn::qnClassType* owner, bool (*filter)(const Quarn::qnType*), unsigned int wanted) {
  for (unsigned int index = 0; index < owner->GetTypeCount(); ++index) {
    Quarn::qnType* type = owner->GetTypeByIndex(index);
    if (filter(type) && wanted-- == 0) return type;
  }
  return nullptr;
}

std::vector<const char*> Parameters(std::initializer_list<const char*> parameters) { return parameters; }

}  // namespace

Namespace::Namespace(World* iWorld, Quarn::qnType* iType) : Type(iWorld, iType) {}
Namespace::Namespace(const Namespace& iOther) : Type(iOther) {}

Namespace& Namespace::operator=(const Namespace& iOther) {
  Type::operator=(iOther);
  return *this;
}

Namespace::~Namespace() {}

// The kernel keeps a namespace as a class type, which is why functions and inner types are reached
// through the same calls as for a class.
Quarn::qnClassType* Namespace::NamespaceType() const {
  return IsValued() ? Quarn::qnClassType::DynamicCast(type_) : nullptr;
}

Namespace Namespace::GetOwnerNamespace() const { return OwnerNamespace(); }

unsigned int Namespace::GetNamespaceCount() const {
  Quarn::qnClassType* type = NamespaceType();
  return type ? CountInner(type, IsBinderNamespace) : 0;
}

// Uses the filter of GetNamespaceCount, so the valid indexes run from 0 to that count less one.
// The list is walked from its start on each call.
Namespace Namespace::GetNamespaceByIndex(unsigned int iIndex) const {
  Quarn::qnClassType* type = NamespaceType();
  return type ? Namespace(world_, InnerAt(type, IsBinderNamespace, iIndex)) : Namespace();
}

unsigned int Namespace::GetTypeCount() const {
  Quarn::qnClassType* type = NamespaceType();
  return type ? CountInner(type, IsBinderNonNamespace) : 0;
}

Type Namespace::GetTypeByIndex(unsigned int iIndex) const {
  Quarn::qnClassType* type = NamespaceType();
  return type ? Type(world_, InnerAt(type, IsBinderNonNamespace, iIndex)) : Type();
}

// Looks the name up without the binder filter, so the result is not limited to the types that
// GetTypeCount counts.
Type Namespace::GetType(const char* iName) const {
  Quarn::qnClassType* type = NamespaceType();
  return type ? Type(world_, type->GetInnerType(TextOrEmpty(iName))) : Type();
}

unsigned int Namespace::GetFunctionCount() const {
  Quarn::qnClassType* type = NamespaceType();
  return type ? type->GetFunctionCount() : 0;
}

Signature Namespace::GetFunctionByIndex(unsigned int iIndex) const {
  Quarn::qnClassType* type = NamespaceType();
  return type ? Signature(world_, type->GetFunctionByIndex(iIndex)) : Signature();
}

Signature Namespace::GetFunction(const char* iName) const {
  Quarn::qnClassType* type = NamespaceType();
  return type ? Signature(world_, type->GetFunction(TextOrEmpty(iName))) : Signature();
}

// Return type and parameters are checked before the name is compared. Only the name counts in that
// comparison, so overloads are refused. For "int" and "Max" the text starts as "int Max(". The
// fixed-count forms below pack their parameters in order and end up here.
Signature Namespace::AddFunction(const char* iReturnType, const char* iName, const Quarn::qnFunctionPtr& iFunction,
                                 const std::vector<const char*>& iParameters) {
  Quarn::qnClassType* type = NamespaceType();
  Quarn::qnTypeManager* types = KernelTypes(world_);
  if (!type || !types) return Signature();
  if (iFunction.IsNull()) {
    ES_LOG_ERROR(kSource, messages::kCanNotDeclareFunctionWithNullFunctionPointer, type->GetCompleteName());
    return Signature();
  }
  const char* name = TextOrEmpty(iName);
  const DeclarationSite site{types, kSource};
  const std::string returnType = NormalisedTypeText(iReturnType);
  if (!CheckReturnType(site, returnType, TextOrEmpty(iReturnType), name)) return Signature();

  std::string text = returnType + " " + name + "(";
  if (!AppendParameters(site, ParameterRules::kMethod, name, iParameters, text)) return Signature();
  text += ")";
  // The message quotes the function that is already there, not the one being refused.
  if (Quarn::qnSignature* existing = type->GetFunction(name)) {
    ES_LOG_ERROR(kSource, messages::kFunctionRedefinition, existing->GetCompleteName(true, false, false).c_str());
    return Signature();
  }
  Quarn::qnSignature* signature = DeclareText(types, text, iFunction, Quarn::qnFunctionPtr::kFunctionCall, type);
  if (!signature) {
    ES_LOG_ERROR(kSource, messages::kErrorDuringFunctionBinding, text.c_str());
    return Signature();
  }
  // Records that the script side does not have the function yet; RemoveFunction reads this mark
  // and then leaves the engine alone.
  signature->SetPublished(false);
  return Signature(world_, signature);
}

Signature Namespace::AddFunction(const char* iReturnType, const char* iName, const Quarn::qnFunctionPtr& iFunction) {
  return AddFunction(iReturnType, iName, iFunction, std::vector<const char*>());
}

Signature Namespace::AddFunction(const char* iReturnType, const char* iName, const Quarn::qnFunctionPtr& iFunction,
                                 const char* iParameter1) {
  return AddFunction(iReturnType, iName, iFunction, Parameters({iParameter1}));
}

Signature Namespace::AddFunction(const char* iReturnType, const char* iName, const Quarn::qnFunctionPtr& iFunction,
                                 const char* iParameter1, const char* iParameter2) {
  return AddFunction(iReturnType, iName, iFunction, Parameters({iParameter1, iParameter2}));
}

Signature Namespace::AddFunction(const char* iReturnType, const char* iName, const Quarn::qnFunctionPtr& iFunction,
                                 const char* iParameter1, const char* iParameter2, const char* iParameter3) {
  return AddFunction(iReturnType, iName, iFunction, Parameters({iParameter1, iParameter2, iParameter3}));
}

Signature Namespace::AddFunction(const char* iReturnType, const char* iName, const Quarn::qnFunctionPtr& iFunction,
                                 const char* iParameter1, const char* iParameter2, const char* iParameter3,
                                 const char* iParameter4) {
  return AddFunction(iReturnType, iName, iFunction, Parameters({iParameter1, iParameter2, iParameter3, iParameter4}));
}

// Has no types to check, as GenericDeclaration makes the text from the name alone. It is declared
// as a plain function call, where the counterpart in Class uses a member call.
Signature Namespace::AddGenericFunction(const char* iName, const Quarn::qnFunctionPtr& iFunction) {
  Quarn::qnClassType* type = NamespaceType();
  Quarn::qnTypeManager* types = KernelTypes(world_);
  if (!type || !types) return Signature();
  if (iFunction.IsNull()) {
    ES_LOG_ERROR(kSource, messages::kCanNotDeclareFunctionWithNullFunctionPointer, type->GetCompleteName());
    return Signature();
  }
  const std::string text = GenericDeclaration(iName);
  if (Quarn::qnSignature* existing = type->GetFunction(TextOrEmpty(iName))) {
    ES_LOG_ERROR(kSource, messages::kFunctionRedefinition, existing->GetCompleteName(true, false, false).c_str());
    return Signature();
  }
  Quarn::qnSignature* signature = DeclareText(types, text, iFunction, Quarn::qnFunctionPtr::kFunctionCall, type);
  if (!signature) {
    ES_LOG_ERROR(kSource, messages::kErrorDuringFunctionBinding, text.c_str());
    return Signature();
  }
  signature->SetPublished(false);
  return Signature(world_, signature);
}

// Commit and DeepSeal differ only in iDeep. An Object without a value is accepted and passed on,
// which is how the forms without a target work; one with a value must belong to this world. A
// foreign target, an unusable scope and a failed commit all end in the same message and in false.
bool Namespace::Publish(Object iTarget, bool iDeep) {
  if (!IsValued()) return false;
  V8Template* record = RecordOf(world_, type_);
  if (!record) {
    ES_LOG_ERROR(kSource, messages::kCanNotFindRegisteredType, type_->GetCompleteName());
    return false;
  }
  // A target of another world may belong to another isolate: it never reaches the engine.
  bool committed = false;
  if (!iTarget.IsValued() || iTarget.GetWorld() == world_) {
    WorldScope scope(world_);
    committed = scope.IsUsable() && record->CommitNamespace(iTarget, iDeep);
  }
  if (!committed) ES_LOG_ERROR(kSource, messages::kFailedToCommitNamespace, type_->GetCompleteName());
  return committed;
}

bool Namespace::Commit(Object iTarget) { return Publish(iTarget, false); }
bool Namespace::Commit() { return Publish(Object(), false); }
bool Namespace::DeepSeal(Object iTarget) { return Publish(iTarget, true); }
bool Namespace::DeepSeal() { return Publish(Object(), true); }

// The script property goes first and the kernel function second. If the property cannot be
// deleted, the call returns false with the function still declared, so the kernel never loses a
// function that scripts can still reach.
bool Namespace::RemoveFunction(const char* iName) {
  Quarn::qnClassType* type = NamespaceType();
  Quarn::qnTypeManager* types = KernelTypes(world_);
  V8Binder* binder = BinderOf(world_);
  const char* name = TextOrEmpty(iName);
  Quarn::qnSignature* function = type ? type->GetFunction(name) : nullptr;
  if (!function || !types || !binder) return false;
  // A function never published has no script property to take away.
  if (function->IsPublished()) {
    WorldScope scope(world_);
    if (!scope.IsUsable()) return false;
    v8::Isolate* isolate = scope.GetIsolate();
    v8::Local<v8::Context> context = scope.GetContext();
    v8::Local<v8::Object> owner = binder->FindObjectPath(context->Global(), type->GetCompleteName());
    // Both are filled by the condition below, from left to right: each step runs only if the one
    // before succeeded, so key is set before Get uses it and value before it is tested. A missing
    // property reads as undefined and counts as a failure, and FromMaybe(false) makes an exception
    // during Delete count as one too.
    v8::Local<v8::String> key;
    v8::Local<v8::Value> value;
    if (owner.IsEmpty() || !ToV8Name(isolate, name, &key) || !owner->Get(context, key).ToLocal(&value) ||
        value->IsUndefined() || !owner->Delete(context, key).FromMaybe(false))
      return false;
  }
  return types->RemoveFunction(name, type);
}

// Writes the functions under the namespace's name, then nested namespaces by recursion, then the
// other types. The heading appears only if there are functions, and an inner type that is neither
// class, enum nor flag adds just its blank lines.
void Namespace::Dump(MOXUnicodeString& ioText) const {
  Quarn::qnClassType* type = NamespaceType();
  if (!type) return;
  if (type->GetFunctionCount() > 0) {
    // Testing the first character is enough to tell an empty name, which gets the substitute
    // heading.
    ioText.Append(*type->GetCompleteName() ? type->GetCompleteName() : "[Global functions]");
    ioText.Append("\n");
    for (unsigned int index = 0; index < type->GetFunctionCount(); ++index) {
      ioText.Append("\t");
      ioText.Append(Signature(world_, type->GetFunctionByIndex(index)).GetCompleteName());
      ioText.Append("\n");
    }
    ioText.Append("\n");
  }
  for (unsigned int index = 0; index < GetNamespaceCount(); ++index) GetNamespaceByIndex(index).Dump(ioText);
  ioText.Append("\n");
  for (unsigned int index = 0; index < GetTypeCount(); ++index) {
    Type inner = GetTypeByIndex(index);
    if (inner.IsClass())
      Class::Cast(inner).Dump(ioText);
    else if (inner.IsEnum())
      Enum::Cast(inner).Dump(ioText);
    else if (inner.IsFlag())
      Flag::Cast(inner).Dump(ioText);
    ioText.Append("\n\n");
  }
}

}  // namespace ES
