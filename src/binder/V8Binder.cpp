/*
 * Declares classes, enums, flags and namespaces in one world's kernel context and keeps a
 * V8Template record for each type the kernel reports. Registration calls only talk to the kernel's
 * type manager; the records follow through TypeListener, which passes the kernel's events to
 * OnTypeCreated and OnTypeRemoved. Initialize sets up the script context, aliases and value types
 * before it registers that listener, and copies another binder's declarations last. Published
 * types are found in the context by walking the "::" components of their names from the global
 * object. Dispose undoes this while the isolate is alive, and the destructor covers a binder that
 * was not disposed.
 */
#include "ES/V8Binder.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "ES/HeapProfiler.h"
#include "ES/V8Universe.h"
#include "ES/V8World.h"
#include "binder/DeclarationCopy.h"
#include "binder/ESValueTypes.h"
#include "common/ESLayout.h"
#include "common/ESLog.h"
#include "common/ESMessages.h"
#include "console/ESConsole.h"
#include "declarations/DeclarationText.h"
#include "dispatch/V8Template.h"
#include "engine/ESHandles.h"
#include "engine/ESScopes.h"
#include "loading/ESModulePaths.h"
#include "loading/V8ProcessBinding.h"
#include "profiler/ESProfilerBinding.h"

namespace ES {

namespace {

const char* const kSource = "V8Binder";

// The C spellings of the kernel's primitive types, in registration order. The blanks that end
// "signed short " and "unsigned short " belong to the names; "long" and "short" come twice.
// "long" is 32 bits wide; "HRESULT" resolves through it.
const char* const kPrimitiveAliases[][2] = {
    {"signed char", "int8"},
    {"unsigned char", "uint8"},
    {"short", "int16"},
    {"short int", "int16"},
    {"signed short ", "int16"},
    {"signed short int", "int16"},
    {"unsigned short ", "uint16"},
    {"unsigned short int", "uint16"},
    {"int", "int32"},
    {"signed int", "int32"},
    {"signed", "int32"},
    {"unsigned int", "uint32"},
    {"unsigned", "uint32"},
    {"long", "int32"},
    {"long int", "int32"},
    {"signed long", "int32"},
    {"signed long int", "int32"},
    {"unsigned long", "uint32"},
    {"unsigned long int", "uint32"},
    {"long long", "int64"},
    {"long long int", "int64"},
    {"signed long long", "int64"},
    {"signed long long int", "int64"},
    {"unsigned long long", "uint64"},
    {"unsigned long long int", "uint64"},
    {"MOXBoolean", "bool"},
    {"long", "int32"},
    {"short", "int16"},
    {"ptrdiff", "int64"},
    {"HRESULT", "long"},
};

// Whether scripts may save heap statistics; read once, when the library is loaded.
const bool g_profilerBinding = [] {
  // Any text that is not empty turns the binding on, so ES_PROFILER_BINDING=0 enables it as well.
  // Changing the variable after the library is loaded has no effect.
  const char* value = std::getenv("ES_PROFILER_BINDING");
  return value && *value;
}();

// Passed as a plain int to DeclareType, whose switch handles flags in its default branch; a new
// kind needs its own case there or it is declared as flags.
enum DeclaredKind { kDeclaredClass = 0, kDeclaredEnum = 1, kDeclaredFlags = 2 };

// The components of a complete name; an empty component (as in "A::::B" or "A::") is kept, so
// that it is refused rather than skipped.
std::vector<std::string> SplitCompleteName(const char* completeName) {
  // "A::B" gives {"A", "B"} and "A::" gives {"A", ""}. The last component is pushed without a
  // condition, so even an empty text gives one empty component and callers may use back() without
  // a check.
  std::vector<std::string> components;
  const std::string text = TextOrEmpty(completeName);
  size_t start = 0;
  for (size_t found = text.find("::"); found != std::string::npos; found = text.find("::", start)) {
    components.push_back(text.substr(start, found - start));
    // Skips both colons. For "A::::B" the finds are at 1 and 3, so start goes from 0 to 3 to 5 and
    // the middle component is the empty text between the two separators.
    start = found + 2;
  }
  components.push_back(text.substr(start));
  return components;
}

}  // namespace

// Keeps the binder's records in step with the kernel context's types.
class V8Binder::TypeListener : public Quarn::qnEventsListener {
 public:
  explicit TypeListener(V8Binder* binder) : binder_(binder) {}
  bool OnEvent(const Quarn::qnEvent& iEvent) override {
    // The static_cast that follows relies on this check, because the event is handed over as its
    // base type.
    if (!iEvent.GetRTTI()->IsKindOf(Quarn::qnTypeEvent::ClassRTTI())) return true;
    const Quarn::qnTypeEvent* event = static_cast<const Quarn::qnTypeEvent*>(&iEvent);
    if (!event->GetType()) return true;
    if (event->GetKind() == Quarn::qnTypeEvent::kTypeCreated)
      binder_->OnTypeCreated(event->GetType());
    else if (event->GetKind() == Quarn::qnTypeEvent::kTypeRemoved)
      binder_->OnTypeRemoved(event->GetType());
    return true;
  }

