// Request texts of the debug commands.
#include <cstdio>
#include <string>

#include "ES/DebugCommands.h"
#include "common/ESLog.h"

namespace ES {

namespace {

// A JSON string literal of text (UTF-8 passes through unchanged).
MOXUnicodeString QuotedText(const char* text) {
  std::string quoted = "\"";
  for (const char* c = text; *c; ++c) {
    unsigned char byte = static_cast<unsigned char>(*c);
    if (byte == '\\' || byte == '"') {
      quoted += '\\';
      quoted += *c;
    } else if (byte < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", byte);
      quoted += escape;
    } else {
      quoted += *c;
    }
  }
  quoted += '"';
  return MOXUnicodeString(quoted.c_str());
}

}  // namespace

MOXUnicodeString DebugCommand::GetJSONCommand() const {
  MOXUnicodeString text("{\"seq\":0,\"type\":\"request\",\"command\":\"");
  AppendText(text, GetCommand());
  AppendText(text, "\"");
  if (!arguments.IsEmpty()) {
    AppendText(text, ",\"arguments\":{");
    AppendText(text, arguments);
    AppendText(text, "}");
  }
  AppendText(text, "}");
  return text;
}

void DebugCommand::AddMember(const MOXUnicodeString& name, const MOXUnicodeString& valueText) {
  if (!arguments.IsEmpty()) AppendText(arguments, ",");
  AppendText(arguments, QuotedText(name.ConvertToChar()));
  AppendText(arguments, ":");
  AppendText(arguments, valueText);
}

void DebugCommand::AddArgument(const MOXUnicodeString& name, int value) {
  MOXUnicodeString text;
  AppendInt(text, value);
  AddMember(name, text);
}

void DebugCommand::AddArgument(const MOXUnicodeString& name, unsigned int value) {
  MOXUnicodeString text;
  AppendUnsigned(text, value);
  AddMember(name, text);
}

void DebugCommand::AddArgument(const MOXUnicodeString& name, const char* value) {
  AddMember(name, QuotedText(value ? value : ""));
}

void DebugCommand::AddArgument(const MOXUnicodeString& name, bool value) { AddMember(name, value ? "true" : "false"); }

void DebugCommand::AddArgument(const MOXUnicodeString& name, const std::vector<int>& value) {
  MOXUnicodeString text("[");
  for (size_t i = 0; i < value.size(); ++i) {
    if (i) AppendText(text, ",");
    AppendInt(text, value[i]);
  }
  AppendText(text, "]");
  AddMember(name, text);
}

AddBreakpointCommand::AddBreakpointCommand(const MOXUnicodeString& target, int line, int column,
                                           const MOXUnicodeString& condition) {
  AddArgument("type", "script");
  AddArgument("line", line);
  AddArgument("column", column);
  if (!condition.IsEmpty()) AddArgument("condition", condition.ConvertToChar());
  AddArgument("target", target.ConvertToChar());
}
const char* AddBreakpointCommand::GetCommand() const { return "setbreakpoint"; }

BacktraceCommand::BacktraceCommand() {
  AddArgument("fromFrame", 0);
  AddArgument("toFrame", 10);
  AddArgument("inlineRefs", true);
}
const char* BacktraceCommand::GetCommand() const { return "backtrace"; }

BreakOnExceptionCommand::BreakOnExceptionCommand(bool enabled) {
  AddArgument("type", "all");
  AddArgument("enabled", enabled);
}
const char* BreakOnExceptionCommand::GetCommand() const { return "setexceptionbreak"; }

ChangeBreakpointCommand::ChangeBreakpointCommand(int breakpoint, bool enabled, const MOXUnicodeString& condition,
                                                 int ignoreCount) {
  AddArgument("breakpoint", breakpoint);
  AddArgument("enabled", enabled);
  AddArgument("condition", condition.ConvertToChar());
  AddArgument("ignoreCount", ignoreCount);
}
const char* ChangeBreakpointCommand::GetCommand() const { return "changebreakpoint"; }

const char* ContinueCommand::GetCommand() const { return "continue"; }
StepIntoCommand::StepIntoCommand() { AddArgument("stepaction", "in"); }
StepOverCommand::StepOverCommand() { AddArgument("stepaction", "next"); }
StepOutCommand::StepOutCommand() { AddArgument("stepaction", "out"); }

DeleteBreakpointCommand::DeleteBreakpointCommand(int breakpoint) { AddArgument("breakpoint", breakpoint); }
const char* DeleteBreakpointCommand::GetCommand() const { return "clearbreakpoint"; }

const char* DisconnectCommand::GetCommand() const { return "disconnect"; }

EvaluateCommand::EvaluateCommand(const MOXUnicodeString& expression, unsigned int frame) {
  if (frame != kGlobal)
    AddArgument("frame", static_cast<int>(frame));
  else
    AddArgument("global", true);
  AddArgument("disable_break", true);
  AddArgument("expression", expression.ConvertToChar());
}
const char* EvaluateCommand::GetCommand() const { return "evaluate"; }

GarbageCollectCommand::GarbageCollectCommand() { AddArgument("type", "all"); }
const char* GarbageCollectCommand::GetCommand() const { return "gc"; }

const char* ListBreakpointsCommand::GetCommand() const { return "listbreakpoints"; }

LookupCommand::LookupCommand(const std::vector<int>& handles) { AddArgument("handles", handles); }
const char* LookupCommand::GetCommand() const { return "lookup"; }

const char* PauseCommand::GetCommand() const { return "suspend"; }

ScopesInfoCommand::ScopesInfoCommand(unsigned int frameNumber) { AddArgument("frameNumber", frameNumber); }
const char* ScopesInfoCommand::GetCommand() const { return "scopes"; }

ScriptsCommand::ScriptsCommand() { AddArgument("includeSource", true); }
const char* ScriptsCommand::GetCommand() const { return "scripts"; }

}  // namespace ES
