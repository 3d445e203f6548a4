/*
 * Drives universes through their life: made and deleted by a factory, filled with named worlds,
 * queried, debugged, terminated from another thread and ended by a V8 fatal error. Kernel context
 * 0 is shared between universes, so the first test follows it across three of them. The WorldTest
 * cases use a ready universe and world, while the plain tests build their own; where those dispose
 * worlds, this comes before their universe goes. One test starts from an isolate and contexts that
 * the caller owns.
 */
#include <thread>

#include "ESTestSupport.h"

namespace EST {
namespace {

TEST(Universe, KernelComesUpWithTheFirstAndGoesDownWithTheLast) {
  UseDefaultInstallPath();
  ES::Universe::Factory factory;
  ES::Universe* first = factory.New();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(Quarn::qnContext::Exists(0));
  ES::Universe* second = factory.New();
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(factory.Delete(first));
  EXPECT_TRUE(Quarn::qnContext::Exists(0)) << "the second universe still needs kernel context 0";
  ES::World* world = second->CreateWorld("still", nullptr);
  EXPECT_EQ(world->Evaluate("6 * 7", nullptr).ToInt32(), 42);
  EXPECT_TRUE(second->DisposeWorld("still"));
  EXPECT_TRUE(factory.Delete(second));
  EXPECT_FALSE(Quarn::qnContext::Exists(0));

  // A third universe brings the kernel up again on the platform that is already there.
  ES::Universe* third = factory.New();
  ASSERT_NE(third, nullptr);
  EXPECT_TRUE(Quarn::qnContext::Exists(0));
  world = third->CreateWorld("again", nullptr);
  EXPECT_EQ(world->Evaluate("'again'", nullptr).ToString(), MOXUnicodeString("again"));
  EXPECT_TRUE(third->DisposeWorld("again"));
  EXPECT_TRUE(factory.Delete(third));
}

TEST(Universe, FactoryRefusesWhatItDidNotMake) {
  LogCapture log;
  ES::Universe::Factory factory;
  ES::Universe::Factory other;
  ES::Universe* universe = factory.New();
  // A refused Delete leaves the universe alive, so the factory that made it can still delete it
  // below.
  EXPECT_FALSE(other.Delete(universe));
  EXPECT_FALSE(factory.Delete(nullptr));
  EXPECT_TRUE(log.Has(4, "ESUniverse", "Failed to dispose ES::Universe..."));
  EXPECT_TRUE(factory.Delete(universe));
}

TEST_F(WorldTest, WorldsAreRegisteredByName) {
  // Asking for a name already in use returns the existing world and makes no second one.
  EXPECT_EQ(universe->CreateWorld("test", nullptr), world);
  EXPECT_TRUE(universe->HasWorld("test"));
  EXPECT_FALSE(universe->HasWorld("other"));
  EXPECT_FALSE(universe->DisposeWorld("other"));
  EXPECT_TRUE(log.Has(4, "V8Universe", "Failed to dispose world : not found..."));
  ES::World* second = universe->CreateWorld("other", nullptr);
  ASSERT_NE(second, world);
  EXPECT_TRUE(universe->HasWorld("other"));
  EXPECT_TRUE(universe->DisposeWorld("other"));
  EXPECT_FALSE(universe->HasWorld("other"));
}

TEST_F(WorldTest, DescriptionNamesTheEngineVersion) {
  EXPECT_EQ(Text(ES::Universe::Description()), std::string("Google V8, ") + v8::V8::GetVersion());
  // Pins the engine to the 10.2 line; rfind with position 0 is a prefix test. Moving to another V8
  // line means changing this text.
  EXPECT_EQ(Text(ES::Universe::Description()).rfind("Google V8, 10.2.", 0), 0u);
}

TEST_F(WorldTest, ErrorDialogsToggleTheKernelBit) {
  ES::Universe::ShowErrorDialogs(false);
  // The bit is inverted: set means no dialogs. Bit 2 has to survive both calls, and the last call
  // leaves dialogs on.
  EXPECT_EQ(Quarn::qnKernelModule::s_AssertBehavior & 1u, 1u);
  ES::Universe::ShowErrorDialogs(true);
  EXPECT_EQ(Quarn::qnKernelModule::s_AssertBehavior & 1u, 0u);
  EXPECT_EQ(Quarn::qnKernelModule::s_AssertBehavior & 2u, 2u) << "set at start-up";
}

TEST_F(WorldTest, DebuggerServerPortIsNoneUntilStartedAndAfterStopped) {
  EXPECT_EQ(universe->GetDebuggerServerPort(), 0xFFFFFFFFu);
  // Web-socket port 0: the system chooses, so parallel runs never collide.
  ASSERT_TRUE(universe->StartDebuggerServer("Engine", false, 0, 0xFFFFFFFFu));
  // The port is read back because the system picks it; 0xFFFFFFFF stands for no server.
  unsigned port = universe->GetDebuggerServerPort();
  EXPECT_NE(port, 0xFFFFFFFFu);
  EXPECT_TRUE(universe->StartDebuggerServer("Other", false, 0, 0xFFFFFFFFu)) << "attached already: nothing changes";
  EXPECT_EQ(universe->GetDebuggerServerPort(), port);
  EXPECT_TRUE(universe->StopDebuggerServer());
  EXPECT_EQ(universe->GetDebuggerServerPort(), 0xFFFFFFFFu);
  EXPECT_TRUE(universe->StopDebuggerServer());
  EXPECT_TRUE(universe->StopDebugAgent());
}

TEST_F(WorldTest, EngineStateQueries) {
  EXPECT_FALSE(universe->IsExecutionTerminating());
  EXPECT_FALSE(universe->IsLocked());
  universe->CollectGarbage();
  // Fresh array buffers read as zeros (the allocator zero-fills).
  EXPECT_TRUE(Eval("new Uint8Array(new ArrayBuffer(4096)).every(function (x) { return x === 0; })").ToBoolean());
}

TEST_F(WorldTest, TerminateExecutionStopsARunningScript) {
  // The loop has no exit of its own, so the call from this thread is what ends it. The 100 ms give
  // Eval time to enter the loop first.
  std::thread killer([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    universe->TerminateExecution();
  });
  ES::Exception exception;
  ES::Value result = Eval("for (;;) {}", &exception);
  killer.join();
  EXPECT_FALSE(result.IsValued());
  EXPECT_EQ(result.GetWorld(), world);
  // The world stays usable once the termination has unwound.
  EXPECT_EQ(Eval("1 + 1").ToInt32(), 2);
}

// An embedder that owns its isolate and context adopts them as worlds.
TEST(ChromiumWorldFactory, AdoptsContextsOfOneIsolate) {
  UseDefaultInstallPath();
  ES::Universe::Factory factory;
  ES::Universe* owner = factory.New();  // brings V8 up
  ASSERT_NE(owner, nullptr);
  // V8 does not own this allocator; it is declared outside the block below so that it outlives the
  // isolate.
  std::unique_ptr<v8::ArrayBuffer::Allocator> allocator(v8::ArrayBuffer::Allocator::NewDefaultAllocator());
  v8::Isolate::CreateParams params;
  params.array_buffer_allocator = allocator.get();
  v8::Isolate* isolate = v8::Isolate::New(params);
  {
    // The isolate has to be locked and entered while its contexts are used, and left again before
    // Dispose; closing the block does the latter.
    v8::Locker locker(isolate);
    v8::Isolate::Scope entered(isolate);
    v8::HandleScope handles(isolate);
    v8::Local<v8::Context> first = v8::Context::New(isolate);
    v8::Local<v8::Context> second = v8::Context::New(isolate);
    ES::ChromiumWorldFactory chromium;
    EXPECT_FALSE(chromium.Has(first));
    ES::World* a = chromium.Get("a", first);
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(chromium.Has(first));
    EXPECT_EQ(chromium.Get("a", first), a);
    ES::World* b = chromium.Get("b", second);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->GetUniverse(), b->GetUniverse()) << "one universe per isolate";
    // A plain V8 context has no require, so an object here shows that adoption set up the world's
    // own globals.
    EXPECT_EQ(a->Evaluate("typeof require.paths", nullptr).ToString(), MOXUnicodeString("object"));
    {
      v8::Context::Scope inside(first);
      EXPECT_TRUE(first->GetSecurityToken()->IsUndefined());
    }
    // Fetched while world a still exists, because disposing the worlds comes first.
    ES::Universe* adopted = a->GetUniverse();
    EXPECT_TRUE(adopted->DisposeWorld("a"));
    EXPECT_TRUE(adopted->DisposeWorld("b"));
    EXPECT_TRUE(adopted->Dispose());
    EXPECT_TRUE(chromium.Delete(first));
    EXPECT_FALSE(chromium.Has(first));
    delete adopted;
    // The embedder's isolate goes on running its own scripts.
    v8::Local<v8::Context> own = v8::Context::New(isolate);
    v8::Context::Scope inside(own);
    v8::Local<v8::Value> result;
    ASSERT_TRUE(
        v8::Script::Compile(own, v8::String::NewFromUtf8Literal(isolate, "for (var i = 0; i < 1e5; ++i); 6 * 7"))
            .ToLocalChecked()
            ->Run(own)
            .ToLocal(&result));
    EXPECT_EQ(result->Int32Value(own).FromJust(), 42);
  }
  isolate->Dispose();
  // The owner goes last: it brought V8 up, and the isolate depended on that.
  EXPECT_TRUE(factory.Delete(owner));
}

}  // namespace
}  // namespace EST

namespace EST {
namespace {

// V8's fatal checks end the process; the universe's handler first logs what V8 reported.
TEST(UniverseDeathTest, FatalErrorsAreLoggedBeforeTheProcessEnds) {
  // The threadsafe style runs the test binary again for the child, so it does not start as a fork
  // of a process with V8's threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The pattern is matched against the child's standard error, so the handler's text has to reach
  // it before the process dies.
  EXPECT_DEATH(
      {
        UseDefaultInstallPath();
        ES::Universe::Factory factory;
        ES::Universe* universe = factory.New();
        ES::World* world = universe->CreateWorld("doomed", nullptr);
        InstallNative(world, "fatal",
                      [](const v8::FunctionCallbackInfo<v8::Value>&) { v8::MaybeLocal<v8::Value>().ToLocalChecked(); });
        world->Evaluate("fatal()", nullptr);
      },
      "V8 Fatal Error, application will exit: v8::ToLocalChecked, Empty MaybeLocal");
}

}  // namespace
}  // namespace EST