 private:
  // Not owned. The binder owns this listener and takes it off the events manager before destroying
  // it, so the pointer is good for every event that arrives.
  V8Binder* binder_;
};

// Out of line, so that the listener's type information is the library's (a host's dynamic_cast
// to it then works across the library's boundary).
BinderListener::~BinderListener() {}

// Only stores the world, which may be null: Initialize and Dispose report that case, and Types()
// answers null for it.
V8Binder::V8Binder(V8World* world) : world_(world) {}

V8Binder::~V8Binder() {
  // Still set only when Dispose did not get as far as dropping the listener. The events manager
  // was given a bare pointer, so the listener has to be unregistered before it is destroyed.
  if (typeListener_) {
    if (Quarn::qnEventsManager* events = Quarn::qnEventsManager::Instance(world_->GetKernelContext()))
      events->UnregisterEventsListener(typeListener_.get());
    typeListener_.reset();
  }
  v8::Isolate* isolate = world_ ? world_->GetIsolate() : nullptr;
  if (IsIsolateAlive(isolate)) {
    // The handles below, and those inside the records, may only be reset with the isolate entered,
    // so all of it happens inside this scope rather than in the member destructors, which run
    // after it.
    IsolateScope scope(isolate);
    records_.clear();
    retired_.clear();
    context_.Reset();
    callbackData_.Reset();
    signatureKey_.Reset();
    memberPrototypes_.Reset();
  } else {
    // Without a live isolate the records' handles cannot be released; they go with the process.
    for (auto& entry : records_) entry.second.release();
    // After release() each unique pointer is null, so the clear() calls below run no record
    // destructor. The references that retired_ holds on its types are still given up there.
    for (auto& entry : retired_) entry.second.release();
    records_.clear();
    retired_.clear();
  }
}

// Null without a world or when the kernel context has no type manager. The lookups built on it
// pass that on as a null type instead of failing.
Quarn::qnTypeManager* V8Binder::Types() const {
  return world_ ? Quarn::qnTypeManager::Instance(world_->GetKernelContext()) : nullptr;
}

Namespace V8Binder::GetGlobalNamespace() {
  Quarn::qnTypeManager* types = Types();
  return Namespace(world_, types ? types->GetGlobalNamespace() : nullptr);
}

// Null and empty differ: a null name gives a namespace without a type, an empty one the global
// namespace. A name that belongs to a class or an enum also gives a namespace without a type.
Namespace V8Binder::GetNamespace(const char* iCompleteName) {
  if (!iCompleteName) return Namespace(world_, nullptr);
  if (!*iCompleteName) return GetGlobalNamespace();
  Quarn::qnTypeManager* types = Types();
  Quarn::qnType* type = types ? types->GetType(iCompleteName) : nullptr;
  return Namespace(world_, type && type->IsNamespace() ? type : nullptr);
}

Type V8Binder::GetType(const char* iCompleteName) {
  Quarn::qnTypeManager* types = Types();
  return Type(world_, types && iCompleteName ? types->GetType(iCompleteName) : nullptr);
}

World* V8Binder::GetWorld() { return world_; }

// Checks an owner handed in by the host before the kernel sees it. Null covers an owner without a
// type, one that cannot contain types, such as an enum, and one from another world; the callers
// report the error. A result that is not null also proves that Types() is not null.
Quarn::qnClassType* V8Binder::OwnerType(const Type& iOwner) const {
  Quarn::qnTypeManager* types = Types();
  Quarn::qnClassType* owner = iOwner.IsValued() ? Quarn::qnClassType::DynamicCast(iOwner.GetKernelType()) : nullptr;
  // An owner of another world lives in another kernel context.
  if (!owner || !types || iOwner.GetWorld() != world_ || owner->GetContext() != types->GetContext()) return nullptr;
  return owner;
}

// A parent without a type becomes null, which declares a class without a base.
Quarn::qnType* V8Binder::ParentType(const Class& iParent) const {
  return iParent.IsValued() ? iParent.GetKernelType() : nullptr;
}

// Shared end of the class, enum and flags registrations. iOwner must not be null, and Types() is
// not checked again because both ways of finding the owner have done so. iParent matters only for
// classes. No record is made here: that is left to OnTypeCreated when the kernel's event arrives.
Quarn::qnType* V8Binder::DeclareType(int iKind, Quarn::qnClassType* iOwner, const char* iName, Quarn::qnType* iParent,
                                     const char* iRedefinitionName) {
  Quarn::qnTypeManager* types = Types();
  const char* name = TextOrEmpty(iName);
  if (iOwner->GetInnerType(name)) {
    // The message uses the name as the caller spelled it: the complete name for a registration by
    // complete name, the simple one when an owner was passed.
    ES_LOG_ERROR(kSource, messages::kTypeRedefinition, TextOrEmpty(iRedefinitionName));
    return nullptr;
  }
  Quarn::qnType* type = nullptr;
  switch (iKind) {
    case kDeclaredClass:
      // Begin opens a scope in the type manager and End closes it, so End may follow only a Begin
      // that succeeded. The pair is closed at once, leaving the type without members at this
      // point.
      if ((type = types->BeginClass(name, iParent, 0, iOwner, nullptr, 0))) types->EndClass();
      break;
    case kDeclaredEnum:
      if ((type = types->BeginEnum(name, iOwner))) types->EndEnum();
      break;
    default:
      if ((type = types->BeginFlags(name, iOwner))) types->EndFlags();
      break;
  }
  if (!type || !types->CompleteType(type)) {
    ES_LOG_ERROR(kSource, messages::kFailedToRegisterType, name);
    return nullptr;
  }
  // Marks the type only after the kernel has completed it, so a failed declaration never carries
  // the flag.
  type->AddFlags(Quarn::kTypeDeclaredByBinder);
  return type;
}

// Splits a complete name into its owner and the simple name. For "A::B::C" the loop looks up A in
// the global namespace and B in A, then oName becomes "C". For "C" alone the loop does not run and
// the owner is the global namespace. Missing owners are reported, not created, and oName is left
// untouched on failure.
Quarn::qnClassType* V8Binder::OwnerOfCompleteName(const char* iCompleteName, std::string& oName) const {
  Quarn::qnTypeManager* types = Types();
  if (!types) return nullptr;
  std::vector<std::string> components = SplitCompleteName(iCompleteName);
  Quarn::qnClassType* owner = types->GetGlobalNamespace();
  for (size_t index = 0; index + 1 < components.size(); ++index) {
    // A component that exists but is not a class type, such as an enum, fails the cast and is
    // reported like an unknown one.
    owner = Quarn::qnClassType::DynamicCast(owner->GetInnerType(components[index].c_str()));
    if (!owner) {
      ES_LOG_ERROR(kSource, messages::kUnknownTypeQuotedPeriod, components[index].c_str());
      return nullptr;
    }
  }
  oName = components.back();
  return owner;
}

Quarn::qnType* V8Binder::DeclareInOwner(int iKind, const Type& iOwner, const char* iName, Quarn::qnType* iParent) {
  Quarn::qnClassType* owner = OwnerType(iOwner);
  if (!owner) {
    ES_LOG_ERROR(kSource, messages::kInvalidOwnerNamespace);
    return nullptr;
  }
  return DeclareType(iKind, owner, iName, iParent, iName);
}

// On failure the owner lookup has already logged the component that stopped it, so nothing more is
// reported here.
Quarn::qnType* V8Binder::DeclareByCompleteName(int iKind, const char* iCompleteName, Quarn::qnType* iParent) {
  std::string name;
  Quarn::qnClassType* owner = OwnerOfCompleteName(iCompleteName, name);
  if (!owner) return nullptr;
  return DeclareType(iKind, owner, name.c_str(), iParent, iCompleteName);
}

Class V8Binder::RegisterClass(const Namespace& iOwner, const char* iName, const Class& iParent) {
  // A failed declaration arrives here as a null type, and the host gets a Class without a type.
  // The other registrations of classes, enums and flags report failure in the same way.
  return Class(world_, DeclareInOwner(kDeclaredClass, iOwner, iName, ParentType(iParent)));
}

Class V8Binder::RegisterClass(const Class& iOwner, const char* iName, const Class& iParent) {
  return Class(world_, DeclareInOwner(kDeclaredClass, iOwner, iName, ParentType(iParent)));
}

Class V8Binder::RegisterClass(const char* iCompleteName, const Class& iParent) {
  return Class(world_, DeclareByCompleteName(kDeclaredClass, iCompleteName, ParentType(iParent)));
}

Enum V8Binder::RegisterEnum(const Namespace& iOwner, const char* iName) {
  return Enum(world_, DeclareInOwner(kDeclaredEnum, iOwner, iName, nullptr));
}

Enum V8Binder::RegisterEnum(const Class& iOwner, const char* iName) {
  return Enum(world_, DeclareInOwner(kDeclaredEnum, iOwner, iName, nullptr));
}

Enum V8Binder::RegisterEnum(const char* iCompleteName) {
  return Enum(world_, DeclareByCompleteName(kDeclaredEnum, iCompleteName, nullptr));
}

Flag V8Binder::RegisterFlag(const Namespace& iOwner, const char* iName) {
  return Flag(world_, DeclareInOwner(kDeclaredFlags, iOwner, iName, nullptr));
}

Flag V8Binder::RegisterFlag(const Class& iOwner, const char* iName) {
  return Flag(world_, DeclareInOwner(kDeclaredFlags, iOwner, iName, nullptr));
}

Flag V8Binder::RegisterFlag(const char* iCompleteName) {
  return Flag(world_, DeclareByCompleteName(kDeclaredFlags, iCompleteName, nullptr));
}

Namespace V8Binder::RegisterNamespace(const char* iName) { return RegisterNamespace(GetGlobalNamespace(), iName); }

Namespace V8Binder::RegisterNamespace(const Namespace& iOwner, const char* iName) {
  Quarn::qnTypeManager* types = Types();
  Quarn::qnClassType* owner = OwnerType(iOwner);
  // OwnerType also lets classes through, since types can be nested in them; a namespace may only
  // stand in another namespace, hence the second test.
  if (!owner || !owner->IsNamespace()) {
    ES_LOG_ERROR(kSource, messages::kInvalidOwnerNamespace);
    return Namespace();
  }
  const char* name = TextOrEmpty(iName);
  if (owner->GetInnerType(name)) {
    ES_LOG_ERROR(kSource, messages::kTypeRedefinition, name);
    return Namespace();
  }
  // A namespace is declared in the current scope: an inner one re-opens its owner around it.
  Quarn::qnNamespaceType* type = nullptr;
  if (owner == types->GetGlobalNamespace()) {
    if ((type = types->BeginNamespace(name))) types->EndNamespace();
  } else if (types->BeginNamespace(owner)) {
    // For "B" in "A" the sequence is Begin(A), Begin("B"), End, End. The second End belongs to the
    // owner and runs even when the inner Begin fails; otherwise later declarations would land in
    // A.
    if ((type = types->BeginNamespace(name))) types->EndNamespace();
    types->EndNamespace();
  }
  if (!type || !types->CompleteType(type)) {
    ES_LOG_ERROR(kSource, messages::kFailedToRegisterNamespace, name);
    return Namespace();
  }
  type->AddFlags(Quarn::kTypeDeclaredByBinder);
  return Namespace(world_, type);
}

bool V8Binder::AddNameAlias(const char* iAlias, const char* iTypeName) {
  if (Quarn::qnTypeManager* types = Types()) types->AddNameAlias(iAlias, iTypeName);
  return true;
}

MOXUnicodeString V8Binder::ResolveAliases(const char* iName) {
  Quarn::qnTypeManager* types = Types();
  if (!types) return MOXUnicodeString(iName);
  return MOXUnicodeString(types->ResolveAliases(iName).c_str());
}

// The pointer is borrowed: the host keeps the listener alive until it removes it. Dispose logs the
// listeners still registered and drops them without deleting them.
void V8Binder::AddListener(BinderListener* iListener) {
  // A null listener could not be told anything.
  if (iListener) listeners_.push_back(iListener);
}

void V8Binder::RemoveListener(BinderListener* iListener) {
  // Removes every occurrence, so a listener that was added twice is gone after one call. An
  // unknown pointer changes nothing.
  listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), iListener), listeners_.end());
}

