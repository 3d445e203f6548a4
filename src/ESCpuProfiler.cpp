#include "ES/CpuProfiler.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include <v8-profiler.h>
#include <v8.h>

#include "ES/V8Universe.h"
#include "ESHandles.h"
#include "ESProfileFiles.h"
#include "ESScopes.h"
#include "JSON/JOStream.h"

namespace ES {

namespace {

ProfileFolder g_cpuProfileFolder;

// The engine's profiler of each universe. It can only be made once the isolate exists (after
// the universe's constructor), and the profiles it records live as long as it does, so it is
// kept here until the universe is deleted.
struct EngineProfilers {
  std::mutex lock;
  std::map<Universe*, v8::CpuProfiler*> byUniverse;
};

EngineProfilers& Engines() {
  static EngineProfilers* engines = new EngineProfilers;  // used until the last universe goes
  return *engines;
}

v8::Isolate* IsolateOf(Universe* universe) {
  return universe ? static_cast<V8Universe*>(universe)->GetIsolate() : nullptr;
}

// Whether the universe's engine profiler still exists: profiles of a deleted universe are left
// untouched.
bool HasEngineProfiler(Universe* universe) {
  EngineProfilers& engines = Engines();
  std::lock_guard<std::mutex> guard(engines.lock);
  return engines.byUniverse.count(universe) != 0;
}

// Called inside an isolate scope.
v8::CpuProfiler* EngineProfiler(Universe* universe, v8::Isolate* isolate) {
  EngineProfilers& engines = Engines();
  std::lock_guard<std::mutex> guard(engines.lock);
  v8::CpuProfiler*& profiler = engines.byUniverse[universe];
  if (!profiler) profiler = v8::CpuProfiler::New(isolate);
  return profiler;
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

// Microseconds since the run's start. The engine's clock counts from an arbitrary point (boot),
// whose low 32 bits wrap within hours; counted from the start they only stop fitting after 35
// minutes of profiling, and are held at the largest value rather than wrapping.
int SinceStart(int64_t time, int64_t start) {
  return static_cast<int>(std::min<int64_t>(std::max<int64_t>(time - start, INT_MIN), INT_MAX));
}

}  // namespace

void CpuProfiler::ReleaseEngineProfiler(Universe* universe) {
  v8::CpuProfiler* profiler = nullptr;
  {
    EngineProfilers& engines = Engines();
    std::lock_guard<std::mutex> guard(engines.lock);
    auto found = engines.byUniverse.find(universe);
    if (found == engines.byUniverse.end()) return;
    profiler = found->second;
    engines.byUniverse.erase(found);
  }
  v8::Isolate* isolate = IsolateOf(universe);
  if (IsIsolateAlive(isolate)) {
    IsolateScope scope(isolate);
    profiler->Dispose();
  } else {
    // The universe disposed its isolate first, the usual order. Once no run is active the
    // engine's profiler keeps nothing of the isolate's, so freeing it touches only its own data.
    profiler->Dispose();
  }
}

void CpuProfiler::StartProfiling(const MOXUnicodeString& title, bool recordSamples) {
  v8::Isolate* isolate = IsolateOf(universe_);
  if (!isolate) return;
  IsolateScope scope(isolate);
  EngineProfiler(universe_, isolate)->StartProfiling(ToV8String(isolate, title), recordSamples);
}

CpuProfile CpuProfiler::StopProfiling(const MOXUnicodeString& title) {
  v8::Isolate* isolate = IsolateOf(universe_);
  if (!isolate) return CpuProfile(nullptr, universe_);
  IsolateScope scope(isolate);
  return CpuProfile(EngineProfiler(universe_, isolate)->StopProfiling(ToV8String(isolate, title)), universe_);
}

void CpuProfiler::SetIdle(bool idle) {
  v8::Isolate* isolate = IsolateOf(universe_);
  if (!isolate) return;
  IsolateScope scope(isolate);
  isolate->SetIdle(idle);
}

void CpuProfiler::SetSamplingInterval(int microseconds) {
  v8::Isolate* isolate = IsolateOf(universe_);
  if (!isolate) return;
  IsolateScope scope(isolate);
  EngineProfiler(universe_, isolate)->SetSamplingInterval(microseconds);
}

MOXUnicodeString CpuProfile::ToJSON() const {
  if (!profile_ || !HasEngineProfiler(universe_)) return MOXUnicodeString();
  v8::Isolate* isolate = IsolateOf(universe_);
  if (!IsIsolateAlive(isolate)) return MOXUnicodeString();
  IsolateScope scope(isolate);
  const int64_t start = profile_->GetStartTime();
  const int count = std::max(0, profile_->GetSamplesCount());
  std::vector<int> samples, timestamps;
  samples.reserve(static_cast<size_t>(count));
  timestamps.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    samples.push_back(static_cast<int>(profile_->GetSample(i)->GetNodeId()));
    timestamps.push_back(SinceStart(profile_->GetSampleTimestamp(i), start));
  }
  JSON::JOStream object;
  object.Add("head", NodeObject(isolate, profile_->GetTopDownRoot()))
      .Add("startTime", 0.0)
      .Add("endTime", SinceStart(profile_->GetEndTime(), start) / 1e6)
      .Add("samples", samples)
      .Add("timestamps", timestamps);
  return object.Stringify();
}

bool CpuProfile::Save(const MOXUnicodeString& name) const {
  if (!profile_) return false;
  MOXUnicodeString text = ToJSON();
  if (text.IsEmpty()) return false;
  MOXUnicodeString fileName = name.IsEmpty() ? g_cpuProfileFolder.NextUnnamed("ESCpuProfile") : name;
  return WriteProfileFile(g_cpuProfileFolder.PathFor(fileName, ".cpuprofile"), text);
}

}  // namespace ES
