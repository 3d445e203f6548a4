#include "ValuesTest.h"

namespace ESV {
namespace {

class ArrayTest : public WorldTest {};

TEST_F(ArrayTest, IndexWritesGrowTheLength) {
  ES::Array array = ES::Array::New(world);
  ASSERT_TRUE(array.IsValued());
  EXPECT_EQ(array.Length(), 0u);
  EXPECT_TRUE(array.Set(4u, "e"));
  EXPECT_EQ(array.Length(), 5u);
  EXPECT_TRUE(array.Get(0u).IsUndefined());
  EXPECT_EQ(Text(array.Get(4u).ToString()), "e");

  ES::Array* allocated = ES::Array::NewPtr(world);
  EXPECT_EQ(allocated->Length(), 0u);
  delete allocated;
  EXPECT_FALSE(ES::Array::New(nullptr).IsValued());
  EXPECT_EQ(ES::Array().Length(), 0u);
}

TEST_F(ArrayTest, CastChecksTheKind) {
  ES::Value array = Eval("[1, 2, 3]");
  ES::Array cast = ES::Array::Cast(array);
  EXPECT_EQ(cast.Length(), 3u);
  EXPECT_TRUE(cast.StrictEquals(array));

  for (const char* source : {"({ length: 3 })", "'abc'", "new Uint8Array(2)", "(function () { return arguments; })(1)"}) {
    ES::Array refused = ES::Array::Cast(Eval(source));
    EXPECT_FALSE(refused.IsValued()) << source;
    EXPECT_EQ(refused.GetWorld(), world) << source;
  }
  EXPECT_EQ(ES::Array::Cast(ES::Value()).GetWorld(), nullptr);
}

TEST_F(ArrayTest, LengthOfAHandleOnSomethingElse) {
  ES::Value object = Eval("({ length: 3 })");
  ES::Array array(world, reinterpret_cast<ES::Array::ArrayHolder*>(object.GetInternalValue()));
  ASSERT_TRUE(array.IsValued());
  EXPECT_EQ(array.Length(), 0u) << "the engine is never handed a non-array as an array";
}

}  // namespace
}  // namespace ESV
