// Coverage hooks end to end, with an instrumenter of the tests' own standing in for "Corvalisk":
// it really instruments the scripts read, so running them fills __coverage__, and its collector
// writes what each world hands over to a file.
#include <dlfcn.h>

#include <algorithm>
#include <sstream>

#include "ESTestSupport.h"

namespace EST {
namespace {

// Loads the instrumenter by its path for the whole test, so that the layer's load by the bare
// name "Corvalisk" finds it, and reads the instrumenter's record of its calls.
class Instrumenter {
 public:
  Instrumenter() : handle_(dlopen(ES_CORVALISK_PATH, RTLD_NOW)) {
    if (handle_) reinterpret_cast<void (*)()>(dlsym(handle_, "CorvaliskFixtureReset"))();
  }
  ~Instrumenter() {
    if (handle_) dlclose(handle_);
  }
  bool IsLoaded() const { return handle_ != nullptr; }
  std::string Instrumented() const {
    return reinterpret_cast<const char* (*)()>(dlsym(handle_, "CorvaliskFixtureInstrumented"))();
  }
  int CollectCalls() const { return reinterpret_cast<int (*)()>(dlsym(handle_, "CorvaliskFixtureCollectCalls"))(); }

 private:
  void* handle_;
};

class CoverageTest : public WorldTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(instrumenter.IsLoaded()) << dlerror();
    out = folder.Path() + "/coverage.json";
    setenv("CORVALISK_FIXTURE_OUT", out.c_str(), 1);
    unsetenv("CORVALISK_FIXTURE_MODE");
    setenv("MemoryCheckCoverage", "1", 1);
    WorldTest::SetUp();
  }
  void TearDown() override {
    WorldTest::TearDown();
    unsetenv("MemoryCheckCoverage");
    unsetenv("CORVALISK_FIXTURE_MODE");
    unsetenv("CORVALISK_FIXTURE_OUT");
  }
  // The instrumenter's key of a file: its path with "/" only.
  static std::string Key(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
  }

  Instrumenter instrumenter;
  ScratchFolder folder;
  std::string out;
};

const char kCounted[] =
    "var total = 0;\n"
    "function add(x) {\n"
    "  total += x;\n"
    "  return total;\n"
    "}\n"
    "add(1);\n"
    "add(2);\n";

TEST_F(CoverageTest, ScriptsCountTheirLinesAndDisposeHandsTheCountsOver) {
  const std::string script = folder.Write("lib/counted.js", kCounted);
  EXPECT_EQ(EvalText("var loaded = false; process.jsopen('lib/counted', [" + Quoted(folder.Path()) +
                     "], function () {}, function () { loaded = true; }, function () {}, false); loaded + ',' + total"),
            "true,3");
  EXPECT_EQ(instrumenter.CollectCalls(), 0);
  EXPECT_TRUE(DisposeWorld());
  EXPECT_EQ(instrumenter.CollectCalls(), 1);

  const std::string coverage = ReadBytes(out);
  EXPECT_NE(coverage.find("\"" + Key(script) + "\":{\"1\":1,\"3\":2,\"4\":2,\"6\":1,\"7\":1}"), std::string::npos)
      << coverage;
  // The bootstrap was read through the instrumenter as well.
  EXPECT_NE(coverage.find("\"" + Key(std::string(ES_SOURCE_DIR) + "/code/JS/define.js") + "\":{"), std::string::npos)
      << coverage;
}

TEST_F(CoverageTest, EveryReadGoesThroughTheInstrumenter) {
  const std::string script = folder.Write("plain.js", "var a = 1;\n");
  MOXUnicodeString content;
  ASSERT_TRUE(MOXReadTextStream(script.c_str(), content, nullptr));
  EXPECT_NE(Text(content).find("__coverage__"), std::string::npos);
  EXPECT_NE(instrumenter.Instrumented().find(script + "\n"), std::string::npos);

  // A plain read asked for is still plain.
  bool plain = true;
  ASSERT_TRUE(MOXReadTextStream(script.c_str(), content, &plain));
  EXPECT_EQ(Text(content), "var a = 1;\n");
}

