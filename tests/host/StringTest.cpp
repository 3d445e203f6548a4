#include <gtest/gtest.h>

#include <map>
#include <string>

#include "MOX/MOXUnicodeString.h"

namespace EST {
namespace {

// The round trip differs from the input when that is malformed, or when a zero character ends the
// narrow text early.
struct Utf8Case {
  const char* label;
  std::string utf8;
  std::u16string utf16;
  std::string roundTrip;  // the narrow form after decoding
};

class Utf8Decoding : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Decoding, DecodesAndEncodesBack) {
  const Utf8Case& row = GetParam();
  // Passing the length lets a zero byte inside the input be decoded instead of ending it.
  MOXUnicodeString text(row.utf8.data(), static_cast<int>(row.utf8.size()));
  EXPECT_EQ(text.GetText(), row.utf16);
  EXPECT_EQ(text.ConvertToUCChar()[row.utf16.size()], u'\0');
  EXPECT_EQ(text.GetLengthInChar(), static_cast<int>(row.utf16.size()));
  EXPECT_EQ(std::string(text.ConvertToChar()), row.roundTrip);
}

const std::string kFFFD = "\xEF\xBF\xBD";

// Bytes that belong to no valid sequence are replaced one by one: C0 AF gives two replacements,
// and ED A0 80, a surrogate written in UTF-8, gives three. A sequence that starts well but is cut
// short gives a single one, as E2 82 does before z.
INSTANTIATE_TEST_SUITE_P(
    Conversions, Utf8Decoding,
    ::testing::Values(
        Utf8Case{"ascii", "abc", u"abc", "abc"},
        Utf8Case{"two_and_three_bytes", "\xC3\xA9\xE2\x82\xAC", u"\u00E9\u20AC", "\xC3\xA9\xE2\x82\xAC"},
        Utf8Case{"surrogate_pair", "\xF0\x9F\x98\x80", u"\U0001F600", "\xF0\x9F\x98\x80"},
        Utf8Case{"highest_code_point", "\xF4\x8F\xBF\xBF", u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
        Utf8Case{"stray_continuation", "a\x80z", u"a\uFFFDz", "a" + kFFFD + "z"},
        Utf8Case{"overlong_slash", "\xC0\xAF", u"\uFFFD\uFFFD", kFFFD + kFFFD},
        Utf8Case{"encoded_surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD", kFFFD + kFFFD + kFFFD},
        Utf8Case{"above_unicode", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD", kFFFD + kFFFD + kFFFD + kFFFD},
        Utf8Case{"truncated_sequence_is_one_replacement", "\xE2\x82z", u"\uFFFDz", kFFFD + "z"},
        Utf8Case{"truncated_at_end", "x\xF0\x9F\x98", u"x\uFFFD", "x" + kFFFD},
        Utf8Case{"embedded_nul_kept_with_length", std::string("a\0b", 3), std::u16string(u"a\0b", 3), "a"}),
    [](const ::testing::TestParamInfo<Utf8Case>& info) { return std::string(info.param.label); });

TEST(UnicodeString, WideTextEncodesSurrogatesAndReplacesUnpairedOnes) {
  // The pair stands for U+1F600: 0x10000 + (0x3D << 10) + 0x200.
  const char16_t pair[] = {0xD83D, 0xDE00, 0};
  const char16_t lone[] = {u'a', 0xDC00, u'b', 0xD800, 0};
  MOXUnicodeString text;
  EXPECT_STREQ(text.BuildFromWChar(pair).ConvertToChar(), "\xF0\x9F\x98\x80");
  EXPECT_EQ(text.BuildFromWChar(lone).ConvertToChar(), "a" + kFFFD + "b" + kFFFD);
  EXPECT_EQ(text.BuildFromWChar(lone, 1).GetLengthInChar(), 1);
  EXPECT_TRUE(text.BuildFromWChar(nullptr).IsEmpty());
}

TEST(UnicodeString, NullAndLengthConstructors) {
  EXPECT_TRUE(MOXUnicodeString(static_cast<const char*>(nullptr)).IsEmpty());
  EXPECT_STREQ(MOXUnicodeString("abcdef", 3).ConvertToChar(), "abc");
  // A negative length means the text runs to its terminator.
  EXPECT_STREQ(MOXUnicodeString("abcdef", -1).ConvertToChar(), "abcdef");
}

TEST(UnicodeString, NarrowFormFollowsChanges) {
  MOXUnicodeString text("ab");
  const char* before = text.ConvertToChar();
  EXPECT_STREQ(before, "ab");
  text.Append("c");
  EXPECT_STREQ(text.ConvertToChar(), "abc");
  // The argument points into the string being assigned, so that buffer must be read before it is
  // released or overwritten.
  text = text.ConvertToChar();  // assigning its own narrow form
  EXPECT_STREQ(text.ConvertToChar(), "abc");
  MOXUnicodeString moved(std::move(text));
  EXPECT_STREQ(moved.ConvertToChar(), "abc");
  EXPECT_STREQ(text.ConvertToChar(), "");
}

TEST(UnicodeString, OrderIsStrictAndUsableAsMapKey) {
  const MOXUnicodeString a("a"), ab("ab"), b("b");
  EXPECT_TRUE(a < ab);
  EXPECT_TRUE(ab < b);
  EXPECT_FALSE(a < a);
  EXPECT_FALSE(b < a);
  // Inserted out of order, so finding 1 first proves that the map sorts by text.
  std::map<MOXUnicodeString, int> map{{b, 2}, {a, 1}};
  EXPECT_EQ(map.begin()->second, 1);
  EXPECT_EQ(map.count(MOXUnicodeString("b")), 1u);
  EXPECT_TRUE(a + b == MOXUnicodeString("ab"));
  EXPECT_TRUE(a != b);
}

// Mode 1 searches forwards and mode 2 backwards; the table expects -1 for mode 3.
struct SearchCase {
  const char* text;
  const char* needle;
  int from;
  int mode;
  int expected;
};

TEST(UnicodeString, SearchSubString) {
  const SearchCase rows[] = {
      {"abcabc", "bc", 0, 1, 1},  {"abcabc", "bc", 2, 1, 4},   {"abcabc", "bc", 5, 1, -1},  {"abcabc", "x", 0, 1, -1},
      {"abcabc", "bc", -5, 1, 1}, {"abcabc", "bc", 99, 1, -1}, {"abcabc", "bc", -1, 2, 4},  {"abcabc", "bc", 3, 2, 1},
      {"abcabc", "bc", 4, 2, 4},  {"abcabc", "bc", 0, 2, -1},  {"abcabc", "abc", 99, 2, 3}, {"abc", "", 1, 1, 1},
      {"abc", "", -1, 2, 3},      {"", "a", 0, 1, -1},         {"abc", "a", 0, 3, -1},
  };
  for (const SearchCase& row : rows) {
    EXPECT_EQ(MOXUnicodeString(row.text).SearchSubString(row.needle, row.from, row.mode), row.expected)
        << row.text << " / " << row.needle << " from " << row.from << " mode " << row.mode;
  }
}

TEST(UnicodeString, SubStringClamps) {
  // A negative count runs to the end. A negative start becomes 0 without shortening the count, so
  // -2 with 2 gives he.
  const struct {
    int start, count;
    const char* expected;
  } rows[] = {{0, -1, "hello"}, {1, 3, "ell"}, {3, 99, "lo"}, {-2, 2, "he"}, {5, 1, ""}, {9, -1, ""}, {2, 0, ""}};
  const MOXUnicodeString text("hello");
  for (const auto& row : rows) {
    EXPECT_STREQ(text.SubString(row.start, row.count).ConvertToChar(), row.expected) << row.start << "," << row.count;
  }
}

TEST(UnicodeString, ReplaceAllCountsNonOverlappingMatches) {
  const struct {
    const char* text;
    const char* from;
    const char* to;
    int count;
    const char* expected;
  } rows[] = {
      {"a\\b\\c", "\\", "/", 2, "a/b/c"}, {"aaaa", "aa", "b", 2, "bb"}, {"aaa", "aa", "aaa", 1, "aaaa"},
      {"abc", "x", "y", 0, "abc"},        {"abc", "", "y", 0, "abc"},   {"abab", "ab", "", 2, ""},
  };
  for (const auto& row : rows) {
    MOXUnicodeString text(row.text);
    EXPECT_EQ(text.ReplaceAll(row.from, row.to), row.count) << row.text;
    EXPECT_STREQ(text.ConvertToChar(), row.expected) << row.text;
  }
}

TEST(UnicodeString, ReplaceSubStringClampsAndAcceptsItself) {
  MOXUnicodeString text("hello");
  EXPECT_STREQ(text.ReplaceSubString(1, 3, "EY").ConvertToChar(), "hEYo");
  EXPECT_STREQ(text.ReplaceSubString(3, 99, "!").ConvertToChar(), "hEY!");
  EXPECT_STREQ(text.ReplaceSubString(99, 1, "?").ConvertToChar(), "hEY!?");
  // Inserts the string into itself at the front, so the argument is the very text being changed.
  EXPECT_STREQ(text.ReplaceSubString(0, 0, text).ConvertToChar(), "hEY!?hEY!?");
}

TEST(UnicodeString, ToUpper) {
  MOXUnicodeString text("abc.js \xC3\xA9\xC3\xBF \xCE\xB1\xCF\x82 \xD0\xB6 \xF0\x9F\x98\x80");
  // The capital of U+00FF is U+0178, outside Latin-1, and final sigma U+03C2 shares the capital
  // U+03A3 with the ordinary one.
  EXPECT_STREQ(text.ToUpper().ConvertToChar(), "ABC.JS \xC3\x89\xC5\xB8 \xCE\x91\xCE\xA3 \xD0\x96 \xF0\x9F\x98\x80");
}

TEST(UnicodeString, BuildFromNumPassesTheTypeTheFormatReads) {
  // The number is converted to the type the format asks for: -1 under %u gives 2^32 - 1, and 2.9
  // under %d gives 2. A format that wants a string or two values gives empty text, since no such
  // argument exists.
  MOXUnicodeString text;
  EXPECT_STREQ(text.BuildFromNum(-42LL).ConvertToChar(), "-42");
  EXPECT_STREQ(text.BuildFromNum(9000000000LL, "%lld").ConvertToChar(), "9000000000");
  EXPECT_STREQ(text.BuildFromNum(7LL, "ESCpuProfile_%u").ConvertToChar(), "ESCpuProfile_7");
  EXPECT_STREQ(text.BuildFromNum(-1LL, "%u").ConvertToChar(), "4294967295");
  EXPECT_STREQ(text.BuildFromNum(255LL, "%04x%%").ConvertToChar(), "00ff%");
  EXPECT_STREQ(text.BuildFromNum(3LL, "%.2f").ConvertToChar(), "3.00");
  EXPECT_STREQ(text.BuildFromNum(2.5, "%g").ConvertToChar(), "2.5");
  EXPECT_STREQ(text.BuildFromNum(2.9, "%d").ConvertToChar(), "2");
  EXPECT_STREQ(text.BuildFromNum(1.0, "%s").ConvertToChar(), "");
  EXPECT_STREQ(text.BuildFromNum(1LL, "%d %d").ConvertToChar(), "");
  EXPECT_STREQ(text.BuildFromNum(1LL, nullptr).ConvertToChar(), "");
}

}  // namespace
}  // namespace EST
