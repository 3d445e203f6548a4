// Handles that outlive their world or their universe answer as unvalued handles do, log it once,
// and never reach a freed world or isolate, also while another thread disposes the world.
#include "ESTestSupport.h"

#include <atomic>
#include <thread>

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

}  // namespace
}  // namespace EST
