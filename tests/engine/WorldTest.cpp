/*
 * Exercises a script world from creation to disposal: evaluating source, reporting errors, keeping
 * contexts apart and sharing one world between threads. Scripts run in the fixture's world through
 * Eval, or in further worlds created by name in the same universe and disposed by that name.
 * Disposal is bound to the thread that created the world, while evaluation and the release of
 * handles also happen on other threads. Threaded tests capture locals by reference, so they join
 * their threads before reading results or returning.
 */
#include <atomic>
#include <mutex>
#include <thread>

#include "ESTestSupport.h"

namespace EST {
namespace {

// The native callback captures nothing, so it hands what it saw back to the test through this
// variable.
ES::World* g_seen = nullptr;

TEST_F(WorldTest, CurrentWorldIsFoundFromInsideAScript) {
  EXPECT_EQ(ES::World::GetCurrent(), nullptr) << "no context is entered here";
  InstallNative(world, "whoAmI", [](const v8::FunctionCallbackInfo<v8::Value>&) { g_seen = ES::World::GetCurrent(); });
  // Reset just before the call, so the check below can only pass on a value stored by this run of
  // the callback.
  g_seen = nullptr;
  EXPECT_TRUE(Eval("whoAmI(); true").ToBoolean());
  EXPECT_EQ(g_seen, world);
  EXPECT_EQ(ES::World::GetCurrent(), nullptr);
}

// Undefined and unvalued are different answers: a script that succeeds without a result gives a
// valued handle holding undefined, while a failed one gives a handle without a value.
TEST_F(WorldTest, EvaluateEmptySourceIsUndefined) {
  ES::Value value = Eval("");
  EXPECT_TRUE(value.IsValued());
  EXPECT_TRUE(value.IsUndefined());
}

TEST_F(WorldTest, EvaluateErrorsGiveUnvaluedResultsNamingTheWorld) {
  struct Row {
    const char* source;
    const char* message;
    int line;
  } rows[] = {
      {"var = 1;", "Uncaught SyntaxError: Unexpected token '='", 1},
      {"\n\nthrow new TypeError('boom');", "Uncaught TypeError: boom", 3},
      {"undefinedThing.property", "Uncaught ReferenceError: undefinedThing is not defined", 1},
  };
  for (const Row& row : rows) {
    ES::Exception exception;
    ES::Value value = Eval(row.source, &exception);
    EXPECT_FALSE(value.IsValued()) << row.source;
    // Even without a value the result still knows its world, so a caller can tell where the
    // failure happened.
    EXPECT_EQ(value.GetWorld(), world) << row.source;
    ASSERT_TRUE(exception.IsValued()) << row.source;
    EXPECT_EQ(Text(exception.Get()), row.message);
    EXPECT_EQ(exception.GetLineNumber(), row.line) << row.source;
    // The same failure with no exception object to fill must give the same kind of result.
    ES::Value without = Eval(row.source);
    EXPECT_FALSE(without.IsValued());
    EXPECT_EQ(without.GetWorld(), world);
  }
}

TEST_F(WorldTest, SuccessLeavesTheExceptionUntouched) {
  ES::Exception exception;
  Eval("throw 1", &exception);
  ASSERT_TRUE(exception.IsValued());
  // Success does not clear the exception, so a caller that reuses one object must judge each call
  // by its returned value, not by whether the exception is valued.
  EXPECT_EQ(Eval("2", &exception).ToInt32(), 2);
  EXPECT_TRUE(exception.IsValued()) << "an earlier failure stays readable";
  EXPECT_EQ(Text(exception.Get()), "Uncaught 1");
}

// A failed compile still returns a script handle that carries its key, with or without an
// exception object to receive the error.
TEST_F(WorldTest, CompileKeepsTheNameOfAFailedScript) {
  ES::Exception exception;
  ES::Script script = world->Compile("broken.js", "function (", &exception);
  EXPECT_FALSE(script.IsValued());
  EXPECT_EQ(script.GetKey(), MOXUnicodeString("broken.js"));
  EXPECT_EQ(exception.GetScriptKey(), MOXUnicodeString("broken.js"));
  ES::Script silent = world->Compile("quiet.js", "}", nullptr);
  EXPECT_FALSE(silent.IsValued());
  EXPECT_EQ(silent.GetKey(), MOXUnicodeString("quiet.js"));
}

TEST_F(WorldTest, GlobalObjectSeesScriptGlobals) {
  Eval("var shared = 5;");
  ES::Object global = world->GetGlobal();
  ASSERT_TRUE(global.IsValued());
  EXPECT_TRUE(global.IsObject());
  EXPECT_TRUE(global.IsNativeObject()) << "the global template has the native layout";
  // Strict equality shows that the handle is the very object scripts see as their top-level this,
  // not a copy or a wrapper of it.
  EXPECT_TRUE(global.StrictEquals(Eval("this")));
}

TEST_F(WorldTest, MicrotasksRunOnRequest) {
  // The then callback is queued as a microtask rather than called in place, so the queue is run
  // before done is read.
  Eval("var done = false; Promise.resolve().then(function () { done = true; });");
  world->RunMicrotasks();
  EXPECT_TRUE(Eval("done").ToBoolean());
}

TEST_F(WorldTest, WaitForAsyncScriptsWithNoneReturnsAtOnce) { world->WaitForAsyncScripts(); }

TEST_F(WorldTest, WorldsAreSeparateContexts) {
  ES::World* other = universe->CreateWorld("other", nullptr);
  Eval("var mine = 1;");
  // typeof answers "undefined" for an undeclared name instead of throwing, so the check needs no
  // error handling.
  EXPECT_TRUE(other->Evaluate("typeof mine", nullptr).ToString() == MOXUnicodeString("undefined"));
  EXPECT_TRUE(universe->DisposeWorld("other"));
}

TEST_F(WorldTest, DisposeFromAnotherThreadIsRefused) {
  ES::World* foreign = universe->CreateWorld("foreign", nullptr);
  // Both flags start as true, so the checks below pass only if the other thread really stored a
  // refusal.
  bool disposed = true, unregistered = true;
  std::thread([&] {
    disposed = foreign->Dispose();
    unregistered = universe->DisposeWorld("foreign");
  }).join();
  EXPECT_FALSE(disposed);
  EXPECT_FALSE(unregistered);
  // The two ways to dispose refuse separately, each logging under its own tag.
  EXPECT_TRUE(log.Has(4, "V8World", "A world must be destroyed by the same thread that created it"));
  EXPECT_TRUE(log.Has(4, "V8Universe", "A world must be destroyed by the same thread that created it"));
  // Refused before anything was taken down: the world still works for its own thread.
  EXPECT_TRUE(universe->HasWorld("foreign"));
  EXPECT_EQ(foreign->Evaluate("1", nullptr).ToInt32(), 1);
  EXPECT_TRUE(universe->DisposeWorld("foreign"));
  EXPECT_FALSE(universe->HasWorld("foreign"));
}

// Each world gives its thread-local key back: far more worlds than the host has keys come and go.
TEST_F(WorldTest, WorldsReturnTheirThreadKeys) {
  // The same name is used in each round, so disposal has to free the name as well as the key.
  for (int i = 0; i < 1100; ++i) {
    ASSERT_NE(universe->CreateWorld("passing", nullptr), nullptr) << i;
    ASSERT_TRUE(universe->DisposeWorld("passing")) << i;
  }
  EXPECT_EQ(log.Count("A world must be destroyed by the same thread that created it"), 0);
}

// Several threads dispose one name at once: the world is disposed once, by its own thread; the
// others get false.
TEST_F(WorldTest, RacingDisposalsOfOneNameDisposeOnce) {
  // Repeated because a race shows up only under some timings.
  for (int round = 0; round < 20; ++round) {
    ES::World* contested = universe->CreateWorld("contested", nullptr);
    ASSERT_NE(contested, nullptr);
    std::atomic<int> successes{0};
    // Holds the started threads in a spin until the owning thread is ready too, so that the calls
    // overlap.
    std::atomic<bool> go{false};
    std::vector<std::thread> others;
    for (int t = 0; t < 3; ++t)
      others.emplace_back([&] {
        while (!go) std::this_thread::yield();
        successes += universe->DisposeWorld("contested");
      });
    go = true;
    // Each true adds 1. The owning thread tries twice and the others once each, so five calls must
    // add up to exactly 1, whichever of them succeeds.
    successes += universe->DisposeWorld("contested");
    successes += universe->DisposeWorld("contested");
    for (std::thread& thread : others) thread.join();
    EXPECT_EQ(successes.load(), 1) << round;
    EXPECT_FALSE(universe->HasWorld("contested"));
  }
}

// Creates, uses and disposes the world on one thread that is not the fixture's: ownership follows
// the creating thread. The join makes the plain locals readable here without atomics.
TEST_F(WorldTest, WorldsOnOtherThreads) {
  ES::World* threaded = nullptr;
  bool disposed = false;
  int answer = 0;
  std::thread([&] {
    threaded = universe->CreateWorld("threaded", nullptr);
    answer = threaded->Evaluate("40 + 2", nullptr).ToInt32();
    disposed = universe->DisposeWorld("threaded");
  }).join();
  EXPECT_EQ(answer, 42);
  EXPECT_TRUE(disposed);
}

TEST_F(WorldTest, FourThreadsEvaluateInOneWorld) {
  // bump returns the counter after adding to it, so a successful call gives a positive number.
  Eval("var counter = 0; function bump(n) { for (var i = 0; i < n; ++i) counter++; return counter; }");
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int round = 0; round < 50; ++round) {
        ES::Value value = world->Evaluate("bump(100)", nullptr);
        if (!value.IsValued() || value.ToInt32() <= 0) ++failures;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  // The exact total, 20000, shows that no increment was lost between threads; overlapping updates
  // of counter would leave it lower.
  EXPECT_EQ(Eval("counter").ToInt32(), 4 * 50 * 100);
}

}  // namespace
}  // namespace EST

