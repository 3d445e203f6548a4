#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "MOX/MOXMutex.h"
#include "MOX/MOXSysTSThreadLocalStorage.h"
#include "MOX/MOXThreads.h"

namespace EST {
namespace {

// Both bits have to be set before a thread counts as over, so checks compare with the whole mask;
// a nonzero test would accept either one.
const unsigned int kEnded = MOXThreads::kStatusBodyEnded | MOXThreads::kStatusTerminated;

TEST(ThreadLocalStorage, EachThreadSeesItsOwnValueAndNewKeysReadNull) {
  const unsigned int key = MOXSysTSThreadLocalStorage::CreateNewKey();
  ASSERT_NE(key, MOXSysTSThreadLocalStorage::kInvalidKey);
  int mainValue = 1;
  ASSERT_EQ(MOXSysTSThreadLocalStorage::SetValue(key, &mainValue), 0);

  // Starts non-null, so a null afterwards must have come from the new thread's own read.
  void* seenFirst = &mainValue;
  void* seenAfterSet = nullptr;
  int otherValue = 2;
  std::thread other([&] {
    seenFirst = MOXSysTSThreadLocalStorage::GetValue(key);
    MOXSysTSThreadLocalStorage::SetValue(key, &otherValue);
    seenAfterSet = MOXSysTSThreadLocalStorage::GetValue(key);
  });
  other.join();
  EXPECT_EQ(seenFirst, nullptr);
  EXPECT_EQ(seenAfterSet, &otherValue);
  EXPECT_EQ(MOXSysTSThreadLocalStorage::GetValue(key), &mainValue);

  // A key created after values were set elsewhere still starts null, here and on new threads.
  EXPECT_EQ(MOXSysTSThreadLocalStorage::DeleteKey(key), 0);
  const unsigned int fresh = MOXSysTSThreadLocalStorage::CreateNewKey();
  EXPECT_EQ(MOXSysTSThreadLocalStorage::GetValue(fresh), nullptr);
  std::thread([&] { seenFirst = MOXSysTSThreadLocalStorage::GetValue(fresh); }).join();
  EXPECT_EQ(seenFirst, nullptr);
  MOXSysTSThreadLocalStorage::DeleteKey(fresh);

  EXPECT_LT(MOXSysTSThreadLocalStorage::SetValue(MOXSysTSThreadLocalStorage::kInvalidKey, &mainValue), 0);
  EXPECT_EQ(MOXSysTSThreadLocalStorage::GetValue(MOXSysTSThreadLocalStorage::kInvalidKey), nullptr);
}

TEST(Mutex, ExcludesOtherThreadsAndIsRecursive) {
  MOXMutex mutex(0, 1, 0);
  long long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        mutex.Lock();
        // Without recursion this second lock would block its own thread. Other threads get in only
        // after the matching second unlock.
        mutex.Lock();
        ++counter;
        mutex.Unlock();
        mutex.Unlock();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // 4 threads times 20000 increments; a lost update of the plain counter would give less.
  EXPECT_EQ(counter, 80000);
}

TEST(Mutex, UnlockByANonOwnerFails) {
  MOXMutex mutex(0, 1, 0);
  ASSERT_EQ(mutex.Lock(), 0);
  long status = 0;
  std::thread([&] { status = mutex.Unlock(); }).join();
  EXPECT_LT(status, 0);
  // The refused unlock must leave ownership alone, so the owner can still release the mutex.
  EXPECT_EQ(mutex.Unlock(), 0);
}

class CountingThread : public MOXThreads {
 public:
  CountingThread() : MOXThreads("counting", nullptr, -1, 0, 0) {}
  // Body uses the atomics of this class, which are gone by the time the base destructor runs, so
  // the join has to happen here. If the body is still running, release must be set first or this
  // waits for ever.
  ~CountingThread() override { Join(); }
  std::atomic<bool> release{false};
  std::atomic<unsigned long> bodyThreadId{0};

