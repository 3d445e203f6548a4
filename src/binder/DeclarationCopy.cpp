/*
 * Rebuilds one binder's declarations in another by name: a source namespace or type is matched
 * with its counterpart by looking up its complete name in the target. The first pass registers
 * namespaces and types, then the aliases are added, and the second pass fills in values,
 * properties and functions, whose texts may name a type or alias from anywhere in the tree. The
 * passes hand nothing to each other directly; the second finds what the first registered by
 * looking it up again. Function pointers and return-value destructors are carried over as they
 * are, so both worlds call the same host code.
 */
#include "binder/DeclarationCopy.h"

#include <string>

#include "declarations/DeclarationText.h"
#include "declarations/DeclarationWorld.h"

namespace ES {

namespace {

// Copies the converted text into a std::string, so it stays valid after the MOXUnicodeString,
// often a temporary, is gone.
std::string Narrow(const MOXUnicodeString& text) { return text.ConvertToChar(); }

// The tests run from the most specific kind down: pure virtual is asked before virtual, so a
// signature answering yes to both is reported as pure. A handle without a kernel signature counts
// as normal, which lets CopyProperty ask for the kind of a setter that may not exist.
Class::EMethodKind KindOf(const Signature& accessor) {
  const Quarn::qnSignature* signature = accessor.GetKernelSignature();
  if (!signature) return Class::kNormal;
  if (signature->IsStatic()) return Class::kStatic;
  if (signature->IsEmulated()) return Class::kEmulated;
  if (signature->IsPureVirtual()) return Class::kPureVirtual;
  if (signature->IsVirtual()) return Class::kVirtual;
  return Class::kNormal;
}

// Whether the owner already has a function of that name that is static exactly when the source
// one is.
bool HasFunctionLike(const Quarn::qnClassType* owner, const Quarn::qnSignature& source) {
  for (Quarn::qnSignature* function = owner->GetFunction(source.GetName()); function;
       function = function->GetNextOverload())
    if (function->IsStatic() == source.IsStatic()) return true;
  return false;
}

// Holds the state of one copy run. Both passes recurse over the source's namespace tree, and
// lookups go to the target each time, so a type registered early through a derived class is simply
// found later.
class DeclarationCopier {
 public:
  DeclarationCopier(Binder& source, Binder& target)
      : source_(source), target_(target), types_(KernelTypes(target.GetWorld())) {}

  void Run() {
    // Without the target's kernel type manager nothing could be redeclared, so the run ends before
    // anything is registered.
    if (!types_) return;
    const Namespace global = source_.GetGlobalNamespace();
    RegisterTree(global);
    CopyAliases();
    CopyTree(global);
  }

 private:
  // ---- registration pass

  void RegisterTree(const Namespace& source) {
    // The result is not needed here; the call makes sure that even a namespace without types
    // exists when CopyTree looks for it.
    EnsureNamespace(source);
    for (unsigned int index = 0; index < source.GetTypeCount(); ++index) Register(source.GetTypeByIndex(index));
    for (unsigned int index = 0; index < source.GetNamespaceCount(); ++index)
      RegisterTree(source.GetNamespaceByIndex(index));
  }

  // The target's namespace of the source namespace's complete name, registered (with its
  // owners) when missing.
  Namespace EnsureNamespace(const Namespace& source) {
    const std::string name = Narrow(source.GetCompleteName());
    Namespace known = target_.GetNamespace(name.c_str());
    // Ends the recursion at the nearest enclosing namespace the target already has. With B inside
    // A and neither known, the calls climb from B to A to the global namespace, then register A
    // and B on the way back.
    if (known.IsValued() || !source.IsValued()) return known;
    return target_.RegisterNamespace(EnsureNamespace(source.GetOwnerNamespace()), Narrow(source.GetName()).c_str());
  }

