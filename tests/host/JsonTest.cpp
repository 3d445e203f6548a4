/*
 * Builds JSON objects with JSON::JOStream and compares the complete text they produce, so member
 * order, escaping and the absence of spaces all count. Members go in through Add and come out as
 * UTF-8 from StringifyUTF8 or as UTF-16 from Stringify. Escaping is checked from a table with one
 * test per row, the rest by direct comparison.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "JSON/JOStream.h"

namespace EST {
namespace {

// The label becomes part of the test's name, so it must be unique and keep to letters, digits and
// underscores. The expected json includes the surrounding quotes.
struct EscapeCase {
  const char* label;
  // A std::string with its own length, since one row holds a NUL byte in the middle.
  std::string text;
  std::string json;
};

class JsonEscaping : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(JsonEscaping, WritesTextAsAJsonString) {
  const EscapeCase& row = GetParam();
  JSON::JOStream object;
  object.Add("s", MOXUnicodeString(row.text.data(), static_cast<int>(row.text.size())));
  EXPECT_EQ(object.StringifyUTF8(), "{\"s\":" + row.json + "}");
}

INSTANTIATE_TEST_SUITE_P(
    Strings, JsonEscaping,
    ::testing::Values(EscapeCase{"plain", "abc", "\"abc\""},
                      EscapeCase{"quote_and_backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
                      EscapeCase{"short_forms", "\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
                      EscapeCase{"other_controls", std::string("\x01\x1f\x7f\0z", 5),
                                 "\"\\u0001\\u001f\\u007f\\u0000z\""},
                      EscapeCase{"slash_unescaped", "a/b", "\"a/b\""},
                      EscapeCase{"non_ascii_stays_utf8", "\xC3\xA9\xF0\x9F\x98\x80", "\"\xC3\xA9\xF0\x9F\x98\x80\""},
                      EscapeCase{"invalid_utf8_replaced", "a\xFF", "\"a\xEF\xBF\xBD\""}),
    [](const ::testing::TestParamInfo<EscapeCase>& info) { return std::string(info.param.label); });

TEST(Json, MembersInInsertionOrderWithEveryValueKind) {
  JSON::JOStream child;
  child.Add("id", 1u);
  JSON::JOStream object;
  // Add returns the object, which allows the chain. A null text value is written as null, but a
  // null name adds no member: the 9 at the end of the chain does not appear in the expected text.
  object.Add("z", "first")
      .Add("a", -5)
      .Add("u", 4294967295u)
      .Add("u64", 18446744073709551615ull)
      .Add("size", static_cast<size_t>(12))
      .Add("yes", true)
      .Add("no", false)
      .Add("nothing", static_cast<const char*>(nullptr))
      .Add("child", child)
      .Add("ints", std::vector<int>{1, -2, 3})
      .Add("none", std::vector<int>{})
      .Add("children", std::vector<JSON::JOStream>{child, JSON::JOStream()})
      .Add("names", std::vector<MOXUnicodeString>{"A", "B\""})
      .Add("q\"name", 0)
      .Add(nullptr, 9);
  EXPECT_EQ(object.StringifyUTF8(),
            "{\"z\":\"first\",\"a\":-5,\"u\":4294967295,\"u64\":18446744073709551615,\"size\":12,"
            "\"yes\":true,\"no\":false,\"nothing\":null,\"child\":{\"id\":1},\"ints\":[1,-2,3],"
            "\"none\":[],\"children\":[{\"id\":1},{}],\"names\":[\"A\",\"B\\\"\"],\"q\\\"name\":0}");
  EXPECT_STREQ(JSON::JOStream().Stringify().ConvertToChar(), "{}");

  // A copy is independent: a member added to the source afterwards stays out of it until the
  // source is assigned again.
  JSON::JOStream copy(object);
  object.Add("later", 1);
  EXPECT_EQ(copy.StringifyUTF8().find("later"), std::string::npos);
  copy = object;
  EXPECT_NE(copy.StringifyUTF8().find("later"), std::string::npos);
}

// Each finite number gets the fewest digits that read back as the same double, so 2.0 becomes 2
// and a third takes sixteen digits. JSON has no form for NaN or infinity, hence null.
TEST(Json, DoublesAreShortestRoundTripAndNonFiniteIsNull) {
  const struct {
    double value;
    const char* json;
  } rows[] = {{0.1, "0.1"},
              {1.0 / 3.0, "0.3333333333333333"},
              {2.0, "2"},
              {-0.5, "-0.5"},
              {1e300, "1e+300"},
              {std::nan(""), "null"},
              {std::numeric_limits<double>::infinity(), "null"},
              {-std::numeric_limits<double>::infinity(), "null"}};
  for (const auto& row : rows) {
    JSON::JOStream object;
    object.Add("d", row.value);
    EXPECT_EQ(object.StringifyUTF8(), std::string("{\"d\":") + row.json + "}") << row.json;
  }
}

TEST(Json, StringifyGivesUtf16) {
  JSON::JOStream object;
  object.Add("debuggerNameList", std::vector<MOXUnicodeString>{"A", "\xC3\xA9"});
  const MOXUnicodeString text = object.Stringify();
  // The two UTF-8 bytes C3 A9 come out as the single UTF-16 unit 00E9, not as an escape.
  EXPECT_EQ(text.GetText(), u"{\"debuggerNameList\":[\"A\",\"\u00E9\"]}");
}

}  // namespace
}  // namespace EST
