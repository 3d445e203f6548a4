/*
 * Exercises heap snapshots, the object graph read through them, object ids, allocation tracking
 * and the heap statistics files on a live V8 heap. Scripts run in the fixture's world create the
 * objects, and the profiler then takes a snapshot of them. Its JSON is judged by JavaScript
 * functions that answer "ok" or describe a mismatch, while the graph is walked through node and
 * edge handles. Ids tie the two sides together: GetObjectId turns a script value into the id by
 * which a snapshot finds its node. Finding an object from its id needs a current world, so that
 * test installs a native callback through plain V8.
 */
#include <v8.h>

#include <algorithm>

#include "ES/V8.h"
#include "ProfilerTest.h"

namespace EST {
namespace {

// What the memory panel's loader relies on: the meta fields describe the flat arrays, every
// edge points at the start of a node, every name is a string of the table.
const char* const kSnapshotCheck = R"(function (s) {
  var meta = s.snapshot.meta, nodeFields = meta.node_fields.length, edgeFields = meta.edge_fields.length;
  if (s.nodes.length !== s.snapshot.node_count * nodeFields) return 'nodes do not match node_count';
  if (s.edges.length !== s.snapshot.edge_count * edgeFields) return 'edges do not match edge_count';
  var edgeCount = meta.node_fields.indexOf('edge_count'), name = meta.node_fields.indexOf('name');
  var type = meta.node_fields.indexOf('type'), toNode = meta.edge_fields.indexOf('to_node');
  var edges = 0;
  for (var i = 0; i < s.nodes.length; i += nodeFields) {
    edges += s.nodes[i + edgeCount];
    if (s.nodes[i + name] >= s.strings.length) return 'node name outside the string table';
    if (s.nodes[i + type] >= meta.node_types[type].length) return 'unknown node type';
  }
  if (edges !== s.snapshot.edge_count) return 'node edge counts do not add up';
  for (var j = 0; j < s.edges.length; j += edgeFields) {
    var to = s.edges[j + toNode];
    if (to % nodeFields !== 0 || to >= s.nodes.length) return 'edge to no node: ' + to;
  }
  return 'ok';
})";

class HeapProfilerTest : public ProfilerTest {
 protected:
  ES::HeapProfiler* Profiler() { return universe->GetHeapProfiler(); }

  // The edges of the node of a script value, as "type:name" texts.
  std::vector<std::string> EdgesOf(const ES::HeapSnapshot& snapshot, const char* expression) {
    // The expression has to name an object that already existed when the snapshot was taken, such
    // as a global variable. A literal would create a new object, and the snapshot has no node for
    // it.
    ES::HeapGraphNode node = snapshot.GetNodeById(Profiler()->GetObjectId(Valued(expression)));
    std::vector<std::string> edges;
    for (int i = 0; i < node.GetChildrenCount(); ++i) {
      ES::HeapGraphEdge edge = node.GetChild(i);
      // The type is kept as the enumeration's number, so callers build the expected text with
      // std::to_string of the constant, followed by a colon and the name.
      edges.push_back(std::to_string(edge.GetType()) + ":" + Text(edge.GetName()));
    }
    return edges;
  }
};

TEST_F(HeapProfilerTest, SnapshotJSONIsWhatTheMemoryPanelLoads) {
  // The non-ASCII text puts multi-byte characters through the snapshot's string table and the JSON
  // parser.
  Valued("var kept = { list: [1, 2, 3], text: 'ünïcødé' };");
  ES::HeapSnapshot snapshot = Profiler()->TakeHeapSnapshot("first");
  ASSERT_TRUE(snapshot.IsValued());
  MOXUnicodeString json = snapshot.ToJSON();
  EXPECT_EQ(CheckJSON(json, kSnapshotCheck), "ok");
  // CheckJSON returns text, so the handle's node count is turned into text as well. The two must
  // agree, as they describe one snapshot.
  EXPECT_EQ(CheckJSON(json, "function (s) { return s.snapshot.node_count; }"),
            std::to_string(snapshot.GetNodesCount()));
}