void V8Binder::NotifyTypeSealed(Quarn::qnType* iType) {
  // A listener may remove itself while it is told: the list is walked on a copy.
  const std::vector<BinderListener*> listeners = listeners_;
  // Because of the copy, adding or removing a listener during the walk takes effect from the next
  // notification on.
  for (BinderListener* listener : listeners) listener->OnTypeSealed(Type(world_, iType));
}

void V8Binder::NotifyNamespaceCommitted(Quarn::qnType* iNamespace) {
  const std::vector<BinderListener*> listeners = listeners_;
  for (BinderListener* listener : listeners) listener->OnNamespaceCommitted(Namespace(world_, iNamespace));
}

// Follows the same path as OwnerOfCompleteName but stays silent, so unregistering a name that does
// not exist gives false without an error in the log. The empty name is refused, which keeps the
// global namespace from being unregistered this way.
Quarn::qnType* V8Binder::FindDeclared(const char* iCompleteName) const {
  Quarn::qnTypeManager* types = Types();
  if (!types || !iCompleteName || !*iCompleteName) return nullptr;
  std::vector<std::string> components = SplitCompleteName(iCompleteName);
  Quarn::qnClassType* owner = types->GetGlobalNamespace();
  for (size_t index = 0; index + 1 < components.size(); ++index) {
    owner = Quarn::qnClassType::DynamicCast(owner->GetInnerType(components[index].c_str()));
    if (!owner) return nullptr;
  }
  return owner->GetInnerType(components.back().c_str());
}

