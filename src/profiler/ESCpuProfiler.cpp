#include <unistd.h>
#include <v8-profiler.h>
#include <v8.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "ES/CpuProfiler.h"
#include "ES/V8Universe.h"
#include "JSON/JOStream.h"
#include "MOX/MOXEnv.h"
#include "common/ESLog.h"
#include "common/FileUrls.h"
#include "engine/ESHandles.h"
#include "engine/ESScopes.h"
#include "profiler/ESProfileFiles.h"

namespace ES {

namespace {

const char* const kSource = "ESCpuProfiler";

ProfileFolder g_cpuProfileFolder;

// The form Save writes when none is named, read once when the library is loaded like the folder.
CpuProfile::EFormat ReadSavedFormat() {
  const char* value = MOXGetEnv("ES_PROFILER_FORMAT");
  return value && std::strcmp(value, "nodes") == 0 ? CpuProfile::kNodesFormat : CpuProfile::kTreeFormat;
}
const CpuProfile::EFormat g_savedFormat = ReadSavedFormat();

// The engine's profiler of each universe, with the titles of its runs still going. It can only be
// made once the isolate exists (after the universe's constructor), and the profiles it records
// live as long as it does, so it is kept here until the universe is disposed. The engine's
// profiler does not stop its sampling thread when it is freed: runs still going are stopped first.
struct EngineProfiler {
  v8::CpuProfiler* engine = nullptr;
  std::set<MOXUnicodeString> running;
};

struct EngineProfilers {
  std::mutex lock;
  std::map<Universe*, EngineProfiler> byUniverse;
};

EngineProfilers& Engines() {
  static EngineProfilers* engines = new EngineProfilers;  // used until the last universe goes
  return *engines;
}

// Whether the universe's engine profiler still exists: profiles of a deleted universe are left
// untouched.
bool HasEngineProfiler(Universe* universe) {
  EngineProfilers& engines = Engines();
  std::lock_guard<std::mutex> guard(engines.lock);
  return engines.byUniverse.count(universe) != 0;
}

// Called inside an isolate scope. A title given marks a run as started (true) or stopped.
v8::CpuProfiler* EngineProfilerOf(Universe* universe, v8::Isolate* isolate, const MOXUnicodeString* title = nullptr,
                                  bool started = false) {
  EngineProfilers& engines = Engines();
  std::lock_guard<std::mutex> guard(engines.lock);
  EngineProfiler& profiler = engines.byUniverse[universe];
  if (!profiler.engine) profiler.engine = v8::CpuProfiler::New(isolate);
  if (title && started) profiler.running.insert(*title);
  if (title && !started) profiler.running.erase(*title);
  return profiler.engine;
}

// The engine no longer gives nodes a call id. This one is the same for every node of the same
// function (name, script, position) in any profile: FNV-1a over those four.
unsigned CallUid(const v8::CpuProfileNode* node) {
  uint32_t hash = 2166136261u;
  auto mix = [&hash](const void* data, size_t size) {
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) {
      hash ^= bytes[i];
      hash *= 16777619u;
    }
  };
  const char* name = node->GetFunctionNameStr();
  if (name) mix(name, std::strlen(name) + 1);
  const int position[3] = {node->GetScriptId(), node->GetLineNumber(), node->GetColumnNumber()};
  mix(position, sizeof position);
  return hash;
}

// The engine's sampler records at most a few hundred frames per stack, which bounds this
// recursion.
JSON::JOStream NodeObject(v8::Isolate* isolate, const v8::CpuProfileNode* node) {
  std::vector<JSON::JOStream> children;
  children.reserve(static_cast<size_t>(std::max(0, node->GetChildrenCount())));
  for (int i = 0; i < node->GetChildrenCount(); ++i) children.push_back(NodeObject(isolate, node->GetChild(i)));
  JSON::JOStream object;
  object.Add("functionName", FromV8String(isolate, node->GetFunctionName()))
      .Add("scriptId", node->GetScriptId())
      .Add("url", FromV8String(isolate, node->GetScriptResourceName()))
      .Add("lineNumber", node->GetLineNumber())
      .Add("columnNumber", node->GetColumnNumber())
      .Add("hitCount", node->GetHitCount())
      .Add("callUID", CallUid(node))
      .Add("deoptReason", node->GetBailoutReason())
      .Add("id", node->GetNodeId())
      .Add("children", children);
  return object;
}

// A script's name as the URL viewers link to its source: a file:// URL of the absolute path
// (relative names are taken from the current folder). Names that are already URLs, and the
// empty name of native and engine entries, stay as they are.
MOXUnicodeString ScriptURL(const MOXUnicodeString& name) {
  std::string text = name.ConvertToChar();
  if (text.empty() || text.find("://") != std::string::npos) return name;
  return MOXUnicodeString(FileURLOfPath(NormalizedPath(CurrentFolder(), text)).c_str());
}

// The samples of a node by source line (1-based), as the engine's inspector reports them:
// viewers show a function's hot lines from these.
std::vector<JSON::JOStream> PositionTicks(const v8::CpuProfileNode* node) {
  std::vector<JSON::JOStream> ticks;
  const unsigned count = node->GetHitLineCount();
  if (count == 0) return ticks;
  std::vector<v8::CpuProfileNode::LineTick> lines(count);
  if (!node->GetLineTicks(lines.data(), count)) return ticks;
  for (const v8::CpuProfileNode::LineTick& line : lines) {
    JSON::JOStream tick;
    tick.Add("line", line.line).Add("ticks", line.hit_count);
    ticks.push_back(tick);
  }
  return ticks;
}

// The current form: every node once, in a flat list, its children named by id; positions are
// 0-based (-1 when unknown), as the engine's inspector reports them.
std::vector<JSON::JOStream> FlatNodes(v8::Isolate* isolate, const v8::CpuProfileNode* root) {
  std::vector<JSON::JOStream> nodes;
  std::vector<const v8::CpuProfileNode*> pending{root};
  while (!pending.empty()) {
    const v8::CpuProfileNode* node = pending.back();
    pending.pop_back();
    std::vector<int> children;
    for (int i = node->GetChildrenCount() - 1; i >= 0; --i) pending.push_back(node->GetChild(i));
    for (int i = 0; i < node->GetChildrenCount(); ++i)
      children.push_back(static_cast<int>(node->GetChild(i)->GetNodeId()));
    MOXUnicodeString scriptId;
    AppendInt(scriptId, node->GetScriptId());
    JSON::JOStream callFrame;
    callFrame.Add("functionName", FromV8String(isolate, node->GetFunctionName()))
        .Add("scriptId", scriptId)
        .Add("url", ScriptURL(FromV8String(isolate, node->GetScriptResourceName())))
        .Add("lineNumber", node->GetLineNumber() - 1)
        .Add("columnNumber", node->GetColumnNumber() - 1);
    JSON::JOStream object;
    object.Add("id", node->GetNodeId()).Add("callFrame", callFrame).Add("hitCount", node->GetHitCount());
    object.Add("children", children);
    const char* reason = node->GetBailoutReason();
    if (reason && *reason) object.Add("deoptReason", reason);
    std::vector<JSON::JOStream> ticks = PositionTicks(node);
    if (!ticks.empty()) object.Add("positionTicks", ticks);
    nodes.push_back(object);
  }
  return nodes;
}

// Microseconds since the run's start. The engine's clock counts from an arbitrary point (boot),
// whose low 32 bits wrap within hours; counted from the start they only stop fitting after 35
// minutes of profiling, and are held at the largest value rather than wrapping.
int SinceStart(int64_t time, int64_t start) {
  return static_cast<int>(std::min<int64_t>(std::max<int64_t>(time - start, INT_MIN), INT_MAX));
}

}  // namespace

