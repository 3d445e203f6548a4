/*
 * Exercises the function wrapper: calling and constructing through each overload, compiling from
 * strings, naming, casting and error reporting. Two parameterised suites carry the repetitive
 * cases: one runs each call form against a script function that reports its receiver and arguments
 * as text, the other puts awkward function names through the error message. Errors come back
 * through an optional exception pointer beside an unvalued result, and a successful call leaves
 * that exception alone. Where a call must be refused before any script runs, the tests watch a
 * script variable named called. The last fixture repeats the refusals with handles from a second
 * world.
 */
#include <functional>

#include "TwoWorldTest.h"

namespace EST {
namespace {

class FunctionTest : public WorldTest {
 protected:
  // Reports its receiver's tag (or "global") and its arguments, joined.
  ES::Function Reporter() {
    // The top-level var becomes a property of the global object, and a sloppy-mode function called
    // without a receiver gets that object as this. So this.tag reads 'global' there and the
    // receiver's own tag otherwise: receiver 'mine' with 1 and 2 gives "mine,1,2". Strict mode
    // would break this.
    return ES::Function::Cast(
        Eval("var tag = 'global';"
             "(function report() { return [this.tag].concat(Array.prototype.slice.call(arguments)).join(','); })"));
  }
  ES::Value N(double value) { return ES::Number::New(world, value); }
};

// One row per call form: how it is called and what the function saw.
struct CallRow {
  const char* form;
  // All forms share one signature so that overloads of different arity fit in one table. Each
  // lambda picks the arguments it needs and ignores the rest.
  std::function<ES::Value(const ES::Function&, const ES::Object&, const std::vector<ES::Value>&, ES::Exception*)> call;
  const char* expected;
};

// The test library finds this by argument-dependent lookup when it prints a failing row, so it has
// to stay in the namespace of CallRow.
void PrintTo(const CallRow& row, std::ostream* out) { *out << row.form; }

class CallForms : public FunctionTest, public ::testing::WithParamInterface<CallRow> {};

TEST_P(CallForms, ReceiverAndArguments) {
  const CallRow& row = GetParam();
  ES::Function function = Reporter();
  ES::Object receiver = ES::Object::Cast(Eval("({ tag: 'mine' })"));
  // Five arguments are one more than the longest separate-argument form in the table takes, so
  // only the vector forms pass them all.
  std::vector<ES::Value> args = {N(1), N(2), N(3), N(4), N(5)};
  ES::Exception exception;
  ES::Value result = row.call(function, receiver, args, &exception);
  ASSERT_TRUE(result.IsValued()) << Text(exception.Get());
  EXPECT_EQ(Text(result.ToString()), row.expected);
  EXPECT_FALSE(exception.IsValued());
}

using A = const std::vector<ES::Value>&;
using F = const ES::Function&;
using R = const ES::Object&;
using E = ES::Exception*;

// Test names are taken from the form field, so each has to be unique and hold only letters, digits
// and underscores. An unvalued receiver falls back to the global object, which is why that row
// expects "global,1".
INSTANTIATE_TEST_SUITE_P(
    Forms, CallForms,
    ::testing::Values(
        CallRow{"receiver_vector", [](F f, R r, A a, E e) { return f.Call(r, a, e); }, "mine,1,2,3,4,5"},
        CallRow{"receiver_0", [](F f, R r, A, E e) { return f.Call(r, e); }, "mine"},
        CallRow{"receiver_1", [](F f, R r, A a, E e) { return f.Call(r, a[0], e); }, "mine,1"},
        CallRow{"receiver_2", [](F f, R r, A a, E e) { return f.Call(r, a[0], a[1], e); }, "mine,1,2"},
        CallRow{"receiver_3", [](F f, R r, A a, E e) { return f.Call(r, a[0], a[1], a[2], e); }, "mine,1,2,3"},
        CallRow{"receiver_4", [](F f, R r, A a, E e) { return f.Call(r, a[0], a[1], a[2], a[3], e); }, "mine,1,2,3,4"},
        CallRow{"unvalued_receiver", [](F f, R, A a, E e) { return f.Call(ES::Object(), a[0], e); }, "global,1"},
        CallRow{"global_vector", [](F f, R, A a, E e) { return f.Call(a, e); }, "global,1,2,3,4,5"},
        CallRow{"global_0", [](F f, R, A, E e) { return f.Call(e); }, "global"},
        CallRow{"global_1", [](F f, R, A a, E e) { return f.Call(a[0], e); }, "global,1"},
        CallRow{"global_2", [](F f, R, A a, E e) { return f.Call(a[0], a[1], e); }, "global,1,2"},
        CallRow{"global_3", [](F f, R, A a, E e) { return f.Call(a[0], a[1], a[2], e); }, "global,1,2,3"},
        CallRow{"global_4", [](F f, R, A a, E e) { return f.Call(a[0], a[1], a[2], a[3], e); }, "global,1,2,3,4"},
        CallRow{"primitive_receiver",
                [](F f, R r, A a, E e) {
                  // Sloppy mode boxes the primitive receiver into a String object, which has no
                  // tag. The undefined tag joins as an empty string, hence the empty expected
                  // text.
                  ES::Value text = ES::String::New(f.GetWorld(), "abc");
                  return f.Call(ES::Object(f.GetWorld(), reinterpret_cast<ES::Object::ObjectHolder*>(
                                                              text.GetInternalValue())),
                                e);
                },
                ""}),
    [](const ::testing::TestParamInfo<CallRow>& info) { return std::string(info.param.form); });

TEST_F(FunctionTest, ReturningNothingGivesUndefined) {
  // A function that returns nothing still gives a valued undefined, which keeps success apart from
  // the unvalued result of a failed call.
  ES::Value result = ES::Function::Cast(Eval("(function () {})")).Call();
  EXPECT_TRUE(result.IsValued());
  EXPECT_TRUE(result.IsUndefined());
}

// The message names the function exactly, whatever characters its name holds.
struct NameRow {
  // The label names the test, since the function names below hold characters that a test name
  // cannot.
  const char* label;
  const char* name;
};

void PrintTo(const NameRow& row, std::ostream* out) { *out << row.label; }

class UnvaluedArgument : public FunctionTest, public ::testing::WithParamInterface<NameRow> {};

TEST_P(UnvaluedArgument, RaisesTheTypeError) {
  ES::Function function = ES::Function::Cast(Eval("var called = false; (function () { called = true; })"));
  // The function starts out anonymous. In the row with an empty name SetName changes nothing, and
  // the message still shows '' as expected.
  function.SetName(GetParam().name);
  ES::Exception exception;
  // This argument has a world but no value. Arguments count from zero, so the second one is
  // reported as argument 1.
  ES::Value result = function.Call(ES::Object(), N(1), ES::Value(world, nullptr), &exception);
  EXPECT_FALSE(result.IsValued());
  EXPECT_EQ(result.GetWorld(), world);
  ASSERT_TRUE(exception.IsValued());
  EXPECT_EQ(Text(exception.Get()), std::string("Uncaught TypeError: Can not call '") + GetParam().name +
                                       "' because given argument 1 is not valued.");
  // The check on arguments comes before the call, so the function body never runs.
  EXPECT_TRUE(Script("called === false"));
}

// These names would change or break a message built by pasting them unescaped into script source.
// The exact comparison requires quotes, backslashes, line breaks and non-ASCII text to come
// through unaltered.
INSTANTIATE_TEST_SUITE_P(Names, UnvaluedArgument,
                         ::testing::Values(NameRow{"plain", "compute"}, NameRow{"anonymous", ""},
                                           NameRow{"single_quote", "it's"}, NameRow{"double_quote", "say \"hi\""},
                                           NameRow{"backslash", "back\\slash\\"},
                                           NameRow{"closing_script", "x'); throw 1; ('"},
                                           NameRow{"line_breaks", "two\nlines\r\xE2\x80\xA8"},
                                           NameRow{"non_ascii", "caf\xC3\xA9 \xF0\x9F\x98\x80"}),
                         [](const ::testing::TestParamInfo<NameRow>& info) { return std::string(info.param.label); });

TEST_F(FunctionTest, UnvaluedArgumentWithoutExceptionRaisesNothing) {
  ES::Function function = ES::Function::Cast(Eval("var called = false; (function f() { called = true; })"));
  // Here the unvalued argument has no world either, unlike in the parameterised test, and it
  // arrives through the vector form.
  std::vector<ES::Value> args = {N(1), ES::Value()};
  EXPECT_FALSE(function.Call(ES::Object(), args, nullptr).IsValued());
  EXPECT_FALSE(function.CallAsConstructor(ES::Value(), nullptr).IsValued());
  EXPECT_TRUE(Script("called === false"));

  ES::Exception exception;
  // The same refusal now leaves a message because an exception was passed. Constructor calls use
  // the same wording as plain calls.
  EXPECT_FALSE(function.CallAsConstructor(ES::Value(), &exception).IsValued());
  EXPECT_EQ(Text(exception.Get()), "Uncaught TypeError: Can not call 'f' because given argument 0 is not valued.");
}

TEST_F(FunctionTest, ScriptErrorsFillTheException) {
  ES::Function function = ES::Function::Cast(Eval("(function () { throw new RangeError('boom'); })"));
  ES::Exception exception;
  ES::Value result = function.Call(&exception);
  EXPECT_FALSE(result.IsValued());
  EXPECT_EQ(result.GetWorld(), world);
  EXPECT_EQ(Text(exception.Get()), "Uncaught RangeError: boom");

  ES::Exception untouched;
  // The exception is filled beforehand to show that success does not reset it. Code that reuses
  // one must judge a call by its result, not by whether the exception is valued.
  Eval("throw new Error('before')", &untouched);
  ASSERT_TRUE(untouched.IsValued());
  EXPECT_TRUE(ES::Function::Cast(Eval("(function () { return 1; })")).Call(&untouched).IsValued());
  EXPECT_EQ(Text(untouched.Get()), "Uncaught Error: before") << "a successful call leaves the exception as it was";
}

TEST_F(FunctionTest, CallAsConstructor) {
  ES::Function point = ES::Function::Cast(Eval("(function Point(x, y) { this.x = x; this.y = y; })"));
  ES::Object made = point.CallAsConstructor(N(3), N(4));
  ASSERT_TRUE(made.IsValued());
  EXPECT_EQ(Text(made.GetConstructorName()), "Point");
  EXPECT_EQ(made.Get("y").ToInt32(), 4);
  // Missing arguments are no error: x and y simply become undefined on the new object.
  EXPECT_TRUE(point.CallAsConstructor().IsValued());
  std::vector<ES::Value> five = {N(1), N(2), N(3), N(4), N(5)};
  // The constructor takes two parameters and ignores the other three, as script calls do.
  EXPECT_EQ(point.CallAsConstructor(five).Get("x").ToInt32(), 1);

  ES::Exception exception;
  // Arrow functions cannot be constructed. Only the error type is searched for, because the rest
  // of the wording belongs to the engine.
  ES::Object refused = ES::Function::Cast(Eval("(() => 1)")).CallAsConstructor(&exception);
  EXPECT_FALSE(refused.IsValued());
  EXPECT_NE(Text(exception.Get()).find("TypeError"), std::string::npos) << Text(exception.Get());
}

TEST_F(FunctionTest, NewTakesTheBodyFirst) {
  // The body comes before the parameter names, the reverse of script's own Function constructor,
  // where it comes last. Swapping them would compile something else or fail.
  ES::Function sum = ES::Function::New(world, ES::String::New(world, "return a + b;"), ES::String::New(world, "a"),
                                       ES::String::New(world, "b"));
  ASSERT_TRUE(sum.IsValued());
  EXPECT_EQ(sum.Call(N(2), N(3)).ToInt32(), 5);

  std::vector<ES::String> names = {ES::String::New(world, "a"), ES::String::New(world, "b"),
                                   ES::String::New(world, "c"), ES::String::New(world, "d"),
                                   ES::String::New(world, "e")};
  // The vector form takes any number of parameter names, five here, and 1 + 2 + 3 + 4 + 5 gives
  // 15. The caller owns the returned function.
  ES::Function* five = ES::Function::NewPtr(world, ES::String::New(world, "return a + b + c + d + e;"), names);
  std::vector<ES::Value> args = {N(1), N(2), N(3), N(4), N(5)};
  EXPECT_EQ(five->Call(args).ToInt32(), 15);
  delete five;

  // The body is cut off and cannot compile. The result is unvalued but keeps the world, so a
  // syntax error does not look like a missing world.
  ES::Function broken = ES::Function::New(world, ES::String::New(world, "return ("));
  EXPECT_FALSE(broken.IsValued());
  EXPECT_EQ(broken.GetWorld(), world);
  // A parameter that is not a valid identifier fails the same way, and so does an unvalued body or
  // parameter in the next calls.
  EXPECT_FALSE(ES::Function::New(world, ES::String::New(world, "1"), ES::String::New(world, "not a name")).IsValued());
  EXPECT_FALSE(ES::Function::New(world, ES::String()).IsValued());
  EXPECT_FALSE(ES::Function::New(world, ES::String::New(world, "1"), ES::String()).IsValued());
  EXPECT_FALSE(ES::Function::New(nullptr, ES::String()).IsValued());
}

TEST_F(FunctionTest, Names) {
  ES::Function named = ES::Function::Cast(Eval("(function first() {})"));
  EXPECT_EQ(Text(named.GetName()), "first");
  named.SetName("");
  EXPECT_EQ(Text(named.GetName()), "first") << "an empty name is ignored";
  named.SetName("second");
  EXPECT_EQ(Text(named.GetName()), "second");
  // Script infers no name for a function written as an array element, so this one is truly
  // anonymous.
  EXPECT_EQ(Text(ES::Function::Cast(Eval("[function () {}][0]")).GetName()), "");
  ES::Function none;
  // Naming an unvalued function does nothing, and its name reads as empty.
  none.SetName("x");
  EXPECT_EQ(Text(none.GetName()), "");
}

TEST_F(FunctionTest, CastChecksTheKind) {
  // Classes and built-in functions pass the cast as well as ordinary script functions.
  EXPECT_TRUE(ES::Function::Cast(Eval("(class {})")).IsValued());
  EXPECT_TRUE(ES::Function::Cast(Eval("Math.max")).IsValued());
  for (const char* source : {"({})", "1", "'f'"}) {
    ES::Function refused = ES::Function::Cast(Eval(source));
    EXPECT_FALSE(refused.IsValued()) << source;
    EXPECT_EQ(refused.GetWorld(), world) << source;
  }
  EXPECT_EQ(ES::Function::Cast(ES::Value()).GetWorld(), nullptr);
}

TEST_F(FunctionTest, UnvaluedFunction) {
  ES::Function none;
  ES::Exception exception;
  // With no function there is no world to raise an error in, so the exception stays empty even
  // though a pointer was passed.
  EXPECT_FALSE(none.Call(N(1), &exception).IsValued());
  EXPECT_EQ(none.Call(&exception).GetWorld(), nullptr);
  EXPECT_FALSE(none.CallAsConstructor(&exception).IsValued());
  EXPECT_FALSE(exception.IsValued());
}

// A native callback calls back into a script function of its own world: the scopes nest.
TEST_F(FunctionTest, CallsFromInsideANativeCallback) {
  // The callback captures nothing, so that it can convert to the plain function pointer V8 takes.
  // The world therefore reaches it through a static.
  static ES::World* current = nullptr;
  current = world;
  InstallNative(world, "callBack", [](const v8::FunctionCallbackInfo<v8::Value>& info) {
    ES::Function inner = ES::Function::Cast(current->GetGlobal().Get("inner"));
    ES::Value result = inner.Call(ES::Number::New(current, 20));
    info.GetReturnValue().Set(result.ToNumber());
  });
  // The declaration of inner is hoisted onto the global object before callBack runs, so the
  // callback can find it there. It returns 20 + 1 = 21, and the script adds 1 for 22.
  EXPECT_EQ(Eval("function inner(x) { return x + 1; } callBack() + 1").ToInt32(), 22);
}

class FunctionOtherWorld : public TwoWorldTest {};

TEST_F(FunctionOtherWorld, RefusesForeignReceiversAndArguments) {
  ES::Function function = ES::Function::Cast(Eval("var called = 0; (function g(x) { ++called; })"));
  ES::Object foreignReceiver = ES::Object::New(other);
  ES::Value foreignArgument = ES::Number::New(other, 1);

  ES::Exception exception;
  // A foreign receiver is refused without raising anything. This has to be checked before the
  // foreign argument, which does fill the same exception.
  EXPECT_FALSE(function.Call(foreignReceiver, &exception).IsValued());
  EXPECT_FALSE(exception.IsValued());
  EXPECT_FALSE(function.Call(foreignArgument, &exception).IsValued());
  // An argument from another world is reported as not valued, although it holds a number in its
  // own world.
  EXPECT_EQ(Text(exception.Get()), "Uncaught TypeError: Can not call 'g' because given argument 0 is not valued.");
  EXPECT_FALSE(ES::Function::New(world, ES::String::New(other, "return 1;")).IsValued());
  // The counter is still 0, so neither refused call reached the function body.
  EXPECT_TRUE(Script("called === 0"));
}

}  // namespace
}  // namespace EST
