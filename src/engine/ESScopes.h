// The two scopes every V8 access goes through. The locker serialises threads that share an
// isolate; nested scopes on the same thread (a native callback calling back into the layer) only
// re-enter.
#pragma once

#include <v8.h>

#include <cstdint>
#include <memory>
#include <new>

#include "engine/ESCell.h"
#include "engine/ESDeferredRelease.h"

namespace ES {

class World;
class V8World;

// Done when a thread takes an isolate's lock from outside any scope: the engine's stack limit
// for this thread is set from the thread's real stack (a host thread may have a small one).
void OnLockTaken(v8::Isolate* isolate);

// Fair hand-over of an isolate between threads, first come first served at the outermost scope.
// The engine's lock is not fair: a thread that lets it go and takes it again at once starves the
// others. Each outermost scope takes a turn before it takes the lock and ends the turn after the
// lock is let go. A turn waits a bounded time, so that a thread holding the lock through a raw
// v8::Locker, or giving it up with a raw v8::Unlocker, never turns this into a deadlock.
class HandOverTurn {
 public:
  // Waits for the turn when outermost.
  HandOverTurn(v8::Isolate* isolate, bool outermost) : slot_(nullptr), ticket_(0), isolate_(isolate), outer_(nullptr) {
    if (outermost) Take();
  }
  // Ends the turn, after the locker let the lock go.
  ~HandOverTurn() {
    if (slot_) Give();
  }
  HandOverTurn(const HandOverTurn&) = delete;
  HandOverTurn& operator=(const HandOverTurn&) = delete;
  struct Slot;

 private:
  friend void PassOnTurn(v8::Isolate* isolate);
  void Take();
  void Give();

  Slot* slot_;
  uint64_t ticket_;
  v8::Isolate* isolate_;
  HandOverTurn* outer_;
};

// Ends this thread's turn on the isolate early: for a thread that gives the lock up (v8::Unlocker)
// to wait for threads that need it.
void PassOnTurn(v8::Isolate* isolate);

// A v8::Locker taken only when asked: a scope nested in another on the same thread already holds
// the lock and needs no second locker.
class MaybeLocker {
 public:
  MaybeLocker(v8::Isolate* isolate, bool take) : held_(take) {
    if (held_) new (storage_) v8::Locker(isolate);
  }
  ~MaybeLocker() {
    if (held_) reinterpret_cast<v8::Locker*>(storage_)->~Locker();
  }
  MaybeLocker(const MaybeLocker&) = delete;
  MaybeLocker& operator=(const MaybeLocker&) = delete;

