// Several host threads on the layer at once: universes starting and ending together, threads
// sharing one world. These also run under ThreadSanitizer (scripts/test.sh).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <numeric>
#include <thread>
#include <vector>

#include "ESTestSupport.h"

namespace EST {
namespace {

TEST(Concurrency, UniversesStartAndEndOnSeveralThreadsAtOnce) {
  UseDefaultInstallPath();
  std::atomic<int> answers{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 3; ++round) {
        ES::Universe::Factory factory;
        ES::Universe* universe = factory.New();
        ES::Universe::ShowErrorDialogs(t % 2 == 0);
        ES::World* world = universe->CreateWorld("own", nullptr);
        answers += world->Evaluate("20 + 1", nullptr).ToInt32();
        universe->DisposeWorld("own");
        factory.Delete(universe);
      }
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(answers.load(), 4 * 3 * 21);
}

// Threads sharing one world take turns: in a bounded run each gets a fair share of the
// evaluations, none is starved by a thread that lets the isolate go and takes it again at once.
TEST_F(WorldTest, ThreadsSharingOneWorldTakeTurns) {
  Eval("var total = 0;");
  const int kThreads = 4;
  std::atomic<bool> stop{false};
  std::vector<long> runs(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      while (!stop) {
        ES::Value value = world->Evaluate("for (var i = 0; i < 100000; ++i) total++; total", nullptr);
        if (value.IsValued()) ++runs[t];
        ES::Object global = world->GetGlobal();
        global.Set("last", t);
      }
    });
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  stop = true;
  for (std::thread& thread : threads) thread.join();
  long fewest = *std::min_element(runs.begin(), runs.end());
  long most = *std::max_element(runs.begin(), runs.end());
  EXPECT_GT(fewest, 0);
  EXPECT_GE(fewest * 2, most) << "fewest " << fewest << ", most " << most;
  EXPECT_EQ(Eval("total").ToInt32(), 100000 * std::accumulate(runs.begin(), runs.end(), 0L));
}

}  // namespace
}  // namespace EST

namespace EST {
namespace {

// Inside a batch a world's operations nest; another thread's operations wait for the batch, and
// a wait for asynchronous scripts inside a batch lets the isolate go.
TEST_F(WorldTest, BatchesNestOperationsAndSerialiseOtherThreads) {
  ES::Array list;
  std::atomic<bool> otherDone{false};
  std::thread other;
  {
    ES::WorldBatch batch(world);
    ASSERT_TRUE(batch.IsOpen());
    EXPECT_TRUE(universe->IsLocked());
    list = ES::Array::New(world);
    for (unsigned i = 0; i < 1000; ++i) list.Set(i, static_cast<int>(i));
    other = std::thread([&] {
      world->Evaluate("1", nullptr);
      otherDone = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(otherDone) << "the other thread waits for the batch";
    world->WaitForAsyncScripts();
    EXPECT_EQ(list.Length(), 1000u);
    EXPECT_EQ(list.Get(999).ToInt32(), 999);
  }
  other.join();
  EXPECT_TRUE(otherDone);
  EXPECT_FALSE(universe->IsLocked());
  ES::WorldBatch none(nullptr);
  EXPECT_FALSE(none.IsOpen());
}

}  // namespace
}  // namespace EST
