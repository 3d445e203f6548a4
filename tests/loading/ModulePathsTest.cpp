/*
 * Pins down how a path is split into module, name and extension, how require.paths and a module's
 * index lead from a path to a file, and how define.js is found. A table drives the splitting
 * checks. The ModulePaths fixture sets require.paths by script, then reads scratch files through
 * ES::ReadJSInWebApp. The define.js tests set MOXInstallPath first and then build a universe and
 * world of their own.
 */
#include "ESTestSupport.h"

namespace EST {
namespace {

struct DecodeRow {
  const char* path;
  bool decoded;
  // Compared only when decoded is true.
  const char* module;
  const char* name;
  const char* extension;
  // The letter case of the extension does not matter: mod/a.JS counts, mod/data.json does not.
  bool isJS;
};

void PrintTo(const DecodeRow& row, std::ostream* out) { *out << '"' << row.path << '"'; }

class DecodePathRows : public ::testing::TestWithParam<DecodeRow> {};

TEST_P(DecodePathRows, SplitsModuleNameAndExtension) {
  const DecodeRow& row = GetParam();
  MOXUnicodeString module("unchanged"), name, extension;
  EXPECT_EQ(ES::DecodePath(row.path, module, name, extension), row.decoded) << row.path;
  if (row.decoded) {
    EXPECT_EQ(Text(module), row.module) << row.path;
  }
  // Name and extension are checked for failed splits too: mod/readme is not decoded for lack of an
  // extension, yet still yields the name readme.
  EXPECT_EQ(Text(name), row.name) << row.path;
  EXPECT_EQ(Text(extension), row.extension) << row.path;
  // The marker shows that IsAJSPath leaves the name alone when it answers false.
  MOXUnicodeString jsName("untouched");
  EXPECT_EQ(ES::IsAJSPath(row.path, &jsName), row.isJS) << row.path;
  EXPECT_EQ(Text(jsName), row.isJS ? row.name : "untouched");
}

// Folders between the first and the file are dropped, so mod/sub/file.js gives mod and file. With
// no folder at all the whole file name is the module: x.js gives module x.js and name x.
INSTANTIATE_TEST_SUITE_P(Paths, DecodePathRows,
                         ::testing::Values(DecodeRow{"mod/sub/file.js", true, "mod", "file", "js", true},
                                           DecodeRow{"mod\\sub\\file.js", true, "mod", "file", "js", true},
                                           DecodeRow{"mod/a.JS", true, "mod", "a", "JS", true},
                                           DecodeRow{"x.js", true, "x.js", "x", "js", true},
                                           DecodeRow{"mod/readme", false, "", "readme", "", false},
                                           DecodeRow{"mod/data.json", true, "mod", "data", "json", false},
                                           DecodeRow{"", false, "", "", "", false}));

class ModulePaths : public WorldTest {
 protected:
  // Folders /a and /b become require.paths = ['/a','/b'], and no folders become []. The names go
  // in unescaped, so they must hold no quote or backslash.
  void UsePaths(const std::vector<std::string>& folders) {
    std::string list;
    for (const std::string& folder : folders) list += (list.empty() ? "'" : ",'") + folder + "'";
    ASSERT_TRUE(Eval(("require.paths = [" + list + "]; true").c_str()).ToBoolean());
  }
  bool Read(const char* path, std::string* content, std::string* found = nullptr) {
    MOXUnicodeString text, where;
    // Text and place are handed on even when the read fails, so callers check the result first.
    bool ok = ES::ReadJSInWebApp(*world, path, text, &where, nullptr);
    *content = Text(text);
    if (found) *found = Text(where);
    return ok;
  }
  ScratchFolder first, second;
};

TEST_F(ModulePaths, FoldersAreSearchedInOrder) {
  second.Write("mod/a.js", "second");
  UsePaths({first.Path(), second.Path()});
  std::string content, found;
  ASSERT_TRUE(Read("mod/a.js", &content, &found));
  EXPECT_EQ(content, "second");
  EXPECT_EQ(found, second.Path() + "/mod/a.js");
  // The paths stay as they were; the new file alone changes the answer, so the earlier hit in the
  // second folder must not be remembered.
  first.Write("mod/a.js", "first");
  ASSERT_TRUE(Read("mod/a.js", &content));
  EXPECT_EQ(content, "first");
  ASSERT_TRUE(Read("QZ/mod/a.js", &content)) << "the web-application prefix is dropped";
  EXPECT_EQ(content, "first");
  ASSERT_TRUE(Read("QZ\\mod/a.js", &content));
  EXPECT_FALSE(Read("mod/missing.js", &content));
  EXPECT_FALSE(Read("QZ", &content));
}

TEST_F(ModulePaths, IndexRedirectsASourceToItsBundle) {
  first.Write("mod/.mod.index.mk", "s|src/early.js\nt|out/bundle.js\ns|src/a.js\ns|src/b.js\n");
  first.Write("mod/out/bundle.js", "bundle");
  UsePaths({first.Path()});
  std::string content, found;
  ASSERT_TRUE(Read("mod/lib/b.js", &content, &found));
  EXPECT_EQ(content, "bundle");
  EXPECT_EQ(found, first.Path() + "/mod/out/bundle.js");
  EXPECT_FALSE(Read("mod/early.js", &content)) << "a source listed before any bundle belongs to none";
  EXPECT_FALSE(Read("mod/c.js", &content));
  EXPECT_FALSE(Read("other/b.js", &content)) << "no index for that module";
}

TEST_F(ModulePaths, EmptyOrMissingPathsFindNothing) {
  first.Write("mod/a.js", "x");
  std::string content;
  UsePaths({});
  EXPECT_FALSE(Read("mod/a.js", &content));
  // From here the search list itself is gone, then the object holding it; both must read as not
  // found, not as an error.
  Eval("delete require.paths");
  EXPECT_FALSE(Read("mod/a.js", &content));
  Eval("delete this.require");
  EXPECT_FALSE(Read("mod/a.js", &content));
}

TEST(PlainReader, ReadsLongFilesWholeAndMissingFilesFail) {
  ScratchFolder folder;
  std::string big;
  // Grows past 12388 bytes. The two-byte character in each line keeps the byte count and the
  // character count apart.
  for (int i = 0; big.size() < 3 * 4096 + 100; ++i) big += "line " + std::to_string(i) + " \xc3\xa9\n";
  folder.Write("big.txt", big);
  MOXUnicodeString content;
  ASSERT_TRUE(ES::MOXReadTextStreamBase((folder.Path() + "\\big.txt").c_str(), content));
  EXPECT_EQ(Text(content), big) << "multi-byte characters across piece boundaries survive";
  EXPECT_FALSE(ES::MOXReadTextStreamBase((folder.Path() + "/none.txt").c_str(), content));
  // The content still held the big text, so the failed read must have emptied it.
  EXPECT_TRUE(content.IsEmpty());
  bool plain = true;
  ASSERT_TRUE(MOXReadTextStream((folder.Path() + "/big.txt").c_str(), content, &plain));
  EXPECT_EQ(content.GetLengthInChar(), MOXUnicodeString(big.c_str()).GetLengthInChar());
}

// define.js is taken from the first installation folder that has one.
TEST(DefineBootstrap, FirstInstallationFolderWithDefineJsWins) {
  // The empty folder comes first and is passed over; the source tree, with a define.js of its own,
  // comes last and must lose.
  ScratchFolder empty, custom;
  custom.Write("code/JS/define.js", "var require = { paths: ['custom'] }; var bootstrapped = 'custom';");
  setenv("MOXInstallPath", (empty.Path() + ";" + custom.Path() + ";" + ES_SOURCE_DIR).c_str(), 1);
  LogCapture log;
  ES::Universe::Factory factory;
  ES::Universe* universe = factory.New();
  ES::World* world = universe->CreateWorld("custom", nullptr);
  EXPECT_EQ(Text(world->Evaluate("bootstrapped", nullptr).ToString()), "custom");
  EXPECT_EQ(Text(world->Evaluate("require.paths", nullptr).ToString()), "custom");
  universe->DisposeWorld("custom");
  factory.Delete(universe);
  EXPECT_TRUE(log.Records().empty());
}

TEST(DefineBootstrap, MissingInstallationIsLoggedAndTheWorldStillWorks) {
  struct Row {
    const char* installPath;  // null: unset
    const char* message;
  } rows[] = {{nullptr, "MOXInstallPath environment variable not found..."},
              {"", "MOXInstallPath environment variable not found..."},
              {"/nonexistent/one;/nonexistent/two", "Can not find resource define.js"}};
  for (const Row& row : rows) {
    if (row.installPath)
      setenv("MOXInstallPath", row.installPath, 1);
    else
      unsetenv("MOXInstallPath");
    // A capture for each row, so that a message from an earlier row can not satisfy this one.
    LogCapture log;
    ES::Universe::Factory factory;
    ES::Universe* universe = factory.New();
    ES::World* world = universe->CreateWorld("bare", nullptr);
    EXPECT_TRUE(log.Has(4, "V8Binder", row.message)) << (row.installPath ? row.installPath : "(unset)");
    EXPECT_EQ(Text(world->Evaluate("typeof require", nullptr).ToString()), "undefined");
    EXPECT_EQ(world->Evaluate("3", nullptr).ToInt32(), 3);
    universe->DisposeWorld("bare");
    factory.Delete(universe);
  }
}

TEST_F(WorldTest, DefaultDefineJsGivesRequirePaths) { EXPECT_EQ(Text(Eval("require.paths[0]").ToString()), "."); }

}  // namespace
}  // namespace EST
