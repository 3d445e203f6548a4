// The modules of one world: one record per file (or native namespace) by its key, found again
// by the engine's module, and the engine's hooks through which modules and scripts import.
#pragma once

#include <v8.h>

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "ES/Exception.h"

namespace ES {

class V8World;
class World;

struct ModuleRecord {
  v8::Global<v8::Module> module;
  std::string name;    // the engine's resource name: the file:// URL of a file
  std::string url;     // import.meta.url
  std::string folder;  // where the module's imports resolve from
  std::string key;     // the map's key; empty for a module the host compiled
  // A native namespace's module: the namespace object and the names it exports.
  v8::Global<v8::Object> exports;
  std::vector<std::string> exportNames;
  // Each static import's module, by specifier, once the graph under the module was fetched.
  std::map<std::string, ModuleRecord*> links;
  bool fetched = false;
};

// Where an import was written, for the message of a module that is not found.
struct ImportSite {
  std::string importer;  // the importing module's or script's name; empty for a host's load
  int line = 0;          // 1-based; 0 when unknown
  int column = 0;
};

// Deleted with the isolate's lock held, before the world's context goes.
class ModuleMap {
 public:
  explicit ModuleMap(V8World* world) : world_(world) {}
  ModuleMap(const ModuleMap&) = delete;
  ModuleMap& operator=(const ModuleMap&) = delete;

  // Every call below runs in the world's context, under a try-catch of the caller's: a null
  // result leaves the exception pending there.

  // A module the host compiled from source under name.
  ModuleRecord* Compile(v8::Local<v8::Context> context, const std::string& name, v8::Local<v8::String> source);
  // The world's module of specifier as imported from folder at site: found in the map, or read,
  // compiled and entered.
  ModuleRecord* Load(v8::Local<v8::Context> context, const std::string& specifier, const std::string& folder,
                     const ImportSite& site);
  // Loads every module the graph under root imports, each once; false at the first that fails.
  bool Fetch(v8::Local<v8::Context> context, ModuleRecord* root);
  // Fetch, then the engine's linking of the graph; true when instantiated.
  bool Instantiate(v8::Local<v8::Context> context, ModuleRecord* root);
  ModuleRecord* Find(v8::Local<v8::Module> module) const;

 private:
  ModuleRecord* Enter(std::unique_ptr<ModuleRecord> record, v8::Local<v8::Module> module);
  // The module compiled and entered under name, its URL and folder left to the caller.
  ModuleRecord* CompileNamed(v8::Local<v8::Context> context, const std::string& name, v8::Local<v8::String> source);
  ModuleRecord* LoadFile(v8::Local<v8::Context> context, const std::string& path, const std::string& specifier,
                         const ImportSite& site);
  ModuleRecord* LoadNamespace(v8::Local<v8::Context> context, const std::string& name);
  bool IsCommittedNamespace(const std::string& name) const;

  V8World* world_;
  std::vector<std::unique_ptr<ModuleRecord>> records_;
  std::unordered_map<std::string, ModuleRecord*> byKey_;
  std::unordered_multimap<int, ModuleRecord*> byHash_;
};

// The module map of the world whose context this is; null outside a world.
ModuleMap* ModuleMapOf(v8::Local<v8::Context> context);

// The isolate's hooks for import() and import.meta; the same for every world of the isolate.
void InstallModuleHooks(v8::Isolate* isolate);

// An exception of world for a thrown value: its message, position and stack as the engine
// reports an uncaught error.
Exception ExceptionOfValue(World* world, v8::Isolate* isolate, v8::Local<v8::Value> thrown);

}  // namespace ES
