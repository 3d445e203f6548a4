// What every test suite of the layer shares: a recorder of this library's log messages, text
// helpers, a native function defined through raw V8, scratch folders, the installation path,
// reading a file's bytes and the one world fixture the suites derive theirs from.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <v8.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "ES/ES.h"
#include "ES/V8.h"
#include "Files.h"
#include "LogCapture.h"
#include "Quarn/Quarn.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace EST {

// Handles that outlive their universe, or libraries kept loaded on purpose, leak by design: what
// is allocated while this lives is not reported by the leak checker.
class IntendedLeaks {
 public:
#if defined(__SANITIZE_ADDRESS__)
  IntendedLeaks() { __lsan_disable(); }
  ~IntendedLeaks() { __lsan_enable(); }
#else
  ~IntendedLeaks() {}
#endif
};

// Bytes the C heap has handed out and not yet taken back, for tests of flat memory.
inline size_t HeapInUse() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
#endif
}

inline std::string Text(const MOXUnicodeString& text) { return text.ConvertToChar(); }

inline v8::Isolate* IsolateOf(ES::World* world) { return static_cast<ES::V8World*>(world)->GetIsolate(); }

// Defines a native function on the world's global object, the way a host binding written
// against raw V8 would.
inline void InstallNative(ES::World* world, const char* name, v8::FunctionCallback body) {
  v8::Isolate* isolate = IsolateOf(world);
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

// A universe with one world that the test ends itself, to see what outlives them.
class ShortLivedWorld {
 public:
  ShortLivedWorld() {
    UseDefaultInstallPath();
    universe = factory.New();
    world = universe->CreateWorld("short", nullptr);
  }
  ~ShortLivedWorld() { End(); }
  void End() {
    if (!universe) return;
    universe->DisposeWorld("short");
    factory.Delete(universe);
    universe = nullptr;
    world = nullptr;
  }

  ES::Universe::Factory factory;
  ES::Universe* universe = nullptr;
  ES::World* world = nullptr;
};

// The text as a script string literal.
inline std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\\' || c == '\'') quoted += '\\';
    quoted += c;
  }
  return quoted + "'";
}

// The fixture of every suite that needs a world: one universe and one world ("test" unless the
// derived fixture names another), disposed after the test, and the log recorded meanwhile.
class WorldTest : public ::testing::Test {
 protected:
  explicit WorldTest(std::string worldName = "test") : worldName_(std::move(worldName)) {}

  void SetUp() override {
    UseDefaultInstallPath();
    CreateWorld();
  }
  void TearDown() override {
    if (!universe) return;
    if (world) universe->DisposeWorld(worldName_.c_str());
    factory.Delete(universe);
    universe = nullptr;
    world = nullptr;
  }
  // A second call makes a new world in the same universe.
  void CreateWorld() {
    if (!universe) universe = factory.New();
    ASSERT_NE(universe, nullptr);
    world = universe->CreateWorld(worldName_.c_str(), nullptr);
    ASSERT_NE(world, nullptr);
  }
  bool DisposeWorld() {
    bool disposed = universe->DisposeWorld(worldName_.c_str());
    world = nullptr;
    return disposed;
  }

  ES::Value Eval(const std::string& source, ES::Exception* exception = nullptr) {
    return world->Evaluate(source.c_str(), exception);
  }
  // Evaluates source, expecting a value; the test fails with the exception's text otherwise.
  ES::Value Valued(const std::string& source) {
    ES::Exception exception;
    ES::Value result = Eval(source, &exception);
    EXPECT_TRUE(result.IsValued()) << Text(exception.Get());
    return result;
  }
  std::string EvalText(const std::string& source) { return Text(Eval(source).ToString()); }
  // The script's verdict on a boolean expression.
  bool Script(const std::string& source) { return Eval(source).ToBoolean(); }
  // What running statement throws, as "<typeof>:<text>"; "no throw" when it completes.
  std::string Thrown(const std::string& statement) {
    return EvalText("(function () { try { " + statement +
                    "; return 'no throw'; } catch (e) { return typeof e + ':' + String(e); } })()");
  }
  v8::Isolate* Isolate() { return IsolateOf(world); }

  LogCapture log;
  ES::Universe::Factory factory;
  ES::Universe* universe = nullptr;
  ES::World* world = nullptr;

 private:
  std::string worldName_;
};

}  // namespace EST
