/*
 * Builds what scripts see of one kernel type or namespace: a function template for a type, an
 * object template for a namespace. Each member gets a call plan and, by its call width, a
 * callback; a callback data object ties declaration and plan together for the engine. Seal fills a
 * type's template first, links the parent and the owner, and then instantiates the function,
 * because later template changes do not reach a function already made. CommitNamespace publishes
 * functions and can run again for new ones. NewInstance passes a native instance to its construct
 * call through wrap_, which TakeWrap empties.
 */
#include "dispatch/V8Template.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

#include "ES/Declarations.h"
#include "ES/V8Binder.h"
#include "ES/V8Binding.h"
#include "ES/V8Universe.h"
#include "ES/V8World.h"
#include "Quarn/qnBaseType.h"
#include "Quarn/qnEnumType.h"
#include "Quarn/qnTypeManager.h"
#include "common/ESLayout.h"
#include "common/ESLog.h"
#include "common/ESMessages.h"
#include "dispatch/V8FastCalls.h"
#include "dispatch/V8Marshalling.h"

namespace ES {

namespace {

const char* const kSource = "V8Template";
const v8::PropertyAttribute kReadOnlyDontDelete = static_cast<v8::PropertyAttribute>(v8::ReadOnly | v8::DontDelete);

// The attributes of a member published by an owner, as the declarations combine them.
v8::PropertyAttribute Combine(unsigned int owner, unsigned int member) {
  // The mask keeps the three bits of V8's ReadOnly (1), DontEnum (2) and DontDelete (4). Combined
  // flags of 0x15 become 5, ReadOnly with DontDelete.
  return static_cast<v8::PropertyAttribute>(CombineEditFlags(owner, member) & 7u);
}

// A missing type counts as flags 0, so the result of GetOwnerNamespace can be passed in unchecked.
unsigned int EditFlagsOf(const Quarn::qnType* type) { return type ? type->GetEditFlags() : 0; }

// The result is not an empty handle: null text, and text V8 refuses to make a string of, both
// become the empty string. Internalized is the default because V8 keeps property names in that
// form.
v8::Local<v8::String> Utf8(v8::Isolate* isolate, const char* text, bool internalized = true) {
  return v8::String::NewFromUtf8(isolate, text ? text : "",
                                 internalized ? v8::NewStringType::kInternalized : v8::NewStringType::kNormal)
      .FromMaybe(v8::String::Empty(isolate));
}

// The object under which names are published: the script object the target holds, or the context's
// global object when the target holds nothing or a value that is no object, such as a number.
v8::Local<v8::Object> TargetObject(const Object& target, v8::Isolate* isolate, v8::Local<v8::Context> context) {
  if (target.IsValued()) {
    v8::Local<v8::Value> value = target.GetInternalValue()->Get(isolate);
    if (value->IsObject()) return value.As<v8::Object>();
  }
  return context->Global();
}

// The generic form's one parameter, by its name in the declaration.
const char* const kGenericParameterName = "iParams";

// The generic declaration text of a member named name in an owner of that complete name.
std::string GenericText(const char* ownerName, const char* name) {
  // Must match the kernel's own text character for character, as IsGeneric compares whole strings.
  // Owner A::B and name Run give ES::Value* A::B::Run(const ES::Array& iParams); an owner without
  // a name leaves out the first separator.
  std::string text = "ES::Value* ";
  if (ownerName && *ownerName) {
    text += ownerName;
    text += "::";
  }
  text += name;
  text += "(const ES::Array& ";
  text += kGenericParameterName;
  text += ')';
  return text;
}

// Whether a member of owner is declared in the generic form, which takes every script argument in
// one array; only a signature of one parameter can be. The parameter's name is compared first: it
// is part of the text, and most members differ there.
bool IsGeneric(const Quarn::qnType* owner, const Quarn::qnSignature* signature) {
  return signature->GetArgumentCount() == 1 &&
         std::strcmp(signature->GetArgument(0)->GetName(), kGenericParameterName) == 0 &&
         signature->GetCompleteName(true, false, true) == GenericText(owner->GetCompleteName(), signature->GetName());
}

// The callbacks of each family, indexed by call width.
#define ES_METHOD_CALLBACK(width, result, call, suffix) V8Binding::V8Callback_Method##suffix,
#define ES_EMULATED_CALLBACK(width, result, call, suffix) V8Binding::V8Callback_EmulatedFunction##suffix,
#define ES_FUNCTION_CALLBACK(width, result, call, suffix) V8Binding::V8Callback_Function##suffix,
#define ES_GETTER_CALLBACK(width, result, call, suffix) V8Binding::V8Callback_PropertyGet##suffix,
const v8::FunctionCallback kMethodCallbacks[] = {ES_CALL_WIDTH_LIST(ES_METHOD_CALLBACK)};
const v8::FunctionCallback kEmulatedCallbacks[] = {ES_CALL_WIDTH_LIST(ES_EMULATED_CALLBACK)};
const v8::FunctionCallback kFunctionCallbacks[] = {ES_CALL_WIDTH_LIST(ES_FUNCTION_CALLBACK)};
// No getter returns nothing.
static_assert(static_cast<size_t>(V8CallWidth::kVoid) == 0, "the void width comes first");
// Slot 0 holds null for the void width. AddProperty refuses that width before it asks for a
// getter, so the null is not handed to V8.
const v8::AccessorGetterCallback kGetterCallbacks[] = {nullptr, ES_VALUE_CALL_WIDTH_LIST(ES_GETTER_CALLBACK)};
#undef ES_METHOD_CALLBACK
#undef ES_EMULATED_CALLBACK
#undef ES_FUNCTION_CALLBACK
#undef ES_GETTER_CALLBACK
// The lookups below index with the bare enum value and no range check, so a table one entry short
// would be read past its end.
static_assert(std::size(kMethodCallbacks) == kV8CallWidthCount && std::size(kEmulatedCallbacks) == kV8CallWidthCount &&
                  std::size(kFunctionCallbacks) == kV8CallWidthCount &&
                  std::size(kGetterCallbacks) == kV8CallWidthCount,
              "one callback per call width");

v8::FunctionCallback MethodCallback(V8CallWidth width, bool emulated) {
  return (emulated ? kEmulatedCallbacks : kMethodCallbacks)[static_cast<size_t>(width)];
}

v8::FunctionCallback FunctionCallback(V8CallWidth width) { return kFunctionCallbacks[static_cast<size_t>(width)]; }

v8::AccessorGetterCallback GetterCallback(V8CallWidth width) { return kGetterCallbacks[static_cast<size_t>(width)]; }

// Tags a native function with its signature, so the host can recognise it: the External is the
// one its callback data holds.
void TagWithSignature(V8Binder* binder, v8::Isolate* isolate, v8::Local<v8::Context> context,
                      v8::Local<v8::Function> function, v8::Local<v8::External> signature) {
  // Tagging is best effort: without a key, or when SetPrivate fails, the function still works and
  // merely lacks its tag.
  v8::Local<v8::Private> key = binder->GetSignatureKey(isolate);
  if (!key.IsEmpty()) function->SetPrivate(context, key, signature).FromMaybe(false);
}

}  // namespace

V8Template::V8Template(V8World* world, Quarn::qnType* type)
    : type_(type), world_(world), namespace_(type && type->IsNamespace()) {
  // Just the names are read here; the functions behind them are looked up on demand. Enums and
  // namespaces keep empty names, for which FindFreeFunction has no function to give.
  if (Quarn::qnClassType* classType = namespace_ ? nullptr : Quarn::qnClassType::DynamicCast(type_)) {
    constructorName_ = classType->GetConstructorName();
    destructorName_ = classType->GetDestructorName();
  }
}

// Runs on first use, from either template getter, and does its work once.
void V8Template::MakeTemplates(v8::Isolate* isolate) {
  if (made_) return;
  made_ = true;
  // A namespace gets no function template, so GetFunctionTemplate returns an empty handle for it.
  // Callers have to rule out namespaces before they use that getter.
  if (namespace_) {
    v8::Local<v8::ObjectTemplate> objectTemplate = v8::ObjectTemplate::New(isolate);
    objectTemplate->SetInternalFieldCount(kWrapperFieldCount);
    objectTemplate_.Reset(isolate, objectTemplate);
    return;
  }
  // This record serves as both declaration and plan in the constructor's data, whereas a member's
  // data points to a V8CallPlan. No receiver signature is set, since a construct call has no
  // earlier receiver to check.
  v8::Local<v8::FunctionTemplate> functionTemplate =
      v8::FunctionTemplate::New(isolate, V8Binding::V8Callback_Constructor, MakeCallbackData(isolate, this, this),
                                v8::Local<v8::Signature>(), 0, v8::ConstructorBehavior::kAllow);
  functionTemplate->SetClassName(Utf8(isolate, type_ ? type_->GetName() : ""));
  v8::Local<v8::ObjectTemplate> instanceTemplate = functionTemplate->InstanceTemplate();
  instanceTemplate->SetInternalFieldCount(kWrapperFieldCount);
  functionTemplate_.Reset(isolate, functionTemplate);
  // For a type, the object template is the function template's own instance template: what is set
  // on it appears on the objects the constructor makes.
  objectTemplate_.Reset(isolate, instanceTemplate);
}

// Adopts the template given for the global object. Because made_ starts out true, MakeTemplates
// leaves that template in place instead of making another.
V8Template::V8Template(V8World* world, Quarn::qnType* globalNamespace, v8::Local<v8::ObjectTemplate> globalTemplate)
    : type_(globalNamespace), world_(world), namespace_(true), made_(true) {
  objectTemplate_.Reset(world_->GetIsolate(), globalTemplate);
}

V8Template::~V8Template() {
  v8::Isolate* isolate = world_ ? world_->GetIsolate() : nullptr;
  // The data objects and handles can be touched only while the isolate exists. The lock and scopes
  // are taken here, so the owner may destroy the record without holding them.
  if (made_ && IsIsolateAlive(isolate)) {
    v8::Locker locker(isolate);
    v8::Isolate::Scope entered(isolate);
    v8::HandleScope handles(isolate);
    // Functions that scripts still hold keep their data objects, but the plans go with this
    // record. Walking the chain clears each plan pointer before the plans are freed; the walk ends
    // at a next field that holds no object.
    v8::Local<v8::Value> next = callbackData_.Get(isolate);
    while (!next.IsEmpty() && next->IsObject()) {
      v8::Local<v8::Object> data = next.As<v8::Object>();
      data->SetAlignedPointerInInternalField(kCallbackPlanField, nullptr);
      next = data->GetInternalField(kCallbackNextField);
    }
    callbackData_.Reset();
    functionTemplate_.Reset();
    objectTemplate_.Reset();
  }
}

v8::Local<v8::FunctionTemplate> V8Template::GetFunctionTemplate(v8::Isolate* isolate) {
  MakeTemplates(isolate);
  return functionTemplate_.Get(isolate);
}

v8::Local<v8::ObjectTemplate> V8Template::GetObjectTemplate(v8::Isolate* isolate) {
  MakeTemplates(isolate);
  return objectTemplate_.Get(isolate);
}

namespace {

// A free function of the type's kernel context by name, kept while the kernel still lists it.
Quarn::qnSignature* FindFreeFunction(const Quarn::qnType* type, const std::string& name, Quarn::qnSignature*& kept) {
  // A kept signature is used as long as the kernel has it registered. A failed lookup keeps null,
  // which does not stick: the next call asks again and finds a function registered in the
  // meantime. An empty name gives null without asking the manager.
  if (kept && kept->IsRegistered()) return kept;
  Quarn::qnTypeManager* manager = type ? Quarn::qnTypeManager::Instance(type->GetContext()) : nullptr;
  kept = manager && !name.empty() ? manager->GetFunction(name.c_str(), nullptr) : nullptr;
  return kept;
}

}  // namespace

Quarn::qnSignature* V8Template::FindConstructor() { return FindFreeFunction(type_, constructorName_, constructor_); }
Quarn::qnSignature* V8Template::FindDestructor() { return FindFreeFunction(type_, destructorName_, destructor_); }

// Keeps one plan, for the constructor asked for last. The returned reference holds until a call
// with a different signature replaces the plan.
const V8CallPlan& V8Template::GetConstructorPlan(Quarn::qnSignature* constructor) {
  if (!constructorPlan_ || constructorPlan_->signature != constructor) {
    constructorPlan_ = std::make_unique<V8CallPlan>();
    PlanSignature(*constructorPlan_, world_, constructor);
  }
  return *constructorPlan_;
}

V8Template* V8Template::Find(V8World* world, const Quarn::qnType* type) {
  V8Binder* binder = world ? world->GetV8Binder() : nullptr;
  return binder ? binder->FindTemplate(type) : nullptr;
}

v8::Local<v8::Object> V8Template::MakeCallbackData(v8::Isolate* isolate, void* declaration, void* plan,
                                                   v8::Local<v8::External>* declarationValue) {
  V8Binder* binder = world_->GetV8Binder();
  v8::Local<v8::Object> data =
      binder ? binder->NewCallbackData(isolate, declaration, declarationValue) : v8::Local<v8::Object>();
  // Without a binder, or when it makes no object, the caller gets an empty handle. The methods
  // that add members test for it and publish nothing.
  if (data.IsEmpty()) return data;
  data->SetAlignedPointerInInternalField(kCallbackPlanField, plan);
  // One handle for the record, not one per member: later objects go in after the first.
  if (callbackData_.IsEmpty()) {
    callbackData_.Reset(isolate, data);
  } else {
    v8::Local<v8::Object> first = callbackData_.Get(isolate);
    // Inserts right behind the first object: with F and A chained, adding B gives F, B, A. The new
    // object has to take over F's next field before F is pointed at it, or the rest of the chain
    // would be lost.
    data->SetInternalField(kCallbackNextField, first->GetInternalField(kCallbackNextField));
    first->SetInternalField(kCallbackNextField, data);
  }
  return data;
}

void V8Template::ReservePlans(size_t count) {
  // Callback data holds raw pointers to plans, so plans must not move: a short block is left as it
  // is and a new one started. With 3 of 4 plans used, a request for 2 opens a block of 4 and
  // leaves the last plan of the old one unused.
  if (planBlockSize_ - planBlockUsed_ >= count) return;
  // A class is sealed once: its plans come in one block, namespace functions in small ones.
  planBlockSize_ = std::max<size_t>(count, 4);
  planBlocks_.push_back(std::make_unique<V8CallPlan[]>(planBlockSize_));
  planBlockUsed_ = 0;
}

V8CallPlan* V8Template::NewPlan() {
  // Overloads beyond the number Seal reserved for are served here too, from further blocks of
  // four.
  ReservePlans(1);
  return &planBlocks_.back()[planBlockUsed_++];
}

bool V8Template::AddEnumValue(const char* name, int value) {
  // A flag type passes the enum cast as well, so it has to be excluded separately; its values go
  // through AddFlagValue, which takes them unsigned.
  if (!Quarn::qnEnumType::DynamicCast(type_) || Quarn::qnFlagType::DynamicCast(type_)) {
    ES_LOG_ERROR(kSource, messages::kCanOnlyAddEnumerationsValuesToEnumerationTypes);
    return false;
  }
  v8::Isolate* isolate = world_->GetIsolate();
  // Set on the function template itself, so the constant is a property of the type's function and
  // not of its instances.
  GetFunctionTemplate(isolate)->Set(Utf8(isolate, name), v8::Integer::New(isolate, value),
                                    Combine(EditFlagsOf(type_->GetOwnerNamespace()), type_->GetEditFlags()));
  return true;
}

bool V8Template::AddFlagValue(const char* name, unsigned int value) {
  if (!Quarn::qnFlagType::DynamicCast(type_)) {
    ES_LOG_ERROR(kSource, messages::kCanOnlyAddFlagsValuesToFlagTypes);
    return false;
  }
  v8::Isolate* isolate = world_->GetIsolate();
  // The bits are kept and the sign may change: 0x80000000 reaches scripts as -2147483648, the same
  // number that JavaScript's bitwise operators give for those bits.
  GetFunctionTemplate(isolate)->Set(Utf8(isolate, name), v8::Integer::New(isolate, static_cast<int32_t>(value)),
                                    Combine(EditFlagsOf(type_->GetOwnerNamespace()), type_->GetEditFlags()));
  return true;
}

// Publishes one signature in one of three places: an indexed getter as an interceptor on
// instances, a static method on the type's function, any other on the prototype. It must run
// before the type's function is instantiated, which Seal sees to by calling it first.
bool V8Template::AddMethod(Quarn::qnSignature* signature) {
  Quarn::qnClassType* classType = Quarn::qnClassType::DynamicCast(type_);
  if (!classType || classType->IsNamespace() || !signature) {
    ES_LOG_ERROR(kSource, messages::kCanOnlyAddMethodsToClassTypes);
    return false;
  }
  v8::Isolate* isolate = world_->GetIsolate();
  v8::Local<v8::Context> context = isolate->GetCurrentContext();
  v8::Local<v8::FunctionTemplate> classTemplate = GetFunctionTemplate(isolate);
  const bool isStatic = signature->IsStatic();
  // With this signature V8 itself rejects a call whose receiver was not made from this class
  // template or one that inherits from it, before the callback runs. Static methods have no
  // instance and so take any receiver.
  v8::Local<v8::Signature> receiver =
      isStatic ? v8::Local<v8::Signature>() : v8::Signature::New(isolate, classTemplate);

  V8CallPlan* plan = NewPlan();
  PlanSignature(*plan, world_, signature);
  const char* name = signature->GetName();
  // A method named [] with a single integer parameter, const or not, becomes the indexed getter.
  // With another parameter type or count it is published as an ordinary method under the name [].
  const bool indexed = std::string(name) == "[]" && signature->GetArgumentCount() == 1 &&
                       Quarn::qnIntegerType::DynamicCast(signature->GetArgument(0)->GetType()->GetDeConstType());
  // The indexed getter's own plan: its calls are stopped at the boundary like unprotected calls.
  if (indexed) plan->throwable = plan->moxThrowable = false;
  v8::FunctionCallback callback = nullptr;
  // The generic form has a single callback, so it needs no call width and skips the check that can
  // refuse a return type.
  if (IsGeneric(type_, signature)) {
    callback = V8Binding::V8Callback_GenericMethod;
  } else {
    V8CallWidth width;
    if (!ChooseCallWidth(signature->GetReturnType(), &width)) {
      ES_LOG_ERROR(kSource, messages::kFailedToRegisterFunctionToECMAScript,
                   signature->GetCompleteName(true, false, false).c_str());
      return false;
    }
    callback = MethodCallback(width, signature->IsEmulated());
  }
  v8::Local<v8::External> tag;
  v8::Local<v8::Object> data = MakeCallbackData(isolate, signature, plan, &tag);
  if (data.IsEmpty()) return false;

  if (indexed) {
    // On the instances themselves: an interceptor on the prototype would answer writes through
    // its query callback before the setter could refuse them.
    classTemplate->InstanceTemplate()->SetHandler(v8::IndexedPropertyHandlerConfiguration(
        V8Binding::V8Callback_BracketGet, V8Binding::V8Callback_BracketSet, V8Binding::V8Callback_BracketQuery,
        V8Binding::V8Callback_BracketDeleter, V8Binding::V8Callback_BracketEnumerator, data));
    return true;
  }
  v8::Local<v8::FunctionTemplate> method = NewCallTemplate(isolate, callback, data, receiver, *plan, !isStatic,
                                                           world_->GetV8Binder()->GetMemberPrototypes(isolate));
  // V8 keeps one function per template and context, so the function tagged here is the one scripts
  // later reach through the class. Without a current context the method is published untagged.
  v8::Local<v8::Function> function;
  if (!context.IsEmpty() && method->GetFunction(context).ToLocal(&function))
    TagWithSignature(world_->GetV8Binder(), isolate, context, function, tag);
  v8::PropertyAttribute attributes = Combine(type_->GetEditFlags(), signature->GetV8EditFlags());
  if (isStatic)
    classTemplate->Set(Utf8(isolate, name), method, attributes);
  else
    classTemplate->PrototypeTemplate()->Set(Utf8(isolate, name), method, attributes);
  return true;
}

bool V8Template::AddProperty(const char* name) {
  Quarn::qnClassType* classType = Quarn::qnClassType::DynamicCast(type_);
  if (!classType || classType->IsNamespace()) {
    ES_LOG_ERROR(kSource, messages::kCanOnlyAddPropertiesToClassTypes);
    return false;
  }
  // Looks among the class's own members, as Seal does; inherited properties come through the
  // parent's template.
  Quarn::qnMemberIterator found = classType->GetSelfMemberIterator(name);
  Quarn::qnMember* member = found.IsEnd() ? nullptr : found.Get();
  if (!member) {
    ES_LOG_ERROR(kSource, messages::kPropertyNotFound, name);
    return false;
  }
  V8CallWidth width;
  if (!member->GetType()) {
    ES_LOG_ERROR(kSource, messages::kUnknownPropertyType, name);
    return false;
  }
  // The width follows the member's declared type, also when a getter function is planned below.
  // Void is refused because its entry in the getter table is null.
  if (!ChooseCallWidth(member->GetType(), &width) || width == V8CallWidth::kVoid) {
    ES_LOG_ERROR(kSource, messages::kUnknownPropertyType, name);
    return false;
  }
  v8::Isolate* isolate = world_->GetIsolate();
  V8CallPlan* plan = NewPlan();
  plan->world = world_;
  plan->isolate = isolate;
  plan->member = member;
  const Quarn::qnMemberEx* accessors = member->EnsureMemberEx();
  if (accessors && accessors->getter) PlanSignature(*plan, world_, accessors->getter);
  // Set once more after PlanSignature has written to the same plan, so that the accessor callbacks
  // find the member whatever it stored there.
  plan->member = member;
  // A setter's value is converted by the member's type, not by the parameter type of the setter
  // function.
  plan->setterValue = PlanParameter(member->GetType());
  v8::Local<v8::Object> data = MakeCallbackData(isolate, member, plan);
  if (data.IsEmpty()) return false;
  v8::Local<v8::FunctionTemplate> classTemplate = GetFunctionTemplate(isolate);
  // A read-only member still gets the setter callback, so a write to it arrives at
  // V8Callback_PropertySet. The callback is left out in one case: the member is not read-only but
  // has no setter function.
  const bool writable = !member->IsReadOnly() && accessors && accessors->setter;
  classTemplate->PrototypeTemplate()->SetAccessor(
      Utf8(isolate, name), GetterCallback(width),
      writable || member->IsReadOnly() ? V8Binding::V8Callback_PropertySet : nullptr, data, v8::DEFAULT,
      Combine(type_->GetEditFlags(), member->GetEditFlags()), v8::AccessorSignature::New(isolate, classTemplate));
  return true;
}

bool V8Template::RemoveMethod(Quarn::qnSignature* signature) {
  if (!signature || IsNamespace()) return false;
  v8::Isolate* isolate = world_->GetIsolate();
  v8::Local<v8::FunctionTemplate> classTemplate = GetFunctionTemplate(isolate);
  // Templates cannot drop an entry, so the name is overwritten with undefined. Functions already
  // instantiated keep the method, and since entries go by name, overloads published under the same
  // name are hidden with it.
  if (signature->IsStatic())
    classTemplate->Set(Utf8(isolate, signature->GetName()), v8::Undefined(isolate), v8::None);
  else
    classTemplate->PrototypeTemplate()->Set(Utf8(isolate, signature->GetName()), v8::Undefined(isolate), v8::None);
  return true;
}

bool V8Template::RemoveProperty(const char* name) {
  Quarn::qnClassType* classType = Quarn::qnClassType::DynamicCast(type_);
  if (!classType || IsNamespace() || !classType->GetMember(name)) return false;
  v8::Isolate* isolate = world_->GetIsolate();
  // As in RemoveMethod the entry is replaced, not deleted: an accessor without a getter reads as
  // undefined in functions instantiated from now on.
  GetFunctionTemplate(isolate)->PrototypeTemplate()->SetAccessor(Utf8(isolate, name), nullptr);
  return true;
}

// Publishes a type with its members and then its nested types. Returns false when there is no
// context, when the type's own function cannot be made or defined, or when a nested type fails.
bool V8Template::Seal(const Object& target) {
  v8::Isolate* isolate = world_->GetIsolate();
  v8::Local<v8::Context> context = world_->GetContext();
  if (context.IsEmpty()) return false;
  // AddMethod tags its functions in the isolate's current context; entering the world's context
  // here makes that the right one.
  v8::Context::Scope entered(context);
  Quarn::qnClassType* classType = Quarn::qnClassType::DynamicCast(type_);
  if (Quarn::qnEnumType* enumType = Quarn::qnEnumType::DynamicCast(type_)) {
    // Flag types arrive in this branch too, so the second cast decides which of the two methods
    // takes the values.
    Quarn::qnFlagType* flagType = Quarn::qnFlagType::DynamicCast(type_);
    for (unsigned int index = 0; index < enumType->GetValueCount(); ++index) {
      if (flagType)
        AddFlagValue(flagType->GetName(index), flagType->GetFlagValue(index));
      else
        AddEnumValue(enumType->GetName(index), enumType->GetValue(index));
    }
  } else if (classType) {
    // One plan per property and per function, most functions without overloads.
    const size_t members = classType->GetSelfMemberCount() + classType->GetFunctionCount();
    ReservePlans(members);
    for (Quarn::qnMemberIterator member = classType->GetSelfMemberIterator(); !member.IsEnd(); ++member)
      if (member->IsProperty()) AddProperty(member->GetName());
    for (unsigned int index = 0; index < classType->GetFunctionCount(); ++index) {
      // Follows the overload chain from its first signature; those marked as no method are left
      // out.
      for (Quarn::qnSignature* signature = classType->GetFunctionByIndex(index); signature;
           signature = signature->GetNextOverload())
        if (!signature->IsNotAMethod()) AddMethod(signature);
    }
    // Inherit has to precede the GetFunction call below. Instantiating a child also instantiates
    // its parent, with what the parent's template holds by then. An unknown parent is logged, and
    // the type is published without inherited members.
    if (Quarn::qnClassType* parent = classType->GetParentType()) {
      V8Template* parentRecord = Find(world_, parent);
      if (!parentRecord || parentRecord->IsNamespace())
        ES_LOG_ERROR(kSource, messages::kUnknownParentClass, parent->GetName());
      else
        GetFunctionTemplate(isolate)->Inherit(parentRecord->GetFunctionTemplate(isolate));
    }
  }
  // From here on, the loops that test IsSealed pass this type over.
  sealed_ = true;

  Quarn::qnClassType* owner = type_->GetOwnerNamespace();
  V8Template* ownerRecord = Find(world_, owner);
  if (!ownerRecord) {
    ES_LOG_ERROR(kSource, messages::kTypeNotFound, owner ? owner->GetCompleteName() : "");
  } else if (!ownerRecord->IsNamespace()) {
    // The template entry serves owners instantiated later. The owner that already exists in this
    // context gets the function through DefineOwnProperty below.
    ownerRecord->GetFunctionTemplate(isolate)->Set(Utf8(isolate, type_->GetName()), GetFunctionTemplate(isolate),
                                                   kReadOnlyDontDelete);
  } else {
    ownerRecord->GetObjectTemplate(isolate)->Set(Utf8(isolate, type_->GetName()), GetFunctionTemplate(isolate),
                                                 kReadOnlyDontDelete);
  }

  world_->GetV8Binder()->NotifyTypeSealed(type_);

  v8::Local<v8::Object> path = world_->GetV8Binder()->ResolveObjectPath(TargetObject(target, isolate, context),
                                                                        owner ? owner->GetCompleteName() : "");
  v8::Local<v8::Function> function;
  // Instantiation fixes what the function offers in this context, so members and parent are in
  // place before it.
  if (!GetFunctionTemplate(isolate)->GetFunction(context).ToLocal(&function)) return false;
  if (!path->DefineOwnProperty(context, Utf8(isolate, type_->GetName()), function,
                               Combine(EditFlagsOf(owner), type_->GetEditFlags()))
           .FromMaybe(false))
    return false;

  bool result = true;
  // Nested types come last because each defines itself on the object at its owner's path, and that
  // object is the function defined just above. One that fails is logged and turns the result
  // false, while the others are still sealed.
  if (classType) {
    for (unsigned int index = 0; index < classType->GetTypeCount(); ++index) {
      Quarn::qnType* inner = classType->GetTypeByIndex(index);
      V8Template* innerRecord = Find(world_, inner);
      if (!innerRecord || innerRecord->IsSealed()) continue;
      if (!innerRecord->Seal(target)) {
        ES_LOG_ERROR(kSource, messages::kFailedToRegisterTypeToECMAScript, inner->GetCompleteName());
        result = false;
      }
    }
  }
  return result;
}

bool V8Template::AddNamespaceFunction(Quarn::qnSignature* signature, const Object& target) {
  if (!signature) return false;
  // A signature already published counts as success, so asking twice does not define the function
  // a second time.
  if (signature->IsPublished()) return true;
  v8::Isolate* isolate = world_->GetIsolate();
  v8::Local<v8::Context> context = world_->GetContext();
  if (context.IsEmpty()) return false;
  v8::Context::Scope entered(context);
  V8CallPlan* plan = NewPlan();
  PlanSignature(*plan, world_, signature);
  v8::FunctionCallback callback = nullptr;
  if (IsGeneric(type_, signature)) {
    callback = V8Binding::V8Callback_GenericFunction;
  } else {
    V8CallWidth width;
    if (!ChooseCallWidth(signature->GetReturnType(), &width)) return false;
    callback = FunctionCallback(width);
  }
  v8::Local<v8::External> tag;
  v8::Local<v8::Object> data = MakeCallbackData(isolate, signature, plan, &tag);
  if (data.IsEmpty()) return false;
  // The empty signature lets a free function be called on any receiver.
  v8::Local<v8::FunctionTemplate> functionTemplate =
      NewCallTemplate(isolate, callback, data, v8::Local<v8::Signature>(), *plan, false,
                      world_->GetV8Binder()->GetMemberPrototypes(isolate));
  v8::Local<v8::Function> function;
  if (!functionTemplate->GetFunction(context).ToLocal(&function)) return false;
  TagWithSignature(world_->GetV8Binder(), isolate, context, function, tag);
  signature->SetPublished(true);
  v8::PropertyAttribute attributes = Combine(type_->GetEditFlags(), signature->GetV8EditFlags());
  v8::Local<v8::String> name = Utf8(isolate, signature->GetName());
  // Published twice on purpose: the template entry is for objects made from it later, the property
  // defined below for the namespace object that scripts already use.
  GetObjectTemplate(isolate)->Set(name, functionTemplate, attributes);
  v8::Local<v8::Object> path =
      world_->GetV8Binder()->ResolveObjectPath(TargetObject(target, isolate, context), type_->GetCompleteName());
  if (path.IsEmpty()) {
    ES_LOG_ERROR(kSource, messages::kNamespaceDoNotExistsInECMAScript, type_->GetCompleteName());
    return false;
  }
  return path->DefineOwnProperty(context, name, function, attributes).FromMaybe(false);
}

// Publishes the functions not yet published and, when deep, the types and namespaces directly
// inside. One failing function or type does not stop the others; it is logged and makes the result
// false.
bool V8Template::CommitNamespace(const Object& target, bool deep) {
  Quarn::qnClassType* space = Quarn::qnClassType::DynamicCast(type_);
  if (!space || !space->IsNamespace()) return false;
  v8::Isolate* isolate = world_->GetIsolate();
  v8::Local<v8::Context> context = world_->GetContext();
  if (context.IsEmpty()) return false;
  v8::Context::Scope entered(context);
  bool result = true;
  for (unsigned int index = 0; index < space->GetFunctionCount(); ++index) {
    for (Quarn::qnSignature* signature = space->GetFunctionByIndex(index); signature;
         signature = signature->GetNextOverload()) {
      if (signature->IsPublished()) continue;
      if (!AddNamespaceFunction(signature, target)) {
        ES_LOG_ERROR(kSource, messages::kFailedToRegisterFunctionToECMAScript,
                     signature->GetCompleteName(true, false, false).c_str());
        result = false;
      }
    }
  }
  if (deep) {
    for (unsigned int index = 0; index < space->GetTypeCount(); ++index) {
      Quarn::qnType* inner = space->GetTypeByIndex(index);
      V8Template* innerRecord = Find(world_, inner);
      if (!innerRecord) continue;
      if (inner->IsNamespace()) {
        // Passing false limits the walk to one level: an inner namespace gets its functions
        // published, but its own types and namespaces are left alone.
        innerRecord->CommitNamespace(target, false);
      } else if (!innerRecord->IsSealed() && !innerRecord->Seal(target)) {
        ES_LOG_ERROR(kSource, messages::kFailedToRegisterTypeToECMAScript, inner->GetCompleteName());
        result = false;
      }
    }
  }
  world_->GetV8Binder()->NotifyNamespaceCommitted(type_);
  Quarn::qnClassType* owner = type_->GetOwnerNamespace();
  // Linked to the owner once, on the first commit. The owner's template refers to this one, so
  // functions added later need no second link. The global namespace has no owner and skips this
  // step.
  if (!sealed_ && owner) {
    V8Template* ownerRecord = Find(world_, owner);
    if (!ownerRecord) {
      ES_LOG_ERROR(kSource, messages::kTypeNotFound, type_->GetCompleteName());
      // Leaves sealed_ unset, so the next commit tries the link again.
      return false;
    }
    ownerRecord->GetObjectTemplate(isolate)->Set(Utf8(isolate, type_->GetName()), GetObjectTemplate(isolate),
                                                 kReadOnlyDontDelete);
  }
  sealed_ = true;
  return result;
}

// Tells a construct call made by NewInstance from one made by a script. Only a single argument
// identical to the pending key matches, so new T(x) from a script gives false and leaves both
// outputs untouched.
bool V8Template::TakeWrap(const v8::FunctionCallbackInfo<v8::Value>& info, void** instance, void (**deleter)(void*)) {
  if (wrap_.key.IsEmpty() || info.Length() != 1 || info[0] != wrap_.key) return false;
  *instance = wrap_.instance;
  *deleter = wrap_.deleter;
  // Emptied at once, so one request is answered by one construct call and not by another that runs
  // before NewInstance returns.
  wrap_ = Wrap{};
  return true;
}

// Makes the script object for a native instance. An empty handle comes back only when the world
// has no context; other failures throw a TypeError and return a plain object.
v8::Local<v8::Object> V8Template::NewInstance(void* instance, void (*deleter)(void*)) {
  v8::Isolate* isolate = world_->GetIsolate();
  v8::EscapableHandleScope handles(isolate);
  v8::Local<v8::Context> context = world_->GetContext();
  if (context.IsEmpty()) return v8::Local<v8::Object>();
  v8::Context::Scope entered(context);
  v8::Local<v8::Object> object;
  // A namespace has no constructor: its object comes straight from the object template, and
  // instance and deleter are not used.
  if (!IsNamespace()) {
    v8::Local<v8::Function> constructor;
    // A host deleter run by a collection inside the construction may wrap again: the outer
    // request comes back after.
    Wrap outer = wrap_;
    // A fresh object serves as the key, so no value a script already holds can equal it. The
    // handle belongs to this method's scope, which is one more reason to put wrap_ back before
    // returning.
    wrap_ = Wrap{v8::Object::New(isolate), instance, deleter};
    v8::Local<v8::Value> arguments[] = {wrap_.key};
    if (!GetFunctionTemplate(isolate)->GetFunction(context).ToLocal(&constructor) ||
        !constructor->NewInstance(context, 1, arguments).ToLocal(&object))
      object = v8::Local<v8::Object>();
    wrap_ = outer;
  } else if (!GetObjectTemplate(isolate)->NewInstance(context).ToLocal(&object)) {
    object = v8::Local<v8::Object>();
  }
  if (object.IsEmpty()) {
    // Keeps the result a usable object while the exception is pending; it is no wrapper and has
    // none of the type's members.
    object = v8::Object::New(isolate);
    ThrowScriptError(kTypeError, messages::kFailedToCreateJSObjectOfType, type_->GetCompleteName());
  }
  return handles.Escape(object);
}

}  // namespace ES