namespace EST {
namespace {

// Handles made on some threads and destroyed on others, while scripts keep running: every
// release lands (the world's objects are all collectable at the end), nothing crashes.
TEST_F(WorldTest, HandlesMadeAndDestroyedOnDifferentThreads) {
  // refs holds the objects weakly, so the list can report later which are still alive without
  // keeping them alive itself.
  Eval("var made = 0, refs = []; function make() { var o = { n: ++made }; refs.push(new WeakRef(o)); return o; }");
  std::mutex lock;
  std::vector<ES::Value*> handed;
  std::atomic<bool> done{false};
  std::vector<std::thread> makers, breakers;
  for (int t = 0; t < 2; ++t) {
    makers.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        // The handle lives on the heap so that another thread can delete it. The script runs
        // before the lock is taken, so the mutex guards only the list.
        ES::Value* value = new ES::Value(world->Evaluate("make()", nullptr));
        std::lock_guard<std::mutex> guard(lock);
        handed.push_back(value);
      }
    });
  }
  for (int t = 0; t < 2; ++t) {
    breakers.emplace_back([&] {
      for (;;) {
        ES::Value* value = nullptr;
        {
          std::lock_guard<std::mutex> guard(lock);
          if (!handed.empty()) {
            // Taking the pointer off the list under the lock passes ownership to this thread, so
            // no two breakers delete the same handle; the delete itself happens outside the lock.
            value = handed.back();
            handed.pop_back();
          }
        }
        if (value) {
          EXPECT_TRUE(value->IsObject());
          delete value;
        } else if (done) {
          return;
        } else {
          std::this_thread::yield();
        }
      }
    });
  }
  for (std::thread& thread : makers) thread.join();
  // Set only after the makers are joined, so nothing is added to the list once it reads true.
  done = true;
  for (std::thread& thread : breakers) thread.join();
  EXPECT_EQ(Eval("made").ToInt32(), 400);
  // Creating a WeakRef keeps its target alive until the current job ends. Running the microtasks
  // ends that hold; without it the collection could leave objects that no handle refers to.
  world->RunMicrotasks();
  universe->CollectGarbage();
  EXPECT_EQ(Eval("refs.filter(function (r) { return r.deref() !== undefined; }).length").ToInt32(), 0);
}

}  // namespace
}  // namespace EST
