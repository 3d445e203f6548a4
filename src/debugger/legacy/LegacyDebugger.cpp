/*
 * Translates between a client of the legacy JSON protocol and the inspector session. Requests
 * arrive as text in Handle, run through the command table and end in Respond. Inspector
 * notifications are only recorded as they arrive; BeginPause, FlushCompiled and ReportCollected
 * turn them into events later. BeginPause also decides whether a pause concerns the client at all,
 * returning false when it has already sent the isolate on. Mirror handles are shared by requests
 * and events until the mirror table is reset, at the end of a pause or of work done while running.
 */
#include "debugger/legacy/LegacyDebugger.h"

#include <algorithm>

#include "debugger/inspector/InspectorSession.h"

namespace ES {

namespace {

// Bytes that are not valid UTF-8 are replaced; the default handler would throw and the message
// would be lost.
std::string Dump(const OJson& json) { return json.dump(-1, ' ', false, OJson::error_handler_t::replace); }

// Plain body parts write a missing script name as null.
OJson NameOrNull(const std::string& name) { return name.empty() ? OJson(nullptr) : OJson(name); }

}  // namespace

LegacyDebugger::LegacyDebugger(v8::Isolate* isolate, InspectorSession& session, Sink sink)
    : isolate_(isolate),
      session_(session),
      sink_(std::move(sink)),
      scripts_(session),
      mirrors_(session, scripts_),
      breakpoints_(session, mirrors_),
      frames_(session, scripts_, mirrors_) {
  // These wrappers hold this, so the command table is bound to this one object and must not be
  // copied to another.
  auto own = [this](void (LegacyDebugger::*command)(LegacyCommand&)) {
    return [this, command](LegacyCommand& request) { (this->*command)(request); };
  };
  auto breakpoints = [this](void (LegacyBreakpoints::*command)(LegacyCommand&)) {
    return [this, command](LegacyCommand& request) { (breakpoints_.*command)(request); };
  };
  auto frames = [this](void (LegacyFrames::*command)(LegacyCommand&)) {
    return [this, command](LegacyCommand& request) { (frames_.*command)(request); };
  };
  commands_ = {
      {"continue", own(&LegacyDebugger::Continue)},
      {"suspend", own(&LegacyDebugger::Suspend)},
      {"setbreakpoint", breakpoints(&LegacyBreakpoints::SetBreakpoint)},
      {"changebreakpoint", breakpoints(&LegacyBreakpoints::ChangeBreakpoint)},
      {"clearbreakpoint", breakpoints(&LegacyBreakpoints::ClearBreakpoint)},
      {"clearbreakpointgroup", breakpoints(&LegacyBreakpoints::ClearBreakpointGroup)},
      {"listbreakpoints", breakpoints(&LegacyBreakpoints::ListBreakpoints)},
      {"setexceptionbreak", breakpoints(&LegacyBreakpoints::SetExceptionBreak)},
      {"backtrace", frames(&LegacyFrames::Backtrace)},
      {"frame", frames(&LegacyFrames::SelectFrame)},
      {"scopes", frames(&LegacyFrames::Scopes)},
      {"scope", frames(&LegacyFrames::Scope)},
      {"evaluate", frames(&LegacyFrames::Evaluate)},
      {"lookup", frames(&LegacyFrames::Lookup)},
      {"scripts", own(&LegacyDebugger::Scripts)},
      {"source", frames(&LegacyFrames::Source)},
      {"gc", own(&LegacyDebugger::CollectGarbage)},
      {"version", own(&LegacyDebugger::Version)},
      {"disconnect", own(&LegacyDebugger::Disconnect)},
      // Answered with success and nothing done: a break is asked for through the embedding API.
      {"break", [](LegacyCommand&) {}},
  };
}

void LegacyDebugger::Attach() {
  if (attached_) return;
  attached_ = true;
  // The inspector reports the existing scripts inside the enable call. The flag tells
  // OnNotification that they belong to the program and not to an evaluation.
  replaying_ = true;
  // Scripts the collector frees leave the inspector at once (no cache of their sources): that is
  // how ReportCollected finds them gone.
  session_.Call("Debugger.enable", {{"maxScriptsCacheSize", 0}});
  replaying_ = false;
  // Comes after enabling, since the inspector takes breakpoints only while its debugger is on.
  breakpoints_.Attach();
}

void LegacyDebugger::Detach() {
  if (!attached_) return;
  // Removes the breakpoints while the inspector's debugger is still enabled to take the calls.
  breakpoints_.Detach();
  session_.Call("Debugger.disable", nlohmann::json::object());
  attached_ = false;
  // Scripts still waiting to be announced are dropped and get no event.
  compiled_.clear();
}

// Answers and events draw from this one counter.
OJson LegacyDebugger::NextSeq() { return seq_++; }

void LegacyDebugger::Send(OJson message) { sink_(Dump(message)); }

void LegacyDebugger::OnNotification(const std::string& method, const nlohmann::json& params) {
  if (method == "Debugger.scriptParsed") {
    // A script reported while a call of ours is dispatched was compiled for the debugger itself
    // (an evaluation), unless it is the replay of the scripts compiled before enabling. Neither
    // sends an event.
    int id = scripts_.Add(params, session_.InCall() && !replaying_);
    if (!session_.InCall()) compiled_.push_back(id);
  } else if (method == "Debugger.paused") {
    // Only recorded here; the decision about the pause is made in BeginPause.
    frames_.Record(params);
  } else if (method == "Debugger.breakpointResolved") {
    breakpoints_.OnResolved(params);
  }
}

void LegacyDebugger::FlushCompiled() {
  std::vector<int> compiled;
  // Swapped out first, so a script reported while these events are built lands in the fresh list
  // and neither disturbs the loop nor gets lost.
  compiled.swap(compiled_);
  for (int id : compiled) {
    MirrorWriter writer(mirrors_, MirrorOptions());
    OJson body{{"script", writer.Mirror(mirrors_.AddScript(id))}};
    OJson event{{"seq", NextSeq()}, {"type", "event"}, {"event", "afterCompile"}, {"success", true}};
    event["body"] = std::move(body);
    event["refs"] = writer.Refs();
    event["running"] = true;
    Send(std::move(event));
  }
  // While running there is no pause whose end would drop the handles made for these events. In a
  // stop they must survive, because the client can still ask for them.
  if (!frames_.IsStopped() && !compiled.empty()) mirrors_.Reset();
}

void LegacyDebugger::ReportCollected() {
  if (!collectionSeen_ || !attached_) return;
  collectionSeen_ = false;
  // A script compiled and freed since the last batch is announced before it is reported gone.
  FlushCompiled();
  // The ids are gathered first, because removing a script inside the loop would change the
  // collection being walked.
  std::vector<int> gone;
  for (const auto& entry : scripts_.All()) {
    // A call that names the script and fails only when the inspector no longer has it; with no
    // ranges it changes nothing (this session never blackboxes).
    nlohmann::json result = session_.Call("Debugger.setBlackboxedRanges", {{"scriptId", std::to_string(entry.first)},
                                                                           {"positions", nlohmann::json::array()}});
    if (!result.is_object()) gone.push_back(entry.first);
  }
  for (int id : gone) {
    // Read before Remove, which ends the life of the record.
    bool internal = scripts_.Find(id)->internal;
    scripts_.Remove(id);
    breakpoints_.ForgetScript(id);
    // Internal scripts were not announced, so their going is not reported; their breakpoint
    // locations are forgotten all the same.
    if (internal) continue;
    OJson event{{"seq", NextSeq()}, {"type", "event"}, {"event", "scriptCollected"}, {"success", true}};
    event["body"] = OJson{{"script", OJson{{"id", id}}}};
    event["refs"] = OJson::array();
    event["running"] = true;
    Send(std::move(event));
  }
}

// ---------------------------------------------------------------- pauses and batches

bool LegacyDebugger::BeginPause() {
  frames_.Stop();
  // A stop made just to answer requests sends no break event and still counts as running for the
  // client. The flag is used up by this one pause.
  if (requestStopExpected_) {
    requestStopExpected_ = false;
    requestStop_ = true;
    running_ = true;
    FlushCompiled();
    return true;
  }
  running_ = false;
  // Runs before any break or exception event, so the client hears of new scripts ahead of a stop
  // in them. The frames are already stopped, so the handles are kept.
  FlushCompiled();
  const nlohmann::json& pause = frames_.Pause();
  std::string reason = pause.value("reason", std::string());
  bool wasStepping = stepping_;
  // Cleared for every pause and set again below only if the step goes on.
  stepping_ = false;

  bool hitAny = false;
  std::vector<int> stopping =
      breakpoints_.Stopping(pause.value("hitBreakpoints", nlohmann::json::array()), frames_.TopCallFrameId(), &hitAny);
  bool exception = reason == "exception" || reason == "promiseRejection";
  // A breakpoint was hit, but its condition or ignore count held it back, so the isolate goes on.
  // A step that ends here or an exception is reason enough to stop anyway.
  if (hitAny && stopping.empty() && !wasStepping && !exception) {
    session_.Call("Debugger.resume", nlohmann::json::object());
    return false;
  }
  // A stepcount of 3 leaves stepsLeft_ at 2: two pauses are passed with another step each, and the
  // third is shown. A stopping breakpoint or an exception ends the series early.
  if (wasStepping && stepsLeft_ > 0 && stopping.empty() && !exception) {
    --stepsLeft_;
    stepping_ = true;
    session_.Call(stepAction_, nlohmann::json::object());
    return false;
  }
  stepsLeft_ = 0;
  // Kept so that AnnounceStop can send the event without asking Stopping again, which would
  // advance the hit and ignore counts a second time.
  stopping_ = stopping;
  if (suspendPending_) {
    suspendPending_ = false;
    return true;
  }
  if (exception)
    SendExceptionEvent();
  else
    SendBreakEvent(stopping);
  return true;
}

void LegacyDebugger::AnnounceStop() {
  if (!frames_.IsStopped()) return;
  std::string reason = frames_.Pause().value("reason", std::string());
  if (reason == "exception" || reason == "promiseRejection")
    SendExceptionEvent();
  else
    SendBreakEvent(stopping_);
}

void LegacyDebugger::EndPause() {
  requestStop_ = false;
  frames_.Resume();
  running_ = true;
  // Handles are valid for one stop only; a client must not carry them into the next.
  mirrors_.Reset();
}

// Answers of the batch report running until a suspend or a stop clears the flag.
void LegacyDebugger::BeginBatch() { running_ = true; }

void LegacyDebugger::EndBatch() {
  // Reset here and not after each request, so a later request of the batch can use a handle that
  // an earlier one returned.
  if (!frames_.IsStopped()) mirrors_.Reset();
}

// ---------------------------------------------------------------- requests

void LegacyDebugger::Handle(const std::string& text) {
  LegacyRequest parsed = ParseLegacyRequest(text);
  if (!parsed.parsed) {
    // No request object exists: the answer is built without one.
    OJson answer{{"seq", NextSeq()}, {"type", "event"}, {"success", false}, {"message", parsed.parseError}};
    answer["running"] = running_;
    Send(std::move(answer));
    return;
  }
  MirrorOptions options;
  if (parsed.hasArguments) {
    // Either argument asks for the same thing.
    options.inlineRefs = IsTruthy(parsed.arguments.value("inlineRefs", nlohmann::json())) ||
                         IsTruthy(parsed.arguments.value("compactFormat", nlohmann::json()));
    int limit = 0;
    if (ReadInt(parsed.arguments.value("maxStringLength", nlohmann::json()), limit))
      options.maxStringLength = limit < 0 ? -1 : limit;
  }
  // The parsed request is moved away here, which is why the options are read before and the code
  // below goes through request.envelope.
  LegacyCommand request(std::move(parsed), mirrors_, options);
  std::string failure = CheckLegacyRequest(request.envelope);
  if (!failure.empty()) {
    request.Fail(failure);
  } else {
    auto command = commands_.find(request.envelope.commandName);
    if (command == commands_.end()) {
      // A command that is not a string is shown in its JSON form.
      std::string name = request.envelope.command.is_string() ? request.envelope.command.get<std::string>()
                                                              : request.envelope.command.dump();
      request.Fail("Error: Debugger: Unknown command \"" + name + "\" in request");
    } else {
      // A request of a shape no handler foresaw fails alone; it never takes the isolate down.
      try {
        command->second(request);
      } catch (const std::exception& error) {
        // The handler may have set a body before it threw; it is dropped so that the failure goes
        // out alone.
        request.hasBody = false;
        request.Fail(std::string("Internal error: ") + error.what());
      }
    }
  }
  // Unknown, refused and failed requests all come through here, so each parsed request gets one
  // answer.
  Respond(request);
}

void LegacyDebugger::Respond(LegacyCommand& request) {
  OJson response{{"seq", NextSeq()}};
  if (IsTruthy(request.envelope.seq)) response["request_seq"] = OJson::parse(request.envelope.seq.dump());
  response["type"] = "response";
  if (IsTruthy(request.envelope.command)) response["command"] = OJson::parse(request.envelope.command.dump());
  response["success"] = request.success;
  // A null body counts as none and leaves out the refs too.
  if (request.hasBody && !request.body.is_null()) {
    response["body"] = std::move(request.body);
    response["refs"] = request.writer.Refs();
  }
  if (!request.success) response["message"] = request.message;
  // Read after the command has run, so the answer to a continue already says true and the answer
  // to a suspend says false.
  response["running"] = running_;
  Send(std::move(response));
}

// Arguments are checked before any state changes, so a request with a bad step action or count
// leaves the stop as it was. A null pointer, and not an empty object, means a plain resume.
bool LegacyDebugger::Resume(const nlohmann::json* arguments, std::string* error) {
  std::string method = "Debugger.resume";
  int count = 1;
  if (arguments) {
    // Arguments always arm a step; step in is the default.
    method = "Debugger.stepInto";
    const nlohmann::json action = arguments->value("stepaction", nlohmann::json());
    if (IsTruthy(action)) {
      std::string name = action.is_string() ? action.get<std::string>() : action.dump();
      if (name == "in")
        method = "Debugger.stepInto";
      else if (name == "next")
        method = "Debugger.stepOver";
      else if (name == "out")
        method = "Debugger.stepOut";
      else {
        *error = "Error: Debugger: Invalid stepaction argument \"" + name + "\".";
        return false;
      }
    }
    const nlohmann::json stepcount = arguments->value("stepcount", nlohmann::json());
    if (!stepcount.is_null()) {
      if (!ReadInt(stepcount, count) || count < 1) {
        *error = "Error: Debugger: Invalid stepcount argument \"" + stepcount.dump() + "\".";
        return false;
      }
    }
  }
  running_ = true;
  // A stop made for requests is not the client's to end, so it gets success without a call to the
  // inspector or an armed step.
  if (!frames_.IsStopped() || requestStop_) return true;  // harmless while running
  if (arguments) {
    stepAction_ = method;
    // The first step is the call below; the rest are issued by BeginPause, one for each pause.
    stepsLeft_ = count - 1;
    stepping_ = true;
  }
  session_.Call(method, nlohmann::json::object());
  return true;
}

void LegacyDebugger::Continue(LegacyCommand& request) {
  std::string error;
  if (!Resume(request.HasArguments() ? &request.Arguments() : nullptr, &error)) request.Fail(error);
}

void LegacyDebugger::Suspend(LegacyCommand&) {
  running_ = false;
  // In a stop made for requests, the isolate stays where it is.
  requestStop_ = false;
  // Already stopped, so no further stop is asked for and just the running flag has changed.
  if (frames_.IsStopped()) return;
  // The stop that follows is the client's own: it sends no break event. It is made after the
  // answer is out (a stop now would wait for requests before answering this one).
  suspendPending_ = true;
  suspendRequested_ = true;
}

void LegacyDebugger::Disconnect(LegacyCommand& request) {
  // Comes before the resume, so the isolate does not stop again at a breakpoint of the client that
  // has left.
  breakpoints_.DeactivateAll();
  // A suspend still waiting is called off, or the isolate would stop with nobody to let it go on.
  suspendPending_ = false;
  suspendRequested_ = false;
  std::string error;
  if (!Resume(request.HasArguments() ? &request.Arguments() : nullptr, &error)) request.Fail(error);
}

void LegacyDebugger::Scripts(LegacyCommand& request) {
  int types = 4;
  std::vector<int> ids;
  bool includeSource = false, hasIds = false;
  nlohmann::json filter;
  if (request.HasArguments()) {
    const nlohmann::json& arguments = request.Arguments();
    if (arguments.contains("types") && (!ReadInt(arguments["types"], types) || types < 0))
      return request.Fail("Invalid types \"" + arguments["types"].dump() + "\"");
    if (arguments.contains("ids") && arguments["ids"].is_array()) {
      // Set even for an empty array, which therefore selects no script, unlike a request without
      // ids.
      hasIds = true;
      for (const nlohmann::json& id : arguments["ids"]) {
        int value = 0;
        if (ReadInt(id, value)) ids.push_back(value);
      }
    }
    includeSource = IsTruthy(arguments.value("includeSource", nlohmann::json()));
    filter = arguments.value("filter", nlohmann::json());
  }
  std::vector<int> chosen;
  // types is a bit mask and 4 is the one bit that selects anything: 3 gives an empty list, 7 the
  // same scripts as 4.
  if (types & 4) {
    for (const auto& entry : scripts_.All()) {
      const LegacyScript& script = entry.second;
      if (hasIds && std::find(ids.begin(), ids.end(), script.id) == ids.end()) continue;
      if (!filter.is_null()) {
        std::string text = filter.is_string() ? filter.get<std::string>() : filter.dump();
        int number = 0;
        // A numeric filter works both ways: 12 matches the script with id 12 and also names that
        // contain "12". The number 0 matches nothing.
        bool byId = ReadInt(filter, number) && number != 0 && script.id == number;
        bool byName = !(filter.is_number() && number == 0) && script.name.find(text) != std::string::npos;
        if (!byId && !byName) continue;
      }
      chosen.push_back(script.id);
    }
  }
  OJson body = OJson::array();
  for (int id : chosen) body.push_back(request.writer.Mirror(mirrors_.AddScript(id), includeSource));
  request.Body(std::move(body));
}

void LegacyDebugger::CollectGarbage(LegacyCommand& request) {
  // The arguments must be present, though nothing in them is read.
  if (!request.HasArguments()) return request.Fail("TypeError: Cannot read property 'type' of undefined");
  v8::HeapStatistics before, after;
  isolate_->GetHeapStatistics(&before);
  // Asks V8 to free what it can before returning, so the second measurement shows the effect.
  isolate_->LowMemoryNotification();
  isolate_->GetHeapStatistics(&after);
  request.Body(OJson{{"before", before.used_heap_size()}, {"after", after.used_heap_size()}});
}

void LegacyDebugger::Version(LegacyCommand& request) { request.Body(OJson{{"V8Version", v8::V8::GetVersion()}}); }

// ---------------------------------------------------------------- events

OJson LegacyDebugger::EventScript(int scriptId) {
  LegacyScript* script = scripts_.Find(scriptId);
  if (!script) return OJson();
  // A plain object and not a mirror: it takes no handle and needs no refs entry.
  return OJson{{"id", script->id},
               {"name", NameOrNull(script->name)},
               {"lineOffset", script->lineOffset},
               {"columnOffset", script->columnOffset},
               {"lineCount", script->LineCount()}};
}

void LegacyDebugger::SendBreakEvent(const std::vector<int>& breakpoints) {
  OJson body{{"invocationText", frames_.Count() > 0 ? frames_.InvocationText(0) : std::string()}};
  int scriptId = 0, line = 0, column = 0;
  if (frames_.TopLocation(scriptId, line, column)) {
    LegacyScript* script = scripts_.WithSource(scriptId);
    // Without the script the event goes out with no position at all, unlike the exception event,
    // which still gives line and column.
    if (script) {
      body["sourceLine"] = line;
      body["sourceColumn"] = column;
      body["sourceLineText"] = scripts_.LineText(*script, line);
      body["script"] = EventScript(scriptId);
    }
  }
  // Left out when no breakpoint caused the stop, as after a step.
  if (!breakpoints.empty()) body["breakpoints"] = breakpoints;
  OJson event{{"seq", NextSeq()}, {"type", "event"}, {"event", "break"}};
  event["body"] = std::move(body);
  Send(std::move(event));
}

void LegacyDebugger::SendExceptionEvent() {
  MirrorWriter writer(mirrors_, MirrorOptions());
  nlohmann::json data = frames_.Pause().value("data", nlohmann::json::object());
  OJson body{{"uncaught", data.value("uncaught", false)}};
  nlohmann::json exception = data;
  // The pause data is the thrown value's remote object with this flag mixed in. It is taken out so
  // that the mirror is made from the value alone.
  exception.erase("uncaught");
  body["exception"] = writer.Mirror(mirrors_.AddRemote(exception));
  int scriptId = 0, line = 0, column = 0;
  if (frames_.TopLocation(scriptId, line, column)) {
    body["sourceLine"] = line;
    body["sourceColumn"] = column;
    LegacyScript* script = scripts_.WithSource(scriptId);
    body["sourceLineText"] = script ? scripts_.LineText(*script, line) : std::string();
    if (script) body["script"] = EventScript(scriptId);
  } else {
    // No frame gives a position, and -1 marks that, since 0 is a real line.
    body["sourceLine"] = -1;
  }
  OJson event{{"seq", NextSeq()}, {"type", "event"}, {"event", "exception"}, {"success", true}};
  event["body"] = std::move(body);
  // Asked for after the exception is mirrored, as the writer gathers the references while
  // mirroring.
  event["refs"] = writer.Refs();
  Send(std::move(event));
}

}  // namespace ES
