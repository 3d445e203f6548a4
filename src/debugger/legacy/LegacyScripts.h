// What the legacy protocol tells about scripts, kept from the inspector's scriptParsed
// notifications: ids, names, offsets, and the source once asked for.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace ES {

class InspectorSession;

struct LegacyScript {
  int id = 0;
  std::string name;  // url or source URL; empty when unnamed
  int lineOffset = 0;
  int columnOffset = 0;
  int endLine = 0;
  int length = 0;  // characters
  int contextId = 0;
  // Compiled by the debugger itself (for an evaluation): no events tell of it.
  bool internal = false;
  // Compiled by eval or the Function constructor, called from evalFromScript at the given place.
  bool fromEval = false;
  int evalFromScript = 0;
  int evalFromLine = 0;
  int evalFromColumn = 0;
  bool sourceLoaded = false;
  std::u16string source;
  std::vector<int> lineStarts;  // character offset of each line of source

  int LineCount() const { return endLine - lineOffset + 1; }
};

class LegacyScripts {
 public:
  explicit LegacyScripts(InspectorSession& session) : session_(session) {}

  // Records a Debugger.scriptParsed notification; returns the script's id.
  int Add(const nlohmann::json& params, bool internal);
  LegacyScript* Find(int id);
  void Remove(int id) { scripts_.erase(id); }
  // The script with its source loaded, or null when unknown.
  LegacyScript* WithSource(int id);
  const std::map<int, LegacyScript>& All() const { return scripts_; }

  // Text of an absolute line, without its terminator; empty when out of range.
  std::string LineText(LegacyScript& script, int line);
  // Character offset of an absolute line and column; -1 when out of range.
  int Position(LegacyScript& script, int line, int column);
  // UTF-8 text of characters [from, to) of the source.
  std::string Slice(LegacyScript& script, int from, int to);

 private:
  InspectorSession& session_;
  std::map<int, LegacyScript> scripts_;
};

}  // namespace ES
