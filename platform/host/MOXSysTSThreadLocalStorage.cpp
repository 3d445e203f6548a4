/*
 * Wraps pthread keys as unsigned integers, with kInvalidKey standing for a failed creation and
 * refused by the other calls.
 */
#include "MOX/MOXSysTSThreadLocalStorage.h"

#include <pthread.h>

unsigned int MOXSysTSThreadLocalStorage::CreateNewKey() {
  pthread_key_t key;
  // No destructor is registered, so values are not freed when a thread ends; their owner must do
  // that. A new key reads null in every thread.
  if (pthread_key_create(&key, nullptr) != 0) return kInvalidKey;
  return static_cast<unsigned int>(key);
}

long MOXSysTSThreadLocalStorage::DeleteKey(unsigned int iKey) {
  if (iKey == kInvalidKey) return -1;
  return pthread_key_delete(static_cast<pthread_key_t>(iKey)) == 0 ? 0 : -1;
}

long MOXSysTSThreadLocalStorage::SetValue(unsigned int iKey, void* iValue) {
  if (iKey == kInvalidKey) return -1;
  return pthread_setspecific(static_cast<pthread_key_t>(iKey), iValue) == 0 ? 0 : -1;
}

void* MOXSysTSThreadLocalStorage::GetValue(unsigned int iKey) {
  if (iKey == kInvalidKey) return nullptr;
  return pthread_getspecific(static_cast<pthread_key_t>(iKey));
}
