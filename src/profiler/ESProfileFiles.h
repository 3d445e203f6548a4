// Where the profilers write their files, and the writing itself.
#pragma once

#include <atomic>
#include <cstring>
#include <string>

#include "MOX/MOXEnv.h"
#include "MOX/MOXUnicodeString.h"
#include "MOX/PLXSysFile.h"
#include "MOX/PLXSysPath.h"
#include "common/ESLog.h"
#include "common/ESMessages.h"

namespace ES {

// The output folder of one kind of profile file: "ES_PROFILER_OUT" when it is not empty, else
// "TEMP", else "TMPDIR" (the temporary folder's name on Linux), else the current folder. Each kind keeps its own copy,
// taken when the library is loaded, so a host changing its environment later does not move files it is already writing.
class ProfileFolder {
 public:
  ProfileFolder() : out_(Read("ES_PROFILER_OUT")), temp_(Read("TEMP")), tmpdir_(Read("TMPDIR")) {}

  // folder/name.extension, or name.extension in the current folder when neither variable is set
  // (never the root folder).
  MOXUnicodeString PathFor(const MOXUnicodeString& name, const char* extension) const {
    const std::string& folder = !out_.empty() ? out_ : !temp_.empty() ? temp_ : tmpdir_;
    MOXUnicodeString path(folder.c_str());
    if (!folder.empty()) path.Append("/");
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
  std::string tmpdir_;
  std::atomic<unsigned> unnamed_{0};
};

// Writes text to path, replacing the file. Every byte of the narrow (UTF-8) text is written, so
// names and strings in any script survive whole. True only when the file was opened, written in
// full and closed; otherwise one log line under source says which file and why.
inline bool WriteProfileFile(const MOXUnicodeString& path, const MOXUnicodeString& text, const char* source) {
  PLXSysPath checked;
  PLXSysFileDescriptor file = nullptr;
  long opened = checked.Set(path.ConvertToChar());
  if (opened >= 0) opened = PLXSysFOpen(path.ConvertToChar(), "w", file, 0);
  if (opened < 0) {
    const char* reason = opened == kPLXSysNotFound       ? "its folder does not exist"
                         : opened == kPLXSysNoPermission ? "no permission to write it"
                         : opened == kPLXSysIsAFolder    ? "a folder has that name"
                                                         : "it cannot be created";
    ES_LOG_ERROR(source, messages::kCanNotSaveProfile, path.ConvertToChar(), reason);
    return false;
  }
  const char* bytes = text.ConvertToChar();
  const size_t count = std::strlen(bytes);
  size_t written = 0;
  const bool wrote = PLXSysFWrite(file, bytes, count, &written) >= 0 && written == count;
  const bool closed = PLXSysFClose(file) >= 0;
  if (!wrote || !closed) ES_LOG_ERROR(source, messages::kCanNotSaveProfileWritingItFailed, path.ConvertToChar());
  return wrote && closed;
}

}  // namespace ES
