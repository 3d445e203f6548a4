// Thread-local storage slots, one value per thread and key.
#pragma once

class MOXSysTSThreadLocalStorage {
 public:
  static constexpr unsigned int kInvalidKey = 0xFFFFFFFF;

  // A new key reads null on every thread, present or future. kInvalidKey when none is left.
  static unsigned int CreateNewKey();
  // Releases a key; the values stored under it are forgotten (not freed).
  static long DeleteKey(unsigned int iKey);
  // Stores iValue for the calling thread; negative for an invalid key.
  static long SetValue(unsigned int iKey, void* iValue);
  // The calling thread's value, null when never set or the key is invalid.
  static void* GetValue(unsigned int iKey);
};