  // The target's type of the source type's complete name, registered when missing: parents and
  // owners first, then the type, then what is nested in it.
  Type Register(const Type& source) {
    // An empty handle is normal input: it stands for a class without a parent or a type without an
    // owner class, and it ends the recursion.
    if (!source.IsValued()) return Type();
    const std::string completeName = Narrow(source.GetCompleteName());
    Type known = target_.GetType(completeName.c_str());
    if (known.IsValued() || !(source.IsClass() || source.IsEnum() || source.IsFlag())) return known;

    Class parent;
    if (source.IsClass()) parent = Class::Cast(Register(Class::Cast(source).GetParent()));
    const Type ownerClass = Class::Cast(Register(OwnerClassOf(source)));
    const Namespace ownerNamespace = ownerClass.IsValued() ? Namespace() : EnsureNamespace(OwnerNamespaceOf(source));
    // Registering an owner registers what is nested in it, this type included.
    known = target_.GetType(completeName.c_str());
    // Needed when a class derives from Inner, nested in Outer, and is reached before Outer.
    // Register(Inner) then calls Register(Outer), whose loop below registers Inner; without this
    // second lookup the outer call would register Inner again.
    if (known.IsValued()) return known;

    const std::string name = Narrow(source.GetName());
    const Class owner = Class::Cast(ownerClass);
    Type registered;
    if (source.IsClass())
      registered = owner.IsValued() ? target_.RegisterClass(owner, name.c_str(), parent)
                                    : target_.RegisterClass(ownerNamespace, name.c_str(), parent);
    else if (source.IsEnum())
      registered = owner.IsValued() ? target_.RegisterEnum(owner, name.c_str())
                                    : target_.RegisterEnum(ownerNamespace, name.c_str());
    else
      registered = owner.IsValued() ? target_.RegisterFlag(owner, name.c_str())
                                    : target_.RegisterFlag(ownerNamespace, name.c_str());
    // Must follow the registration above. Each nested type registers its owner first, so if the
    // owner could not yet be found by name, the two calls would repeat without end.
    if (source.IsClass()) {
      const Class nesting = Class::Cast(source);
      for (unsigned int index = 0; index < nesting.GetTypeCount(); ++index) Register(nesting.GetTypeByIndex(index));
    }
    return registered;
  }

  // Flag is the fallback because Register has already returned for anything that is not a class,
  // enumeration or flag set.
  static Type OwnerClassOf(const Type& type) {
    if (type.IsClass()) return Class::Cast(type).GetOwnerType();
    if (type.IsEnum()) return Enum::Cast(type).GetOwnerType();
    return Flag::Cast(type).GetOwnerType();
  }

  static Namespace OwnerNamespaceOf(const Type& type) {
    if (type.IsClass()) return Class::Cast(type).GetOwnerNamespace();
    if (type.IsEnum()) return Enum::Cast(type).GetOwnerNamespace();
    return Flag::Cast(type).GetOwnerNamespace();
  }

  // ---- member pass

  // Declaration texts are declared again as written, so the names they use must resolve here
  // too: the host's aliases come along (the target keeps its own where both have one).
  void CopyAliases() {
    Quarn::qnTypeManager* source = KernelTypes(source_.GetWorld());
    if (!source) return;
    for (const auto& alias : source->GetAliases())
      if (!types_->IsAlias(alias.first.c_str())) target_.AddNameAlias(alias.first.c_str(), alias.second.c_str());
  }

