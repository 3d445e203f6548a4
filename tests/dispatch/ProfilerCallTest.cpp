// Scripts call ESProfiler.SaveHeapStatistics through the generic function dispatch when the
// library was loaded with ES_PROFILER_BINDING set; the statistics land in ES_PROFILER_OUT.
#include <filesystem>

#include "ESTestSupport.h"

namespace EST {
namespace {

class ProfilerCallTest : public WorldTest {
 protected:
  void SetUp() override {
    const char* binding = getenv("ES_PROFILER_BINDING");
    const char* out = getenv("ES_PROFILER_OUT");
    if (!binding || !*binding || !out) GTEST_SKIP() << "run with ES_PROFILER_BINDING and ES_PROFILER_OUT set";
    folder_ = out;
    WorldTest::SetUp();
  }
  std::string folder_;
};

TEST_F(ProfilerCallTest, AScriptCallWritesTheNamedStatistics) {
  const std::string name = "dispatch-" + std::to_string(getpid());
  const std::string path = folder_ + "/" + name + ".json";
  std::filesystem::remove(path);
  ES::Exception exception;
  ES::Value result = Eval(("ESProfiler.SaveHeapStatistics('" + name + "', 'ignored')").c_str(), &exception);
  ASSERT_TRUE(result.IsValued()) << Text(exception.Get());
  // A generic function that hands back no value gives null.
  EXPECT_TRUE(result.IsNull());
  const std::string written = ReadBytes(path);
  EXPECT_NE(written.find("\"usedHeapSize\""), std::string::npos) << written;
  std::filesystem::remove(path);
}

// A name from a script is a file name: with a folder in it, or "..", nothing is written (not
// above the profile folder either), the call gives null and the log says why.
TEST_F(ProfilerCallTest, NamesWithFoldersAreRefused) {
  const std::string tag = std::to_string(getpid());
  const std::filesystem::path folder(folder_);
  std::filesystem::create_directories(folder / "inner");
  const struct {
    std::string name;
    std::filesystem::path wouldWrite;
  } refused[] = {{"../escaped-" + tag, folder.parent_path() / ("escaped-" + tag + ".json")},
                 {"../../escaped-" + tag, folder.parent_path().parent_path() / ("escaped-" + tag + ".json")},
                 {"inner/nested-" + tag, folder / "inner" / ("nested-" + tag + ".json")},
                 {"inner\\back-" + tag, folder / ("inner\\back-" + tag + ".json")},
                 {"..", folder / "...json"},
                 {"dots..-" + tag, folder / ("dots..-" + tag + ".json")}};
  for (const auto& row : refused) {
    log.Forget();
    world->GetGlobal().Set("name", ES::String::New(world, row.name.c_str()), ES::Object::None);
    ES::Exception exception;
    ES::Value result = Eval("ESProfiler.SaveHeapStatistics(name)", &exception);
    ASSERT_TRUE(result.IsValued()) << row.name << ": " << Text(exception.Get());
    EXPECT_TRUE(result.IsNull()) << row.name;
    EXPECT_FALSE(std::filesystem::exists(row.wouldWrite)) << row.wouldWrite;
    EXPECT_TRUE(
        log.Has(4, "ESHeapProfiler",
                "Can not save heap statistics " + row.name + " : a script names a file, without folders or \"..\""))
        << row.name;
    EXPECT_EQ(log.Texts().size(), 1u) << row.name;
  }
  std::filesystem::remove_all(folder / "inner");
}

TEST_F(ProfilerCallTest, TheFunctionIsNative) {
  EXPECT_TRUE(Eval("ESProfiler.SaveHeapStatistics").IsNativeFunction());
  EXPECT_EQ(
      Text(Eval("try { new ESProfiler.SaveHeapStatistics(); } catch (e) { e.name + ': ' + e.message }").ToString()),
      "ReferenceError: Function ES::Value* SaveHeapStatistics(const ES::Array& iParams) cannot be called as "
      "constructor");
}

}  // namespace
}  // namespace EST
