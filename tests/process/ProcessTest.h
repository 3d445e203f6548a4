// The process tests' fixture: one universe and one world, and script literals of folders.
#pragma once

#include "ESTestSupport.h"

namespace PT {

using EST::InstallNative;
using EST::IntendedLeaks;
using EST::LogCapture;
using EST::LogRecord;
using EST::ScratchFolder;
using EST::Text;
using EST::UseDefaultInstallPath;
using EST::UseInstallPath;

// The folder as a script string literal.
inline std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\\' || c == '\'') quoted += '\\';
    quoted += c;
  }
  return quoted + "'";
}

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
