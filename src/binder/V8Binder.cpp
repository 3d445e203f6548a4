#include "ES/V8Binder.h"

#include "loading/ESModulePaths.h"
#include "common/ESLog.h"
#include "engine/ESHandles.h"
#include "engine/ESScopes.h"
#include "binder/ESValueTypes.h"
#include "common/TextSplit.h"
#include "loading/V8ProcessBinding.h"
#include "ES/V8Universe.h"
#include "ES/V8World.h"
#include "common/ESLayout.h"
#include "binder/V8Template.h"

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
}  // namespace

V8Binder::V8Binder(V8World* world) : world_(world) {}

V8Binder::~V8Binder() {
  v8::Isolate* isolate = world_ ? world_->GetIsolate() : nullptr;
  if (IsIsolateAlive(isolate)) {
    IsolateScope scope(isolate);
    ReleaseTemplates();
    context_.Reset();
    globalTemplate_.Reset();
  }
}

World* V8Binder::GetWorld() { return world_; }

bool V8Binder::Initialize(Binder* declarationsFrom, bool createContext) {
  if (!world_) {
    ES_LOG_ERROR(kSource, "Can not initialize ES::Binder without World...");
    return false;
  }
  v8::Isolate* isolate = world_->GetIsolate();
  if (!isolate) return false;
  IsolateScope scope(isolate);

  v8::Local<v8::ObjectTemplate> globalTemplate = v8::ObjectTemplate::New(isolate);
  globalTemplate->SetInternalFieldCount(kWrapperFieldCount);
  globalTemplate_.Reset(isolate, globalTemplate);
  if (Quarn::qnTypeManager* manager = Quarn::qnTypeManager::Instance(world_->GetKernelContext()))
    AddTemplate(new V8Template(world_, manager->GetGlobalNamespace(), globalTemplate));

  v8::Local<v8::Context> context;
  if (createContext) {
    context = v8::Context::New(isolate, nullptr, globalTemplate);
  } else {
    context = world_->GetAdoptedContext().Get(isolate);
  }
  if (context.IsEmpty()) return false;
  context->SetSecurityToken(v8::Undefined(isolate));
  context->SetEmbedderData(kContextWorldSlot, v8::External::New(isolate, static_cast<World*>(world_)));
  context_.Reset(isolate, context);

  {
    v8::Context::Scope entered(context);
    InstallProcessObject(*world_, context, context->Global());
    RunDefineBootstrap(*world_);
  }
  for (const auto& alias : kPrimitiveAliases) AddNameAlias(alias[0], alias[1]);
  CreateValueTypes(world_->GetKernelContext(), valueTypes_);
  return true;
}

bool V8Binder::Dispose() {
  if (!world_) {
    ES_LOG_ERROR(kSource, "Can not dispose ES::Binder without World...");
    return false;
  }
  UnregisterNamespace("ES");
  valueTypes_.clear();
  v8::Isolate* isolate = world_->GetIsolate();
  if (!isolate) return false;
  IsolateScope scope(isolate);
  v8::Local<v8::Context> context = context_.Get(isolate);
  if (context.IsEmpty()) return true;
  context->Enter();
  {
    v8::TryCatch tryCatch(isolate);
    v8::Local<v8::Object> global = context->Global();
    v8::Local<v8::Array> names;
    if (global->GetPropertyNames(context).ToLocal(&names)) {
      for (uint32_t index = 0; index < names->Length(); ++index) {
        v8::Local<v8::Value> name;
        if (names->Get(context, index).ToLocal(&name)) global->Delete(context, name).FromMaybe(false);
      }
    }
  }
  ReleaseTemplates();
  returnValueDestructors_.clear();
  globalTemplate_.Reset();
  context_.Reset();
  isolate->ContextDisposedNotification(true);
  context->Exit();
  return true;
}

bool V8Binder::AddNameAlias(const char* iAlias, const char* iTypeName) {
  Quarn::qnTypeManager* manager = Quarn::qnTypeManager::Instance(world_->GetKernelContext());
  if (manager) manager->AddNameAlias(iAlias, iTypeName);
  return true;
}