TEST_F(HeapProfilerTest, SavedSnapshotsAreNamedOrCounted) {
  ES::HeapSnapshot snapshot = Profiler()->TakeHeapSnapshot("");
  // A named save doesn't use up a number: the two unnamed ones that follow still become 1 and 2.
  ASSERT_TRUE(snapshot.Save("named"));
  ASSERT_TRUE(snapshot.Save(""));
  ASSERT_TRUE(snapshot.Save(""));
  EXPECT_EQ(ReadBytes(OutPath("named.heapsnapshot")), Text(snapshot.ToJSON()));
  EXPECT_TRUE(Exists("ESHeapSnapshot_1.heapsnapshot"));
  EXPECT_TRUE(Exists("ESHeapSnapshot_2.heapsnapshot"));
  EXPECT_EQ(CheckFile("ESHeapSnapshot_2.heapsnapshot", kSnapshotCheck), "ok");
  EXPECT_FALSE(snapshot.Save("no/such/folder/snapshot"));
  EXPECT_TRUE(log.Has(
      4, "ESHeapProfiler",
      "Can not save profile " + OutPath("no/such/folder/snapshot.heapsnapshot") + " : its folder does not exist"));
  // The failed save is the only one that logs; the three successful ones before it stay silent.
  EXPECT_EQ(log.Texts().size(), 1u);
}

TEST_F(HeapProfilerTest, DeleteEmptiesTheHandle) {
  // Counts are compared with this starting value, so the test doesn't depend on the profiler
  // having no snapshots yet.
  int before = Profiler()->GetSnapshotCount();
  ES::HeapSnapshot snapshot = Profiler()->TakeHeapSnapshot("gone");
  EXPECT_EQ(Profiler()->GetSnapshotCount(), before + 1);
  snapshot.Delete();
  EXPECT_FALSE(snapshot.IsValued());
  EXPECT_EQ(Profiler()->GetSnapshotCount(), before);
  // The handle stays usable after Delete: each call below answers with false, zero or an empty
  // result, and the refused save leaves no file behind.
  EXPECT_FALSE(snapshot.Save("deleted"));
  EXPECT_FALSE(Exists("deleted.heapsnapshot"));
  EXPECT_TRUE(snapshot.ToJSON().IsEmpty());
  EXPECT_EQ(snapshot.GetNodesCount(), 0);
  EXPECT_FALSE(snapshot.GetRoot().IsValued());
}

TEST_F(HeapProfilerTest, GraphNamesPropertiesAndElements) {
  Valued("var holder = { alpha: {}, beta: 'b' }; var list = [{}, {}];");
  ES::HeapSnapshot snapshot = Profiler()->TakeHeapSnapshot("graph");
  const std::string property = std::to_string(ES::HeapGraphEdge::kProperty);
  const std::string element = std::to_string(ES::HeapGraphEdge::kElement);
  std::vector<std::string> holder = EdgesOf(snapshot, "holder");
  // The edges are searched rather than compared as a whole list, because V8 adds edges of its own,
  // such as the one to the object's hidden map.
  EXPECT_NE(std::find(holder.begin(), holder.end(), property + ":alpha"), holder.end());
  EXPECT_NE(std::find(holder.begin(), holder.end(), property + ":beta"), holder.end());
  std::vector<std::string> list = EdgesOf(snapshot, "list");
  // Array elements are edges of another type than named properties, and their name is the index as
  // text.
  EXPECT_NE(std::find(list.begin(), list.end(), element + ":0"), list.end());
  EXPECT_NE(std::find(list.begin(), list.end(), element + ":1"), list.end());

  ES::HeapGraphNode node = snapshot.GetNodeById(Profiler()->GetObjectId(Valued("holder")));
  EXPECT_EQ(node.GetType(), ES::HeapGraphNode::kObject);
  // A plain object's node is named after its constructor, not after the variable that holds it.
  EXPECT_EQ(Text(node.GetName()), "Object");
  EXPECT_GT(node.GetShallowSize(), 0u);
  ES::HeapGraphEdge first = node.GetChild(0);
  // An edge knows both its ends: reached as a child of this node, it must lead back to it.
  EXPECT_EQ(first.GetFromNode().GetId(), node.GetId());
  EXPECT_TRUE(first.GetToNode().IsValued());
  // The root is also the node at index 0, so walking by index starts there.
  EXPECT_EQ(snapshot.GetRoot().GetId(), snapshot.GetNode(0).GetId());
  EXPECT_GE(snapshot.GetMaxSnapshotJSObjectId(), node.GetId());
}

