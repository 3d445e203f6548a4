#include <cstring>
#include <string>

#include <v8.h>

#include "loading/ESModulePaths.h"
#include "loading/ESCoverage.h"
#include "ES/ModulePaths.h"
#include "ES/Value.h"
#include "ES/World.h"
#include "engine/ESHandles.h"
#include "common/ESLog.h"
#include "MOX/MOXEnv.h"
#include "MOX/PLXSysFile.h"
#include "MOX/PLXSysPath.h"
#include "common/TextSplit.h"
#include "ES/V8World.h"

namespace ES {

namespace {

const char* const kBinderSource = "V8Binder";
const int kReadChunk = 4096;
const int kMaxParentSteps = 10000;
const char kSeparator[] = "\\";

}  // namespace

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
  module = path;
  PLXSysPath parent = full.GetParent();
  for (int step = 0; step < kMaxParentSteps; ++step) {
    MOXUnicodeString text = parent.ToString();
    if (text.IsEmpty()) return true;
    module = text;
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
    MOXUnicodeString candidate = directory + kSeparator + path;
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
    std::vector<MOXUnicodeString> fields = SplitText(line, "|");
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

bool ReadJSInWebApp(World& world, const MOXUnicodeString& path, MOXUnicodeString& content,
                    MOXUnicodeString* foundPath, bool* plainRead) {
  MOXUnicodeString rest = path;
  if (path.SearchSubString("QZ/", 0, 1) == 0 || path.SearchSubString("QZ\\", 0, 1) == 0) {
    rest = path.SubString(3, path.GetLengthInChar() - 3);
  }
  if (ReadFileInWebApp(world, rest, content, foundPath, plainRead)) return true;
  return ReadThroughIndex(world, rest, content, foundPath);
}

bool MOXReadTextStreamBase(const MOXUnicodeString& path, MOXUnicodeString& content) {
  content = MOXUnicodeString();
  PLXSysPath file;
  if (file.Set(path.ConvertToChar()) < 0) return false;
  PLXSysFileDescriptor descriptor = nullptr;
  if (PLXSysFOpen(path.ConvertToChar(), "r", descriptor, 0) < 0) return false;
  // Bytes are gathered whole before decoding, so a character split across two pieces stays whole.
  std::string bytes;
  char buffer[kReadChunk + 1];
  while (!PLXSysFEof(descriptor)) {
    size_t read = 0;
    if (PLXSysFRead(descriptor, buffer, kReadChunk, &read) < 0) break;
    if (read == 0) break;
    buffer[read] = 0;
    bytes.append(buffer, strnlen(buffer, read));
  }
  content = MOXUnicodeString(bytes.c_str(), static_cast<int>(bytes.size()));
  return PLXSysFClose(descriptor) >= 0;
}

bool RunDefineBootstrap(V8World& world) {
  const char* installPath = MOXGetEnv("MOXInstallPath");
  std::vector<MOXUnicodeString> folders = SplitText(installPath ? installPath : "", ";");
  if (folders.empty()) {
    ES_LOG_ERROR(kBinderSource, "MOXInstallPath environment variable not found...");
    return false;
  }
  MOXUnicodeString source;
  bool found = false;
  for (const MOXUnicodeString& folder : folders) {
    MOXUnicodeString candidate = folder + "\\code\\JS\\define.js";
    if (MOXReadTextStream(candidate, source, nullptr)) {
      found = true;
      break;
    }
  }
  if (!found) {
    ES_LOG_ERROR(kBinderSource, "Can not find resource define.js");
    return false;
  }
  v8::Isolate* isolate = world.GetIsolate();
  v8::HandleScope handles(isolate);
  v8::Local<v8::Context> context = world.GetContext();
  v8::Context::Scope entered(context);
  v8::TryCatch tryCatch(isolate);
  tryCatch.SetVerbose(true);
  v8::ScriptOrigin origin(isolate, ToV8String(isolate, "define.js"));
  v8::Local<v8::Script> script;
  v8::Local<v8::Value> result;
  return v8::Script::Compile(context, ToV8String(isolate, source), &origin).ToLocal(&script) &&
         script->Run(context).ToLocal(&result);
}

}  // namespace ES

bool MOXReadTextStream(const MOXUnicodeString& path, MOXUnicodeString& content, bool* plainRead) {
  content = MOXUnicodeString();
  if ((!plainRead || !*plainRead) && ES::IsCoverageEnabled()) return ES::MOXReatTextStreamForCoverage(path, content);
  return ES::MOXReadTextStreamBase(path, content);
}
