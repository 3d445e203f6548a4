#include "MOX/MOXThreads.h"

#include <cxxabi.h>
#include <limits.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

MOXThreads::MOXThreads(const char* iName, void*, int, int iStackSize, int)
    : name_(iName ? iName : ""), stackSize_(iStackSize) {}

MOXThreads::~MOXThreads() {
  std::unique_lock<std::mutex> guard(lock_);
  if (joinable_ && IsCallingThread()) {
    // A thread deleting its own object cannot wait for itself.
    pthread_detach(thread_);
    joinable_ = false;
    return;
  }
  guard.unlock();
  Join();
}

bool MOXThreads::IsCallingThread() const { return pthread_equal(pthread_self(), thread_) != 0; }

long MOXThreads::Run(int iArgument) {
  if (IsRunning()) return -1;
  Join();  // reap a previous run
  std::lock_guard<std::mutex> guard(lock_);
  runArgument_ = iArgument;
  endCodeSet_ = false;
  killRequested_ = false;
  returnCode_ = 0;
  status_ = kStatusCreated | kStatusStarted | kStatusRunning;

  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  if (stackSize_ > 0) {
    pthread_attr_setstacksize(&attributes,
                              std::max(static_cast<size_t>(stackSize_), static_cast<size_t>(PTHREAD_STACK_MIN)));
  }
  const int created = pthread_create(&thread_, &attributes, &MOXThreads::Start, this);
  pthread_attr_destroy(&attributes);
  if (created != 0) {
    status_ = kStatusCreated;
    return -1;
  }
  joinable_ = true;
  return 0;
}

// The forced-unwind exception of End and Kill has no object behind the reference the catch binds,
// which the undefined-behaviour sanitizer would report although the runtime documents the idiom.
__attribute__((no_sanitize("undefined"))) void* MOXThreads::Start(void* iThread) {
  // Kill may only take effect inside the body: everywhere else the bookkeeping must complete.
  pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
  MOXThreads* self = static_cast<MOXThreads*>(iThread);
  self->threadId_ = static_cast<unsigned long>(syscall(SYS_gettid));
  if (!self->name_.empty()) {
    // The system keeps at most 15 characters of a thread's name.
    pthread_setname_np(pthread_self(), self->name_.substr(0, 15).c_str());
  }
  int code = 0;
  try {
    pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, nullptr);
    code = self->Body();
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
  } catch (abi::__forced_unwind&) {
    // End or Kill: record the end, then let the unwinding finish the thread.
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
    self->Finish(self->endCodeSet_ ? self->endCode_.load() : kKilledReturnCode, self->killRequested_);
    throw;
  } catch (...) {
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
    self->EmitTrace("uncaught exception in the thread's body");
    code = kKilledReturnCode;
  }
  self->Finish(code, false);
  return nullptr;
}

// The thread's last use of its object: once both end bits are visible, the owner may delete it
// (the destructor still reaps the thread).
void MOXThreads::Finish(int iCode, bool iKilled) {
  std::lock_guard<std::mutex> guard(lock_);
  returnCode_ = iCode;
  unsigned int status = (status_.load() & ~kStatusRunning) | kStatusBodyEnded | kStatusTerminated;
  if (iKilled) status |= kStatusKilled;
  status_ = status;
  finished_.notify_all();
}

long MOXThreads::Join() {
  std::unique_lock<std::mutex> guard(lock_);
  if (!joinable_) return 0;
  if (IsCallingThread()) return -1;
  finished_.wait(guard, [this] { return !joinable_ || (status_.load() & kStatusTerminated) != 0; });
  if (!joinable_) return 0;  // reaped by a concurrent Join
  joinable_ = false;
  return pthread_join(thread_, nullptr) == 0 ? 0 : -1;
}

void MOXThreads::End(int iCode) {
  endCode_ = iCode;
  endCodeSet_ = true;
  bool own;
  {
    std::lock_guard<std::mutex> guard(lock_);
    own = joinable_ && IsCallingThread();
  }
  if (own) pthread_exit(nullptr);
  Kill();
}

long MOXThreads::Kill() {
  std::lock_guard<std::mutex> guard(lock_);
  if (!joinable_ || (status_.load() & kStatusTerminated) != 0) return -1;
  killRequested_ = true;
  return pthread_cancel(thread_) == 0 ? 0 : -1;
}

bool MOXThreads::IsRunning() const { return (status_.load() & kStatusRunning) != 0; }

unsigned int MOXThreads::GetStatus() const { return status_.load(); }

unsigned long MOXThreads::GetThreadId() const { return threadId_.load(); }

int MOXThreads::GetThreadReturnCode() const { return returnCode_.load(); }

void MOXThreads::EmitTrace(const char* iText) const {
  std::fprintf(stderr, "[%s:%lu] %s\n", name_.c_str(), threadId_.load(), iText ? iText : "");
}

void MOXThreads::SetFunction(int (*iFunction)(void*), void* iArgument) {
  function_ = iFunction;
  functionArgument_ = iArgument;
  selfFunction_ = nullptr;
}

void MOXThreads::SetFunction(int (*iFunction)(MOXThreads*)) {
  selfFunction_ = iFunction;
  function_ = nullptr;
  functionArgument_ = nullptr;
}

int MOXThreads::Body() {
  if (selfFunction_) return selfFunction_(this);
  if (function_) return function_(functionArgument_);
  return 0;
}