void CpuProfiler::ReleaseEngineProfiler(Universe* universe) {
  EngineProfiler profiler;
  {
    EngineProfilers& engines = Engines();
    std::lock_guard<std::mutex> guard(engines.lock);
    auto found = engines.byUniverse.find(universe);
    if (found == engines.byUniverse.end()) return;
    profiler = found->second;
    engines.byUniverse.erase(found);
  }
  v8::Isolate* isolate = UniverseIsolate(universe);
  if (IsIsolateAlive(isolate)) {
    IsolateScope scope(isolate);
    for (const MOXUnicodeString& title : profiler.running) profiler.engine->StopProfiling(ToV8String(isolate, title));
    profiler.engine->Dispose();
  } else {
    // The isolate is gone (an adopted one, disposed by its owner): with no run going the engine's
    // profiler keeps nothing of the isolate's, so freeing it touches only its own data.
    profiler.engine->Dispose();
  }
}

void CpuProfiler::StartProfiling(const MOXUnicodeString& title, bool recordSamples) {
  v8::Isolate* isolate = UniverseIsolate(universe_);
  if (!isolate) return;
  IsolateScope scope(isolate);
  EngineProfilerOf(universe_, isolate, &title, true)->StartProfiling(ToV8String(isolate, title), recordSamples);
}

