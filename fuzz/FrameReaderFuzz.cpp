// libFuzzer target: the frame reader on arbitrary bytes, read frame after frame to the end.
#include <cstddef>
#include <cstdint>

#include "debugger/transport/DebugFrames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ES::MemoryFrameSource source(reinterpret_cast<const char*>(data), size);
  for (int frames = 0; frames < 1000; ++frames) {
    ES::Frame frame = ES::ReadFrame(source);
    if (frame.status == ES::EFrameStatus::kClosed) break;
    if (frame.status == ES::EFrameStatus::kMessage && frame.body.empty()) __builtin_trap();
    if (frame.body.size() > ES::kMaxFrameBody) __builtin_trap();
  }
  return 0;
}
