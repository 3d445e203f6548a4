#include "shell/ESHModules.h"

#include <v8.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ES/Module.h"
#include "ES/Promise.h"
#include "engine/ESHandles.h"
#include "engine/ESScopes.h"
#include "loading/ESModuleMap.h"
#include "loading/ModuleResolution.h"

namespace ESH {

namespace {

// Rejections are kept from the first without a handler until a handler comes; more than this
// many at once are counted as one more of the same, the first ones are what is shown.
const size_t kKeptRejections = 64;

struct Rejection {
  v8::Global<v8::Promise> promise;
  v8::Global<v8::Value> reason;
};

std::vector<Rejection>& Rejections() {
  static std::vector<Rejection>* rejections = new std::vector<Rejection>();
  return *rejections;
}

void OnPromiseReject(v8::PromiseRejectMessage message) {
  v8::Local<v8::Promise> promise = message.GetPromise();
  v8::Isolate* isolate = promise->GetIsolate();
  std::vector<Rejection>& rejections = Rejections();
  if (message.GetEvent() == v8::kPromiseRejectWithNoHandler) {
    if (rejections.size() < kKeptRejections)
      rejections.push_back(
          Rejection{v8::Global<v8::Promise>(isolate, promise), v8::Global<v8::Value>(isolate, message.GetValue())});
  } else if (message.GetEvent() == v8::kPromiseHandlerAddedAfterReject) {
    for (auto entry = rejections.begin(); entry != rejections.end(); ++entry) {
      if (entry->promise.Get(isolate) == promise) {
        rejections.erase(entry);
        break;
      }
    }
  }
}

// Tracks the rejections of one run, from the module's load to the end of its evaluation.
class RejectionTracker {
 public:
  explicit RejectionTracker(v8::Isolate* isolate) : isolate_(isolate) {
    ES::IsolateScope scope(isolate_);
    isolate_->SetPromiseRejectCallback(OnPromiseReject);
  }
  ~RejectionTracker() {
    ES::IsolateScope scope(isolate_);
    isolate_->SetPromiseRejectCallback(nullptr);
    Rejections().clear();
  }
  RejectionTracker(const RejectionTracker&) = delete;
  RejectionTracker& operator=(const RejectionTracker&) = delete;

  // The first rejection left without a handler, other than that of the evaluation itself.
  bool TakeUnhandled(ES::World& world, const ES::Promise& evaluation, ES::Exception& error) {
    ES::WorldScope scope(&world);
    if (!scope.IsUsable()) return false;
    v8::Local<v8::Value> skipped;
    if (evaluation.IsValued()) skipped = ES::HeldValue(evaluation, isolate_);
    for (Rejection& rejection : Rejections()) {
      v8::Local<v8::Promise> promise = rejection.promise.Get(isolate_);
      if (!skipped.IsEmpty() && promise == skipped) continue;
      error = ES::ExceptionOfValue(&world, isolate_, rejection.reason.Get(isolate_));
      return true;
    }
    return false;
  }

 private:
  v8::Isolate* isolate_;
};

}  // namespace

bool IsModulePath(const MOXUnicodeString& path) {
  const std::string text = path.ConvertToChar();
  return text.size() >= 4 && text.compare(text.size() - 4, 4, ".mjs") == 0;
}

bool RunModuleFile(ES::World& world, const MOXUnicodeString& path, ES::Value& defaultExport, ES::Exception& error) {
  v8::Isolate* isolate = ES::WorldIsolate(&world);
  RejectionTracker tracker(isolate);
  // The file as found, by its absolute path: a name that is not is searched again otherwise.
  const std::string file = ES::NormalizedPath(ES::CurrentFolder(), path.ConvertToChar());
  ES::Module module = world.LoadModule(MOXUnicodeString(file.c_str()), &error);
  if (!module.IsValued()) return false;
  ES::Promise evaluation = module.Evaluate(&error);
  if (!evaluation.IsValued()) return false;
  if (evaluation.State() == ES::Promise::kPending) world.RunMicrotasks();
  switch (evaluation.State()) {
    case ES::Promise::kRejected:
      if (!error.IsValued()) error = module.GetException();
      return false;
    case ES::Promise::kPending:
      std::fflush(stdout);
      std::fprintf(stderr, "[ESH-ERR] %s : the module's top-level await never settled\n",
                   module.GetName().ConvertToChar());
      return false;
    case ES::Promise::kFulfilled:
      break;
  }
  if (tracker.TakeUnhandled(world, evaluation, error)) return false;
  ES::Object exports = module.GetNamespace();
  defaultExport = exports.IsValued() && exports.Has("default") ? exports.Get("default") : ES::Value();
  return true;
}

}  // namespace ESH
