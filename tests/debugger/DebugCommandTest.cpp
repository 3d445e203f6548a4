// The request texts of the debug commands, byte for byte.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "ES/DebugCommands.h"

namespace EST {
namespace {

// Checks that each debug command object produces one exact JSON request text. A table pairs a
// factory with the expected text; one parameterized test builds the command, asks for its JSON and
// compares whole strings, so key order and spacing count as much as the values. A second test asks
// one object twice, and then a copy of it, to show that the text does not depend on earlier calls.
// Nothing is shared between cases, as each run makes and frees its own command.
struct CommandCase {
  // Becomes the last part of the generated test's name, so it has to be unique in the table and
  // hold only letters and digits.
  const char* name;
  // Returns a new command that the caller owns. The table holds factories rather than objects, so
  // copying a case copies no command and construction happens inside the test.
  std::function<ES::DebugCommand*()> make;
  const char* text;
};

// Optional values differ by command: an empty condition leaves the key out of setbreakpoint but is
// written as "condition":"" in changebreakpoint. An evaluate given a frame writes "frame":0, and
// one without it writes "global":true.
const CommandCase kCases[] = {
    {"AddBreakpoint", [] { return new ES::AddBreakpointCommand("app.js", 11, 4, ""); },
     R"({"seq":0,"type":"request","command":"setbreakpoint","arguments":{"type":"script","line":11,"column":4,"target":"app.js"}})"},
    {"AddBreakpointWithCondition", [] { return new ES::AddBreakpointCommand("app.js", 3, 0, "a > 0"); },
     R"({"seq":0,"type":"request","command":"setbreakpoint","arguments":{"type":"script","line":3,"column":0,"condition":"a > 0","target":"app.js"}})"},
    {"Backtrace", [] { return new ES::BacktraceCommand; },
     R"({"seq":0,"type":"request","command":"backtrace","arguments":{"fromFrame":0,"toFrame":10,"inlineRefs":true}})"},
    {"BreakOnException", [] { return new ES::BreakOnExceptionCommand(true); },
     R"({"seq":0,"type":"request","command":"setexceptionbreak","arguments":{"type":"all","enabled":true}})"},
    {"BreakOnExceptionOff", [] { return new ES::BreakOnExceptionCommand(false); },
     R"({"seq":0,"type":"request","command":"setexceptionbreak","arguments":{"type":"all","enabled":false}})"},
    {"ChangeBreakpoint", [] { return new ES::ChangeBreakpointCommand(2, false, "", 0); },
     R"({"seq":0,"type":"request","command":"changebreakpoint","arguments":{"breakpoint":2,"enabled":false,"condition":"","ignoreCount":0}})"},
    {"Continue", [] { return new ES::ContinueCommand; }, R"({"seq":0,"type":"request","command":"continue"})"},
    {"StepInto", [] { return new ES::StepIntoCommand; },
     R"({"seq":0,"type":"request","command":"continue","arguments":{"stepaction":"in"}})"},
    {"StepOver", [] { return new ES::StepOverCommand; },
     R"({"seq":0,"type":"request","command":"continue","arguments":{"stepaction":"next"}})"},
    {"StepOut", [] { return new ES::StepOutCommand; },
     R"({"seq":0,"type":"request","command":"continue","arguments":{"stepaction":"out"}})"},
    {"DeleteBreakpoint", [] { return new ES::DeleteBreakpointCommand(7); },
     R"({"seq":0,"type":"request","command":"clearbreakpoint","arguments":{"breakpoint":7}})"},
    {"Disconnect", [] { return new ES::DisconnectCommand; }, R"({"seq":0,"type":"request","command":"disconnect"})"},
    {"EvaluateInFrame", [] { return new ES::EvaluateCommand("a + 1", 0); },
     R"({"seq":0,"type":"request","command":"evaluate","arguments":{"frame":0,"disable_break":true,"expression":"a + 1"}})"},
    {"EvaluateGlobalDoublesBackslashes", [] { return new ES::EvaluateCommand("a\\b"); },
     R"({"seq":0,"type":"request","command":"evaluate","arguments":{"global":true,"disable_break":true,"expression":"a\\b"}})"},
    {"GarbageCollect", [] { return new ES::GarbageCollectCommand; },
     R"({"seq":0,"type":"request","command":"gc","arguments":{"type":"all"}})"},
    {"ListBreakpoints", [] { return new ES::ListBreakpointsCommand; },
     R"({"seq":0,"type":"request","command":"listbreakpoints"})"},
    {"Lookup",
     [] {
       // Handles keep the order given, the negative one included; the empty list of the next case
       // still writes "handles":[].
       return new ES::LookupCommand({19, -1, 4});
     },
     R"({"seq":0,"type":"request","command":"lookup","arguments":{"handles":[19,-1,4]}})"},
    {"LookupNothing", [] { return new ES::LookupCommand({}); },
     R"({"seq":0,"type":"request","command":"lookup","arguments":{"handles":[]}})"},
    {"Pause", [] { return new ES::PauseCommand; }, R"({"seq":0,"type":"request","command":"suspend"})"},
    {"ScopesInfo", [] { return new ES::ScopesInfoCommand(3000000000u); },
     R"({"seq":0,"type":"request","command":"scopes","arguments":{"frameNumber":3000000000}})"},
    {"Scripts", [] { return new ES::ScriptsCommand; },
     R"({"seq":0,"type":"request","command":"scripts","arguments":{"includeSource":true}})"},
    // Quotes and line breaks inside texts are escaped, so the request stays one JSON object.
    {"TextsAreJSONStrings", [] { return new ES::EvaluateCommand("say(\"hi\")\n", 1); },
     R"({"seq":0,"type":"request","command":"evaluate","arguments":{"frame":1,"disable_break":true,"expression":"say(\"hi\")\u000a"}})"},
    {"BreakpointTargetWithBackslashes",
     [] { return new ES::AddBreakpointCommand("C:\\app\\main.js", 0, 0, "x == \"\\\\\""); },
     R"({"seq":0,"type":"request","command":"setbreakpoint","arguments":{"type":"script","line":0,"column":0,"condition":"x == \"\\\\\"","target":"C:\\app\\main.js"}})"},
};

class DebugCommandText : public ::testing::TestWithParam<CommandCase> {};

TEST_P(DebugCommandText, IsTheProtocolsRequest) {
  std::unique_ptr<ES::DebugCommand> command(GetParam().make());
  // The std::string on the left makes this a comparison of characters; with two plain char
  // pointers EXPECT_EQ would compare addresses.
  EXPECT_EQ(std::string(command->GetJSONCommand().ConvertToChar()), GetParam().text);
}

// Names each test by its row, as in AllCommands/DebugCommandText.IsTheProtocolsRequest/Backtrace,
// instead of by an index that shifts when a row is inserted.
INSTANTIATE_TEST_SUITE_P(AllCommands, DebugCommandText, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CommandCase>& info) { return info.param.name; });

TEST(DebugCommand, TextIsTheSameEveryTime) {
  ES::StepOverCommand command;
  EXPECT_EQ(command.GetJSONCommand(), command.GetJSONCommand());
  // Copied after the original has given its text, so whatever those calls left in the object must
  // not change what the copy says.
  ES::StepOverCommand copy(command);
  EXPECT_EQ(copy.GetJSONCommand(), command.GetJSONCommand());
}

}  // namespace
}  // namespace EST
