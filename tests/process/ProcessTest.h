// Shared pieces of the process tests: a recorder of this library's log messages, a folder of
// script files that goes away with the test, and a fixture with one universe and one world.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <v8.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "ES/ES.h"
#include "ES/V8.h"
#include "Quarn/Quarn.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace PT {

struct LogRecord {
  int level;
  std::string source;
  std::string text;
};

// Records every message of the "ECMAScript" log module while it lives.
class LogCapture : public Quarn::qnLogListener {
 public:
  LogCapture() : Quarn::qnLogListener(0xFFFFFFFFu, 0, 0), module_(Quarn::qnLog::RegisterModule("ECMAScript")) {
    Quarn::qnLog::AddListener(this);
  }
  ~LogCapture() override { Quarn::qnLog::RemoveListener(this); }

  void OnLog(const Quarn::qnLogInfo& info) override {
    if (info.module != module_) return;
    std::lock_guard<std::mutex> guard(lock_);
    records_.push_back({info.level, info.source ? info.source : "", info.text ? info.text : ""});
  }
  std::vector<LogRecord> Records() {
    std::lock_guard<std::mutex> guard(lock_);
    return records_;
  }
  // The records of one source whose text starts with prefix.
  std::vector<LogRecord> Starting(const std::string& source, const std::string& prefix) {
    std::vector<LogRecord> found;
    for (const LogRecord& record : Records())
      if (record.source == source && record.text.compare(0, prefix.size(), prefix) == 0) found.push_back(record);
    return found;
  }

 private:
  unsigned int module_;
  std::mutex lock_;
  std::vector<LogRecord> records_;
};

// Failure paths that keep a library loaded on purpose: what is allocated while this lives is not
// reported by the leak checker.
class IntendedLeaks {
 public:
#if defined(__SANITIZE_ADDRESS__)
  IntendedLeaks() { __lsan_disable(); }
  ~IntendedLeaks() { __lsan_enable(); }
#else
  ~IntendedLeaks() {}
#endif
};

inline std::string Text(const MOXUnicodeString& text) { return text.ConvertToChar(); }

// A fresh folder under the system's temporary folder, removed with its files at the end.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "es-process-XXXXXX").string();
    path_ = mkdtemp(&pattern[0]) ? pattern : std::string();
  }
  ~ScratchFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  const std::string& Path() const { return path_; }
  // Writes a file at a path relative to the folder, making its folders.
  std::string Write(const std::string& relative, const std::string& content) const {
    std::filesystem::path file = std::filesystem::path(path_) / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
    return file.string();
  }

 private:
  std::string path_;
};

// The folder as a script string literal.
inline std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\\' || c == '\'') quoted += '\\';
    quoted += c;
  }
  return quoted + "'";
}

// Defines a native function on the world's global object, the way a host binding written
// against raw V8 would.
inline void InstallNative(ES::World* world, const char* name, v8::FunctionCallback body) {
  v8::Isolate* isolate = static_cast<ES::V8World*>(world)->GetIsolate();
  v8::Locker locker(isolate);
  v8::Isolate::Scope entered(isolate);
  v8::HandleScope handles(isolate);
  v8::Local<v8::Context> context = static_cast<ES::V8World*>(world)->GetContext();
  v8::Context::Scope inside(context);
  v8::Local<v8::Function> function = v8::Function::New(context, body).ToLocalChecked();
  context->Global()->Set(context, v8::String::NewFromUtf8(isolate, name).ToLocalChecked(), function).Check();
}

inline void UseInstallPath(const std::string& folders) { setenv("MOXInstallPath", folders.c_str(), 1); }
// The repository's own installation folder holds code/JS/define.js.
inline void UseDefaultInstallPath() { UseInstallPath(ES_SOURCE_DIR); }

class WorldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseDefaultInstallPath();
    CreateWorld();
  }
  void TearDown() override {
    if (universe) {
      if (world) universe->DisposeWorld("test");
      factory.Delete(universe);
    }
  }
  // A second call makes a new world in the same universe.
  void CreateWorld() {
    if (!universe) universe = factory.New();
    ASSERT_NE(universe, nullptr);
    world = universe->CreateWorld("test", nullptr);
    ASSERT_NE(world, nullptr);
  }
  bool DisposeWorld() {
    bool disposed = universe->DisposeWorld("test");
    world = nullptr;
    return disposed;
  }

  ES::Value Eval(const std::string& source, ES::Exception* exception = nullptr) {
    return world->Evaluate(source.c_str(), exception);
  }
  std::string EvalText(const std::string& source) { return Text(Eval(source).ToString()); }
  // What running statement throws, as "<typeof>:<text>"; "no throw" when it completes.
  std::string Thrown(const std::string& statement) {
    return EvalText("(function () { try { " + statement +
                    "; return 'no throw'; } catch (e) { return typeof e + ':' + String(e); } })()");
  }
  v8::Isolate* Isolate() { return static_cast<ES::V8World*>(world)->GetIsolate(); }

  LogCapture log;
  ES::Universe::Factory factory;
  ES::Universe* universe = nullptr;
  ES::World* world = nullptr;
};

}  // namespace PT
