/*
 * Provides a counting semaphore and a thread wrapper that joins its thread on destruction.
 */
#include <chrono>

#include "HX/Task.h"

namespace HX {

Semaphore::Semaphore(int iInitialCount) : count_(iInitialCount > 0 ? iInitialCount : 0) {}

void Semaphore::Signal() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    ++count_;
  }
  signalled_.notify_one();
}

void Semaphore::Wait() {
  std::unique_lock<std::mutex> guard(lock_);
  // The condition is tested again after each wake-up, so a spurious one takes no count.
  signalled_.wait(guard, [this] { return count_ > 0; });
  --count_;
}

bool Semaphore::Wait(int iMilliseconds) {
  std::unique_lock<std::mutex> guard(lock_);
  // Zero or a negative time only tests the count without waiting.
  if (!signalled_.wait_for(guard, std::chrono::milliseconds(iMilliseconds > 0 ? iMilliseconds : 0),
                           [this] { return count_ > 0; }))
    return false;
  --count_;
  return true;
}

TaskImpl::TaskImpl(int (*iFunction)(void*), void* iArgument) {
  thread_ = std::thread([iFunction, iArgument] { iFunction(iArgument); });
}

TaskImpl::~TaskImpl() {
  if (!thread_.joinable()) return;
  // A thread cannot join itself, so a task destroyed from its own thread is detached.
  if (IsRunningOnTaskThread())
    thread_.detach();
  else
    thread_.join();
}

bool TaskImpl::IsRunningOnTaskThread() const { return thread_.get_id() == std::this_thread::get_id(); }

}  // namespace HX
