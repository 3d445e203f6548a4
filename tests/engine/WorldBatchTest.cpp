// Operations inside an ES::WorldBatch answer as they do outside one: property names kept by the
// batch, other isolates entered inside it, worlds and handles that go while it is open, handles
// released by threads that end.
#include <string>
#include <thread>
#include <vector>

#include "ESTestSupport.h"

namespace EST {
namespace {

MOXUnicodeString Chars(const std::u16string& text) {
  MOXUnicodeString result;
  result.BuildFromWChar(text.data(), static_cast<int>(text.size()));
  return result;
}

struct NameRow {
  const char* label;
  std::u16string name;
  std::string scriptKey;  // how a script names the same property
};

class BatchNameTest : public WorldTest, public ::testing::WithParamInterface<NameRow> {};

// Written inside a batch, read outside it and by a script, and the other way round; each name
// twice, so that the second use meets the kept name.
TEST_P(BatchNameTest, NamesReadAndWriteTheSamePropertyAsOutsideABatch) {
  const NameRow& row = GetParam();
  ES::Object object = ES::Object::Cast(Valued("globalThis.o = {}; o"));
  {
    ES::WorldBatch batch(world);
    ASSERT_TRUE(batch.IsOpen());
    EXPECT_TRUE(object.Set(Chars(row.name), 1));
    EXPECT_TRUE(object.Set(Chars(row.name), 2));
    EXPECT_TRUE(object.Has(Chars(row.name)));
  }
  EXPECT_EQ(object.Get(Chars(row.name)).ToInt32(), 2);
  EXPECT_EQ(EvalText("String(o[" + row.scriptKey + "]) + ',' + Object.keys(o).length"), "2,1");
  Eval("o[" + row.scriptKey + "] = 3");
  ES::WorldBatch batch(world);
  EXPECT_EQ(object.Get(Chars(row.name)).ToInt32(), 3);
  EXPECT_EQ(object.Get(Chars(row.name)).ToInt32(), 3);
}

INSTANTIATE_TEST_SUITE_P(
    Names, BatchNameTest,
    ::testing::Values(NameRow{"Short", u"x", "'x'"}, NameRow{"Empty", u"", "''"},
                      NameRow{"UpToTheFirstNul", std::u16string(u"ab\0cd", 5), "'ab'"},
                      NameRow{"NonAscii", u"\u00e9t\u00e9\u4e2d", "'\\u00e9t\\u00e9\\u4e2d'"},
                      NameRow{"LongestKept", std::u16string(32, u'k'), "'" + std::string(32, 'k') + "'"},
                      NameRow{"TooLongToKeep", std::u16string(33, u'l'), "'" + std::string(33, 'l') + "'"},
                      NameRow{"Index", u"7", "7"}),
    [](const ::testing::TestParamInfo<NameRow>& info) { return info.param.label; });

// More names than the batch keeps: each still reaches its own property.
TEST_F(WorldTest, ManyNamesInABatchEachReachTheirOwnProperty) {
  ES::Object object = ES::Object::New(world);
  const int kNames = 500;
  {
    ES::WorldBatch batch(world);
    for (int round = 0; round < 2; ++round)
      for (int i = 0; i < kNames; ++i)
        ASSERT_TRUE(object.Set(MOXUnicodeString(("p" + std::to_string(i)).c_str()), i + round));
    for (int i = 0; i < kNames; ++i)
      ASSERT_EQ(object.Get(MOXUnicodeString(("p" + std::to_string(i)).c_str())).ToInt32(), i + 1);
  }
  world->GetGlobal().Set("o", object);
  EXPECT_TRUE(Script("Object.keys(o).length === 500 && o.p0 === 1 && o.p499 === 500"));
}

// A world of another universe used inside a batch enters its own isolate; the batch's world is
// used as before once that is done, also from a native view of a value made meanwhile.
TEST_F(WorldTest, AnotherUniverseUsedInsideABatch) {
  ES::Universe::Factory otherFactory;
  ES::Universe* other = otherFactory.New();
  ES::World* otherWorld = other->CreateWorld("other", nullptr);
  ASSERT_NE(otherWorld, nullptr);
  {
    ES::WorldBatch batch(world);
    ES::Array list = ES::Array::New(world);
    EXPECT_TRUE(list.Set(0u, 1));
    EXPECT_EQ(otherWorld->Evaluate("[1, 2, 3].length", nullptr).ToInt32(), 3);
    ES::Object made = ES::Object::New(otherWorld);
    EXPECT_TRUE(made.Set("k", 5));
    EXPECT_EQ(made.Get("k").ToInt32(), 5);
    EXPECT_TRUE(list.Set(1u, 2));
    EXPECT_EQ(list.Length(), 2u);
    EXPECT_EQ(Eval("2 + 2").ToInt32(), 4);
  }
  other->DisposeWorld("other");
  otherFactory.Delete(other);
}

// Batches on two worlds of one universe, one inside the other: each world's operations see
// their own world.
TEST_F(WorldTest, NestedBatchesOnTwoWorlds) {
  ES::World* second = universe->CreateWorld("second", nullptr);
  ASSERT_NE(second, nullptr);
  Eval("var where = 'first'");
  second->Evaluate("var where = 'second'", nullptr);
  {
    ES::WorldBatch outer(world);
    {
      ES::WorldBatch inner(second);
      EXPECT_EQ(Text(Eval("where").ToString()), "first");
      EXPECT_EQ(Text(second->Evaluate("where", nullptr).ToString()), "second");
      EXPECT_EQ(Text(world->GetGlobal().Get("where").ToString()), "first");
    }
    EXPECT_EQ(Text(second->GetGlobal().Get("where").ToString()), "second");
    EXPECT_EQ(Text(Eval("where").ToString()), "first");
  }
  universe->DisposeWorld("second");
}

// A world disposed inside a batch: its handles answer as unvalued, as outside a batch, and the
// batch closes cleanly.
TEST_F(WorldTest, AWorldDisposedInsideABatch) {
  ES::World* second = universe->CreateWorld("second", nullptr);
  ASSERT_NE(second, nullptr);
  ES::Object kept = ES::Object::New(second);
  {
    ES::WorldBatch batch(second);
    ASSERT_TRUE(kept.Set("a", 1));
    ASSERT_TRUE(universe->DisposeWorld("second"));
    EXPECT_FALSE(kept.IsValued());
    EXPECT_FALSE(kept.Set("a", 2));
    EXPECT_FALSE(kept.Get("a").IsValued());
    EXPECT_EQ(Eval("6 * 7").ToInt32(), 42);
  }
  EXPECT_FALSE(kept.IsValued());
  EXPECT_EQ(log.Count("A handle of a disposed world or universe was used; it answers as unvalued..."), 1);
}

// Handles made inside a batch outlive it, and their world's dispose, in numbers past what a batch
// keeps for itself: the world goes with the last of them, whichever thread drops it (the
// sanitizer run holds the count to that: a reference too many leaks the world, one too few frees
// it under a handle).
TEST_F(WorldTest, HandlesMadeInABatchOutliveItAndTheirWorld) {
  ES::World* second = universe->CreateWorld("second", nullptr);
  ASSERT_NE(second, nullptr);
  ES::Function twice = ES::Function::Cast(second->Evaluate("(function (x) { return 2 * x; })", nullptr));
  std::vector<ES::Value> kept;
  {
    ES::WorldBatch batch(second);
    for (int i = 0; i < 300; ++i) kept.push_back(twice.Call(ES::Number::New(second, i)));
    for (int i = 0; i < 300; ++i) ES::Value dropped = twice.Call(ES::Number::New(second, i));
    kept.erase(kept.begin(), kept.begin() + 200);
    {
      ES::WorldBatch again(second);
      for (int i = 0; i < 100; ++i) kept.push_back(twice.Call(ES::Number::New(second, i)));
    }
    EXPECT_EQ(kept.front().ToInt32(), 400);
  }
  EXPECT_EQ(kept.back().ToInt32(), 198);
  std::vector<ES::Value> half(kept.begin(), kept.begin() + 100);
  ASSERT_TRUE(universe->DisposeWorld("second"));
  EXPECT_FALSE(kept.front().IsValued());
  EXPECT_FALSE(half.front().IsValued());
  std::thread([&] { half.clear(); }).join();
  twice = ES::Function();
  {
    ES::WorldBatch batch(world);
    kept.clear();
  }
}

// Handles dropped by threads that then end, with and without a batch of their own, are released
// before the universe goes (the leak check of the sanitizer run holds it to that).
TEST_F(WorldTest, HandlesDroppedByThreadsThatEnd) {
  ES::Object shared = ES::Object::Cast(Valued("({ n: 1 })"));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      std::vector<ES::Value> made;
      for (int i = 0; i < 100; ++i) made.push_back(shared.Get("n"));
      if (t % 2 == 0) {
        ES::WorldBatch batch(world);
        for (int i = 0; i < 100; ++i) made.push_back(shared.Get("n"));
      }
      made.clear();
      for (int i = 0; i < 10; ++i) ES::Value dropped = shared.Get("n");
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(shared.Get("n").ToInt32(), 1);
}

// A universe can not go while this thread holds it through one of its batches: Dispose and the
// factory's Delete refuse, and once the batch is closed both work.
TEST_F(WorldTest, AUniverseDisposedInsideItsOwnBatchIsRefused) {
  ES::Universe::Factory factory;
  ES::Universe* other = factory.New();
  ES::World* otherWorld = other->CreateWorld("other", nullptr);
  ASSERT_NE(otherWorld, nullptr);
  {
    ES::Object kept = ES::Object::New(otherWorld);
    {
      ES::WorldBatch batch(otherWorld);
      ASSERT_TRUE(batch.IsOpen());
      EXPECT_FALSE(other->Dispose());
      EXPECT_FALSE(factory.Delete(other));
      EXPECT_TRUE(kept.Set("a", 1));
      EXPECT_EQ(kept.Get("a").ToInt32(), 1);
    }
    EXPECT_EQ(log.Count("Can not dispose ES::Universe while this thread uses it..."), 2);
    EXPECT_TRUE(other->DisposeWorld("other"));
    EXPECT_FALSE(kept.IsValued());
  }
  EXPECT_TRUE(factory.Delete(other));
}

}  // namespace
}  // namespace EST
