// Every scalar kind converts the edge values of script numbers alike on each path a call can
// take: the classic conversion (a call that leaves its default out), the number lane (every
// argument a number), Number objects, and the fast path once TurboFan optimised the call site.
#include "GeometryLibrary.h"

namespace EST {
namespace {

// Hands the argument back in its native type, so a result shows both conversions, script to T and
// T to script. The unnamed int receives the pad argument, whose presence in the call tells the
// classic path from the number lane.
template <class T>
T Echo(T value, int) {
  return value;
}

// The paths, in the order a row's results are written.
const char* const kPaths[] = {"classic", "lane", "object", "fast"};

class ScalarEdgeTest : public GeometryTest {
 protected:
  void SetUp() override {
    // The script that Paths evaluates uses % functions, which are a syntax error to V8 unless this
    // flag is set before that script is parsed.
    v8::V8::SetFlagsFromString("--allow-natives-syntax");
    ES::V8Binding::EnableFastCalls(true);
    GeometryTest::SetUp();
    ES::Namespace edge = world->GetBinder()->RegisterNamespace("Edge");
    ASSERT_TRUE(edge.IsValued());
    Declare(edge, "double", "Double", Echo<double>);
    Declare(edge, "float", "Float", Echo<float>);
    Declare(edge, "bool", "Bool", Echo<bool>);
    Declare(edge, "int8", "Int8", Echo<int8_t>);
    Declare(edge, "uint8", "Uint8", Echo<uint8_t>);
    Declare(edge, "int16", "Int16", Echo<int16_t>);
    Declare(edge, "uint16", "Uint16", Echo<uint16_t>);
    Declare(edge, "int", "Int", Echo<int32_t>);
    Declare(edge, "unsigned int", "Uint", Echo<uint32_t>);
    Declare(edge, "int64", "Int64", Echo<int64_t>);
    Declare(edge, "uint64", "Uint64", Echo<uint64_t>);
    ASSERT_TRUE(edge.Commit());
    // String(-0) is "0", so show tests for negative zero with Object.is. attempt turns a throw
    // into "name: message", which lets values and refusals be compared as plain text.
    Eval(
        "function show(r) { return Object.is(r, -0) ? '-0' : String(r); }"
        "function attempt(f) { try { return show(f()); } catch (e) { return e.name + ': ' + e.message; } }");
  }
  // The fast call switch is static, not part of the fixture, so without the reset it would stay on
  // for later tests in the same process.
  void TearDown() override {
    GeometryTest::TearDown();
    ES::V8Binding::EnableFastCalls(false);
  }
  // T follows from the function pointer's type and picks the matching Echo instance, while type is
  // the spelling the binder parses. A failed ASSERT_TRUE here returns from this helper only, so
  // SetUp goes on to the next kind.
  template <class T>
  void Declare(ES::Namespace& edge, const char* type, const char* name, T (*function)(T, int)) {
    const std::string parameter = std::string(type) + " v";
    ASSERT_TRUE(NoScript(edge.AddFunction(type, name, function, parameter.c_str(), "int pad = 0")));
  }
  // The result of Edge.<kind>(value) on each path, or its error; the object path only for numbers.
  std::vector<std::string> Paths(const std::string& kind, const std::string& value, bool number) {
    const std::string call = "Edge." + kind;
    // The two calls with 1 and 2 gather type feedback, and the call with 3 is the one that
    // triggers optimisation. The function is declared and optimised anew for every value, so a
    // deoptimisation caused by one value does not carry over to the next.
    const std::string fast = "function fast_" + kind + "(v) { return " + call +
                             "(v, 0); }"
                             "%PrepareFunctionForOptimization(fast_" +
                             kind + "); fast_" + kind + "(1); fast_" + kind + "(2); %OptimizeFunctionOnNextCall(fast_" +
                             kind + "); fast_" + kind + "(3);";
    Eval(fast);
    // The order must match kPaths, because the tests find a path's name by index; "-" keeps the
    // object path's place when it is not run. Each call sits in an arrow function so that its
    // error is thrown inside attempt's try.
    std::vector<std::string> results = {
        Run("attempt(() => " + call + "(" + value + "))"),
        Run("attempt(() => " + call + "(" + value + ", 0))"),
        number ? Run("attempt(() => " + call + "(new Number(" + value + "), 0))") : std::string("-"),
        Run("attempt(() => fast_" + kind + "(" + value + "))"),
    };
    return results;
  }
};

struct EdgeRow {
  const char* kind;
  const char* value;
  const char* result;
};

// The edge values: -0, NaN, the infinities, 2^31 (an unsigned 32-bit integer, as is 2^32 - 1),
// 2^31 + 3, 2^32, 2^32 + 5, 2^53, 2^63, fractions, -(2^31) - 1, and true; then literals that the
// engine holds as small integers, which the calls read in place: 300, -1 and -(2^31).
const char* const kValues[] = {"-0",          "NaN",     "Infinity",       "-Infinity",   "2 ** 31",
                               "2 ** 31 + 3", "2 ** 32", "2 ** 32 + 5",    "2 ** 53",     "2 ** 63",
                               "0.5",         "-1.5",    "-(2 ** 31) - 1", "2 ** 32 - 1", "true",
                               "300",         "-1",      "-2147483648"};

// Results pair with kValues by position. A new value needs a larger bound and an entry in every
// row, since a shorter row ends in null pointers that the test would compare with strings.
struct KindRow {
  const char* kind;
  const char* results[18];  // by kValues
};

const KindRow kKinds[] = {
    {"Double",
     {"-0", "NaN", "Infinity", "-Infinity", "2147483648", "2147483651", "4294967296", "4294967301", "9007199254740992",
      "9223372036854776000", "0.5", "-1.5", "-2147483649", "4294967295", "1", "300", "-1", "-2147483648"}},
    {"Float",
     {"-0", "NaN", "Infinity", "-Infinity", "2147483648", "2147483648", "4294967296", "4294967296", "9007199254740992",
      "9223372036854776000", "0.5", "-1.5", "-2147483648", "4294967296", "1", "300", "-1", "-2147483648"}},
    {"Bool",
     {"false", "true", "true", "true", "true", "true", "true", "true", "true", "true", "true", "true", "true", "true",
      "true", "true", "true", "true"}},
    {"Int8", {"0", "0", "0", "0", "0", "3", "0", "0", "0", "0", "0", "-1", "0", "-1", "1", "44", "-1", "0"}},
    {"Uint8", {"0", "0", "0", "0", "0", "3", "0", "5", "0", "0", "0", "255", "255", "255", "1", "44", "255", "0"}},
    {"Int16", {"0", "0", "0", "0", "0", "3", "0", "0", "0", "0", "0", "-1", "0", "-1", "1", "300", "-1", "0"}},
    {"Uint16",
     {"0", "0", "0", "0", "0", "3", "0", "5", "0", "0", "0", "65535", "65535", "65535", "1", "300", "65535", "0"}},
    {"Int",
     {"0", "-2147483648", "-2147483648", "-2147483648", "-2147483648", "-2147483645", "-2147483648", "-2147483648",
      "-2147483648", "-2147483648", "0", "-1", "-2147483648", "-1", "1", "300", "-1", "-2147483648"}},
    {"Uint",
     {"0", "0", "0", "0", "2147483648", "2147483651", "0", "5", "0", "0", "0", "4294967295", "2147483647", "4294967295",
      "1", "300", "4294967295", "2147483648"}},
    {"Int64",
     {"0", "-9223372036854776000", "-9223372036854776000", "-9223372036854776000", "2147483648", "2147483651",
      "4294967296", "4294967301", "9007199254740992", "-9223372036854776000", "0", "-1", "-2147483649", "4294967295",
      "1", "300", "-1", "-2147483648"}},
    {"Uint64",
     {"0", "9223372036854776000", "9223372036854776000", "9223372036854776000", "2147483648", "2147483651",
      "4294967296", "4294967301", "9007199254740992", "9223372036854776000", "0", "18446744073709552000",
      "18446744071562068000", "4294967295", "1", "300", "18446744073709552000", "18446744071562068000"}},
};

TEST_F(ScalarEdgeTest, EveryPathConvertsTheEdgeValuesAlike) {
  for (const KindRow& row : kKinds) {
    for (size_t index = 0; index < std::size(kValues); ++index) {
      // true is the one value here that is not a number: it converts to 1 on the other paths, and
      // its object slot holds only the "-" placeholder.
      const bool number = std::string(kValues[index]) != "true";
      const std::vector<std::string> results = Paths(row.kind, kValues[index], number);
      for (size_t path = 0; path < results.size(); ++path) {
        if (!number && path == 2) continue;
        EXPECT_EQ(results[path], row.results[index])
            << "Edge." << row.kind << "(" << kValues[index] << ") on the " << kPaths[path] << " path";
      }
    }
  }
}

// Each kind's declared type and the type name of its refusals.
struct TypeName {
  const char* kind;
  const char* declared;
  const char* name;
};
// declared must repeat the spelling given in SetUp, because the message quotes the signature. The
// two names differ only for Int and Uint.
const TypeName kTypeNames[] = {
    {"Double", "double", "double"}, {"Float", "float", "float"},    {"Bool", "bool", "bool"},
    {"Int8", "int8", "int8"},       {"Uint8", "uint8", "uint8"},    {"Int16", "int16", "int16"},
    {"Uint16", "uint16", "uint16"}, {"Int", "int", "int32"},        {"Uint", "unsigned int", "uint32"},
    {"Int64", "int64", "int64"},    {"Uint64", "uint64", "uint64"},
};

TEST_F(ScalarEdgeTest, EveryPathRefusesWhatIsNoNumberWithTheClassicText) {
  struct Refused {
    const char* value;
    const char* text;  // the argument's string form in the message
  };
  // Numeric-looking values are refused too: neither '5' nor 10n is coerced.
  const Refused refused[] = {{"'a'", "a"},     {"undefined", "undefined"},
                             {"null", "null"}, {"({})", "[object Object]"},
                             {"10n", "10"},    {"'5'", "5"}};
  for (const TypeName& type : kTypeNames) {
    // The signature in the message leaves out pad's default, as in "int Int(int v, int pad)". With
    // 'a' the whole text ends in "cannot convert argument 0 from a to int32".
    const std::string signature = std::string(type.declared) + " " + type.kind + "(" + type.declared + " v, int pad)";
    for (const Refused& value : refused) {
      const std::string expected =
          "TypeError: " + signature + " cannot convert argument 0 from " + value.text + " to " + type.name;
      // The object path is left out because new Number would coerce first: new Number('5') holds 5
      // and new Number(null) holds 0, so the call would get a valid number.
      const std::vector<std::string> results = Paths(type.kind, value.value, false);
      for (size_t path = 0; path < results.size(); ++path) {
        if (path == 2) continue;
        EXPECT_EQ(results[path], expected)
            << "Edge." << type.kind << "(" << value.value << ") on the " << kPaths[path] << " path";
      }
    }
  }
}

}  // namespace
}  // namespace EST