 protected:
  int Body() override {
    bodyThreadId = GetThreadId();
    while (!release) std::this_thread::yield();
    // Ties the return code to the argument of Run: 2 gives 42 and 3 gives 43.
    return 40 + GetRunArgument();
  }
};

TEST(Threads, StatusBitsAndReturnCodeOnceTheBodyReturns) {
  CountingThread thread;
  EXPECT_FALSE(thread.IsRunning());
  EXPECT_EQ(thread.GetStatus() & kEnded, 0u);
  ASSERT_EQ(thread.Run(2), 0);
  EXPECT_TRUE(thread.IsRunning());
  EXPECT_LT(thread.Run(0), 0);  // already running
  EXPECT_EQ(thread.GetStatus() & kEnded, 0u);
  thread.release = true;
  ASSERT_EQ(thread.Join(), 0);
  EXPECT_FALSE(thread.IsRunning());
  EXPECT_EQ(thread.GetStatus() & kEnded, kEnded);
  EXPECT_EQ(thread.GetStatus() & MOXThreads::kStatusKilled, 0u);
  EXPECT_EQ(thread.GetThreadReturnCode(), 42);
  EXPECT_NE(thread.GetThreadId(), 0ul);
  EXPECT_EQ(thread.GetThreadId(), thread.bodyThreadId.load());
  EXPECT_EQ(thread.Join(), 0);  // a second join is harmless

  // The release flag is still set, so this second body does not wait.
  ASSERT_EQ(thread.Run(3), 0);  // a finished thread runs again
  thread.Join();
  EXPECT_EQ(thread.GetThreadReturnCode(), 43);
}

TEST(Threads, StatusIsVisibleWithoutJoinAndDeletingJoins) {
  static int code = 5;
  MOXThreads* thread = new MOXThreads(nullptr, nullptr, -1, 0, 0);
  thread->SetFunction([](void* iCode) { return *static_cast<int*>(iCode); }, &code);
  ASSERT_EQ(thread->Run(0), 0);
  while ((thread->GetStatus() & kEnded) != kEnded) std::this_thread::yield();
  // No join has happened, so the return code must already be stored when the ended bits become
  // visible.
  EXPECT_EQ(thread->GetThreadReturnCode(), 5);
  delete thread;
}

TEST(Threads, FunctionTakingTheThread) {
  MOXThreads thread("self", nullptr, -1, 0, 0);
  thread.SetFunction([](MOXThreads* iThread) { return iThread->GetRunArgument() * 2; });
  thread.Run(21);
  thread.Join();
  EXPECT_EQ(thread.GetThreadReturnCode(), 42);
}

TEST(Threads, EndOnTheThreadStopsItWithTheCodeAndRunsDestructors) {
  static std::atomic<int> destroyed{0};
  struct Local {
    ~Local() { ++destroyed; }
  };
  // Starts the count afresh when the test is repeated in one process.
  destroyed = 0;
  MOXThreads thread("ending", nullptr, -1, 0, 0);
  thread.SetFunction([](MOXThreads* iThread) {
    Local local;
    // Does not come back: 7 becomes the return code instead of the 99 below, and the stack
    // unwinds, so the local object is still destroyed, once.
    iThread->End(7);
    return 99;
  });
  thread.Run(0);
  thread.Join();
  EXPECT_EQ(thread.GetThreadReturnCode(), 7);
  EXPECT_EQ(thread.GetStatus() & kEnded, kEnded);
  EXPECT_EQ(thread.GetStatus() & MOXThreads::kStatusKilled, 0u);
  EXPECT_EQ(destroyed, 1);
}

TEST(Threads, KillStopsABlockedThread) {
  MOXThreads thread("sleeper", nullptr, -1, 0, 0);
  thread.SetFunction(
      [](void*) {
        for (;;) sleep(1);
        return 0;
      },
      nullptr);
  EXPECT_LT(thread.Kill(), 0);  // not running
  ASSERT_EQ(thread.Run(0), 0);
  EXPECT_EQ(thread.Kill(), 0);
  thread.Join();
  EXPECT_EQ(thread.GetStatus() & (kEnded | MOXThreads::kStatusKilled), kEnded | MOXThreads::kStatusKilled);
  EXPECT_EQ(thread.GetThreadReturnCode(), MOXThreads::kKilledReturnCode);
}

}  // namespace
}  // namespace EST
