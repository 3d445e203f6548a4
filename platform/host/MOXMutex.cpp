/*
 * Wraps a recursive pthread mutex: the owning thread may lock again, and must unlock as many
 * times. The constructor ignores its arguments.
 */
#include "MOX/MOXMutex.h"

MOXMutex::MOXMutex(int, int, int) {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&mutex_, &attributes);
  // The mutex keeps no link to the attributes once initialised.
  pthread_mutexattr_destroy(&attributes);
}

MOXMutex::~MOXMutex() { pthread_mutex_destroy(&mutex_); }

long MOXMutex::Lock() { return pthread_mutex_lock(&mutex_) == 0 ? 0 : -1; }

long MOXMutex::Unlock() { return pthread_mutex_unlock(&mutex_) == 0 ? 0 : -1; }
