// The registry of a world's native declarations: namespaces, classes, enumerations and flag sets
// declared in the world's kernel context, found again by complete name, and the listeners told
// when a type is sealed or a namespace committed.
#pragma once

#include "ES/Declarations.h"
#include "ES/ESExport.h"
#include "ES/ESForward.h"
#include "MOX/MOXUnicodeString.h"

namespace ES {

// Told about what becomes visible to scripts; registered on a binder, not owned by it.
class ES_EXPORT BinderListener {
 public:
  virtual void OnTypeSealed(Type iType) = 0;
  virtual void OnNamespaceCommitted(Namespace iNamespace) = 0;
  virtual ~BinderListener();
};

// Registrations answer an unvalued handle, with one message in the log, when the owner is
// unvalued, the name is taken in the owner or the kernel refuses the declaration. Complete names
// join components with "::" ("Geometry::Shapes::Circle"); "" names the global namespace.
class ES_EXPORT Binder {
 public:
  virtual Namespace GetGlobalNamespace() = 0;
  virtual Namespace GetNamespace(const char* iCompleteName) = 0;
  // Type texts resolve aliases and qualifiers ("unsigned int", "const Geometry::Point&").
  virtual Type GetType(const char* iCompleteName) = 0;
  virtual World* GetWorld() = 0;

  virtual Class RegisterClass(const Namespace& iOwner, const char* iName, const Class& iParent) = 0;
  virtual Class RegisterClass(const Class& iOwner, const char* iName, const Class& iParent) = 0;
  // Every component but the last must name an existing namespace or class.
  virtual Class RegisterClass(const char* iCompleteName, const Class& iParent) = 0;
  virtual Enum RegisterEnum(const Namespace& iOwner, const char* iName) = 0;
  virtual Enum RegisterEnum(const Class& iOwner, const char* iName) = 0;
  virtual Enum RegisterEnum(const char* iCompleteName) = 0;
  virtual Flag RegisterFlag(const Namespace& iOwner, const char* iName) = 0;
  virtual Flag RegisterFlag(const Class& iOwner, const char* iName) = 0;
  virtual Flag RegisterFlag(const char* iCompleteName) = 0;
  // In the global namespace; the name is one component.
  virtual Namespace RegisterNamespace(const char* iName) = 0;
  virtual Namespace RegisterNamespace(const Namespace& iOwner, const char* iName) = 0;

  // iAlias names the type text iTypeName, which may itself be an alias.
  virtual bool AddNameAlias(const char* iAlias, const char* iTypeName) = 0;
  // The name the alias chain of iName ends at; iName itself when it is no alias.
  virtual MOXUnicodeString ResolveAliases(const char* iName) = 0;

  // No duplicate check on adding; removing takes every occurrence.
  virtual void AddListener(BinderListener* iListener) = 0;
  virtual void RemoveListener(BinderListener* iListener) = 0;

  // Remove the type (of any kind) or the namespace of that complete name with everything
  // declared in it; false for "" or an unknown name, and for a type that is no namespace.
  virtual bool UnregisterType(const char* iCompleteName) = 0;
  virtual bool UnregisterNamespace(const char* iCompleteName) = 0;

 protected:
  Binder() {}
  Binder(const Binder&) {}
  Binder& operator=(const Binder&) { return *this; }
  virtual ~Binder() {}
};

}  // namespace ES