 private:
  bool held_;
  alignas(v8::Locker) unsigned char storage_[sizeof(v8::Locker)];
};

// The ES::WorldBatch this thread opened last and has not closed yet. While its world stands, the
// thread holds the world's isolate (locked and current) and has the world's context entered:
// the scopes of that world's operations only open a handle scope.
struct BatchNames;
struct OpenBatch {
  World* world;
  v8::Isolate* isolate;
  LifeReference life;
  v8::Local<v8::Context> context;  // a local of the batch's own handle scope
  v8::Local<v8::Object> global;    // the context's global object, also read once
  OpenBatch* outer;
  BatchNames* names;  // made with the batch's first property name
};

// Property names used inside a batch are kept, internalized, until the batch closes: hosts read
// and write the same few keys over and over. False for a name too long to be kept.
bool BatchName(const OpenBatch& batch, const char16_t* text, size_t length, v8::Local<v8::String>* result);
extern thread_local OpenBatch* t_openBatch __attribute__((tls_model("initial-exec")));

// The open batch that holds isolate for this thread, or null. A batch whose world or universe
// went (disposed inside the batch) holds nothing: operations then take the ordinary way. While a
// scope of the layer has another isolate entered the batches are set aside (see IsolateScope).
inline const OpenBatch* BatchHolding(v8::Isolate* isolate) {
  const OpenBatch* batch = t_openBatch;
  return batch && batch->isolate == isolate && batch->life->IsAlive() ? batch : nullptr;
}
inline const OpenBatch* BatchHolding(World* world) {
  const OpenBatch* batch = t_openBatch;
  return batch && batch->world == world ? BatchHolding(batch->isolate) : nullptr;
}

// v8::Locker, then a handle scope, then Isolate::Enter; undone in reverse order. Nested in a
// scope of the same thread (a native callback, an ES::WorldBatch) only the handle scope is new:
// the lock is held and the isolate entered already. Inside a batch holding the isolate even the
// tests for that are skipped.
class IsolateScope {
 public:
  explicit IsolateScope(v8::Isolate* isolate) : IsolateScope(isolate, BatchHolding(isolate) != nullptr) {}
  IsolateScope(v8::Isolate* isolate, bool batched)
      : outermost_(!batched && !v8::Locker::IsLocked(isolate)),
        turn_(isolate, outermost_),
        locker_(isolate, outermost_),
        handles_(isolate),
        isolate_(isolate),
        entered_(!batched && (outermost_ || v8::Isolate::GetCurrent() != isolate)),
        setAside_(nullptr) {
    if (entered_) {
      // The open batches hold an isolate that is not the current one until this scope ends.
      setAside_ = t_openBatch;
      t_openBatch = nullptr;
      isolate_->Enter();
    }
    if (outermost_) OnLockTaken(isolate_);
    ReleasePending(isolate_);
  }
  ~IsolateScope() {
    if (!entered_) return;
    isolate_->Exit();
    t_openBatch = setAside_;
  }
  IsolateScope(const IsolateScope&) = delete;
  IsolateScope& operator=(const IsolateScope&) = delete;

  v8::Isolate* GetIsolate() const { return isolate_; }

 private:
  bool outermost_;
  HandOverTurn turn_;  // destroyed after the locker
  MaybeLocker locker_;
  v8::HandleScope handles_;
  v8::Isolate* isolate_;
  bool entered_;
  OpenBatch* setAside_;
};

// An isolate scope on the world's universe plus its context entered. The context is read from
// the binder each time; a world whose context is gone (disposed) gives a scope that is not usable,
// and callers then answer as for an unvalued handle. Inside a batch of the world the batch's
// isolate scope and context serve.
class WorldScope {
 public:
  explicit WorldScope(World* world) : WorldScope(world, static_cast<const WorldLife*>(nullptr)) {}
  // For an operation on a handle: the isolate comes from the handle's cell, and the world is
  // touched only once the lock is held and the cell says the world still stands.
  template <class T>
  WorldScope(World* world, const CopyablePersistent<T>* cell) : WorldScope(world, CellOf(cell)->life) {}
  WorldScope(World* world, const WorldLife* life) : WorldScope(BatchHolding(world), world, life) {}
  // With the batch that holds the world found by the caller (or null).
  WorldScope(const OpenBatch* batch, World* world, const WorldLife* life)
      : isolate_(batch ? batch->isolate : IsolateOf(world, life), batch != nullptr), entered_(false) {
    if (batch)
      context_ = batch->context;
    else
      Enter(world, life);
  }
  ~WorldScope() {
    if (entered_) context_->Exit();
  }
  WorldScope(const WorldScope&) = delete;
  WorldScope& operator=(const WorldScope&) = delete;

  bool IsUsable() const { return !context_.IsEmpty(); }
  v8::Isolate* GetIsolate() const { return isolate_.GetIsolate(); }
  v8::Local<v8::Context> GetContext() const { return context_; }

 private:
  static v8::Isolate* IsolateOf(World* world, const WorldLife* life);
  void Enter(World* world, const WorldLife* life);

  IsolateScope isolate_;
  v8::Local<v8::Context> context_;
  bool entered_;
};

}  // namespace ES
