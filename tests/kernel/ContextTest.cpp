/*
 * Pins down how context ids are handed out and how the per-context services follow them: type and
 * events managers, main parameters and loaded modules. The usual path is to create a context, look
 * its services up by id, delete it and expect the lookups to give null. Ids come from one pool for
 * the whole process, so tests that create contexts also delete them; one left alive would shift
 * the ids 1 and 2 that the first test expects. A small module class at the end shows when a module
 * is found and freed.
 */
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "Quarn/Quarn.h"

using namespace Quarn;

namespace EST {
namespace {

TEST(Context, MainContextGetsZeroAndOthersTheLowestFreeId) {
  const unsigned int main = qnContext::CreateContext("__Quarn::kMainCtx__", true);
  ASSERT_EQ(main, 0u);
  // The main name is refused while its context lives, so a second start-up cannot replace context
  // 0.
  EXPECT_EQ(qnContext::CreateContext("__Quarn::kMainCtx__", true), qnContext::kInvalid);
  const unsigned int a = qnContext::CreateContext("A", true);
  const unsigned int b = qnContext::CreateContext("B", false);
  // Id 0 is kept for the main name, so other contexts start at 1 even when 0 is free.
  EXPECT_EQ(a, 1u);
  EXPECT_EQ(b, 2u);
  EXPECT_TRUE(qnContext::IsShared(a));
  EXPECT_FALSE(qnContext::IsShared(b));
  EXPECT_STREQ(qnContext::GetName(b), "B");

  EXPECT_TRUE(qnContext::DeleteContext(a));
  EXPECT_FALSE(qnContext::Exists(a));
  EXPECT_FALSE(qnContext::DeleteContext(a));
  EXPECT_EQ(qnTypeManager::Instance(a), nullptr);
  EXPECT_EQ(qnEventsManager::Instance(a), nullptr);
  // b stays alive, so its id is not handed out again; a's is.
  EXPECT_EQ(qnContext::CreateContext("C", true), a);

  // The main context can be brought up again once it is gone.
  EXPECT_TRUE(qnContext::DeleteContext(main));
  EXPECT_EQ(qnContext::CreateContext("__Quarn::kMainCtx__", true), 0u);
  EXPECT_TRUE(qnContext::DeleteContext(0));
  EXPECT_TRUE(qnContext::DeleteContext(a));
  EXPECT_TRUE(qnContext::DeleteContext(b));
  EXPECT_EQ(qnContext::CreateContext(nullptr, true), qnContext::kInvalid);
}

TEST(Context, ThreadsGetDistinctIds) {
  // Each slot starts as kInvalid, so a thread whose last creation failed shows up in the count
  // further down.
  std::vector<unsigned int> ids(8, qnContext::kInvalid);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < ids.size(); ++i)
    threads.emplace_back([&ids, i] {
      // Forty-nine rounds create and delete at once, making the threads compete for the same low
      // ids; only the id of the last round is kept. Each thread writes its own slot, so the vector
      // needs no lock, and the joins come before it is read.
      for (int round = 0; round < 50; ++round) {
        const unsigned int id = qnContext::CreateContext("Worker", true);
        if (round < 49)
          qnContext::DeleteContext(id);
        else
          ids[i] = id;
      }
    });
  for (auto& thread : threads) thread.join();
  std::set<unsigned int> distinct(ids.begin(), ids.end());
  EXPECT_EQ(distinct.size(), ids.size());
  EXPECT_EQ(distinct.count(qnContext::kInvalid), 0u);
  EXPECT_EQ(distinct.count(0u), 0u);
  for (unsigned int id : ids) {
    EXPECT_NE(qnTypeManager::Instance(id), nullptr);
    EXPECT_TRUE(qnContext::DeleteContext(id));
  }
}

TEST(Context, KernelStartUpAsTheHostDoesIt) {
  qnKernelModule::s_AssertBehavior |= 2;
  qnMainParameters::Initialize();
  ASSERT_EQ(qnContext::CreateContext("__Quarn::kMainCtx__", true), 0u);
  qnMainParameters parameters(0);
  // The kernel keeps this address, not a copy, so the local object has to outlive the
  // registration. Deleting context 0 below clears it before the object goes out of scope.
  qnMainParameters::SetMainParameters(0, &parameters);
  EXPECT_EQ(qnMainParameters::GetMainParameters(0), &parameters);
  EXPECT_EQ(qnKernelModule::Init(0, nullptr), 0);
  EXPECT_NE(qnKernelModule::Init(77, nullptr), 0);
  EXPECT_EQ(qnMainParameters::GetMainParameters(77), nullptr);
  EXPECT_TRUE(qnContext::DeleteContext(0));
  EXPECT_EQ(qnMainParameters::GetMainParameters(0), nullptr);
}

// Small and large ids alike: a live context's managers answer with its id, a deleted one's
// none, and an id handed out again names the new context's manager.
TEST(Context, ManagersAreFoundByIdWhileTheirContextLives) {
  std::vector<unsigned int> ids;
  for (int i = 0; i < 300; ++i) ids.push_back(qnContext::CreateContext("Many", false));
  // Ids from 1 upwards give 300 for the last one when nothing else is alive; a context left over
  // could only push it higher, hence the lower bound.
  EXPECT_GE(ids.back(), 300u);
  for (unsigned int id : ids) {
    ASSERT_NE(id, qnContext::kInvalid);
    qnTypeManager* types = qnTypeManager::Instance(id);
    ASSERT_NE(types, nullptr) << id;
    EXPECT_EQ(types->GetContext(), id);
    ASSERT_NE(qnEventsManager::Instance(id), nullptr) << id;
  }
  for (unsigned int id : ids) {
    EXPECT_TRUE(qnContext::DeleteContext(id));
    EXPECT_EQ(qnTypeManager::Instance(id), nullptr) << id;
    EXPECT_EQ(qnEventsManager::Instance(id), nullptr) << id;
  }
  const unsigned int again = qnContext::CreateContext("Again", false);
  EXPECT_EQ(again, ids.front());
  ASSERT_NE(qnTypeManager::Instance(again), nullptr);
  EXPECT_EQ(qnTypeManager::Instance(again)->GetContext(), again);
  EXPECT_TRUE(qnContext::DeleteContext(again));
  EXPECT_EQ(qnTypeManager::Instance(again), nullptr);
}

TEST(Context, MainThreadIsTheLoadingThread) {
  EXPECT_TRUE(qnThread::IsCurrentMain());
  // Starts as true so that the check fails unless the thread really wrote its answer; the join
  // puts that write before the read.
  bool other = true;
  std::thread([&] { other = qnThread::IsCurrentMain(); }).join();
  EXPECT_FALSE(other);
}

TEST(Context, ScratchManagerKeepsItsSize) {
  qnScratchManager::_Initialize(0x100000);
  EXPECT_EQ(qnScratchManager::GetSize(), 0x100000u);
  EXPECT_NE(qnScratchManager::GetBuffer(), nullptr);
  qnScratchManager::_Initialize(0);
  EXPECT_EQ(qnScratchManager::GetSize(), 0u);
}

TEST(Context, TypeManagerHasTheGlobalNamespace) {
  const unsigned int id = qnContext::CreateContext("Types", true);
  qnTypeManager* types = qnTypeManager::Instance(id);
  ASSERT_NE(types, nullptr);
  qnNamespaceType* global = types->GetGlobalNamespace();
  ASSERT_NE(global, nullptr);
  EXPECT_STREQ(global->GetCompleteName(), "");
  EXPECT_EQ(types->GetType(""), global);
  EXPECT_TRUE(global->IsNamespace());
  // A namespace reports the class record as its own, so RTTI cannot tell the two apart;
  // IsNamespace can.
  EXPECT_EQ(global->GetRTTI(), qnClassType::ClassRTTI());
  EXPECT_EQ(global->GetOwnerNamespace(), nullptr);
  EXPECT_EQ(types->GetType("NoSuchType"), nullptr);
  EXPECT_EQ(types->GetType(nullptr), nullptr);
  EXPECT_NE(qnEventsManager::Instance(id), nullptr);
  EXPECT_TRUE(qnContext::DeleteContext(id));
}

const qnRTTI s_Base("Base", nullptr);
const qnRTTI s_Derived("Derived", &s_Base);
const qnRTTI s_Other("Other", nullptr);

TEST(RTTI, IsKindOfWalksParents) {
  // A record counts as a kind of itself, and the walk goes from child to parent only.
  EXPECT_TRUE(s_Derived.IsKindOf(&s_Derived));
  EXPECT_TRUE(s_Derived.IsKindOf(&s_Base));
  EXPECT_FALSE(s_Base.IsKindOf(&s_Derived));
  EXPECT_FALSE(s_Derived.IsKindOf(&s_Other));
  EXPECT_FALSE(s_Derived.IsKindOf(nullptr));
  EXPECT_EQ(s_Derived.GetParent(), &s_Base);
  EXPECT_STREQ(s_Derived.GetName(), "Derived");
}

const qnRTTI s_ScriptModuleRTTI("ES::ECMAScriptModule", qnDynamicModule::ClassRTTI());
const qnRTTI s_ValueTypeRTTI("ESValueType", nullptr);

// Module whose load result the test picks: iResult comes back from OnLoad and, through it, from
// Load. The destructor count shows when the object is freed, and is static because it is read
// after the object is gone.
class ScriptModule : public qnDynamicModule {
 public:
  ScriptModule(unsigned int iContext, int iResult) : qnDynamicModule(iContext), m_Result(iResult) {}
  const qnRTTI* GetRTTI() const override { return &s_ScriptModuleRTTI; }
  static int s_Deleted;
  ~ScriptModule() override { ++s_Deleted; }

