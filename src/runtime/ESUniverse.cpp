#include <v8.h>

#include <algorithm>
#include <new>

#include "ES/V8Universe.h"
#include "Quarn/Quarn.h"
#include "common/ESLog.h"
#include "common/ESMessages.h"
#include "engine/ESScopes.h"

namespace ES {

namespace {
const char* const kSource = "ESUniverse";
}

Universe* Universe::Factory::New() {
  V8Universe* universe = new (std::nothrow) V8Universe();
  if (!universe) {
    ES_LOG_ERROR(kSource, messages::kFailedToCreateESUniverseOutOfMemory);
    return nullptr;
  }
  universes_.push_back(universe);
  if (!universe->Initialize(true)) ES_LOG_ERROR(kSource, messages::kFailedToInitializeESUniverse);
  return universe;
}

bool Universe::Factory::Delete(Universe* universe) {
  auto found = std::find(universes_.begin(), universes_.end(), universe);
  if (!universe || found == universes_.end()) {
    ES_LOG_ERROR(kSource, messages::kFailedToDisposeESUniverse);
    return false;
  }
  // The factory makes only V8Universes.
  if (static_cast<V8Universe*>(universe)->IsHeldByThisThread()) {
    ES_LOG_ERROR(kSource, messages::kCanNotDisposeESUniverseWhileThisThreadUsesIt);
    return false;
  }
  universe->Dispose();
  delete universe;
  universes_.erase(found);
  return true;
}

MOXUnicodeString Universe::Description() {
  MOXUnicodeString text("Google V8, ");
  text.Append(v8::V8::GetVersion());
  return text;
}

void Universe::ShowErrorDialogs(bool show) {
  // Changed atomically: universes may be starting on other threads, which set another bit.
  if (show)
    __atomic_fetch_and(&Quarn::qnKernelModule::s_AssertBehavior, ~1u, __ATOMIC_RELAXED);
  else
    __atomic_fetch_or(&Quarn::qnKernelModule::s_AssertBehavior, 1u, __ATOMIC_RELAXED);
}

World* ChromiumWorldFactory::Get(MOXUnicodeString name, v8::Local<v8::Context>& context) {
  if (context.IsEmpty()) return nullptr;
  v8::Isolate* isolate = context->GetIsolate();
  auto found = std::find_if(universes_.begin(), universes_.end(),
                            [isolate](V8Universe* universe) { return universe->GetIsolate() == isolate; });
  V8Universe* universe;
  if (found == universes_.end()) {
    universe = new V8Universe(isolate);
    universes_.push_back(universe);
    universe->Initialize(false);
  } else {
    universe = *found;
  }
  return universe->CreateWorldFromContext(name, context);
}

bool ChromiumWorldFactory::Has(v8::Local<v8::Context>& context) {
  if (context.IsEmpty()) return false;
  v8::Isolate* isolate = context->GetIsolate();
  return std::any_of(universes_.begin(), universes_.end(),
                     [isolate](V8Universe* universe) { return universe->GetIsolate() == isolate; });
}

bool ChromiumWorldFactory::Delete(v8::Local<v8::Context>& context) {
  if (context.IsEmpty()) return false;
  v8::Isolate* isolate = context->GetIsolate();
  auto found = std::find_if(universes_.begin(), universes_.end(),
                            [isolate](V8Universe* universe) { return universe->GetIsolate() == isolate; });
  if (found == universes_.end()) return false;
  universes_.erase(found);
  return true;
}

}  // namespace ES