CpuProfile CpuProfiler::StopProfiling(const MOXUnicodeString& title) {
  v8::Isolate* isolate = UniverseIsolate(universe_);
  if (!isolate) return CpuProfile(nullptr, universe_);
  IsolateScope scope(isolate);
  return CpuProfile(EngineProfilerOf(universe_, isolate, &title, false)->StopProfiling(ToV8String(isolate, title)),
                    universe_);
}

void CpuProfiler::SetIdle(bool idle) {
  v8::Isolate* isolate = UniverseIsolate(universe_);
  if (!isolate) return;
  IsolateScope scope(isolate);
  isolate->SetIdle(idle);
}

void CpuProfiler::SetSamplingInterval(int microseconds) {
  v8::Isolate* isolate = UniverseIsolate(universe_);
  if (!isolate) return;
  IsolateScope scope(isolate);
  EngineProfilerOf(universe_, isolate)->SetSamplingInterval(microseconds);
}

MOXUnicodeString CpuProfile::ToJSON() const { return ToJSON(kTreeFormat); }

MOXUnicodeString CpuProfile::ToJSON(EFormat format) const {
  if (!profile_ || !HasEngineProfiler(universe_)) return MOXUnicodeString();
  v8::Isolate* isolate = UniverseIsolate(universe_);
  if (!IsIsolateAlive(isolate)) return MOXUnicodeString();
  IsolateScope scope(isolate);
  const int64_t start = profile_->GetStartTime();
  const int count = std::max(0, profile_->GetSamplesCount());
  std::vector<int> samples, times;
  samples.reserve(static_cast<size_t>(count));
  times.reserve(static_cast<size_t>(count));
  // The tree form gives each sample's time since the start, the current form the time since the
  // sample before (the first: since the start).
  int64_t previous = start;
  for (int i = 0; i < count; ++i) {
    samples.push_back(static_cast<int>(profile_->GetSample(i)->GetNodeId()));
    const int64_t time = profile_->GetSampleTimestamp(i);
    times.push_back(SinceStart(time, format == kTreeFormat ? start : previous));
    previous = time;
  }
  JSON::JOStream object;
  if (format == kNodesFormat) {
    object.Add("nodes", FlatNodes(isolate, profile_->GetTopDownRoot()))
        .Add("startTime", static_cast<long long>(start))
        .Add("endTime", static_cast<long long>(profile_->GetEndTime()))
        .Add("samples", samples)
        .Add("timeDeltas", times);
    return object.Stringify();
  }
  object.Add("head", NodeObject(isolate, profile_->GetTopDownRoot()))
      .Add("startTime", 0.0)
      .Add("endTime", SinceStart(profile_->GetEndTime(), start) / 1e6)
      .Add("samples", samples)
      .Add("timestamps", times);
  return object.Stringify();
}

bool CpuProfile::Save(const MOXUnicodeString& name) const { return Save(name, g_savedFormat); }

bool CpuProfile::Save(const MOXUnicodeString& name, EFormat format) const {
  if (!profile_) return false;
  MOXUnicodeString text = ToJSON(format);
  if (text.IsEmpty()) return false;
  MOXUnicodeString fileName = name.IsEmpty() ? g_cpuProfileFolder.NextUnnamed("ESCpuProfile") : name;
  return WriteProfileFile(g_cpuProfileFolder.PathFor(fileName, ".cpuprofile"), text, kSource);
}

}  // namespace ES
