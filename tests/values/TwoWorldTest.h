// The value tests' fixture with a second world in a universe of its own.
#pragma once

#include "ESTestSupport.h"

namespace EST {

// A fixture with a second world in a universe of its own: its handles belong to another isolate,
// which the engine must never be handed.
class TwoWorldTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    otherUniverse = factory.New();
    ASSERT_NE(otherUniverse, nullptr);
    other = otherUniverse->CreateWorld("other", nullptr);
    ASSERT_NE(other, nullptr);
  }
  void TearDown() override {
    if (otherUniverse) {
      otherUniverse->DisposeWorld("other");
      factory.Delete(otherUniverse);
    }
    WorldTest::TearDown();
  }
  ES::Universe* otherUniverse = nullptr;
  ES::World* other = nullptr;
};

}  // namespace EST
