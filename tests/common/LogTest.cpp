/*
 * Checks which standard stream log messages reach, how thrown script errors are named and
 * formatted, and what a binder without a world refuses. The stream tests swap a process descriptor
 * for a file, trigger an error or a late deletion, then read the file back. Their outcome hangs on
 * lifetimes, since the log listeners stay until the last universe is deleted. The throwing tests
 * set two globals before running a script, because the native callback captures nothing and reads
 * its kind and message from there.
 */
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "ESTestSupport.h"

namespace EST {
namespace {

// Sends one standard stream to a file while it lives.
class StreamCapture {
 public:
  explicit StreamCapture(int descriptor) : descriptor_(descriptor), path_(scratch_.Path() + "/stream") {
    int file = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Text still buffered belongs to the old stream, so it is flushed before the descriptor is
    // switched.
    std::fflush(nullptr);
    saved_ = dup(descriptor_);
    dup2(file, descriptor_);
    close(file);
  }
  // Flushes into the file before the descriptor is switched back, then closes the saved one, so
  // call it once per capture.
  std::string Finish() {
    std::fflush(nullptr);
    dup2(saved_, descriptor_);
    close(saved_);
    return ReadBytes(path_);
  }

 private:
  // Declared before path_, whose initializer uses the folder; members are initialized in
  // declaration order.
  ScratchFolder scratch_{"es-stream"};
  int descriptor_;
  int saved_;
  std::string path_;
};

TEST(Log, ErrorsGoToStandardErrorWarningsToStandardOutput) {
  UseDefaultInstallPath();
  ES::Universe::Factory factory;
  ES::Universe* universe = factory.New();
  StreamCapture out(1), error(2);
  universe->DisposeWorld("nowhere");  // an error
  {
    IntendedLeaks leaks;
    ES::World* world = universe->CreateWorld("w", nullptr);
    ES::Value* late = new ES::Value(world->Evaluate("({})", nullptr));
    universe->DisposeWorld("w");
    factory.Delete(universe);
    delete late;  // a warning: the universe is gone
  }
  // Both streams are restored before the first check, as googletest prints failures to standard
  // output.
  std::string errorText = error.Finish(), outText = out.Finish();
  EXPECT_NE(errorText.find("Failed to dispose world : not found...\n"), std::string::npos) << errorText;
  EXPECT_NE(errorText.find("V8Universe"), std::string::npos) << errorText;
  EXPECT_EQ(outText.find("Failed to dispose world"), std::string::npos) << outText;
  // The listeners went with the last universe: the warning after it reaches no stream.
  EXPECT_EQ(outText.find("You have a leak here."), std::string::npos) << outText;
}

TEST_F(WorldTest, WarningsReachStandardOutputWhileAUniverseLives) {
  ES::Universe* second = factory.New();
  ES::World* world2 = second->CreateWorld("second", nullptr);
  ES::Value* late;
  {
    IntendedLeaks leaks;
    late = new ES::Value(world2->Evaluate("({})", nullptr));
  }
  second->DisposeWorld("second");
  factory.Delete(second);  // the first universe keeps the listeners
  StreamCapture out(1);
  delete late;
  std::string outText = out.Finish();
  EXPECT_NE(outText.find("Warning"), std::string::npos) << outText;
  EXPECT_NE(outText.find("ESValue"), std::string::npos) << outText;
  EXPECT_NE(outText.find("You have a leak here.\n"), std::string::npos) << outText;
}

struct ThrowRow {
  int kind;
  const char* name;
};

class ThrowScriptErrorKinds : public WorldTest, public ::testing::WithParamInterface<ThrowRow> {};

int g_kind = 0;
std::string g_message;

TEST_P(ThrowScriptErrorKinds, ThrowsTheNamedError) {
  g_kind = GetParam().kind;
  g_message = "went wrong";
  InstallNative(world, "fail", [](const v8::FunctionCallbackInfo<v8::Value>&) {
    ES::ThrowScriptError(g_kind, "%s %d", g_message.c_str(), 7);
  });
  ES::Value caught = Eval("try { fail(); 'no' } catch (e) { e.name + ': ' + e.message + (e instanceof Error) }");
  // The format gives "went wrong 7" and the script appends the instanceof result, hence 7true.
  EXPECT_EQ(Text(caught.ToString()), std::string(GetParam().name) + ": went wrong 7true");
}

void PrintTo(const ThrowRow& row, std::ostream* out) { *out << row.kind; }

// Kinds outside 0 to 3, here 7 and -1, fall back to a plain Error.
INSTANTIATE_TEST_SUITE_P(Kinds, ThrowScriptErrorKinds,
                         ::testing::Values(ThrowRow{0, "RangeError"}, ThrowRow{1, "ReferenceError"},
                                           ThrowRow{2, "SyntaxError"}, ThrowRow{3, "TypeError"}, ThrowRow{7, "Error"},
                                           ThrowRow{-1, "Error"}));

TEST_F(WorldTest, LongMessagesAreFormattedWhole) {
  g_kind = 3;
  // 5004 bytes with a two-byte character near the end, so a message cut at a fixed length or a
  // mangled UTF-8 sequence would show.
  g_message = std::string(5000, 'x') + "\xc3\xa9nd";
  InstallNative(world, "fail", [](const v8::FunctionCallbackInfo<v8::Value>&) {
    ES::ThrowScriptError(g_kind, "%s %d", g_message.c_str(), 7);
  });
  ES::Value caught = Eval("try { fail(); } catch (e) { e.message }");
  EXPECT_EQ(Text(caught.ToString()), g_message + " 7");
}

TEST(Binder, InitializeWithoutWorldIsRefused) {
  LogCapture log;
  ES::V8Binder binder(nullptr);
  EXPECT_FALSE(binder.Initialize(nullptr, true));
  EXPECT_FALSE(binder.Dispose());
  EXPECT_TRUE(log.Has(4, "V8Binder", "Can not initialize ES::Binder without World..."));
  EXPECT_TRUE(log.Has(4, "V8Binder", "Can not dispose ES::Binder without World..."));
}

}  // namespace
}  // namespace EST
