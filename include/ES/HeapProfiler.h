// The heap profiler of a universe: heap snapshots, browsable as graphs or saved as
// ".heapsnapshot" files, object ids, allocation tracking; and the heap statistics file.
#pragma once

#include "ES/ESExport.h"
#include "ES/ESForward.h"
#include "ES/Value.h"
#include "MOX/MOXUnicodeString.h"

namespace v8 {
class HeapSnapshot;
class HeapGraphNode;
class HeapGraphEdge;
}  // namespace v8

namespace ES {

class Array;
class HeapSnapshot;
class HeapGraphNode;

// A reference from one heap object to another. Operations on an empty edge give 0, empty text or
// empty nodes.
class ES_EXPORT HeapGraphEdge {
 public:
  // The engine's edge kinds, with the engine's values.
  enum EType {
    kContextVariable = 0,  // a variable of a function's context
    kElement = 1,          // an array element
    kProperty = 2,         // a named property
    kInternal = 3,         // a link scripts cannot follow
    kHidden = 4,           // a link kept for size computation only
    kShortcut = 5,         // a link not followed when sizes are computed
    kWeak = 6              // a reference the collector ignores
  };

  HeapGraphEdge() : universe_(nullptr), edge_(nullptr) {}
  HeapGraphEdge(const HeapGraphEdge& other) = default;
  HeapGraphEdge& operator=(const HeapGraphEdge& other) = default;

  EType GetType() const;
  // The property or variable name; for an element, its index in decimal.
  MOXUnicodeString GetName() const;
  HeapGraphNode GetFromNode() const;
  HeapGraphNode GetToNode() const;
  bool IsValued() const { return universe_ && edge_; }

 private:
  friend class HeapGraphNode;
  HeapGraphEdge(const v8::HeapGraphEdge* edge, Universe* universe) : universe_(universe), edge_(edge) {}

  Universe* universe_;
  const v8::HeapGraphEdge* edge_;
};

// One object of a snapshot's heap graph.
class ES_EXPORT HeapGraphNode {
 public:
  // The engine's node kinds, with the engine's values.
  enum EType {
    kHidden = 0,
    kArray = 1,
    kString = 2,
    kObject = 3,
    kCode = 4,
    kClosure = 5,
    kRegExp = 6,
    kHeapNumber = 7,
    kNative = 8,
    kSynthetic = 9,
    kConsString = 10,
    kSlicedString = 11,
    kSymbol = 12,
    kBigInt = 13
  };

  HeapGraphNode() : universe_(nullptr), node_(nullptr) {}
  HeapGraphNode(const HeapGraphNode& other) = default;
  HeapGraphNode& operator=(const HeapGraphNode& other) = default;

  EType GetType() const;
  MOXUnicodeString GetName() const;
  // The same object keeps its id across snapshots.
  unsigned GetId() const;
  unsigned long long GetShallowSize() const;
  int GetChildrenCount() const;
  HeapGraphEdge GetChild(int index) const;
  bool IsValued() const { return universe_ && node_; }

 private:
  friend class HeapSnapshot;
  friend class HeapGraphEdge;
  HeapGraphNode(const v8::HeapGraphNode* node, Universe* universe) : universe_(universe), node_(node) {}

  Universe* universe_;
  const v8::HeapGraphNode* node_;
};

// One snapshot. The engine owns it until Delete or until the universe's isolate goes; copies of
// a handle name the same snapshot.
class ES_EXPORT HeapSnapshot {
 public:
  HeapSnapshot(const HeapSnapshot& other) = default;
  HeapSnapshot& operator=(const HeapSnapshot& other) = default;

  // Frees the snapshot; this handle becomes empty (other copies must not be used any more).
  void Delete();
  unsigned GetMaxSnapshotJSObjectId() const;
  int GetNodesCount() const;
  HeapGraphNode GetNode(int index) const;
  HeapGraphNode GetNodeById(unsigned id) const;
  HeapGraphNode GetRoot() const;
  bool IsValued() const { return universe_ && snapshot_; }
  // The engine's ".heapsnapshot" JSON; empty text for an empty handle.
  MOXUnicodeString ToJSON() const;
  // Writes name.heapsnapshot into the profile folder (as CpuProfile::Save); an empty name gives
  // ESHeapSnapshot_1, _2, ... in turn. False for an empty handle; false with one log line when
  // the file cannot be written whole.
  bool Save(const MOXUnicodeString& name) const;

 private:
  friend class HeapProfiler;
  HeapSnapshot(const v8::HeapSnapshot* snapshot, Universe* universe) : universe_(universe), snapshot_(snapshot) {}

  Universe* universe_;
  const v8::HeapSnapshot* snapshot_;
};

// One per universe (Universe::GetHeapProfiler), made and freed by the universe.
class ES_EXPORT HeapProfiler {
 public:
  static constexpr unsigned kUnknownObjectId = 0;

  HeapProfiler(const HeapProfiler& other) = default;
  HeapProfiler& operator=(const HeapProfiler& other) = default;
  HeapProfiler& operator=(HeapProfiler&& other) = default;

  // The title is not used: the engine does not name snapshots.
  HeapSnapshot TakeHeapSnapshot(const MOXUnicodeString& title);
  HeapSnapshot GetHeapSnapshot(int index);
  int GetSnapshotCount();
  // The engine's id for the value's object; 0 for an unvalued value or one of another universe.
  unsigned GetObjectId(const Value& value);
  // The object with that id, as a value of the world current on the calling thread (inside a
  // native callback, the caller's world); unvalued when nothing has the id or no world is current.
  Value FindObjectById(unsigned id);
  bool IsObjectIdValid(unsigned id) { return id != kUnknownObjectId; }
  // With trackAllocations the snapshots taken meanwhile record where objects were allocated.
  void StartTrackingHeapObjects(bool trackAllocations);
  void StopTrackingHeapObjects();

 private:
  friend class V8Universe;
  explicit HeapProfiler(Universe* universe) : universe_(universe) {}

  Universe* universe_;
};

// Writes the isolate's heap statistics as name.json into the profile folder, after three
// collections: "totalHeapSize", "totalHeapSizeExecutable", "totalPhysicalSize", "usedHeapSize",
// "heapSizeLimit". The name is the first argument as text; when it is undefined or absent,
// ESHeapStatistics_1, _2, ... in turn. The isolate is the calling thread's current one (a script
// calling it), else that of the arguments' world. A file that cannot be written is logged; there
// is no result.
ES_EXPORT Value* SaveHeapStatistics(const Array& params);

}  // namespace ES
