/*
 * Builds and takes down the script context of one world. Initialize creates or adopts the context,
 * ties it to the world, then installs the process object and the define bootstrap in it. Dispose
 * empties the global object and lets go of the context. GetGlobalObject opens no scope of its own,
 * so its caller must already hold the isolate and a handle scope.
 */
#include "ES/V8Binder.h"

#include "DefineBootstrap.h"
#include "ESLog.h"
#include "ESScopes.h"
#include "V8ProcessBinding.h"
#include "ES/V8Universe.h"
#include "ES/V8World.h"

namespace ES {

namespace {
const char* const kSource = "V8Binder";
// Native objects and the global object share one layout: instance, kernel type, destruction record.
const int kInternalFieldCount = 3;
const int kWorldSlot = 1;
}  // namespace

V8Binder::V8Binder(V8World* world) : world_(world) {}

// The world must outlive its binder, since it is asked for the isolate here. An isolate that is
// already gone is not entered.
V8Binder::~V8Binder() {
  v8::Isolate* isolate = world_ ? world_->GetIsolate() : nullptr;
  if (IsIsolateAlive(isolate)) {
    IsolateScope scope(isolate);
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
  globalTemplate->SetInternalFieldCount(kInternalFieldCount);
  globalTemplate_.Reset(isolate, globalTemplate);

  v8::Local<v8::Context> context;
  // The field count has to be on the template before New, which makes the global object from it.
  // An adopted context keeps the global it already has.
  if (createContext) {
    context = v8::Context::New(isolate, nullptr, globalTemplate);
  } else {
    context = world_->GetAdoptedContext().Get(isolate);
  }
  if (context.IsEmpty()) return false;
  context->SetSecurityToken(v8::Undefined(isolate));
  // External holds a bare void*, so the pointer is converted to World* first and must be read back
  // as that same type.
  context->SetEmbedderData(kWorldSlot, v8::External::New(isolate, static_cast<World*>(world_)));
  context_.Reset(isolate, context);

  {
    v8::Context::Scope entered(context);
    InstallProcessObject(*world_, context, context->Global());
    RunDefineBootstrap(*world_);
  }
  return true;
}

bool V8Binder::Dispose() {
  if (!world_) {
    ES_LOG_ERROR(kSource, "Can not dispose ES::Binder without World...");
    return false;
  }
  v8::Isolate* isolate = world_->GetIsolate();
  if (!isolate) return false;
  IsolateScope scope(isolate);
  v8::Local<v8::Context> context = context_.Get(isolate);
  // A second Dispose ends here, because the first one left context_ empty.
  if (context.IsEmpty()) return true;
  context->Enter();
  {
    v8::TryCatch tryCatch(isolate);
    v8::Local<v8::Object> global = context->Global();
    v8::Local<v8::Array> names;
    if (global->GetPropertyNames(context).ToLocal(&names)) {
      // names is a separate array, so deleting properties while walking it shifts no index. A
      // property that can not be deleted is passed over.
      for (uint32_t index = 0; index < names->Length(); ++index) {
        v8::Local<v8::Value> name;
        if (names->Get(context, index).ToLocal(&name)) global->Delete(context, name).FromMaybe(false);
      }
    }
  }
  globalTemplate_.Reset();
  // The local handle still refers to the context, so Exit below works after this reset.
  context_.Reset();
  isolate->ContextDisposedNotification(true);
  context->Exit();
  return true;
}

v8::Global<v8::Object> V8Binder::GetGlobalObject(v8::Isolate* isolate) const {
  v8::Local<v8::Context> context = context_.Get(isolate);
  if (context.IsEmpty()) return v8::Global<v8::Object>();
  return v8::Global<v8::Object>(isolate, context->Global());
}

}  // namespace ES
