/*
 * Pins down how an ES::Value answers a host, from a default handle without world or cell to
 * handles that outlive their universe. A table of script sources drives the type tests and
 * conversions: each row is evaluated, then checked against the tests, text and number it lists.
 * Other tests follow the handle and its cell through clearing, copying and assignment, and check
 * comparison and JSON in both directions. The last ones cover when a destroyed handle's value is
 * released, what is logged after the universe has ended, and scripts that replace the globals.
 */
#include <cmath>
#include <map>
#include <set>
#include <sstream>

#include "ESTestSupport.h"

namespace EST {
namespace {

TEST(ValueUnvalued, DefaultValueAnswersDefaults) {
  LogCapture log;
  {
    // The inner block ends before the log is read, so the destructor is covered as well: a handle
    // without a world must log nothing.
    ES::Value value;
    EXPECT_FALSE(value.IsValued());
    EXPECT_EQ(value.GetWorld(), nullptr);
    EXPECT_EQ(value.GetInternalValue(), nullptr) << "no cell without world";
    EXPECT_FALSE(value.IsObject());
    EXPECT_FALSE(value.IsUndefined());
    EXPECT_FALSE(value.IsNull());
    EXPECT_FALSE(value.IsString());
    EXPECT_FALSE(value.IsNativeFunction());
    EXPECT_TRUE(value.ToString().IsEmpty());
    EXPECT_EQ(value.ToNumber(), 0.0);
    EXPECT_EQ(value.ToInt32(), 0);
    EXPECT_FALSE(value.ToBoolean());
    EXPECT_TRUE(value.ToJSON().IsEmpty());
    EXPECT_FALSE(value.Equals(value));
    value.Clear();
    EXPECT_FALSE(value.IsValued());
  }
  EXPECT_TRUE(log.Records().empty());
}

// One row per value kind: the tests that hold and a few conversions.
struct KindRow {
  const char* source;
  const char* holds;  // space-separated test names expected true
  // Null skips the text check, as for new Date(0), whose text depends on the time zone. An empty
  // string is checked like other text.
  const char* text;
  double number;
};

// Calls the test of that name through a member pointer; at() throws on an unknown name. A new test
// needs an entry here and one in the list in TestsAndConversions, because a name found only in a
// row's holds is never checked.
bool RunTest(const ES::Value& value, const std::string& name) {
  static const std::map<std::string, bool (ES::Value::*)() const> tests = {
      {"Array", &ES::Value::IsArray},
      {"Boolean", &ES::Value::IsBoolean},
      {"Date", &ES::Value::IsDate},
      {"Object", &ES::Value::IsObject},
      {"Derived", &ES::Value::IsDerivedFromObject},
      {"Function", &ES::Value::IsFunction},
      {"Int32", &ES::Value::IsInt32},
      {"Uint32", &ES::Value::IsUint32},
      {"Number", &ES::Value::IsNumber},
      {"String", &ES::Value::IsString},
      {"Null", &ES::Value::IsNull},
      {"Undefined", &ES::Value::IsUndefined},
      {"True", &ES::Value::IsTrue},
      {"False", &ES::Value::IsFalse},
      {"RegExp", &ES::Value::IsRegExp},
      {"Map", &ES::Value::IsMap},
      {"Set", &ES::Value::IsSet},
      {"Promise", &ES::Value::IsPromise},
      {"Symbol", &ES::Value::IsSymbol},
      {"Name", &ES::Value::IsName},
      {"NativeError", &ES::Value::IsNativeError},
      {"Proxy", &ES::Value::IsProxy},
      {"Uint8Array", &ES::Value::IsUint8Array},
      {"ArrayBufferView", &ES::Value::IsArrayBufferView},
      {"ArrayBuffer", &ES::Value::IsArrayBuffer},
      {"GeneratorFunction", &ES::Value::IsGeneratorFunction},
      {"AsyncFunction", &ES::Value::IsAsyncFunction},
      {"NativeObject", &ES::Value::IsNativeObject},
      {"NativeFunction", &ES::Value::IsNativeFunction},
  };
  return (value.*tests.at(name))();
}

// googletest finds this by argument-dependent lookup and prints the source instead of the row's
// bytes when it names a parameter.
void PrintTo(const KindRow& row, std::ostream* out) { *out << row.source; }

// WorldTest already is a googletest fixture, so the parameter comes from WithParamInterface;
// TestWithParam would add a second Test base.
class ValueKinds : public WorldTest, public ::testing::WithParamInterface<KindRow> {};

TEST_P(ValueKinds, TestsAndConversions) {
  const KindRow& row = GetParam();
  ES::Value value = Eval(row.source);
  ASSERT_TRUE(value.IsValued()) << row.source;
  std::set<std::string> expected;
  std::istringstream words(row.holds);
  for (std::string word; words >> word;) expected.insert(word);
  // Goes through this whole list, not just the row's names, so a test that wrongly holds fails
  // too: "-5" lists Int32 and Number, which makes IsUint32 an expected false.
  for (const char* name : {"Array",         "Boolean",
                           "Date",          "Object",
                           "Derived",       "Function",
                           "Int32",         "Uint32",
                           "Number",        "String",
                           "Null",          "Undefined",
                           "True",          "False",
                           "RegExp",        "Map",
                           "Set",           "Promise",
                           "Symbol",        "Name",
                           "NativeError",   "Proxy",
                           "Uint8Array",    "ArrayBufferView",
                           "ArrayBuffer",   "GeneratorFunction",
                           "AsyncFunction", "NativeObject",
                           "NativeFunction"})
    EXPECT_EQ(RunTest(value, name), expected.count(name) == 1) << row.source << ": Is" << name;
  if (row.text) {
    EXPECT_EQ(Text(value.ToString()), row.text) << row.source;
  }
  // NaN differs from itself, so EXPECT_EQ could not match it.
  if (std::isnan(row.number))
    EXPECT_TRUE(std::isnan(value.ToNumber())) << row.source;
  else
    EXPECT_EQ(value.ToNumber(), row.number) << row.source;
}

const double kNaN = std::nan("");

// Boxed values pass the test of their kind and the object tests, but not the narrower ones: new
// Number(3) is no Int32 and new Boolean(false) is no False. Numbers follow script conversion: [7]
// becomes "7" and then 7, while [1,2] becomes "1,2" and then NaN.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ValueKinds,
    ::testing::Values(
        KindRow{"1", "Int32 Uint32 Number", "1", 1}, KindRow{"-5", "Int32 Number", "-5", -5},
        KindRow{"4294967295", "Uint32 Number", "4294967295", 4294967295.0}, KindRow{"1.5", "Number", "1.5", 1.5},
        KindRow{"new Number(3)", "Number Object Derived", "3", 3}, KindRow{"'text'", "String Name", "text", kNaN},
        KindRow{"new String('s')", "String Object Derived", "s", kNaN}, KindRow{"true", "Boolean True", "true", 1},
        KindRow{"false", "Boolean False", "false", 0},
        KindRow{"new Boolean(false)", "Boolean Object Derived", "false", 0}, KindRow{"null", "Null", "null", 0},
        KindRow{"undefined", "Undefined", "undefined", kNaN}, KindRow{"[1,2]", "Array Object Derived", "1,2", kNaN},
        KindRow{"[7]", "Array Object Derived", "7", 7}, KindRow{"({})", "Object Derived", "[object Object]", kNaN},
        KindRow{"new Date(0)", "Date Object Derived", nullptr, 0},
        KindRow{"/a+/g", "RegExp Object Derived", "/a+/g", kNaN},
        KindRow{"(function f() {})", "Function Object Derived", "function f() {}", kNaN},
        KindRow{"(function* g() {})", "Function GeneratorFunction Object Derived", nullptr, kNaN},
        KindRow{"(async function h() {})", "Function AsyncFunction Object Derived", nullptr, kNaN},
        KindRow{"new Map()", "Map Object Derived", "[object Map]", kNaN},
        KindRow{"new Set()", "Set Object Derived", "[object Set]", kNaN},
        KindRow{"Promise.resolve(1)", "Promise Object Derived", "[object Promise]", kNaN},
        KindRow{"Symbol('s')", "Symbol Name", "", 0 /* ToNumber throws: the default */},
        KindRow{"new RangeError('r')", "NativeError Object Derived", "RangeError: r", kNaN},
        KindRow{"new Proxy({}, {})", "Proxy Object Derived", "[object Object]", kNaN},
        KindRow{"new Uint8Array(2)", "Uint8Array ArrayBufferView Object Derived", "0,0", kNaN},
        KindRow{"new ArrayBuffer(2)", "ArrayBuffer Object Derived", "[object ArrayBuffer]", kNaN},
        KindRow{"this", "Object Derived NativeObject", "[object Object]", kNaN}));

TEST_F(WorldTest, ToBooleanIsNoTruthiness) {
  EXPECT_FALSE(Eval("1").ToBoolean());
  EXPECT_FALSE(Eval("'yes'").ToBoolean());
  EXPECT_TRUE(Eval("true").ToBoolean());
}

TEST_F(WorldTest, ConversionsThatThrowGiveDefaults) {
  // Text conversion calls toString first and numeric conversion valueOf, so each path meets its
  // own throw.
  ES::Value hostile = Eval("({ toString: function () { throw 1; }, valueOf: function () { throw 2; } })");
  EXPECT_TRUE(hostile.ToString().IsEmpty());
  EXPECT_EQ(hostile.ToNumber(), 0.0);
  EXPECT_EQ(hostile.ToInt32(), 0);
  EXPECT_EQ(Eval("1 + 1").ToInt32(), 2) << "nothing stays pending";
}

TEST_F(WorldTest, CopiesAndAssignment) {
  ES::Value original = Eval("({ tag: 1 })");
  ES::Value copy(original);
  original.Clear();
  EXPECT_FALSE(original.IsValued());
  EXPECT_EQ(original.GetWorld(), nullptr);
  EXPECT_NE(original.GetInternalValue(), nullptr) << "a cleared handle keeps its cell";
  ASSERT_TRUE(copy.IsValued());
  EXPECT_TRUE(copy.IsObject());

  ES::Value target = Eval("2");
  // Kept to show below that assignment changes what the cell holds and not the cell itself, even
  // when the source is unvalued.
  ES::Value::Holder* cell = target.GetInternalValue();
  target = ES::Value();
  EXPECT_FALSE(target.IsValued());
  EXPECT_EQ(target.GetWorld(), nullptr);
  EXPECT_EQ(target.GetInternalValue(), cell);

  target = copy;
  EXPECT_TRUE(target.StrictEquals(copy));
  EXPECT_EQ(target.GetInternalValue(), cell) << "the cell is reused";
  // Self-assignment must not empty the cell before reading from it.
  target = target;
  EXPECT_TRUE(target.IsValued());

  ES::Value unvalued;
  ES::Value fromUnvalued(unvalued);
  EXPECT_EQ(fromUnvalued.GetInternalValue(), nullptr);
}

TEST_F(WorldTest, Comparisons) {
  // Equals converts like ==, so 1 matches '1'; StrictEquals compares like === and sees two object
  // literals as different objects.
  EXPECT_TRUE(Eval("1").Equals(Eval("'1'")));
  EXPECT_FALSE(Eval("1").StrictEquals(Eval("'1'")));
  EXPECT_TRUE(Eval("'a'").StrictEquals(Eval("'a'")));
  EXPECT_FALSE(Eval("({})").StrictEquals(Eval("({})")));
  EXPECT_FALSE(Eval("1").Equals(ES::Value()));
  EXPECT_FALSE(ES::Value().StrictEquals(Eval("1")));
}

TEST_F(WorldTest, NullAndUndefinedFactories) {
  EXPECT_TRUE(ES::Value::NewNull(world).IsNull());
  EXPECT_TRUE(ES::Value::NewUndefined(world).IsUndefined());
  // Without a world there is nothing to make null in: the result is an unvalued handle, which is
  // not the same as script null.
  EXPECT_FALSE(ES::Value::NewNull(nullptr).IsValued());
  EXPECT_EQ(ES::Value::NewNull(nullptr).GetInternalValue(), nullptr);
}

TEST_F(WorldTest, JSONRoundTrip) {
  ES::Exception exception;
  ES::Value parsed = ES::Value::FromJSON(world, "{\"a\":[1,2,{\"b\":\"\\u00e9\\n\"}],\"c\":null}", &exception);
  ASSERT_TRUE(parsed.IsValued());
  EXPECT_FALSE(exception.IsValued());
  // The escape for e acute comes back as the character itself, two bytes in UTF-8, while the
  // newline stays escaped as JSON demands.
  EXPECT_EQ(Text(parsed.ToJSON(&exception)), "{\"a\":[1,2,{\"b\":\"\xc3\xa9\\n\"}],\"c\":null}");
  EXPECT_EQ(Text(Eval("'quote\"'").ToJSON()), "\"quote\\\"\"");
  EXPECT_TRUE(Eval("(function () {})").ToJSON().IsEmpty()) << "no JSON text for a function";
}

TEST_F(WorldTest, JSONErrorsFillTheException) {
  ES::Exception exception;
  ES::Value parsed = ES::Value::FromJSON(world, "{bad json", &exception);
  EXPECT_FALSE(parsed.IsValued());
  // The failed result keeps its world, so a host can still tell where it came from.
  EXPECT_EQ(parsed.GetWorld(), world);
  ASSERT_TRUE(exception.IsValued());
  EXPECT_NE(Text(exception.Get()).find("SyntaxError"), std::string::npos);

  ES::Exception cyclic;
  EXPECT_TRUE(Eval("var o = {}; o.self = o; o").ToJSON(&cyclic).IsEmpty());
  ASSERT_TRUE(cyclic.IsValued());
  EXPECT_NE(Text(cyclic.Get()).find("circular"), std::string::npos);
}

TEST(ValueLifetime, HandleOutlivingItsUniverseLogsTheLeakOnce) {
  LogCapture log;
  ShortLivedWorld lifetime;
  ES::World* world = lifetime.world;
  ES::Value* survivor;
  {
    IntendedLeaks leaks;
    survivor = new ES::Value(world->Evaluate("({})", nullptr));
  }
  // A cleared handle holds nothing that could leak, so of the two late deletes just survivor's is
  // logged and the count is 1.
  ES::Value* cleared = new ES::Value(world->Evaluate("({})", nullptr));
  cleared->Clear();
  lifetime.End();
  delete survivor;
  delete cleared;
  EXPECT_EQ(log.Count("Error : ES::Value destructor called while its universe has already been destroyed. You have a "
                      "leak here."),
            1);
  EXPECT_TRUE(log.Has(8, "ESValue",
                      "Error : ES::Value destructor called while its universe has already been destroyed. You have a "
                      "leak here."));
}

}  // namespace
}  // namespace EST