  // If the namespace is missing in the target, its whole subtree is skipped, since the return
  // comes before the recursion.
  void CopyTree(const Namespace& source) {
    const Namespace target = target_.GetNamespace(Narrow(source.GetCompleteName()).c_str());
    if (!target.IsValued()) return;
    for (unsigned int index = 0; index < source.GetTypeCount(); ++index) {
      const Type type = source.GetTypeByIndex(index);
      if (type.IsClass()) {
        CopyClass(Class::Cast(type), true);
      } else if (type.IsEnum() || type.IsFlag()) {
        CopyValues(type).Seal();
      }
    }
    for (unsigned int index = 0; index < source.GetNamespaceCount(); ++index)
      CopyTree(source.GetNamespaceByIndex(index));
    Quarn::qnClassType* owner = Quarn::qnClassType::DynamicCast(target.GetKernelType());
    for (unsigned int index = 0; index < source.GetFunctionCount(); ++index) {
      const Signature function = source.GetFunctionByIndex(index);
      if (target.GetFunction(Narrow(function.GetName()).c_str()).IsValued()) continue;
      // The kernel type of the target namespace serves as the owner of the new function. A null
      // result leaves the function out and the copy goes on.
      if (Quarn::qnSignature* copy = RedeclareSignature(types_, *function.GetKernelSignature(), owner)) {
        copy->SetPublished(false);
        CopyReturnValueDestructor(function, copy);
      }
    }
    // Commit comes last, after this namespace's types, nested namespaces and functions have been
    // handled.
    Namespace(target).Commit();
  }

  // Types nested in a class are sealed with the class that contains them.
  void CopyClass(const Class& source, bool seal) {
    // A class already sealed in the target is left untouched, nested types included.
    Class target = Class::Cast(target_.GetType(Narrow(source.GetCompleteName()).c_str()));
    Quarn::qnClassType* type = Quarn::qnClassType::DynamicCast(target.GetKernelType());
    if (!type || target.IsSealed()) return;
    CopyTypeAttributes(source, target);
    // Only these two flags are taken from the source, and they are added to what the target type
    // already has.
    type->AddFlags(source.GetKernelType()->GetFlags() & (Quarn::kTypeHasVirtuals | Quarn::kTypeAbstract));
    target.SetSize(source.GetSize());
    for (unsigned int index = 0; index < source.GetSelfPropertyCount(); ++index)
      CopyProperty(source.GetSelfPropertyByIndex(index), target);
    const Quarn::qnClassType* sourceType = Quarn::qnClassType::DynamicCast(source.GetKernelType());
    // Each index gives the head of an overload chain, which the inner loop walks. A failed
    // redeclaration gives null, which CopyReturnValueDestructor accepts.
    for (unsigned int index = 0; index < sourceType->GetFunctionCount(); ++index)
      for (Quarn::qnSignature* function = sourceType->GetFunctionByIndex(index); function;
           function = function->GetNextOverload())
        if (!HasFunctionLike(type, *function))
          CopyReturnValueDestructor(Signature(source.GetWorld(), function),
                                    RedeclareSignature(types_, *function, type));
    for (unsigned int index = 0; index < source.GetTypeCount(); ++index) {
      const Type nested = source.GetTypeByIndex(index);
      if (nested.IsClass())
        CopyClass(Class::Cast(nested), false);
      else if (nested.IsEnum() || nested.IsFlag())
        CopyValues(nested);
    }
    CopyFreeFunction(source.GetConstructor(), target.GetConstructor());
    CopyFreeFunction(source.GetDestructor(), target.GetDestructor());
    // Sealing has to wait for the nested classes: sealed along with this one, they would be turned
    // away by the check at the top of this method.
    if (seal) target.Seal();
  }

  // A property needs a getter to be copied; a missing setter is passed on as an empty function
  // pointer. The type goes over as a name, for the target to resolve in its own world.
  void CopyProperty(const Property& source, Class& target) {
    const Signature getter = source.GetGetter();
    const Signature setter = source.GetSetter();
    if (!getter.IsValued()) return;
    const std::string name = Narrow(source.GetName());
    const std::string typeName = Narrow(source.GetType().GetCompleteName());
    Property copy = target.AddProperty(name.c_str(), typeName.c_str(), getter.GetFunctionPtr(),
                                       setter.IsValued() ? setter.GetFunctionPtr() : Quarn::qnFunctionPtr(),
                                       KindOf(getter), KindOf(setter));
    if (!copy.IsValued()) return;
    copy.SetEditFlags(source.GetEditFlags());
    copy.SetNLSKey(Narrow(source.GetNLSKey()).c_str());
    CopySignatureAttributes(getter, copy.GetGetter());
    if (setter.IsValued()) CopySignatureAttributes(setter, copy.GetSetter());
  }

