// Reading a function's formal parameters from its source, where the inspector places a function.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "debugger/legacy/FormalParameters.h"

namespace EST {
namespace {

// An empty string in names stands for a parameter that is a pattern, such as {b, c} or [d], so
// later names keep their positions.
struct ParameterCase {
  std::u16string source;  // read from the first '(' when it starts with "function", else from 0
  bool found;
  bool arrow;
  std::vector<std::u16string> names;
};

class ParameterReading : public ::testing::TestWithParam<ParameterCase> {};

TEST_P(ParameterReading, ReadsTheList) {
  const ParameterCase& row = GetParam();
  // A source that starts with "function" is read from its parenthesis, past the keyword. An arrow
  // function is read from 0, where either its parenthesis or its single bare parameter stands.
  size_t start = row.source.compare(0, 8, u"function") == 0 ? row.source.find(u'(') : 0;
  ES::FormalParameters list = ES::ReadFormalParameters(row.source, start);
  EXPECT_EQ(list.found, row.found);
  EXPECT_EQ(list.arrow, row.arrow);
  // Names are compared even when no list is found: "function (a, b" gives just a, because nothing
  // ends b before the text does.
  EXPECT_EQ(list.names, row.names);
}

// The rows cover places where a comma or parenthesis does not separate parameters: inside
// defaults, patterns, strings, templates and comments. A trailing comma adds no name.
INSTANTIATE_TEST_SUITE_P(
    Table, ParameterReading,
    ::testing::Values(
        ParameterCase{u"function (a, b) { return a; }", true, false, {u"a", u"b"}},
        ParameterCase{u"function () {}", true, false, {}}, ParameterCase{u"(x, y) => x", true, true, {u"x", u"y"}},
        ParameterCase{u"x => x", true, true, {u"x"}},
        ParameterCase{
            u"function (a = f(1, [2, 3]), {b, c} = {}, [d], ...rest) {}", true, false, {u"a", u"", u"", u"rest"}},
        ParameterCase{u"function (s = ')', t = \"(\", u = `${g(1, 2)})`) {}", true, false, {u"s", u"t", u"u"}},
        ParameterCase{u"function (a /* , b */, // c,\n d,) {}", true, false, {u"a", u"d"}},
        ParameterCase{u"function (\u00e9t\u00e9) {}", true, false, {u"\u00e9t\u00e9"}},
        ParameterCase{u"function (a, b", false, false, {u"a"}}, ParameterCase{u"function (s = 'open", false, false, {}},
        ParameterCase{u"var top = 1;", false, false, {}}));

struct HeadCase {
  std::u16string source;
  std::u16string parameters;  // where the parameters start: the first place this text is found
  std::u16string text;        // the function's text from its head
  bool blockBody;
};

class FunctionHeads : public ::testing::TestWithParam<HeadCase> {};

// substr runs to the end of the source, so text includes whatever follows the function. That is
// why the add(a) row ends with the closing brace of the object around it.
TEST_P(FunctionHeads, StartWhereToStringStarts) {
  const HeadCase& row = GetParam();
  size_t parameters = row.source.find(row.parameters);
  EXPECT_EQ(row.source.substr(ES::FunctionTextStart(row.source, parameters)), row.text);
  EXPECT_EQ(ES::ReadFormalParameters(row.source, parameters).blockBody, row.blockBody);
}

// The head takes in async, the star and the function's own name, but not the assignment before
// them. blockBody is false where an arrow is followed by an expression, as in x => x * 2.
INSTANTIATE_TEST_SUITE_P(
    Table, FunctionHeads,
    ::testing::Values(HeadCase{u"var f = function (a) {}", u"(a)", u"function (a) {}", true},
                      HeadCase{u"x = function named(a) {}", u"(a)", u"function named(a) {}", true},
                      HeadCase{u"x = async function* gen() {}", u"()", u"async function* gen() {}", true},
                      HeadCase{u"var o = { add(a) {} }", u"(a)", u"add(a) {} }", true},
                      HeadCase{u"var g = (u, v) => { return u; }", u"(u", u"(u, v) => { return u; }", true},
                      HeadCase{u"var g = async (u) => u", u"(u)", u"async (u) => u", false},
                      HeadCase{u"var h = x => x * 2", u"x =>", u"x => x * 2", false}));

}  // namespace
}  // namespace EST