MOXUnicodeString V8Binder::ResolveAliases(const char* iName) {
  Quarn::qnTypeManager* manager = Quarn::qnTypeManager::Instance(world_->GetKernelContext());
  if (!manager) return MOXUnicodeString(iName);
  return MOXUnicodeString(manager->ResolveAliases(iName).c_str());
}

bool V8Binder::UnregisterNamespace(const char* iCompleteName) {
  Quarn::qnTypeManager* manager = Quarn::qnTypeManager::Instance(world_->GetKernelContext());
  if (!manager || !iCompleteName || !*iCompleteName) return false;
  std::vector<MOXUnicodeString> names = SplitText(iCompleteName, "::");
  if (names.empty()) return false;
  Quarn::qnClassType* owner = manager->GetGlobalNamespace();
  for (size_t index = 0; index + 1 < names.size(); ++index) {
    owner = Quarn::qnClassType::DynamicCast(owner->GetInnerType(names[index].ConvertToChar()));
    if (!owner) return false;
  }
  Quarn::qnType* type = owner->GetInnerType(names.back().ConvertToChar());
  if (!type || !type->IsNamespace()) return false;
  return manager->UnregisterType(type);
}

Quarn::qnType* V8Binder::GetValueType(const MOXUnicodeString& name) const {
  auto found = valueTypes_.find(name);
  return found == valueTypes_.end() ? nullptr : found->second.Get();
}

V8Template* V8Binder::FindTemplate(const Quarn::qnType* type) const {
  auto found = templates_.find(type);
  return found == templates_.end() ? nullptr : found->second;
}

bool V8Binder::AddTemplate(V8Template* record) {
  if (!record) return false;
  if (!templates_.emplace(record->GetType(), record).second) {
    delete record;
    return false;
  }
  return true;
}

void V8Binder::ReleaseTemplates() {
  for (auto& entry : templates_) delete entry.second;
  templates_.clear();
}

v8::Local<v8::Object> V8Binder::ResolveObjectPath(v8::Local<v8::Object> start, const char* completeName) {
  if (!completeName || !*completeName || start.IsEmpty()) return start;
  v8::Isolate* isolate = world_->GetIsolate();
  v8::Local<v8::Context> context = context_.Get(isolate);
  v8::Local<v8::Object> current = start;
  for (const MOXUnicodeString& component : SplitText(completeName, "::")) {
    v8::Local<v8::String> name;
    if (!ToV8Name(isolate, component, &name)) continue;
    v8::Local<v8::Value> value;
    if (!current->Get(context, name).ToLocal(&value)) continue;
    if (value->IsObject()) {
      current = value.As<v8::Object>();
    } else if (value->IsUndefined()) {
      v8::Local<v8::Object> created = v8::Object::New(isolate);
      if (current->DefineOwnProperty(context, name, created, static_cast<v8::PropertyAttribute>(v8::ReadOnly | v8::DontDelete))
              .FromMaybe(false))
        current = created;
    } else {
      ES_LOG_ERROR(kSource, "%s exists and is not an object", component.ConvertToChar());
    }
  }
  return current;
}

void V8Binder::SetReturnValueDestructor(const Quarn::qnSignature* signature, void (*destructor)(void*)) {
  returnValueDestructors_[signature] = destructor;
}

void (*V8Binder::GetReturnValueDestructor(const Quarn::qnSignature* signature) const)(void*) {
  auto found = returnValueDestructors_.find(signature);
  return found == returnValueDestructors_.end() ? nullptr : found->second;
}

v8::Global<v8::Object> V8Binder::GetGlobalObject(v8::Isolate* isolate) const {
  v8::Local<v8::Context> context = context_.Get(isolate);
  if (context.IsEmpty()) return v8::Global<v8::Object>();
  return v8::Global<v8::Object>(isolate, context->Global());
}

}  // namespace ES
