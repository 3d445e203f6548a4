// libFuzzer target: the request parser and envelope checks on arbitrary text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "debugger/legacy/LegacyRequest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  ES::LegacyRequest request = ES::ParseLegacyRequest(text);
  std::string failure = ES::CheckLegacyRequest(request);
  if (request.parsed && request.hasArguments && !request.arguments.is_object()) __builtin_trap();
  (void)failure;
  return 0;
}
