#pragma once

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Quarn/qnBaseType.h"
#include "Quarn/qnClassType.h"
#include "Quarn/qnEnumType.h"
#include "Quarn/qnFunctionPtr.h"
#include "Quarn/qnNameTable.h"
#include "Quarn/qnSignature.h"
#include "Quarn/qnString.h"
#include "Quarn/qnType.h"

namespace Quarn {

// The declarations of one kernel context: types by complete name, aliases, free functions,
// signatures and members. Made and deleted with its context (qnContext). It is used from the
// thread that declares the context's types, or under the host's own lock; type events are
// delivered on that thread. Failures are results (null or false): nothing is logged, nothing
// is thrown.
//
// Declaring types. Begin... opens a declaration and makes the new type the current scope (for
// classes and namespaces, the owner of what is declared next without owner); End... closes the
// innermost one of its kind and completes the type, which announces it (qnTypeEvent kind 1).
// An owner of null means the current scope: the innermost open namespace or class, or the
// global namespace. A name already used in the owner is refused, except that a namespace is
// re-opened and a forward declaration (DeclareIncompleteType) is replaced.
class qnTypeManager {
 public:
  static qnTypeManager* Instance(unsigned int iContext);  // null for an unknown context

  explicit qnTypeManager(unsigned int iContext);
  ~qnTypeManager();
  qnTypeManager(const qnTypeManager&) = delete;
  qnTypeManager& operator=(const qnTypeManager&) = delete;

  unsigned int GetContext() const;
  qnNamespaceType* GetGlobalNamespace();  // complete name ""

  // Lookup of a type text: a complete name ("Geo::Point", "int32"), an alias ("HRESULT"), or
  // either with qualifiers: a leading "const " (or "const" after the name) and trailing "*" and
  // "&" with or without blanks ("const Geo::Point&", "char *", "Foo**", "Foo*&"). Blanks inside
  // names and aliases are significant: "signed short " and "signed short" are different texts.
  // Qualified texts give a shared qnQualifiedType. Null when a name is unknown or the text is
  // malformed.
  qnType* GetType(const char* iTypeText);
  qnType* GetType(const qnString& iTypeText);
  // The same for a slice of a longer text; answers are remembered by text (see m_Lookups).
  qnType* FindType(std::string_view iTypeText);

  // Aliases: iAlias names the type text iTypeName, which may itself be an alias. A repeated
  // alias takes the new text. False for empty texts, an alias that is a type's name, or one
  // that would end in a cycle.
  bool AddNameAlias(const char* iAlias, const char* iTypeName);
  // Where the alias chain of iName ends ("HRESULT" -> "long" -> "int32"); iName itself when it
  // is no alias; "" for null.
  qnString ResolveAliases(const char* iName) const;
  bool IsAlias(const char* iName) const;
  // Every alias with the type text it names, ordered by alias.
  std::vector<std::pair<std::string, std::string>> GetAliases() const;

  qnNamespaceType* BeginNamespace(const char* iName);   // in the current scope, which must be a namespace
  qnNamespaceType* BeginNamespace(qnType* iNamespace);  // re-opens a registered namespace
  qnNamespaceType* EndNamespace();
  qnClassType* BeginClass(const char* iName, qnType* iParent, size_t iSize, qnType* iOwner, qnCreator iCreator,
                          unsigned int iFlags);
  qnClassType* EndClass();
  qnEnumType* BeginEnum(const char* iName, qnType* iOwner);
  qnEnumType* EndEnum();
  qnFlagType* BeginFlags(const char* iName, qnType* iOwner);
  qnFlagType* EndFlags();
  // Registers a type made by the host (a subclass with its own record and size, of this
  // context); the kernel takes a reference on it. A class type becomes a scope like BeginClass.
  qnType* BeginCustomType(qnType* iType, qnType* iOwner);
  qnType* EndCustomType(qnType* iType);
  // Completes a registered type whose declaration is still open (it stays open as a scope);
  // true when the type is complete afterwards.
  bool CompleteType(qnType* iType);
  // A forward declaration: registered, announced, never complete.
  qnIncompleteType* DeclareIncompleteType(const char* iName, qnType* iOwner);
  // Removes a registered type and everything declared in it (inner types first, each announced
  // as kind 2 before it goes). Its functions and members stay valid but are no longer listed.
  // The global namespace and the primitives cannot be removed.
  bool UnregisterType(qnType* iType);

  // Values of enumerations and flag sets, in declaration order; false for an unknown type,
  // an empty name or a name the type already has.
  bool DeclareEnumValue(const char* iName, int iValue, qnType* iEnum);
  bool DeclareFlagsValue(const char* iName, unsigned int iValue, qnType* iFlags);

