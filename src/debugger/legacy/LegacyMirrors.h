// The handle table of one pause (or one batch of requests handled while the isolate runs) and
// the mirrors of the legacy protocol written from it: values, scripts and contexts under integer
// handles, with the refs list of one message.
#pragma once

#include <deque>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

namespace ES {

class InspectorSession;
class LegacyScripts;

typedef nlohmann::ordered_json OJson;

// The object group the inspector keeps a pause's remote objects in.
extern const char kMirrorObjectGroup[];

struct MirrorOptions {
  bool inlineRefs = false;
  int maxStringLength = 80;  // -1: no limit
};

class MirrorTable {
 public:
  MirrorTable(InspectorSession& session, LegacyScripts& scripts) : session_(session), scripts_(scripts) {}

  // Forgets every ordinary handle (counting restarts at 0) and releases the remote objects.
  void Reset();

  // The handle of a value given as an inspector RemoteObject; equal primitives and the same
  // remote object share one. Transient values get a fresh negative handle.
  int AddRemote(const nlohmann::json& remote, bool transient = false);
  // A function known only by name and location (a call frame's function).
  int AddFunction(const std::string& name, int scriptId, int line, int column);
  int AddScript(int scriptId);
  int AddUndefined();
  bool Has(int handle) const;
  // The remote object behind a handle (null for scripts, contexts and frame functions).
  const nlohmann::json* Remote(int handle) const;
  // The legacy type of a handle's mirror ("object", "function", ...), empty when unknown.
  std::string TypeOf(int handle) const;
  // Text form of a handle's value.
  std::string TextOf(int handle);
  // The closure scopes of a function value, innermost first: legacy scope type and the scope's
  // object as the inspector reported it. Empty for other handles.
  const std::vector<std::pair<int, nlohmann::json>>& ClosureScopes(int handle);

 private:
  friend class MirrorWriter;
  enum class EKind { kValue, kFunction, kScript, kContext };
  struct Entry {
    EKind kind = EKind::kValue;
    nlohmann::json remote;  // kValue: the RemoteObject
    std::string name;       // kFunction
    int scriptId = 0;       // kFunction, kScript
    int line = 0, column = 0;
    int context = 0;  // kScript: handle of its context
    bool detailsLoaded = false;
    nlohmann::json properties;  // Runtime.getProperties result
    int constructorHandle = 0, protoHandle = 0, prototypeHandle = 0;
    std::string extraText;  // date ISO text; kFunction: the function's source text, once read
    bool scopesLoaded = false;
    std::vector<std::pair<int, nlohmann::json>> scopes;  // ClosureScopes
  };
  int Insert(Entry entry, const std::string& key, bool transient);
  Entry* Get(int handle);
  const Entry* Get(int handle) const;
  void LoadDetails(Entry& entry);
  std::string FunctionText(Entry& entry);

  InspectorSession& session_;
  LegacyScripts& scripts_;
  std::deque<Entry> entries_;        // handle = index; a deque keeps entries in place
  std::map<int, Entry> transients_;  // handles -1, -2, ...
  int nextTransient_ = -1;           // never reset
  std::map<std::string, int> keys_;  // identity of values already in the table
};

// Writes the mirrors of one message and collects its refs.
class MirrorWriter {
 public:
  MirrorWriter(MirrorTable& table, const MirrorOptions& options) : table_(table), options_(options) {}

  // {"ref":h} (or the inline form for values) and the mirror added to refs.
  OJson Ref(int handle);
  // The full mirror of a handle; its property values are added to refs.
  OJson Mirror(int handle, bool includeSource = false);
  // The refs collected so far, each without details.
  OJson Refs();

 private:
  OJson Serialize(int handle, bool details, bool includeSource);
  OJson ScriptMirror(MirrorTable::Entry& entry, int handle, bool includeSource);
  void ObjectMembers(MirrorTable::Entry& entry, OJson& mirror);
  OJson Properties(MirrorTable::Entry& entry, bool internal);
  OJson InlineRef(int handle);

  MirrorTable& table_;
  MirrorOptions options_;
  std::vector<int> refs_;
  std::set<int> seen_;
  bool closed_ = false;
};

// The legacy number of an inspector scope type ("global", "local", ...); -1 for one it lacks.
int LegacyScopeType(const std::string& type);
// Scopes whose objects are made afresh on each request: they get transient handles.
bool IsTransientScope(int type);

}  // namespace ES
