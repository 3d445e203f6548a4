// The template record of one kernel type of a world: the V8 templates that publish the type to
// scripts, filled from the kernel's declarations when the type is sealed (classes, enumerations,
// flag sets) or committed (namespaces). The binder keeps one record per kernel type and owns it.
#pragma once

#include <v8.h>

#include <memory>
#include <string>
#include <vector>

#include "ES/Object.h"
#include "Quarn/qnClassType.h"
#include "Quarn/qnSignature.h"

namespace ES {

class V8World;
struct V8CallPlan;

class V8Template {
 public:
  // A record for a kernel type of the world: a namespace gets an object template with the
  // wrapper layout; any other type a constructor template (callback V8Callback_Constructor, the
  // record as its declaration) whose instance template has the wrapper layout. The templates are
  // made when first asked for, so that declaring a type does not enter the engine.
  V8Template(V8World* world, Quarn::qnType* type);
  // The record of the global namespace, over the global object template of the world's context.
  V8Template(V8World* world, Quarn::qnType* globalNamespace, v8::Local<v8::ObjectTemplate> globalTemplate);
  // Releases the templates and the call plans while the world's isolate lives.
  ~V8Template();
  V8Template(const V8Template&) = delete;
  V8Template& operator=(const V8Template&) = delete;

  // The first field is the kernel type: callbacks that receive the record read it first.
  Quarn::qnType* GetType() const { return type_; }
  V8World* GetWorld() const { return world_; }
  bool IsSealed() const { return sealed_; }
  bool IsNamespace() const { return namespace_; }
  // Empty for a namespace. Both need an isolate scope on the world's isolate.
  v8::Local<v8::FunctionTemplate> GetFunctionTemplate(v8::Isolate* isolate);
  // A class's instance template, a namespace's object template.
  v8::Local<v8::ObjectTemplate> GetObjectTemplate(v8::Isolate* isolate);

  // Every operation below runs under the world scope. A target that is unvalued stands for the
  // world's global object.

  // Fills the templates from the kernel's declarations and defines the constructor function
  // under the owner's object path from target; nested types with records are sealed too. Stays
  // sealed once sealed; false when the definition or a nested seal failed.
  bool Seal(const Object& target);
  // Publishes the namespace's functions not yet published and, once, the namespace object under
  // its owner; deep also commits inner namespaces and seals the inner types not yet sealed.
  bool CommitNamespace(const Object& target, bool deep);

  bool AddEnumValue(const char* name, int value);
  bool AddFlagValue(const char* name, unsigned int value);
  // A class method: its callback, chosen once from the signature, with its call plan.
  bool AddMethod(Quarn::qnSignature* signature);
  // A class property by member name, with accessors by the member's type.
  bool AddProperty(const char* name);
  // A namespace function, once per signature (the published flag), defined on the namespace's
  // object under target as well.
  bool AddNamespaceFunction(Quarn::qnSignature* signature, const Object& target);
  bool RemoveMethod(Quarn::qnSignature* signature);
  bool RemoveProperty(const char* name);

  // A new script object of this class wrapping instance; deleter (may be null) releases it when
  // the object is collected. A record that cannot make it raises a TypeError and hands back a
  // plain object.
  v8::Local<v8::Object> NewInstance(void* instance, void (*deleter)(void*));
  // Whether the constructor callback's info is the construction NewInstance is making; then
  // instance and deleter are what it wraps. No script can ask for a wrap: the request is known by
  // an object only NewInstance holds, passed as the only argument.
  bool TakeWrap(const v8::FunctionCallbackInfo<v8::Value>& info, void** instance, void (**deleter)(void*));

  // The class's constructor and destructor functions in the kernel ("__new" / "__delete" and the
  // class name); null when not declared. Found by name once, then again when removed.
  Quarn::qnSignature* FindConstructor();
  Quarn::qnSignature* FindDestructor();
  // The plan of the class's constructor function, made on first use and again when the
  // constructor was declared anew.
  const V8CallPlan& GetConstructorPlan(Quarn::qnSignature* constructor);

  // The record that the binder of world keeps for type; null when there is none.
  static V8Template* Find(V8World* world, const Quarn::qnType* type);

 private:
  // Makes the templates the first time.
  void MakeTemplates(v8::Isolate* isolate);
  // The data handed to a callback: elements 0 (world) and 1 (declaration) as Externals, and in
  // an internal field what the callback reads on every call (the call plan; the record for the
  // constructor); chained to the record's first data object. Empty while the world has no
  // context. declarationValue (may be null) receives element 1.
  v8::Local<v8::Object> MakeCallbackData(v8::Isolate* isolate, void* declaration, void* plan,
                                         v8::Local<v8::External>* declarationValue = nullptr);
  // A new plan, alive as long as the record; plans are made in blocks, at least count at once.
  V8CallPlan* NewPlan();
  void ReservePlans(size_t count);

  Quarn::qnType* type_;
  V8World* world_;
  bool sealed_ = false;
  bool namespace_;
  bool made_ = false;  // the templates
  v8::Global<v8::FunctionTemplate> functionTemplate_;
  v8::Global<v8::ObjectTemplate> objectTemplate_;
  // The plans the callbacks of this record's members run, alive as long as their templates.
  std::vector<std::unique_ptr<V8CallPlan[]>> planBlocks_;
  size_t planBlockSize_ = 0;
  size_t planBlockUsed_ = 0;
  // The first data object of the callbacks, the others chained from it: another world's script
  // may keep a member or the constructor past this record, so the record empties their plan
  // field when it goes.
  v8::Global<v8::Object> callbackData_;
  std::unique_ptr<V8CallPlan> constructorPlan_;
  std::string constructorName_;
  std::string destructorName_;
  Quarn::qnSignature* constructor_ = nullptr;
  Quarn::qnSignature* destructor_ = nullptr;
  // The wrap NewInstance is making, while its construction runs.
  struct Wrap {
    v8::Local<v8::Object> key;
    void* instance;
    void (*deleter)(void*);
  };
  Wrap wrap_{};
};

}  // namespace ES
