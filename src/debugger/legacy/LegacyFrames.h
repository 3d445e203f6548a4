// The call frames of a pause as the legacy protocol shows them (frame and scope mirrors, the
// selected frame, invocation texts) and the requests answered from them: backtrace, frame,
// scopes, scope, evaluate, lookup and source. Runs on the isolate's thread only.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "debugger/legacy/LegacyCommand.h"
#include "debugger/legacy/LegacyScripts.h"

namespace ES {

class InspectorSession;

class LegacyFrames {
 public:
  LegacyFrames(InspectorSession& session, LegacyScripts& scripts, MirrorTable& mirrors)
      : session_(session), scripts_(scripts), mirrors_(mirrors) {}

  // Debugger.paused: the params of the stop that is about to be served.
  void Record(nlohmann::json pause) { pause_ = std::move(pause); }
  // The stop recorded last is served (frames are shown, the top one selected) or ends.
  void Stop();
  void Resume();
  bool IsStopped() const { return stopped_; }
  const nlohmann::json& Pause() const { return pause_; }

  int Count() const;
  // The top frame's call frame id, empty without frames.
  std::string TopCallFrameId() const;
  // The top frame's place as break and exception events give it (sourceLine, sourceColumn,
  // sourceLineText), with its script's id; false without frames.
  bool TopLocation(int& scriptId, int& line, int& column) const;
  std::string InvocationText(int index);

  void Backtrace(LegacyCommand& request);
  void SelectFrame(LegacyCommand& request);
  void Scopes(LegacyCommand& request);
  void Scope(LegacyCommand& request);
  void Evaluate(LegacyCommand& request);
  void Lookup(LegacyCommand& request);
  void Source(LegacyCommand& request);

 private:
  // One name of an evaluation's additional context: the inspector's call argument for its value
  // and how that value is to be converted ("number", "boolean", "string" or empty for none).
  struct Binding {
    std::string name;
    nlohmann::json argument;
    std::string conversion;
  };

  const nlohmann::json& Frames() const;
  OJson FrameMirror(MirrorWriter& writer, int index);
  void FrameArguments(int index, std::vector<std::pair<std::string, int>>& arguments,
                      std::vector<std::pair<std::string, int>>& locals);
  std::string SourceAndPosition(int index);
  // Scope scopeIndex of a frame's chain, or (frameIndex -1) of the function handle's closure.
  OJson ScopeMirror(MirrorWriter& writer, int frameIndex, int function, int scopeIndex, bool inlineObject);
  bool ResolveFrame(LegacyCommand& request, const char* member, int& frame);
  // The frame (frameNumber or the selected one) or function (functionHandle, frame -1) whose
  // scopes a request asks for.
  bool ResolveScopeOwner(LegacyCommand& request, int& frame, int& function);
  bool ReadBindings(LegacyCommand& request, const nlohmann::json& context, std::vector<Binding>& bindings);
  // Evaluates text in the frame (callFrameId) or globally (empty) with the bindings visible.
  nlohmann::json EvaluateWithBindings(const std::string& text, const std::string& callFrameId,
                                      const std::vector<Binding>& bindings, bool disableBreak, std::string* failure);

  InspectorSession& session_;
  LegacyScripts& scripts_;
  MirrorTable& mirrors_;
  nlohmann::json pause_;  // params of the last Debugger.paused
  bool stopped_ = false;
  int selectedFrame_ = 0;
};

}  // namespace ES
