// The binder of one world over V8: it owns the world's V8 context, declares in the world's kernel
// context and keeps, for every kernel type, the template record that publishes it to scripts.
#pragma once

#include <v8.h>

#include <map>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ES/Binder.h"
#include "ES/ESExport.h"
#include "MOX/MOXUnicodeString.h"
#include "Quarn/qnEventsManager.h"
#include "Quarn/qnSignature.h"
#include "Quarn/qnType.h"

namespace Quarn {
class qnTypeManager;
}

namespace ES {

class V8World;
class V8Template;

class ES_EXPORT V8Binder : public Binder {
 public:
  explicit V8Binder(V8World* world);
  ~V8Binder() override;

  Namespace GetGlobalNamespace() override;
  Namespace GetNamespace(const char* iCompleteName) override;
  Type GetType(const char* iCompleteName) override;
  World* GetWorld() override;
  Class RegisterClass(const Namespace& iOwner, const char* iName, const Class& iParent) override;
  Class RegisterClass(const Class& iOwner, const char* iName, const Class& iParent) override;
  Class RegisterClass(const char* iCompleteName, const Class& iParent) override;
  Enum RegisterEnum(const Namespace& iOwner, const char* iName) override;
  Enum RegisterEnum(const Class& iOwner, const char* iName) override;
  Enum RegisterEnum(const char* iCompleteName) override;
  Flag RegisterFlag(const Namespace& iOwner, const char* iName) override;
  Flag RegisterFlag(const Class& iOwner, const char* iName) override;
  Flag RegisterFlag(const char* iCompleteName) override;
  Namespace RegisterNamespace(const char* iName) override;
  Namespace RegisterNamespace(const Namespace& iOwner, const char* iName) override;
  bool AddNameAlias(const char* iAlias, const char* iTypeName) override;
  MOXUnicodeString ResolveAliases(const char* iName) override;
  void AddListener(BinderListener* iListener) override;
  void RemoveListener(BinderListener* iListener) override;
  bool UnregisterType(const char* iCompleteName) override;
  bool UnregisterNamespace(const char* iCompleteName) override;

  // Called once by the world: creates (or adopts) the context, installs the process object,
  // runs the bootstrap, registers the primitive aliases and the script value types, and copies
  // the declarations of iDeclarationsFrom when given.
  virtual bool Initialize(Binder* iDeclarationsFrom, bool iCreateContext);
  // Called by the world before it deletes the binder; undoes everything Initialize and the
  // declarations since did. A second call finds nothing left to release.
  virtual bool Dispose();

  // The template record of a kernel type, or of the type of that complete name; null when
  // there is none.
  V8Template* FindTemplate(const Quarn::qnType* iType) const;
  V8Template* FindTemplate(const char* iCompleteName) const;
  // The listeners in registration order. The records tell them, in that order, about each
  // sealed type and each committed namespace.
  const std::vector<BinderListener*>& GetListeners() const { return listeners_; }
  void NotifyTypeSealed(Quarn::qnType* iType);
  void NotifyNamespaceCommitted(Quarn::qnType* iNamespace);

  // The object reached from iStart along the "::"-separated components of iCompleteName; a
  // component that is missing (or undefined) is created as a plain object, read-only and not
  // deletable; one that holds another value is reported and skipped. "" gives iStart. Needs a
  // world scope.
  v8::Local<v8::Object> ResolveObjectPath(v8::Local<v8::Object> iStart, const char* iCompleteName);
  // The same walk without creating anything: empty when a component is not an object.
  v8::Local<v8::Object> FindObjectPath(v8::Local<v8::Object> iStart, const char* iCompleteName);

  // Destructors of the values that signatures return (pointers and references), replacing an
  // earlier one; null when none.
  void SetReturnValueDestructor(const Quarn::qnSignature* iSignature, void (*iDestructor)(void*));
  void (*GetReturnValueDestructor(const Quarn::qnSignature* iSignature) const)(void*);

