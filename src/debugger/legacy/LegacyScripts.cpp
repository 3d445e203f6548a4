/*
 * Keeps a table of scripts by id and answers questions about their text in the protocol's absolute
 * lines and columns. Add fills an entry from a notification without its source; WithSource fetches
 * the source on first use and builds the line table that LineText and Position index. Those two
 * therefore need a script that went through WithSource: before that the table is empty and they
 * return an empty string or -1. Offsets count UTF-16 units, while text is handed out as UTF-8.
 */
#include "debugger/legacy/LegacyScripts.h"

#include "debugger/inspector/InspectorSession.h"
#include "debugger/legacy/LegacyRequest.h"

namespace ES {

namespace {

std::string ToUtf8(const std::u16string& text, size_t from, size_t to) {
  v8_inspector::StringView view(reinterpret_cast<const uint16_t*>(text.data()) + from, to - from);
  return ::ES::ToUtf8(view);
}

}  // namespace

int LegacyScripts::Add(const nlohmann::json& params, bool internal) {
  LegacyScript script;
  script.internal = internal;
  ReadInt(params.value("scriptId", nlohmann::json()), script.id);
  script.name = params.value("url", std::string());
  script.lineOffset = params.value("startLine", 0);
  script.columnOffset = params.value("startColumn", 0);
  script.endLine = params.value("endLine", script.lineOffset);
  script.length = params.value("length", 0);
  script.contextId = params.value("executionContextId", 0);
  // The inspector reports the JavaScript caller of a compilation: there is one for eval and the
  // Function constructor, none for a script the host compiles (a nameless script, or one named
  // only by a sourceURL comment, compiled while script code runs counts as eval code).
  const nlohmann::json callers =
      params.value("stackTrace", nlohmann::json::object()).value("callFrames", nlohmann::json::array());
  if (callers.is_array() && !callers.empty() && (script.name.empty() || params.value("hasSourceURL", false))) {
    const nlohmann::json& caller = callers[0];
    script.fromEval = true;
    ReadInt(caller.value("scriptId", nlohmann::json()), script.evalFromScript);
    script.evalFromLine = caller.value("lineNumber", 0);
    script.evalFromColumn = caller.value("columnNumber", 0);
  }
  scripts_[script.id] = std::move(script);
  // Still valid after the move, since moving the struct merely copies its integers.
  return script.id;
}

LegacyScript* LegacyScripts::Find(int id) {
  auto found = scripts_.find(id);
  return found == scripts_.end() ? nullptr : &found->second;
}

LegacyScript* LegacyScripts::WithSource(int id) {
  LegacyScript* script = Find(id);
  if (!script || script->sourceLoaded) return script;
  // Set before the call, so a source that could not be fetched is not asked for again: the script
  // then keeps an empty text with one line.
  script->sourceLoaded = true;
  nlohmann::json result = session_.Call("Debugger.getScriptSource", {{"scriptId", std::to_string(id)}});
  if (result.is_object()) script->source = Utf8ToUtf16(result.value("scriptSource", std::string()));
  script->lineStarts.assign(1, 0);
  const std::u16string& source = script->source;
  for (size_t i = 0; i < source.size(); ++i) {
    char16_t c = source[i];
    // A CR LF pair ends one line, counted at the LF: "a\r\nb" gives line starts 0 and 3.
    if (c == u'\r' && i + 1 < source.size() && source[i + 1] == u'\n') continue;
    if (c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029) script->lineStarts.push_back(static_cast<int>(i + 1));
  }
  return script;
}

std::string LegacyScripts::LineText(LegacyScript& script, int line) {
  int local = line - script.lineOffset;
  if (local < 0 || local >= static_cast<int>(script.lineStarts.size())) return std::string();
  size_t from = script.lineStarts[local];
  size_t to =
      local + 1 < static_cast<int>(script.lineStarts.size()) ? script.lineStarts[local + 1] : script.source.size();
  // A loop, because a line may end in two characters, CR and LF.
  while (to > from && (script.source[to - 1] == u'\n' || script.source[to - 1] == u'\r' ||
                       script.source[to - 1] == 0x2028 || script.source[to - 1] == 0x2029))
    --to;
  return ToUtf8(script.source, from, to);
}

int LegacyScripts::Position(LegacyScript& script, int line, int column) {
  int local = line - script.lineOffset;
  if (local < 0 || local >= static_cast<int>(script.lineStarts.size())) return -1;
  // Only the script's first line is shifted by the column offset. With columnOffset 10, column 14
  // there is character 4, and column 5 falls before the script and becomes 0; on later lines the
  // column counts as given.
  if (local == 0) column -= script.columnOffset;
  return script.lineStarts[local] + (column > 0 ? column : 0);
}

std::string LegacyScripts::Slice(LegacyScript& script, int from, int to) {
  int size = static_cast<int>(script.source.size());
  if (from < 0) from = 0;
  if (to > size) to = size;
  // Also keeps ToUtf8 from getting a reversed range, whose unsigned length would wrap to a huge
  // number.
  if (to <= from) return std::string();
  return ToUtf8(script.source, from, to);
}

}  // namespace ES
