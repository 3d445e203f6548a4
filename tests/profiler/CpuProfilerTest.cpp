#include <iterator>

#include "ProfilerTest.h"

namespace EST {
namespace {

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

// What current viewers need of the nodes form (DevTools' profile model, speedscope and the
// like): a flat list of nodes whose children are ids of other nodes, the root first, every
// sample naming a node, and deltas that add up to the sampled span.
const char* const kNodesCheck = R"(function (p) {
  if (Object.keys(p).join() !== 'nodes,startTime,endTime,samples,timeDeltas') return 'members: ' + Object.keys(p);
  var byId = {}, parents = {};
  for (var i = 0; i < p.nodes.length; ++i) {
    var node = p.nodes[i], frame = node.callFrame;
    if (typeof node.id !== 'number' || byId[node.id]) return 'bad or duplicate id ' + node.id;
    if (typeof frame.functionName !== 'string' || typeof frame.scriptId !== 'string' ||
        typeof frame.url !== 'string' || !Number.isInteger(frame.lineNumber) ||
        !Number.isInteger(frame.columnNumber) || !Number.isInteger(node.hitCount) || !Array.isArray(node.children))
      return 'node ' + node.id + ' lacks a member';
    byId[node.id] = node;
  }
  if (p.nodes[0].callFrame.functionName !== '(root)') return 'the first node is not the root';
  for (var i = 0; i < p.nodes.length; ++i) {
    var children = p.nodes[i].children;
    for (var c = 0; c < children.length; ++c) {
      if (!byId[children[c]]) return 'child ' + children[c] + ' is no node';
      if (parents[children[c]]) return 'node ' + children[c] + ' has two parents';
      parents[children[c]] = p.nodes[i].id;
    }
  }
  if (Object.keys(parents).length !== p.nodes.length - 1) return 'some node has no parent';
  if (p.samples.length !== p.timeDeltas.length) return 'samples and deltas differ in length';
  var time = p.startTime;
  for (var i = 0; i < p.samples.length; ++i) {
    if (!byId[p.samples[i]]) return 'sample ' + i + ' names no node: ' + p.samples[i];
    if (p.timeDeltas[i] < 0) return 'delta ' + i + ' goes back';
    time += p.timeDeltas[i];
  }
  if (time > p.endTime || p.startTime > p.endTime) return 'samples past the end';
  return 'ok';
})";

class CpuProfilerTest : public ProfilerTest {
 protected:
  ES::CpuProfile RunBusyScript(const char* title, const char* scriptName = nullptr) {
    ES::CpuProfiler* profiler = universe->GetCpuProfiler();
    profiler->SetSamplingInterval(200);
    profiler->StartProfiling(title, true);
    if (scriptName) {
      ES::Exception exception;
      ES::Script script = world->Compile(scriptName, kBusyScript, &exception);
      EXPECT_TRUE(script.Run(&exception).IsValued() || !exception.IsValued()) << Text(exception.Get());
    } else {
      Valued(kBusyScript);
    }
    return profiler->StopProfiling(title);
  }
};

TEST_F(CpuProfilerTest, ProfileIsALoadableTreeWithEverySampleInIt) {
  ES::CpuProfile profile = RunBusyScript("busy");
  MOXUnicodeString json = profile.ToJSON();
  ASSERT_FALSE(json.IsEmpty());
  EXPECT_EQ(CheckJSON(json, kProfileCheck), "ok");
  // The sampler thread may be starved on a loaded machine: one sample is enough to check the rest.
  EXPECT_EQ(CheckJSON(json, "function (p) { return p.samples.length > 0; }"), "true");
}

TEST_F(CpuProfilerTest, CallUidIsTheSameForEveryNodeOfOneFunction) {
  // A starved sampler may miss a short function in one run: profile again until all three show.
  auto sampledPairs = [this](const char* title) {
    std::vector<std::string> entries;
    for (int attempt = 0; attempt < 20 && entries.size() != 3u; ++attempt) {
      std::istringstream pairs(CheckJSON(RunBusyScript(title).ToJSON(), kCallUids));
      entries.assign(std::istream_iterator<std::string>(pairs), std::istream_iterator<std::string>());
    }
    return entries;
  };
  std::vector<std::string> first = sampledPairs("first");
  // leaf appears under two callers but with one id; the three functions have three ids.
  ASSERT_EQ(first.size(), 3u);
  EXPECT_NE(first[0].substr(first[0].find(':')), first[1].substr(first[1].find(':')));
  // A second run of the same code derives the same ids.
  EXPECT_EQ(sampledPairs("second"), first);
}

TEST_F(CpuProfilerTest, SaveWritesEveryByteOfNonAsciiText) {
  ES::CpuProfile profile = RunBusyScript("busy");
  ASSERT_TRUE(profile.Save("named-ñ"));
  const std::string bytes = ReadBytes(OutPath("named-ñ.cpuprofile"));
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
  Valued("1 + 1");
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
  ASSERT_EQ(log.Texts().size(), 1u);
  EXPECT_TRUE(
      log.Has(4, "ESCpuProfiler",
              "Can not save profile " + OutPath("no/such/folder/profile.cpuprofile") + " : its folder does not exist"))
      << log.Texts()[0];
}

