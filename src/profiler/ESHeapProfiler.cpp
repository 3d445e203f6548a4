#include <v8-profiler.h>
#include <v8.h>

#include <string>

#include "ES/Collections.h"
#include "ES/HeapProfiler.h"
#include "ES/V8Universe.h"
#include "ES/V8World.h"
#include "ES/World.h"
#include "JSON/JOStream.h"
#include "common/ESLog.h"
#include "common/ESMessages.h"
#include "engine/ESHandles.h"
#include "engine/ESScopes.h"
#include "profiler/ESProfileFiles.h"
#include "profiler/ESProfilerBinding.h"

namespace ES {

namespace {

const char* const kSource = "ESHeapProfiler";

// Two folders, because each counts its own unnamed files: the first unnamed snapshot and the first
// unnamed statistics file both end in _1.
ProfileFolder g_snapshotFolder;
ProfileFolder g_statisticsFolder;

// The engine fills a buffer of this size before handing it over, so 2500 characters arrive as
// 1024, 1024 and 452.
const int kSnapshotChunkSize = 1024;

// Gathers the engine's snapshot text, chunk by chunk, into one string.
class SnapshotText : public v8::OutputStream {
 public:
  int GetChunkSize() override { return kSnapshotChunkSize; }
  // The buffer is the engine's and is refilled for the next chunk; size marks its end, not a
  // terminating zero. Returning kAbort instead would cut the JSON short.
  WriteResult WriteAsciiChunk(char* data, int size) override {
    text_.Append(MOXUnicodeString(data, size));
    return kContinue;
  }
  // Serialize never sends these; they belong to the engine's object tracking statistics.
  WriteResult WriteHeapStatsChunk(v8::HeapStatsUpdate*, int) override { return kContinue; }
  // Nothing is left to flush, since each chunk is appended as it arrives.
  void EndOfStream() override {}

  const MOXUnicodeString& Text() const { return text_; }

