// With ES_PROFILER_BINDING set when the library is loaded, every world declares ESProfiler with
// its generic function SaveHeapStatistics, committed for scripts.
#include "DeclarationsTest.h"

namespace EST {
namespace {

// Runs only when ES_PROFILER_BINDING is set and not empty; otherwise SetUp skips the test before
// the base fixture is set up. The tests then look at the namespace as the binder, the kernel and
// scripts see it, in a fresh world and in a copied one.
class ProfilerBindingTest : public DeclarationsTest {
 protected:
  void SetUp() override {
    const char* binding = getenv("ES_PROFILER_BINDING");
    if (!binding || !*binding) GTEST_SKIP() << "run with ES_PROFILER_BINDING set";
    DeclarationsTest::SetUp();
  }
};

TEST_F(ProfilerBindingTest, WorldsDeclareTheProfilerNamespace) {
  ES::Namespace profiler = Binder()->GetNamespace("ESProfiler");
  ASSERT_TRUE(profiler.IsValued());
  ES::Signature save = profiler.GetFunction("SaveHeapStatistics");
  ASSERT_TRUE(save.IsValued());
  EXPECT_EQ(Text(save.GetCompleteName()), "ES::Value* ESProfiler::SaveHeapStatistics(const ES::Array& iParams)");
  EXPECT_TRUE(save.GetKernelSignature()->IsPublished());
  EXPECT_EQ(Run("typeof ESProfiler.SaveHeapStatistics"), "function");
  ExpectNothingLogged();
}

TEST_F(ProfilerBindingTest, ACopiedWorldKeepsItsOwnProfilerNamespace) {
  ES::World* copy = universe->CreateWorld("copy", Binder());
  ASSERT_NE(copy, nullptr);
  // The source world has the same namespace, so a second SaveHeapStatistics would show here as a
  // count of 2.
  EXPECT_EQ(copy->GetBinder()->GetNamespace("ESProfiler").GetFunctionCount(), 1u);
  ExpectNothingLogged();
  universe->DisposeWorld("copy");
}

}  // namespace
}  // namespace EST
