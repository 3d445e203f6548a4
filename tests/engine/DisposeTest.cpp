// What disposing a world releases: every native instance bound in it goes through its declared
// destructor exactly once, whether the engine had collected its wrapper or a script still held
// it, and a world's disposal leaves the native instances of another world alone.
#include <cstdint>

#include "ESTestSupport.h"

namespace EST {
namespace {

struct Counted {
  static int deleted;
};
int Counted::deleted = 0;

Counted* NewCounted() { return new Counted; }
void DeleteCounted(uint8_t* instance) {
  delete reinterpret_cast<Counted*>(instance);
  ++Counted::deleted;
}

// Declares Shelf.Counted in the world, for scripts to make instances of.
void DeclareCounted(ES::World* world) {
  ES::Binder* binder = world->GetBinder();
  ES::Namespace shelf = binder->RegisterNamespace("Shelf");
  ES::Class counted = binder->RegisterClass(shelf, "Counted", ES::Class());
  ASSERT_TRUE(counted.SetSize(sizeof(Counted)));
  ASSERT_TRUE(counted.SetConstructor(Quarn::qnFunctionPtr(&NewCounted)));
  ASSERT_TRUE(counted.SetDestructor(Quarn::qnFunctionPtr(&DeleteCounted)));
  ASSERT_TRUE(counted.Seal());
  ASSERT_TRUE(shelf.Commit());
}

struct DisposeRow {
  const char* name;
  const char* script;
  int made;
};

class NativesAtDispose : public ::testing::TestWithParam<DisposeRow> {};

TEST_P(NativesAtDispose, AreDeletedOnceWithTheirWorld) {
  Counted::deleted = 0;
  ShortLivedWorld shell;
  ASSERT_NE(shell.world, nullptr);
  DeclareCounted(shell.world);
  ES::Exception exception;
  EXPECT_TRUE(shell.world->Evaluate(GetParam().script, &exception).IsValued()) << exception.Get().ConvertToChar();
  EXPECT_TRUE(shell.universe->DisposeWorld("short"));
  EXPECT_EQ(Counted::deleted, GetParam().made);
  shell.factory.Delete(shell.universe);
  shell.universe = nullptr;
  EXPECT_EQ(Counted::deleted, GetParam().made);
}

INSTANTIATE_TEST_SUITE_P(Holders, NativesAtDispose,
                         ::testing::Values(DisposeRow{"dropped", "new Shelf.Counted(); new Shelf.Counted(); 0", 2},
                                           DisposeRow{"held", "var kept = [new Shelf.Counted()]; 0", 1},
                                           DisposeRow{"none", "0", 0}),
                         [](const ::testing::TestParamInfo<DisposeRow>& info) { return info.param.name; });

TEST(NativesOfOtherWorlds, OutliveTheDisposalOfAWorld) {
  Counted::deleted = 0;
  ShortLivedWorld shell;
  ASSERT_NE(shell.world, nullptr);
  DeclareCounted(shell.world);
  EXPECT_TRUE(shell.world->Evaluate("var kept = new Shelf.Counted(); 0", nullptr).IsValued());
  ASSERT_NE(shell.universe->CreateWorld("other", nullptr), nullptr);
  EXPECT_TRUE(shell.universe->DisposeWorld("other"));
  EXPECT_EQ(Counted::deleted, 0);
  EXPECT_EQ(shell.world->Evaluate("kept instanceof Shelf.Counted", nullptr).ToString().ConvertToChar(),
            std::string("true"));
  shell.End();
  EXPECT_EQ(Counted::deleted, 1);
}

// The host still holds a native object that a script made, and the declarations of its class,
// when the world goes; it drops them after the disposal, and the universe goes on making worlds.
TEST(NativesAtDispose, HeldByTheHostPastTheirWorld) {
  Counted::deleted = 0;
  LogCapture log;
  ShortLivedWorld shell;
  ASSERT_NE(shell.world, nullptr);
  for (int round = 0; round < 3; ++round) {
    ES::World* world = shell.universe->CreateWorld("held", nullptr);
    ASSERT_NE(world, nullptr);
    DeclareCounted(world);
    auto* value = new ES::Value(world->Evaluate("new Shelf.Counted()", nullptr));
    auto* shelf = new ES::Namespace(world->GetBinder()->GetNamespace("Shelf"));
    auto* counted = new ES::Class(ES::Class::Cast(ES::NativeObject::Cast(*value).GetType()));
    ASSERT_TRUE(value->IsObject());
    EXPECT_TRUE(shell.universe->DisposeWorld("held"));
    EXPECT_FALSE(value->IsValued());
    delete value;
    delete shelf;
    delete counted;
    ES::World* next = shell.universe->CreateWorld("next", nullptr);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->Evaluate("6 * 7", nullptr).ToInt32(), 42);
    EXPECT_TRUE(shell.universe->DisposeWorld("next"));
  }
  EXPECT_EQ(Counted::deleted, 3);
}

}  // namespace
}  // namespace EST