 private:
  MOXUnicodeString text_;
};

}  // namespace

// The cast needs EType to number its types as the engine does. The 0 given for an empty edge is
// also a real engine type, so callers must test IsValued to tell them apart.
HeapGraphEdge::EType HeapGraphEdge::GetType() const {
  if (!IsValued()) return static_cast<EType>(0);
  IsolateScope scope(UniverseIsolate(universe_));
  return static_cast<EType>(edge_->GetType());
}

MOXUnicodeString HeapGraphEdge::GetName() const {
  if (!IsValued()) return MOXUnicodeString();
  v8::Isolate* isolate = UniverseIsolate(universe_);
  IsolateScope scope(isolate);
  v8::Local<v8::Value> name = edge_->GetName();
  if (name.IsEmpty()) return MOXUnicodeString();
  // Element and hidden edges are named by a number rather than a string: the edge to array element
  // 7 gives "7".
  if (name->IsInt32()) {
    MOXUnicodeString index;
    index.BuildFromNum(static_cast<long long>(name.As<v8::Int32>()->Value()), "%d");
    return index;
  }
  return FromV8String(isolate, name);
}

HeapGraphNode HeapGraphEdge::GetFromNode() const {
  if (!IsValued()) return HeapGraphNode();
  IsolateScope scope(UniverseIsolate(universe_));
  return HeapGraphNode(edge_->GetFromNode(), universe_);
}

HeapGraphNode HeapGraphEdge::GetToNode() const {
  if (!IsValued()) return HeapGraphNode();
  IsolateScope scope(UniverseIsolate(universe_));
  return HeapGraphNode(edge_->GetToNode(), universe_);
}

HeapGraphNode::EType HeapGraphNode::GetType() const {
  if (!IsValued()) return static_cast<EType>(0);
  IsolateScope scope(UniverseIsolate(universe_));
  return static_cast<EType>(node_->GetType());
}

MOXUnicodeString HeapGraphNode::GetName() const {
  if (!IsValued()) return MOXUnicodeString();
  v8::Isolate* isolate = UniverseIsolate(universe_);
  IsolateScope scope(isolate);
  return FromV8String(isolate, node_->GetName());
}

unsigned HeapGraphNode::GetId() const {
  if (!IsValued()) return 0;
  IsolateScope scope(UniverseIsolate(universe_));
  return node_->GetId();
}

unsigned long long HeapGraphNode::GetShallowSize() const {
  if (!IsValued()) return 0;
  IsolateScope scope(UniverseIsolate(universe_));
  return node_->GetShallowSize();
}

int HeapGraphNode::GetChildrenCount() const {
  if (!IsValued()) return 0;
  IsolateScope scope(UniverseIsolate(universe_));
  return node_->GetChildrenCount();
}

// With 3 children, indexes 0 to 2 are good; -1 and 3 give an empty edge. The upper bound is tested
// inside the scope because the count comes from the engine.
HeapGraphEdge HeapGraphNode::GetChild(int index) const {
  if (!IsValued() || index < 0) return HeapGraphEdge();
  IsolateScope scope(UniverseIsolate(universe_));
  if (index >= node_->GetChildrenCount()) return HeapGraphEdge();
  return HeapGraphEdge(node_->GetChild(index), universe_);
}

// Frees the engine's snapshot and clears this wrapper only. Another wrapper of the same snapshot,
// such as one from GetHeapSnapshot, keeps its pointer and must not be used afterwards. Later
// snapshots move down one index.
void HeapSnapshot::Delete() {
  if (!IsValued()) return;
  {
    IsolateScope scope(UniverseIsolate(universe_));
    const_cast<v8::HeapSnapshot*>(snapshot_)->Delete();
  }
  snapshot_ = nullptr;
  universe_ = nullptr;
}

unsigned HeapSnapshot::GetMaxSnapshotJSObjectId() const {
  if (!IsValued()) return 0;
  IsolateScope scope(UniverseIsolate(universe_));
  return snapshot_->GetMaxSnapshotJSObjectId();
}

int HeapSnapshot::GetNodesCount() const {
  if (!IsValued()) return 0;
  IsolateScope scope(UniverseIsolate(universe_));
  return snapshot_->GetNodesCount();
}

HeapGraphNode HeapSnapshot::GetNode(int index) const {
  if (!IsValued() || index < 0) return HeapGraphNode();
  IsolateScope scope(UniverseIsolate(universe_));
  if (index >= snapshot_->GetNodesCount()) return HeapGraphNode();
  return HeapGraphNode(snapshot_->GetNode(index), universe_);
}

// For an id the snapshot lacks the engine returns null, which is wrapped together with the
// universe.
HeapGraphNode HeapSnapshot::GetNodeById(unsigned id) const {
  if (!IsValued()) return HeapGraphNode();
  IsolateScope scope(UniverseIsolate(universe_));
  return HeapGraphNode(snapshot_->GetNodeById(id), universe_);
}

HeapGraphNode HeapSnapshot::GetRoot() const {
  if (!IsValued()) return HeapGraphNode();
  IsolateScope scope(UniverseIsolate(universe_));
  return HeapGraphNode(snapshot_->GetRoot(), universe_);
}

// Serialize runs to its end before returning, so the whole text is held in memory at once.
MOXUnicodeString HeapSnapshot::ToJSON() const {
  if (!IsValued()) return MOXUnicodeString();
  SnapshotText stream;
  IsolateScope scope(UniverseIsolate(universe_));
  snapshot_->Serialize(&stream, v8::HeapSnapshot::kJSON);
  return stream.Text();
}

// The extension is always appended: "a" becomes a.heapsnapshot, and a name that already carries it
// gets it twice. An unnamed save uses up a number even when writing fails.
bool HeapSnapshot::Save(const MOXUnicodeString& name) const {
  if (!IsValued()) return false;
  MOXUnicodeString text = ToJSON();
  MOXUnicodeString fileName = name.IsEmpty() ? g_snapshotFolder.NextUnnamed("ESHeapSnapshot") : name;
  return WriteProfileFile(g_snapshotFolder.PathFor(fileName, ".heapsnapshot"), text, kSource);
}

// The title is ignored, as the engine's call is given none. The engine keeps the snapshot in its
// list, where GetHeapSnapshot finds it, until Delete.
HeapSnapshot HeapProfiler::TakeHeapSnapshot(const MOXUnicodeString&) {
  v8::Isolate* isolate = UniverseIsolate(universe_);
  if (!isolate) return HeapSnapshot(nullptr, nullptr);
  IsolateScope scope(isolate);
  return HeapSnapshot(isolate->GetHeapProfiler()->TakeHeapSnapshot(), universe_);
}

HeapSnapshot HeapProfiler::GetHeapSnapshot(int index) {
  v8::Isolate* isolate = UniverseIsolate(universe_);
  if (!isolate || index < 0) return HeapSnapshot(nullptr, nullptr);
  IsolateScope scope(isolate);
  v8::HeapProfiler* profiler = isolate->GetHeapProfiler();
  if (index >= profiler->GetSnapshotCount()) return HeapSnapshot(nullptr, nullptr);
  return HeapSnapshot(profiler->GetHeapSnapshot(index), universe_);
}

int HeapProfiler::GetSnapshotCount() {
  v8::Isolate* isolate = UniverseIsolate(universe_);
  if (!isolate) return 0;
  IsolateScope scope(isolate);
  return isolate->GetHeapProfiler()->GetSnapshotCount();
}

// A value of another universe is refused, because its handle belongs to a different isolate. The
// engine knows ids only for objects it has already seen, as in a snapshot or while tracking.
unsigned HeapProfiler::GetObjectId(const Value& value) {
  v8::Isolate* isolate = UniverseIsolate(universe_);
  if (!isolate || !value.IsValued() || value.GetWorld()->GetUniverse() != universe_) return kUnknownObjectId;
  IsolateScope scope(isolate);
  return isolate->GetHeapProfiler()->GetObjectId(HeldValue(value, isolate));
}

Value HeapProfiler::FindObjectById(unsigned id) {
  v8::Isolate* isolate = UniverseIsolate(universe_);
  if (!isolate) return Value();
  IsolateScope scope(isolate);
  // The found object needs a world to be wrapped in, so without a current one the search is not
  // even made.
  World* world = World::GetCurrent();
  if (!world) return Value();
  v8::Local<v8::Value> object = isolate->GetHeapProfiler()->FindObjectById(id);
  if (object.IsEmpty()) return Value(world, nullptr);
  return FillHandle<Value>(world, isolate, object);
}

// Until StopTrackingHeapObjects, the engine keeps giving ids to new objects; trackAllocations also
// records the stacks that allocated them, at a further cost.
void HeapProfiler::StartTrackingHeapObjects(bool trackAllocations) {
  v8::Isolate* isolate = UniverseIsolate(universe_);
  if (!isolate) return;
  IsolateScope scope(isolate);
  isolate->GetHeapProfiler()->StartTrackingHeapObjects(trackAllocations);
}

void HeapProfiler::StopTrackingHeapObjects() {
  v8::Isolate* isolate = UniverseIsolate(universe_);
  if (!isolate) return;
  IsolateScope scope(isolate);
  isolate->GetHeapProfiler()->StopTrackingHeapObjects();
}

Value* SaveHeapStatistics(const Array& params) {
  v8::Isolate* isolate = v8::Isolate::GetCurrent();
  if (!isolate && params.IsValued()) isolate = WorldIsolate(params.GetWorld());
  if (!isolate) return nullptr;
  v8::HeapStatistics statistics;
  {
    IsolateScope scope(isolate);
    // Collected thrice so that objects freed by the first collections' finalizers are gone too.
    for (int i = 0; i < 3; ++i) isolate->LowMemoryNotification();
    isolate->GetHeapStatistics(&statistics);
  }
  JSON::JOStream object;
  object.Add("totalHeapSize", static_cast<unsigned long long>(statistics.total_heap_size()))
      .Add("totalHeapSizeExecutable", static_cast<unsigned long long>(statistics.total_heap_size_executable()))
      .Add("totalPhysicalSize", static_cast<unsigned long long>(statistics.total_physical_size()))
      .Add("usedHeapSize", static_cast<unsigned long long>(statistics.used_heap_size()))
      .Add("heapSizeLimit", static_cast<unsigned long long>(statistics.heap_size_limit()));
  Value first = params.Length() > 0 ? params.Get(0u) : Value();
  MOXUnicodeString name =
      first.IsValued() && !first.IsUndefined() ? first.ToString() : g_statisticsFolder.NextUnnamed("ESHeapStatistics");
  WriteProfileFile(g_statisticsFolder.PathFor(name, ".json"), object.Stringify(), kSource);
  return nullptr;
}

Value* SaveHeapStatisticsForScripts(const Array& params) {
  Value first = params.Length() > 0 ? params.Get(0u) : Value();
  if (first.IsValued() && !first.IsUndefined()) {
    const std::string name = first.ToString().ConvertToChar();
    if (name.find_first_of("/\\") != std::string::npos || name.find("..") != std::string::npos) {
      ES_LOG_ERROR(kSource, messages::kCanNotSaveHeapStatisticsAScriptNamesAFile, name.c_str());
      return nullptr;
    }
  }
  return SaveHeapStatistics(params);
}

}  // namespace ES
