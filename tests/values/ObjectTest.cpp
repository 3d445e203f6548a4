/*
 * Exercises the object handle against a live script world from both sides. A typical test gets an
 * object from Eval or from New, acts on it in C++, and then asks a script expression what really
 * happened; an object made in C++ is first stored as a global so that the script can see it.
 * Globals stay alive within a test, so later steps build on earlier ones and their order matters.
 * Two tables run the same checks for many native types and source kinds. The last tests cover
 * refusals, which must show up as false, None or an unvalued handle.
 */
#include <cmath>
#include <functional>
#include <limits>

#include "TwoWorldTest.h"

namespace EST {
namespace {

using Attr = ES::Object::EPropertyAttribute;

class ObjectTest : public WorldTest {};

TEST_F(ObjectTest, AttributeRuleAgainstAPrototypeSetter) {
  // The script ends in the bare expression o, so its completion value is the object that Eval
  // returns. The global calls counts setter runs and lets later checks tell an assignment from a
  // definition.
  ES::Object object =
      ES::Object::Cast(Eval("var calls = 0; var proto = { set x(v) { ++calls; } }; var o = Object.create(proto); o"));
  ASSERT_TRUE(object.IsValued());

  // With None, Set acts like o.x = 1: the prototype's setter takes the value, calls goes from 0 to
  // 1, and o gains no property of its own.
  EXPECT_TRUE(object.Set("x", 1, ES::Object::None));
  EXPECT_TRUE(Script("calls === 1 && !o.hasOwnProperty('x')")) << "an assignment runs the inherited setter";

  // Attributes other than None make Set define an own property, so calls stays at 1. The new x now
  // hides the inherited setter, which the next assignment depends on.
  EXPECT_TRUE(object.Set("x", 1, ES::Object::ReadOnly));
  EXPECT_TRUE(Script("calls === 1 && o.hasOwnProperty('x') && o.x === 1")) << "a definition runs no setter";

  // A sloppy-mode assignment to a read-only property is ignored, and the engine calls that success.
  EXPECT_TRUE(object.Set("x", 2, ES::Object::None));
  // The true result above does not tell whether the value changed, so the script has to confirm
  // that x is still 1.
  EXPECT_TRUE(Script("o.x === 1"));
  EXPECT_EQ(object.GetPropertyAttributes("x"), ES::Object::ReadOnly);
  // An absent property reads as None, just like a plain one, so None is no proof that a property
  // exists.
  EXPECT_EQ(object.GetPropertyAttributes("absent"), ES::Object::None);

  EXPECT_TRUE(object.Set("y", "v", static_cast<Attr>(ES::Object::DontEnum | ES::Object::DontDelete)));
  EXPECT_EQ(object.GetPropertyAttributes("y"), ES::Object::DontEnum | ES::Object::DontDelete);
  // DontDelete makes the removal fail, which leaves y in place for the script check below: its
  // value is still readable, but DontEnum keeps it out of Object.keys.
  EXPECT_FALSE(object.Remove("y"));
  EXPECT_TRUE(Script("o.y === 'v' && Object.keys(o).indexOf('y') < 0"));
}

TEST_F(ObjectTest, NamesEndAtTheirFirstNul) {
  ES::Object object = ES::Object::New(world);
  const char16_t name[] = {u'a', 0, u'b'};
  MOXUnicodeString withNul;
  withNul.BuildFromWChar(name, 3);
  // The string class itself keeps all three units, so the shortening seen below must happen on the
  // way into the script.
  ASSERT_EQ(withNul.GetLengthInChar(), 3);
  MOXUnicodeString textWithNul;
  textWithNul.BuildFromWChar(u"xy\0z", 4);

  // Both arguments are cut at their NUL: the name a, NUL, b becomes 'a', and the text becomes 'xy'
  // without its z.
  ASSERT_TRUE(object.Set(withNul, textWithNul));
  world->GetGlobal().Set("o", object);
  EXPECT_TRUE(Script("Object.keys(o).length === 1 && o.a === 'xy'"));
  // Lookups cut the name in the same way, so the full three-unit name still finds the property
  // stored as 'a'.
  EXPECT_TRUE(object.Has(withNul));
  EXPECT_EQ(Text(object.Get(withNul).ToString()), "xy");
}

// One row per native type of Set: the script's view of what was stored, by name and by index.
struct ConversionRow {
  // Also feeds the test name generator, so it must stay unique after every character that is not a
  // letter or digit has become an underscore.
  const char* type;
  // A callable rather than a stored value, because the overload of Set is chosen by the static
  // type of the argument written inside each lambda.
  std::function<bool(ES::Object&, const MOXUnicodeString&)> byName;
  std::function<bool(ES::Object&, unsigned int)> byIndex;
  const char* check;  // a script expression over v, the stored value
};

// GoogleTest finds this by argument-dependent lookup and prints the row's type in its messages
// instead of the raw bytes of the struct.
void PrintTo(const ConversionRow& row, std::ostream* out) { *out << row.type; }

class SetConversion : public WorldTest, public ::testing::WithParamInterface<ConversionRow> {};

TEST_P(SetConversion, StoresTheConvertedValue) {
  const ConversionRow& row = GetParam();
  ES::Object object = ES::Object::New(world);
  ASSERT_TRUE(row.byName(object, "v"));
  ASSERT_TRUE(row.byIndex(object, 3));
  world->GetGlobal().Set("o", object);
  // Wrapping the check in a function binds the stored value to v, so one expression can mention it
  // several times, as 'v !== v' does, and serve both o.v and o[3].
  std::string byName = std::string("(function (v) { return ") + row.check + "; })(o.v)";
  std::string byIndex = std::string("(function (v) { return ") + row.check + "; })(o[3])";
  EXPECT_TRUE(Script(byName.c_str())) << row.check;
  EXPECT_TRUE(Script(byIndex.c_str())) << row.check;
}

// The undefined is created in the object's own world because Set refuses foreign values. It is a
// valued handle holding undefined, unlike a default Value, which Set refuses too.
ES::Value Undefined(ES::Object& object) { return ES::Value::NewUndefined(object.GetWorld()); }

// The numeric rows sit where a wrong conversion would show. For example, 4294967295u would read as
// -1 if it passed through int, and 1ULL << 63 would turn negative in a signed 64-bit type. NaN is
// checked with v !== v, as it is the only script value unequal to itself. The bool row stores true
// by name and false by index, so its check can only test the type.
INSTANTIATE_TEST_SUITE_P(
    Types, SetConversion,
    ::testing::Values(
        ConversionRow{"text", [](ES::Object& o, const MOXUnicodeString& n) { return o.Set(n, MOXUnicodeString("é")); },
                      [](ES::Object& o, unsigned i) { return o.Set(i, MOXUnicodeString("é")); }, "v === '\\u00e9'"},
        ConversionRow{"literal", [](ES::Object& o, const MOXUnicodeString& n) { return o.Set(n, "lit"); },
                      [](ES::Object& o, unsigned i) { return o.Set(i, "lit"); }, "v === 'lit'"},
        ConversionRow{"value", [](ES::Object& o, const MOXUnicodeString& n) { return o.Set(n, Undefined(o)); },
                      [](ES::Object& o, unsigned i) { return o.Set(i, Undefined(o)); }, "v === undefined"},
        ConversionRow{"int", [](ES::Object& o, const MOXUnicodeString& n) { return o.Set(n, -7); },
                      [](ES::Object& o, unsigned i) { return o.Set(i, -7); }, "v === -7"},
        ConversionRow{"unsigned", [](ES::Object& o, const MOXUnicodeString& n) { return o.Set(n, 4294967295u); },
                      [](ES::Object& o, unsigned i) { return o.Set(i, 4294967295u); }, "v === 4294967295"},
        ConversionRow{"double NaN", [](ES::Object& o, const MOXUnicodeString& n) { return o.Set(n, std::nan("")); },
                      [](ES::Object& o, unsigned i) { return o.Set(i, std::nan("")); }, "v !== v"},
        ConversionRow{"double infinity", [](ES::Object& o, const MOXUnicodeString& n) { return o.Set(n, -HUGE_VAL); },
                      [](ES::Object& o, unsigned i) { return o.Set(i, -HUGE_VAL); }, "v === -Infinity"},
        ConversionRow{"long long", [](ES::Object& o, const MOXUnicodeString& n) { return o.Set(n, -(1LL << 53)); },
                      [](ES::Object& o, unsigned i) { return o.Set(i, -(1LL << 53)); }, "v === -9007199254740992"},
        ConversionRow{
            "largest unsigned long long",
            [](ES::Object& o, const MOXUnicodeString& n) {
              // The maximum is 2^64 - 1, which needs 64 significant bits where a double has 53. It
              // rounds up to 2^64, hence the expected 18446744073709551616.
              return o.Set(n, std::numeric_limits<unsigned long long>::max());
            },
            [](ES::Object& o, unsigned i) { return o.Set(i, std::numeric_limits<unsigned long long>::max()); },
            "v === 18446744073709551616"},
        ConversionRow{"unsigned long long 2^63",
                      [](ES::Object& o, const MOXUnicodeString& n) { return o.Set(n, 1ULL << 63); },
                      [](ES::Object& o, unsigned i) { return o.Set(i, 1ULL << 63); }, "v === 9223372036854775808"},
        ConversionRow{"bool", [](ES::Object& o, const MOXUnicodeString& n) { return o.Set(n, true); },
                      [](ES::Object& o, unsigned i) { return o.Set(i, false); }, "typeof v === 'boolean'"}),
    [](const ::testing::TestParamInfo<ConversionRow>& info) {
      std::string name;
      // Parameter names may hold only letters, digits and underscores, so "double NaN" becomes
      // double_NaN. The cast to unsigned char is needed because isalnum is undefined for negative
      // char values.
      for (const char* c = info.param.type; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
      return name;
    });

// The converting cast, one row per source kind.
struct CastRow {
  const char* source;
  // False for undefined and null, the two script values that ToObject rejects.
  bool valued;
  // Empty where the conversion fails, since an unvalued object reports an empty constructor name.
  const char* constructorName;
};

void PrintTo(const CastRow& row, std::ostream* out) { *out << row.source; }

class ObjectCast : public WorldTest, public ::testing::WithParamInterface<CastRow> {};

TEST_P(ObjectCast, ConvertsWithToObject) {
  const CastRow& row = GetParam();
  ES::Value source = Eval(row.source);
  // Even undefined and null arrive as valued handles, so an unvalued object below comes from the
  // conversion and not from an empty source.
  ASSERT_TRUE(source.IsValued());
  ES::Object object = ES::Object::Cast(source);
  EXPECT_EQ(object.IsValued(), row.valued);
  EXPECT_EQ(object.GetWorld(), world) << "a failed conversion still names the world";
  EXPECT_EQ(Text(object.GetConstructorName()), row.constructorName);
}

// Primitives are reported under their wrapper's constructor, so 1.5 gives Number. The function row
// expects Function and not F, because the name asked for is that of the constructor, not of the
// function itself.
INSTANTIATE_TEST_SUITE_P(Kinds, ObjectCast,
                         ::testing::Values(CastRow{"1.5", true, "Number"}, CastRow{"'text'", true, "String"},
                                           CastRow{"true", true, "Boolean"}, CastRow{"Symbol('s')", true, "Symbol"},
                                           CastRow{"[1]", true, "Array"}, CastRow{"new Date(0)", true, "Date"},
                                           CastRow{"(function F() {})", true, "Function"},
                                           CastRow{"undefined", false, ""}, CastRow{"null", false, ""}));

TEST_F(ObjectTest, CastKeepsTheIdentityOfAnObject) {
  ES::Value source = Eval("var keep = {}; keep");
  ES::Object object = ES::Object::Cast(source);
  // Strict equality between objects compares identity, so this fails if the cast ever produces a
  // copy.
  EXPECT_TRUE(object.StrictEquals(source));
  // An unvalued source has no world to hand on, in contrast to null or undefined, whose failed
  // casts keep theirs.
  EXPECT_EQ(ES::Object::Cast(ES::Value()).GetWorld(), nullptr);
}

TEST_F(ObjectTest, HeldPrimitiveActsAsItsWrapper) {
  ES::Value text = Eval("'abc'");
  // The constructor wraps the internal value directly and skips the conversion that Cast performs,
  // so the handle holds the primitive string 'abc' itself. The operations below must still answer
  // as a String object would.
  ES::Object object(world, reinterpret_cast<ES::Object::ObjectHolder*>(text.GetInternalValue()));
  ASSERT_TRUE(object.IsValued());
  EXPECT_EQ(object.Get("length").ToInt32(), 3);
  EXPECT_EQ(Text(object.Get(1u).ToString()), "b");
  EXPECT_EQ(Text(object.GetConstructorName()), "String");
}

TEST_F(ObjectTest, InheritedAndOwnProperties) {
  ES::Object object = ES::Object::New(world);
  // Has follows the prototype chain and finds toString on Object.prototype, while HasOwnProperty
  // looks at the object alone.
  EXPECT_TRUE(object.Has("toString"));
  EXPECT_FALSE(object.HasOwnProperty("toString"));
  EXPECT_TRUE(object.Set(2u, 5));
  EXPECT_TRUE(object.Has(2u));
  EXPECT_FALSE(object.Has(1u));
  EXPECT_TRUE(object.Remove(2u));
  EXPECT_FALSE(object.Has(2u));
  EXPECT_TRUE(object.Remove("never-there")) << "the engine reports deleting an absent property as success";
}

TEST_F(ObjectTest, KeysOfAnyKind) {
  ES::Object object = ES::Object::Cast(Eval("var sym = Symbol('k'); var o = {}; o"));
  ES::Value symbol = Eval("sym");
  ES::Value number = Eval("7");
  ES::Value text = Eval("'t'");

  EXPECT_TRUE(object.Set(symbol, text));
  EXPECT_TRUE(object.Set(number, text));
  // The number 7 used as a key lands on the same property that the script reads as o[7].
  EXPECT_TRUE(Script("o[sym] === 't' && o[7] === 't'"));
  EXPECT_EQ(Text(object.Get(symbol).ToString()), "t");
  EXPECT_EQ(object.GetPropertyAttributes(symbol), ES::Object::None);

  // Plain assignment accepts a symbol key, but defining with attributes needs a name, and a symbol
  // has no implicit string conversion.
  EXPECT_FALSE(object.Set(symbol, text, ES::Object::ReadOnly)) << "a symbol cannot become a property name";
  EXPECT_TRUE(object.Set(number, text, ES::Object::ReadOnly));
  EXPECT_EQ(object.GetPropertyAttributes(number), ES::Object::ReadOnly);
  // The number key and the name "7" reach the same property, so both report the attribute just
  // set.
  EXPECT_EQ(object.GetPropertyAttributes("7"), ES::Object::ReadOnly);
}

TEST_F(ObjectTest, PropertyNamesAreArrays) {
  ES::Object object = ES::Object::Cast(Eval("var base = { inherited: 1 }; var o = Object.create(base); o.own = 2; o"));
  // The first list takes in the enumerable names of the prototype, here inherited and own; the
  // second stops at the object itself.
  ES::Array all = ES::Array::Cast(object.GetPropertyNames());
  ES::Array own = ES::Array::Cast(object.GetOwnPropertyNames());
  ASSERT_TRUE(all.IsValued());
  ASSERT_TRUE(own.IsValued());
  EXPECT_EQ(all.Length(), 2u);
  EXPECT_EQ(own.Length(), 1u);
  EXPECT_EQ(Text(own.Get(0u).ToString()), "own");

  ES::Object array = ES::Object::Cast(Eval("['a', 'b']"));
  // Only the two indices count: an array's length is not enumerable.
  EXPECT_EQ(ES::Array::Cast(array.GetPropertyNames()).Length(), 2u);
}

TEST_F(ObjectTest, Prototype) {
  ES::Object object = ES::Object::New(world);
  ES::Value proto = Eval("var p = { marker: 1 }; p");
  EXPECT_TRUE(object.GetPrototype().StrictEquals(Eval("Object.prototype")));
  EXPECT_TRUE(object.SetPrototype(proto));
  EXPECT_EQ(object.Get("marker").ToInt32(), 1);
  EXPECT_FALSE(object.SetPrototype(Eval("5"))) << "only an object or null can be a prototype";
  EXPECT_TRUE(object.SetPrototype(ES::Value::NewNull(world)));
  ES::Value none = object.GetPrototype();
  // A null prototype is a real answer, a valued handle holding null. An unvalued handle would mean
  // that there was no answer at all.
  EXPECT_TRUE(none.IsValued());
  EXPECT_TRUE(none.IsNull());
  EXPECT_EQ(Text(ES::Object::Cast(Eval("new (class Point {})")).GetConstructorName()), "Point");
}

TEST_F(ObjectTest, ScriptFailuresGiveTheEmptyResult) {
  // The property called sealed has to be added before the freeze, since a frozen object takes no
  // new properties. Freezing leaves the accessor callable, so bad still throws from both its
  // getter and its setter.
  ES::Object object =
      ES::Object::Cast(Eval("var o = { get bad() { throw new Error('get'); }, set bad(v) { throw new Error('set'); } };"
                            "o.sealed = 1; Object.freeze(o); o"));
  ES::Value got = object.Get("bad");
  EXPECT_FALSE(got.IsValued());
  EXPECT_EQ(got.GetWorld(), world);
  EXPECT_FALSE(object.Set("bad", 1));
  EXPECT_FALSE(object.Set("sealed", 2, ES::Object::ReadOnly)) << "a frozen object refuses the definition";
  EXPECT_FALSE(object.Remove("sealed"));

  // Turning this key into a property name runs its toString, so the exception comes from the key
  // and not from the object.
  ES::Value throwingKey = Eval("({ toString() { throw new Error('key'); } })");
  EXPECT_FALSE(object.Get(throwingKey).IsValued());
  EXPECT_EQ(Eval("1 + 1").ToInt32(), 2) << "the world runs on after the uncaught exceptions";
}

// Every operation of an unvalued handle answers its empty result without the engine.
TEST(ObjectUnvalued, EmptyResults) {
  // Set up before the first call, so that the final check can require that none of these
  // operations logged anything.
  LogCapture log;
  ES::Object object;
  ES::Value key;
  EXPECT_FALSE(object.Get("x").IsValued());
  // The suffix selects the index overload; a plain 0 is also a null pointer constant and could
  // match others.
  EXPECT_FALSE(object.Get(0u).IsValued());
  EXPECT_FALSE(object.Get(key).IsValued());
  EXPECT_FALSE(object.Has("x"));
  EXPECT_FALSE(object.Has(0u));
  EXPECT_FALSE(object.HasOwnProperty("x"));
  EXPECT_EQ(object.GetPropertyAttributes("x"), ES::Object::None);
  EXPECT_EQ(object.GetPropertyAttributes(key), ES::Object::None);
  EXPECT_FALSE(object.GetPropertyNames().IsValued());
  EXPECT_FALSE(object.GetOwnPropertyNames().IsValued());
  EXPECT_FALSE(object.GetPrototype().IsValued());
  EXPECT_TRUE(object.GetConstructorName().IsEmpty());
  EXPECT_FALSE(object.Set("x", 1));
  EXPECT_FALSE(object.Set(0u, 1));
  EXPECT_FALSE(object.Set(key, key));
  EXPECT_FALSE(object.Remove("x"));
  EXPECT_FALSE(object.Remove(0u));
  EXPECT_FALSE(object.SetPrototype(key));
  EXPECT_FALSE(ES::Object::New(nullptr).IsValued());
  EXPECT_EQ(ES::Object::New(nullptr).GetInternalValue(), nullptr);
  EXPECT_TRUE(log.Records().empty());
}

class ObjectOtherWorld : public TwoWorldTest {};

TEST_F(ObjectOtherWorld, RefusesHandlesOfAnotherWorld) {
  ES::Object object = ES::Object::New(world);
  // The foreign handles hold proper values of the other world, so the refusals below are due to
  // the world and not to emptiness.
  ES::Value foreign = other->Evaluate("({ x: 1 })", nullptr);
  ES::Value foreignKey = other->Evaluate("'x'", nullptr);
  ES::Value key = Eval("'x'");
  ASSERT_TRUE(foreign.IsValued());

  EXPECT_FALSE(object.Set("x", foreign));
  EXPECT_FALSE(object.Set(0u, foreign));
  EXPECT_FALSE(object.Set(key, foreign));
  EXPECT_FALSE(object.Set(foreignKey, key));
  EXPECT_FALSE(object.Set(foreignKey, key, ES::Object::ReadOnly));
  ES::Value got = object.Get(foreignKey);
  EXPECT_FALSE(got.IsValued());
  // The failed read names the world of the object, not that of the key.
  EXPECT_EQ(got.GetWorld(), world);
  EXPECT_EQ(object.GetPropertyAttributes(foreignKey), ES::Object::None);
  EXPECT_FALSE(object.SetPrototype(foreign));
  // Must follow the refused writes: the names and keys used above all spell x, so one lookup shows
  // that none of them left a property behind.
  EXPECT_FALSE(object.Has("x"));

  // Names the right world but holds nothing, so a comparison of worlds alone would let it through.
  ES::Value unvalued(world, nullptr);
  EXPECT_FALSE(object.Set("x", unvalued));
  EXPECT_FALSE(object.Set(unvalued, key));
}

}  // namespace
}  // namespace EST
