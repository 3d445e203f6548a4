/*
 * Compiles scripts under a key and checks the handle through running, failing, copying, assigning
 * and clearing. A compiled script keeps no result of its own: each Run executes it again in its
 * world and returns a new value. The key is kept apart from the script, so it can still be read
 * once the handle holds nothing.
 */
#include "ESTestSupport.h"

namespace EST {
namespace {

TEST_F(WorldTest, ScriptRunsAnyNumberOfTimes) {
  Eval("var runs = 0;");
  ES::Script script = world->Compile("count.js", "++runs", nullptr);
  ASSERT_TRUE(script.IsValued());
  ES::Value first = script.Run();
  ES::Value second = script.Run();
  EXPECT_EQ(first.ToInt32(), 1);
  EXPECT_EQ(second.ToInt32(), 2);
  EXPECT_EQ(Eval("runs").ToInt32(), 2);
}

TEST_F(WorldTest, DefaultScriptRunsToNothing) {
  ES::Script script;
  ES::Exception exception;
  // The exception is filled beforehand, so a Run that cleared or overwrote it would show.
  Eval("throw 'kept'", &exception);
  ES::Value result = script.Run(&exception);
  EXPECT_FALSE(result.IsValued());
  EXPECT_EQ(result.GetWorld(), nullptr);
  EXPECT_EQ(Text(exception.Get()), "Uncaught kept") << "left untouched";
}

TEST_F(WorldTest, ThrowingScriptReportsItsKey) {
  ES::Script script = world->Compile("thrower.js", "throw new Error('x')", nullptr);
  ES::Exception exception;
  ES::Value result = script.Run(&exception);
  EXPECT_FALSE(result.IsValued());
  // A failed run still gives a result tied to the world, whereas an unvalued script's result has
  // none.
  EXPECT_EQ(result.GetWorld(), world);
  ASSERT_TRUE(exception.IsValued());
  EXPECT_EQ(exception.GetScriptKey(), script.GetKey());
}

TEST_F(WorldTest, ScriptAssignment) {
  ES::Script a = world->Compile("a.js", "'a'", nullptr);
  ES::Script b = world->Compile("b.js", "'b'", nullptr);
  ES::Script copy(a);
  EXPECT_EQ(copy.GetKey(), MOXUnicodeString("a.js"));
  EXPECT_EQ(Text(copy.Run().ToString()), "a");
  copy = b;
  EXPECT_EQ(copy.GetKey(), MOXUnicodeString("b.js"));
  EXPECT_EQ(Text(copy.Run().ToString()), "b");
  copy = ES::Script();
  EXPECT_FALSE(copy.IsValued());
  EXPECT_EQ(copy.GetKey(), MOXUnicodeString("b.js")) << "the old key stays";
  EXPECT_EQ(copy.GetWorld(), nullptr);
  a.Clear();
  EXPECT_FALSE(a.IsValued());
  EXPECT_EQ(a.GetKey(), MOXUnicodeString("a.js"));
}

}  // namespace
}  // namespace EST
