// The two scopes every V8 access goes through. The locker serialises threads that share an
// isolate; nested scopes on the same thread (a native callback calling back into the layer) only
// re-enter.
#pragma once

#include <v8.h>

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

// v8::Locker, then a handle scope, then Isolate::Enter; undone in reverse order.
class IsolateScope {
 public:
  explicit IsolateScope(v8::Isolate* isolate)
      : outermost_(!v8::Locker::IsLocked(isolate)),
        turn_(isolate, outermost_),
        locker_(isolate),
        handles_(isolate),
        isolate_(isolate) {
    isolate_->Enter();
    if (outermost_) {
      turn_.Taken();
      OnLockTaken(isolate_);
    }
    ReleasePending(isolate_);
  }
  ~IsolateScope() { isolate_->Exit(); }
  IsolateScope(const IsolateScope&) = delete;
  IsolateScope& operator=(const IsolateScope&) = delete;

  v8::Isolate* GetIsolate() const { return isolate_; }

 private:
  bool outermost_;
  HandOverTurn turn_;  // destroyed after the locker
  v8::Locker locker_;
  v8::HandleScope handles_;
  v8::Isolate* isolate_;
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
