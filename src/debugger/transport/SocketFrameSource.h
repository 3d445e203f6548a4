// Frame bytes from a socket, received in blocks; what a block holds beyond one frame stays for
// the next. Used by the agent's side and the client's side of a TCP debug connection.
#pragma once

#include <algorithm>
#include <cstring>

#include "MOX/MOXSockets.h"
#include "debugger/transport/DebugFrames.h"

namespace ES {

class SocketFrameSource : public FrameSource {
 public:
  explicit SocketFrameSource(MOXSockets& socket) : socket_(socket) {}
  bool Read(char* data, size_t size) override {
    while (size > 0) {
      if (start_ == end_) {
        int received = 0;
        if (socket_.BasicReceive(buffer_, sizeof buffer_, &received) < 0 || received <= 0) return false;
        start_ = 0;
        end_ = static_cast<size_t>(received);
      }
      size_t count = std::min(size, end_ - start_);
      std::memcpy(data, buffer_ + start_, count);
      start_ += count;
      data += count;
      size -= count;
    }
    return true;
  }

 private:
  MOXSockets& socket_;
  char buffer_[4096];
  size_t start_ = 0;
  size_t end_ = 0;
};

}  // namespace ES
