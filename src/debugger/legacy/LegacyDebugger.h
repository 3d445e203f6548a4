// The legacy JSON debug protocol spoken over one inspector session: the request table, the pause
// state and the events. Requests are answered with inspector calls (breakpoints by
// LegacyBreakpoints, frames, scopes and evaluations by LegacyFrames), inspector notifications
// become legacy events, and the state the inspector does not keep (handles, the message counter,
// steps, suspends) is kept here. Runs on the isolate's thread only.
#pragma once

#include <v8.h>

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "debugger/legacy/LegacyBreakpoints.h"
#include "debugger/legacy/LegacyCommand.h"
#include "debugger/legacy/LegacyFrames.h"
#include "debugger/legacy/LegacyMirrors.h"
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
  bool IsPaused() const { return frames_.IsStopped(); }

  // The next stop is made to answer requests at an interrupt, with the running script's stack
  // visible: it sends no event, the isolate counts as running in the answers, and the caller ends
  // it once they are answered, unless a suspend among them made it a stop as any other.
  void ExpectRequestStop(bool expect) { requestStopExpected_ = expect; }
  bool RequestStopExpected() const { return requestStopExpected_; }
  bool InRequestStop() const { return requestStop_; }
  bool IsStepping() const { return stepping_; }

  // Sends the current stop's event again (break, or exception), for a client that came after it.
  void AnnounceStop();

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
  typedef std::function<void(LegacyCommand&)> Command;

  void Send(OJson message);
  void Respond(LegacyCommand& request);
  OJson NextSeq();

  OJson EventScript(int scriptId);
  void SendBreakEvent(const std::vector<int>& breakpoints);
  void SendExceptionEvent();
  bool Resume(const nlohmann::json* arguments, std::string* error);

  void Continue(LegacyCommand& request);
  void Suspend(LegacyCommand& request);
  void Scripts(LegacyCommand& request);
  void CollectGarbage(LegacyCommand& request);
  void Version(LegacyCommand& request);
  void Disconnect(LegacyCommand& request);

  v8::Isolate* isolate_;
  InspectorSession& session_;
  Sink sink_;
  LegacyScripts scripts_;
  MirrorTable mirrors_;
  LegacyBreakpoints breakpoints_;
  LegacyFrames frames_;
  std::map<std::string, Command> commands_;

  long long seq_ = 0;
  bool attached_ = false;
  bool replaying_ = false;
  bool collectionSeen_ = false;
  bool running_ = true;
  bool suspendPending_ = false;    // the next stop is the client's own: no event
  bool suspendRequested_ = false;  // a suspend waits to be carried out after its batch
  std::string stepAction_;
  int stepsLeft_ = 0;
  bool stepping_ = false;
  bool requestStopExpected_ = false;
  bool requestStop_ = false;
  std::vector<int> compiled_;
  std::vector<int> stopping_;  // the breakpoints of the current stop
};

}  // namespace ES