  // Constructors and destructors are redeclared without an owner type, unlike member functions,
  // and only where the target class has none.
  void CopyFreeFunction(const Signature& source, const Signature& existing) {
    if (!source.IsValued() || existing.IsValued()) return;
    CopyReturnValueDestructor(source, RedeclareSignature(types_, *source.GetKernelSignature(), nullptr));
  }

  // The target's enumeration or flag set with the source's values it lacks.
  Type CopyValues(const Type& source) {
    // Values are matched by name only, and the target's number wins. If the target has Red = 1 and
    // the source has Red = 2 and Blue = 3, only Blue = 3 is added. The returned handle lets
    // CopyTree seal the type.
    Type target = target_.GetType(Narrow(source.GetCompleteName()).c_str());
    CopyTypeAttributes(source, target);
    if (source.IsEnum()) {
      const Enum from = Enum::Cast(source);
      Enum to = Enum::Cast(target);
      for (unsigned int index = 0; index < from.GetMemberCount(); ++index) {
        const MOXUnicodeString name = from.GetMemberName(index);
        if (!EnumTypeHas(to, name)) to.AddMember(name.ConvertToChar(), from.GetMember(name));
      }
    } else {
      const Flag from = Flag::Cast(source);
      Flag to = Flag::Cast(target);
      for (unsigned int index = 0; index < from.GetMemberCount(); ++index) {
        const MOXUnicodeString name = from.GetMemberName(index);
        if (!EnumTypeHas(to, name)) to.AddMember(name.ConvertToChar(), from.GetMember(name));
      }
    }
    return target;
  }

  // Serves flag sets too. A type whose kernel type is not a qnEnumType counts as having no values.
  static bool EnumTypeHas(const Type& type, const MOXUnicodeString& name) {
    const Quarn::qnEnumType* values = Quarn::qnEnumType::DynamicCast(type.GetKernelType());
    return values && values->HasValue(name.ConvertToChar());
  }

  // Unlike values, these attributes are overwritten even when the target had the type before.
  static void CopyTypeAttributes(const Type& source, Type& target) {
    if (!target.IsValued()) return;
    target.SetEditFlags(source.GetEditFlags());
    target.SetNLSKey(Narrow(source.GetNLSKey()).c_str());
  }

  // Used for property accessors only. Both throw marks are cleared before the source's are set, so
  // the accessor ends up without marks the source lacks. The handle is taken by value because
  // callers pass the temporary from GetGetter or GetSetter.
  void CopySignatureAttributes(const Signature& source, Signature target) {
    if (!target.IsValued()) return;
    target.SetThrowable(false);
    target.SetMOXThrowable(false);
    if (source.IsThrowable()) target.SetThrowable(true);
    if (source.IsMOXThrowable()) target.SetMOXThrowable(true);
    target.SetNeverCallsScript(source.NeverCallsScript());
    target.SetEditFlags(source.GetEditFlags());
    target.SetNLSKey(Narrow(source.GetNLSKey()).c_str());
    CopyReturnValueDestructor(source, target.GetKernelSignature());
  }

  // Called after every RedeclareSignature to carry the destructor over separately. A source
  // without one leaves the copy's own setting alone.
  void CopyReturnValueDestructor(const Signature& source, Quarn::qnSignature* copy) {
    void (*destructor)(void*) = source.GetReturnValueDestructor();
    if (copy && destructor) Signature(target_.GetWorld(), copy).SetReturnValueDestructor(destructor);
  }

  Binder& source_;
  Binder& target_;
  // The target's kernel type manager, null when its world has none; Run checks it before the other
  // methods use it.
  Quarn::qnTypeManager* types_;
};

}  // namespace

void CopyDeclarations(Binder& iSource, Binder& iTarget) { DeclarationCopier(iSource, iTarget).Run(); }

}  // namespace ES
