/*
 * Checks what a host reads from an ES::Exception: defaults while it is unvalued, then message,
 * script key, source line, positions and call stack once a script has failed. The tests pass an
 * exception's address to Compile, Run, Evaluate or Call and inspect it afterwards. Frames are
 * listed when GetExceptionCallStack is called, so copying, assigning and reusing an exception are
 * tested for stale or repeated frames. Further tests cover destruction after the world has ended
 * and standard output during failures.
 */
#include <functional>

#include "ESTestSupport.h"

namespace EST {
namespace {

TEST(ExceptionUnvalued, DefaultExceptionAnswersDefaults) {
  ES::Exception exception;
  EXPECT_FALSE(exception.IsValued());
  EXPECT_TRUE(exception.Get().IsEmpty());
  EXPECT_TRUE(exception.GetScriptKey().IsEmpty());
  EXPECT_TRUE(exception.GetSourceLine().IsEmpty());
  EXPECT_EQ(exception.GetLineNumber(), 0);
  EXPECT_EQ(exception.GetStartColumn(), 0);
  EXPECT_EQ(exception.GetEndPosition(), 0);
  EXPECT_TRUE(exception.GetExceptionCallStack().empty());
}

TEST_F(WorldTest, SyntaxErrorPosition) {
  ES::Exception exception;
  world->Compile("named.js", "var ok = 1;\nvar broken = ;\n", &exception);
  ASSERT_TRUE(exception.IsValued());
  EXPECT_EQ(Text(exception.GetScriptKey()), "named.js");
  EXPECT_EQ(exception.GetLineNumber(), 2);
  EXPECT_EQ(Text(exception.GetSourceLine()), "var broken = ;");
  // Columns count from zero and the end is exclusive: in "var broken = ;" the semicolon has index
  // 13, so the range is 13 to 14.
  EXPECT_EQ(exception.GetStartColumn(), 13);
  EXPECT_EQ(exception.GetEndColumn(), 14);
  // Positions count from the start of the whole script. The first line has 11 characters and a
  // newline, so the second starts at 12 and the semicolon lies at 12 + 13 = 25.
  EXPECT_EQ(exception.GetStartPosition(), 12 + 13);
  EXPECT_EQ(exception.GetEndPosition(), 12 + 14);
}

// One function a line, so frame i, counted from the innermost, sits on line i + 1.
const char* const kThreeDeep =
    "function inner() { throw new Error('deep'); }\n"
    "function middle() { inner(); }\n"
    "function outer() { middle(); }\n"
    "outer();\n";

TEST_F(WorldTest, CallStackListsTheMessageFramesOnce) {
  ES::Exception exception;
  ES::Script script = world->Compile("stack.js", kThreeDeep, &exception);
  script.Run(&exception);
  ASSERT_TRUE(exception.IsValued());
  std::vector<ES::CallFrame*>& frames = exception.GetExceptionCallStack();
  ASSERT_EQ(frames.size(), 4u) << "three functions and the top level";
  const char* names[] = {"inner", "middle", "outer", ""};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(Text(frames[i]->FunctionName()), names[i]);
    EXPECT_EQ(Text(frames[i]->SourceName()), "stack.js");
    EXPECT_EQ(frames[i]->Line(), static_cast<unsigned>(i + 1));
  }
  // Frame columns count from one, unlike GetStartColumn: "new" begins at index 25 of the first
  // line, which gives 26.
  EXPECT_EQ(frames[0]->Column(), 26u);
  EXPECT_EQ(exception.GetExceptionCallStack().size(), 4u) << "a second call lists the same frames again";
}

TEST_F(WorldTest, CopyStartsWithoutFramesRefillingReplacesThem) {
  ES::Exception first;
  world->Compile("a.js", kThreeDeep, nullptr).Run(&first);
  first.GetExceptionCallStack();
  ES::Exception copy(first);
  EXPECT_TRUE(copy.IsValued());
  EXPECT_EQ(Text(copy.Get()), "Uncaught Error: deep");
  EXPECT_TRUE(copy.GetExceptionCallStack().size() == 4u) << "the copy lists its own frames on demand";

  ES::Exception second;
  Eval("throw new Error('other')", &second);
  first = second;
  EXPECT_EQ(Text(first.Get()), "Uncaught Error: other");
  EXPECT_TRUE(first.GetExceptionCallStack().size() == 1u) << "only the new error's frame";
  EXPECT_EQ(Text(first.GetExceptionCallStack()[0]->FunctionName()), "");

  // A host reusing one exception for many failures keeps one error's frames, not all of them.
  ES::Exception reused;
  // If the frames piled up, 50 runs of four frames would leave 200 here.
  for (int i = 0; i < 50; ++i) {
    world->Compile("a.js", kThreeDeep, nullptr).Run(&reused);
    reused.GetExceptionCallStack();
  }
  EXPECT_EQ(reused.GetExceptionCallStack().size(), 4u);

  // Assigning an unvalued exception also drops the world and the frames.
  first = ES::Exception();
  EXPECT_FALSE(first.IsValued());
  EXPECT_EQ(first.GetWorld(), nullptr);
  EXPECT_TRUE(first.GetExceptionCallStack().empty());
}

TEST(ExceptionLifetime, ExceptionOutlivingItsUniverseLogsTheLeak) {
  LogCapture log;
  ShortLivedWorld lifetime;
  ES::World* world = lifetime.world;
  ES::Exception* survivor = new ES::Exception;
  ES::Script* script;
  {
    IntendedLeaks leaks;
    script = new ES::Script(world->Compile("gone.js", "1", nullptr));
    world->Evaluate("throw 0", survivor);
  }
  // Both deletes must follow End, since the log entries come from destructors that find their
  // world gone.
  lifetime.End();
  delete survivor;
  delete script;
  EXPECT_TRUE(log.Has(8, "ESException",
                      "Error : ES::Value destructor called while its world has already been destroyed. You have a "
                      "leak here."));
  EXPECT_TRUE(log.Has(8, "ESScript",
                      "V8 Error : ES::Script destructor called while its universe has already been destroyed. You "
                      "have a leak here."));
}

// A script error handed back through Exception* is the host's to report: the library writes none
// of it to the host's standard output, whichever way the script ran.
TEST_F(WorldTest, ErrorsHandedBackWriteNothingToStandardOutput) {
  struct Row {
    const char* name;
    std::function<bool(ES::World*, ES::Exception*)> run;
  };
  const std::string source = "var a = 1;\n\n  undefinedName;\n";
  const Row rows[] = {
      {"compile and run",
       [&](ES::World* w, ES::Exception* e) { return w->Compile("fail.js", source.c_str(), e).Run(e).IsValued(); }},
      {"evaluate", [&](ES::World* w, ES::Exception* e) { return w->Evaluate(source.c_str(), e).IsValued(); }},
      {"syntax error",
       [&](ES::World* w, ES::Exception* e) { return w->Compile("bad.js", "\n var = ;", e).IsValued(); }},
      {"function call",
       [&](ES::World* w, ES::Exception* e) {
         // Evaluating this expression merely makes the function; the error comes from Call, which
         // is where e is passed.
         ES::Function f = ES::Function::Cast(w->Evaluate("(function () { undefinedName; })", nullptr));
         return f.Call(w->GetGlobal(), e).IsValued();
       }},
  };
  for (const Row& row : rows) {
    // A fresh exception per row keeps an earlier row's error from passing for this one's.
    ES::Exception exception;
    ::testing::internal::CaptureStdout();
    bool valued = row.run(world, &exception);
    // Ends the capture before the expectations run, because googletest prints its own failures to
    // standard output.
    std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(valued) << row.name;
    EXPECT_TRUE(exception.IsValued()) << row.name;
    EXPECT_EQ(printed, "") << row.name;
  }
}

}  // namespace
}  // namespace EST
