#include "debugger/transport/DebugFrames.h"

#include <cstring>

namespace ES {

namespace {

const char kLengthHeader[] = "Content-Length";

enum class ELine { kLine, kClosed };

// One header line without its CR LF, cut to the line limit.
ELine ReadLine(FrameSource& source, std::string& line) {
  line.clear();
  size_t seen = 0;  // bytes of the line so far, kept or dropped
  char previous = 0;
  for (;;) {
    char byte;
    if (!source.Read(&byte, 1)) return ELine::kClosed;
    if (previous == '\r' && byte == '\n') {
      // The CR was kept only when the whole line fitted.
      if (seen <= kFrameHeaderLineLimit) line.pop_back();
      return ELine::kLine;
    }
    if (line.size() < kFrameHeaderLineLimit) line.push_back(byte);
    ++seen;
    previous = byte;
  }
}

}  // namespace

Frame ReadFrame(FrameSource& source) {
  Frame frame{EFrameStatus::kEmpty, std::string()};
  bool invalid = false;
  size_t length = 0;
  std::string line;
  for (;;) {
    if (ReadLine(source, line) == ELine::kClosed) return {EFrameStatus::kClosed, std::string()};
    if (line.empty()) break;
    size_t colon = line.find(':');
    if (colon == std::string::npos) {
      if (line.compare(0, sizeof kLengthHeader - 1, kLengthHeader) == 0) invalid = true;
      continue;
    }
    if (line.compare(0, colon, kLengthHeader) != 0) continue;
    size_t start = line.find_first_not_of(' ', colon + 1);
    if (start == std::string::npos) continue;  // an empty value is ignored
    std::string value = line.substr(start);
    if (value.size() > kFrameLengthDigits || value.find_first_not_of("0123456789") != std::string::npos) {
      invalid = true;
      continue;
    }
    length = std::stoul(value);
  }
  // The headers are read to their end even when invalid, so the connection stays in step.
  if (invalid) return {EFrameStatus::kInvalid, std::string()};
  if (length == 0) return frame;
  frame.body.resize(length);
  if (!source.Read(&frame.body[0], length)) return {EFrameStatus::kClosed, std::string()};
  frame.status = EFrameStatus::kMessage;
  return frame;
}

std::string BuildFrame(const std::string& body) {
  std::string frame = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  frame += body;
  return frame;
}

bool MemoryFrameSource::Read(char* data, size_t size) {
  if (size > size_) return false;
  std::memcpy(data, data_, size);
  data_ += size;
  size_ -= size;
  return true;
}

}  // namespace ES
