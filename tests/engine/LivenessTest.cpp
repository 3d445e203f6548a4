// Handles that outlive their world or their universe answer as unvalued handles do, log it once,
// and never reach a freed world or isolate, also while another thread disposes the world.
#include <atomic>
#include <cstdlib>
#include <future>
#include <thread>

#include "ESTestSupport.h"

namespace EST {
namespace {

const char* const kDeadWorld = "A handle of a disposed world or universe was used; it answers as unvalued...";

TEST_F(WorldTest, HandlesOfADisposedWorldAnswerAsUnvalued) {
  ES::World* gone = universe->CreateWorld("gone", nullptr);
  ES::Object object = ES::Object::Cast(gone->Evaluate("({ answer: 42 })", nullptr));
  ES::Exception exception;
  gone->Evaluate("throw new Error('kept')", &exception);
  ES::Script script = gone->Compile("kept.js", "1", nullptr);
  ASSERT_TRUE(object.IsValued() && exception.IsValued() && script.IsValued());
  ASSERT_TRUE(universe->DisposeWorld("gone"));

  EXPECT_FALSE(object.IsValued());
  EXPECT_FALSE(object.IsObject());
  EXPECT_EQ(object.Get("answer").ToInt32(), 0);
  EXPECT_FALSE(object.Set("answer", 1));
  EXPECT_EQ(Text(object.ToString()), "");
  EXPECT_FALSE(exception.IsValued());
  EXPECT_EQ(Text(exception.Get()), "");
  EXPECT_FALSE(script.Run(nullptr).IsValued());
  ES::Object copy = object;
  EXPECT_FALSE(copy.IsValued());
  EXPECT_EQ(log.Count(kDeadWorld), 3) << "once per handle";
  EXPECT_EQ(Eval("1 + 1").ToInt32(), 2) << "the other world goes on";
}

TEST(Liveness, HandlesOfADeletedUniverseAnswerAsUnvalued) {
  LogCapture log;
  ShortLivedWorld lifetime;
  {
    IntendedLeaks leaks;
    ES::Value* survivor = new ES::Value(lifetime.world->Evaluate("({})", nullptr));
    lifetime.End();
    // A new universe may get the freed isolate's address: the stale handle must not release
    // into it.
    ShortLivedWorld next;
    EXPECT_FALSE(survivor->IsValued());
    EXPECT_FALSE(survivor->IsObject());
    EXPECT_EQ(survivor->ToNumber(), 0.0);
    delete survivor;
    EXPECT_EQ(next.world->Evaluate("3", nullptr).ToInt32(), 3);
  }
  EXPECT_EQ(log.Count(kDeadWorld), 1);
  EXPECT_EQ(log.Count("Error : ES::Value destructor called while its universe has already been destroyed. You have a "
                      "leak here."),
            1);
}

// Another thread keeps using a world's handles while its own thread disposes it.
TEST_F(WorldTest, HandlesUsedWhileTheirWorldIsDisposed) {
  for (int round = 0; round < 10; ++round) {
    ES::World* busy = universe->CreateWorld("busy", nullptr);
    ES::Object object = ES::Object::Cast(busy->Evaluate("({ n: 1 })", nullptr));
    std::atomic<bool> stop{false};
    std::thread user([&] {
      while (!stop) {
        ES::Object mine = object;
        mine.Set("n", mine.Get("n").ToInt32() + 1);
        mine.ToString();
      }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(universe->DisposeWorld("busy"));
    stop = true;
    user.join();
    EXPECT_FALSE(object.IsValued());
  }
}

// A handle dropped on a thread that holds no lock waits in that thread's release list. When its
// universe is deleted before the thread opens another scope on it, the cell is freed without
// touching the deleted isolate: when the thread ends, and when it opens a scope on a new
// universe, which may get the deleted isolate's address.
enum class AfterTheUniverse { ThreadEnds, ThreadUsesANewUniverse };

class WaitingReleases : public ::testing::TestWithParam<AfterTheUniverse> {};

TEST_P(WaitingReleases, OfADeletedUniverseAreFreedWithoutTheEngine) {
  LogCapture log;
  ShortLivedWorld lifetime;
  std::vector<ES::Value*> kept;
  for (int i = 0; i < 3; ++i) kept.push_back(new ES::Value(lifetime.world->Evaluate("({ n: 1 })", nullptr)));
  std::promise<void> dropped, deleted;
  int answer = 0;
  std::thread user([&] {
    for (ES::Value* value : kept) delete value;
    dropped.set_value();
    deleted.get_future().wait();
    if (GetParam() == AfterTheUniverse::ThreadUsesANewUniverse) {
      ShortLivedWorld next;
      answer = next.world->Evaluate("6 * 7", nullptr).ToInt32();
    }
  });
  dropped.get_future().wait();
  lifetime.End();
  deleted.set_value();
  user.join();
  if (GetParam() == AfterTheUniverse::ThreadUsesANewUniverse) {
    EXPECT_EQ(answer, 42);
  }
  ShortLivedWorld after;
  EXPECT_EQ(after.world->Evaluate("3", nullptr).ToInt32(), 3);
}

INSTANTIATE_TEST_SUITE_P(Liveness, WaitingReleases,
                         ::testing::Values(AfterTheUniverse::ThreadEnds, AfterTheUniverse::ThreadUsesANewUniverse));

// The main thread's waiting releases are handed over at exit, after their universe, which another
// thread made and deleted.
TEST(LivenessDeathTest, WaitingReleasesOfTheMainThreadAtExit) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::promise<ES::Value*> made;
        std::promise<void> dropped;
        std::thread owner([&] {
          ShortLivedWorld lifetime;
          made.set_value(new ES::Value(lifetime.world->Evaluate("({ n: 1 })", nullptr)));
          dropped.get_future().wait();
        });
        delete made.get_future().get();
        dropped.set_value();
        owner.join();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace EST
