/*
 * Checks the handle classes for strings, numbers, integers, booleans, symbols, dates and regular
 * expressions against the script's own rules. Two tables drive the casts: the converting ones must
 * agree with the script's conversions, and the checking ones must accept their own kind and refuse
 * the rest. The remaining tests create values through New, NewPtr or a constructor and read them
 * back through the handle or, once stored as a global, through a script. A cast that fails on a
 * valued source still names the world, while an unvalued source yields no world.
 */
#include <cmath>
#include <functional>

#include "TwoWorldTest.h"

namespace EST {
namespace {

class PrimitivesTest : public WorldTest {};

// The converting casts, one row per source: what each class makes of it. An empty text means
// the conversion fails (unvalued, naming the world).
struct ConvertRow {
  const char* source;
  // A null pointer marks the row whose string conversion fails. An empty literal is a genuine
  // result, as in the row for ''.
  const char* string;
  // Not compared in the symbol row, where the numeric casts fail; the same holds for integer.
  double number;  // NaN allowed
  int integer;
  bool boolean;
};

void PrintTo(const ConvertRow& row, std::ostream* out) { *out << row.source; }

class ConvertingCasts : public PrimitivesTest, public ::testing::WithParamInterface<ConvertRow> {};

void ExpectNumber(double actual, double expected, const char* source) {
  // NaN is unequal to itself, so a plain EXPECT_EQ would fail even when both sides are NaN.
  if (std::isnan(expected)) {
    EXPECT_TRUE(std::isnan(actual)) << source;
  } else {
    EXPECT_EQ(actual, expected) << source;
  }
}

TEST_P(ConvertingCasts, FollowTheScriptConversions) {
  const ConvertRow& row = GetParam();
  ES::Value source = Eval(row.source);
  ASSERT_TRUE(source.IsValued()) << row.source;

  ES::String string = ES::String::Cast(source);
  EXPECT_EQ(string.GetWorld(), world);
  EXPECT_EQ(string.IsValued(), row.string != nullptr) << row.source;
  if (row.string) {
    EXPECT_EQ(Text(string.Value()), row.string);
  }

  ES::Number number = ES::Number::Cast(source);
  ES::Integer integer = ES::Integer::Cast(source);
  // Symbols are the only sources in the table that have no numeric conversion, so this one flag
  // decides whether Number and Integer must be valued.
  bool symbol = source.IsSymbol();
  EXPECT_EQ(number.IsValued(), !symbol) << row.source;
  EXPECT_EQ(integer.IsValued(), !symbol) << row.source;
  if (!symbol) {
    ExpectNumber(number.Value(), row.number, row.source);
    EXPECT_EQ(number.IsNotANumber(), std::isnan(row.number)) << row.source;
    EXPECT_EQ(integer.Value(), row.integer) << row.source;
  }
  ES::Boolean boolean = ES::Boolean::Cast(source);
  // Every script value converts to a boolean, symbols included, so this check sits outside the
  // symbol condition.
  ASSERT_TRUE(boolean.IsValued());
  EXPECT_EQ(boolean.Value(), row.boolean) << row.source;
}

// Integer drops the fraction towards zero, so -3.9 gives -3, and turns NaN into 0. Larger numbers
// keep their low 32 bits: 4294967301 is 2^32 + 5 and gives 5. The text 'false' is true as a
// boolean because it is not empty, and [7] becomes a number by way of the text "7".
INSTANTIATE_TEST_SUITE_P(
    Sources, ConvertingCasts,
    ::testing::Values(ConvertRow{"1.5", "1.5", 1.5, 1, true}, ConvertRow{"'abc'", "abc", NAN, 0, true},
                      ConvertRow{"''", "", 0, 0, false}, ConvertRow{"'false'", "false", NAN, 0, true},
                      ConvertRow{"3.9", "3.9", 3.9, 3, true}, ConvertRow{"-3.9", "-3.9", -3.9, -3, true},
                      ConvertRow{"4294967301", "4294967301", 4294967301.0, 5, true},
                      ConvertRow{"null", "null", 0, 0, false}, ConvertRow{"undefined", "undefined", NAN, 0, false},
                      ConvertRow{"[7]", "7", 7, 7, true}, ConvertRow{"Symbol('s')", nullptr, 0, 0, true}));

TEST(PrimitiveCasts, UnvaluedSourcesGiveNoWorld) {
  ES::Value none;
  EXPECT_EQ(ES::String::Cast(none).GetWorld(), nullptr);
  EXPECT_EQ(ES::Number::Cast(none).GetWorld(), nullptr);
  EXPECT_EQ(ES::Integer::Cast(none).GetWorld(), nullptr);
  EXPECT_EQ(ES::Boolean::Cast(none).GetWorld(), nullptr);
  EXPECT_EQ(ES::Symbol::Cast(none).GetWorld(), nullptr);
  EXPECT_EQ(ES::Date::Cast(none).GetWorld(), nullptr);
  EXPECT_EQ(ES::RegExp::Cast(none).GetWorld(), nullptr);
  EXPECT_TRUE(ES::String().Value().IsEmpty());
  EXPECT_EQ(ES::Number().Value(), 0.0);
  // An empty Number reads as 0 and not as NaN, so only IsValued tells it from a real zero.
  EXPECT_FALSE(ES::Number().IsNotANumber());
  EXPECT_EQ(ES::Integer().UnsignedValue(), 0u);
  EXPECT_FALSE(ES::Boolean().Value());
  EXPECT_FALSE(ES::Symbol().Name().IsValued());
  EXPECT_EQ(ES::Date().NumberValue(), 0.0);
  EXPECT_EQ(ES::RegExp().GetFlags(), ES::RegExp::kNone);
  EXPECT_TRUE(ES::RegExp().GetSource().IsEmpty());
  EXPECT_FALSE(ES::String::New(nullptr, "x").IsValued());
  EXPECT_FALSE(ES::Symbol::GetIterator(nullptr).IsValued());
  EXPECT_FALSE(ES::Symbol::For(nullptr, ES::String()).IsValued());
}

// The checking casts take their own kind only and keep the world otherwise.
struct CheckRow {
  const char* source;
  // At most one of these is true in a row, as no script value is of two of these kinds.
  bool symbol, date, regExp;
};

void PrintTo(const CheckRow& row, std::ostream* out) { *out << row.source; }

class CheckingCasts : public PrimitivesTest, public ::testing::WithParamInterface<CheckRow> {};

TEST_P(CheckingCasts, TakeTheirKindOnly) {
  const CheckRow& row = GetParam();
  ES::Value source = Eval(row.source);
  ES::Symbol symbol = ES::Symbol::Cast(source);
  ES::Date date = ES::Date::Cast(source);
  ES::RegExp regExp = ES::RegExp::Cast(source);
  EXPECT_EQ(symbol.IsValued(), row.symbol);
  EXPECT_EQ(date.IsValued(), row.date);
  EXPECT_EQ(regExp.IsValued(), row.regExp);
  // The three classes share the Value base, so one loop can check that even a refused cast keeps
  // the world of its source.
  for (const ES::Value* cast : {static_cast<const ES::Value*>(&symbol), static_cast<const ES::Value*>(&date),
                                static_cast<const ES::Value*>(&regExp)}) {
    EXPECT_EQ(cast->GetWorld(), world);
    if (cast->IsValued()) {
      EXPECT_TRUE(cast->StrictEquals(source)) << "the same script value, not a copy";
    }
  }
}

// The rows for 'text' and ({}) fit none of the three classes and show that these casts do not
// convert: the text does not become a symbol, a date or a pattern.
INSTANTIATE_TEST_SUITE_P(Sources, CheckingCasts,
                         ::testing::Values(CheckRow{"Symbol.iterator", true, false, false},
                                           CheckRow{"'text'", false, false, false},
                                           CheckRow{"new Date(5)", false, true, false},
                                           CheckRow{"/a/g", false, false, true},
                                           CheckRow{"({})", false, false, false}));

TEST_F(PrimitivesTest, Strings) {
  MOXUnicodeString withNul;
  withNul.BuildFromWChar(u"ab\0cd", 5);
  ES::String string = ES::String::New(world, withNul);
  world->GetGlobal().Set("s", string);
  EXPECT_TRUE(Script("s === 'ab'")) << "the text ends at its first NUL";
  // NewPtr returns a handle on the heap that the caller must delete. The bytes C3 A9 are é in
  // UTF-8, so the text has to survive the trip into the script and back.
  ES::String* allocated = ES::String::NewPtr(world, "\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(Text(allocated->Value()), "\xC3\xA9t\xC3\xA9");
  delete allocated;

  ES::Value number = Eval("12.25");
  // Wraps the number directly, without String::Cast, so the handle holds 12.25 itself and the
  // conversion to text is left to Value.
  ES::String direct(world, reinterpret_cast<ES::String::StringHolder*>(number.GetInternalValue()));
  EXPECT_EQ(Text(direct.Value()), "12.25") << "whatever is held reads through ToString";
}

TEST_F(PrimitivesTest, Numbers) {
  EXPECT_EQ(ES::Number::New(world, -0.5).Value(), -0.5);
  EXPECT_TRUE(ES::Number::New(world, NAN).IsNotANumber());
  ES::Integer big = ES::Integer::New(world, 4294967295u);
  // The same 32 bits are read in two ways: 4294967295 as signed is -1, and further down -7 as
  // unsigned is 2^32 - 7 = 4294967289.
  EXPECT_EQ(big.Value(), -1);
  EXPECT_EQ(big.UnsignedValue(), 4294967295u);
  EXPECT_EQ(ES::Integer(world, 7u).Value(), 7);
  EXPECT_EQ(ES::Integer::New(world, -7).UnsignedValue(), 4294967289u);
  ES::Integer* allocated = ES::Integer::NewPtr(world, -2);
  EXPECT_EQ(allocated->Value(), -2);
  delete allocated;
  EXPECT_TRUE(ES::Boolean::New(world, true).IsTrue());
  EXPECT_TRUE(ES::Boolean::New(world, false).IsFalse());
}

TEST_F(PrimitivesTest, Symbols) {
  // For looks the key up in a registry, so equal keys give the same symbol. New makes a fresh
  // symbol on each call, even when the descriptions match.
  ES::Symbol first = ES::Symbol::For(world, ES::String::New(world, "shared"));
  ES::Symbol second = ES::Symbol::For(world, ES::String::New(world, "shared"));
  EXPECT_TRUE(first.StrictEquals(second));
  EXPECT_FALSE(ES::Symbol::New(world, "d").StrictEquals(ES::Symbol::New(world, "d")));
  EXPECT_EQ(Text(ES::Symbol::New(world, "desc").Name().ToString()), "desc");
  // An unvalued description is allowed here and gives a symbol whose name is undefined. For,
  // tested below, needs a real key and returns an unvalued handle.
  ES::Symbol bare = ES::Symbol::New(world, ES::String());
  ASSERT_TRUE(bare.IsValued());
  EXPECT_TRUE(bare.Name().IsUndefined());
  EXPECT_EQ(Text(ES::Symbol::New(world, ES::String::New(world, "s")).Name().ToString()), "s");
  EXPECT_FALSE(ES::Symbol::For(world, ES::String()).IsValued());

  struct {
    ES::Symbol (*get)(ES::World*);
    const char* script;
  } wellKnown[] = {{&ES::Symbol::GetIterator, "Symbol.iterator"},
                   {&ES::Symbol::GetToStringTag, "Symbol.toStringTag"},
                   {&ES::Symbol::GetUnscopables, "Symbol.unscopables"},
                   {&ES::Symbol::GetIsConcatSpreadable, "Symbol.isConcatSpreadable"}};
  // Symbols are equal only by identity, so each getter must return the very symbol that the script
  // knows under that name.
  for (const auto& row : wellKnown) EXPECT_TRUE(row.get(world).StrictEquals(Eval(row.script))) << row.script;

  ES::Object object = ES::Object::New(world);
  EXPECT_FALSE(object.Set(ES::Symbol::GetIterator(world), Eval("1"), ES::Object::DontEnum))
      << "a symbol where a name is needed";
  EXPECT_FALSE(ES::String::Cast(first).IsValued()) << "ToString refuses a symbol";
}

TEST_F(PrimitivesTest, Dates) {
  EXPECT_EQ(ES::Date::New(world, 0).NumberValue(), 0.0);
  EXPECT_TRUE(std::isnan(ES::Date::New(world, NAN).NumberValue()));
  // 86400000 ms is exactly one day after the epoch, hence the 2nd of the month. The script asks
  // for the UTC date because the local one depends on the time zone.
  ES::Date* allocated = ES::Date::NewPtr(world, 86400000.0);
  world->GetGlobal().Set("d", *allocated);
  EXPECT_TRUE(Script("d instanceof Date && d.getUTCDate() === 2"));
  delete allocated;
}

TEST_F(PrimitivesTest, RegularExpressions) {
  ES::RegExp regExp = ES::RegExp::New(world, "a+b", ES::RegExp::kGlobal | ES::RegExp::kIgnoreCase);
  ASSERT_TRUE(regExp.IsValued());
  // The two flags combine to 3, so reading them back shows that neither was lost and none was
  // added.
  EXPECT_EQ(regExp.GetFlags(), 3);
  EXPECT_EQ(Text(regExp.GetSource()), "a+b");
  world->GetGlobal().Set("r", regExp);
  // Ignoring case, a+b matches AAB in 'xAAB', which leaves 'x-'.
  EXPECT_TRUE(Script("r.global && r.ignoreCase && !r.multiline && 'xAAB'.replace(r, '-') === 'x-'"));

  // 31 sets the five lowest bits, and the script then confirms sticky, unicode and multiline among
  // them.
  ES::RegExp all = ES::RegExp::New(world, "\xC3\xA9", static_cast<ES::RegExp::Flags>(31));
  EXPECT_EQ(all.GetFlags(), 31);
  world->GetGlobal().Set("u", all);
  EXPECT_TRUE(Script("u.sticky && u.unicode && u.multiline && u.test('\\u00e9')")) << "the pattern arrives as UTF-8";

  // The open group is a syntax error, so the engine's refusal must come back as an unvalued handle
  // that still names the world.
  ES::RegExp invalid = ES::RegExp::New(world, "a(", ES::RegExp::kNone);
  EXPECT_FALSE(invalid.IsValued());
  EXPECT_EQ(invalid.GetWorld(), world);
  EXPECT_FALSE(ES::RegExp::New(world, "a", static_cast<ES::RegExp::Flags>(1 << 10)).IsValued())
      << "flags this interface does not name are refused";
}

}  // namespace
}  // namespace EST
