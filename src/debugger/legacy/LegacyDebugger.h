// The legacy JSON debug protocol spoken over one inspector session: requests are answered with
// inspector calls, inspector notifications become legacy events, and the state the inspector does
// not keep (breakpoint numbers, conditions and counts, exception-break flags, handles, the
// message counter, the selected frame) is kept here. Runs on the isolate's thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <v8.h>

#include "debugger/legacy/LegacyMirrors.h"
#include "debugger/legacy/LegacyRequest.h"
#include "debugger/legacy/LegacyScripts.h"

namespace ES {

class InspectorSession;

class LegacyDebugger {
 public:
  // Receives each response and event as JSON text.
  typedef std::function<void(const std::string&)> Sink;

  LegacyDebugger(v8::Isolate* isolate, InspectorSession& session, Sink sink);

  // Turns the inspector's debugger on (the scripts already compiled are recorded, no events) or off.
  void Attach();
  void Detach();

  void OnNotification(const std::string& method, const nlohmann::json& params);

  // The isolate stopped. False when the stop is passed over (a breakpoint whose condition fails or
  // whose ignore count is not spent, an intermediate step): the isolate was resumed and the caller
  // returns at once. Otherwise the event was sent (none for a stop asked for by suspend) and the
  // caller serves requests until the pause ends.
  bool BeginPause();
  void EndPause();
  bool IsPaused() const { return paused_; }

  // A batch of requests handled while the isolate is not stopped.
  void BeginBatch();
  void EndBatch();
  // Answers one request with exactly one response.
  void Handle(const std::string& text);
  // Whether a suspend handled outside a pause waits to stop the isolate (cleared by asking).
  bool TakeSuspend() {
    bool take = suspendRequested_;
    suspendRequested_ = false;
    return take;
  }
  // Sends the afterCompile events of the scripts compiled since the last call.
  void FlushCompiled();
  // A full garbage collection ran (called from the collector's epilogue: only notes it).
  void NoteCollection() { collectionSeen_ = true; }
  // After a collection was noted: forgets the scripts the collector freed and sends their
  // scriptCollected events. At a point where requests may be handled.
  void ReportCollected();
  bool HasCompiledPending() const { return !compiled_.empty(); }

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
  struct Request;
  typedef void (LegacyDebugger::*Command)(Request&);

  void Send(OJson message);
  void Respond(Request& request);
  OJson NextSeq();

  bool Arm(Breakpoint& breakpoint, std::string* error);
  void Disarm(Breakpoint& breakpoint);
  OJson ActualLocations(const Breakpoint& breakpoint);
  OJson Describe(const Breakpoint& breakpoint);
  bool ConditionPasses(const Breakpoint& breakpoint);
  void ApplyExceptionFlags();
  Breakpoint* FindBreakpoint(int number);

  const nlohmann::json& Frames() const;
  int FrameCount() const;
  OJson FrameMirror(MirrorWriter& writer, int index);
  void FrameArguments(int index, std::vector<std::pair<std::string, int>>& arguments,
                      std::vector<std::pair<std::string, int>>& locals);
  std::string InvocationText(int index);
  std::string SourceAndPosition(int index);
  // Scope scopeIndex of a frame's chain, or (frameIndex -1) of the function handle's closure.
  OJson ScopeMirror(MirrorWriter& writer, int frameIndex, int function, int scopeIndex, bool inlineObject);
  OJson EventScript(int scriptId);
  void SendBreakEvent(const std::vector<int>& breakpoints);
  void SendExceptionEvent();
  bool ResolveFrame(Request& request, const char* member, int& frame);
  // The frame (frameNumber or the selected one) or function (functionHandle, frame -1) whose
  // scopes a request asks for.
  bool ResolveScopeOwner(Request& request, int& frame, int& function);
  bool Resume(const nlohmann::json* arguments, std::string* error);
  // One name of an evaluation's additional context: the inspector's call argument for its value
  // and how that value is to be converted ("number", "boolean", "string" or empty for none).
  struct Binding {
    std::string name;
    nlohmann::json argument;
    std::string conversion;
  };
  bool ReadBindings(Request& request, const nlohmann::json& context, std::vector<Binding>& bindings);
  // Evaluates text in the frame (callFrameId) or globally (empty) with the bindings visible.
  nlohmann::json EvaluateWithBindings(const std::string& text, const std::string& callFrameId,
                                      const std::vector<Binding>& bindings, bool disableBreak, std::string* failure);

  void Continue(Request& request);
  void Suspend(Request& request);
  void SetBreakpoint(Request& request);
  void ChangeBreakpoint(Request& request);
  void ClearBreakpoint(Request& request);
  void ClearBreakpointGroup(Request& request);
  void ListBreakpoints(Request& request);
  void SetExceptionBreak(Request& request);
  void Backtrace(Request& request);
  void SelectFrame(Request& request);
  void Scopes(Request& request);
  void Scope(Request& request);
  void Evaluate(Request& request);
  void Lookup(Request& request);
  void Scripts(Request& request);
  void Source(Request& request);
  void CollectGarbage(Request& request);
  void Version(Request& request);
  void Disconnect(Request& request);

  v8::Isolate* isolate_;
  InspectorSession& session_;
  Sink sink_;
  LegacyScripts scripts_;
  MirrorTable mirrors_;
  std::map<std::string, Command> commands_;

  long long seq_ = 0;
  bool attached_ = false;
  bool replaying_ = false;
  bool collectionSeen_ = false;
  bool running_ = true;
  bool paused_ = false;
  bool suspendPending_ = false;    // the next stop is the client's own: no event
  bool suspendRequested_ = false;  // a suspend waits to be carried out after its batch
  std::string stepAction_;
  int stepsLeft_ = 0;
  bool stepping_ = false;
  int selectedFrame_ = 0;
  nlohmann::json pause_;  // params of the last Debugger.paused
  std::vector<int> compiled_;

  int nextBreakpoint_ = 1;
  std::vector<Breakpoint> breakpoints_;  // creation order
  std::map<std::string, InspectorBreakpoint> inspectorBreakpoints_;  // by place
  bool breakOnAll_ = false;
  bool breakOnUncaught_ = false;
};

}  // namespace ES