bool V8Binder::UnregisterType(const char* iCompleteName) {
  Quarn::qnType* type = FindDeclared(iCompleteName);
  // Types() needs no check of its own here, because FindDeclared finds nothing without a type
  // manager. The record is not touched directly; it goes when the removal event reaches
  // OnTypeRemoved.
  return type && Types()->UnregisterType(type);
}

bool V8Binder::UnregisterNamespace(const char* iCompleteName) {
  Quarn::qnType* type = FindDeclared(iCompleteName);
  return type && type->IsNamespace() && Types()->UnregisterType(type);
}

// The record stays owned by the binder. When its type is removed it can no longer be found here,
// but it moves to retired_ instead of being destroyed, so a pointer obtained earlier stays valid
// until Dispose or the destructor.
V8Template* V8Binder::FindTemplate(const Quarn::qnType* iType) const {
  auto found = iType ? records_.find(iType) : records_.end();
  return found == records_.end() ? nullptr : found->second.get();
}

V8Template* V8Binder::FindTemplate(const char* iCompleteName) const {
  Quarn::qnTypeManager* types = Types();
  return types && iCompleteName ? FindTemplate(types->GetType(iCompleteName)) : nullptr;
}

namespace {

// A plain object for a namespace, its properties kept in a dictionary from the start: members are
// published one by one with their attributes (DefineOwnProperty), and on an object in fast mode
// every such define copies the whole descriptor array, so declaring n classes into one namespace
// would cost n^2. A script reading a member then pays a dictionary lookup (a few nanoseconds).
v8::Local<v8::Object> NewNamespaceObject(v8::Isolate* isolate) {
  // This form of New takes the prototype explicitly, so a throwaway object lends the ordinary
  // Object.prototype. Both come from the current context, which the caller must have entered.
  return v8::Object::New(isolate, v8::Object::New(isolate)->GetPrototype(), nullptr, nullptr, 0);
}

}  // namespace