TEST_F(CpuProfilerTest, NodesFormIsWhatCurrentViewersRead) {
  ES::CpuProfile profile = RunBusyScript("nodes", "/tmp/a b/busy.js");
  MOXUnicodeString nodes = profile.ToJSON(ES::CpuProfile::kNodesFormat);
  ASSERT_FALSE(nodes.IsEmpty());
  EXPECT_EQ(CheckJSON(nodes, kNodesCheck), "ok");
  EXPECT_EQ(CheckJSON(nodes, "function (p) { return p.samples.length > 10; }"), "true");
  // The script's URL is a file URL; positions are 0-based: leaf is on the script's second line,
  // in the tree form its line 2, here 1.
  EXPECT_EQ(CheckJSON(nodes,
                      "function (p) { var f = p.nodes.filter(function (n) { return n.callFrame.functionName === "
                      "'leaf'; })[0].callFrame; return [f.url, f.lineNumber, f.columnNumber].join(); }"),
            "file:///tmp/a%20b/busy.js,1,13");
  EXPECT_EQ(CheckJSON(profile.ToJSON(),
                      "function (p) { var found; (function walk(n) { if (n.functionName === 'leaf') found = n; "
                      "n.children.forEach(walk); })(p.head); return [found.url, found.lineNumber, "
                      "found.columnNumber].join(); }"),
            "/tmp/a b/busy.js,2,14");
}

// Viewers' hot lines come from each node's samples by line (1-based, as the engine's inspector
// gives them): leaf's samples are all on its one line, the script's second, and add up to its
// hit count; no node tells more samples by line than it has.
TEST_F(CpuProfilerTest, NodesFormCarriesEachNodesSamplesByLine) {
  ES::CpuProfile profile = RunBusyScript("lines", "busy.js");
  MOXUnicodeString nodes = profile.ToJSON(ES::CpuProfile::kNodesFormat);
  EXPECT_EQ(CheckJSON(nodes, kNodesCheck), "ok");
  EXPECT_EQ(CheckJSON(nodes, R"(function (p) {
    var leafHits = 0, leafTicks = 0;
    for (var i = 0; i < p.nodes.length; ++i) {
      var node = p.nodes[i], ticks = node.positionTicks || [], sum = 0;
      for (var t = 0; t < ticks.length; ++t) {
        if (Object.keys(ticks[t]).join() !== 'line,ticks') return 'members: ' + Object.keys(ticks[t]);
        if (!(ticks[t].line >= 1 && ticks[t].ticks >= 1)) return 'bad tick ' + JSON.stringify(ticks[t]);
        if (node.callFrame.functionName === 'leaf' && ticks[t].line !== 2) return 'leaf on line ' + ticks[t].line;
        sum += ticks[t].ticks;
      }
      if (sum > node.hitCount) return node.callFrame.functionName + ': ' + sum + ' > ' + node.hitCount;
      if (node.callFrame.functionName === 'leaf') { leafHits += node.hitCount; leafTicks += sum; }
    }
    return leafHits > 0 && leafTicks === leafHits ? 'ok' : 'leaf: ' + leafTicks + ' of ' + leafHits;
  })"),
            "ok");
  // The tree form stays as it was.
  EXPECT_EQ(CheckJSON(profile.ToJSON(), kProfileCheck), "ok");
}

// The two forms tell the same run: the tree form's times since the start are the running sums
// of the nodes form's deltas, sample for sample, and both name the same nodes.
TEST_F(CpuProfilerTest, BothFormsAgreeOnSamplesAndTimes) {
  ES::CpuProfile profile = RunBusyScript("both");
  world->GetGlobal().Set("__tree", profile.ToJSON());
  EXPECT_EQ(Text(profile.ToJSON(ES::CpuProfile::kTreeFormat)), Text(profile.ToJSON()));
  world->GetGlobal().Set("__nodes", profile.ToJSON(ES::CpuProfile::kNodesFormat));
  EXPECT_EQ(Text(Valued("(function (t, n) {"
                        "  if (t.samples.join() !== n.samples.join()) return 'samples differ';"
                        "  var sum = 0;"
                        "  for (var i = 0; i < n.timeDeltas.length; ++i) {"
                        "    sum += n.timeDeltas[i];"
                        "    if (sum !== t.timestamps[i]) return 'time ' + i + ': ' + sum + ' vs ' + t.timestamps[i];"
                        "  }"
                        "  return Math.abs((n.endTime - n.startTime) / 1e6 - t.endTime) < 1e-6 ? 'ok' : 'spans differ';"
                        "})(JSON.parse(__tree), JSON.parse(__nodes))")
                     .ToString()),
            "ok");
}

TEST_F(CpuProfilerTest, SaveWritesTheNamedForm) {
  ES::CpuProfile profile = RunBusyScript("saved");
  ASSERT_TRUE(profile.Save("tree"));
  ASSERT_TRUE(profile.Save("nodes", ES::CpuProfile::kNodesFormat));
  EXPECT_EQ(ReadBytes(OutPath("tree.cpuprofile")), Text(profile.ToJSON()));
  EXPECT_EQ(ReadBytes(OutPath("nodes.cpuprofile")), Text(profile.ToJSON(ES::CpuProfile::kNodesFormat)));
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
  Valued(kBusyScript);
}

}  // namespace
}  // namespace EST
