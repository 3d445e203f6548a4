// Every native object that a world's scripts created is destroyed exactly once, with its own
// instance, by the time the world is disposed.
#include "GeometryLibrary.h"

namespace EST {
namespace {

TEST(NativeLifetime, CollectedObjectsAreDestroyedOnceAndTheRestWithTheirWorld) {
  g_census.Reset();
  ShortLivedWorld world;
  DeclareGeometry(world.world);
  v8::Isolate* isolate = IsolateOf(world.world);
  int64_t externalBefore;
  {
    v8::Locker locker(isolate);
    externalBefore = isolate->AdjustAmountOfExternalAllocatedMemory(0);
  }
  world.world->Evaluate("for (var i = 0; i < 2000; ++i) new Geometry.Point(i, i);"
                        "var kept = [new Geometry.Point(1, 1), new Geometry.ColoredPoint(2, 2, 1)];",
                        nullptr);
  EXPECT_EQ(g_census.constructed, 2002);
  world.universe->CollectGarbage();
  EXPECT_EQ(g_census.DestroyedTotal(), 2000);
  {
    v8::Locker locker(isolate);
    EXPECT_EQ(isolate->AdjustAmountOfExternalAllocatedMemory(0) - externalBefore,
              static_cast<int64_t>(sizeof(Point) + sizeof(ColoredPoint)));
  }
  ASSERT_NE(ES::NativeObject::Cast(world.world->Evaluate("kept[0]", nullptr)).GetInstance(), nullptr);

  // The script still holds two objects: the world's dispose releases them.
  world.universe->DisposeWorld("short");
  EXPECT_EQ(g_census.DestroyedTotal(), 2002);
  EXPECT_EQ(g_census.DestroyedTwice(), 0);
  EXPECT_EQ(g_census.nullDestroyed, 0);
  world.factory.Delete(world.universe);
  world.universe = nullptr;
  EXPECT_EQ(g_census.DestroyedTotal(), 2002);
}

TEST(NativeLifetime, AFailedConstructionLeavesNothingBehind) {
  g_census.Reset();
  ShortLivedWorld world;
  DeclareGeometry(world.world);
  world.world->Evaluate("for (var i = 0; i < 100; ++i) { try { new Geometry.Point('x', i); } catch (e) {} }", nullptr);
  world.End();
  EXPECT_EQ(g_census.constructed, 0);
  EXPECT_EQ(g_census.DestroyedTotal(), 0);
}

// A native function that disposes the world whose script called it.
ES::Universe* g_disposer = nullptr;
bool DisposeOwnWorld() { return g_disposer->DisposeWorld("own"); }

void DeclareDisposer(ES::World* world) {
  ES::Binder* binder = world->GetBinder();
  ES::Namespace doom = binder->RegisterNamespace("Doom");
  ES::Class self = binder->RegisterClass(doom, "Self", ES::Class());
  ASSERT_TRUE(self.AddMethod("bool", "DisposeOwn", Quarn::qnFunctionPtr(&DisposeOwnWorld), ES::Class::kStatic).IsValued());
  ASSERT_TRUE(self.Seal());
  ASSERT_TRUE(doom.Commit());
}

// Disposing a world from inside one of its native calls would free the call plan that the
// running callback still uses: it is refused with one line, and the world goes on.
TEST(NativeLifetime, AMethodCanNotDisposeTheWorldItRunsIn) {
  g_census.Reset();
  LogCapture log;
  ShortLivedWorld shell;
  g_disposer = shell.universe;
  ES::World* own = shell.universe->CreateWorld("own", nullptr);
  ASSERT_NE(own, nullptr);
  DeclareGeometry(own);
  DeclareDisposer(own);
  ES::Exception exception;
  ES::Value result = own->Evaluate("var p = new Geometry.Point(1, 2); Doom.Self.DisposeOwn() + ':' + p.X", &exception);
  EXPECT_EQ(Text(result.ToString()), "false:1") << Text(exception.Get());
  EXPECT_EQ(log.Count("Can not dispose ES::World while a script of its universe runs on this thread..."), 1);
  EXPECT_EQ(own->Evaluate("p.X + p.Y", nullptr).ToInt32(), 3);
  EXPECT_TRUE(shell.universe->DisposeWorld("own"));
  EXPECT_EQ(g_census.DestroyedTotal(), 1);
}

}  // namespace
}  // namespace EST
