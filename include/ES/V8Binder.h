// The binder of one world: it owns the world's V8 context and, later, its native declarations.
#pragma once

#include "ES/ESExport.h"
#include <map>

#include <v8.h>

#include "ES/Binder.h"
#include "MOX/MOXUnicodeString.h"
#include "Quarn/qnSignature.h"
#include "Quarn/qnType.h"

namespace ES {

class V8World;
class V8Template;

class ES_EXPORT V8Binder : public Binder {
 public:
  explicit V8Binder(V8World* world);
  ~V8Binder() override;

  World* GetWorld() override;

  virtual bool Initialize(Binder* declarationsFrom, bool createContext);
  virtual bool Dispose();

  // Type-name aliases of the world's kernel context: iAlias names iTypeName, which may itself
  // be an alias. Always true; the kernel keeps what it accepts.
  bool AddNameAlias(const char* iAlias, const char* iTypeName);
  // The name the alias chain of iName ends at; iName itself when it is no alias.
  MOXUnicodeString ResolveAliases(const char* iName);
  // Removes the namespace of that complete name ("A::B") with everything declared in it; false
  // for "", an unknown name or a type that is no namespace.
  bool UnregisterNamespace(const char* iCompleteName);
  // The script value type of that simple name ("Integer", for ES::Integer); null when absent.
  Quarn::qnType* GetValueType(const MOXUnicodeString& name) const;

  // The template record of a kernel type; null when there is none or the type is null.
  V8Template* FindTemplate(const Quarn::qnType* type) const;
  // Keeps record, owned, under its kernel type; false (record deleted) when the type has one.
  bool AddTemplate(V8Template* record);
  // The object reached from start along the "::"-separated components of completeName, each
  // created (read-only, not deletable) when missing; "" gives start. Needs a world scope.
  v8::Local<v8::Object> ResolveObjectPath(v8::Local<v8::Object> start, const char* completeName);
  // The return-value destructors of signatures returning pointers or references.
  void SetReturnValueDestructor(const Quarn::qnSignature* signature, void (*destructor)(void*));
  void (*GetReturnValueDestructor(const Quarn::qnSignature* signature) const)(void*);

  // Empty outside the initialised state.
  v8::Local<v8::Context> GetContext(v8::Isolate* isolate) const { return context_.Get(isolate); }
  // The context's global object; the caller owns the handle. Needs a world scope.
  v8::Global<v8::Object> GetGlobalObject(v8::Isolate* isolate) const;

 private:
  V8World* world_;
  v8::Global<v8::Context> context_;
  // The object template of the global namespace, the context's global object template.
  v8::Global<v8::ObjectTemplate> globalTemplate_;
  void ReleaseTemplates();

  std::map<const Quarn::qnType*, V8Template*> templates_;
  std::map<const Quarn::qnSignature*, void (*)(void*)> returnValueDestructors_;
  // The script value types by simple name, from Initialize to Dispose.
  std::map<MOXUnicodeString, Quarn::qnTypePtr> valueTypes_;
};

}  // namespace ES
