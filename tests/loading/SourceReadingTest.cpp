// Finding and reading script files: paths named as given, what a read that fails says, every
// byte of a file, index files with Windows line ends or very deep paths, and the separators of
// the names that leave the search.
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "ESTestSupport.h"

namespace EST {
namespace {

class SourceReadingTest : public WorldTest {
 protected:
  void UsePaths(const std::vector<std::string>& folders) {
    std::string list;
    for (const std::string& entry : folders) list += (list.empty() ? "" : ",") + Quoted(entry);
    Eval("require.paths = [" + list + "]");
  }
  // ReadJSInWebApp of path: whether it read, and what and where.
  bool Read(const std::string& path, std::string* content = nullptr, std::string* found = nullptr) {
    MOXUnicodeString text, where("unchanged");
    bool ok = ES::ReadJSInWebApp(*world, path.c_str(), text, &where, nullptr);
    if (content) *content = Text(text);
    if (found) *found = Text(where);
    return ok;
  }
  // The log lines of the reader.
  std::vector<std::string> ReaderLog() {
    std::vector<std::string> texts;
    for (const LogRecord& record : log.Records())
      if (record.source == "ESModulePaths") texts.push_back(record.text);
    return texts;
  }

  ScratchFolder folder;
};

// Paths a shell hands over: absolute, and relative to the current folder with "..". They are
// used as given, not searched along require.paths (where an absolute one can never be found).
TEST_F(SourceReadingTest, PathThatNamesAFileIsUsedAsGiven) {
  const std::string absolute = folder.Write("abs/x.js", "absolute");
  folder.Write("work/here.js", "relative");
  folder.Write("up.js", "up");
  UsePaths({"/nonexistent"});
  std::string content, found;
  ASSERT_TRUE(Read(absolute, &content, &found));
  EXPECT_EQ(content, "absolute");
  EXPECT_EQ(found, absolute);

  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(folder.Path() + "/work");
  const bool here = Read("here.js", &content, &found);
  const std::string hereContent = content, hereFound = found;
  const bool up = Read("../up.js", &content, &found);
  std::filesystem::current_path(before);
  ASSERT_TRUE(here);
  EXPECT_EQ(hereContent, "relative");
  EXPECT_EQ(hereFound, "here.js");
  ASSERT_TRUE(up);
  EXPECT_EQ(content, "up");
  EXPECT_EQ(found, "../up.js");
  EXPECT_TRUE(ReaderLog().empty());
}

// Anything else is searched as before: require.paths in order, then the module's index.
TEST_F(SourceReadingTest, OtherPathsAreSearched) {
  folder.Write("mod/a.js", "searched");
  UsePaths({"/nonexistent", folder.Path()});
  std::string content, found;
  ASSERT_TRUE(Read("mod/a.js", &content, &found));
  EXPECT_EQ(content, "searched");
  EXPECT_EQ(found, folder.Path() + "/mod/a.js") << "joined with the platform's separator";
  ASSERT_TRUE(Read("QZ\\mod\\a.js", &content, &found));
  EXPECT_EQ(found, folder.Path() + "/mod/a.js") << "a backslash in the request is a separator too";
  EXPECT_FALSE(Read("/nonexistent/mod/a.js"));
  EXPECT_TRUE(ReaderLog().empty()) << "absence is the normal outcome of a search";
}

struct UnreadableRow {
  const char* name;
  // How the folder is named: as given (absolute), or found along require.paths.
  bool absolute;
};

class UnreadableTest : public SourceReadingTest, public testing::WithParamInterface<UnreadableRow> {};

// A folder is not a file: the read fails (it used to read as an empty script), and the log says
// why, once.
TEST_P(UnreadableTest, FolderIsNotFoundAndTheLogSaysWhy) {
  std::filesystem::create_directories(folder.Path() + "/mod/dir.js");
  UsePaths({folder.Path()});
  const std::string path = GetParam().absolute ? folder.Path() + "/mod/dir.js" : "mod/dir.js";
  std::string content = "unchanged";
  EXPECT_FALSE(Read(path, &content));
  EXPECT_EQ(content, "");
  EXPECT_EQ(ReaderLog(), std::vector<std::string>{"Can not read " + folder.Path() + "/mod/dir.js : it is a folder"});
}

INSTANTIATE_TEST_SUITE_P(Named, UnreadableTest,
                         testing::Values(UnreadableRow{"AsGiven", true}, UnreadableRow{"Searched", false}),
                         [](const testing::TestParamInfo<UnreadableRow>& row) { return std::string(row.param.name); });

TEST_F(SourceReadingTest, FileWithoutPermissionIsNotFoundAndTheLogSaysWhy) {
  if (geteuid() == 0) GTEST_SKIP() << "every file is readable to root";
  const std::string locked = folder.Write("locked.js", "secret");
  std::filesystem::permissions(locked, std::filesystem::perms::none);
  EXPECT_FALSE(Read(locked));
  EXPECT_EQ(ReaderLog(), std::vector<std::string>{"Can not read " + locked + " : no permission to read it"});
}

TEST_F(SourceReadingTest, EmptyPathIsNoScript) {
  UsePaths({folder.Path()});
  EXPECT_FALSE(Read(""));
  EXPECT_EQ(ReaderLog(), std::vector<std::string>{"Can not read a script without a name"});
}

TEST_F(SourceReadingTest, JsopenOfAFolderCallsOnError) {
  std::filesystem::create_directories(folder.Path() + "/lib.js");
  Eval("var order = []; process.jsopen('lib', [" + Quoted(folder.Path()) +
       "], function () { order.push('start'); }, function () { order.push('load'); }, function () { "
       "order.push('error'); }, false)");
  EXPECT_EQ(EvalText("order.join()"), "error");
  EXPECT_EQ(ReaderLog(), std::vector<std::string>{"Can not read " + folder.Path() + "/lib.js : it is a folder"});
}

// Zero bytes used to cut the rest of their 4096-byte piece away; now the text is the file's.
TEST_F(SourceReadingTest, ZeroBytesKeepEveryByte) {
  std::string bytes = "var before = 1;";
  bytes += '\0';
  bytes += std::string(5000, 'x') + "\nvar after = 2;";
  const std::string path = folder.Write("zero.js", bytes);
  MOXUnicodeString content;
  ASSERT_TRUE(ES::MOXReadTextStreamBase(path.c_str(), content));
  ASSERT_EQ(content.GetLengthInChar(), static_cast<int>(bytes.size()));
  EXPECT_EQ(content.GetText()[15], u'\0');
  EXPECT_EQ(Text(content.SubString(static_cast<int>(bytes.size()) - 15, 15)), "\nvar after = 2;");
}

struct ZeroByteRow {
  const char* name;
  // The script, with '@' standing for a zero byte.
  const char* source;
  // Its completion value, or the start of the engine's message when it does not compile.
  const char* outcome;
};

void PrintTo(const ZeroByteRow& row, std::ostream* out) { *out << row.source; }

class ZeroByteScriptTest : public SourceReadingTest, public testing::WithParamInterface<ZeroByteRow> {};

// The engine sees the whole file: a zero byte is allowed in strings and comments and is a syntax
// error elsewhere; the script never runs cut short at it.
TEST_P(ZeroByteScriptTest, EngineJudgesTheWholeText) {
  std::string bytes = GetParam().source;
  std::replace(bytes.begin(), bytes.end(), '@', '\0');
  const std::string path = folder.Write("zero.js", bytes);
  MOXUnicodeString source;
  ASSERT_TRUE(ES::MOXReadTextStreamBase(path.c_str(), source));
  ES::Exception exception;
  ES::Script script = world->Compile(path.c_str(), source, &exception);
  ES::Value result = script.Run(&exception);
  const std::string outcome = result.IsValued() ? Text(result.ToString()) : Text(exception.Get());
  EXPECT_EQ(outcome.rfind(GetParam().outcome, 0), 0u) << outcome;
}

INSTANTIATE_TEST_SUITE_P(Scripts, ZeroByteScriptTest,
                         testing::Values(ZeroByteRow{"InAString", "var s = 'a@b';\ns.length", "3"},
                                         ZeroByteRow{"InAComment", "// @\n'after the comment'", "after the comment"},
                                         ZeroByteRow{"InCode", "var a = 1;@\nvar b = 2;\nb",
                                                     "Uncaught SyntaxError: Invalid or unexpected token"}),
                         [](const testing::TestParamInfo<ZeroByteRow>& row) { return std::string(row.param.name); });

TEST_F(SourceReadingTest, IndexWithWindowsLineEndsIsRead) {
  folder.Write("mod/.mod.index.mk", "t|out/bundle.js\r\ns|src/a.js\r\ns|src/b.js\r\n");
  folder.Write("mod/out/bundle.js", "bundle");
  UsePaths({folder.Path()});
  std::string content, found;
  ASSERT_TRUE(Read("mod/lib/b.js", &content, &found));
  EXPECT_EQ(content, "bundle");
  EXPECT_EQ(found, folder.Path() + "/mod/out/bundle.js");
}

// One index line holding a path a million folders deep is read in about the time its size
// takes (it took half a minute; bench/loading measures it against a flat index of the same
// size), with the outcome the folder-by-folder walk gives: the source's name still matches,
// though the path is too deep to decode a module from.
TEST_F(SourceReadingTest, DeepIndexPathsAreReadAsTheWalkWould) {
  std::string deep;
  for (int i = 0; i < 1000000; ++i) deep += "d/";
  folder.Write("mod/.mod.index.mk", "t|out/bundle.js\ns|" + deep + "b.js\n");
  folder.Write("mod/out/bundle.js", "bundle");
  UsePaths({folder.Path()});
  std::string content;
  ASSERT_TRUE(Read("mod/b.js", &content));
  EXPECT_EQ(content, "bundle");
  EXPECT_FALSE(Read("mod/c.js", &content));

  MOXUnicodeString module, name, extension;
  EXPECT_FALSE(ES::DecodePath((deep + "b.js").c_str(), module, name, extension));
  std::string limit;
  for (int i = 0; i < 9999; ++i) limit += "d/";
  ASSERT_TRUE(ES::DecodePath((limit + "b.js").c_str(), module, name, extension)) << "the walk's last step";
  EXPECT_EQ(Text(module), "d");
  EXPECT_FALSE(ES::DecodePath((limit + "d/b.js").c_str(), module, name, extension)) << "one step past it";
}

struct DecodeRow {
  const char* path;
  bool decoded;
  const char* module;
};

class DecodeRootsTest : public testing::TestWithParam<DecodeRow> {};

// Rooted paths never reach an empty parent (a root is its own parent), so they never decode;
// relative ones give their first folder.
TEST_P(DecodeRootsTest, FirstFolderOrNothing) {
  MOXUnicodeString module("unchanged"), name, extension;
  EXPECT_EQ(ES::DecodePath(GetParam().path, module, name, extension), GetParam().decoded) << GetParam().path;
  if (GetParam().decoded) {
    EXPECT_EQ(Text(module), GetParam().module) << GetParam().path;
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, DecodeRootsTest,
                         testing::Values(DecodeRow{"/abs/x.js", false, ""}, DecodeRow{"\\abs\\x.js", false, ""},
                                         DecodeRow{"//x.js", false, ""}, DecodeRow{"C:\\a\\x.js", false, ""},
                                         DecodeRow{"C:a\\x.js", false, ""}, DecodeRow{"C:x.js", false, ""},
                                         DecodeRow{"a//b/x.js", true, "a"}, DecodeRow{"a\\b/x.js", true, "a"},
                                         DecodeRow{"x.js", true, "x.js"}, DecodeRow{"./x.js", true, "."}));

}  // namespace
}  // namespace EST
