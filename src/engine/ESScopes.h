// The two scopes every V8 access goes through. The locker serialises threads that share an
// isolate; nested scopes on the same thread (a native callback calling back into the layer) only
// re-enter.
#pragma once

#include <v8.h>

#include <new>

#include "engine/ESCell.h"
#include "engine/ESDeferredRelease.h"

namespace ES {

class World;
class V8World;

// Done when a thread takes an isolate's lock from outside any scope: the engine's stack limit
// for this thread is set from the thread's real stack (a host thread may have a small one).
void OnLockTaken(v8::Isolate* isolate);

// Fair hand-over of an isolate between threads at the outermost scope. The engine's lock is not
// fair: a thread that lets it go and takes it again at once starves the others. A thread about to
// wait for the lock says so; a thread letting the lock go while others wait gives one of them the
// time to take it. The wait is bounded, so a raw v8::Unlocker elsewhere never makes it a deadlock.
class HandOverTurn {
 public:
  // Announces the wait when outermost.
  HandOverTurn(v8::Isolate* isolate, bool outermost);
  // Gives the lock over when outermost, after the locker let it go.
  ~HandOverTurn();
  HandOverTurn(const HandOverTurn&) = delete;
  HandOverTurn& operator=(const HandOverTurn&) = delete;
  // The lock is held.
  void Taken();

  struct Slot;

 private:
  Slot* slot_;
};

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

// v8::Locker, then a handle scope, then Isolate::Enter; undone in reverse order. Nested in a
// scope of the same thread (a native callback, an ES::WorldBatch) only the handle scope is new:
// the lock is held and the isolate entered already.
class IsolateScope {
 public:
  explicit IsolateScope(v8::Isolate* isolate)
      : outermost_(!v8::Locker::IsLocked(isolate)),
        turn_(isolate, outermost_),
        locker_(isolate, outermost_),
        handles_(isolate),
        isolate_(isolate),
        entered_(outermost_ || v8::Isolate::GetCurrent() != isolate) {
    if (entered_) isolate_->Enter();
    if (outermost_) {
      turn_.Taken();
      OnLockTaken(isolate_);
    }
    ReleasePending(isolate_);
  }
  ~IsolateScope() {
    if (entered_) isolate_->Exit();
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
};

// An isolate scope on the world's universe plus its context entered. The context is read from
// the binder each time; a world whose context is gone (disposed) gives a scope that is not usable,
// and callers then answer as for an unvalued handle.
class WorldScope {
 public:
  explicit WorldScope(World* world) : WorldScope(world, static_cast<const WorldLife*>(nullptr)) {}
  // For an operation on a handle: the isolate comes from the handle's cell, and the world is
  // touched only once the lock is held and the cell says the world still stands.
  template <class T>
  WorldScope(World* world, const CopyablePersistent<T>* cell) : WorldScope(world, CellOf(cell)->life.get()) {}
  WorldScope(World* world, const WorldLife* life);
  ~WorldScope() {
    if (!context_.IsEmpty()) context_->Exit();
  }
  WorldScope(const WorldScope&) = delete;
  WorldScope& operator=(const WorldScope&) = delete;

  bool IsUsable() const { return !context_.IsEmpty(); }
  v8::Isolate* GetIsolate() const { return isolate_.GetIsolate(); }
  v8::Local<v8::Context> GetContext() const { return context_; }

 private:
  IsolateScope isolate_;
  v8::Local<v8::Context> context_;
};

}  // namespace ES
