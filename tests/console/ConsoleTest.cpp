// What scripts write through console, as a host's listener hears it: node's formatting of
// values and substitutions, the levels, counters, timers, groups, assertions, tables and
// traces; which listener hears a world; nothing without one; hostile values that must neither
// run script code of the formatter's own nor make it do unbounded work.
#include <mutex>
#include <regex>

#include "ES/Console.h"
#include "ESTestSupport.h"

namespace EST {
namespace {

struct Heard {
  ES::ConsoleMessage::ELevel level;
  std::string method;
  std::string text;
};

class Recorder : public ES::ConsoleListener {
 public:
  // Method and text are copied into strings inside the call, so nothing here depends on the
  // message once it returns. The world is kept as a bare pointer, for comparison.
  void OnConsoleMessage(ES::World* world, const ES::ConsoleMessage& message) override {
    std::lock_guard<std::mutex> guard(lock_);
    worlds_.push_back(world);
    heard_.push_back({message.level, Text(message.method), Text(message.text)});
  }
  // Empties both lists, so read Worlds() first when the senders matter; Texts() goes through here
  // as well. The swap hands the messages over without copying them.
  std::vector<Heard> Take() {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<Heard> heard;
    heard.swap(heard_);
    worlds_.clear();
    return heard;
  }
  std::vector<ES::World*> Worlds() {
    std::lock_guard<std::mutex> guard(lock_);
    return worlds_;
  }
  // The texts heard since the last call, one line each.
  std::string Texts() {
    // A newline is added per message, so an empty message gives a blank line and one with inner
    // newlines spans several.
    std::string texts;
    for (const Heard& heard : Take()) texts += heard.text + "\n";
    return texts;
  }

 private:
  // Guards heard_ and worlds_ together; their entries correspond by position, and both are filled
  // and emptied under one hold of the lock.
  std::mutex lock_;
  std::vector<Heard> heard_;
  std::vector<ES::World*> worlds_;
};

class ConsoleTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    // Set on the universe and not on the world, so a world created later in the same test is heard
    // too, as ADisposedWorldsListenerIsForgotten needs.
    ES::SetConsoleListener(universe, &recorder);
  }
  // The text one script's console calls make, a line per message.
  std::string Written(const std::string& source) {
    // The added 0 makes the script end in a plain number whatever its last statement yields, and
    // the newline and semicolon keep it apart from the source. Messages not yet taken from an
    // earlier script would be returned too.
    Valued(source + "\n;0");
    return recorder.Texts();
  }
  Recorder recorder;
};

struct FormatCase {
  // Becomes part of the googletest name through the lambda that closes the list, so it must be
  // unique and made of letters, digits or underscores.
  const char* name;
  const char* source;
  // A std::string and not a literal pointer, because the ManyItems row is assembled at run time.
  std::string text;
};

// Makes googletest show the script of a failing row instead of the bytes of the struct.
void PrintTo(const FormatCase& row, std::ostream* out) { *out << row.source; }

class ConsoleFormatTest : public ConsoleTest, public ::testing::WithParamInterface<FormatCase> {};

// Each row as node 18 prints it.
TEST_P(ConsoleFormatTest, AsNodeFormatsIt) { EXPECT_EQ(Written(GetParam().source), GetParam().text); }

