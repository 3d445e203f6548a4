// The framing of debug messages on a raw TCP connection: "Content-Length: <n>" header lines, an
// empty line, then n bytes of body.
#pragma once

#include <cstddef>
#include <string>

namespace ES {

// Where a frame's bytes come from. Read fills exactly size bytes or fails.
class FrameSource {
 public:
  virtual ~FrameSource() {}
  virtual bool Read(char* data, size_t size) = 0;
};

enum class EFrameStatus {
  kMessage,  // a body of one byte or more
  kEmpty,    // a well-formed frame without body (Content-Length 0 or none)
  kInvalid,  // a bad Content-Length value or line
  kClosed,   // the source ended or failed before the frame was complete
};

struct Frame {
  EFrameStatus status;
  std::string body;
};

// A header line keeps at most this many bytes; the rest of the line is read and dropped.
constexpr size_t kFrameHeaderLineLimit = 80;
// Content-Length values have at most this many digits.
constexpr size_t kFrameLengthDigits = 7;
constexpr size_t kMaxFrameBody = 9999999;

// Reads header lines up to the empty line, then the whole body, which may arrive in any number
// of pieces.
Frame ReadFrame(FrameSource& source);
// "Content-Length: <bytes of body>\r\n\r\n" followed by body.
std::string BuildFrame(const std::string& body);

// A source over bytes in memory (tests, fuzzing).
class MemoryFrameSource : public FrameSource {
 public:
  MemoryFrameSource(const char* data, size_t size) : data_(data), size_(size) {}
  bool Read(char* data, size_t size) override;

 private:
  const char* data_;
  size_t size_;
};

}  // namespace ES
