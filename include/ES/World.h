// One named script context inside a universe, bound to the thread that created it.
#pragma once

#include "ES/ESExport.h"
#include "ES/ESForward.h"
#include "ES/Module.h"
#include "ES/Object.h"
#include "ES/Script.h"
#include "ES/Value.h"
#include "MOX/MOXUnicodeString.h"

namespace ES {

class ES_EXPORT World {
 public:
  World(const World& other) : name_(other.name_) {}
  World& operator=(const World& other) {
    name_ = other.name_;
    return *this;
  }

  virtual Object GetGlobal() = 0;
  // Compiles source under name; on a syntax error the result is unvalued (it keeps the name) and
  // exception, when given, is filled.
  virtual Script Compile(const MOXUnicodeString& name, const MOXUnicodeString& source, Exception* exception) = 0;
  // Compiles and runs source; an empty source gives undefined without compiling anything.
  virtual Value Evaluate(const MOXUnicodeString& source, Exception* exception) = 0;
  virtual Binder* GetBinder() = 0;
  virtual Universe* GetUniverse() = 0;
  virtual void ProcessDebugMessages() = 0;
  // Reaps the asynchronous script threads of this world until none is left.
  virtual void WaitForAsyncScripts() = 0;
  virtual void RunMicrotasks() = 0;
  virtual ~World() {}
  // Orderly shutdown, on the thread that created the world.
  virtual bool Dispose() = 0;

  MOXUnicodeString GetName() const { return name_; }

  // ES modules (ES/Module.h). CompileModule compiles source as a module named name (not entered
  // in the world's module map); its imports resolve from the folder of the file that name, a path
  // or a file:// URL, names. LoadModule gives the world's module of that specifier, resolved
  // from the current folder, read and compiled the first time. On failure the result is unvalued
  // (keeping the name) and exception, when given, is filled.
  Module CompileModule(const MOXUnicodeString& name, const MOXUnicodeString& source, Exception* exception);
  Module LoadModule(const MOXUnicodeString& specifier, Exception* exception);

  // The world of the calling thread's current isolate and context; null outside any world.
  static World* GetCurrent();

 protected:
  explicit World(const MOXUnicodeString& name) : name_(name) {}

 private:
  MOXUnicodeString name_;
};

}  // namespace ES
