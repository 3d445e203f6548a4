// A recursive mutex: the owning thread may lock it again and must unlock it as often.
#pragma once

#include <pthread.h>

class MOXMutex {
 public:
  // The arguments are the host's mutex attributes; every mutex here is recursive.
  MOXMutex(int iName = 0, int iRecursive = 1, int iFlags = 0);
  ~MOXMutex();
  MOXMutex(const MOXMutex&) = delete;
  MOXMutex& operator=(const MOXMutex&) = delete;

  long Lock();
  // Negative when the calling thread does not hold the mutex.
  long Unlock();

 private:
  pthread_mutex_t mutex_;
};
