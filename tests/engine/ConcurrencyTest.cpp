// Several host threads on the layer at once: universes starting and ending together, threads
// sharing one world. These also run under ThreadSanitizer (scripts/test.sh).
#include "ESTestSupport.h"

#include <atomic>
#include <thread>
#include <vector>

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

}  // namespace
}  // namespace EST
