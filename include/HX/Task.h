// Threads of the node bus's users: a counting semaphore and a task running a function.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

namespace HX {

class Semaphore {
 public:
  explicit Semaphore(int iInitialCount = 0);
  void Signal();
  void Wait();
  // False when the count stayed 0 for iMilliseconds.
  bool Wait(int iMilliseconds);

 private:
  std::mutex lock_;
  std::condition_variable signalled_;
  int count_;
};

class TaskImpl {
 public:
  // Runs iFunction(iArgument) on a thread of its own; its result is not used.
  TaskImpl(int (*iFunction)(void*), void* iArgument);
  // Waits for the function to return (at once when called from the task's own thread, which
  // then ends on its own).
  ~TaskImpl();
  TaskImpl(const TaskImpl&) = delete;
  TaskImpl& operator=(const TaskImpl&) = delete;

  bool IsRunningOnTaskThread() const;

 private:
  std::thread thread_;
};

}  // namespace HX
