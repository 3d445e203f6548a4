/*
 * Describes a class to the script engine for native code and reads the declared content back.
 * Methods, constructor and destructor are turned into a declaration text, checked on the way, and
 * handed with their function pointer to DeclareText, so the result lives in the kernel type
 * manager. Properties rest on AddMethod, which registers their accessors before the property
 * itself is declared. Changes are turned down once the type is sealed. Removal touches two sides
 * in turn: the V8Template record first, the kernel type second.
 */
#include "ES/Declarations.h"
#include "common/ESLog.h"
#include "common/ESMessages.h"
#include "declarations/DeclarationText.h"
#include "declarations/DeclarationWorld.h"
#include "dispatch/V8Template.h"
#include "engine/ESScopes.h"

namespace ES {

namespace {

const char* const kSource = "ESClass";

// Room for most declaration texts, so that building one allocates once.
constexpr size_t kDeclarationTextReserve = 128;

// How each kind of method is declared.
struct MethodKindRow {
  // Goes in front of the return type and carries its own trailing space, so an empty prefix leaves
  // no gap in the text.
  const char* prefix;
  Quarn::qnFunctionPtr::ECallType callType;
  unsigned int classFlags;  // set on the class as soon as such a method is declared
};

// A kind without a case of its own gets no prefix, a member call and no class flags. A pure
// virtual method brings two flags, so that its class has virtuals and is also reported by
// IsAbstract.
MethodKindRow KindRow(Class::EMethodKind kind) {
  switch (kind) {
    case Class::kVirtual:
      return {"virtual ", Quarn::qnFunctionPtr::kMemberCall, Quarn::kTypeHasVirtuals};
    case Class::kPureVirtual:
      return {"virtual ", Quarn::qnFunctionPtr::kMemberCall, Quarn::kTypeHasVirtuals | Quarn::kTypeAbstract};
    case Class::kEmulated:
      return {"emulated ", Quarn::qnFunctionPtr::kFunctionCall, 0};
    case Class::kStatic:
      return {"static ", Quarn::qnFunctionPtr::kFunctionCall, 0};
    default:
      return {"", Quarn::qnFunctionPtr::kMemberCall, 0};
  }
}

// Whether the class already has an own function of that name that is static exactly when the
// new one is; the overload chain is searched, since a static and a non-static may share a name.
Quarn::qnSignature* SameKindFunction(const Quarn::qnClassType* type, const char* name, bool isStatic) {
  // With a non-static Foo followed by a static Foo in the chain, a search for the static one
  // passes over the first and returns the second. Parameter lists play no part, so an existing
  // non-static Foo(int) also blocks a new non-static Foo().
  for (Quarn::qnSignature* function = type->GetFunction(name); function; function = function->GetNextOverload())
    if (function->IsStatic() == isStatic) return function;
  return nullptr;
}

// Copies the pointers, not the characters, so the texts must outlive the vector.
std::vector<const char*> Parameters(std::initializer_list<const char*> parameters) { return parameters; }

}  // namespace

Class::Class(World* iWorld, Quarn::qnType* iType) : Type(iWorld, iType) {}
Class::Class(const Class& iOther) : Type(iOther) {}

Class& Class::operator=(const Class& iOther) {
  Type::operator=(iOther);
  return *this;
}

Class::~Class() {}

Class Class::Cast(const Type& iType) {
  return Class(iType.GetWorld(), iType.IsClass() ? iType.GetKernelType() : nullptr);
}

// Gate for most methods of this class: null when the handle is not valued or its kernel type is no
// class type. Callers turn that null into zero, false or an empty handle, so using an empty Class
// is not an error.
Quarn::qnClassType* Class::ClassType() const { return IsValued() ? Quarn::qnClassType::DynamicCast(type_) : nullptr; }

Class Class::GetParent() const {
  Quarn::qnClassType* type = ClassType();
  return type ? Class(world_, type->GetParentType()) : Class();
}

bool Class::IsAbstract() const { return IsValued() && (type_->GetFlags() & Quarn::kTypeAbstract); }

bool Class::SetSize(unsigned int iSize) {
  Quarn::qnClassType* type = ClassType();
  if (!type || RefuseWhenSealed(kSource)) return false;
  type->SetSize(iSize);
  return true;
}

unsigned int Class::GetMethodCount() const {
  Quarn::qnClassType* type = ClassType();
  return type ? type->GetFunctionCount() : 0;
}

Signature Class::GetMethodByIndex(unsigned int iIndex) const {
  Quarn::qnClassType* type = ClassType();
  return type ? Signature(world_, type->GetFunctionByIndex(iIndex)) : Signature();
}

Signature Class::GetMethod(const char* iName) const {
  Quarn::qnClassType* type = ClassType();
  return type ? Signature(world_, type->GetMethod(TextOrEmpty(iName))) : Signature();
}

// The constructor has to be looked up in the type manager, not in the class: SetConstructor
// declares it without an owner type, under the name that GetConstructorName yields. The destructor
// below follows the same scheme.
Signature Class::GetConstructor() const {
  Quarn::qnClassType* type = ClassType();
  Quarn::qnTypeManager* types = KernelTypes(world_);
  return type && types ? Signature(world_, types->GetFunction(type->GetConstructorName().c_str())) : Signature();
}

Signature Class::GetDestructor() const {
  Quarn::qnClassType* type = ClassType();
  Quarn::qnTypeManager* types = KernelTypes(world_);
  return type && types ? Signature(world_, types->GetFunction(type->GetDestructorName().c_str())) : Signature();
}

unsigned int Class::GetPropertyCount() const {
  Quarn::qnClassType* type = ClassType();
  return type ? type->GetMemberCount() : 0;
}

// An index past the last member gives an end iterator and so an empty Property. The handle is made
// from the member's name and not from the index, so it does not shift when other members are
// removed.
Property Class::GetPropertyByIndex(unsigned int iIndex) const {
  Quarn::qnClassType* type = ClassType();
  if (!type) return Property();
  Quarn::qnMemberIterator member = type->GetMemberIterator(iIndex);
  return member.IsEnd() ? Property() : Property(world_, type, member->GetName());
}

Property Class::GetPropertyByName(const char* iName) const {
  Quarn::qnClassType* type = ClassType();
  if (!type) return Property();
  Quarn::qnMemberIterator member = type->GetMemberIterator(TextOrEmpty(iName));
  return member.IsEnd() ? Property() : Property(world_, type, member->GetName());
}

unsigned int Class::GetSelfPropertyCount() const {
  Quarn::qnClassType* type = ClassType();
  return type ? type->GetSelfMemberCount() : 0;
}

// The index runs over the class's own members and goes with GetSelfPropertyCount; the same number
// may lead to another property in GetPropertyByIndex.
Property Class::GetSelfPropertyByIndex(unsigned int iIndex) const {
  Quarn::qnClassType* type = ClassType();
  if (!type) return Property();
  Quarn::qnMemberIterator member = type->GetSelfMemberIterator(iIndex);
  return member.IsEnd() ? Property() : Property(world_, type, member->GetName());
}

unsigned int Class::GetTypeCount() const {
  Quarn::qnClassType* type = ClassType();
  return type ? type->GetTypeCount() : 0;
}

Type Class::GetTypeByIndex(unsigned int iIndex) const {
  Quarn::qnClassType* type = ClassType();
  return type ? Type(world_, type->GetTypeByIndex(iIndex)) : Type();
}

Type Class::GetType(const char* iName) const {
  Quarn::qnClassType* type = ClassType();
  return type ? Type(world_, type->GetInnerType(TextOrEmpty(iName))) : Type();
}

Namespace Class::GetOwnerNamespace() const { return OwnerNamespace(); }
Type Class::GetOwnerType() const { return OwnerType(); }

// Writes the class name, then one tab-indented line per function and per own member; inherited
// members are left out. Accessors are functions of the class too, so a class with a single
// writable property and nothing else gives four lines: name, setter, getter, property.
void Class::Dump(MOXUnicodeString& ioText) const {
  Quarn::qnClassType* type = ClassType();
  if (!type) return;
  ioText.Append(GetCompleteName());
  ioText.Append("\n");
  for (unsigned int index = 0; index < type->GetFunctionCount(); ++index) {
    ioText.Append("\t");
    ioText.Append(Signature(world_, type->GetFunctionByIndex(index)).GetCompleteName());
    ioText.Append("\n");
  }
  for (Quarn::qnMemberIterator member = type->GetSelfMemberIterator(); !member.IsEnd(); ++member) {
    ioText.Append("\t");
    ioText.Append(member->GetName());
    ioText.Append("\n");
  }
}

// Checks run in a fixed order: handle and seal, function pointer, return type, parameters, the
// emulated rule, duplicate name, and then the kernel declaration. A failed check ends in an empty
// Signature. The other AddMethod overloads and AddProperty all come through here, so a rule
// changed here changes for them too.
Signature Class::AddMethod(const char* iReturnType, const char* iName, const Quarn::qnFunctionPtr& iFunction,
                           const std::vector<const char*>& iParameters, EMethodKind iKind) {
  Quarn::qnClassType* type = ClassType();
  Quarn::qnTypeManager* types = KernelTypes(world_);
  if (!type || !types || RefuseWhenSealed(kSource)) return Signature();
  if (iFunction.IsNull()) {
    ES_LOG_ERROR(kSource, messages::kCanNotDeclareMethodWithNullFunctionPointer, type->GetCompleteName());
    return Signature();
  }
  const MethodKindRow kind = KindRow(iKind);
  type->AddFlags(kind.classFlags);

  const DeclarationSite site{types, kSource};
  const std::string returnType = NormalisedTypeText(iReturnType);
  if (!CheckReturnType(site, returnType, returnType.c_str(), nullptr)) return Signature();

  const char* name = TextOrEmpty(iName);
  std::string text;
  text.reserve(kDeclarationTextReserve);
  // For a "void" method Draw of kind kPureVirtual the text starts as "virtual void Draw(", takes
  // in the parameters and ends with ") = 0".
  text += kind.prefix;
  text += returnType;
  text += ' ';
  text += name;
  text += '(';
  if (!AppendParameters(site, ParameterRules::kMethod, name, iParameters, text)) return Signature();
  text += ")";
  if (iKind == kPureVirtual) text += " = 0";
  // An emulated method is a free function that receives the instance as its first parameter, so an
  // empty list leaves no place for it. The test waits until the text is complete because the
  // message quotes it.
  if (iKind == kEmulated && iParameters.empty()) {
    ES_LOG_ERROR(kSource, messages::kEmulatedFunctionsMustHaveAtLeast1ParameterThisPointer, text.c_str());
    return Signature();
  }
  if (SameKindFunction(type, name, iKind == kStatic)) {
    ES_LOG_ERROR(kSource, messages::kFunctionRedefinitionOnClass, name, type->GetName());
    return Signature();
  }
  // The class is passed as the owner here, whereas the constructor and destructor are declared
  // with none.
  Quarn::qnSignature* signature = DeclareText(types, text, iFunction, kind.callType, type);
  if (!signature) {
    ES_LOG_ERROR(kSource, messages::kErrorDuringMethodBindingOnClass, text.c_str(), type->GetName());
    return Signature();
  }
  return Signature(world_, signature);
}

Signature Class::AddMethod(const char* iReturnType, const char* iName, const Quarn::qnFunctionPtr& iFunction,
                           EMethodKind iKind) {
  return AddMethod(iReturnType, iName, iFunction, std::vector<const char*>(), iKind);
}

Signature Class::AddMethod(const char* iReturnType, const char* iName, const Quarn::qnFunctionPtr& iFunction,
                           const char* iParameter1, EMethodKind iKind) {
  return AddMethod(iReturnType, iName, iFunction, Parameters({iParameter1}), iKind);
}

Signature Class::AddMethod(const char* iReturnType, const char* iName, const Quarn::qnFunctionPtr& iFunction,
                           const char* iParameter1, const char* iParameter2, EMethodKind iKind) {
  return AddMethod(iReturnType, iName, iFunction, Parameters({iParameter1, iParameter2}), iKind);
}

Signature Class::AddMethod(const char* iReturnType, const char* iName, const Quarn::qnFunctionPtr& iFunction,
                           const char* iParameter1, const char* iParameter2, const char* iParameter3,
                           EMethodKind iKind) {
  return AddMethod(iReturnType, iName, iFunction, Parameters({iParameter1, iParameter2, iParameter3}), iKind);
}

Signature Class::AddMethod(const char* iReturnType, const char* iName, const Quarn::qnFunctionPtr& iFunction,
                           const char* iParameter1, const char* iParameter2, const char* iParameter3,
                           const char* iParameter4, EMethodKind iKind) {
  return AddMethod(iReturnType, iName, iFunction, Parameters({iParameter1, iParameter2, iParameter3, iParameter4}),
                   iKind);
}

// The text comes from GenericDeclaration and the name alone, so there are no return or parameter
// types to check. The duplicate test is stricter than in AddMethod: a function of that name,
// static or not, is enough to refuse the new one.
Signature Class::AddGenericMethod(const char* iName, const Quarn::qnFunctionPtr& iFunction) {
  Quarn::qnClassType* type = ClassType();
  Quarn::qnTypeManager* types = KernelTypes(world_);
  if (!type || !types || RefuseWhenSealed(kSource)) return Signature();
  if (iFunction.IsNull()) {
    ES_LOG_ERROR(kSource, messages::kCanNotDeclareFunctionWithNullFunctionPointer, type->GetCompleteName());
    return Signature();
  }
  const std::string text = GenericDeclaration(iName);
  if (type->GetFunction(TextOrEmpty(iName))) {
    ES_LOG_ERROR(kSource, messages::kFunctionRedefinitionOnClass, TextOrEmpty(iName), type->GetCompleteName());
    return Signature();
  }
  Quarn::qnSignature* signature = DeclareText(types, text, iFunction, Quarn::qnFunctionPtr::kMemberCall, type);
  if (!signature) {
    ES_LOG_ERROR(kSource, messages::kErrorDuringMethodBindingOnClass, text.c_str(), type->GetCompleteName());
    return Signature();
  }
  return Signature(world_, signature);
}

// The constructor is a free function returning a pointer to the class: for a class with the
// complete name Shape the text starts with "Shape* ", followed by the name from GetConstructorName
// and the parameters. That name is the only key, so a class has at most one constructor, and a
// second call fails and leaves the first in place.
bool Class::SetConstructor(const Quarn::qnFunctionPtr& iFunction, const std::vector<const char*>& iParameters) {
  Quarn::qnClassType* type = ClassType();
  Quarn::qnTypeManager* types = KernelTypes(world_);
  if (!type || !types || RefuseWhenSealed(kSource)) return false;
  if (iFunction.IsNull()) {
    ES_LOG_ERROR(kSource, messages::kCanNotDeclareConstructorFunctionWithNullFunctionPointer, type->GetCompleteName());
    return false;
  }
  const std::string name = type->GetConstructorName();
  if (types->GetFunction(name.c_str())) {
    ES_LOG_ERROR(kSource, messages::kConstructorFunctionRedefinition, type->GetCompleteName());
    return false;
  }
  std::string text;
  text.reserve(kDeclarationTextReserve);
  text += type->GetCompleteName();
  text += "* ";
  text += name;
  text += '(';
  if (!AppendParameters(DeclarationSite{types, kSource}, ParameterRules::kConstructor, name.c_str(), iParameters, text))
    return false;
  text += ")";
  // No owner and a plain function call, as there is no instance to call on while one is being
  // made.
  Quarn::qnSignature* signature = DeclareText(types, text, iFunction, Quarn::qnFunctionPtr::kFunctionCall, nullptr);
  if (!signature) {
    ES_LOG_ERROR(kSource, messages::kErrorDuringFunctionBinding, text.c_str());
    return false;
  }
  signature->SetNotAMethod(true);
  return true;
}

bool Class::SetConstructor(const Quarn::qnFunctionPtr& iFunction) {
  return SetConstructor(iFunction, std::vector<const char*>());
}

bool Class::SetConstructor(const Quarn::qnFunctionPtr& iFunction, const char* iParameter1) {
  return SetConstructor(iFunction, Parameters({iParameter1}));
}

bool Class::SetConstructor(const Quarn::qnFunctionPtr& iFunction, const char* iParameter1, const char* iParameter2) {
  return SetConstructor(iFunction, Parameters({iParameter1, iParameter2}));
}

bool Class::SetConstructor(const Quarn::qnFunctionPtr& iFunction, const char* iParameter1, const char* iParameter2,
                           const char* iParameter3) {
  return SetConstructor(iFunction, Parameters({iParameter1, iParameter2, iParameter3}));
}

bool Class::SetConstructor(const Quarn::qnFunctionPtr& iFunction, const char* iParameter1, const char* iParameter2,
                           const char* iParameter3, const char* iParameter4) {
  return SetConstructor(iFunction, Parameters({iParameter1, iParameter2, iParameter3, iParameter4}));
}

// Takes the same steps as SetConstructor, but only the name varies in the text: a destructor
// returns nothing and gets the instance as the pointer iThis, so there is no parameter list to
// check.
bool Class::SetDestructor(const Quarn::qnFunctionPtr& iFunction) {
  Quarn::qnClassType* type = ClassType();
  Quarn::qnTypeManager* types = KernelTypes(world_);
  if (!type || !types || RefuseWhenSealed(kSource)) return false;
  if (iFunction.IsNull()) {
    ES_LOG_ERROR(kSource, messages::kCanNotDeclareDestructorFunctionWithNullFunctionPointer, type->GetCompleteName());
    return false;
  }
  const std::string name = type->GetDestructorName();
  if (types->GetFunction(name.c_str())) {
    ES_LOG_ERROR(kSource, messages::kDestructorFunctionRedefinition, type->GetCompleteName());
    return false;
  }
  std::string text;
  text.reserve(kDeclarationTextReserve);
  text += "void ";
  text += name;
  text += "(uint8* iThis)";
  Quarn::qnSignature* signature = DeclareText(types, text, iFunction, Quarn::qnFunctionPtr::kFunctionCall, nullptr);
  if (!signature) {
    ES_LOG_ERROR(kSource, messages::kErrorDuringFunctionBinding, text.c_str());
    return false;
  }
  signature->SetNotAMethod(true);
  return true;
}

// A null setter makes the property read-only, while a null getter is refused. The accessors are
// declared first because DeclareProperty refers to them by name.
Property Class::AddProperty(const char* iName, const char* iType, const Quarn::qnFunctionPtr& iGetter,
                            const Quarn::qnFunctionPtr& iSetter, EMethodKind iGetterKind, EMethodKind iSetterKind) {
  Quarn::qnClassType* type = ClassType();
  Quarn::qnTypeManager* types = KernelTypes(world_);
  if (!type || !types || RefuseWhenSealed(kSource)) return Property();
  const char* name = TextOrEmpty(iName);
  if (iGetter.IsNull()) {
    ES_LOG_ERROR(kSource, messages::kCanNotDeclarePropertyWithNullFunctionPointerForGetter, type->GetCompleteName(),
                 name);
    return Property();
  }
  const Quarn::qnType* valueType = LookUpTypeText(types, TextOrEmpty(iType));
  if (!valueType) {
    ES_LOG_ERROR(kSource, messages::kUnknownType, TextOrEmpty(iType));
    return Property();
  }
  if (IsHostStringBased(valueType)) {
    ES_LOG_ERROR(kSource, messages::kBindingPropertyTypeErrorWhileBindingProperty, name);
    return Property();
  }
  // Class-typed properties travel by pointer; emulated accessors receive the instance first.
  const std::string valueText = std::string(TextOrEmpty(iType)) + (IsClassByValue(valueType) ? "*" : "");
  // These strings back the raw pointers in the parameter vectors and the names passed further
  // down, so they must live until the property is declared.
  const std::string instanceText = std::string(type->GetCompleteName()) + "&";
  const std::string getterName = AccessorName("_Get", name);
  const std::string setterName = AccessorName("_Set", name);

  const bool readOnly = iSetter.IsNull();
  // For a property of class type Vec on a class Shape, an emulated setter is declared with
  // "Shape&" and "Vec*", and a setter of another kind with "Vec*" alone.
  if (!readOnly) {
    const std::vector<const char*> parameters = iSetterKind == kEmulated
                                                    ? Parameters({instanceText.c_str(), valueText.c_str()})
                                                    : Parameters({valueText.c_str()});
    Signature setter = AddMethod("void", setterName.c_str(), iSetter, parameters, iSetterKind);
    if (!setter.IsValued()) {
      ES_LOG_ERROR(kSource, messages::kErrorRegisteringSetterMethod, name);
      return Property();
    }
    setter.GetKernelSignature()->SetNotAMethod(true);
  }
  // In the same example the getter returns "Vec*" and takes "Shape&" when emulated, or nothing
  // otherwise.
  const std::vector<const char*> parameters =
      iGetterKind == kEmulated ? Parameters({instanceText.c_str()}) : std::vector<const char*>();
  Signature getter = AddMethod(valueText.c_str(), getterName.c_str(), iGetter, parameters, iGetterKind);
  if (!getter.IsValued()) {
    ES_LOG_ERROR(kSource, messages::kErrorRegisteringGetterMethod, name);
    return Property();
  }
  getter.GetKernelSignature()->SetNotAMethod(true);

  // The setter name is passed even for a read-only property, for which no such function was
  // declared; the kMemberReadOnly flag marks that case.
  if (!types->DeclareProperty(name, getterName.c_str(), setterName.c_str(),
                              readOnly ? unsigned(Quarn::kMemberReadOnly) : 0u, type, "", nullptr, "",
                              iGetterKind == kEmulated, iSetterKind == kEmulated)) {
    ES_LOG_ERROR(kSource, messages::kCanNotDeclareProperty, type->GetCompleteName(), name);
    return Property();
  }
  return Property(world_, type, name);
}

// Takes each overload of the name off the script record before the kernel drops the functions,
// because the loop needs the kernel's signatures and the links between them while they still
// exist. Without a record or a function of that name nothing changes.
bool Class::RemoveMethod(const char* iName) {
  Quarn::qnClassType* type = ClassType();
  Quarn::qnTypeManager* types = KernelTypes(world_);
  if (!type || !types || RefuseWhenSealed(kSource)) return false;
  V8Template* record = RecordOf(world_, type);
  Quarn::qnSignature* function = type->GetFunction(TextOrEmpty(iName));
  if (!record || !function) return false;
  {
    WorldScope scope(world_);
    if (scope.IsUsable())
      for (; function; function = function->GetNextOverload()) record->RemoveMethod(function);
  }
  return types->RemoveFunction(TextOrEmpty(iName), type);
}

// Goes from the outside in: script record, accessor functions, then the member. If the record
// refuses, the call returns before the kernel has been changed.
bool Class::RemoveProperty(const char* iName) {
  Quarn::qnClassType* type = ClassType();
  Quarn::qnTypeManager* types = KernelTypes(world_);
  if (!type || !types || RefuseWhenSealed(kSource)) return false;
  V8Template* record = RecordOf(world_, type);
  const char* name = TextOrEmpty(iName);
  // Only the class's own members can go; an inherited one belongs to its parent.
  Quarn::qnMemberIterator member = type->GetSelfMemberIterator(name);
  if (!record || member.IsEnd()) return false;
  {
    WorldScope scope(world_);
    if (!scope.IsUsable() || !record->RemoveProperty(name)) return false;
  }
  // Copied while the member is intact, because the calls below remove the accessors and then the
  // member that these values come from.
  const std::string getterName = member->GetGetterName();
  const std::string setterName = member->GetSetterName();
  const unsigned int index = member.GetIndex();
  // Both tests are needed: a name may be empty, or may stand for a function that does not exist,
  // as with the setter of a read-only property.
  if (!getterName.empty() && type->GetFunction(getterName.c_str())) types->RemoveFunction(getterName.c_str(), type);
  if (!setterName.empty() && type->GetFunction(setterName.c_str())) types->RemoveFunction(setterName.c_str(), type);
  return types->RemoveMember(type, index);
}

}  // namespace ES
