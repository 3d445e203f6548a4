// Shared pieces of the value API tests: a log listener recording this library's messages, and a
// fixture with one universe and one world.
#pragma once

#include <gtest/gtest.h>
#include <v8.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "ES/ES.h"
#include "ES/V8.h"
#include "Quarn/Quarn.h"

namespace ESV {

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
  void Forget() {
    std::lock_guard<std::mutex> guard(lock_);
    records_.clear();
  }

 private:
  unsigned int module_;
  std::mutex lock_;
  std::vector<LogRecord> records_;
};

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

class WorldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("MOXInstallPath", ES_SOURCE_DIR, 1);
    universe = factory.New();
    ASSERT_NE(universe, nullptr);
    world = universe->CreateWorld("test", nullptr);
    ASSERT_NE(world, nullptr);
  }
  void TearDown() override {
    if (universe) {
      universe->DisposeWorld("test");
      factory.Delete(universe);
    }
  }
  ES::Value Eval(const char* source, ES::Exception* exception = nullptr) {
    return world->Evaluate(source, exception);
  }
  // The script's verdict on a boolean expression.
  bool Script(const char* source) { return Eval(source).ToBoolean(); }

  LogCapture log;
  ES::Universe::Factory factory;
  ES::Universe* universe = nullptr;
  ES::World* world = nullptr;
};

// A fixture with a second world in a universe of its own: its handles belong to another isolate,
// which the engine must never be handed.
class TwoWorldTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    otherUniverse = factory.New();
    ASSERT_NE(otherUniverse, nullptr);
    other = otherUniverse->CreateWorld("other", nullptr);
    ASSERT_NE(other, nullptr);
  }
  void TearDown() override {
    if (otherUniverse) {
      otherUniverse->DisposeWorld("other");
      factory.Delete(otherUniverse);
    }
    WorldTest::TearDown();
  }
  ES::Universe* otherUniverse = nullptr;
  ES::World* other = nullptr;
};

}  // namespace ESV
