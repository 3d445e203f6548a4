// What a host or a script may push past the engine's limits: the process survives, the caller
// gets the failure value and the log says why, once.
#include "ESTestSupport.h"

#include <string>

namespace EST {
namespace {

// One text just past the engine's maximum string length (about 1 GiB of UTF-16), shared by the
// operations that take host text.
TEST_F(WorldTest, TextLongerThanTheEngineAllowsIsAFailureValue) {
  MOXUnicodeString huge;
  {
    std::u16string chars(static_cast<size_t>(v8::String::kMaxLength) + 1, u'1');
    huge.BuildFromWChar(chars.data(), static_cast<int>(chars.size()));
  }
  ES::Object object = ES::Object::New(world);
  ASSERT_TRUE(object.IsValued());
  ES::Exception exception;

  EXPECT_FALSE(ES::String::New(world, huge).IsValued());
  EXPECT_FALSE(object.Set(huge, 1));
  EXPECT_FALSE(object.Set("name", huge));
  EXPECT_FALSE(world->Evaluate(huge, &exception).IsValued());
  EXPECT_FALSE(world->Compile("huge.js", huge, &exception).IsValued());
  EXPECT_FALSE(ES::Value::FromJSON(world, huge, &exception).IsValued());
  EXPECT_FALSE(exception.IsValued()) << "nothing ran, so there is no script error";
  EXPECT_EQ(log.Starting("V8World", "Text of ").size(), 2u);
  EXPECT_EQ(log.Starting("ESValue", "Text of ").size(), 4u);

  EXPECT_EQ(Eval("6 * 7").ToInt32(), 42) << "the world is still usable";
}

}  // namespace
}  // namespace EST