// Several rows hinge on limits. Objects are opened down to two levels below the top, so in
// DepthTwo the value of d is printed as [Object]. Arrays of more than six items are laid out in
// columns, so seven numbers break into rows. The format is the first argument alone: in
// SubstitutionEdges a '%d' further back is printed as it stands, and a %s with no argument left
// stays too. In Substitutions %i cuts 4.5 to 4, %c uses up 'css' and prints nothing, and the
// leftover 'extra' follows after a blank.
INSTANTIATE_TEST_SUITE_P(
    Values, ConsoleFormatTest,
    ::testing::Values(
        FormatCase{"StringsBareOthersInspected", "console.log('hi', { a: 1 })", "hi { a: 1 }\n"},
        FormatCase{"Primitives", "console.log(-0, [-0], 10n, Symbol('q'), null, undefined, true, 1.5)",
                   "-0 [ -0 ] 10n Symbol(q) null undefined true 1.5\n"},
        FormatCase{"NestedStringsQuoted", "console.log(['a\\nb', \"it's\", 'a`b', 'q\"\\'x'])",
                   "[ 'a\\nb', \"it's\", 'a`b', `q\"'x` ]\n"},
        FormatCase{"DepthTwo", "console.log({ a: 1, b: 'x', c: [1, 2, { d: { e: { f: 1 } } }] })",
                   "{ a: 1, b: 'x', c: [ 1, 2, { d: [Object] } ] }\n"},
        FormatCase{"Circular", "var o = {}; o.self = o; console.log(o)", "<ref *1> { self: [Circular *1] }\n"},
        FormatCase{"GroupedNumbers", "console.log([1, 2, 3, 4, 5, 6, 7])", "[\n  1, 2, 3, 4,\n  5, 6, 7\n]\n"},
        FormatCase{"ManyItems", "console.log(new Array(102).fill(7).length, new Array(101).fill('ab'))",
                   "102 [\n" +
                       [] {
                         // An array shows its first 100 items, ten rows of ten here, and the 101st
                         // becomes the line "... 1 more item". The 102 in front is the first
                         // argument, a length.
                         std::string rows;
                         for (int row = 0; row < 10; ++row) {
                           rows += "  'ab'";
                           // Starts at 1 because the first item of the row is already written,
                           // with the indent in place of a comma.
                           for (int column = 1; column < 10; ++column) rows += ", 'ab'";
                           rows += ",\n";
                         }
                         return rows;
                       }() +
                       "  ... 1 more item\n"
                       "]\n"},
        FormatCase{"LongObjectBreaks",
                   "console.log({ aaaaaaaaaaaa: 1, bbbbbbbbbbbbbb: 2, cccccccccccccc: 3, dddddddddddddd: 4, "
                   "eeeeeeeeeee: 5, f: 6 })",
                   "{\n  aaaaaaaaaaaa: 1,\n  bbbbbbbbbbbbbb: 2,\n  cccccccccccccc: 3,\n  dddddddddddddd: 4,\n"
                   "  eeeeeeeeeee: 5,\n  f: 6\n}\n"},
        FormatCase{
            "Kinds",
            "console.log(new Map([['a', 1]]), new Set([1]), [, , 1], function foo() {}, class A {}, () => 1, /x/g,"
            " new Date(0), Promise.resolve(4), new Uint8Array([1, 2]), Object.create(null))",
            "Map(1) { 'a' => 1 } Set(1) { 1 } [ <2 empty items>, 1 ] [Function: foo] [class A] "
            "[Function (anonymous)] /x/g 1970-01-01T00:00:00.000Z Promise { 4 } Uint8Array(2) [ 1, 2 ] "
            "[Object: null prototype] {}\n"},
        FormatCase{
            "ConstructorsGettersKeys",
            "console.log(new (class Foo { constructor() { this.x = 1; } })(), { get g() { return 1; }, set s(v) {},"
            " get gs() { return 1; }, set gs(v) {} }, { 'a-b': 1, [Symbol('s')]: 2 }, Object.assign([1, 2], { k: 'v' "
            "}))",
            "Foo { x: 1 } { g: [Getter], s: [Setter], gs: [Getter/Setter] } { 'a-b': 1, [Symbol(s)]: 2 } "
            "[ 1, 2, k: 'v' ]\n"},
        FormatCase{"Boxed", "console.log([new Number(3), new String('s'), new Boolean(false)])",
                   "[ [Number: 3], [String: 's'], [Boolean: false] ]\n"},
        FormatCase{"Buffer", "console.log(new ArrayBuffer(3))",
                   "ArrayBuffer { [Uint8Contents]: <00 00 00>, byteLength: 3 }\n"},
        FormatCase{"Substitutions",
                   "console.log('%s|%d|%i|%f|%j|%o|%O|%%|%c.', 's', 4.5, 4.5, '4.5x', { a: 1 }, [1, { a: 2 }], { c: 3 "
                   "}, 'css',"
                   " 'extra')",
                   "s|4.5|4|4.5|{\"a\":1}|[ 1, { a: 2 }, [length]: 2 ]|{ c: 3 }|%|. extra\n"},
        FormatCase{"SubstitutionEdges",
                   "console.log('%s', { a: { b: 1 } }, '%d', 12); console.log('%s %s', 'only');"
                   " console.log('%i %d %f', '42.9abc', 'x', '1e3'); console.log('%d', 12n, '%i', 1.9);"
                   " var c = {}; c.c = c; console.log('%j', c);"
                   " class P { toString() { return 'P!'; } } console.log('%s', new P())",
                   "{ a: [Object] } %d 12\nonly %s\n42 NaN 1000\n12n %i 1.9\n[Circular]\nP!\n"},
        FormatCase{"Proxy", "console.log(new Proxy({ a: 1 }, {}))", "{ a: 1 }\n"},
        FormatCase{"Empty", "console.log()", "\n"}),
    [](const ::testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

struct LevelCase {
  const char* source;
  ES::ConsoleMessage::ELevel level;
  const char* method;
  bool toStandardError;
};

// Where node writes each: log, info, debug and the reports on standard output; warn, error,
// trace and assert on standard error.
TEST_F(ConsoleTest, EachMethodHasItsLevel) {
  // The condition of console.assert has to be false here, since a true one writes nothing and the
  // loop expects a message from each row.
  const LevelCase cases[] = {{"console.log(1)", ES::ConsoleMessage::kLog, "log", false},
                             {"console.info(1)", ES::ConsoleMessage::kInfo, "info", false},
                             {"console.debug(1)", ES::ConsoleMessage::kDebug, "debug", false},
                             {"console.dir(1)", ES::ConsoleMessage::kLog, "dir", false},
                             {"console.table([1])", ES::ConsoleMessage::kLog, "table", false},
                             {"console.count()", ES::ConsoleMessage::kLog, "count", false},
                             {"console.warn(1)", ES::ConsoleMessage::kWarning, "warn", true},
                             {"console.assert(false)", ES::ConsoleMessage::kWarning, "assert", true},
                             {"console.error(1)", ES::ConsoleMessage::kError, "error", true},
                             {"console.trace(1)", ES::ConsoleMessage::kError, "trace", true}};
  for (const LevelCase& row : cases) {
    Valued(row.source);
    std::vector<Heard> heard = recorder.Take();
    // Asserted because heard[0] is read below, and because a call must not split its output into
    // several messages.
    ASSERT_EQ(heard.size(), 1u) << row.source;
    EXPECT_EQ(heard[0].level, row.level) << row.source;
    EXPECT_EQ(heard[0].method, row.method) << row.source;
    // A fresh message with nothing but its level set shows that the level alone decides the
    // stream: warnings and errors go to standard error.
    ES::ConsoleMessage message;
    message.level = heard[0].level;
    EXPECT_EQ(message.IsForStandardError(), row.toStandardError) << row.source;
  }
}

TEST_F(ConsoleTest, CountersTimersGroupsAndAssertions) {
  // Labels count separately. The default one reaches 2, k gets 1, and the reset makes default
  // start at 1 again; resetting the unknown zz writes a notice.
  EXPECT_EQ(Written("console.count(); console.count(); console.count('k'); console.countReset(); console.count();"
                    " console.countReset('zz')"),
            "default: 1\ndefault: 2\nk: 1\ndefault: 1\nCount for 'zz' does not exist\n");
  // Indentation is two blanks per open group and applies to both lines of the inner message. A
  // group without a label writes nothing, and the third groupEnd, with no group open, changes
  // nothing, so "out" stands at the margin.
  EXPECT_EQ(Written("console.group('G'); console.log('in'); console.group(); console.log('deeper\\nline2');"
                    " console.groupEnd(); console.groupEnd(); console.groupEnd(); console.log('out')"),
            "G\n  in\n    deeper\n    line2\nout\n");
  // A string after the condition is a format, so %s takes 'x'. An object in that place is turned
  // into a string and not inspected, which gives [object Object].
  EXPECT_EQ(Written("console.assert(1 === 2, 'nope %s', 'x'); console.assert(false); console.assert(true, 'no');"
                    " console.assert(0, { a: 1 })"),
            "Assertion failed: nope x\nAssertion failed\nAssertion failed: [object Object]\n");
  // Unknown labels are reported, and so is a second start of t. The timer t is left running on
  // purpose for the next script.
  EXPECT_EQ(Written("console.timeEnd('nope'); console.timeLog('nope2'); console.time('t'); console.time('t')"),
            "No such label 'nope' for console.timeEnd()\nNo such label 'nope2' for console.timeLog()\n"
            "Label 't' already exists for console.time()\n");
  // Timers outlive the script that started them, so t is still known here. Elapsed time varies and
  // is matched by a pattern; timeEnd removes the label, and the second timeEnd finds none.
  std::string timed = Written("console.timeLog('t', 'more', { a: 1 }); console.timeEnd('t'); console.timeEnd('t')");
  EXPECT_TRUE(std::regex_match(timed, std::regex("t: [0-9.]+ms more \\{ a: 1 \\}\nt: [0-9.]+ms\n"
                                                 "No such label 't' for console.timeEnd\\(\\)\n")))
      << timed;
}

TEST_F(ConsoleTest, TablesAndTraces) {
  // Columns are the rows' keys in the order they first appear: a and b from row 0, c from row 1,
  // with blanks where a row lacks a key. A row that is no object, such as r2: 7, goes under
  // Values. A bare 5 is printed as by log, and a second argument limits the columns to those it
  // names.
  EXPECT_EQ(Written("console.table([{ a: 1, b: 'x' }, { a: 2, c: true }]); console.table(5);"
                    " console.table({ r1: { c: 1 }, r2: 7 }); console.table([{ a: 1, b: 2 }], ['b'])"),
            "┌─────────┬───┬─────┬──────┐\n"
            "│ (index) │ a │ b   │ c    │\n"
            "├─────────┼───┼─────┼──────┤\n"
            "│ 0       │ 1 │ 'x' │      │\n"
            "│ 1       │ 2 │     │ true │\n"
            "└─────────┴───┴─────┴──────┘\n"
            "5\n"
            "┌─────────┬───┬────────┐\n"
            "│ (index) │ c │ Values │\n"
            "├─────────┼───┼────────┤\n"
            "│ r1      │ 1 │        │\n"
            "│ r2      │   │ 7      │\n"
            "└─────────┴───┴────────┘\n"
            "┌─────────┬───┐\n"
            "│ (index) │ b │\n"
            "├─────────┼───┤\n"
            "│ 0       │ 2 │\n"
            "└─────────┴───┘\n");
  ES::Exception exception;
  // Compiled under a name, because the frames of the trace print it.
  ASSERT_TRUE(world->Compile("traced.js", "function inner() { console.trace('here', 1); }\ninner();\n0", &exception)
                  .Run(&exception)
                  .IsValued());
  // Column 28 is where "trace" begins in the first line: 19 characters lead up to "console", and
  // "console." takes eight more. The outer call stands outside any function, so its frame has
  // neither name nor parentheses.
  EXPECT_EQ(recorder.Texts(), "Trace: here 1\n    at inner (traced.js:1:28)\n    at traced.js:2:1\n");
}

// The world's own listener is heard instead of its universe's; without any the calls still
// return and nothing is heard.
TEST_F(ConsoleTest, TheWorldsListenerElseTheUniversesElseNone) {
  Recorder own;
  ES::SetConsoleListener(world, &own);
  Valued("console.log('to the world')");
  EXPECT_EQ(own.Texts(), "to the world\n");
  EXPECT_EQ(recorder.Texts(), "");
  // Clearing the world's own listener hands its messages back to the universe's.
  ES::SetConsoleListener(world, nullptr);
  Valued("console.log('to the universe')");
  // Asked before Texts(), which empties this list too.
  EXPECT_EQ(recorder.Worlds(), std::vector<ES::World*>{world});
  EXPECT_EQ(recorder.Texts(), "to the universe\n");
  ES::SetConsoleListener(universe, nullptr);
  EXPECT_EQ(Text(Valued("console.log('nobody'); console.count('c'); console.count('c'); 'returned'").ToString()),
            "returned");
  EXPECT_EQ(recorder.Texts(), "");
  // The counters counted meanwhile.
  ES::SetConsoleListener(universe, &recorder);
  // The two calls nobody heard left the counter at 2.
  EXPECT_EQ(Written("console.count('c')"), "c: 3\n");
  // Having no listener is a normal state and puts nothing in the log.
  EXPECT_TRUE(log.Texts().empty());
}

TEST_F(ConsoleTest, ADisposedWorldsListenerIsForgotten) {
  Recorder own;
  ES::SetConsoleListener(world, &own);
  // Keeps the disposed world's address for the refused call below, since the fixture goes on to a
  // new world.
  ES::World* old = world;
  DisposeWorld();
  // Drops earlier log entries, so that the error looked for next comes from the call in between.
  log.Forget();
  ES::SetConsoleListener(old, &own);
  EXPECT_TRUE(
      log.Has(4, "ESConsole", "Can not set the console listener of a world without a console (a disposed one?)"));
  CreateWorld();
  Valued("console.log('new world')");
  // Neither the first setting nor the refused one may carry over to the new world, which falls
  // back to the universe's recorder.
  EXPECT_EQ(own.Texts(), "");
  EXPECT_EQ(recorder.Texts(), "new world\n");
}

// The formatter runs no script code of its own (traps, getters, a poisoned prototype) and stays
// bounded on huge, deep and sparse values.
TEST_F(ConsoleTest, HostileValuesRunNoScriptAndStayBounded) {
  // The traps, getters and replaced functions all raise ran, so the final 0 proves that none was
  // called. A proxy is shown by its target and an accessor by its kind. The changed join and
  // Object.prototype.x stay in place for the scripts below.
  EXPECT_EQ(Written("var ran = 0;"
                    " var trapped = new Proxy({ a: 1 }, { get() { ++ran; }, ownKeys() { ++ran; return []; },"
                    "   getOwnPropertyDescriptor() { ++ran; } });"
                    " var getter = { get boom() { ++ran; throw new Error('getter'); } };"
                    " Array.prototype.join = function () { ++ran; return 'poisoned'; };"
                    " Object.defineProperty(Object.prototype, 'x', { get() { ++ran; } });"
                    " console.log(trapped, getter, [1, 2]); console.log(ran)"),
            "{ a: 1 } { boom: [Getter] } [ 1, 2 ]\n0\n");
  // 4294967294 is the highest index an array can have. Holes 0 to 4 make 5, and 6 to 4294967293
  // make 4294967288; visiting them one at a time would take far too long, so a run of holes has to
  // be counted by its ends.
  EXPECT_EQ(Written("var sparse = []; sparse[5] = 1; sparse[4294967294] = 2; console.log(sparse)"),
            "[ <5 empty items>, 1, <4294967288 empty items>, 2 ]\n");
  // Two cuts are checked: 100 of the 200 items are printed, and 10000 of the 20000 characters in a
  // string. The strings thus add about 1000000 characters, which leaves room for the inner arrays
  // under the limit of 2097152 bytes.
  const std::string huge = Written(
      "var big = []; for (var i = 0; i < 200; ++i) big.push({ s: 'x'.repeat(20000),"
      " inner: new Array(1000).fill({ deep: { deeper: {} } }) }); console.log(big)");
  EXPECT_LT(huge.size(), 2u << 20);
  EXPECT_NE(huge.find("... 10000 more characters"), std::string::npos);
  EXPECT_NE(huge.find("... 100 more items"), std::string::npos);
  // Following 100000 levels to the bottom by recursion could exhaust the stack; the depth limit
  // stops after three objects and prints [Object] for the rest.
  std::string nested = Written("var n = {}; for (var i = 0; i < 100000; ++i) n = { n: n }; console.log(n)");
  EXPECT_EQ(nested, "{ n: { n: { n: [Object] } } }\n");
}

// A conversion the script's own code makes fail (a %d of an object whose valueOf throws) throws
// out of the console call, as in node; the engine's console and the host are left as they were.
TEST_F(ConsoleTest, AThrowingConversionThrowsToTheScript) {
  ES::Exception exception;
  // Unlike the traps in the test above, this script code is meant to run: %d asks the object for a
  // number through valueOf.
  EXPECT_FALSE(Eval("console.log('%d', { valueOf() { throw new Error('no number'); } })", &exception).IsValued());
  EXPECT_NE(Text(exception.Get()).find("no number"), std::string::npos);
  // The throw comes before delivery, so not even a partial text is heard.
  EXPECT_EQ(recorder.Texts(), "");
  // The same world must go on writing normally, which shows that the failed call left nothing
  // behind to disturb the next one.
  EXPECT_EQ(Written("console.log('after')"), "after\n");
}

}  // namespace
}  // namespace EST
