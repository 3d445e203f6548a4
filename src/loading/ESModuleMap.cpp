/*
 * Keeps the modules of a world and answers the engine's requests about them: static imports,
 * import() and import.meta. A load turns a specifier into a canonical file key or a namespace key,
 * returns the record already under that key, or compiles and enters a new one. Instantiate first
 * fetches the graph under a module, filling each record's links, and then has the engine link it;
 * ResolveImport only looks those links up. The engine's callbacks get just a context, so they
 * reach their map through ModuleMapOf and their record through Find. Failures travel as a pending
 * engine exception beside a null, false or empty result.
 */
#include "loading/ESModuleMap.h"

#include <cctype>

#include "ES/ModulePaths.h"
#include "ES/V8Binder.h"
#include "ES/V8World.h"
#include "common/ESLayout.h"
#include "common/ESLog.h"
#include "common/ESMessages.h"
#include "dispatch/V8Template.h"
#include "engine/ESHandles.h"
#include "loading/ModuleResolution.h"

namespace ES {

namespace {

const char* const kSource = "ESModules";
// Prefix of the byKey_ entries of namespace modules, so that a namespace and a file share the one
// map without their keys meeting: A::B is kept under "namespace:A::B".
const char kNamespaceKey[] = "namespace:";
// A graph of more modules than this is refused: scripts may be hostile, and each module costs
// the world memory until it is disposed.
const size_t kMaxModules = 100000;

// An empty handle, a value that is not a string and a failed conversion give the empty string. The
// length is passed along, so a zero byte inside the text survives, and Load relies on that to
// refuse such specifiers.
std::string Utf8(v8::Isolate* isolate, v8::Local<v8::Value> value) {
  if (value.IsEmpty() || !value->IsString()) return std::string();
  v8::String::Utf8Value text(isolate, value);
  return *text ? std::string(*text, text.length()) : std::string();
}

// Text the engine does not take as a string becomes the empty string, so callers always have a
// usable handle and need no check.
v8::Local<v8::String> V8Text(v8::Isolate* isolate, const std::string& text) {
  v8::Local<v8::String> result;
  if (!v8::String::NewFromUtf8(isolate, text.data(), v8::NewStringType::kNormal, static_cast<int>(text.size()))
           .ToLocal(&result))
    return v8::String::Empty(isolate);
  return result;
}

// Only leaves the exception pending in the isolate; the caller still has to return its null, false
// or empty result at once for the engine or the enclosing try-catch to see it.
void ThrowError(v8::Isolate* isolate, const std::string& text) {
  isolate->ThrowException(v8::Exception::Error(V8Text(isolate, text)));
}

// "Cannot find module 'x' imported from y:3:21", the site as far as it is known.
void ThrowNotFound(v8::Isolate* isolate, const std::string& specifier, const ImportSite& site) {
  std::string shown;
  // A zero byte is written as a backslash and a 0, so the message shows the whole specifier and
  // makes the odd byte visible.
  for (char c : specifier) shown += c == '\0' ? std::string("\\0") : std::string(1, c);
  if (site.importer.empty())
    ThrowError(isolate, messages::Fill(messages::kCannotFindModule, {shown}));
  else if (site.line <= 0)
    ThrowError(isolate, messages::Fill(messages::kCannotFindModuleImportedFrom, {shown, site.importer}));
  else
    ThrowError(isolate, messages::Fill(messages::kCannotFindModuleImportedFromAt,
                                       {shown, site.importer, std::to_string(site.line), std::to_string(site.column)}));
}

// A complete name as the binder writes them: identifiers joined with "::".
bool IsCompleteName(const std::string& name) {
  if (name.empty()) return false;
  // True where an identifier has to begin: at the start and after each "::". It is what refuses a
  // leading digit, a leading "::" and an empty part between two separators.
  bool atStart = true;
  for (size_t i = 0; i < name.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    // For "A::B" the A clears atStart, the "::" is skipped as a pair and sets it again, and B
    // clears it: complete. A single colon, as in "A:B", falls through to the check below and is
    // refused.
    if (c == ':' && i + 1 < name.size() && name[i + 1] == ':' && !atStart) {
      ++i;
      atStart = true;
      continue;
    }
    if (!(std::isalnum(c) || c == '_' || c == '$') || (atStart && std::isdigit(c))) return false;
    atStart = false;
  }
  // Still at a start here means the name ended in "::", as "A::" does.
  return !atStart;
}

// Called by the engine for each import while InstantiateModule runs. It loads nothing: the
// specifier is converted just as Fetch converted it, so the text matches the key in the referrer's
// links.
v8::MaybeLocal<v8::Module> ResolveImport(v8::Local<v8::Context> context, v8::Local<v8::String> specifier,
                                         v8::Local<v8::FixedArray>, v8::Local<v8::Module> referrer) {
  v8::Isolate* isolate = context->GetIsolate();
  ModuleMap* map = ModuleMapOf(context);
  ModuleRecord* record = map ? map->Find(referrer) : nullptr;
  const std::string text = Utf8(isolate, specifier);
  if (record) {
    auto link = record->links.find(text);
    if (link != record->links.end()) return link->second->module.Get(isolate);
  }
  // Only a graph linked without its fetch gets here.
  ThrowNotFound(isolate, text, ImportSite{record ? record->name : std::string(), 0, 0});
  return v8::MaybeLocal<v8::Module>();
}

// A native namespace's module takes the namespace object's members as they are when it is
// evaluated, right after its first import linked it.
v8::MaybeLocal<v8::Value> EvaluateNamespace(v8::Local<v8::Context> context, v8::Local<v8::Module> module) {
  // The export names were fixed when LoadNamespace created the module, but the values are read
  // only now. A member replaced in between is exported with its new value; one added in between is
  // not exported.
  v8::Isolate* isolate = context->GetIsolate();
  ModuleMap* map = ModuleMapOf(context);
  ModuleRecord* record = map ? map->Find(module) : nullptr;
  if (!record || record->exports.IsEmpty()) {
    ThrowError(isolate, messages::kTheNativeNamespaceOfThisModuleIsGone);
    return v8::MaybeLocal<v8::Value>();
  }
  v8::Local<v8::Object> exports = record->exports.Get(isolate);
  for (const std::string& name : record->exportNames) {
    v8::Local<v8::Value> value;
    // LoadNamespace adds "default" when the object has no such member; that added name stands for
    // the namespace object itself.
    if (name == "default" && !exports->HasOwnProperty(context, V8Text(isolate, name)).FromMaybe(false))
      value = exports;
    else if (!exports->Get(context, V8Text(isolate, name)).ToLocal(&value))
      return v8::MaybeLocal<v8::Value>();
    // The engine accepts only names declared when the synthetic module was created, which is why
    // record->exportNames and the list given to CreateSyntheticModule must hold the same names.
    if (module->SetSyntheticModuleExport(isolate, V8Text(isolate, name), value).IsNothing())
      return v8::MaybeLocal<v8::Value>();
  }
  // The engine expects a promise from a synthetic module's evaluation. Nothing here is
  // asynchronous, so it is resolved before it is returned.
  v8::Local<v8::Promise::Resolver> done;
  if (!v8::Promise::Resolver::New(context).ToLocal(&done) || done->Resolve(context, v8::Undefined(isolate)).IsNothing())
    return v8::MaybeLocal<v8::Value>();
  return done->GetPromise();
}

void InitializeImportMeta(v8::Local<v8::Context> context, v8::Local<v8::Module> module, v8::Local<v8::Object> meta) {
  ModuleMap* map = ModuleMapOf(context);
  ModuleRecord* record = map ? map->Find(module) : nullptr;
  // A module the map does not know keeps an import.meta without url; no error is thrown.
  if (!record) return;
  v8::Isolate* isolate = context->GetIsolate();
  meta->CreateDataProperty(context, v8::String::NewFromUtf8Literal(isolate, "url"), V8Text(isolate, record->url))
      .FromMaybe(false);
}

// The handler that turns the fulfilled evaluation of an imported module into its namespace.
void GiveNamespace(const v8::FunctionCallbackInfo<v8::Value>& info) { info.GetReturnValue().Set(info.Data()); }

// Positions in the array that carries an import() from ImportDynamically to RunDynamicImport,
// since a function has room for one data value. The order must match the initializer of fields
// there; kImportFields stays last, as it is the count.
enum DynamicImportField {
  kImportResolver,
  kImportSpecifier,
  kImportReferrer,
  kImportLine,
  kImportColumn,
  kImportFields
};

// False, with an error thrown, for a module in the middle of its own evaluation: the engine
// takes evaluating it again for a broken invariant and ends the process.
bool IsEvaluable(v8::Isolate* isolate, const ModuleRecord* record) {
  // This happens when a module imports itself, or a module that is waiting on it, while its own
  // code is still running.
  if (record->module.Get(isolate)->GetStatus() != v8::Module::kEvaluating) return true;
  ThrowError(isolate, messages::Fill(messages::kTheModuleIsImportedWhileItsEvaluationRuns, {record->name}));
  return false;
}

// The import itself, as a microtask of its own: it runs once the importing code has returned to
// the engine, never inside the call that asked for it.
void RunDynamicImport(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Isolate* isolate = info.GetIsolate();
  v8::HandleScope handles(isolate);
  v8::Local<v8::Context> context = isolate->GetCurrentContext();
  v8::Local<v8::Array> data = info.Data().As<v8::Array>();
  v8::Local<v8::Value> field[kImportFields];
  for (int index = 0; index < kImportFields; ++index)
    if (!data->Get(context, index).ToLocal(&field[index])) return;
  v8::Local<v8::Promise::Resolver> resolver = field[kImportResolver].As<v8::Promise::Resolver>();
  // Everything from here on reports failure by throwing, and this catches it so that the promise
  // can be rejected with the same value.
  v8::TryCatch tryCatch(isolate);
  const std::string referrer = Utf8(isolate, field[kImportReferrer]);
  ImportSite site{referrer.empty() ? std::string("<anonymous>") : referrer,
                  field[kImportLine]->Int32Value(context).FromMaybe(0),
                  field[kImportColumn]->Int32Value(context).FromMaybe(0)};
  ModuleMap* map = ModuleMapOf(context);
  ModuleRecord* record = nullptr;
  v8::Local<v8::Value> evaluation;
  // The chain stops at the first step that fails, with that step's exception pending. The order
  // matters: a module has to be linked before the engine may evaluate it.
  if (!map) {
    ThrowError(isolate, messages::kModulesCanNotBeImportedOutsideAWorld);
  } else if ((record = map->Load(context, Utf8(isolate, field[kImportSpecifier]), ImportingFolder(referrer), site)) &&
             map->Instantiate(context, record) && IsEvaluable(isolate, record) &&
             record->module.Get(isolate)->Evaluate(context).ToLocal(&evaluation)) {
    v8::Local<v8::Module> module = record->module.Get(isolate);
    v8::Local<v8::Function> give;
    v8::Local<v8::Promise> namespaceGiven;
    // Evaluate gives a promise that may settle later, when the module awaits at its top level.
    // Only a fulfilment handler is attached, so a rejected evaluation passes through
    // namespaceGiven and rejects the import with the module's own error.
    if (evaluation->IsPromise() &&
        v8::Function::New(context, GiveNamespace, module->GetModuleNamespace()).ToLocal(&give) &&
        evaluation.As<v8::Promise>()->Then(context, give).ToLocal(&namespaceGiven)) {
      resolver->Resolve(context, namespaceGiven).FromMaybe(false);
      return;
    }
  }
  // Execution that was terminated must not go on to run more script, so the promise is then left
  // unsettled.
  if (tryCatch.HasTerminated() || !tryCatch.HasCaught()) return;
  v8::Local<v8::Value> thrown = tryCatch.Exception();
  // The exception is taken out of the try-catch before Reject, which calls into the engine again.
  tryCatch.Reset();
  resolver->Reject(context, thrown).FromMaybe(false);
}

// Only prepares the import: it makes the promise, packs what the task will need and queues the
// task. An empty result means an exception is pending; errors of the import itself arrive later,
// as a rejection.
v8::MaybeLocal<v8::Promise> ImportDynamically(v8::Local<v8::Context> context, v8::Local<v8::Data>,
                                              v8::Local<v8::Value> resourceName, v8::Local<v8::String> specifier,
                                              v8::Local<v8::FixedArray>) {
  v8::Isolate* isolate = context->GetIsolate();
  v8::EscapableHandleScope handles(isolate);
  v8::Local<v8::Promise::Resolver> resolver;
  if (!v8::Promise::Resolver::New(context).ToLocal(&resolver)) return v8::MaybeLocal<v8::Promise>();
  // The position of the import() call, for the message when its module is not found; the
  // microtask that imports has no script on its stack.
  int line = 0, column = 0;
  v8::Local<v8::StackTrace> stack = v8::StackTrace::CurrentStackTrace(isolate, 1);
  if (stack->GetFrameCount() > 0) {
    v8::Local<v8::StackFrame> frame = stack->GetFrame(isolate, 0);
    line = frame->GetLineNumber();
    column = frame->GetColumn();
  }
  // Code without a string as its resource name gets an empty referrer, which RunDynamicImport
  // shows as <anonymous>.
  v8::Local<v8::Value> referrer = resourceName;
  if (!referrer->IsString()) referrer = v8::String::Empty(isolate);
  v8::Local<v8::Value> fields[kImportFields] = {resolver, specifier, referrer, v8::Integer::New(isolate, line),
                                                v8::Integer::New(isolate, column)};
  v8::Local<v8::Array> data = v8::Array::New(isolate, fields, kImportFields);
  v8::Local<v8::Function> task;
  if (!v8::Function::New(context, RunDynamicImport, data).ToLocal(&task)) return v8::MaybeLocal<v8::Promise>();
  isolate->EnqueueMicrotask(task);
  // The promise has to be escaped, or its handle would end with this function's handle scope.
  return handles.Escape(resolver->GetPromise());
}

}  // namespace

// Takes ownership of the record and indexes it. The pointer returned stays good while the map
// lives: records_ may move its unique_ptrs as it grows, but not the records they own. A record
// whose key is still empty is left out of byKey_.
ModuleRecord* ModuleMap::Enter(std::unique_ptr<ModuleRecord> record, v8::Local<v8::Module> module) {
  v8::Isolate* isolate = world_->GetIsolate();
  record->module.Reset(isolate, module);
  ModuleRecord* entered = record.get();
  records_.push_back(std::move(record));
  if (!entered->key.empty()) byKey_[entered->key] = entered;
  byHash_.emplace(module->GetIdentityHash(), entered);
  return entered;
}

ModuleRecord* ModuleMap::Compile(v8::Local<v8::Context> context, const std::string& name,
                                 v8::Local<v8::String> source) {
  // The record gets no key, so a later import of the same file does not find it and makes a module
  // of its own.
  ModuleRecord* record = CompileNamed(context, name, source);
  if (!record) return nullptr;
  // A name that already is a URL is kept; any other is taken as a path from the current folder and
  // turned into a file URL.
  if (name.find("://") != std::string::npos)
    record->url = name;
  else
    record->url = FileURLOfPath(NormalizedPath(CurrentFolder(), name));
  record->folder = ImportingFolder(name);
  return record;
}

ModuleRecord* ModuleMap::CompileNamed(v8::Local<v8::Context> context, const std::string& name,
                                      v8::Local<v8::String> source) {
  v8::Isolate* isolate = context->GetIsolate();
  // Checked before compiling, so that a graph over the limit costs no further module.
  if (records_.size() >= kMaxModules) {
    ThrowError(isolate, messages::Fill(messages::kTooManyModulesInThisWorld, {std::to_string(kMaxModules)}));
    return nullptr;
  }
  // The last argument marks the source as a module, which CompileModule requires; an origin for a
  // classic script would not do.
  v8::ScriptOrigin origin(isolate, V8Text(isolate, name), 0, 0, false, -1, v8::Local<v8::Value>(), false, false, true);
  v8::ScriptCompiler::Source compiled(source, origin);
  v8::Local<v8::Module> module;
  if (!v8::ScriptCompiler::CompileModule(isolate, &compiled).ToLocal(&module)) return nullptr;
  auto record = std::make_unique<ModuleRecord>();
  record->name = name;
  return Enter(std::move(record), module);
}

// The canonical path is the identity of a file module: paths that come down to the same key share
// one record and are evaluated once. The specifier and site serve only the error messages.
ModuleRecord* ModuleMap::LoadFile(v8::Local<v8::Context> context, const std::string& path, const std::string& specifier,
                                  const ImportSite& site) {
  v8::Isolate* isolate = context->GetIsolate();
  const std::string key = CanonicalPath(path);
  auto found = byKey_.find(key);
  if (found != byKey_.end()) return found->second;
  MOXUnicodeString content;
  // A failed read of any kind is thrown as a module not found. Nothing has been entered yet, so a
  // later import tries the file again.
  if (!MOXReadTextStreamBase(MOXUnicodeString(key.c_str()), content)) {
    ThrowNotFound(isolate, specifier, site);
    return nullptr;
  }
  v8::Local<v8::String> source;
  if (!ToV8Source(isolate, content, &source, kSource)) {
    ThrowError(isolate, messages::Fill(messages::kTheSourceOfModuleIsTooLong, {specifier}));
    return nullptr;
  }
  ModuleRecord* record = CompileNamed(context, FileURLOfPath(key), source);
  if (!record) return nullptr;
  record->url = record->name;
  // CompileNamed entered the record before its key was known, so Enter skipped byKey_ and the
  // entry is made here. Without it each import of the file would compile another copy.
  record->key = key;
  record->folder = FolderOf(key);
  byKey_[key] = record;
  return record;
}

// The cheap check of the name comes first, so paths such as "lib/a.js" never reach the binder. A
// namespace that is not sealed yet does not count, and its name is then looked for as a file.
bool ModuleMap::IsCommittedNamespace(const std::string& name) const {
  if (!IsCompleteName(name)) return false;
  V8Binder* binder = world_->GetV8Binder();
  V8Template* record = binder ? binder->FindTemplate(name.c_str()) : nullptr;
  return record && record->IsNamespace() && record->IsSealed();
}

ModuleRecord* ModuleMap::LoadNamespace(v8::Local<v8::Context> context, const std::string& name) {
  v8::Isolate* isolate = context->GetIsolate();
  const std::string key = kNamespaceKey + name;
  auto found = byKey_.find(key);
  if (found != byKey_.end()) return found->second;
  // The binder is used without a check because Load calls this only after IsCommittedNamespace
  // found a template through it.
  v8::Local<v8::Object> exports = world_->GetV8Binder()->FindObjectPath(context->Global(), name.c_str());
  v8::Local<v8::Array> names;
  if (exports.IsEmpty() ||
      !exports->GetOwnPropertyNames(context, v8::SKIP_SYMBOLS, v8::KeyConversionMode::kConvertToString)
           .ToLocal(&names)) {
    ThrowError(isolate, messages::Fill(messages::kTheNamespaceIsNotPublishedUnderTheGlobalObject, {name}));
    return nullptr;
  }
  auto record = std::make_unique<ModuleRecord>();
  std::vector<v8::Local<v8::String>> exportNames;
  bool hasDefault = false;
  // Index keys arrive converted to strings, so they are exported too. The two lists are filled
  // side by side: one for the engine now, one for EvaluateNamespace later.
  for (uint32_t index = 0; index < names->Length(); ++index) {
    v8::Local<v8::Value> exportName;
    if (!names->Get(context, index).ToLocal(&exportName) || !exportName->IsString()) continue;
    record->exportNames.push_back(Utf8(isolate, exportName));
    hasDefault = hasDefault || record->exportNames.back() == "default";
    exportNames.push_back(exportName.As<v8::String>());
  }
  // The namespace object itself is the default export, unless it has a member of that name.
  if (!hasDefault) {
    record->exportNames.push_back("default");
    exportNames.push_back(v8::String::NewFromUtf8Literal(isolate, "default"));
  }
  v8::Local<v8::Module> module =
      v8::Module::CreateSyntheticModule(isolate, V8Text(isolate, name), exportNames, EvaluateNamespace);
  record->name = name;
  record->url = name;
  record->folder = CurrentFolder();
  record->key = key;
  record->exports.Reset(isolate, exports);
  // A namespace module imports nothing, so Fetch can pass it by.
  record->fetched = true;
  return Enter(std::move(record), module);
}

ModuleRecord* ModuleMap::Load(v8::Local<v8::Context> context, const std::string& specifier, const std::string& folder,
                              const ImportSite& site) {
  v8::Isolate* isolate = context->GetIsolate();
  // A zero byte would end the name early on its way to the file system: another file.
  if (specifier.find('\0') != std::string::npos) {
    ThrowNotFound(isolate, specifier, site);
    return nullptr;
  }
  // Each case that can name a module returns; a break means no module could be named and ends in
  // the not-found error below. Relative specifiers alone depend on the importing folder.
  switch (KindOfSpecifier(specifier)) {
    case SpecifierKind::kRelative:
      return LoadFile(context, NormalizedPath(folder, specifier), specifier, site);
    case SpecifierKind::kAbsolute:
      return LoadFile(context, NormalizedPath("/", specifier), specifier, site);
    case SpecifierKind::kFileURL: {
      const std::string path = PathOfFileURL(specifier);
      if (path.empty()) break;
      return LoadFile(context, NormalizedPath("/", path), specifier, site);
    }
    case SpecifierKind::kBare: {
      // A committed namespace wins over a file of the same name.
      if (IsCommittedNamespace(specifier)) return LoadNamespace(context, specifier);
      if (specifier.empty()) break;
      // Found as scripts are: along require.paths, then through the modules' indexes.
      MOXUnicodeString content, found;
      bool plain = true;
      // This call serves to find the path; content is dropped and LoadFile reads the file by its
      // key. A source listed in an index is found as the bundle that holds it, so two sources of
      // one bundle give the same module.
      if (!ReadJSInWebApp(*world_, MOXUnicodeString(specifier.c_str()), content, &found, &plain)) break;
      return LoadFile(context, NormalizedPath(CurrentFolder(), found.ConvertToChar()), specifier, site);
    }
  }
  ThrowNotFound(isolate, specifier, site);
  return nullptr;
}

bool ModuleMap::Fetch(v8::Local<v8::Context> context, ModuleRecord* root) {
  v8::Isolate* isolate = context->GetIsolate();
  // Depth first with a list of its own: a long chain of imports is no deep native recursion.
  std::vector<ModuleRecord*> pending{root};
  while (!pending.empty()) {
    ModuleRecord* record = pending.back();
    pending.pop_back();
    // A record can be queued more than once, when several modules import it before its turn comes;
    // later turns end here.
    if (record->fetched) continue;
    v8::Local<v8::Module> module = record->module.Get(isolate);
    v8::Local<v8::FixedArray> requests = module->GetModuleRequests();
    for (int index = 0; index < requests->Length(); ++index) {
      v8::Local<v8::ModuleRequest> request = requests->Get(context, index).As<v8::ModuleRequest>();
      const std::string specifier = Utf8(isolate, request->GetSpecifier());
      // The reference stays valid across Load, because entries of a std::map do not move. A
      // specifier requested twice by one module finds its link set and is not loaded again.
      ModuleRecord*& link = record->links[specifier];
      if (!link) {
        v8::Location where = module->SourceOffsetToLocation(request->GetSourceOffset());
        link = Load(context, specifier, record->folder,
                    ImportSite{record->name, where.GetLineNumber() + 1, where.GetColumnNumber() + 1});
        if (!link) {
          // The lookup above already made an entry holding null. It has to go, since ResolveImport
          // follows whatever link it finds.
          record->links.erase(specifier);
          return false;
        }
      }
      if (!link->fetched) pending.push_back(link);
    }
    // Means that this record's own imports have links; the modules they lead to may still be
    // pending. It also ends cycles: when a imports b and b imports a, b finds a fetched and does
    // not queue it again.
    record->fetched = true;
  }
  return true;
}

bool ModuleMap::Instantiate(v8::Local<v8::Context> context, ModuleRecord* root) {
  v8::Local<v8::Module> module = root->module.Get(context->GetIsolate());
  // A module past this state has been through linking, or is in it, and asking the engine again is
  // not needed. This is the usual path for a second import of the same module.
  if (module->GetStatus() != v8::Module::kUninstantiated) return true;
  return Fetch(context, root) && module->InstantiateModule(context, ResolveImport).FromMaybe(false);
}

ModuleRecord* ModuleMap::Find(v8::Local<v8::Module> module) const {
  v8::Isolate* isolate = world_->GetIsolate();
  // Identity hashes may collide, so the hash only narrows the search and comparing the handles
  // decides.
  auto range = byHash_.equal_range(module->GetIdentityHash());
  for (auto entry = range.first; entry != range.second; ++entry)
    if (entry->second->module.Get(isolate) == module) return entry->second;
  return nullptr;
}

ModuleMap* ModuleMapOf(v8::Local<v8::Context> context) {
  // The number of slots is checked first, because reading one the context does not have is a fatal
  // error in the engine.
  if (context.IsEmpty() || context->GetNumberOfEmbedderDataFields() <= kContextWorldSlot) return nullptr;
  v8::Local<v8::Value> data = context->GetEmbedderData(kContextWorldSlot);
  if (data.IsEmpty() || !data->IsExternal()) return nullptr;
  // The pointer passes through void*, so it must be read back as the type it was stored as:
  // whoever fills the slot has to store a World*, which is then cast down.
  V8World* world = static_cast<V8World*>(static_cast<World*>(data.As<v8::External>()->Value()));
  return world && world->GetLife() && world->GetLife()->IsAlive() ? &world->GetModuleMap() : nullptr;
}

// The hooks belong to the isolate and carry no world; each call finds its own from the context it
// is given.
void InstallModuleHooks(v8::Isolate* isolate) {
  isolate->SetHostImportModuleDynamicallyCallback(ImportDynamically);
  isolate->SetHostInitializeImportMetaObjectCallback(InitializeImportMeta);
}

Exception ExceptionOfValue(World* world, v8::Isolate* isolate, v8::Local<v8::Value> thrown) {
  v8::Local<v8::Message> message = v8::Exception::CreateMessage(isolate, thrown);
  // Without a message there is no position or stack to report, so the exception is built on null.
  if (message.IsEmpty()) return Exception(world, nullptr);
  Exception::Holder temporary(isolate, message);
  Exception result(world, &temporary);
  temporary.Reset();
  return result;
}

}  // namespace ES
