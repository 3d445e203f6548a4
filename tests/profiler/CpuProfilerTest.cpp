#include <iterator>

#include "ProfilerTest.h"

namespace {

using EST::ProfilerTest;
using EST::Text;

// Keeps the CPU busy for about 60 ms in two callers of one leaf, and in a function whose name is
// not ASCII, so the profile has samples, repeated functions and multi-byte text.
const char* const kBusyScript = R"(
function leaf(n) { var s = 0; for (var i = 0; i < n; ++i) s += Math.sqrt(i); return s; }
function viaA() { return leaf(2000); }
function viaB() { return leaf(2000); }
function ƒünçtïøn_名前() { return leaf(2000); }
var started = Date.now();
while (Date.now() - started < 60) { viaA(); viaB(); ƒünçtïøn_名前(); }
)";

// What DevTools and speedscope need of the tree form, and the member order of the written file.
const char* const kProfileCheck = R"(function (p) {
  if (Object.keys(p).join() !== 'head,startTime,endTime,samples,timestamps') return 'members: ' + Object.keys(p);
  var nodeMembers = 'functionName,scriptId,url,lineNumber,columnNumber,hitCount,callUID,deoptReason,id,children';
  var ids = {}, count = 0, bad = null;
  (function walk(node) {
    if (Object.keys(node).join() !== nodeMembers) bad = 'node members: ' + Object.keys(node);
    if (ids[node.id]) bad = 'duplicate id ' + node.id;
    ids[node.id] = node; ++count;
    node.children.forEach(walk);
  })(p.head);
  if (bad) return bad;
  if (p.samples.length !== p.timestamps.length) return 'samples and timestamps differ in length';
  for (var i = 0; i < p.samples.length; ++i) {
    if (!ids[p.samples[i]]) return 'sample ' + i + ' names no node: ' + p.samples[i];
    if (i > 0 && p.timestamps[i] < p.timestamps[i - 1]) return 'timestamp ' + i + ' goes back';
  }
  if (p.startTime !== 0) return 'startTime ' + p.startTime;
  if (p.timestamps.length && p.timestamps[p.timestamps.length - 1] / 1e6 > p.endTime) return 'sample after the end';
  return 'ok';
})";

// The call ids of the named functions, as "name:uid" pairs sorted, unique.
const char* const kCallUids = R"(function (p) {
  var seen = {};
  (function walk(node) {
    if (['leaf', 'viaA', 'viaB'].indexOf(node.functionName) >= 0) seen[node.functionName + ':' + node.callUID] = 1;
    node.children.forEach(walk);
  })(p.head);
  return Object.keys(seen).sort().join(' ');
})";

class CpuProfilerTest : public ProfilerTest {
 protected:
  ES::CpuProfile RunBusyScript(const char* title) {
    ES::CpuProfiler* profiler = universe->GetCpuProfiler();
    profiler->SetSamplingInterval(200);
    profiler->StartProfiling(title, true);
    Eval(kBusyScript);
    return profiler->StopProfiling(title);
  }
};

TEST_F(CpuProfilerTest, ProfileIsALoadableTreeWithEverySampleInIt) {
  ES::CpuProfile profile = RunBusyScript("busy");
  MOXUnicodeString json = profile.ToJSON();
  ASSERT_FALSE(json.IsEmpty());
  EXPECT_EQ(CheckJSON(json, kProfileCheck), "ok");
  EXPECT_EQ(CheckJSON(json, "function (p) { return p.samples.length > 10; }"), "true");
}

TEST_F(CpuProfilerTest, CallUidIsTheSameForEveryNodeOfOneFunction) {
  std::string first = CheckJSON(RunBusyScript("first").ToJSON(), kCallUids);
  // leaf appears under two callers but with one id; the three functions have three ids.
  std::istringstream pairs(first);
  std::vector<std::string> entries{std::istream_iterator<std::string>(pairs), std::istream_iterator<std::string>()};
  ASSERT_EQ(entries.size(), 3u) << first;
  EXPECT_NE(entries[0].substr(entries[0].find(':')), entries[1].substr(entries[1].find(':')));
  // A second run of the same code derives the same ids.
  EXPECT_EQ(CheckJSON(RunBusyScript("second").ToJSON(), kCallUids), first);
}