TEST_F(HeapProfilerTest, EmptyHandlesAnswerWithoutTheEngine) {
  // Default-constructed handles refer to nothing. Chained calls on them, such as the name of a
  // missing child, must yield empty results instead of dereferencing a null engine object.
  ES::HeapGraphNode node;
  ES::HeapGraphEdge edge;
  EXPECT_FALSE(node.IsValued());
  EXPECT_EQ(node.GetChildrenCount(), 0);
  EXPECT_FALSE(node.GetChild(0).IsValued());
  EXPECT_TRUE(node.GetName().IsEmpty());
  EXPECT_TRUE(edge.GetName().IsEmpty());
  EXPECT_FALSE(edge.GetToNode().IsValued());
  // Valid indexes end at the count minus one, so the count itself is the first index out of range
  // and gives an empty handle.
  EXPECT_FALSE(Profiler()->GetHeapSnapshot(Profiler()->GetSnapshotCount()).IsValued());
  EXPECT_FALSE(Profiler()->IsObjectIdValid(ES::HeapProfiler::kUnknownObjectId));
  // Validity is a property of the number alone and no promise that an object exists: 7 passes
  // although this test obtained no id.
  EXPECT_TRUE(Profiler()->IsObjectIdValid(7));
  EXPECT_EQ(Profiler()->GetObjectId(ES::Value()), ES::HeapProfiler::kUnknownObjectId);
}

// Looks an id up from inside a native call, where the calling script's world is current.
void FindById(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Isolate* isolate = info.GetIsolate();
  ES::World* world = ES::World::GetCurrent();
  // A missing argument converts to 0, and so does one whose conversion fails, so the lookup below
  // always gets a number.
  unsigned id = info[0]->Uint32Value(isolate->GetCurrentContext()).FromMaybe(0);
  ES::Value found = world->GetUniverse()->GetHeapProfiler()->FindObjectById(id);
  // When nothing is found the return value stays unset and the script sees undefined, which makes
  // its comparison with the target false.
  if (found.IsValued()) info.GetReturnValue().Set(found.GetInternalValue()->Get(isolate));
}

TEST_F(HeapProfilerTest, ObjectIdsFindTheirObjectsInTheCurrentWorld) {
  Valued("var target = { marker: 1 };");
  // The engine gives an object its id when the heap profiler first sees it, which this snapshot
  // brings about. Asked before that, GetObjectId could answer with the unknown id.
  Profiler()->TakeHeapSnapshot("ids");
  unsigned id = Profiler()->GetObjectId(Valued("target"));
  ASSERT_TRUE(Profiler()->IsObjectIdValid(id));
  // The id belongs to the object, not to the handle: evaluating the variable again gives the same
  // number.
  EXPECT_EQ(Profiler()->GetObjectId(Valued("target")), id);

  v8::Isolate* isolate = static_cast<ES::V8World*>(world)->GetIsolate();
  {
    // The order is V8's: take the lock, enter the isolate, open a handle scope for the locals,
    // then enter the context in which the function is created. Leaving the block undoes these in
    // reverse before the script runs.
    v8::Locker locker(isolate);
    v8::Isolate::Scope entered(isolate);
    v8::HandleScope handles(isolate);
    v8::Local<v8::Context> context = static_cast<ES::V8World*>(world)->GetContext();
    v8::Context::Scope inside(context);
    // ToLocalChecked and Check end the process on failure instead of failing the test, so a broken
    // setup can't pass unnoticed.
    context->Global()
        ->Set(context, v8::String::NewFromUtf8Literal(isolate, "findById"),
              v8::Function::New(context, FindById).ToLocalChecked())
        .Check();
  }
  // Strict equality shows that the lookup returned the very same object, not a copy with equal
  // members.
  EXPECT_EQ(Text(Valued("findById(" + std::to_string(id) + ") === target").ToString()), "true");
  // Outside any script no world is current.
  EXPECT_FALSE(Profiler()->FindObjectById(id).IsValued());
}