TEST_F(CoverageTest, IndexFilesAreReadPlainly) {
  folder.Write("mod/.mod.index.mk", "t|out/bundle.js\ns|src/b.js\n");
  const std::string bundle = folder.Write("mod/out/bundle.js", "var fromBundle = 1;\n");
  Eval("require.paths = [" + Quoted(folder.Path()) + "]");
  MOXUnicodeString content, found;
  ASSERT_TRUE(ES::ReadJSInWebApp(*world, "mod/lib/b.js", content, &found, nullptr));
  EXPECT_NE(Text(content).find("__coverage__"), std::string::npos);
  EXPECT_EQ(Key(Text(found)), Key(bundle));
  const std::string instrumented = instrumenter.Instrumented();
  EXPECT_EQ(instrumented.find(".index.mk"), std::string::npos) << instrumented;
  EXPECT_NE(instrumented.find(Key(bundle)), std::string::npos) << instrumented;
}

struct FailingRow {
  const char* name;
  const char* mode;
};

class FailingInstrumenterTest : public CoverageTest, public testing::WithParamInterface<FailingRow> {
 protected:
  void SetUp() override {
    CoverageTest::SetUp();
    // The world exists; from now on every instrumented read fails.
    setenv("CORVALISK_FIXTURE_MODE", GetParam().mode, 1);
  }
};

TEST_P(FailingInstrumenterTest, MakesTheFileUnreadable) {
  const std::string script = folder.Write("x.js", "var a = 1;\n");
  MOXUnicodeString content = "left over";
  EXPECT_FALSE(MOXReadTextStream(script.c_str(), content, nullptr));
  EXPECT_TRUE(content.IsEmpty());
  EXPECT_EQ(EvalText("var result = 'none'; process.jsopen('x', [" + Quoted(folder.Path()) +
                     "], function () {}, function () { result = 'load'; }, function () { result = 'error'; }, false);"
                     "result"),
            "error");
}

const FailingRow kFailingRows[] = {{"Fails", "fail"}, {"GivesNoText", "notext"}};
INSTANTIATE_TEST_SUITE_P(Instrumenter, FailingInstrumenterTest, testing::ValuesIn(kFailingRows),
                         [](const testing::TestParamInfo<FailingRow>& row) { return std::string(row.param.name); });

TEST_F(CoverageTest, RefusedCoverageStillDisposes) {
  setenv("CORVALISK_FIXTURE_MODE", "refuse", 1);
  EXPECT_TRUE(DisposeWorld());
  EXPECT_EQ(instrumenter.CollectCalls(), 1);
}

class CoverageOffTest : public CoverageTest {
 protected:
  void SetUp() override {
    CoverageTest::SetUp();
    unsetenv("MemoryCheckCoverage");
  }
};

TEST_F(CoverageOffTest, WorldWithoutCoverageCallsNoCollector) {
  // Switched off at dispose: nothing is collected, though the bootstrap filled __coverage__.
  EXPECT_TRUE(DisposeWorld());
  EXPECT_EQ(instrumenter.CollectCalls(), 0);
  // Switched on only after its scripts were read: a world that never defined __coverage__.
  CreateWorld();
  setenv("MemoryCheckCoverage", "1", 1);
  EXPECT_EQ(EvalText("typeof __coverage__"), "undefined");
  EXPECT_TRUE(DisposeWorld());
  EXPECT_EQ(instrumenter.CollectCalls(), 0);
}

TEST_F(CoverageOffTest, FilesAreReadAsTheyAre) {
  const std::string before = instrumenter.Instrumented();
  const std::string script = folder.Write("plain.js", "var a = 1;\n");
  MOXUnicodeString content;
  ASSERT_TRUE(MOXReadTextStream(script.c_str(), content, nullptr));
  EXPECT_EQ(Text(content), "var a = 1;\n");
  EXPECT_EQ(instrumenter.Instrumented(), before);
}

}  // namespace
}  // namespace EST
