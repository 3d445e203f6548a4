// The typed responses and events a remote debugger client hands its listener.
#pragma once

#include <vector>

#include "ES/ESExport.h"
#include "ES/RemoteValues.h"
#include "MOX/MOXUnicodeString.h"

namespace ES {

// The listener owns each message it is given and may delete it through this class.
class ES_EXPORT DebugMessage {
 public:
  // Look at the kind before GetType: the two EType lists number from 0 independently, so a type of
  // 0 is eBreak on an event but eSuspend on a response.
  enum EMessageKind { eEvent = 0, eResponse = 1 };

  virtual EMessageKind GetMessageKind() const = 0;
  // Virtual because the listener deletes through this base; without it the strings and vectors of
  // the concrete message would not be destroyed properly.
  virtual ~DebugMessage() {}
};

// Settles the message kind and leaves GetType pure, so only the concrete events below can be
// created. Once GetType has answered, the listener can downcast to the matching class.
class ES_EXPORT DebugEvent : public DebugMessage {
 public:
  enum EType { eBreak = 0, eCompile = 1, eException = 2, eScriptCollected = 3 };

  EMessageKind GetMessageKind() const override { return eEvent; }
  virtual EType GetType() const = 0;
};

class ES_EXPORT DebugResponse : public DebugMessage {
 public:
  // Each value is returned by exactly one concrete class below, which makes it the key for the
  // downcast: 4 means ListBreakpointResponse, 9 means LookupResponse. A new value needs its own
  // class with a matching GetType.
  enum EType {
    eSuspend = 0,
    eSetBreakpoint = 1,
    eClearBreakpoint = 2,
    eChangeBreakpoint = 3,
    eListBreakpoints = 4,
    eSetExceptionBreak = 5,
    eBacktrace = 6,
    eScopes = 7,
    eEvaluate = 8,
    eLookup = 9,
    eScripts = 10,
    eContinue = 11,
    eGC = 12,
    eCommandFailed = 13,
    eDisconnect = 14,
  };

  EMessageKind GetMessageKind() const override { return eResponse; }
  virtual EType GetType() const = 0;

  // Whether the engine runs after this response (false for lookup, which does not say).
  bool running = false;
};

class ES_EXPORT BreakEvent : public DebugEvent {
 public:
  EType GetType() const override { return eBreak; }

  MOXUnicodeString scriptName;
  // Starts at -1 until filled in, whereas line and column start at 0, so a zero position alone
  // does not show that a location was set.
  int scriptId = -1;
  int sourceLine = 0;
  int sourceColumn = 0;
  MOXUnicodeString sourceLineText;
  MOXUnicodeString invocationText;
};

class ES_EXPORT CompileEvent : public DebugEvent {
 public:
  EType GetType() const override { return eCompile; }

  MOXUnicodeString scriptName;
  int scriptId = -1;
};

class ES_EXPORT ExceptionEvent : public DebugEvent {
 public:
  EType GetType() const override { return eException; }

  RemoteException exception;
};

class ES_EXPORT ScriptCollectedEvent : public DebugEvent {
 public:
  EType GetType() const override { return eScriptCollected; }

  int scriptId = -1;
};

class ES_EXPORT SuspendResponse : public DebugResponse {
 public:
  EType GetType() const override { return eSuspend; }
};

class ES_EXPORT SetBreakpointResponse : public DebugResponse {
 public:
  EType GetType() const override { return eSetBreakpoint; }

  int breakpoint = 0;
};

class ES_EXPORT ClearBreakpointResponse : public DebugResponse {
 public:
  EType GetType() const override { return eClearBreakpoint; }

  int breakpoint = 0;
};

// Carries no breakpoint number, unlike the set and clear responses, so a listener must remember
// which breakpoint it asked to change.
class ES_EXPORT ChangeBreakpointResponse : public DebugResponse {
 public:
  EType GetType() const override { return eChangeBreakpoint; }
};

class ES_EXPORT ListBreakpointResponse : public DebugResponse {
 public:
  EType GetType() const override { return eListBreakpoints; }

  std::vector<RemoteBreakpoint> breakpoints;
};

class ES_EXPORT SetExceptionBreakResponse : public DebugResponse {
 public:
  EType GetType() const override { return eSetExceptionBreak; }

  MOXUnicodeString type;
  bool enabled = false;
};

class ES_EXPORT BackTraceResponse : public DebugResponse {
 public:
  EType GetType() const override { return eBacktrace; }

  // Can exceed frames.size(), since BacktraceCommand asks for the first ten frames only: a stack
  // 25 deep has more frames than the vector holds. Bound loops by the vector, not by this total.
  int totalFrames = 0;
  int fromFrame = 0;
  int toFrame = 0;
  std::vector<RemoteFrame> frames;
};

class ES_EXPORT ScopesResponse : public DebugResponse {
 public:
  EType GetType() const override { return eScopes; }

  int totalScopes = 0;
  int fromScope = 0;
  int toScope = 0;
  // Held by value, so the scopes go away with the message; copy what must outlive it.
  std::vector<RemoteScope> scopes;
};

class ES_EXPORT EvaluateResponse : public DebugResponse {
 public:
  EType GetType() const override { return eEvaluate; }

  MOXUnicodeString text;
};

// values[i] is the mirror behind handles[i].
class ES_EXPORT LookupResponse : public DebugResponse {
 public:
  EType GetType() const override { return eLookup; }

  // Paired with handles by index alone, so both vectors must grow, shrink and be reordered
  // together.
  std::vector<RemoteValue> values;
  std::vector<int> handles;
};

class ES_EXPORT ScriptsResponse : public DebugResponse {
 public:
  EType GetType() const override { return eScripts; }

  std::vector<RemoteScript> scripts;
};

class ES_EXPORT ContinueResponse : public DebugResponse {
 public:
  EType GetType() const override { return eContinue; }
};

class ES_EXPORT GCResponse : public DebugResponse {
 public:
  EType GetType() const override { return eGC; }

  double after = 0.0;
  double before = 0.0;
};

// Any command the engine refused, with its reason.
class ES_EXPORT CommandFailedResponse : public DebugResponse {
 public:
  // Takes the place of the response type that belongs to the refused command, so code waiting for
  // eSetBreakpoint, for instance, must also accept this one or it will wait in vain.
  EType GetType() const override { return eCommandFailed; }

  MOXUnicodeString message;
};

class ES_EXPORT DisconnectResponse : public DebugResponse {
 public:
  EType GetType() const override { return eDisconnect; }
};

}  // namespace ES
