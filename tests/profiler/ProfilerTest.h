// Shared pieces of the profiler tests: a universe with one world, the profile folder this
// process was started with, and checks of written files run as script on their parsed JSON.
#pragma once

#include <cstdlib>
#include <string>

#include "ESTestSupport.h"

namespace EST {

// Set by ProfilerMain for the test process: the folder that "ES_PROFILER_OUT" named at load.
constexpr const char* kOutFolderVariable = "ES_PROFILER_TEST_OUT";

class ProfilerTest : public WorldTest {
 protected:
  ProfilerTest() : WorldTest("profiler") {}
  void SetUp() override {
    const char* out = std::getenv(kOutFolderVariable);
    ASSERT_NE(out, nullptr) << "run through the test binary's own main, which sets the profile folders";
    outFolder = out;
    WorldTest::SetUp();
  }

  std::string OutPath(const std::string& file) const { return outFolder + "/" + file; }
  bool Exists(const std::string& file) const { return std::filesystem::exists(OutPath(file)); }

  // Runs check (a script function expression) on the parsed JSON text and returns what it
  // returned, as text: the checks return "ok" or what is wrong.
  std::string CheckJSON(const MOXUnicodeString& json, const std::string& check) {
    world->GetGlobal().Set("__json", json);
    return Text(Valued("(" + check + ")(JSON.parse(__json))").ToString());
  }
  std::string CheckFile(const std::string& file, const std::string& check) {
    MOXUnicodeString text;
    if (!ES::MOXReadTextStreamBase(OutPath(file).c_str(), text)) return "cannot read " + file;
    return CheckJSON(text, check);
  }

  std::string outFolder;
};

}  // namespace EST