  // Parses a declaration text and declares the function in iOwner (a class or namespace), or
  // as a free function when iOwner is null:
  //   [virtual |static |emulated ]<return type> <name>(<parameters>)[ = 0]
  // Each parameter is a type text, an optional name and an optional default ("int iX = 3",
  // "bool iHard = false", "double iRadius = 1.0", "Foo* iNext = NULL", "const char* iText =
  // \"abc\""); defaults must be trailing. Names are identifiers or "[]". "virtual" and " = 0"
  // need a class owner; "= 0" needs "virtual". A name already declared in the owner is chained
  // as an overload. Null for a malformed text, an unknown type, a default that does not parse,
  // or parameters that take more than 255 bytes of argument buffer.
  qnSignature* DeclareCFunction(const char* iText, const qnFunctionPtr& iFunction, qnFunctionPtr::ECallType iCallType,
                                qnType* iOwner, unsigned int iAccess);
  // The function of that name in iOwner, or among the free functions when iOwner is null.
  qnSignature* GetFunction(const char* iName, qnType* iOwner = nullptr) const;
  unsigned int GetFunctionCount() const;  // free functions
  qnSignature* GetFunctionByIndex(unsigned int iIndex) const;
  // Removes every function of that name (the whole overload chain) from iOwner, or from the
  // free functions when iOwner is null; false when there is none.
  bool RemoveFunction(const char* iName, qnType* iOwner);
  // Removes one signature from its overload chain.
  bool RemoveFunction(qnSignature* iSignature);

  // A property of class iClass, reached through its functions iGetterName and iSetterName
  // (iSetterName is ignored when iFlags has kMemberReadOnly). Its type is iTypeText when not
  // empty, else the getter's return type; the getter must then be declared already. The
  // kernel adds kMemberProperty and the emulated marks. Null for an unknown class or type, an
  // empty name or getter name, or a name the class already has.
  qnMember* DeclareProperty(const char* iName, const char* iGetterName, const char* iSetterName, unsigned int iFlags,
                            qnType* iClass, const char* iTypeText, qnMemberCallback iCallback, const char* iDescription,
                            bool iGetterEmulated, bool iSetterEmulated);
  // A data member of class iClass at byte offset iOffset.
  qnMember* DeclareMember(const char* iName, const char* iTypeText, size_t iOffset, unsigned int iFlags,
                          qnType* iClass);
  // Removes the own member at iIndex (GetSelfMemberIterator order); false when out of range.
  bool RemoveMember(qnType* iClass, unsigned int iIndex);

 private:
  friend class qnDeclarationParser;
  struct Scope {
    qnType* type;
    int kind;
    bool created;  // the Begin made the type (a namespace may be re-opened)
  };

  // Keeps the names an unknown text was looked up as; false when its answer is not to be kept.
  bool NoteUnknown(std::string_view iText);
  // Drops every remembered answer (see m_Lookups).
  void ForgetLookups();
  void NoteMissed(std::string_view iName);
  qnType* LookupName(std::string_view iName, int iDepth) const;
  qnType* ParseTypeText(std::string_view iText, int iDepth);
  qnType* Qualify(qnType* iBase, bool iConst, const std::string& iIndirections);
  qnClassType* CurrentScope() const;
  qnClassType* ResolveOwner(qnType* iOwner) const;
  bool Register(qnType* iType, qnClassType* iOwner);
  qnType* Begin(qnType* iType, qnClassType* iOwner, int iKind);
  qnType* End(int iKind);
  void Complete(qnType* iType);
  void Unregister(qnType* iType);
  void Announce(qnType* iType, int iKind);
  qnFunctionList* FunctionsOf(qnType* iOwner, bool* oValid);
  const qnFunctionList* FunctionsOf(qnType* iOwner) const;
  void ForgetAccessors(qnClassType* iOwner);
  void DeclarePrimitives();

  unsigned int m_Context;
  qnNamespaceType* m_Global;
  // Registered types, one reference each, by their complete names (the keys view them).
  qnNameTable<qnType*> m_Types;
  std::map<std::string, std::string, std::less<>> m_Aliases;  // ordered for GetAliases
  qnNameTable<const std::string*> m_AliasTargets;             // the texts of m_Aliases, by alias
  // Qualified forms by canonical text (the keys view the types' names); m_QualifiedKey is where
  // a text to look up is written.
  qnNameTable<qnTypePtr> m_Qualified;
  std::string m_QualifiedKey;
  // Earlier answers of FindType by text. A found type stays right until a type is removed, an
  // alias is set, or a type is registered under a name a lookup may have missed on its way (an
  // alias's name, or a name with qualifiers or outer blanks). An unknown text (null, remembered
  // only when no alias was on its way) stays unknown until one of the names it was looked up as,
  // kept in m_Missed, is registered, or an alias is set. m_Generation counts those changes, and an
  // answer holds while the count it was taken under has not moved.
  struct Lookup {
    qnType* type = nullptr;
    unsigned long long generation = 0;
  };
  qnNameTable<Lookup> m_Lookups;  // keys view m_LookupTexts
  std::deque<std::string> m_LookupTexts;
  qnNameTable<bool> m_Missed;  // keys view m_MissedNames
  std::deque<std::string> m_MissedNames;
  unsigned long long m_Generation = 0;
  std::vector<Scope> m_Scopes;
  std::vector<qnType*> m_Primitives;
  qnFunctionList m_FreeFunctions;
  std::vector<std::unique_ptr<qnSignature>> m_Signatures;
  std::vector<std::unique_ptr<qnMember>> m_Members;
};

}  // namespace Quarn
