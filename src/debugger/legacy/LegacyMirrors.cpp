/*
 * Turns inspector remote objects, and functions, scripts and contexts known by id or place, into
 * the JSON mirrors of the legacy protocol. MirrorTable gives every item an integer handle and
 * fetches object details from the inspector on first need, caching them in the entry; MirrorWriter
 * reads those entries, writes mirrors and gathers the handles they mention. Mirror must run before
 * Refs, because Refs closes the list and then serializes what was gathered. Writing can itself add
 * entries to the table, so code here holds entry pointers across insertions. Handles stay good
 * until Reset empties the table.
 */
#include "debugger/legacy/LegacyMirrors.h"

#include <algorithm>
#include <cctype>
#include <climits>

#include "debugger/inspector/InspectorSession.h"
#include "debugger/legacy/FormalParameters.h"
#include "debugger/legacy/LegacyRequest.h"
#include "debugger/legacy/LegacyScripts.h"

namespace ES {

// Objects the inspector creates under this group name stay alive until MirrorTable::Reset releases
// the group, so calls whose result is kept in the table pass it.
const char kMirrorObjectGroup[] = "legacy-debug";

namespace {

// Cuts both the text of string mirrors and the sourceStart of script mirrors; the value of a
// string follows the writer's maxStringLength instead.
const int kTextLimit = 80;
const char kPrototypeSlot[] = "[[Prototype]]";

// Subtypes without a branch, such as array and date, come out as "object", so code that treats
// dates specially has to look at the subtype itself. Weak collections share the type of their
// strong counterparts.
std::string LegacyTypeOf(const nlohmann::json& remote) {
  std::string type = remote.value("type", std::string("undefined"));
  if (type != "object") return type;
  std::string subtype = remote.value("subtype", std::string());
  if (subtype == "null") return "null";
  if (subtype == "regexp" || subtype == "error" || subtype == "promise" || subtype == "generator" ||
      subtype == "iterator")
    return subtype;
  if (subtype == "map" || subtype == "weakmap") return "map";
  if (subtype == "set" || subtype == "weakset") return "set";
  return "object";
}

// The string cut to limit characters plus the length marker, as the protocol's texts show it.
std::string CutString(const std::string& text, int limit, bool* cut = nullptr) {
  // Length and limit count UTF-16 units, as JavaScript does, not UTF-8 bytes. With limit 80, a
  // string of 100 units becomes its first 80 followed by "... (length: 100)".
  std::u16string units = Utf8ToUtf16(text);
  if (cut) *cut = false;
  // A negative limit means no cutting, and a string exactly as long as the limit is returned whole
  // without a marker.
  if (limit < 0 || static_cast<int>(units.size()) <= limit) return text;
  if (cut) *cut = true;
  std::u16string head = units.substr(0, limit);
  v8_inspector::StringView view(reinterpret_cast<const uint16_t*>(head.data()), head.size());
  return ToUtf8(view) + "... (length: " + std::to_string(units.size()) + ")";
}

int StringLength(const std::string& text) { return static_cast<int>(Utf8ToUtf16(text).size()); }

// NaN, the infinities and -0 have no JSON number and arrive as unserializableValue. -0 is written
// as 0; the others become null in an inline reference but keep their text, such as "NaN", in a
// full mirror.
OJson NumberValue(const nlohmann::json& remote, bool forInline) {
  if (remote.contains("unserializableValue")) {
    std::string special = remote["unserializableValue"].get<std::string>();
    if (special == "-0") return 0;
    if (forInline) return nullptr;
    return special;
  }
  // The number passes from nlohmann::json to OJson by way of its JSON text; a remote without a
  // value counts as 0.
  return OJson::parse(remote.value("value", nlohmann::json(0)).dump());
}

// Drops the stack from an error's description: "Error: x\n    at f (a.js:1:2)" gives "Error: x".
// Line breaks within the message survive, since the search is for a break followed by an indented
// "at".
std::string ErrorText(const std::string& description) {
  size_t stack = description.find("\n    at ");
  return stack == std::string::npos ? description : description.substr(0, stack);
}

// Removes the flags by cutting after the last slash, which is the closing one because flags
// contain no slash: "/a\/b/gi" gives "/a\/b/". A description without a second slash is returned as
// it is.
std::string RegExpText(const std::string& description) {
  size_t last = description.rfind('/');
  return last == std::string::npos || last == 0 ? description : description.substr(0, last + 1);
}

// Has the shape in which the inspector reports null, so LegacyTypeOf answers "null" for it and
// AddRemote gives it the same key as other nulls of this form.
nlohmann::json NullRemote() { return {{"type", "object"}, {"subtype", "null"}, {"value", nullptr}}; }

}  // namespace

// The index in the table is the number sent to the client, so the order is part of the protocol:
// "closure" gives 3. The loop bound has to match the table's length. Unknown names give -1, which
// ClosureScopes uses to drop a scope.
int LegacyScopeType(const std::string& type) {
  static const char* const kTypes[] = {"global", "local",  "with", "closure", "catch",
                                       "block",  "script", "eval", "module"};
  for (int i = 0; i < 9; ++i)
    if (type == kTypes[i]) return i;
  return -1;
}

// The numbers are positions in LegacyScopeType's table: 1 is local, 3 is closure and 6 is script.
// They have to change together with that table.
bool IsTransientScope(int type) { return type == 1 || type == 3 || type == 6; }

// Invalidates every handle given out so far. Ordinary handles start again at 0, so an old one may
// later name a different item; nextTransient_ is left alone, so transient handles are not reused
// by this.
void MirrorTable::Reset() {
  // With nothing in either container the release call to the inspector is skipped.
  if (!entries_.empty() || !transients_.empty())
    session_.Call("Runtime.releaseObjectGroup", {{"objectGroup", std::string(kMirrorObjectGroup)}});
  entries_.clear();
  transients_.clear();
  keys_.clear();
}

// Stores an entry under one of two numbering schemes, which Get tells apart by sign. Ordinary
// entries get their index in entries_ and are shared through the key; transient ones count
// downwards and are never shared, so their key is ignored.
int MirrorTable::Insert(Entry entry, const std::string& key, bool transient) {
  if (transient) {
    int handle = nextTransient_--;
    transients_[handle] = std::move(entry);
    return handle;
  }
  // A known key returns the existing handle and drops the new entry, which keeps details already
  // loaded for the old one. An empty key means the entry cannot be shared.
  if (!key.empty()) {
    auto found = keys_.find(key);
    if (found != keys_.end()) return found->second;
  }
  // The handle is the position in entries_, so single entries must not be removed or reordered.
  int handle = static_cast<int>(entries_.size());
  entries_.push_back(std::move(entry));
  if (!key.empty()) keys_[key] = handle;
  return handle;
}

// Objects are keyed by objectId, so one object reported under two ids gets two handles. Primitives
// are keyed by their content: the string a has the key pstring"a", and equal primitives of the
// same form share one handle. The leading letter keeps these keys apart from those of functions,
// scripts and contexts.
int MirrorTable::AddRemote(const nlohmann::json& remote, bool transient) {
  Entry entry;
  entry.remote = remote;
  std::string key;
  if (remote.contains("objectId")) {
    key = "o" + remote["objectId"].get<std::string>();
  } else {
    key = "p" + remote.value("type", std::string()) + remote.value("subtype", std::string()) +
          remote.value("unserializableValue", std::string()) + remote.value("value", nlohmann::json()).dump() +
          remote.value("description", std::string());
  }
  return Insert(std::move(entry), key, transient);
}

int MirrorTable::AddFunction(const std::string& name, int scriptId, int line, int column) {
  Entry entry;
  entry.kind = EKind::kFunction;
  entry.name = name;
  entry.scriptId = scriptId;
  entry.line = line;
  entry.column = column;
  return Insert(std::move(entry),
                "f" + name + ":" + std::to_string(scriptId) + ":" + std::to_string(line) + ":" + std::to_string(column),
                false);
}

// A script unknown to scripts_ still gets an entry, with its context keyed as id 0; ScriptMirror
// and TextOf cope with the absent script.
int MirrorTable::AddScript(int scriptId) {
  auto found = keys_.find("s" + std::to_string(scriptId));
  if (found != keys_.end()) return found->second;
  LegacyScript* script = scripts_.Find(scriptId);
  Entry context;
  context.kind = EKind::kContext;
  // The context is inserted first because the script entry stores its handle. Scripts with the
  // same contextId share one context entry.
  int contextHandle = Insert(std::move(context), "c" + std::to_string(script ? script->contextId : 0), false);
  Entry entry;
  entry.kind = EKind::kScript;
  entry.scriptId = scriptId;
  entry.context = contextHandle;
  return Insert(std::move(entry), "s" + std::to_string(scriptId), false);
}

int MirrorTable::AddUndefined() { return AddRemote({{"type", "undefined"}}); }

// Accepts whatever number a client sends: negative handles are looked up among the transients,
// others by index, and an unknown one gives nullptr.
const MirrorTable::Entry* MirrorTable::Get(int handle) const {
  if (handle < 0) {
    auto found = transients_.find(handle);
    return found == transients_.end() ? nullptr : &found->second;
  }
  return handle < static_cast<int>(entries_.size()) ? &entries_[handle] : nullptr;
}

MirrorTable::Entry* MirrorTable::Get(int handle) {
  return const_cast<Entry*>(static_cast<const MirrorTable*>(this)->Get(handle));
}

bool MirrorTable::Has(int handle) const { return Get(handle) != nullptr; }

// Functions known by place, scripts and contexts have no remote object, so their handles give
// nullptr just as unknown ones do.
const nlohmann::json* MirrorTable::Remote(int handle) const {
  const Entry* entry = Get(handle);
  return entry && entry->kind == EKind::kValue ? &entry->remote : nullptr;
}

// An unknown handle gives an empty type, which InlineRef passes on unchanged.
std::string MirrorTable::TypeOf(int handle) const {
  const Entry* entry = Get(handle);
  if (!entry) return std::string();
  switch (entry->kind) {
    case EKind::kFunction:
      return "function";
    case EKind::kScript:
      return "script";
    case EKind::kContext:
      return "context";
    default:
      return LegacyTypeOf(entry->remote);
  }
}

// Gives the one-line text of a mirror. This is not always a plain lookup: a date or a function
// known by place may need inspector calls the first time, after which the entry's extraText
// answers.
std::string MirrorTable::TextOf(int handle) {
  Entry* entry = Get(handle);
  if (!entry) return std::string();
  if (entry->kind == EKind::kFunction) return FunctionText(*entry);
  if (entry->kind == EKind::kContext) return "#<ContextMirror>";
  if (entry->kind == EKind::kScript) {
    LegacyScript* script = scripts_.Find(entry->scriptId);
    if (!script) return "undefined (lines: 0)";
    std::string name = script->name.empty() ? "undefined" : script->name;
    // A script that starts inside a larger document shows its line range, one at the top its line
    // count: 5 lines at offset 10 give "(lines: 10-14)", at offset 0 "(lines: 5)".
    if (script->lineOffset > 0)
      return name + " (lines: " + std::to_string(script->lineOffset) + "-" +
             std::to_string(script->lineOffset + script->LineCount() - 1) + ")";
    return name + " (lines: " + std::to_string(script->LineCount()) + ")";
  }
  const nlohmann::json& remote = entry->remote;
  std::string type = LegacyTypeOf(remote);
  std::string description = remote.value("description", std::string());
  if (type == "undefined" || type == "null") return type;
  if (type == "boolean") return remote.value("value", false) ? "true" : "false";
  // Numbers use the description and not the value, so that NaN and the infinities, which carry no
  // JSON value, still have a text.
  if (type == "number" || type == "symbol" || type == "bigint") return description;
  if (type == "string") return CutString(remote.value("value", std::string()), kTextLimit);
  if (type == "function") return description;
  if (type == "error") return ErrorText(description);
  if (type == "regexp") return RegExpText(description);
  // LegacyTypeOf reports dates as "object", so they are caught here before the class name is used.
  // LoadDetails leaves the ISO text in extraText.
  if (remote.value("subtype", std::string()) == "date") {
    LoadDetails(*entry);
    return entry->extraText;
  }
  return "#<" + remote.value("className", std::string("Object")) + ">";
}

// Returns the scopes of a function's closure chain as pairs of legacy type and remote object, in
// the order the inspector lists them. Other handles, including functions known by place only, give
// the shared empty list. The reference points into the entry and ends with Reset.
const std::vector<std::pair<int, nlohmann::json>>& MirrorTable::ClosureScopes(int handle) {
  static const std::vector<std::pair<int, nlohmann::json>> kNone;
  Entry* entry = Get(handle);
  if (!entry || entry->kind != EKind::kValue || LegacyTypeOf(entry->remote) != "function") return kNone;
  LoadDetails(*entry);
  if (entry->scopesLoaded) return entry->scopes;
  // Set before the calls, so a lookup that fails leaves an empty list and is not repeated.
  entry->scopesLoaded = true;
  for (const nlohmann::json& internal : entry->properties.value("internalProperties", nlohmann::json::array())) {
    if (internal.value("name", std::string()) != "[[Scopes]]") continue;
    nlohmann::json list =
        session_.Call("Runtime.getProperties",
                      {{"objectId", internal["value"].value("objectId", std::string())}, {"ownProperties", true}});
    if (!list.is_object()) break;
    for (const nlohmann::json& item : list.value("result", nlohmann::json::array())) {
      // Items of the list that are not objects, such as a length, cannot be scopes.
      if (!item.contains("value") || !item["value"].contains("objectId")) continue;
      // The inspector names a function's scopes in its descriptions: "Closure (outer)", "Script".
      std::string description = item["value"].value("description", std::string());
      // "Closure (outer)" is reduced to "Closure" and then to "closure", type 3. Without " (" the
      // whole description is kept, so "Script" becomes "script", type 6.
      std::string kind = description.substr(0, description.find(" ("));
      std::transform(kind.begin(), kind.end(), kind.begin(), [](unsigned char c) { return std::tolower(c); });
      // The inspector's words for a with scope differ from the table's "with". Kinds the table
      // lacks are left out, so the indexes Serialize writes count recognized scopes and not the
      // inspector's items.
      int type = LegacyScopeType(kind == "with block" ? "with" : kind);
      if (type >= 0) entry->scopes.emplace_back(type, item["value"]);
    }
  }
  return entry->scopes;
}

std::string MirrorTable::FunctionText(Entry& entry) {
  // The text is kept even when it is the fallback below, so a function whose source could not be
  // read is not looked up again.
  if (!entry.extraText.empty()) return entry.extraText;
  // A frame's function is known by its place only: its text runs from its head to the end the
  // engine gives as its last break location (a return just before a block body's closing brace).
  LegacyScript* script = scripts_.WithSource(entry.scriptId);
  // Negative without a usable place; the parameters are then not read from the source.
  int position = script ? scripts_.Position(*script, entry.line, entry.column) : -1;
  FormalParameters parameters =
      position >= 0 ? ReadFormalParameters(script->source, static_cast<size_t>(position)) : FormalParameters();
  nlohmann::json breaks;
  if (parameters.found)
    breaks = session_.Call(
        "Debugger.getPossibleBreakpoints",
        {{"start",
          {{"scriptId", std::to_string(entry.scriptId)}, {"lineNumber", entry.line}, {"columnNumber", entry.column}}},
         {"restrictToFunction", true}});
  // A failed or skipped call counts as an empty list and leads to the fallback text.
  nlohmann::json locations =
      breaks.is_object() ? breaks.value("locations", nlohmann::json::array()) : nlohmann::json::array();
  if (!locations.empty() && locations.back().value("type", std::string()) == "return") {
    int end =
        scripts_.Position(*script, locations.back().value("lineNumber", 0), locations.back().value("columnNumber", 0));
    // Moves from the return location to just past the brace, since Slice's end is exclusive: with
    // the brace at offset 40 the location is 39, so end becomes 41.
    if (end >= 0 && parameters.blockBody) end += 2;
    // The end must lie after the head and within the source, and a block body must really end in a
    // brace there; otherwise the guess is dropped in favour of the fallback.
    if (end > position && end <= static_cast<int>(script->source.size()) &&
        (!parameters.blockBody || script->source[end - 1] == u'}'))
      entry.extraText = scripts_.Slice(*script, static_cast<int>(FunctionTextStart(script->source, position)), end);
  }
  if (entry.extraText.empty()) entry.extraText = "function " + entry.name + "()";
  return entry.extraText;
}

// Fills the entry's properties, its constructor, proto and prototype handles and, for dates,
// extraText. Values without an objectId have no details and are left untouched. The flag is set
// before the inspector is asked, so each entry is tried once, even if the calls fail.
void MirrorTable::LoadDetails(Entry& entry) {
  if (entry.detailsLoaded || entry.kind != EKind::kValue || !entry.remote.contains("objectId")) return;
  entry.detailsLoaded = true;
  std::string objectId = entry.remote["objectId"].get<std::string>();
  entry.properties = session_.Call("Runtime.getProperties", {{"objectId", objectId}, {"ownProperties", true}});
  // Readers call value() on the properties, which throws on anything but an object, so a failed
  // call is stored as an empty one.
  if (!entry.properties.is_object()) entry.properties = nlohmann::json::object();
  // A constructor is usually inherited and so absent from the own properties; it is read by
  // running a function on the object. That read can hit a getter of the program, hence the catch,
  // which makes a throwing one count as undefined.
  nlohmann::json constructor =
      session_.Call("Runtime.callFunctionOn",
                    {{"objectId", objectId},
                     {"functionDeclaration", "function() { try { return this.constructor; } catch (e) {} }"},
                     {"objectGroup", std::string(kMirrorObjectGroup)},
                     {"silent", true}});
  // toISOString throws for a date without a valid time, and the catch turns that into the text
  // "Invalid Date".
  if (entry.remote.value("subtype", std::string()) == "date") {
    nlohmann::json iso =
        session_.Call("Runtime.callFunctionOn",
                      {{"objectId", objectId},
                       {"functionDeclaration",
                        "function() { try { return this.toISOString(); } catch (e) { return 'Invalid Date'; } }"},
                       {"returnByValue", true},
                       {"silent", true}});
    entry.extraText = iso.is_object() ? iso["result"].value("value", std::string()) : std::string();
  }
  // Adding to the table keeps entry where it is: a deque and a map never move their elements.
  nlohmann::json proto = NullRemote();
  // An object without an own prototype property shows undefined here, whereas a missing proto
  // shows null.
  nlohmann::json prototype = {{"type", "undefined"}};
  for (const nlohmann::json& property : entry.properties.value("result", nlohmann::json::array())) {
    std::string name = property.value("name", std::string());
    if (name == "__proto__" && property.contains("value")) proto = property["value"];
    if (name == "prototype" && property.contains("value")) prototype = property["value"];
  }
  // The inspector reports the real prototype as an internal property.
  for (const nlohmann::json& internal : entry.properties.value("internalProperties", nlohmann::json::array()))
    if (internal.value("name", std::string()) == kPrototypeSlot && internal.contains("value"))
      proto = internal["value"];
  nlohmann::json constructorRemote = constructor.is_object() && constructor.contains("result")
                                         ? constructor["result"]
                                         : nlohmann::json({{"type", "undefined"}});
  // These calls add entries without loading their details, so the prototype chain is followed one
  // step and not to its end.
  entry.constructorHandle = AddRemote(constructorRemote);
  entry.protoHandle = AddRemote(proto);
  entry.prototypeHandle = AddRemote(prototype);
}

// Writes a reference and, if it is not inlined, notes the handle so that Refs delivers its mirror.
OJson MirrorWriter::Ref(int handle) {
  std::string type = table_.TypeOf(handle);
  // Inline references are not listed in refs; scripts and contexts always are.
  if (options_.inlineRefs && type != "script" && type != "context") return InlineRef(handle);
  // seen_ lets a handle into the list once however often it is mentioned. After Refs has set
  // closed_, nothing more is added.
  if (!closed_ && seen_.insert(handle).second) refs_.push_back(handle);
  return OJson{{"ref", handle}};
}

// Writes a reference that carries enough of the value to be displayed without a further lookup. An
// unknown handle gets its number and an empty type.
OJson MirrorWriter::InlineRef(int handle) {
  OJson ref{{"ref", handle}};
  std::string type = table_.TypeOf(handle);
  ref["type"] = type;
  MirrorTable::Entry* entry = table_.Get(handle);
  if (!entry) return ref;
  if (entry->kind == MirrorTable::EKind::kFunction) {
    ref["name"] = entry->name;
    ref["inferredName"] = entry->name;
    ref["scriptId"] = entry->scriptId;
    return ref;
  }
  const nlohmann::json& remote = entry->remote;
  if (type == "null")
    ref["value"] = nullptr;
  else if (type == "boolean")
    ref["value"] = remote.value("value", false);
  else if (type == "number")
    ref["value"] = NumberValue(remote, true);
  else if (type == "string")
    ref["value"] = CutString(remote.value("value", std::string()), options_.maxStringLength);
  else if (type == "symbol")
    ref["description"] = remote.value("description", std::string());
  else if (type == "function") {
    // The name is an own property of the function and not part of its remote object, so even a
    // short reference to a function may cost inspector calls the first time. Without a name value
    // the field stays empty.
    table_.LoadDetails(*entry);
    ref["name"] = "";
    for (const nlohmann::json& property : entry->properties.value("result", nlohmann::json::array()))
      if (property.value("name", std::string()) == "name" && property.contains("value"))
        ref["name"] = property["value"].value("value", std::string());
    ref["inferredName"] = "";
    for (const nlohmann::json& internal : entry->properties.value("internalProperties", nlohmann::json::array()))
      if (internal.value("name", std::string()) == "[[FunctionLocation]]") {
        int scriptId = 0;
        if (ReadInt(internal["value"]["value"].value("scriptId", nlohmann::json()), scriptId))
          ref["scriptId"] = scriptId;
      }
  } else if (type == "error" || type == "regexp")
    ref["value"] = table_.TextOf(handle);
  else if (type == "object")
    ref["className"] = remote.value("className", std::string("Object"));
  // Types without a branch above, such as undefined, bigint, map or promise, carry just the handle
  // and the type.
  return ref;
}

// Writes the mirror a request asked for, with details on, so the values of its properties are
// queued for Refs as well.
OJson MirrorWriter::Mirror(int handle, bool includeSource) { return Serialize(handle, true, includeSource); }

// Closing the list first keeps it from growing while it is serialized, so refs reach one level:
// for an object a whose property holds b, b is delivered, but the values of b's own properties are
// named by handle only. The writer stays closed afterwards.
OJson MirrorWriter::Refs() {
  OJson refs = OJson::array();
  closed_ = true;
  for (size_t i = 0; i < refs_.size(); ++i) refs.push_back(Serialize(refs_[i], false, false));
  return refs;
}

// Needs the entry's properties loaded, which Serialize ensures by calling ObjectMembers first.
// With details the values are queued for Refs.
OJson MirrorWriter::Properties(MirrorTable::Entry& entry, bool details) {
  OJson properties = OJson::array();
  nlohmann::json list = entry.properties.value("result", nlohmann::json::array());
  for (const nlohmann::json& property : list) {
    std::string name = property.value("name", std::string());
    // The prototype is already given as protoObject.
    if (name == "__proto__") continue;
    // Getters are not run: an accessor's value is shown as undefined and its kind by propertyType
    // 3.
    bool accessor = property.contains("get") || property.contains("set");
    int valueHandle =
        accessor || !property.contains("value") ? table_.AddUndefined() : table_.AddRemote(property["value"]);
    OJson item;
    // Properties keyed by a symbol are written without a name.
    if (!property.contains("symbol")) item["name"] = name;
    // The inline form leaves out attributes and propertyType. InlineRef does not queue handles, so
    // that is done here.
    if (options_.inlineRefs) {
      bool listed = !closed_ && details;
      item["value"] = InlineRef(valueHandle);
      if (listed && seen_.insert(valueHandle).second) refs_.push_back(valueHandle);
      properties.push_back(item);
      continue;
    }
    int attributes = 0;
    // An accessor counts as writable when it has a setter; the inspector can report a missing one
    // as a value of type undefined. A data property without the flag counts as writable.
    bool writable = accessor ? property.contains("set") && property["set"].value("type", std::string()) != "undefined"
                             : property.value("writable", true);
    // The bits mark restrictions: 1 for read-only, 2 for not enumerable, 4 for not configurable. A
    // function's length is read-only and not enumerable but configurable, so it gets 3. An
    // unrestricted property has no attributes field.
    if (!writable) attributes |= 1;
    if (!property.value("enumerable", true)) attributes |= 2;
    if (!property.value("configurable", true)) attributes |= 4;
    if (attributes) item["attributes"] = attributes;
    item["propertyType"] = accessor ? 3 : 0;
    item["ref"] = valueHandle;
    if (!closed_ && details && seen_.insert(valueHandle).second) refs_.push_back(valueHandle);
    properties.push_back(item);
  }
  return properties;
}

// Loads the details before using the three handles, which hold nothing meaningful until then.
// Going through Ref also queues their mirrors.
void MirrorWriter::ObjectMembers(MirrorTable::Entry& entry, OJson& mirror) {
  table_.LoadDetails(entry);
  mirror["className"] = entry.remote.value("className", std::string("Object"));
  mirror["constructorFunction"] = Ref(entry.constructorHandle);
  mirror["protoObject"] = Ref(entry.protoHandle);
  mirror["prototypeObject"] = Ref(entry.prototypeHandle);
}

OJson MirrorWriter::ScriptMirror(MirrorTable::Entry& entry, int handle, bool includeSource) {
  OJson mirror;
  mirror["handle"] = handle;
  mirror["type"] = "script";
  LegacyScripts& scripts = table_.scripts_;
  // If the script can't be found the mirror is still written, with zero offsets and line count and
  // without name, source or sourceLength.
  LegacyScript* script = scripts.WithSource(entry.scriptId);
  if (script && !script->name.empty()) mirror["name"] = script->name;
  mirror["id"] = entry.scriptId;
  mirror["lineOffset"] = script ? script->lineOffset : 0;
  mirror["columnOffset"] = script ? script->columnOffset : 0;
  mirror["lineCount"] = script ? script->LineCount() : 0;
  if (script) {
    if (includeSource)
      mirror["source"] = scripts.Slice(*script, 0, static_cast<int>(script->source.size()));
    else
      mirror["sourceStart"] = scripts.Slice(*script, 0, kTextLimit);
    // Gives the full length even when just sourceStart is sent, so a client can tell that the
    // start is not the whole.
    mirror["sourceLength"] = static_cast<int>(script->source.size());
  }
  mirror["scriptType"] = 2;
  bool fromEval = script && script->fromEval;
  mirror["compilationType"] = fromEval ? 1 : 0;
  if (fromEval) {
    // Entries stay where they are while the table grows (a deque).
    LegacyScript* caller = scripts.Find(script->evalFromScript);
    // The script that called eval may no longer be known; the reference then leads to undefined
    // and no location is written.
    mirror["evalFromScript"] = Ref(caller ? table_.AddScript(caller->id) : table_.AddUndefined());
    if (caller) mirror["evalFromLocation"] = OJson{{"line", script->evalFromLine}, {"column", script->evalFromColumn}};
  }
  mirror["context"] = Ref(entry.context);
  mirror["text"] = table_.TextOf(handle);
  return mirror;
}

// Writes the mirror for any kind of handle. details is true for the mirror asked for and false for
// those Refs adds, and decides whether property values are queued. includeSource matters to
// scripts alone.
OJson MirrorWriter::Serialize(int handle, bool details, bool includeSource) {
  MirrorTable::Entry* entry = table_.Get(handle);
  // A handle that is unknown, for example after a Reset, is answered with an undefined mirror
  // instead of a failure.
  if (!entry) return OJson{{"handle", handle}, {"type", "undefined"}, {"text", "undefined"}};
  if (entry->kind == MirrorTable::EKind::kScript) return ScriptMirror(*entry, handle, includeSource);
  if (entry->kind == MirrorTable::EKind::kContext)
    return OJson{{"handle", handle}, {"type", "context"}, {"text", "#<ContextMirror>"}};
  OJson mirror;
  mirror["handle"] = handle;
  // A function known by place has no remote object to inspect, so its scopes and properties are
  // empty lists and its text comes from the script's source. Without the script the fields for its
  // place are left out.
  if (entry->kind == MirrorTable::EKind::kFunction) {
    mirror["type"] = "function";
    mirror["className"] = "Function";
    mirror["name"] = entry->name;
    mirror["inferredName"] = entry->name;
    mirror["resolved"] = true;
    mirror["source"] = table_.TextOf(handle);
    LegacyScript* script = table_.scripts_.WithSource(entry->scriptId);
    if (script) {
      mirror["script"] = Ref(table_.AddScript(entry->scriptId));
      mirror["scriptId"] = entry->scriptId;
      mirror["position"] = table_.scripts_.Position(*script, entry->line, entry->column);
      mirror["line"] = entry->line;
      mirror["column"] = entry->column;
    }
    mirror["scopes"] = OJson::array();
    mirror["properties"] = OJson::array();
    mirror["text"] = table_.TextOf(handle);
    return mirror;
  }
  const nlohmann::json remote = entry->remote;
  std::string type = LegacyTypeOf(remote);
  mirror["type"] = type;
  if (type == "boolean") {
    mirror["value"] = remote.value("value", false);
  } else if (type == "number") {
    mirror["value"] = NumberValue(remote, false);
  } else if (type == "bigint") {
    // Sent as text, since a JSON number could lose digits of a bigint.
    mirror["value"] = remote.value("description", std::string());
  } else if (type == "string") {
    std::string value = remote.value("value", std::string());
    bool cut = false;
    mirror["value"] = CutString(value, options_.maxStringLength, &cut);
    // The range fields appear only on a cut string: with a limit of 80 they are 0 and 80, while
    // length below still gives the full size.
    if (cut) {
      mirror["fromIndex"] = 0;
      mirror["toIndex"] = options_.maxStringLength;
    }
    mirror["length"] = StringLength(value);
  } else if (type == "symbol") {
    mirror["description"] = remote.value("description", std::string());
  } else if (type == "map" || type == "set" || type == "iterator") {
  } else if (type != "undefined" && type != "null") {
    // Has to come before the reads below, as it loads the properties, internal properties and date
    // text they use.
    ObjectMembers(*entry, mirror);
    entry = table_.Get(handle);
    if (remote.value("subtype", std::string()) == "date") mirror["value"] = entry->extraText;
    nlohmann::json internals = entry->properties.value("internalProperties", nlohmann::json::array());
    if (type == "function") {
      std::string name;
      for (const nlohmann::json& property : entry->properties.value("result", nlohmann::json::array()))
        if (property.value("name", std::string()) == "name" && property.contains("value"))
          name = property["value"].value("value", std::string());
      mirror["name"] = name;
      mirror["resolved"] = true;
      mirror["source"] = remote.value("description", std::string());
      for (const nlohmann::json& internal : internals) {
        // The place of a function comes from this internal property. If it is absent or its script
        // id can't be read, the mirror has no script, position, line or column.
        if (internal.value("name", std::string()) != "[[FunctionLocation]]") continue;
        const nlohmann::json location = internal["value"].value("value", nlohmann::json::object());
        int scriptId = 0, line = location.value("lineNumber", 0), column = location.value("columnNumber", 0);
        if (!ReadInt(location.value("scriptId", nlohmann::json()), scriptId)) continue;
        LegacyScript* script = table_.scripts_.WithSource(scriptId);
        mirror["script"] = Ref(table_.AddScript(scriptId));
        mirror["scriptId"] = scriptId;
        // A script whose source is not available gives position 0, while line and column are still
        // written.
        mirror["position"] = script ? table_.scripts_.Position(*script, line, column) : 0;
        mirror["line"] = line;
        mirror["column"] = column;
      }
      OJson scopes = OJson::array();
      int index = 0;
      // The index is the place in the list from ClosureScopes, starting at 0 with the first scope
      // listed.
      for (const auto& scope : table_.ClosureScopes(handle))
        scopes.push_back(OJson{{"type", scope.first}, {"index", index++}});
      mirror["scopes"] = scopes;
      entry = table_.Get(handle);
    } else if (type == "promise") {
      for (const nlohmann::json& internal : internals) {
        std::string name = internal.value("name", std::string());
        if (name == "[[PromiseState]]") {
          std::string state = internal["value"].value("value", std::string("pending"));
          // The legacy protocol says "resolved" where the inspector says "fulfilled"; pending and
          // rejected keep their names.
          mirror["status"] = state == "fulfilled" ? "resolved" : state;
        }
      }
      for (const nlohmann::json& internal : internals)
        if (internal.value("name", std::string()) == "[[PromiseResult]]")
          mirror["promiseValue"] = Ref(table_.AddRemote(internal["value"]));
    } else if (type == "generator") {
      for (const nlohmann::json& internal : internals)
        if (internal.value("name", std::string()) == "[[GeneratorState]]")
          mirror["status"] = internal["value"].value("value", std::string("suspended"));
    }
    entry = table_.Get(handle);
    mirror["properties"] = Properties(*entry, details);
    OJson internalList = OJson::array();
    for (const nlohmann::json& internal : internals) {
      // The prototype is already given as protoObject, so its slot is not repeated here.
      if (!internal.contains("value") || internal.value("name", std::string()) == kPrototypeSlot) continue;
      // Tests for a prefix: subtypes starting with "internal#" mark the inspector's own
      // constructs, such as a function's location and scope list, which are not values of the
      // program.
      if (internal["value"].value("subtype", std::string()).rfind("internal#", 0) == 0) continue;
      int valueHandle = table_.AddRemote(internal["value"]);
      OJson item{{"name", internal.value("name", std::string())}};
      if (options_.inlineRefs)
        item["value"] = InlineRef(valueHandle);
      else
        item["ref"] = valueHandle;
      // InlineRef and the plain handle don't queue anything, so the value is queued here, for the
      // requested mirror only.
      if (!closed_ && details && seen_.insert(valueHandle).second) refs_.push_back(valueHandle);
      internalList.push_back(item);
    }
    if (!internalList.empty()) mirror["internalProperties"] = internalList;
  }
  // Comes last and applies to every type that reaches this point; a map, for instance, gets
  // "#<Map>".
  mirror["text"] = table_.TextOf(handle);
  return mirror;
}

}  // namespace ES
