// The world over one V8 context.
#pragma once

#include <v8.h>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "ES/ESExport.h"
#include "ES/World.h"

class MOXThreads;
namespace HX {
class Library;
}

namespace Quarn {
class qnType;
}

namespace ES {

class V8Universe;
class V8Binder;
class V8RecordPool;
class ModuleMap;
struct WorldLife;

class ES_EXPORT V8World : public World {
 public:
  // The destruction record of one native wrapper object, in its third internal field.
  struct V8DestructorInfos {
    uint32_t size = 0;                         // bytes charged to the isolate's external memory
    Quarn::qnType* type = nullptr;             // the class type
    void* object = nullptr;                    // the native instance
    void (*deleter)(void*) = nullptr;          // releases object; null leaves it with the host
    v8::Global<v8::Object>* handle = nullptr;  // the weak handle on the wrapper (in cell)
    bool external = false;                     // wrapped around an existing instance
    V8World* world = nullptr;                  // the world that lists the record until it is released
    V8DestructorInfos* previous = nullptr;     // the world's list of live records
    V8DestructorInfos* next = nullptr;
    v8::Global<v8::Object> cell;  // kept with the record: one allocation per wrapper
  };

  V8World(V8Universe* universe, const MOXUnicodeString& name);
  // Keeps its own handle on the adopted context and releases the caller's.
  V8World(V8Universe* universe, const MOXUnicodeString& name, v8::Persistent<v8::Context>* context);
  ~V8World() override;

  Object GetGlobal() override;
  Script Compile(const MOXUnicodeString& name, const MOXUnicodeString& source, Exception* exception) override;
  Value Evaluate(const MOXUnicodeString& source, Exception* exception) override;
  Binder* GetBinder() override;
  Universe* GetUniverse() override;
  void ProcessDebugMessages() override;
  void WaitForAsyncScripts() override;
  void RunMicrotasks() override;
  bool Dispose() override;

  virtual bool Initialize(Binder* declarationsFrom, bool createContext);

  // The binding cache of process.binding and the extension table of process.dlopen.
  Object GetBindingCache(const MOXUnicodeString& name);
  void SetBindingCache(const MOXUnicodeString& name, const Value& exports);
  void RegisterExtension(const MOXUnicodeString& name, v8::Persistent<v8::Object>* exports, HX::Library* library);
  v8::Persistent<v8::Object> FindExtension(const MOXUnicodeString& name);
  void AddAsyncScript(MOXThreads* thread);

  V8Universe* GetV8Universe() const { return universe_; }
  V8Binder* GetV8Binder() const { return binder_; }
  v8::Isolate* GetIsolate() const { return isolate_; }
  // The world's context, empty when the world has none (not initialised, or disposed).
  v8::Local<v8::Context> GetContext() const;
  unsigned int GetKernelContext() const { return kernelContext_; }
  // The engine's own Function constructor, as the world had it before host scripts ran; empty
  // before Initialize and after Dispose. Needs a scope on the isolate.
  v8::Local<v8::Function> GetFunctionConstructor(v8::Isolate* isolate) const;
  // Counted by the cells of the world's handles; says whether the world still stands. Valid for
  // as long as the world's object is.
  WorldLife* GetLife() const { return life_; }
  // After Dispose: the world is deleted with the last handle that names it (at once when none
  // does), so that handles never name freed memory.
  void HandOverToHandles();
  // Whether the calling thread initialised this world (only it may dispose it).
  bool IsOwnedByCallingThread() const;
  v8::Persistent<v8::Context>& GetAdoptedContext() { return adoptedContext_; }

  // The destruction records of the native objects alive in this world; the ones the engine has
  // not collected by Dispose are released there, each exactly once.
  void AddNativeObject(V8DestructorInfos* record) {
    record->previous = nullptr;
    record->next = nativeObjects_;
    if (nativeObjects_) nativeObjects_->previous = record;
    nativeObjects_ = record;
  }
  void RemoveNativeObject(V8DestructorInfos* record) {
    if (record->previous)
      record->previous->next = record->next;
    else if (nativeObjects_ == record)
      nativeObjects_ = record->next;
    if (record->next) record->next->previous = record->previous;
    record->previous = record->next = nullptr;
  }
  bool HoldsNativeObjects() const { return nativeObjects_ != nullptr; }
  // Where the records come from; made with the first.
  V8RecordPool& GetRecordPool();
  // The world's ES modules, by file; made with the first.
  ModuleMap& GetModuleMap();

 private:
  // Gives the world's thread-local key back to the host.
  void ReleaseThreadKey();
  void KeepFunctionConstructor();
  // The world's handles stop reaching it: on Dispose, before anything is taken down.
  void EndLife();

  struct ExtensionEntry {
    HX::Library* library = nullptr;
    v8::Persistent<v8::Object> exports;
  };

  v8::Persistent<v8::Object> bindingCache_;
  std::map<MOXUnicodeString, ExtensionEntry> extensions_;
  V8Universe* universe_;
  V8Binder* binder_;
  std::vector<MOXThreads*> asyncScripts_;
  unsigned int kernelContext_;
  unsigned int threadKey_;
  v8::Persistent<v8::Context> adoptedContext_;
  v8::Persistent<v8::Function> functionConstructor_;
  V8DestructorInfos* nativeObjects_ = nullptr;
  V8RecordPool* recordPool_ = nullptr;
  ModuleMap* modules_ = nullptr;
  v8::Isolate* isolate_;
  // Counted by the world until it is handed over; the handles' cells hold the life from then on.
  WorldLife* life_;
  bool holdsLife_;
};

}  // namespace ES
