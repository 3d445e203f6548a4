// Where the profilers write their files, and the writing itself.
#pragma once

#include <atomic>
#include <cstring>
#include <string>

#include "common/ESLog.h"
#include "MOX/MOXEnv.h"
#include "MOX/MOXUnicodeString.h"
#include "MOX/PLXSysFile.h"
#include "MOX/PLXSysPath.h"

namespace ES {

// The output folder of one kind of profile file: "ES_PROFILER_OUT" when it is not empty, else
// "TEMP". Each kind keeps its own copy, taken when the library is loaded, so a host changing its
// environment later does not move files it is already writing.
class ProfileFolder {
 public:
  ProfileFolder() : out_(Read("ES_PROFILER_OUT")), temp_(Read("TEMP")) {}

  // folder/name.extension.
  MOXUnicodeString PathFor(const MOXUnicodeString& name, const char* extension) const {
    MOXUnicodeString path(out_.empty() ? temp_.c_str() : out_.c_str());
    path.Append("/");
    path.Append(name);
    path.Append(extension);
    return path;
  }

  // prefix_N, N counting this kind's unnamed files from 1.
  MOXUnicodeString NextUnnamed(const char* prefix) {
    MOXUnicodeString name(prefix);
    name.Append("_");
    AppendUnsigned(name, ++unnamed_);
    return name;
  }

 private:
  static std::string Read(const char* variable) {
    const char* value = MOXGetEnv(variable);
    return value ? value : "";
  }

  std::string out_;
  std::string temp_;
  std::atomic<unsigned> unnamed_{0};
};

// Writes text to path, replacing the file. Every byte of the narrow (UTF-8) text is written, so
// names and strings in any script survive whole. True only when the file was opened, written in
// full and closed.
inline bool WriteProfileFile(const MOXUnicodeString& path, const MOXUnicodeString& text) {
  PLXSysPath checked;
  if (checked.Set(path.ConvertToChar()) < 0) return false;
  PLXSysFileDescriptor file = nullptr;
  if (PLXSysFOpen(path.ConvertToChar(), "w", file, 0) < 0) return false;
  const char* bytes = text.ConvertToChar();
  const size_t count = std::strlen(bytes);
  size_t written = 0;
  const bool wrote = PLXSysFWrite(file, bytes, count, &written) >= 0 && written == count;
  const bool closed = PLXSysFClose(file) >= 0;
  return wrote && closed;
}

}  // namespace ES
