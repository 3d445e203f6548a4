#include "MOX/PLXSysFile.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

struct PLXSysFile {
  std::FILE* stream;
};

namespace {

const long kFailure = kPLXSysFailed;

long OpenFailure(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return kPLXSysNotFound;
    case EACCES:
    case EPERM:
      return kPLXSysNoPermission;
    case EISDIR:
      return kPLXSysIsAFolder;
    default:
      return kFailure;
  }
}

}  // namespace

long PLXSysFOpen(const char* iPath, const char* iMode, PLXSysFileDescriptor& oDescriptor, int iFlags) {
  // Cleared first, so every failure leaves the caller with a null descriptor.
  oDescriptor = nullptr;
  if (!iPath || !iMode) return kFailure;
  if (!*iPath) return kPLXSysNotFound;
  // Each accepted mode opens in binary; anything else, such as "r+", is refused.
  const char* mode = nullptr;
  if (std::strcmp(iMode, "r") == 0 || std::strcmp(iMode, "rb") == 0) mode = "rb";
  if (std::strcmp(iMode, "w") == 0 || std::strcmp(iMode, "wb") == 0) mode = "wb";
  if (std::strcmp(iMode, "a") == 0 || std::strcmp(iMode, "ab") == 0) mode = "ab";
  if (!mode) return kFailure;
  std::string path(iPath);
  // Lets callers pass paths with backslashes, which this system would take as part of a name.
  std::replace(path.begin(), path.end(), '\\', '/');
  std::FILE* stream = std::fopen(path.c_str(), mode);
  if (!stream) return OpenFailure(errno);
  // A folder opens for reading on this system, and every read of it then fails.
  struct stat status;
  if (fstat(fileno(stream), &status) == 0 && S_ISDIR(status.st_mode)) {
    std::fclose(stream);
    return kPLXSysIsAFolder;
  }
  oDescriptor = new PLXSysFile{stream};
  return 0;
}

long PLXSysFRead(PLXSysFileDescriptor iDescriptor, void* oBuffer, size_t iSize, size_t* oRead) {
  if (oRead) *oRead = 0;
  if (!iDescriptor || (!oBuffer && iSize)) return kFailure;
  const size_t read = std::fread(oBuffer, 1, iSize, iDescriptor->stream);
  if (oRead) *oRead = read;
  // A short read at the end of the file still returns 0, so oRead tells how much arrived. The
  // stream's error flag persists, so reads after a failed one fail too.
  return std::ferror(iDescriptor->stream) ? kFailure : 0;
}

long PLXSysFWrite(PLXSysFileDescriptor iDescriptor, const void* iData, size_t iCount, size_t* oWritten) {
  if (oWritten) *oWritten = 0;
  if (!iDescriptor || (!iData && iCount)) return kFailure;
  const size_t written = iCount ? std::fwrite(iData, 1, iCount, iDescriptor->stream) : 0;
  if (oWritten) *oWritten = written;
  return written == iCount ? 0 : kFailure;
}

bool PLXSysFEof(PLXSysFileDescriptor iDescriptor) { return !iDescriptor || std::feof(iDescriptor->stream) != 0; }

long PLXSysFClose(PLXSysFileDescriptor iDescriptor) {
  if (!iDescriptor) return kFailure;
  // Buffered data is flushed here, so a write error may first show now. The descriptor is freed
  // whatever the result and must not be used again.
  const int status = std::fclose(iDescriptor->stream);
  delete iDescriptor;
  return status == 0 ? 0 : kFailure;
}
