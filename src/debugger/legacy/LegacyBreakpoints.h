// The legacy protocol's breakpoints over the inspector's: numbers, conditions, ignore and hit
// counts, groups, the exception-break flags. Legacy breakpoints of one place share one inspector
// breakpoint. Runs on the isolate's thread only.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "debugger/legacy/LegacyCommand.h"

namespace ES {

class InspectorSession;

class LegacyBreakpoints {
 public:
  LegacyBreakpoints(InspectorSession& session, MirrorTable& mirrors) : session_(session), mirrors_(mirrors) {}

  // The inspector's debugger was enabled: the exception flags and the active breakpoints are set
  // in it. Detach takes the breakpoints out again (they stay known, to be set on the next Attach).
  void Attach();
  void Detach();
  // Debugger.breakpointResolved: a script compiled later holds a breakpoint's place.
  void OnResolved(const nlohmann::json& params);
  // A script the collector freed: its locations are forgotten.
  void ForgetScript(int scriptId);
  // The numbers of the legacy breakpoints that stop at a pause whose hitBreakpoints are given, with
  // their hit and ignore counts advanced; topCallFrameId is where conditions are evaluated.
  // hitAny tells whether an active breakpoint was there at all (its condition or count may hold it).
  std::vector<int> Stopping(const nlohmann::json& hitBreakpoints, const std::string& topCallFrameId, bool* hitAny);
  // The client left: every breakpoint inactive, no exception breaks.
  void DeactivateAll();

  void SetBreakpoint(LegacyCommand& request);
  void ChangeBreakpoint(LegacyCommand& request);
  void ClearBreakpoint(LegacyCommand& request);
  void ClearBreakpointGroup(LegacyCommand& request);
  void ListBreakpoints(LegacyCommand& request);
  void SetExceptionBreak(LegacyCommand& request);

 private:
  struct Breakpoint {
    int number = 0;
    std::string type;  // "scriptName", "scriptId" or "scriptRegExp"
    std::string target;
    int scriptId = 0;
    int line = 0;
    bool hasColumn = false;
    int column = 0;
    OJson condition;  // null when none was given
    OJson groupId;
    bool active = true;
    int ignoreCount = 0;
    int ignoreLeft = 0;
    int hitCount = 0;
    std::string key;  // the inspector breakpoint it shares, empty while inactive
  };
  // One inspector breakpoint, shared by the legacy breakpoints of the same place.
  struct InspectorBreakpoint {
    std::string id;
    int users = 0;
    std::vector<OJson> locations;
  };

  bool Arm(Breakpoint& breakpoint, std::string* error);
  void Disarm(Breakpoint& breakpoint);
  OJson ActualLocations(const Breakpoint& breakpoint);
  OJson Describe(const Breakpoint& breakpoint);
  bool ConditionPasses(const Breakpoint& breakpoint, const std::string& callFrameId);
  void ApplyExceptionFlags();
  Breakpoint* FindBreakpoint(int number);

  InspectorSession& session_;
  MirrorTable& mirrors_;
  bool attached_ = false;
  int nextBreakpoint_ = 1;
  std::vector<Breakpoint> breakpoints_;                              // creation order
  std::map<std::string, InspectorBreakpoint> inspectorBreakpoints_;  // by place
  bool breakOnAll_ = false;
  bool breakOnUncaught_ = false;
};

}  // namespace ES
