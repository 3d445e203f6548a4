/*
 * Reads and sets environment variables of the process, treating null and empty names as failures.
 */
#include "MOX/MOXEnv.h"

#include <cstdlib>
#include <cstring>
#include <string>

const char* MOXGetEnv(const char* iName) {
  if (!iName || !*iName) return nullptr;
  return std::getenv(iName);
}

int MOXPutEnv(const char* iAssignment) {
  if (!iAssignment) return -1;
  const char* equals = std::strchr(iAssignment, '=');
  if (!equals || equals == iAssignment) return -1;
  // The split is at the first '=', so "A=b=c" sets A to "b=c", and "A=" sets an empty value
  // without removing A.
  const std::string name(iAssignment, equals);
  return setenv(name.c_str(), equals + 1, 1) == 0 ? 0 : -1;
}
