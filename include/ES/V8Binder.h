// The binder of one world: it owns the world's V8 context and, later, its native declarations.
#pragma once

#include <v8.h>

#include "ES/Binder.h"

namespace ES {

class V8World;

class V8Binder : public Binder {
 public:
  explicit V8Binder(V8World* world);
  ~V8Binder() override;

  World* GetWorld() override;

  virtual bool Initialize(Binder* declarationsFrom, bool createContext);
  virtual bool Dispose();

  // Empty outside the initialised state.
  v8::Local<v8::Context> GetContext(v8::Isolate* isolate) const { return context_.Get(isolate); }
  // The context's global object; the caller owns the handle. Needs a world scope.
  v8::Global<v8::Object> GetGlobalObject(v8::Isolate* isolate) const;

 private:
  V8World* world_;
  v8::Global<v8::Context> context_;
  // The object template of the global namespace, the context's global object template.
  v8::Global<v8::ObjectTemplate> globalTemplate_;
};

}  // namespace ES
