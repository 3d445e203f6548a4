// The frame reader and the request envelope, on bytes in memory.
#include <gtest/gtest.h>

#include <string>

#include "debugger/legacy/LegacyRequest.h"
#include "debugger/transport/DebugFrames.h"

namespace EST {
namespace {

using ES::EFrameStatus;

// body is what the reader must return; in the rows of the table it is empty for every status but
// kMessage.
struct FrameCase {
  const char* what;
  std::string bytes;
  EFrameStatus status;
  std::string body;
};

class FrameReading : public ::testing::TestWithParam<FrameCase> {};

TEST_P(FrameReading, ReadsOneFrame) {
  const FrameCase& row = GetParam();
  // The source gets a pointer and a length, so a zero byte in the row does not end the input.
  ES::MemoryFrameSource source(row.bytes.data(), row.bytes.size());
  ES::Frame frame = ES::ReadFrame(source);
  EXPECT_EQ(frame.status, row.status) << row.what;
  EXPECT_EQ(frame.body, row.body) << row.what;
}

// Well over the 80 bytes a header line is cut to. It has no colon either, and is still passed over
// like any other unknown header.
const std::string kLongName(200, 'X');

INSTANTIATE_TEST_SUITE_P(
    Table, FrameReading,
    ::testing::Values(
        FrameCase{"plain", "Content-Length: 2\r\n\r\n{}", EFrameStatus::kMessage, "{}"},
        FrameCase{"no blank after the colon", "Content-Length:2\r\n\r\n{}", EFrameStatus::kMessage, "{}"},
        FrameCase{"many blanks", "Content-Length:    3\r\n\r\nabc", EFrameStatus::kMessage, "abc"},
        FrameCase{"other headers ignored", "Type: connect\r\nX: y\r\nContent-Length: 1\r\n\r\nz",
                  EFrameStatus::kMessage, "z"},
        FrameCase{"seven digits", "Content-Length: 0000004\r\n\r\nabcd", EFrameStatus::kMessage, "abcd"},
        FrameCase{"eight digits", "Content-Length: 00000004\r\n\r\nabcd", EFrameStatus::kInvalid, ""},
        FrameCase{"non-digit", "Content-Length: 4x\r\n\r\nabcd", EFrameStatus::kInvalid, ""},
        FrameCase{"negative", "Content-Length: -4\r\n\r\nabcd", EFrameStatus::kInvalid, ""},
        FrameCase{"no colon", "Content-Length 4\r\n\r\nabcd", EFrameStatus::kInvalid, ""},
        FrameCase{"lower-case name is another header", "content-length: 4\r\n\r\nabcd", EFrameStatus::kEmpty, ""},
        FrameCase{"zero length", "Content-Length: 0\r\n\r\n", EFrameStatus::kEmpty, ""},
        FrameCase{"empty value ignored", "Content-Length: \r\n\r\n", EFrameStatus::kEmpty, ""},
        FrameCase{"no header at all", "\r\n", EFrameStatus::kEmpty, ""},
        FrameCase{"short body", "Content-Length: 10\r\n\r\nabc", EFrameStatus::kClosed, ""},
        FrameCase{"headers never end", "Content-Length: 3\r\n", EFrameStatus::kClosed, ""},
        FrameCase{"nothing", "", EFrameStatus::kClosed, ""},
        FrameCase{"bare LF is not a line end", "Content-Length: 1\n\n\r\n\r\nq", EFrameStatus::kInvalid, ""},
        FrameCase{"overlong line cut to 80 bytes", kLongName + "\r\nContent-Length: 1\r\n\r\nq", EFrameStatus::kMessage,
                  "q"},
        FrameCase{"bytes after the body stay", "Content-Length: 1\r\n\r\nqrest", EFrameStatus::kMessage, "q"},
        FrameCase{"binary body", std::string("Content-Length: 3\r\n\r\n\0\xff\r", 24), EFrameStatus::kMessage,
                  std::string("\0\xff\r", 3)}));

// Shares its name with the fixture above without clashing, because the table's tests are
// registered under Table/FrameReading.
TEST(FrameReading, BytesAfterABodyStartTheNextFrame) {
  std::string bytes = "Content-Length: 1\r\n\r\naContent-Length: 2\r\n\r\nbc";
  ES::MemoryFrameSource source(bytes.data(), bytes.size());
  // One source serves all three reads, so each must take exactly its own frame: reading past "a"
  // would spoil the header that follows it directly.
  EXPECT_EQ(ES::ReadFrame(source).body, "a");
  EXPECT_EQ(ES::ReadFrame(source).body, "bc");
  // Running out of input between two frames is reported the same way as within one.
  EXPECT_EQ(ES::ReadFrame(source).status, EFrameStatus::kClosed);
}

TEST(FrameBuilding, CountsTheBytesOfTheBody) {
  EXPECT_EQ(ES::BuildFrame("{}"), "Content-Length: 2\r\n\r\n{}");
  // One character, é, but two bytes in UTF-8, and the length says 2.
  EXPECT_EQ(ES::BuildFrame("\xc3\xa9"), "Content-Length: 2\r\n\r\n\xc3\xa9");
}

// An empty failure means that the request is accepted.
struct EnvelopeCase {
  const char* text;
  std::string failure;
};

class RequestEnvelope : public ::testing::TestWithParam<EnvelopeCase> {};

TEST_P(RequestEnvelope, ChecksTypeAndCommand) {
  ES::LegacyRequest request = ES::ParseLegacyRequest(GetParam().text);
  // Every row is valid JSON, so what is refused here is refused by the envelope check and not by
  // the parser.
  ASSERT_TRUE(request.parsed);
  EXPECT_EQ(ES::CheckLegacyRequest(request), GetParam().failure) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, RequestEnvelope,
    ::testing::Values(EnvelopeCase{R"({"seq":1,"type":"request","command":"version"})", ""},
                      EnvelopeCase{R"({"seq":1,"command":"version"})", "Error: Debugger: Type not specified"},
                      EnvelopeCase{R"({"type":"event","command":"x"})",
                                   "Error: Debugger: Illegal type 'event' in request"},
                      EnvelopeCase{R"({"type":"request"})", "Error: Debugger: Command not specified"},
                      EnvelopeCase{R"({"type":"request","command":""})", "Error: Debugger: Command not specified"},
                      EnvelopeCase{R"([1,2])", "Error: Debugger: Type not specified"}));

TEST(RequestParsing, LowerCasesTheCommandAndKeepsArguments) {
  ES::LegacyRequest request =
      ES::ParseLegacyRequest(R"({"seq":7,"type":"request","command":"BackTrace","arguments":{"toFrame":2}})");
  EXPECT_EQ(request.commandName, "backtrace");
  EXPECT_EQ(request.command, "BackTrace");
  EXPECT_TRUE(request.hasArguments);
  EXPECT_EQ(request.arguments["toFrame"], 2);
  EXPECT_EQ(request.seq, 7);
}

// Nesting past the bound is left out while parsing (no deep value is ever built or copied) and
// fails the request; nesting up to the bound is kept.
TEST(RequestParsing, NestingPastTheBoundFailsTheRequest) {
  struct Row {
    int depth;
    bool tooDeep;
  };
  for (const Row& row : {Row{ES::kMaxRequestDepth - 1, false}, Row{ES::kMaxRequestDepth, true}, Row{100000, true}}) {
    // The arguments object is at depth 1, its member "nested" opens depth 2.
    int open = row.depth - 1;
    std::string text = R"({"seq":3,"type":"request","command":"evaluate","arguments":{"nested":)" +
                       std::string(open, '[') + std::string(open, ']') + "}}";
    ES::LegacyRequest request = ES::ParseLegacyRequest(text);
    ASSERT_TRUE(request.parsed) << row.depth;
    EXPECT_EQ(request.tooDeep, row.tooDeep) << row.depth;
    EXPECT_EQ(request.seq, 3);
    EXPECT_EQ(request.commandName, "evaluate");
    EXPECT_EQ(ES::CheckLegacyRequest(request), row.tooDeep ? "Error: Debugger: Request nested too deeply" : "")
        << row.depth;
  }
}

TEST(RequestParsing, TextThatIsNotJsonGivesTheParsersMessage) {
  // The text breaks off after the colon, so the value is missing.
  ES::LegacyRequest request = ES::ParseLegacyRequest("{\"seq\":");
  EXPECT_FALSE(request.parsed);
  EXPECT_NE(request.parseError.find("SyntaxError"), std::string::npos);
}

}  // namespace
}  // namespace EST
