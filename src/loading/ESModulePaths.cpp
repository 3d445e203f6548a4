#include "loading/ESModulePaths.h"

#include <v8.h>

#include <cstring>
#include <string>

#include "ES/ModulePaths.h"
#include "ES/V8World.h"
#include "ES/Value.h"
#include "ES/World.h"
#include "MOX/MOXEnv.h"
#include "MOX/PLXSysFile.h"
#include "MOX/PLXSysPath.h"
#include "common/ESLog.h"
#include "common/ESMessages.h"
#include "common/TextSplit.h"
#include "engine/ESHandles.h"
#include "loading/ESCoverage.h"

namespace ES {

namespace {

const char* const kSource = "ESModulePaths";
const char* const kBinderSource = "V8Binder";
const int kReadChunk = 4096;
const int kMaxParentSteps = 10000;
const char kSeparator[] = "\\";

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Opens a file to read; a failure that is not plain absence goes to the log with its reason,
// since a search treats absence as normal and anything else as a fault worth knowing about.
long OpenForReading(const MOXUnicodeString& path, PLXSysFileDescriptor& descriptor) {
  const long status = PLXSysFOpen(path.ConvertToChar(), "r", descriptor, 0);
  if (status >= 0 || status == kPLXSysNotFound) return status;
  const char* reason = status == kPLXSysIsAFolder      ? "it is a folder"
                       : status == kPLXSysNoPermission ? "no permission to read it"
                                                       : "it cannot be opened";
  ES_LOG_ERROR(kSource, messages::kCanNotRead, path.ConvertToChar(), reason);
  return status;
}

// An index line without its Windows line end.
MOXUnicodeString WithoutCarriageReturn(const MOXUnicodeString& line) {
  const int length = line.GetLengthInChar();
  if (length > 0 && line.GetText()[length - 1] == u'\r') return line.SubString(0, length - 1);
  return line;
}

// The plain read with the status of opening the file: negative when it was not read.
long ReadPlain(const MOXUnicodeString& path, MOXUnicodeString& content) {
  content = MOXUnicodeString();
  PLXSysPath file;
  if (file.Set(path.ConvertToChar()) < 0) return kPLXSysFailed;
  PLXSysFileDescriptor descriptor = nullptr;
  const long opened = OpenForReading(PlatformPath(path), descriptor);
  if (opened < 0) return opened;
  // Bytes are gathered whole before decoding, so a character split across two pieces stays
  // whole; a zero byte is kept like any other, for the engine to judge.
  std::string bytes;
  char buffer[kReadChunk];
  bool failed = false;
  while (!PLXSysFEof(descriptor)) {
    size_t read = 0;
    if (PLXSysFRead(descriptor, buffer, kReadChunk, &read) < 0) {
      failed = true;
      break;
    }
    if (read == 0) break;
    bytes.append(buffer, read);
  }
  const bool closed = PLXSysFClose(descriptor) >= 0;
  if (failed) {
    ES_LOG_ERROR(kSource, messages::kCanNotReadReadingItFailed, path.ConvertToChar());
    return kPLXSysFailed;
  }
  content = MOXUnicodeString(bytes.data(), static_cast<int>(bytes.size()));
  return closed ? 0 : kPLXSysFailed;
}

// As MOXReadTextStream, with the plain reader's reason when the file could not be opened.
long ReadAsGiven(const MOXUnicodeString& path, MOXUnicodeString& content, bool* plainRead) {
  if ((!plainRead || !*plainRead) && IsCoverageEnabled()) {
    PLXSysFileDescriptor descriptor = nullptr;
    const long opened = OpenForReading(path, descriptor);
    if (opened < 0) return opened;
    PLXSysFClose(descriptor);
    return MOXReatTextStreamForCoverage(path, content) ? 0 : kPLXSysFailed;
  }
  return ReadPlain(path, content);
}

}  // namespace

MOXUnicodeString PlatformPath(const MOXUnicodeString& path) {
#ifdef _WIN32
  return path;
#else
  MOXUnicodeString platform(path);
  platform.ReplaceAll("\\", "/");
  return platform;
#endif
}

bool DecodePath(const MOXUnicodeString& path, MOXUnicodeString& module, MOXUnicodeString& name,
                MOXUnicodeString& extension) {
  name = MOXUnicodeString();
  extension = MOXUnicodeString();
  PLXSysPath full;
  full.Set(path.ConvertToChar());
  PLXSysPath file = full.GetName();
  extension = file.GetExtension();
  name = file.RemExtension().ToString();
  if (name.IsEmpty() || extension.IsEmpty()) return false;
  // The walk up the parents ends at the first folder, or never for a rooted path (a root is its
  // own parent). Walking a deep path parent by parent copies it once per step; the outcome only
  // depends on the number of folders and on the first one, so the walk is made over a short
  // stand-in: the first folder, one separator and a name.
  const std::string text = path.ConvertToChar();
  const size_t firstSeparator = text.find_first_of("/\\");
  size_t folders = 0;
  for (size_t i = 1; i < text.size(); ++i)
    if (IsSeparator(text[i - 1]) && !IsSeparator(text[i])) ++folders;
  if (folders >= static_cast<size_t>(kMaxParentSteps)) return false;
  PLXSysPath walked;
  walked.Set(firstSeparator == std::string::npos ? text.c_str() : (text.substr(0, firstSeparator + 1) + "x").c_str());
  module = path;
  PLXSysPath parent = walked.GetParent();
  for (int step = 0; step < kMaxParentSteps; ++step) {
    MOXUnicodeString parentText = parent.ToString();
    if (parentText.IsEmpty()) return true;
    module = parentText;
    parent = parent.GetParent();
  }
  return false;
}

bool IsAJSPath(const MOXUnicodeString& path, MOXUnicodeString* name) {
  MOXUnicodeString module, decodedName, extension;
  DecodePath(path, module, decodedName, extension);
  MOXUnicodeString upper = extension;
  upper.ToUpper();
  bool isJS = upper == MOXUnicodeString("JS");
  if (isJS && name) *name = decodedName;
  return isJS;
}

bool ReadFileInWebApp(World& world, const MOXUnicodeString& path, MOXUnicodeString& content,
                      MOXUnicodeString* foundPath, bool* plainRead) {
  MOXUnicodeString paths = world.Evaluate("require.paths", nullptr).ToString();
  for (const MOXUnicodeString& directory : SplitText(paths, ",")) {
    MOXUnicodeString candidate = PlatformPath(directory + kSeparator + path);
    if (MOXReadTextStream(candidate, content, plainRead)) {
      if (foundPath) *foundPath = candidate;
      return true;
    }
  }
  return false;
}

// A module's ".index.mk" lists bundles ("t|bundle.js") each followed by the sources it holds
// ("s|source.js"); a request for a source loads the bundle that holds it.
static bool ReadThroughIndex(World& world, const MOXUnicodeString& path, MOXUnicodeString& content,
                             MOXUnicodeString* foundPath) {
  MOXUnicodeString module, name, extension;
  DecodePath(path, module, name, extension);
  MOXUnicodeString indexPath = module + kSeparator + "." + module + ".index.mk";
  MOXUnicodeString indexText, indexFound;
  bool plain = true;
  if (!ReadFileInWebApp(world, indexPath, indexText, &indexFound, &plain)) return false;

  MOXUnicodeString target;
  bool targetFound = false, matchFound = false;
  for (const MOXUnicodeString& line : SplitText(indexText, "\n")) {
    if (targetFound && matchFound) break;
    std::vector<MOXUnicodeString> fields = SplitText(WithoutCarriageReturn(line), "|");
    if (fields.size() < 2) continue;
    if (fields[0] == MOXUnicodeString("t")) {
      targetFound = IsAJSPath(fields[1], nullptr);
      if (targetFound) target = module + kSeparator + fields[1];
    } else if (targetFound && fields[0] == MOXUnicodeString("s")) {
      MOXUnicodeString sourceName;
      matchFound = IsAJSPath(fields[1], &sourceName) && sourceName == name;
    }
  }
  if (!matchFound) return false;
  return ReadFileInWebApp(world, target, content, foundPath, nullptr);
}

bool ReadJSInWebApp(World& world, const MOXUnicodeString& path, MOXUnicodeString& content, MOXUnicodeString* foundPath,
                    bool* plainRead) {
  // An empty path would name the search folders themselves.
  if (path.IsEmpty()) {
    ES_LOG_ERROR(kSource, messages::kCanNotReadAScriptWithoutAName);
    return false;
  }
  // A path that names a file as it is given (absolute, or from the current folder, as a shell
  // hands it over) is that file; a search along require.paths could never find an absolute one.
  // A folder or an unreadable file named so is what was asked for: the read fails there.
  const MOXUnicodeString given = PlatformPath(path);
  const long opened = ReadAsGiven(given, content, plainRead);
  if (opened >= 0) {
    if (foundPath) *foundPath = given;
    return true;
  }
  if (opened != kPLXSysNotFound) return false;
  MOXUnicodeString rest = path;
  if (path.SearchSubString("QZ/", 0, 1) == 0 || path.SearchSubString("QZ\\", 0, 1) == 0) {
    rest = path.SubString(3, path.GetLengthInChar() - 3);
  }
  if (ReadFileInWebApp(world, rest, content, foundPath, plainRead)) return true;
  return ReadThroughIndex(world, rest, content, foundPath);
}

bool MOXReadTextStreamBase(const MOXUnicodeString& path, MOXUnicodeString& content) {
  return ReadPlain(path, content) >= 0;
}

bool RunDefineBootstrap(V8World& world) {
  const char* installPath = MOXGetEnv("MOXInstallPath");
  std::vector<MOXUnicodeString> folders = SplitText(installPath ? installPath : "", ";");
  if (folders.empty()) {
    ES_LOG_ERROR(kBinderSource, messages::kMOXInstallPathEnvironmentVariableNotFound);
    return false;
  }
  MOXUnicodeString source;
  bool found = false;
  for (const MOXUnicodeString& folder : folders) {
    MOXUnicodeString candidate = PlatformPath(folder + "\\code\\JS\\define.js");
    if (MOXReadTextStream(candidate, source, nullptr)) {
      found = true;
      break;
    }
  }
  if (!found) {
    ES_LOG_ERROR(kBinderSource, messages::kCanNotFindResourceDefineJs);
    return false;
  }
  v8::Isolate* isolate = world.GetIsolate();
  v8::HandleScope handles(isolate);
  v8::Local<v8::Context> context = world.GetContext();
  v8::Context::Scope entered(context);
  v8::TryCatch tryCatch(isolate);
  tryCatch.SetVerbose(true);
  v8::ScriptOrigin origin(isolate, ToV8String(isolate, "define.js"));
  v8::Local<v8::String> sourceText;
  v8::Local<v8::Script> script;
  v8::Local<v8::Value> result;
  return ToV8Source(isolate, source, &sourceText, kBinderSource) &&
         v8::Script::Compile(context, sourceText, &origin).ToLocal(&script) && script->Run(context).ToLocal(&result);
}

}  // namespace ES

bool MOXReadTextStream(const MOXUnicodeString& path, MOXUnicodeString& content, bool* plainRead) {
  content = MOXUnicodeString();
  if ((!plainRead || !*plainRead) && ES::IsCoverageEnabled()) return ES::MOXReatTextStreamForCoverage(path, content);
  return ES::MOXReadTextStreamBase(path, content);
}