namespace EST {
namespace {

// A handle destroyed outside the isolate's lock gives its value up by the next scope on the
// isolate, so the value can be collected.
TEST_F(WorldTest, ValueDestroyedOutsideTheLockIsReleasedByTheNextScope) {
  // Once make has returned, script reaches the object through the WeakRef alone, so the host
  // handle decides whether it lives.
  Eval("var ref; function make() { var made = {}; ref = new WeakRef(made); return made; }");
  ES::Value* held = new ES::Value(Eval("make()"));
  // A WeakRef's target stays alive until the current job ends, both after its creation and after a
  // deref. Running the microtasks first keeps that from hiding whether the handle holds the
  // object.
  world->RunMicrotasks();
  universe->CollectGarbage();
  EXPECT_TRUE(Eval("ref.deref() !== undefined").ToBoolean()) << "still held";
  // This delete runs without the lock, so the release waits until the RunMicrotasks below opens a
  // scope. The collection has to come after that.
  delete held;
  world->RunMicrotasks();
  universe->CollectGarbage();
  EXPECT_TRUE(Eval("ref.deref() === undefined").ToBoolean());
}

TEST(ValueLifetime, ReleasesQueuedJustBeforeTheUniverseGoesAreNotLost) {
  LogCapture log;
  ShortLivedWorld lifetime;
  ES::World* world = lifetime.world;
  // Each temporary is destroyed at the end of its statement, outside the lock. The last release
  // has no later evaluation to carry it out, so End must deal with it and not report a leak.
  for (int i = 0; i < 100; ++i) ES::Value(world->Evaluate("({})", nullptr));
  lifetime.End();
  EXPECT_EQ(log.Count("Error : ES::Value destructor called while its universe has already been destroyed. You have a "
                      "leak here."),
            0);
}

}  // namespace
}  // namespace EST