// Walks from iStart and creates what is missing: for "A::B" with only A present, A is entered and
// a new object is defined as its B. Only undefined counts as missing; another value that is not an
// object is reported and left as it is. An empty or null name gives iStart itself.
v8::Local<v8::Object> V8Binder::ResolveObjectPath(v8::Local<v8::Object> iStart, const char* iCompleteName) {
  v8::Isolate* isolate = world_->GetIsolate();
  v8::Local<v8::Context> context = context_.Get(isolate);
  if (iStart.IsEmpty() || context.IsEmpty() || !iCompleteName || !*iCompleteName) return iStart;
  v8::Context::Scope entered(context);
  // A script may have put getters on the path; what they throw stays here.
  v8::TryCatch tryCatch(isolate);
  v8::Local<v8::Object> current = iStart;
  for (const std::string& component : SplitCompleteName(iCompleteName)) {
    v8::Local<v8::String> key;
    v8::Local<v8::Value> value;
    if (!ToV8Name(isolate, component.c_str(), &key) || !current->Get(context, key).ToLocal(&value)) continue;
    if (value->IsObject()) {
      current = value.As<v8::Object>();
    } else if (value->IsUndefined()) {
      v8::Local<v8::Object> created = NewNamespaceObject(isolate);
      const auto attributes = static_cast<v8::PropertyAttribute>(v8::ReadOnly | v8::DontDelete);
      // The new object becomes the current one only once it is really defined on its parent.
      // Read-only and undeletable keeps scripts from replacing or deleting the namespace while its
      // members stay writable by their own attributes.
      if (current->DefineOwnProperty(context, key, created, attributes).FromMaybe(false)) current = created;
    } else {
      ES_LOG_ERROR(kSource, messages::kExistsAndIsNotAnObject, component.c_str());
    }
  }
  return current;
}

