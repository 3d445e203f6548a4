/*
 * Keeps the types, functions and members of one context and turns type texts such as "const A*"
 * into type objects. Types enter through Begin and End calls that nest on a scope stack, or as
 * forward declarations; functions and members are then attached to them. A text is resolved
 * through names, aliases and split qualifiers, qualified types are made on first demand, and
 * answers are cached under a generation number that goes up when earlier ones may have changed.
 * Creation and removal of types are announced to the context's events manager.
 */
#include "Quarn/qnTypeManager.h"

#include <algorithm>
#include <cstring>

#include "Quarn/qnEventsManager.h"
#include "qnContextRegistry.h"
#include "qnDeclarationParser.h"

namespace Quarn {

namespace {

using qnText::Trim;

// Stored with each open declaration and compared by End, so that EndClass, say, cannot close an
// open enum.
enum ScopeKind { kScopeNamespace = 1, kScopeClass, kScopeEnum, kScopeFlags, kScopeCustom };

// Limits how far one alias may lead to the next. Resolving an alias "P" for the text "P*" would
// otherwise recurse without end.
constexpr int kMaxAliasDepth = 32;

bool IsClassKind(const qnType* iType) { return iType && iType->IsKindOf(qnClassType::ClassRTTI()); }

// A name is a single segment: the owner is given separately and Register joins the two, so "A::B"
// is refused.
bool ValidName(const char* iName) { return iName && *iName && !std::strstr(iName, "::"); }

// Lookups remembered at most, and the longest text remembered: a host's texts are few and short,
// these bound what unusual ones keep.
constexpr size_t kMaxLookups = 4096;
constexpr size_t kMaxLookupText = 256;

// A type text taken apart: the name under the qualifiers, a leading "const " or trailing
// " const", and the trailing '*' and '&' (blanks allowed between).
struct TypeTextParts {
  std::string_view base;
  bool isConst = false;
  std::string indirections;
};

// False when the qualifiers do not form a valid sequence (a reference is last and single, one
// "const" at most).
bool SplitTypeText(std::string_view iText, TypeTextParts& oParts) {
  const std::string_view text = Trim(iText);
  size_t end = text.size();
  // Walks back over qualifiers and blanks: for "const char * &" end stops behind "const char", and
  // the loop after it collects "*&" in reading order.
  while (end > 0) {
    const char c = text[end - 1];
    if (c != '*' && c != '&' && c != ' ' && c != '\t') break;
    --end;
  }
  for (size_t i = end; i < text.size(); ++i)
    if (text[i] == '*' || text[i] == '&') oParts.indirections += text[i];
  const size_t reference = oParts.indirections.find('&');
  // The first '&' must also be the last character: "*&" passes, while "&*" and "&&" fail.
  if (reference != std::string::npos && reference != oParts.indirections.size() - 1) return false;
  std::string_view base = Trim(text.substr(0, end));
  if (base.compare(0, 6, "const ") == 0) {
    oParts.isConst = true;
    base = Trim(base.substr(6));
  }
  // Handles the const behind the name, as in "char const*", where the base at this point is "char
  // const". The size test keeps the subtraction from wrapping on short names.
  if (base.size() > 6 && base.compare(base.size() - 6, 6, " const") == 0) {
    if (oParts.isConst) return false;
    oParts.isConst = true;
    base = Trim(base.substr(0, base.size() - 6));
  }
  oParts.base = base;
  return true;
}

// A text that names a type only as a whole: its lookup looks for nothing else.
bool IsPlainName(std::string_view iText) {
  TypeTextParts parts;
  return SplitTypeText(iText, parts) && parts.base == iText && !parts.isConst && parts.indirections.empty();
}

}  // namespace

qnTypeManager* qnTypeManager::Instance(unsigned int iContext) {
  // Low ids are answered without taking the registry mutex. For the others the lock covers the
  // search alone, not the later use of the manager.
  if (iContext < qnContextRegistry::kQuickIds) return qnContextRegistry::QuickTypes(iContext);
  std::lock_guard<std::mutex> lock(qnContextRegistry::Mutex());
  qnContextRegistry::Entry* entry = qnContextRegistry::Find(iContext);
  return entry ? entry->types.get() : nullptr;
}

// The global namespace comes first because the primitives take it as their owner. Its empty name
// is what leaves their complete names without a prefix.
qnTypeManager::qnTypeManager(unsigned int iContext) : m_Context(iContext), m_Global(new qnNamespaceType(iContext, "")) {
  Register(m_Global, nullptr);
  // Set directly and not through Complete, so no creation event goes out; the primitives are
  // handled the same way.
  m_Global->m_Complete = true;
  DeclarePrimitives();
}

qnTypeManager::~qnTypeManager() {
  m_Scopes.clear();
  m_Lookups.Clear();
  m_Qualified.Clear();
  m_Signatures.clear();
  m_Members.clear();
  // Released in the order of their names, as they always were.
  std::vector<qnType*> types;
  types.reserve(m_Types.Size());
  m_Types.ForEach([&types](std::string_view, qnType* iType) { types.push_back(iType); });
  std::sort(types.begin(), types.end(),
            [](const qnType* iLeft, const qnType* iRight) { return iLeft->m_CompleteName < iRight->m_CompleteName; });
  // The keys view the complete names inside the types, so the table is emptied before a type can
  // be freed.
  m_Types.Clear();
  // Done for the whole list before the first Release: a type held elsewhere can outlive the
  // manager and must not point at an owner that is gone.
  for (qnType* type : types) {
    type->m_Registered = false;
    type->m_Owner = nullptr;
  }
  for (qnType* type : types) type->Release();
}

void qnTypeManager::DeclarePrimitives() {
  const unsigned int c = m_Context;
  qnType* primitives[] = {
      new qnVoidType(c),
      new qnBoolType(c),
      new qnIntegerType(c, "int8", 1, true),
      new qnIntegerType(c, "uint8", 1, false),
      new qnIntegerType(c, "int16", 2, true),
      new qnIntegerType(c, "uint16", 2, false),
      new qnIntegerType(c, "int32", 4, true),
      new qnIntegerType(c, "uint32", 4, false),
      new qnIntegerType(c, "int64", 8, true),
      new qnIntegerType(c, "uint64", 8, false),
      new qnFloatType(c),
      new qnDoubleType(c),
      new qnChar8Type(c),
      new qnChar16Type(c),
  };
  for (qnType* type : primitives) {
    Register(type, m_Global);
    type->m_Complete = true;
    // Remembered so that UnregisterType can refuse them.
    m_Primitives.push_back(type);
  }
}

unsigned int qnTypeManager::GetContext() const { return m_Context; }
qnNamespaceType* qnTypeManager::GetGlobalNamespace() { return m_Global; }

// ---- lookup

qnType* qnTypeManager::LookupName(std::string_view iName, int iDepth) const {
  // A registered type wins over an alias of the same name. The alias target is parsed as a full
  // type text, which may create a qualified type; that is why the const is cast away.
  if (qnType* const* type = m_Types.Find(iName)) return *type;
  const std::string* const* alias = m_AliasTargets.Find(iName);
  if (!alias || iDepth > kMaxAliasDepth) return nullptr;
  return const_cast<qnTypeManager*>(this)->ParseTypeText(**alias, iDepth + 1);
}

qnType* qnTypeManager::ParseTypeText(std::string_view iText, int iDepth) {
  if (iDepth > kMaxAliasDepth) return nullptr;
  // The text is tried as a whole before it is split, so a name or alias that itself contains
  // blanks or qualifiers is found.
  if (qnType* exact = LookupName(iText, iDepth)) return exact;

  TypeTextParts parts;
  if (!SplitTypeText(iText, parts)) return nullptr;
  bool isConst = parts.isConst;
  std::string& indirections = parts.indirections;
  // A plain name was already looked up as a whole just above; going on would only repeat the
  // failed search.
  if (parts.base.empty() || (parts.base == iText && !isConst && indirections.empty())) return nullptr;

  qnType* type = LookupName(parts.base, iDepth);
  if (!type) return nullptr;
  if (auto* qualified = qnDynamicCast<qnQualifiedType>(type)) {
    // An alias of a qualified text: "LPCSTR*" over "const char*".
    isConst = isConst || qualified->m_Const;
    // The alias's own run comes first: an alias of "const char*" followed by "*" gives "**". An
    // alias of "A&" followed by "*" gives "&*", which the check below refuses.
    indirections.insert(0, qualified->m_Indirections);
    const size_t reference = indirections.find('&');
    if (reference != std::string::npos && reference != indirections.size() - 1) return nullptr;
    // Going down to the base keeps one qualified type from wrapping another, so that equal forms
    // share one key in Qualify.
    type = qualified->GetBaseType();
  }
  if (!isConst && indirections.empty()) return type;
  return Qualify(type, isConst, indirections);
}

// Returns the one object for a base, const and run, making it if needed. The linked forms are made
// along with it: a first request for "const T**" also creates "T**", "T*" and "const T*".
qnType* qnTypeManager::Qualify(qnType* iBase, bool iConst, const std::string& iIndirections) {
  if (!iConst && iIndirections.empty()) return iBase;
  // The key is written into a kept buffer: a known form costs no allocation.
  qnQualifiedType::WriteName(m_QualifiedKey, iBase, iConst, iIndirections);
  if (const qnTypePtr* found = m_Qualified.Find(m_QualifiedKey)) return found->Get();

  auto* qualified = new qnQualifiedType(iBase, iConst, iIndirections.c_str());
  qualified->m_Complete = true;
  // The qualified type's name is its canonical text: the key views it.
  m_Qualified.Insert(qualified->m_Name, qnTypePtr(qualified));
  // The nested calls overwrite m_QualifiedKey, so it must not be read from here on. They come to
  // an end because each one drops the const or one character of the run.
  if (iConst) qualified->m_DeConst = Qualify(iBase, false, iIndirections);
  if (iIndirections.size() == 1)
    qualified->m_DeRef = iBase;
  else if (iIndirections.size() > 1)
    qualified->m_DeRef = Qualify(iBase, iConst, iIndirections.substr(0, iIndirections.size() - 1));
  return qualified;
}

// Answers from the cache while the entry is of the current generation, otherwise parses the text
// and stores the result anew. Null is an answer that can be remembered too.
qnType* qnTypeManager::FindType(std::string_view iText) {
  Lookup* known = m_Lookups.Find(iText);
  if (known && known->generation == m_Generation) return known->type;
  qnType* type = ParseTypeText(iText, 0);
  // An unknown text that cannot be tracked is left out of the cache, since nothing would mark the
  // remembered null as stale once the type appears.
  if (!type && !NoteUnknown(iText)) return nullptr;
  const Lookup lookup{type, m_Generation};
  if (known) {
    *known = lookup;
  } else if (iText.size() <= kMaxLookupText) {
    // A full cache is dropped as a whole. The tables view the stored texts, so each table is
    // cleared before the texts it looks into.
    if (m_Lookups.Size() >= kMaxLookups) {
      m_Lookups.Clear();
      m_LookupTexts.clear();
      m_Missed.Clear();
      m_MissedNames.clear();
      // The note made for this text a moment ago went with the clearing, so it is made again.
      if (!type && !NoteUnknown(iText)) return nullptr;
    }
    // The key must view this stored copy, because the caller's text may be gone by the next
    // lookup. That relies on stored texts staying in place as more are added.
    m_LookupTexts.emplace_back(iText);
    m_Lookups.Insert(m_LookupTexts.back(), lookup);
  }
  return type;
}

// An unknown text without aliases on its way was looked up as a name, and as the name under its
// qualifiers: it stays unknown until a type of one of these names is registered. With an alias on
// its way the answer depends on the alias's text, and is not remembered.
bool qnTypeManager::NoteUnknown(std::string_view iText) {
  if (iText.size() > kMaxLookupText) return false;
  TypeTextParts parts;
  const bool split = SplitTypeText(iText, parts);
  // For "Foo*" both "Foo*" and "Foo" are noted, so registering "Foo" later drops the remembered
  // null. For plain "Foo" the base is the text itself and one note is enough.
  const bool base = split && !parts.base.empty() && parts.base != iText;
  if (m_AliasTargets.Find(iText) || (base && m_AliasTargets.Find(parts.base))) return false;
  NoteMissed(iText);
  if (base) NoteMissed(parts.base);
  return true;
}

void qnTypeManager::ForgetLookups() {
  // Raising the number makes the cached answers stale at once without visiting them. The missed
  // names serve only the answers of the current generation, so they go as well.
  ++m_Generation;
  m_Missed.Clear();
  m_MissedNames.clear();
}

void qnTypeManager::NoteMissed(std::string_view iName) {
  if (m_Missed.Find(iName)) return;
  m_MissedNames.emplace_back(iName);
  m_Missed.Insert(m_MissedNames.back(), true);
}

qnType* qnTypeManager::GetType(const char* iTypeText) { return iTypeText ? FindType(iTypeText) : nullptr; }

qnType* qnTypeManager::GetType(const qnString& iTypeText) { return FindType(iTypeText.str()); }

// ---- aliases

bool qnTypeManager::AddNameAlias(const char* iAlias, const char* iTypeName) {
  if (!iAlias || !*iAlias || !iTypeName || !*iTypeName) return false;
  const std::string alias = iAlias;
  // Lookups try types before aliases, so an alias under a registered name would not be reached.
  if (m_Types.Find(alias)) return false;
  std::string target = iTypeName;
  // Follows the new target through the aliases in place and refuses a circle. With "A" standing
  // for "B", adding "B" for "A" starts at "A", moves on to "B" and meets the new alias itself.
  for (int depth = 0; depth <= kMaxAliasDepth; ++depth) {
    if (target == alias) return false;
    const std::string* const* next = m_AliasTargets.Find(target);
    if (!next) break;
    target = **next;
  }
  // Map nodes stay in place: the index views the alias in its node and points at its text.
  const auto [entry, added] = m_Aliases.insert_or_assign(alias, iTypeName);
  // Replacing an existing alias needs no new index entry: the old one points at the string in the
  // node, whose text has just changed.
  if (added) m_AliasTargets.Insert(entry->first, &entry->second);
  ForgetLookups();
  return true;
}

// Follows whole names only and splits no qualifiers. A name that is no alias comes back unchanged,
// and null gives an empty string.
qnString qnTypeManager::ResolveAliases(const char* iName) const {
  if (!iName) return qnString();
  std::string name = iName;
  for (int depth = 0; depth <= kMaxAliasDepth; ++depth) {
    const std::string* const* next = m_AliasTargets.Find(name);
    if (!next) break;
    name = **next;
  }
  return qnString(name);
}

bool qnTypeManager::IsAlias(const char* iName) const { return iName && m_AliasTargets.Find(iName); }

std::vector<std::pair<std::string, std::string>> qnTypeManager::GetAliases() const {
  return std::vector<std::pair<std::string, std::string>>(m_Aliases.begin(), m_Aliases.end());
}

// ---- declaring types

qnClassType* qnTypeManager::CurrentScope() const {
  // Searches from the innermost declaration outwards and passes over open enums and flags, which
  // cannot own types. With no class or namespace open the global namespace is the owner.
  for (auto it = m_Scopes.rbegin(); it != m_Scopes.rend(); ++it)
    if (IsClassKind(it->type)) return static_cast<qnClassType*>(it->type);
  return m_Global;
}

qnClassType* qnTypeManager::ResolveOwner(qnType* iOwner) const {
  // No owner means the current scope, but an unfit owner gives null, which Begin and
  // DeclareIncompleteType treat as failure.
  if (!iOwner) return CurrentScope();
  if (!IsClassKind(iOwner) || !iOwner->IsRegistered() || iOwner->GetContext() != m_Context) return nullptr;
  return static_cast<qnClassType*>(iOwner);
}

// Builds the complete name from the owner's, so "B" inside "A" becomes "A::B" and the owner has to
// be registered first. If the name is taken it returns false before the type is changed.
bool qnTypeManager::Register(qnType* iType, qnClassType* iOwner) {
  std::string completeName = iType->m_Name;
  if (iOwner && *iOwner->GetCompleteName())
    completeName = std::string(iOwner->GetCompleteName()) + "::" + iType->m_Name;
  if (m_Types.Find(completeName)) return false;
  iType->m_CompleteName = completeName;
  iType->m_Owner = iOwner;
  iType->m_Registered = true;
  iType->AddRef();
  // The key views m_CompleteName, so that string must stay unchanged until Unregister erases the
  // entry. The reference taken above keeps the type alive as long.
  m_Types.Insert(iType->m_CompleteName, iType);
  // A new plain name that was not asked for before cannot alter an earlier answer, so the cache
  // survives it. It is dropped when the name carries qualifiers, hides an alias or was looked up
  // in vain.
  if (!IsPlainName(completeName) || m_AliasTargets.Find(completeName) || m_Missed.Find(completeName)) ForgetLookups();
  if (iOwner) {
    iOwner->m_InnerTypes.push_back(iType);
    iOwner->m_InnerByName.Insert(iType->m_Name, iType);
  }
  return true;
}

void qnTypeManager::Announce(qnType* iType, int iKind) {
  // A context without an events manager gets no event, and the registration goes on.
  if (qnEventsManager* events = qnEventsManager::Instance(m_Context))
    events->Notify(qnTypeEvent(iType, static_cast<qnTypeEvent::EKind>(iKind)));
}

void qnTypeManager::Complete(qnType* iType) {
  // Makes the event go out once: closing a reopened namespace comes here again and must not
  // announce it a second time.
  if (iType->m_Complete) return;
  iType->m_Complete = true;
  Announce(iType, qnTypeEvent::kTypeCreated);
}

// Registers a new type in iOwner and opens its declaration. A forward declaration of the same
// name gives way to it.
qnType* qnTypeManager::Begin(qnType* iType, qnClassType* iOwner, int iKind) {
  // Holds a reference from the start, so that the failing returns below free a new type that
  // nobody else holds.
  qnTypePtr keep(iType);
  if (!iOwner || !ValidName(iType->GetName())) return nullptr;
  if (qnType* existing = iOwner->GetInnerType(iType->GetName())) {
    if (!qnDynamicCast<qnIncompleteType>(existing)) return nullptr;
    // No removal event is sent here. The qualified types over the old declaration go with it, so a
    // text such as "T*" is built afresh over the new type.
    Unregister(existing);
  }
  if (!Register(iType, iOwner)) return nullptr;
  m_Scopes.push_back(Scope{iType, iKind, true});
  return iType;
}

qnType* qnTypeManager::End(int iKind) {
  // Only the innermost declaration can be closed, and only by its own kind; otherwise the stack
  // stays as it is and null comes back.
  if (m_Scopes.empty() || m_Scopes.back().kind != iKind) return nullptr;
  qnType* type = m_Scopes.back().type;
  m_Scopes.pop_back();
  Complete(type);
  return type;
}

qnNamespaceType* qnTypeManager::BeginNamespace(const char* iName) {
  qnClassType* owner = CurrentScope();
  // A namespace may sit only in another namespace, so this fails while a class is open.
  if (!owner->IsNamespace() || !ValidName(iName)) return nullptr;
  // An existing namespace is opened again instead of being declared twice. A forward declaration
  // passes this point and is replaced by Begin.
  if (qnType* existing = owner->GetInnerType(iName)) {
    if (existing->IsNamespace()) return BeginNamespace(existing);
    if (!qnDynamicCast<qnIncompleteType>(existing)) return nullptr;
  }
  return static_cast<qnNamespaceType*>(Begin(new qnNamespaceType(m_Context, iName), owner, kScopeNamespace));
}

qnNamespaceType* qnTypeManager::BeginNamespace(qnType* iNamespace) {
  if (!iNamespace || !iNamespace->IsNamespace() || !iNamespace->IsRegistered() || iNamespace->GetContext() != m_Context)
    return nullptr;
  m_Scopes.push_back(Scope{iNamespace, kScopeNamespace, false});
  return static_cast<qnNamespaceType*>(iNamespace);
}

qnNamespaceType* qnTypeManager::EndNamespace() { return static_cast<qnNamespaceType*>(End(kScopeNamespace)); }

qnClassType* qnTypeManager::BeginClass(const char* iName, qnType* iParent, size_t iSize, qnType* iOwner,
                                       qnCreator iCreator, unsigned int iFlags) {
  qnClassType* parent = nullptr;
  if (iParent) {
    // The namespace test stands apart because namespaces are of class kind as well and would pass
    // as a parent.
    if (!IsClassKind(iParent) || iParent->IsNamespace() || iParent->GetContext() != m_Context) return nullptr;
    parent = static_cast<qnClassType*>(iParent);
  }
  if (!ValidName(iName)) return nullptr;
  auto* type = new qnClassType(m_Context, iName, parent, iSize);
  type->m_Creator = iCreator;
  // The bit is masked out because IsNamespace reads it, and BeginNamespace casts a type that
  // carries it to qnNamespaceType.
  type->AddFlags(iFlags & ~kTypeNamespace);
  return static_cast<qnClassType*>(Begin(type, ResolveOwner(iOwner), kScopeClass));
}

qnClassType* qnTypeManager::EndClass() { return static_cast<qnClassType*>(End(kScopeClass)); }

qnEnumType* qnTypeManager::BeginEnum(const char* iName, qnType* iOwner) {
  if (!ValidName(iName)) return nullptr;
  return static_cast<qnEnumType*>(Begin(new qnEnumType(m_Context, iName), ResolveOwner(iOwner), kScopeEnum));
}

qnEnumType* qnTypeManager::EndEnum() { return static_cast<qnEnumType*>(End(kScopeEnum)); }

qnFlagType* qnTypeManager::BeginFlags(const char* iName, qnType* iOwner) {
  if (!ValidName(iName)) return nullptr;
  return static_cast<qnFlagType*>(Begin(new qnFlagType(m_Context, iName), ResolveOwner(iOwner), kScopeFlags));
}

qnFlagType* qnTypeManager::EndFlags() { return static_cast<qnFlagType*>(End(kScopeFlags)); }

qnType* qnTypeManager::BeginCustomType(qnType* iType, qnType* iOwner) {
  // Refusing a registered type keeps one object from standing under two names.
  if (!iType || iType->IsRegistered() || iType->GetContext() != m_Context) return nullptr;
  return Begin(iType, ResolveOwner(iOwner), kScopeCustom);
}

qnType* qnTypeManager::EndCustomType(qnType* iType) {
  // The type must be the innermost declaration; End then also checks that it was opened as a
  // custom type.
  if (!iType || m_Scopes.empty() || m_Scopes.back().type != iType) return nullptr;
  return End(kScopeCustom);
}

bool qnTypeManager::CompleteType(qnType* iType) {
  if (!iType || !iType->IsRegistered() || iType->GetContext() != m_Context) return false;
  // A forward declaration is completed only by declaring the real type, which takes its place in
  // Begin.
  if (qnDynamicCast<qnIncompleteType>(iType)) return false;
  Complete(iType);
  return true;
}

qnIncompleteType* qnTypeManager::DeclareIncompleteType(const char* iName, qnType* iOwner) {
  qnClassType* owner = ResolveOwner(iOwner);
  // Any type of that name in the owner makes this fail, an earlier forward declaration included.
  if (!owner || !ValidName(iName) || owner->GetInnerType(iName)) return nullptr;
  auto* type = new qnIncompleteType(m_Context, iName);
  Register(type, owner);
  // Sent although the type stays incomplete; the type that later replaces it sends its own event
  // when it is completed.
  Announce(type, qnTypeEvent::kTypeCreated);
  return type;
}

// Takes a type out of every list without telling anyone; drops the manager's reference.
void qnTypeManager::Unregister(qnType* iType) {
  if (IsClassKind(iType)) {
    // Inner types go first, from the back. Each call takes its type out of m_InnerTypes through
    // m_Owner, and that is what ends the loop.
    auto* type = static_cast<qnClassType*>(iType);
    while (!type->m_InnerTypes.empty()) Unregister(type->m_InnerTypes.back());
  }
  if (qnClassType* owner = iType->m_Owner) {
    auto& inner = owner->m_InnerTypes;
    inner.erase(std::remove(inner.begin(), inner.end(), iType), inner.end());
    qnType* const* indexed = owner->m_InnerByName.Find(iType->m_Name);
    if (indexed && *indexed == iType) owner->m_InnerByName.Erase(iType->m_Name);
  }
  // Closes an open declaration of this type without completing it, so the stack keeps no pointer
  // to a type that may be freed below.
  m_Scopes.erase(
      std::remove_if(m_Scopes.begin(), m_Scopes.end(), [iType](const Scope& scope) { return scope.type == iType; }),
      m_Scopes.end());
  // Each name views its own qualified type, which stays until its entry goes.
  std::vector<std::string_view> qualified;
  m_Qualified.ForEach([iType, &qualified](std::string_view iName, const qnTypePtr& iQualified) {
    if (static_cast<qnQualifiedType*>(iQualified.Get())->GetBaseType() == iType) qualified.push_back(iName);
  });
  // Erased after the walk and not within it, so that the table does not change under ForEach.
  for (std::string_view name : qualified) m_Qualified.Erase(name);
  // Must come before Release, which can free the string that the key views.
  m_Types.Erase(iType->m_CompleteName);
  ForgetLookups();
  iType->m_Registered = false;
  iType->m_Owner = nullptr;
  // May delete the type, so nothing may use iType afterwards unless the caller holds a reference,
  // as UnregisterType does.
  iType->Release();
}

bool qnTypeManager::UnregisterType(qnType* iType) {
  if (!iType || !iType->IsRegistered() || iType->GetContext() != m_Context || iType == m_Global) return false;
  // The primitives and the global namespace stay for as long as the manager does.
  if (std::find(m_Primitives.begin(), m_Primitives.end(), iType) != m_Primitives.end()) return false;
  qnType* const* found = m_Types.Find(iType->m_CompleteName);
  if (!found || *found != iType) return false;
  // Keeps the type alive through the event and through Unregister, which gives up the manager's
  // reference.
  qnTypePtr keep(iType);
  // Inner types go first, each announced while its owner is still in place.
  if (IsClassKind(iType)) {
    auto* type = static_cast<qnClassType*>(iType);
    while (!type->m_InnerTypes.empty()) UnregisterType(type->m_InnerTypes.back());
    // The signature and member objects stay allocated in the manager; the cleared flag is how a
    // holder of a pointer learns that they are gone.
    for (qnSignature* head : type->m_Functions.m_Heads)
      for (qnSignature* signature = head; signature; signature = signature->m_NextOverload)
        signature->m_Registered = false;
    for (qnMember* member : type->m_Members) member->m_Registered = false;
  }
  Announce(iType, qnTypeEvent::kTypeRemoved);
  // A listener may have unregistered the type during the announcement; a second pass would release
  // the manager's reference twice.
  if (iType->IsRegistered()) Unregister(iType);
  return true;
}

// ---- values

bool qnTypeManager::DeclareEnumValue(const char* iName, int iValue, qnType* iEnum) {
  qnEnumType* type = qnEnumType::DynamicCast(iEnum);
  if (!type || type->GetContext() != m_Context) return false;
  return type->AddValue(iName, iValue);
}

bool qnTypeManager::DeclareFlagsValue(const char* iName, unsigned int iValue, qnType* iFlags) {
  qnFlagType* type = qnFlagType::DynamicCast(iFlags);
  if (!type || type->GetContext() != m_Context) return false;
  return type->AddValue(iName, iValue);
}

// ---- functions

qnFunctionList* qnTypeManager::FunctionsOf(qnType* iOwner, bool* oValid) {
  *oValid = true;
  // No owner selects the manager's list of free functions. Passing the global namespace selects
  // that namespace's own list instead, so the two do not mix.
  if (!iOwner) return &m_FreeFunctions;
  if (!IsClassKind(iOwner) || !iOwner->IsRegistered() || iOwner->GetContext() != m_Context) {
    *oValid = false;
    return nullptr;
  }
  return &static_cast<qnClassType*>(iOwner)->m_Functions;
}

const qnFunctionList* qnTypeManager::FunctionsOf(qnType* iOwner) const {
  bool valid = false;
  return const_cast<qnTypeManager*>(this)->FunctionsOf(iOwner, &valid);
}

qnSignature* qnTypeManager::DeclareCFunction(const char* iText, const qnFunctionPtr& iFunction,
                                             qnFunctionPtr::ECallType iCallType, qnType* iOwner, unsigned int iAccess) {
  bool valid = false;
  qnFunctionList* functions = FunctionsOf(iOwner, &valid);
  if (!valid) return nullptr;
  // The parser works with this manager. A text it rejects returns null here, before anything has
  // been stored.
  std::unique_ptr<qnSignature> signature = qnDeclarationParser(*this).Parse(iText);
  if (!signature) return nullptr;
  // Namespaces own functions but have no methods, so a virtual declaration is refused there and
  // for free functions, and kSignatureMethod is set only inside a class.
  const bool inClass = iOwner && !iOwner->IsNamespace();
  if ((signature->m_Flags & kSignatureVirtual) && !inClass) return nullptr;
  if (inClass) signature->m_Flags |= kSignatureMethod;
  signature->m_Owner = iOwner;
  signature->m_Function = iFunction;
  signature->m_CallType = iCallType;
  signature->m_Access = iAccess;
  signature->m_Registered = true;
  qnSignature* declared = signature.get();
  // The manager owns the signature from here on, while the function list only refers to it.
  // Removing a function leaves this entry alone, so the object lasts until the manager is
  // destroyed.
  m_Signatures.push_back(std::move(signature));
  functions->Add(declared);
  return declared;
}

qnSignature* qnTypeManager::GetFunction(const char* iName, qnType* iOwner) const {
  const qnFunctionList* functions = FunctionsOf(iOwner);
  return functions ? functions->Find(iName) : nullptr;
}

unsigned int qnTypeManager::GetFunctionCount() const { return m_FreeFunctions.GetCount(); }
qnSignature* qnTypeManager::GetFunctionByIndex(unsigned int iIndex) const { return m_FreeFunctions.GetByIndex(iIndex); }

void qnTypeManager::ForgetAccessors(qnClassType*) {
  // Accessors are found by name, possibly in a parent class: any member may have used the
  // removed function.
  for (auto& member : m_Members) member->m_ExReady = false;
}

bool qnTypeManager::RemoveFunction(const char* iName, qnType* iOwner) {
  bool valid = false;
  qnFunctionList* functions = FunctionsOf(iOwner, &valid);
  qnSignature* head = functions ? functions->Find(iName) : nullptr;
  if (!head) return false;
  // Walks the overloads while they are still linked, before RemoveChain alters the list.
  for (qnSignature* signature = head; signature; signature = signature->m_NextOverload) signature->m_Registered = false;
  functions->RemoveChain(head);
  ForgetAccessors(static_cast<qnClassType*>(iOwner));
  return true;
}

bool qnTypeManager::RemoveFunction(qnSignature* iSignature) {
  // Takes out a single overload, where the form by name removes the whole chain. The flag turns
  // away a signature that was removed before.
  if (!iSignature || !iSignature->m_Registered) return false;
  bool valid = false;
  qnFunctionList* functions = FunctionsOf(iSignature->m_Owner.Get(), &valid);
  if (!functions || !functions->Remove(iSignature)) return false;
  iSignature->m_Registered = false;
  ForgetAccessors(iSignature->GetOwner());
  return true;
}

// ---- members

qnMember* qnTypeManager::DeclareProperty(const char* iName, const char* iGetterName, const char* iSetterName,
                                         unsigned int iFlags, qnType* iClass, const char* iTypeText,
                                         qnMemberCallback iCallback, const char* iDescription, bool iGetterEmulated,
                                         bool iSetterEmulated) {
  if (!IsClassKind(iClass) || iClass->IsNamespace() || !iClass->IsRegistered() || iClass->GetContext() != m_Context)
    return nullptr;
  auto* owner = static_cast<qnClassType*>(iClass);
  // A getter name is required, while a missing setter is accepted and stored as an empty name.
  if (!ValidName(iName) || !iGetterName || !*iGetterName || !owner->GetSelfMemberIterator(iName).IsEnd())
    return nullptr;
  qnType* type = nullptr;
  // A type text decides when it is given, and the getter is then not looked up, so it may be
  // declared later. Without one the type is the getter's return type, so the getter must already
  // exist.
  if (iTypeText && *iTypeText) {
    type = GetType(iTypeText);
  } else if (qnSignature* getter = owner->GetMethod(iGetterName)) {
    type = getter->GetReturnType();
  }
  if (!type) return nullptr;

  std::unique_ptr<qnMember> member(new qnMember());
  member->m_Name = iName;
  member->m_Owner = owner;
  member->m_Type = type;
  // The property bit is forced on here and masked out in DeclareMember, so it tells the two kinds
  // apart whatever flags the caller passes.
  member->m_Flags = iFlags | kMemberProperty | (iGetterEmulated ? unsigned(kMemberGetterEmulated) : 0u) |
                    (iSetterEmulated ? unsigned(kMemberSetterEmulated) : 0u);
  member->m_Description = iDescription ? iDescription : "";
  member->m_GetterName = iGetterName;
  member->m_SetterName = iSetterName ? iSetterName : "";
  member->m_Callback = iCallback;
  member->m_Registered = true;
  qnMember* declared = member.get();
  m_Members.push_back(std::move(member));
  owner->m_Members.push_back(declared);
  return declared;
}

qnMember* qnTypeManager::DeclareMember(const char* iName, const char* iTypeText, size_t iOffset, unsigned int iFlags,
                                       qnType* iClass) {
  if (!IsClassKind(iClass) || iClass->IsNamespace() || !iClass->IsRegistered() || iClass->GetContext() != m_Context)
    return nullptr;
  auto* owner = static_cast<qnClassType*>(iClass);
  if (!ValidName(iName) || !owner->GetSelfMemberIterator(iName).IsEnd()) return nullptr;
  // A null text finds no type, so the declaration fails without storing anything.
  qnType* type = GetType(iTypeText);
  if (!type) return nullptr;

  std::unique_ptr<qnMember> member(new qnMember());
  member->m_Name = iName;
  member->m_Owner = owner;
  member->m_Type = type;
  member->m_Flags = iFlags & ~kMemberProperty;
  member->m_Offset = iOffset;
  member->m_Registered = true;
  qnMember* declared = member.get();
  // The manager owns the member; the class list below holds a bare pointer in order of
  // declaration.
  m_Members.push_back(std::move(member));
  owner->m_Members.push_back(declared);
  return declared;
}

bool qnTypeManager::RemoveMember(qnType* iClass, unsigned int iIndex) {
  if (!IsClassKind(iClass) || !iClass->IsRegistered() || iClass->GetContext() != m_Context) return false;
  auto& members = static_cast<qnClassType*>(iClass)->m_Members;
  if (iIndex >= members.size()) return false;
  // The member object stays with the manager, marked as gone. Later members move down by one, so
  // after removing index 1 the former index 2 is found at 1.
  members[iIndex]->m_Registered = false;
  members.erase(members.begin() + iIndex);
  return true;
}

}  // namespace Quarn