namespace EST {
namespace {

// Host calls use the engine's own JSON and function compilation: a script that replaces the
// globals changes nothing the host reads or makes.
TEST_F(WorldTest, ScriptGlobalsCannotRedirectHostCalls) {
  Eval(
      "JSON = { parse: function () { return 'hijacked'; }, stringify: function () { return 'hijacked'; } };"
      "Function = function () { return function () { return 'hijacked'; }; };");
  // Had FromJSON used the script's JSON.parse, it would give the string 'hijacked' and fail the
  // IsObject check.
  ES::Value parsed = ES::Value::FromJSON(world, "{\"a\": [1, 2]}");
  ASSERT_TRUE(parsed.IsObject());
  EXPECT_EQ(Text(parsed.ToJSON()), "{\"a\":[1,2]}");
  EXPECT_EQ(Text(Eval("undefined").ToJSON()), "") << "a value without JSON text";
  ES::Exception exception;
  EXPECT_FALSE(ES::Value::FromJSON(world, "{oops", &exception).IsValued());
  EXPECT_TRUE(exception.IsValued());
  // The body comes first, then the parameter name: this makes a function of n that returns 2 * n.
  ES::Function twice = ES::Function::New(world, ES::String::New(world, "return 2 * n;"), ES::String::New(world, "n"));
  ASSERT_TRUE(twice.IsValued());
  ES::Value six = ES::Value::FromJSON(world, "3");
  // The argument holds 3, so the result is 2 * 3 = 6; a function made by the replaced Function
  // would return 'hijacked' instead.
  EXPECT_EQ(twice.Call(world->GetGlobal(), six).ToInt32(), 6);
}

}  // namespace
}  // namespace EST