// The counterpart of ResolveObjectPath that creates nothing: the first component that is missing,
// throws or is not an object ends the walk with an empty handle. Callers must therefore test the
// result before using it.
v8::Local<v8::Object> V8Binder::FindObjectPath(v8::Local<v8::Object> iStart, const char* iCompleteName) {
  v8::Isolate* isolate = world_->GetIsolate();
  v8::Local<v8::Context> context = context_.Get(isolate);
  if (iStart.IsEmpty() || context.IsEmpty() || !iCompleteName || !*iCompleteName) return iStart;
  v8::Context::Scope entered(context);
  v8::TryCatch tryCatch(isolate);
  v8::Local<v8::Object> current = iStart;
  for (const std::string& component : SplitCompleteName(iCompleteName)) {
    v8::Local<v8::String> key;
    v8::Local<v8::Value> value;
    if (!ToV8Name(isolate, component.c_str(), &key) || !current->Get(context, key).ToLocal(&value) ||
        !value->IsObject())
      return v8::Local<v8::Object>();
    current = value.As<v8::Object>();
  }
  return current;
}

void V8Binder::SetReturnValueDestructor(const Quarn::qnSignature* iSignature, void (*iDestructor)(void*)) {
  // Keyed by the signature's address: a second call for the same signature replaces the first, and
  // entries stay until Dispose. Storing a null destructor reads back the same as having no entry.
  if (iSignature) returnValueDestructors_[iSignature] = iDestructor;
}

void (*V8Binder::GetReturnValueDestructor(const Quarn::qnSignature* iSignature) const)(void*) {
  auto found = returnValueDestructors_.find(iSignature);
  return found == returnValueDestructors_.end() ? nullptr : found->second;
}

Quarn::qnType* V8Binder::GetValueType(const MOXUnicodeString& iName) const {
  // Holds only the script value types made by Initialize, by simple name. The returned pointer is
  // borrowed from the map's reference, which Dispose gives up.
  auto found = valueTypes_.find(iName);
  return found == valueTypes_.end() ? nullptr : found->second.Get();
}

v8::Global<v8::Object> V8Binder::GetGlobalObject(v8::Isolate* isolate) const {
  // Reading the context creates a local handle, so the caller needs an open handle scope. The
  // result is empty before Initialize and after Dispose; otherwise the caller owns a strong handle
  // that it has to reset.
  v8::Local<v8::Context> context = context_.Get(isolate);
  if (context.IsEmpty()) return v8::Global<v8::Object>();
  return v8::Global<v8::Object>(isolate, context->Global());
}

// Takes a type's name off the object of its owner; for "A::B" that is the property B of the object
// A. The caller must have the isolate entered. Types without an owner are skipped, as they are no
// property of anything.
void V8Binder::RemovePublished(const Quarn::qnType* iType) {
  v8::Isolate* isolate = world_->GetIsolate();
  v8::Local<v8::Context> context = context_.Get(isolate);
  const Quarn::qnClassType* owner = iType->GetOwnerNamespace();
  if (context.IsEmpty() || !owner) return;
  v8::Context::Scope entered(context);
  v8::TryCatch tryCatch(isolate);
  // Only what was published is taken away: nothing is created on the way.
  v8::Local<v8::Object> object = FindObjectPath(context->Global(), owner->GetCompleteName());
  v8::Local<v8::String> key;
  if (!object.IsEmpty() && ToV8Name(isolate, iType->GetName(), &key)) object->Delete(context, key).FromMaybe(false);
}

void V8Binder::OnTypeCreated(Quarn::qnType* iType) {
  if (Quarn::qnDynamicCast<Quarn::qnIncompleteType>(iType)) return;
  // Has to come before the next check: a namespace announced again keeps its record without
  // complaint, while any other type that already has one is a clash and is logged.
  if (iType->IsNamespace() && FindTemplate(iType)) return;
  if (FindTemplate(iType)) {
    ES_LOG_ERROR(kSource, messages::kFailedToRegisterTypeToECMAScriptQuoted, iType->GetCompleteName());
    return;
  }
  if (!world_->GetIsolate()) return;
  V8Template* record = new (std::nothrow) V8Template(world_, iType);
  if (!record) {
    ES_LOG_ERROR(kSource, messages::kFailedToCreateTypeOutOfMemory, iType->GetCompleteName());
    ES_LOG_ERROR(kSource, messages::kFailedToRegisterTypeToECMAScriptQuoted, iType->GetCompleteName());
    return;
  }
  records_[iType].reset(record);
}

