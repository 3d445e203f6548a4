// An ES module of a world: compiled from a name and a source (World::CompileModule) or loaded by
// specifier along the world's module paths (World::LoadModule), then instantiated, which finds
// and compiles every module it imports, and evaluated.
//
// Specifiers: "./x.mjs" and "../x.mjs" from the importing module's folder, "/abs/x.mjs" as given,
// "file:///abs/x.mjs", and bare names ("Geometry", "lib/x.mjs"): a namespace committed on the
// world's binder, imported as a module whose exports are the namespace object's members, else a
// file searched along require.paths and the modules' .index.mk as scripts are. Each file is one
// module per world, evaluated once however often it is imported. A module read from a file is
// named by its file:// URL (in errors, stacks, debuggers and profiles, and as import.meta.url).
#pragma once

#include "ES/ESExport.h"
#include "ES/ESForward.h"
#include "ES/Exception.h"
#include "ES/Object.h"
#include "ES/Promise.h"
#include "ES/Value.h"
#include "MOX/MOXUnicodeString.h"

namespace v8 {
class Module;
}

namespace ES {

class ES_EXPORT Module {
 public:
  typedef CopyablePersistent<v8::Module> Holder;

  // The engine's module states, and kNoModule for an unvalued handle.
  enum EStatus {
    kNoModule = -1,
    kUninstantiated = 0,
    kInstantiating = 1,
    kInstantiated = 2,
    kEvaluating = 3,
    kEvaluated = 4,
    kErrored = 5
  };

  explicit Module(World* world = nullptr);
  Module(World* world, Holder* module, const MOXUnicodeString& name);
  Module(const Module& other);
  Module& operator=(const Module& other);
  ~Module();

  void Clear();
  // Holds a module of a world that stands.
  bool IsValued() const;
  World* GetWorld() const { return world_; }
  // The file:// URL of a module read from a file, the host's name of a compiled one, the
  // namespace's complete name of a native one.
  MOXUnicodeString GetName() const { return name_; }
  EStatus GetStatus() const;

  // Finds, reads and compiles every module the graph imports, then links them. True once
  // instantiated (also when it already was); false, with exception filled, for a missing module
  // ("Cannot find module 'x' imported from y:line:column"), a syntax error in an imported module
  // (its own name, line and column) or a missing export.
  bool Instantiate(Exception* exception = nullptr);
  // Instantiates when needed, then runs the graph and the world's microtasks. The promise is
  // settled on return unless the graph awaits something that is not settled yet; a failure
  // rejects it and, when the rejection is known on return, fills exception too. Unvalued (naming
  // the world) when the module could not be instantiated.
  Promise Evaluate(Exception* exception = nullptr);
  // The module namespace object; unvalued (naming the world) before the module is instantiated.
  Object GetNamespace();
  // For a module in kErrored: what its evaluation threw, as a value and as an exception with the
  // thrower's position and stack. Unvalued otherwise.
  Value GetExceptionValue();
  Exception GetException();

 private:
  MOXUnicodeString name_;
  World* world_;
  v8::Isolate* isolate_;
  Holder* holder_;
};

}  // namespace ES
