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
  world.world->Evaluate(
      "for (var i = 0; i < 2000; ++i) new Geometry.Point(i, i);"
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
  ASSERT_TRUE(
      self.AddMethod("bool", "DisposeOwn", Quarn::qnFunctionPtr(&DisposeOwnWorld), ES::Class::kStatic).IsValued());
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

// World b's script keeps world a's native object, one of its methods, a static method and a's
// constructor, and uses them after a is disposed: each use is a script error with one log line.
TEST(NativeLifetime, MembersOfADisposedWorldKeptByAnotherWorld) {
  const char* const kUses[] = {
      "kept.object.X",
      "kept.object.X = 5",
      "kept.object.Distance(kept.object)",
      "kept.distance.call(kept.object, kept.object)",
      "kept.object[0]",
      "new kept.constructor(1, 2)",
      "kept.origin()",
  };
  g_census.Reset();
  LogCapture log;
  ShortLivedWorld shell;
  ES::World* a = shell.universe->CreateWorld("a", nullptr);
  ASSERT_NE(a, nullptr);
  DeclareGeometry(a);
  ES::Exception made;
  ES::Object kept =
      ES::Object::Cast(a->Evaluate("var madeByA = ({ object: new Geometry.Point(3, 4), distance: "
                                   "Geometry.Point.prototype.Distance, constructor: Geometry.Point,"
                                   "   origin: Geometry.Point.Origin }); madeByA",
                                   &made));
  ASSERT_TRUE(kept.IsObject()) << Text(made.Get());
  // b's script gets a's objects from a host binding written against raw V8, while a stands.
  {
    v8::Isolate* isolate = IsolateOf(a);
    v8::Locker locker(isolate);
    v8::Isolate::Scope entered(isolate);
    v8::HandleScope handles(isolate);
    v8::Local<v8::Context> source = static_cast<ES::V8World*>(a)->GetContext();
    v8::Local<v8::Context> target = static_cast<ES::V8World*>(shell.world)->GetContext();
    v8::Local<v8::Value> object;
    {
      v8::Context::Scope inside(source);
      object = source->Global()->Get(source, v8::String::NewFromUtf8Literal(isolate, "madeByA")).ToLocalChecked();
    }
    v8::Context::Scope inside(target);
    target->Global()->Set(target, v8::String::NewFromUtf8Literal(isolate, "kept"), object).Check();
  }
  kept.Clear();
  ASSERT_TRUE(shell.universe->DisposeWorld("a"));
  for (const char* use : kUses) {
    log.Forget();
    ES::Exception exception;
    ES::Value result =
        shell.world->Evaluate((std::string("try { ") + use + "; 'ran' } catch (e) { 'threw' }").c_str(), &exception);
    EXPECT_EQ(Text(result.ToString()), "threw") << use;
    EXPECT_EQ(log.Records().size(), 1u) << use;
  }
  EXPECT_EQ(shell.world->Evaluate("6 * 7", nullptr).ToInt32(), 42);
}

}  // namespace
}  // namespace EST
