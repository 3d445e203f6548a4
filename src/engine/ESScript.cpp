/*
 * Holds a compiled script in a cell bound to a world and its isolate, and runs it on demand. Run
 * and Clear first ask IsValued, then open a scope, and touch the handle only inside it, because
 * the isolate's lock must be held. Copies go through AssignCell, and the destructor gives the cell
 * to ReleaseCell.
 */
#include <v8.h>

#include "ES/Exception.h"
#include "ES/Script.h"
#include "ES/V8Universe.h"
#include "ES/V8World.h"
#include "ES/Value.h"
#include "common/ESLog.h"
#include "common/ESMessages.h"
#include "common/ESTryCatch.h"
#include "engine/ESDeferredRelease.h"
#include "engine/ESHandles.h"
#include "engine/ESScopes.h"

namespace ES {

namespace {
const char* const kSource = "ESScript";
}  // namespace

Script::Script(World* world) : world_(world), isolate_(WorldIsolate(world)), holder_(nullptr) {}

Script::Script(World* world, Holder* script, const MOXUnicodeString& key)
    : key_(key), world_(world), isolate_(nullptr), holder_(nullptr) {
  if (!world || !script || script->IsEmpty()) return;
  isolate_ = WorldIsolate(world);
  if (isolate_) holder_ = NewCellFrom(world, isolate_, script);
}

Script::Script(const Script& other)
    : key_(other.key_), world_(other.world_), isolate_(other.isolate_), holder_(nullptr) {
  if (other.IsValued()) AssignCell(holder_, isolate_, other.holder_);
}

Script& Script::operator=(const Script& other) {
  if (this == &other) return *this;
  if (other.IsValued()) {
    // The old handle is reset while isolate_ still names its isolate, since Clear locks that one.
    // After the assignments below, the reset would run under the wrong isolate's lock.
    if (IsValued() && isolate_ != other.isolate_) Clear();
    world_ = other.world_;
    isolate_ = other.isolate_;
    key_ = other.key_;
    AssignCell(holder_, isolate_, other.holder_);
  } else if (IsValued()) {
    Clear();
  }
  return *this;
}

Script::~Script() {
  // Released as values are: outside the isolate's lock by the next scope on the isolate.
  if (holder_ && !ReleaseCell(isolate_, reinterpret_cast<Value::Holder*>(holder_)))
    ES_LOG_WARNING(kSource, messages::kScriptDestructorAfterItsUniverse);
}

void Script::Clear() {
  if (!IsValued()) return;
  IsolateScope scope(isolate_);
  holder_->Reset();
  world_ = nullptr;
}

bool Script::IsValued() const { return IsCellValued(holder_, kSource); }

Value Script::Run(Exception* exception) {
  if (!IsValued()) return Value();
  WorldScope scope(world_, holder_);
  // The world can be disposed while this thread waits for the lock, after IsValued said yes, so it
  // is tested again once the lock is held.
  if (!scope.IsUsable()) return Value(world_, nullptr);
  static_cast<V8World*>(world_)->GetV8Universe()->BreakBeforeRunning();
  v8::TryCatch tryCatch(isolate_);
  tryCatch.SetVerbose(true);
  tryCatch.SetCaptureMessage(true);
  v8::Local<v8::Value> result;
  if (!holder_->Get(isolate_)->Run(scope.GetContext()).ToLocal(&result)) {
    FillException(world_, isolate_, tryCatch, exception);
    return Value(world_, nullptr);
  }
  return MakeHandle<Value>(world_, isolate_, result);
}

}  // namespace ES