void V8Binder::OnTypeRemoved(Quarn::qnType* iType) {
  v8::Isolate* isolate = world_->GetIsolate();
  if (!isolate) return;
  IsolateScope scope(isolate);
  // Comes before the record lookup, so the name disappears from the script side even when the type
  // has no record, and while the type's name and owner can still be read.
  RemovePublished(iType);
  // Namespaces lose their record too: the type goes, and a later type may take its address.
  auto found = records_.find(iType);
  if (found == records_.end()) return;
  // The record was built on the type's address, so the two retire together: the reference keeps
  // the type alive as long as its record. The move has to come before erase, which would otherwise
  // destroy the record.
  retired_.emplace_back(Quarn::qnTypePtr(iType), std::move(found->second));
  records_.erase(found);
}

bool V8Binder::Initialize(Binder* iDeclarationsFrom, bool iCreateContext) {
  if (!world_) {
    ES_LOG_ERROR(kSource, messages::kCanNotInitializeESBinderWithoutWorld);
    return false;
  }
  v8::Isolate* isolate = world_->GetIsolate();
  Quarn::qnTypeManager* types = Types();
  if (!isolate || !types) return false;
  IsolateScope scope(isolate);

  v8::Local<v8::ObjectTemplate> globalTemplate = v8::ObjectTemplate::New(isolate);
  // Gives the global object the field layout of native wrappers. Its fields are never set here, so
  // GetWrapperType finds undefined in it and answers null.
  globalTemplate->SetInternalFieldCount(kWrapperFieldCount);
  // Made by hand because the type listener is not registered yet and because this record needs the
  // template the context is created from.
  records_[types->GetGlobalNamespace()].reset(new V8Template(world_, types->GetGlobalNamespace(), globalTemplate));

  v8::Local<v8::Context> context;
  if (iCreateContext)
    context = v8::Context::New(isolate, nullptr, globalTemplate);
  else
    context = world_->GetAdoptedContext().Get(isolate);
  if (context.IsEmpty()) return false;
  // V8 lets contexts with equal security tokens reach each other's objects. Undefined is one value
  // per isolate, so contexts of the same isolate set up here share the token.
  context->SetSecurityToken(v8::Undefined(isolate));
  // An External keeps a bare void pointer, so the cast fixes the type that a reader must cast back
  // to: World*, which need not have the same address as the derived V8World.
  context->SetEmbedderData(kContextWorldSlot, v8::External::New(isolate, static_cast<World*>(world_)));
  context_.Reset(isolate, context);

  {
    v8::Context::Scope entered(context);
    InstallProcessObject(*world_, context, context->Global());
    InstallConsole(*world_, context);
    RunDefineBootstrap(*world_);
  }
  for (const auto& alias : kPrimitiveAliases) AddNameAlias(alias[0], alias[1]);
  // Before the type listener: the script value types get no record.
  CreateValueTypes(world_->GetKernelContext(), valueTypes_);

  // From here on new types get records. The listener has to be in place before the profiler
  // namespace and the copied declarations below, whose records are made only by OnTypeCreated.
  typeListener_.reset(new TypeListener(this));
  if (Quarn::qnEventsManager* events = Quarn::qnEventsManager::Instance(world_->GetKernelContext()))
    events->RegisterEventsListener(typeListener_.get(), Quarn::qnTypeEvent::ClassRTTI(), 0);

  if (g_profilerBinding) {
    Namespace profiler = RegisterNamespace("ESProfiler");
    profiler.AddGenericFunction("SaveHeapStatistics", Quarn::qnFunctionPtr(&SaveHeapStatisticsForScripts));
    profiler.Commit();
  }
  if (iDeclarationsFrom) CopyDeclarations(*iDeclarationsFrom, *this);
  return true;
}

