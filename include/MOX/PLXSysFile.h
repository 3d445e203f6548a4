// Binary file I/O. A path may separate its components with '\' or '/'. Statuses are 0 on success
// and negative on failure.
#pragma once

#include <cstddef>

typedef struct PLXSysFile* PLXSysFileDescriptor;

// Negative statuses of PLXSysFOpen that say why a file could not be opened; any other negative
// status is a failure without a known reason.
enum {
  kPLXSysFailed = -1,
  kPLXSysNotFound = -2,      // nothing of that name (or an empty name)
  kPLXSysNoPermission = -3,  // the file or a folder on the way may not be accessed
  kPLXSysIsAFolder = -4,     // the name is a folder, which is never a file to read or write
};

// iMode "r" reads, "w" creates or truncates, "a" appends; the file is always binary. iFlags is
// reserved (0). On failure oDescriptor is null.
long PLXSysFOpen(const char* iPath, const char* iMode, PLXSysFileDescriptor& oDescriptor, int iFlags);
// Reads up to iSize bytes; *oRead (when given) receives the count, 0 at the end of the file.
long PLXSysFRead(PLXSysFileDescriptor iDescriptor, void* oBuffer, size_t iSize, size_t* oRead);
// Writes iCount bytes; *oWritten (when given) receives the count written, which is short only on
// failure.
long PLXSysFWrite(PLXSysFileDescriptor iDescriptor, const void* iData, size_t iCount, size_t* oWritten);
// True once a read has reached the end of the file, and for a null descriptor.
bool PLXSysFEof(PLXSysFileDescriptor iDescriptor);
// Closes and frees the descriptor; negative when the data could not be flushed.
long PLXSysFClose(PLXSysFileDescriptor iDescriptor);