 protected:
  int OnLoad() override {
    RegisterRTTI(&s_ValueTypeRTTI);
    return m_Result;
  }

 private:
  int m_Result;
};
int ScriptModule::s_Deleted = 0;

TEST(DynamicModule, LoadKeepsTheResultAndDeleteContextFreesTheModule) {
  const unsigned int id = qnContext::CreateContext("World", true);
  // Once loaded, the module belongs to its context: DeleteContext frees it, so the test must not.
  auto* module = new ScriptModule(id, 0);
  EXPECT_TRUE(module->GetRTTI()->IsKindOf(qnDynamicModule::ClassRTTI()));
  EXPECT_EQ(module->Load("ECMAScriptModule"), 0);
  EXPECT_EQ(module->GetLastError(), 0);
  EXPECT_STREQ(module->GetName(), "ECMAScriptModule");
  EXPECT_EQ(module->GetContext(), id);
  EXPECT_NE(module->Load("Again"), 0);
  EXPECT_EQ(qnDynamicModule::Find(id, "ECMAScriptModule"), module);
  EXPECT_EQ(qnDynamicModule::FindRTTI(id, "ESValueType"), &s_ValueTypeRTTI);

  ScriptModule::s_Deleted = 0;
  EXPECT_TRUE(qnContext::DeleteContext(id));
  EXPECT_EQ(ScriptModule::s_Deleted, 1);
}

TEST(DynamicModule, FailuresAreKeptAndAnEarlyDeleteDetaches) {
  const unsigned int id = qnContext::CreateContext("World", true);
  auto* failing = new ScriptModule(id, 5);
  EXPECT_EQ(failing->Load("Failing"), 5);
  EXPECT_EQ(failing->GetLastError(), 5);
  // Deleting the module by hand must leave nothing of it in the context: a remaining entry would
  // be freed again by DeleteContext at the end.
  delete failing;
  EXPECT_EQ(qnDynamicModule::Find(id, "Failing"), nullptr);

  // Context 12345 does not exist, so Load fails and no context takes ownership; the object can
  // therefore live on the stack.
  ScriptModule orphan(12345, 0);
  EXPECT_NE(orphan.Load("ECMAScriptModule"), 0);
  EXPECT_NE(orphan.GetLastError(), 0);
  EXPECT_TRUE(qnContext::DeleteContext(id));
}

}  // namespace
}  // namespace EST