TEST_F(CpuProfilerTest, SaveWritesEveryByteOfNonAsciiText) {
  ES::CpuProfile profile = RunBusyScript("busy");
  ASSERT_TRUE(profile.Save("named-ñ"));
  const std::string bytes = EST::ReadBytes(OutPath("named-ñ.cpuprofile"));
  // The saved file is the JSON text exactly, byte for byte, multi-byte names included.
  EXPECT_EQ(bytes, Text(profile.ToJSON()));
  EXPECT_NE(bytes.find("ƒünçtïøn_名前"), std::string::npos);
  EXPECT_EQ(CheckFile("named-ñ.cpuprofile", kProfileCheck), "ok");
}

TEST_F(CpuProfilerTest, UnnamedSavesAreCountedFromOne) {
  ES::CpuProfile profile = RunBusyScript("busy");
  ASSERT_TRUE(profile.Save(""));
  ASSERT_TRUE(profile.Save(""));
  EXPECT_TRUE(Exists("ESCpuProfile_1.cpuprofile"));
  EXPECT_TRUE(Exists("ESCpuProfile_2.cpuprofile"));
  EXPECT_FALSE(Exists("ESCpuProfile_3.cpuprofile"));
}

TEST_F(CpuProfilerTest, ProfileWithoutSamplesHasEmptySampleArrays) {
  ES::CpuProfiler* profiler = universe->GetCpuProfiler();
  profiler->StartProfiling("quiet", false);
  Eval("1 + 1");
  ES::CpuProfile profile = profiler->StopProfiling("quiet");
  EXPECT_EQ(CheckJSON(profile.ToJSON(), "function (p) { return JSON.stringify([p.samples, p.timestamps]); }"),
            "[[],[]]");
  EXPECT_EQ(CheckJSON(profile.ToJSON(), kProfileCheck), "ok");
}

TEST_F(CpuProfilerTest, UnknownTitleGivesAnEmptyProfileAndNoFile) {
  ES::CpuProfiler* profiler = universe->GetCpuProfiler();
  profiler->StartProfiling("running", true);
  ES::CpuProfile profile = profiler->StopProfiling("never started");
  EXPECT_TRUE(profile.ToJSON().IsEmpty());
  EXPECT_FALSE(profile.Save("unknown"));
  EXPECT_FALSE(Exists("unknown.cpuprofile"));
  // The run that was started is still there to stop.
  EXPECT_FALSE(profiler->StopProfiling("running").ToJSON().IsEmpty());
  EXPECT_TRUE(log.Texts().empty());
}

TEST_F(CpuProfilerTest, SaveIntoAMissingFolderFails) {
  ES::CpuProfile profile = RunBusyScript("busy");
  EXPECT_FALSE(profile.Save("no/such/folder/profile"));
  EXPECT_TRUE(log.Texts().empty());
}

TEST_F(CpuProfilerTest, FolderIsTheOneOfLoadTime) {
  const std::string later = outFolder + "/later";
  std::filesystem::create_directory(later);
  setenv("ES_PROFILER_OUT", later.c_str(), 1);
  bool saved = RunBusyScript("busy").Save("where");
  setenv("ES_PROFILER_OUT", outFolder.c_str(), 1);
  EXPECT_TRUE(saved);
  EXPECT_TRUE(Exists("where.cpuprofile"));
  EXPECT_FALSE(std::filesystem::exists(later + "/where.cpuprofile"));
}

TEST_F(CpuProfilerTest, ProfilesOutliveTheirRunsUntilTheUniverseGoes) {
  ES::CpuProfile first = RunBusyScript("one");
  ES::CpuProfile second = RunBusyScript("two");
  ES::CpuProfile copy = first;
  EXPECT_EQ(CheckJSON(copy.ToJSON(), kProfileCheck), "ok");
  EXPECT_EQ(CheckJSON(second.ToJSON(), kProfileCheck), "ok");
}

}  // namespace

namespace {

// A host that forgets to stop a run still disposes its universe cleanly.
TEST_F(CpuProfilerTest, RunStillActiveAtDisposeIsStoppedWithTheUniverse) {
  ES::CpuProfiler* profiler = universe->GetCpuProfiler();
  profiler->StartProfiling("forgotten", true);
  Eval(kBusyScript);
}

}  // namespace