TEST_F(HeapProfilerTest, TrackingSurvivesSnapshots) {
  Profiler()->StartTrackingHeapObjects(true);
  // These hundred objects are allocated while tracking is on, so the trace has something to
  // record.
  Valued("var made = []; for (var i = 0; i < 100; ++i) made.push({ i: i });");
  ES::HeapSnapshot snapshot = Profiler()->TakeHeapSnapshot("tracked");
  // While tracking, the snapshot text carries the allocation trace tree the panel shows.
  MOXUnicodeString tracked = snapshot.ToJSON();
  // Tracking stops only after the first text has been made, since that text must hold the trace.
  // The same snapshot is serialized again below to show that it still gives a well-formed graph.
  Profiler()->StopTrackingHeapObjects();
  EXPECT_EQ(CheckJSON(tracked, kSnapshotCheck), "ok");
  EXPECT_EQ(CheckJSON(tracked, "function (s) { return s.trace_tree.length > 0; }"), "true");
  EXPECT_EQ(CheckJSON(snapshot.ToJSON(), kSnapshotCheck), "ok");
}

// Requires exactly these members in this order, each a whole number not below zero. The sizes must
// also nest: used above 0 and at most the total, and the total below the limit.
const char* const kStatisticsCheck = R"(function (s) {
  if (Object.keys(s).join() !== 'totalHeapSize,totalHeapSizeExecutable,totalPhysicalSize,usedHeapSize,heapSizeLimit')
    return 'members: ' + Object.keys(s);
  for (var k in s) if (!Number.isInteger(s[k]) || s[k] < 0) return k + ' is ' + s[k];
  if (!(s.usedHeapSize > 0 && s.usedHeapSize <= s.totalHeapSize && s.heapSizeLimit > s.totalHeapSize))
    return 'sizes ' + JSON.stringify(s);
  return 'ok';
})";

TEST_F(HeapProfilerTest, HeapStatisticsAreNamedByTheirFirstArgumentOrCounted) {
  ES::Array none = ES::Array::New(world);
  // An empty argument array counts as unnamed and takes number 1; the undefined first element
  // below is treated alike and takes number 2.
  EXPECT_EQ(ES::SaveHeapStatistics(none), nullptr);
  ES::Array undefinedFirst = ES::Array::New(world);
  undefinedFirst.Set(0u, ES::Value::NewUndefined(world));
  ES::SaveHeapStatistics(undefinedFirst);
  ES::Array named = ES::Array::New(world);
  named.Set(0u, "stats");
  // Only the first element names the file; a second one has no effect.
  named.Set(1u, "ignored");
  ES::SaveHeapStatistics(named);

  EXPECT_EQ(CheckFile("ESHeapStatistics_1.json", kStatisticsCheck), "ok");
  EXPECT_EQ(CheckFile("ESHeapStatistics_2.json", kStatisticsCheck), "ok");
  EXPECT_EQ(CheckFile("stats.json", kStatisticsCheck), "ok");
  // The named save didn't advance the counter, so there is no third numbered file.
  EXPECT_FALSE(Exists("ESHeapStatistics_3.json"));
}

TEST_F(HeapProfilerTest, HeapStatisticsIntoAMissingFolderAreLogged) {
  ES::Array named = ES::Array::New(world);
  named.Set(0u, "no/such/folder/stats");
  ES::SaveHeapStatistics(named);
  // The message is the one failed snapshot saves give, with the file's full path and the .json
  // ending already added.
  EXPECT_TRUE(log.Has(4, "ESHeapProfiler",
                      "Can not save profile " + OutPath("no/such/folder/stats.json") + " : its folder does not exist"));
  EXPECT_EQ(log.Texts().size(), 1u);
}

}  // namespace
}  // namespace EST