bool V8Binder::Dispose() {
  if (!world_) {
    ES_LOG_ERROR(kSource, messages::kCanNotDisposeESBinderWithoutWorld);
    return false;
  }
  // Done while the type listener is still registered, so that a removal the kernel reports is
  // still handled by OnTypeRemoved.
  UnregisterNamespace("ES");
  ReleaseConsole(world_);
  valueTypes_.clear();
  if (typeListener_) {
    if (Quarn::qnEventsManager* events = Quarn::qnEventsManager::Instance(world_->GetKernelContext()))
      events->UnregisterEventsListener(typeListener_.get());
    typeListener_.reset();
  }
  v8::Isolate* isolate = world_->GetIsolate();
  // Without an isolate the records and handles are left in place, and the destructor deals with
  // them.
  if (!isolate) return false;
  IsolateScope scope(isolate);
  v8::Local<v8::Context> context = context_.Get(isolate);
  if (!context.IsEmpty()) {
    // Entered by hand instead of through a scope object, because the context is left only at the
    // very end, after context_ is reset. A return added in between would have to call Exit first.
    context->Enter();
    {
      v8::TryCatch tryCatch(isolate);
      v8::Local<v8::Object> global = context->Global();
      v8::Local<v8::Array> names;
      // The names are an array taken before the first deletion, so deleting does not shift the
      // indexes. Only enumerable names are listed, and a name that cannot be deleted is passed
      // over.
      if (global->GetPropertyNames(context).ToLocal(&names)) {
        for (uint32_t index = 0; index < names->Length(); ++index) {
          v8::Local<v8::Value> name;
          if (names->Get(context, index).ToLocal(&name)) global->Delete(context, name).FromMaybe(false);
        }
      }
    }
  }
  if (Quarn::qnTypeManager* types = Types()) records_.erase(types->GetGlobalNamespace());
  // Runs before the records are cleared, since it walks them, and before context_ is reset, since
  // RemovePublished reads it. Types whose owner object is already out of reach are skipped,
  // because FindObjectPath then returns an empty handle.
  for (auto& entry : records_) RemovePublished(entry.first);
  records_.clear();
  retired_.clear();
  if (!listeners_.empty()) {
    ES_LOG_ERROR(kSource, messages::kBinderListenerNotUnregistered, static_cast<int>(listeners_.size()));
    listeners_.clear();
  }
  valueTypes_.clear();
  returnValueDestructors_.clear();
  callbackData_.Reset();
  signatureKey_.Reset();
  memberPrototypes_.Reset();
  if (!context.IsEmpty()) {
    // What still runs in the context (a microtask left queued) finds no world there any more,
    // rather than the address of one that is gone.
    context->SetEmbedderData(kContextWorldSlot, v8::Undefined(isolate));
    context_.Reset();
    // A hint to V8 that a context has gone, so that it can collect garbage. The binder's own
    // handle is dropped first, as it would keep the context alive.
    isolate->ContextDisposedNotification(true);
    context->Exit();
  }
  return true;
}

// Makes the data object of one native callback by cloning a filled first object, so the world is
// stored only once per binder. Empty before Initialize, after Dispose, or when a store fails. The
// caller needs an open handle scope, and oDeclaration is written only on success.
v8::Local<v8::Object> V8Binder::NewCallbackData(v8::Isolate* isolate, void* iDeclaration,
                                                v8::Local<v8::External>* oDeclaration) {
  v8::Local<v8::Context> context = context_.Get(isolate);
  if (context.IsEmpty()) return v8::Local<v8::Object>();
  v8::Context::Scope entered(context);
  if (callbackData_.IsEmpty()) {
    v8::Local<v8::ObjectTemplate> shape = v8::ObjectTemplate::New(isolate);
    shape->SetInternalFieldCount(kCallbackFieldCount);
    v8::Local<v8::Object> first;
    if (!shape->NewInstance(context).ToLocal(&first) ||
        !first->Set(context, kCallbackWorld, v8::External::New(isolate, world_)).FromMaybe(false) ||
        !first->Set(context, kCallbackDeclaration, v8::Undefined(isolate)).FromMaybe(false))
      return v8::Local<v8::Object>();
    // A field that was never set holds undefined, not a pointer. Null lets a reader tell that no
    // plan has been chosen yet.
    first->SetAlignedPointerInInternalField(kCallbackPlanField, nullptr);
    // Cached only once it is completely filled, so a failed attempt leaves the cache empty and the
    // next call starts over.
    callbackData_.Reset(isolate, first);
  }
  // A copy has the elements in place already, so the declaration is a store into an existing slot.
  v8::Local<v8::Object> data = callbackData_.Get(isolate)->Clone();
  v8::Local<v8::External> declaration = v8::External::New(isolate, iDeclaration);
  if (!data->Set(context, kCallbackDeclaration, declaration).FromMaybe(false)) return v8::Local<v8::Object>();
  if (oDeclaration) *oDeclaration = declaration;
  return data;
}

v8::Local<v8::Private> V8Binder::GetSignatureKey(v8::Isolate* isolate) {
  if (signatureKey_.IsEmpty()) {
    v8::Local<v8::Private> key = NativeSignatureKey(isolate);
    // A failure is not cached, so a later call tries again; the caller has to test for an empty
    // key.
    if (key.IsEmpty()) return key;
    signatureKey_.Reset(isolate, key);
  }
  return signatureKey_.Get(isolate);
}

v8::Local<v8::FunctionTemplate> V8Binder::GetMemberPrototypes(v8::Isolate* isolate) {
  // Made on first use and then shared by all callers of this binder until Dispose resets it. What
  // one caller sets on the template is seen by the others.
  if (memberPrototypes_.IsEmpty()) memberPrototypes_.Reset(isolate, v8::FunctionTemplate::New(isolate));
  return memberPrototypes_.Get(isolate);
}

}  // namespace ES
