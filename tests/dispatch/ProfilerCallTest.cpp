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

TEST_F(ProfilerCallTest, TheFunctionIsNative) {
  EXPECT_TRUE(Eval("ESProfiler.SaveHeapStatistics").IsNativeFunction());
  EXPECT_EQ(Text(Eval("try { new ESProfiler.SaveHeapStatistics(); } catch (e) { e.name + ': ' + e.message }").ToString()),
            "ReferenceError: Function ES::Value* SaveHeapStatistics(const ES::Array& iParams) cannot be called as "
            "constructor");
}

}  // namespace
}  // namespace EST