  // The script value type of that simple name ("Integer", for ES::Integer); null when absent.
  Quarn::qnType* GetValueType(const MOXUnicodeString& iName) const;

  // Empty outside the initialised state.
  v8::Local<v8::Context> GetContext(v8::Isolate* isolate) const { return context_.Get(isolate); }
  // The context's global object; the caller owns the handle. Needs a world scope.
  v8::Global<v8::Object> GetGlobalObject(v8::Isolate* isolate) const;
  // A new data object for a callback of this world's templates: element 0 an External of the
  // world, element 1 an External of iDeclaration (handed back in oDeclaration), and the internal
  // fields of common/ESLayout.h, left empty. Every data object is a copy of one first object, so all share its map and
  // the world's External. Empty when there is no context. Needs a scope on the isolate.
  v8::Local<v8::Object> NewCallbackData(v8::Isolate* isolate, void* iDeclaration,
                                        v8::Local<v8::External>* oDeclaration);
  // The private key that tags native functions with their signature; empty when it cannot be made.
  v8::Local<v8::Private> GetSignatureKey(v8::Isolate* isolate);
  // The template whose instances' prototype the functions of this world's methods and namespace
  // functions share. They are constructors only so that their callback can refuse `new`; a
  // prototype object of their own would cost each of them more than the rest of the function.
  v8::Local<v8::FunctionTemplate> GetMemberPrototypes(v8::Isolate* isolate);

 private:
  class TypeListener;
  friend class TypeListener;

  Quarn::qnTypeManager* Types() const;
  // The type of that complete name reached through the inner types of each component; null
  // when a component is missing.
  Quarn::qnType* FindDeclared(const char* iCompleteName) const;
  // The owner that the components but the last of iCompleteName lead to, and that last
  // component; null (with the message for the first missing component) when one is missing.
  Quarn::qnClassType* OwnerOfCompleteName(const char* iCompleteName, std::string& oName) const;
  // A class (iKind 0), enumeration (1) or flag set (2) declared in iOwner and completed.
  Quarn::qnType* DeclareType(int iKind, Quarn::qnClassType* iOwner, const char* iName, Quarn::qnType* iParent,
                             const char* iRedefinitionName);
  // The owner's kernel type when the handle may own declarations of this world; null otherwise.
  Quarn::qnClassType* OwnerType(const Type& iOwner) const;
  Quarn::qnType* ParentType(const Class& iParent) const;
  // DeclareType in the owner a namespace or class handle names, or in the owner a complete name
  // leads to; null, with one message, when there is no such owner.
  Quarn::qnType* DeclareInOwner(int iKind, const Type& iOwner, const char* iName, Quarn::qnType* iParent);
  Quarn::qnType* DeclareByCompleteName(int iKind, const char* iCompleteName, Quarn::qnType* iParent);
  // Takes the type's property off its owner's object under the global object; needs an isolate
  // scope.
  void RemovePublished(const Quarn::qnType* iType);
  void OnTypeCreated(Quarn::qnType* iType);
  void OnTypeRemoved(Quarn::qnType* iType);

  V8World* world_;
  std::unique_ptr<Quarn::qnEventsListener> typeListener_;
  v8::Global<v8::Context> context_;
  v8::Global<v8::Object> callbackData_;  // the object NewCallbackData copies
  v8::Global<v8::Private> signatureKey_;
  v8::Global<v8::FunctionTemplate> memberPrototypes_;
  std::unordered_map<const Quarn::qnType*, std::unique_ptr<V8Template>> records_;
  // The records of removed types, with a reference on their type: a script may still hold a
  // function whose callbacks read them. They go with the context, at Dispose.
  std::vector<std::pair<Quarn::qnTypePtr, std::unique_ptr<V8Template>>> retired_;
  std::map<const Quarn::qnSignature*, void (*)(void*)> returnValueDestructors_;
  // The script value types by simple name, from Initialize to Dispose.
  std::map<MOXUnicodeString, Quarn::qnTypePtr> valueTypes_;
  std::vector<BinderListener*> listeners_;
};

}  // namespace ES
