// The client against a stand-in agent that sends the protocol's texts as the reference shows
// them: each response and event becomes its typed message, with remote values on its mirrors.
#include <cmath>

#include "ESTestSupport.h"
#include "RemoteTestSupport.h"

namespace EST {
namespace {

class CannedMessages : public ::testing::Test {
 protected:
  void SetUp() override {
    UseDefaultInstallPath();
    ASSERT_TRUE(agent.IsListening());
    agent.SetResponder(PlainAnswers);
    client = ES::RemoteDebugger::New(&listener);
    ASSERT_NE(client, nullptr);
    ASSERT_TRUE(client->ConnectToSocket("127.0.0.1", agent.Port()));
    // The break-on-exception request always comes first; its response is the first message.
    ASSERT_NE(listener.WaitForResponse<ES::SetExceptionBreakResponse>(ES::DebugResponse::eSetExceptionBreak), nullptr);
  }
  void TearDown() override {
    listener.Clear();
    delete client;
    EXPECT_FALSE(listener.Overlapped());
  }

  // Sends body and waits for the next message after those delivered so far.
  ES::DebugMessage* Deliver(const std::string& body) {
    // Counted before sending. If it were counted afterwards, a quick message could already be
    // included and the wait would look past it. Right after SetUp the count is 1, so the first
    // message looked for is the second one recorded.
    size_t before = listener.Count();
    agent.Send(body);
    // The predicate accepts whatever comes next, so checking kind and type is left to the callers,
    // as is the null result when nothing arrives.
    return listener.WaitFor([](ES::DebugMessage*) { return true; }, before);
  }
  // T and type must describe the same message, because static_cast checks nothing at run time. A
  // wrong kind or type is recorded as a failure, yet the pointer is still returned. Callers assert
  // that it is not null before they read it.
  template <class T>
  T* DeliverResponse(const std::string& body, ES::DebugResponse::EType type) {
    ES::DebugMessage* message = Deliver(body);
    // EXPECT is used because the ASSERT macros only work in functions returning void. The explicit
    // return below takes the place of the early exit.
    EXPECT_NE(message, nullptr);
    if (!message) return nullptr;
    EXPECT_EQ(message->GetMessageKind(), ES::DebugMessage::eResponse);
    EXPECT_EQ(static_cast<ES::DebugResponse*>(message)->GetType(), type);
    return static_cast<T*>(message);
  }
  // Works like DeliverResponse, but reads the type through DebugEvent: events and responses have
  // separate EType enumerations, so the kind has to be known before a type means anything.
  template <class T>
  T* DeliverEvent(const std::string& body, ES::DebugEvent::EType type) {
    ES::DebugMessage* message = Deliver(body);
    EXPECT_NE(message, nullptr);
    if (!message) return nullptr;
    EXPECT_EQ(message->GetMessageKind(), ES::DebugMessage::eEvent);
    EXPECT_EQ(static_cast<ES::DebugEvent*>(message)->GetType(), type);
    return static_cast<T*>(message);
  }

  // Members are destroyed in reverse order after TearDown has deleted the client. The listener and
  // the agent therefore outlive the client that uses them, and the log goes last.
  LogCapture log;
  AgentStandIn agent;
  RecordingListener listener;
  // Owned by the fixture through a plain pointer, and deleted in TearDown.
  ES::RemoteDebugger* client = nullptr;
};

TEST_F(CannedMessages, FirstRequestBreaksOnEveryException) {
  std::vector<std::string> requests = agent.WaitForRequests(1);
  ASSERT_GE(requests.size(), 1u);
  EXPECT_EQ(requests[0],
            R"J({"seq":0,"type":"request","command":"setexceptionbreak","arguments":{"type":"all","enabled":true}})J");
  auto* first = static_cast<ES::SetExceptionBreakResponse*>(listener.Messages().at(0));
  EXPECT_EQ(Text(first->type), "all");
  EXPECT_TRUE(first->enabled);
  EXPECT_TRUE(first->running);
}

TEST_F(CannedMessages, CommandsGoOutInOrder) {
  client->SendCommand(new ES::BacktraceCommand);
  client->SendCommand(new ES::ContinueCommand);
  // Three are expected because the request sent on connecting is requests[0], which leaves the two
  // commands at positions 1 and 2.
  std::vector<std::string> requests = agent.WaitForRequests(3);
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(CommandOf(requests[1]), "backtrace");
  // A command without arguments has no arguments member at all, rather than an empty one.
  EXPECT_EQ(requests[2], R"J({"seq":0,"type":"request","command":"continue"})J");
}

TEST_F(CannedMessages, ResponsesWithRunningOnly) {
  struct Case {
    const char* command;
    ES::DebugResponse::EType type;
    bool running;
  };
  // The running values differ between the cases, so a reader that ignored the member and used a
  // fixed value would fail at least one of them.
  const Case cases[] = {{"suspend", ES::DebugResponse::eSuspend, false},
                        {"changebreakpoint", ES::DebugResponse::eChangeBreakpoint, false},
                        {"continue", ES::DebugResponse::eContinue, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    // The first case yields
    // {"seq":40,"type":"response","command":"suspend","success":true,"running":false}.
    std::string body = std::string(R"J({"seq":40,"type":"response","command":")J") + c.command +
                       R"J(","success":true,"running":)J" + (c.running ? "true" : "false") + "}";
    // The base class is enough as T, since running is the only member read.
    ES::DebugResponse* response = DeliverResponse<ES::DebugResponse>(body, c.type);
    // Leaves the whole test, not just this round of the loop. The trace above names the command
    // that was being tried.
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(response->running, c.running);
  }
}

TEST_F(CannedMessages, SetAndClearBreakpoint) {
  // The test never sent a setbreakpoint request, so request_seq 3 matches nothing here. The
  // response is still delivered, which shows that its type follows from the command name and not
  // from a pending request.
  auto* set = DeliverResponse<ES::SetBreakpointResponse>(
      R"J({"seq":9,"request_seq":3,"type":"response","command":"setbreakpoint","success":true,"body":{"type":"scriptName","breakpoint":2,"script_name":"/srv/app/calc.js","line":11,"column":null,"actual_locations":[{"line":11,"column":4,"script_id":41}]},"refs":[],"running":true})J",
      ES::DebugResponse::eSetBreakpoint);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->breakpoint, 2);
  EXPECT_TRUE(set->running);
  auto* cleared = DeliverResponse<ES::ClearBreakpointResponse>(
      R"J({"seq":61,"type":"response","command":"clearbreakpoint","success":true,"body":{"breakpoint":2},"refs":[],"running":false})J",
      ES::DebugResponse::eClearBreakpoint);
  ASSERT_NE(cleared, nullptr);
  EXPECT_EQ(cleared->breakpoint, 2);
  // The flag is false here and true in the response before, so both values are seen to come from
  // the text.
  EXPECT_FALSE(cleared->running);
}

TEST_F(CannedMessages, ListedBreakpointsWithLocations) {
  // The first breakpoint carries nearly every member, while the second has nulls, an empty
  // location list and no hit_count, to show what a reader gets for each gap.
  auto* list = DeliverResponse<ES::ListBreakpointResponse>(
      R"J({"seq":62,"type":"response","command":"listbreakpoints","success":true,"body":{"breakpoints":[)J"
      R"J({"number":2,"line":11,"column":null,"groupId":null,"hit_count":3,"active":true,"condition":"a > 0","ignoreCount":0,"actual_locations":[{"line":11,"column":4,"script_id":41},{"line":12,"column":0,"script_id":42}],"type":"scriptName","script_name":"/srv/app/calc.js"},)J"
      R"J({"number":3,"line":0,"column":0,"groupId":null,"active":false,"condition":null,"actual_locations":[],"type":"scriptName","script_name":null}],)J"
      R"J("breakOnExceptions":false,"breakOnUncaughtExceptions":true},"refs":[],"running":false})J",
      ES::DebugResponse::eListBreakpoints);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->breakpoints.size(), 2u);
  const ES::RemoteBreakpoint& first = list->breakpoints[0];
  EXPECT_EQ(first.GetID(), 2);
  EXPECT_EQ(first.GetLine(), 11);
  EXPECT_EQ(first.GetColumn(), 0);  // null reads as 0
  EXPECT_EQ(first.GetHitCount(), 3);
  EXPECT_TRUE(first.IsActive());
  EXPECT_EQ(Text(first.GetCondition()), "a > 0");
  EXPECT_EQ(Text(first.GetScriptKey()), "/srv/app/calc.js");
  std::vector<ES::RemoteBreakpoint::Location> locations = first.GetLocations();
  ASSERT_EQ(locations.size(), 2u);
  // The second location is checked because its line, column and script id all differ from those of
  // the first, so a mix-up of the entries would show.
  EXPECT_EQ(locations[1].line, 12);
  EXPECT_EQ(locations[1].column, 0);
  EXPECT_EQ(locations[1].scriptId, 42);
  const ES::RemoteBreakpoint& second = list->breakpoints[1];
  EXPECT_FALSE(second.IsActive());
  // A null condition reads as an empty text, so callers need no separate null case.
  EXPECT_EQ(Text(second.GetCondition()), "");
  // A null script_name gives the fixed key "unnamed", not an empty one.
  EXPECT_EQ(Text(second.GetScriptKey()), "unnamed");
  EXPECT_TRUE(second.GetLocations().empty());
  // The text has no hit_count for this breakpoint. A missing number in a valued mirror reads as 0,
  // whereas a cleared mirror below reports -1.
  EXPECT_EQ(second.GetHitCount(), 0);

  // Clearing the copy must leave the original alone. The last check in this test reads first again
  // to prove that the two do not share their state.
  ES::RemoteBreakpoint copy = first;
  copy.Clear();
  EXPECT_FALSE(copy.IsValued());
  EXPECT_EQ(copy.GetID(), -1);
  EXPECT_EQ(copy.GetHitCount(), -1);
  EXPECT_EQ(first.GetID(), 2);
}

TEST_F(CannedMessages, BacktraceFramesWithTheirScripts) {
  auto* trace = DeliverResponse<ES::BackTraceResponse>(
      R"J({"seq":64,"type":"response","command":"backtrace","success":true,"body":{"fromFrame":0,"toFrame":2,"totalFrames":3,"frames":[)J"
      R"J({"type":"frame","index":0,"receiver":{"ref":1,"type":"object","className":"Object"},"func":{"ref":0,"type":"function","name":"add","inferredName":"calc.add","scriptId":41},"script":{"ref":7},"constructCall":false,"atReturn":true,"debuggerFrame":false,"arguments":[],"locals":[],"position":219,"line":11,"column":4,"sourceLineText":"    var sum = a + b;","scopes":[],"text":"#00 #<Object>.add(a=1, b=2) /srv/app/calc.js line 12 column 5 (position 220)"},)J"
      R"J({"type":"frame","index":1,"receiver":{"ref":6},"func":{"ref":11},"constructCall":true,"atReturn":false,"debuggerFrame":false,"arguments":[],"locals":[],"line":28,"column":2,"scopes":[],"text":"#01 new run()"}]},)J"
      R"J("refs":[{"handle":7,"type":"script","name":"/srv/app/calc.js","id":41,"lineOffset":0,"columnOffset":0,"lineCount":30,"sourceStart":"'use strict';","sourceLength":612,"scriptType":2,"compilationType":0,"context":{"ref":2},"text":"/srv/app/calc.js (lines: 30)"}],"running":false})J",
      ES::DebugResponse::eBacktrace);
  ASSERT_NE(trace, nullptr);
  // Three frames exist on the stack, but only part of them was sent. The range runs from 0 up to
  // but not including 2, giving frames 0 and 1, so totalFrames must not be used as the bound for
  // the frames list.
  EXPECT_EQ(trace->totalFrames, 3);
  EXPECT_EQ(trace->fromFrame, 0);
  EXPECT_EQ(trace->toFrame, 2);
  EXPECT_FALSE(trace->running);
  ASSERT_EQ(trace->frames.size(), 2u);
  const ES::RemoteFrame& top = trace->frames[0];
  EXPECT_EQ(top.GetFrameIndex(), 0);
  EXPECT_EQ(top.GetLine(), 11);
  EXPECT_EQ(top.GetColumn(), 4);
  EXPECT_TRUE(top.AtReturn());
  EXPECT_FALSE(top.IsConstructCall());
  // 0 is a genuine handle sent by the agent. Absence is reported as -1, as the unvalued frame
  // below shows, so a test for zero would be wrong.
  EXPECT_EQ(top.GetFunctionHandle(), 0);
  EXPECT_EQ(Text(top.GetFunctionName()), "add");
  EXPECT_EQ(Text(top.GetFunctionInferredName()), "calc.add");
  EXPECT_EQ(top.GetReceiverHandle(), 1);
  EXPECT_EQ(Text(top.GetReceiverClassName()), "Object");
  EXPECT_EQ(Text(top.GetSourceLine()), "    var sum = a + b;");
  EXPECT_EQ(Text(top.ToString()), "#00 #<Object>.add(a=1, b=2) /srv/app/calc.js line 12 column 5 (position 220)");
  // The refs element with handle 7 is the one the frame's script names.
  ES::RemoteScript script = top.GetScript();
  ASSERT_TRUE(script.IsValued());
  EXPECT_EQ(script.GetHandle(), 7);
  EXPECT_EQ(script.GetType(), ES::RemoteValue::eScript);
  // The id and the handle are different numbers: handle 7 finds the script in this message's refs,
  // while 41 is the script's own id, the same as scriptId in the frame's func.
  EXPECT_EQ(script.GetID(), 41);
  EXPECT_EQ(script.GetLineCount(), 30);
  EXPECT_EQ(Text(script.GetKey()), "/srv/app/calc.js");
  EXPECT_EQ(Text(script.GetSource()), "unknown");  // only sourceStart was sent
  EXPECT_EQ(script.GetScriptType(), ES::RemoteScript::eNormalScript);
  EXPECT_EQ(script.GetCompilationType(), ES::RemoteScript::eCompiledByHost);

  const ES::RemoteFrame& caller = trace->frames[1];
  EXPECT_TRUE(caller.IsConstructCall());
  // This func holds only a reference, and refs has no entry for 11. The handle is therefore known
  // while the name stays empty.
  EXPECT_EQ(caller.GetFunctionHandle(), 11);
  EXPECT_EQ(Text(caller.GetFunctionName()), "");
  EXPECT_FALSE(caller.GetScript().IsValued());  // no script member at all

  // A mirror built without data answers every getter tried here with a neutral value: -1 for
  // numbers, false for flags and an empty text.
  ES::RemoteFrame unvalued;
  EXPECT_EQ(unvalued.GetLine(), -1);
  EXPECT_EQ(unvalued.GetFrameIndex(), -1);
  EXPECT_EQ(unvalued.GetFunctionHandle(), -1);
  EXPECT_FALSE(unvalued.AtReturn());
  EXPECT_EQ(Text(unvalued.ToString()), "");
}

TEST_F(CannedMessages, EmptyBacktraceHasNoFrames) {
  // The body has neither a frames member nor a range, so the reader must cope with their absence
  // and not just with an empty array.
  auto* trace = DeliverResponse<ES::BackTraceResponse>(
      R"J({"seq":64,"type":"response","command":"backtrace","success":true,"body":{"totalFrames":0},"refs":[],"running":true})J",
      ES::DebugResponse::eBacktrace);
  ASSERT_NE(trace, nullptr);
  EXPECT_EQ(trace->totalFrames, 0);
  EXPECT_TRUE(trace->frames.empty());
}

TEST_F(CannedMessages, ScopesOnTheirObjects) {
  auto* scopes = DeliverResponse<ES::ScopesResponse>(
      R"J({"seq":66,"type":"response","command":"scopes","success":true,"body":{"fromScope":0,"toScope":2,"totalScopes":2,"scopes":[)J"
      R"J({"type":1,"index":0,"frameIndex":0,"object":{"ref":-1},"text":"#<ScopeMirror>"},)J"
      R"J({"type":0,"index":1,"frameIndex":0,"object":{"ref":9},"text":"#<ScopeMirror>"}]},)J"
      R"J("refs":[{"handle":-1,"type":"object","className":"Object","constructorFunction":{"ref":6},"protoObject":{"ref":10},"prototypeObject":{"ref":6},)J"
      R"J("properties":[{"name":"a","propertyType":0,"ref":4},{"name":"b","propertyType":0,"ref":5},{"name":"sum","propertyType":0,"ref":6}],"text":"#<Object>"}],"running":false})J",
      ES::DebugResponse::eScopes);
  ASSERT_NE(scopes, nullptr);
  EXPECT_EQ(scopes->totalScopes, 2);
  EXPECT_EQ(scopes->fromScope, 0);
  EXPECT_EQ(scopes->toScope, 2);
  ASSERT_EQ(scopes->scopes.size(), 2u);
  const ES::RemoteScope& local = scopes->scopes[0];
  EXPECT_EQ(local.GetScopeType(), ES::RemoteScope::eLocalScope);
  EXPECT_EQ(local.GetScopeIndex(), 0);
  EXPECT_EQ(local.GetFrameIndex(), 0);
  // -1 is the handle the agent sent for this scope object, and it resolves to the refs entry with
  // the same handle. A cleared value also reports -1, so use IsValued, not the handle, to tell
  // whether a mirror holds anything.
  EXPECT_EQ(local.GetHandle(), -1);
  EXPECT_EQ(local.GetType(), ES::RemoteValue::eObject);
  EXPECT_EQ(Text(local.GetConstructorName()), "Object");
  EXPECT_EQ(local.GetConstructorHandle(), 6);
  // Taken from prototypeObject, which refers to 6, and not from protoObject, which refers to 10.
  EXPECT_EQ(local.GetPrototypeHandle(), 6);
  ASSERT_EQ(local.GetPropertyCount(), 3u);
  EXPECT_EQ(Text(local.GetPropertyName(2)), "sum");
  // The index is the position in the properties array and the result is the ref found there:
  // position 1 is "b" with ref 5.
  EXPECT_EQ(local.GetPropertyHandle(1), 5);
  // Three properties have indexes 0 to 2, so 3 is just past the end and yields an empty name
  // instead of an error.
  EXPECT_EQ(Text(local.GetPropertyName(3)), "");
  // Handle 9 has no refs entry: its mirror holds only the handle.
  const ES::RemoteScope& global = scopes->scopes[1];
  EXPECT_EQ(global.GetScopeType(), ES::RemoteScope::eGlobalScope);
  EXPECT_EQ(global.GetScopeIndex(), 1);
  EXPECT_TRUE(global.IsValued());
  EXPECT_EQ(global.GetHandle(), 9);
  // With no refs entry there is no type to read, yet the mirror counts as valued because it has a
  // handle.
  EXPECT_EQ(global.GetType(), ES::RemoteValue::eUnknown);
  EXPECT_EQ(global.GetPropertyCount(), 0u);
}

TEST_F(CannedMessages, EvaluateAndGarbageCollect) {
  auto* evaluated = DeliverResponse<ES::EvaluateResponse>(
      R"J({"seq":31,"type":"response","command":"evaluate","success":true,"body":{"handle":12,"type":"number","value":43,"text":"43"},"refs":[],"running":false})J",
      ES::DebugResponse::eEvaluate);
  ASSERT_NE(evaluated, nullptr);
  // The text member is what is reported, as a string. The number 43 in value is not what is
  // compared.
  EXPECT_EQ(Text(evaluated->text), "43");
  auto* collected = DeliverResponse<ES::GCResponse>(
      R"J({"seq":72,"type":"response","command":"gc","success":true,"body":{"before":8113016,"after":5402224},"refs":[],"running":true})J",
      ES::DebugResponse::eGC);
  ASSERT_NE(collected, nullptr);
  // Exact comparison is fine here, since whole numbers of this size have an exact floating-point
  // form.
  EXPECT_EQ(collected->before, 8113016.0);
  EXPECT_EQ(collected->after, 5402224.0);
  EXPECT_TRUE(collected->running);
}

TEST_F(CannedMessages, LookedUpValuesThroughTheValueClasses) {
  auto* lookup = DeliverResponse<ES::LookupResponse>(
      R"J({"seq":69,"type":"response","command":"lookup","success":true,"body":{)J"
      R"J("4":{"handle":4,"type":"number","value":10,"text":"10"},)J"
      R"J("5":{"handle":5,"type":"string","value":"two","length":3,"text":"two"},)J"
      R"J("8":{"handle":8,"type":"number","value":"NaN","text":"NaN"},)J"
      R"J("9":{"handle":9,"type":"boolean","value":true,"text":"true"},)J"
      R"J("10":{"handle":10,"type":"null","text":"null"},)J"
      R"J("15":{"handle":15,"type":"object","className":"Object","constructorFunction":{"ref":16},"protoObject":{"ref":17},"prototypeObject":{"ref":6},"properties":[{"name":"x","propertyType":0,"ref":4},{"name":"y","propertyType":0,"ref":5}],"text":"#<Object>"},)J"
      R"J("20":{"handle":20,"type":"function","className":"Function","constructorFunction":{"ref":22},"protoObject":{"ref":23},"prototypeObject":{"ref":24},"name":"add","inferredName":"calc.add","resolved":true,"source":"function (a, b) { return a + b; }","script":{"ref":3},"scriptId":41,"position":197,"line":10,"column":7,"scopes":[],"properties":[],"text":"function (a, b) { return a + b; }"},)J"
      R"J("21":{"handle":21,"type":"error","className":"Error","properties":[{"name":"message","ref":8}],"text":"Error: disk full"},)J"
      R"J("-1":{"handle":-1,"type":"object","className":"Object","properties":[],"text":"#<Object>"}},)J"
      R"J("refs":[],"running":false})J",
      ES::DebugResponse::eLookup);
  ASSERT_NE(lookup, nullptr);
  EXPECT_FALSE(lookup->running);  // lookup does not read it
  // The order is that of the body, not a numeric one, so -1 stays last. The checks below rely on
  // it by picking values by position, for example values[5] for handle 15.
  std::vector<int> expectedHandles = {4, 5, 8, 9, 10, 15, 20, 21, -1};
  ASSERT_EQ(lookup->handles, expectedHandles);
  ASSERT_EQ(lookup->values.size(), expectedHandles.size());
  for (size_t i = 0; i < expectedHandles.size(); ++i) EXPECT_EQ(lookup->values[i].GetHandle(), expectedHandles[i]);

  const ES::RemoteValue& number = lookup->values[0];
  EXPECT_EQ(number.GetType(), ES::RemoteValue::eNumber);
  EXPECT_TRUE(number.IsPrimitive());
  EXPECT_FALSE(number.IsObject());
  EXPECT_EQ(ES::RemoteNumber::Cast(number).Value(), 10.0);
  // Casting to a class that does not fit gives an unvalued mirror, not an error, so callers test
  // IsValued after a Cast.
  ES::RemoteString notAString = ES::RemoteString::Cast(number);
  EXPECT_FALSE(notAString.IsValued());
  EXPECT_EQ(Text(notAString.Value()), "");
  EXPECT_EQ(Text(number.ToString()), "10");

  EXPECT_EQ(Text(ES::RemoteString::Cast(lookup->values[1]).Value()), "two");
  // JSON has no NaN, so it arrives as the string "NaN" with type number and must still become a
  // number. std::isnan is needed because NaN compares unequal even to itself.
  EXPECT_TRUE(std::isnan(ES::RemoteNumber::Cast(lookup->values[2]).Value()));
  EXPECT_TRUE(ES::RemoteBoolean::Cast(lookup->values[3]).Value());
  // The number 10 is not converted to true: Cast goes by the type of the value, not by its
  // truthiness.
  EXPECT_FALSE(ES::RemoteBoolean::Cast(lookup->values[0]).IsValued());
  EXPECT_EQ(lookup->values[4].GetType(), ES::RemoteValue::eNull);
  EXPECT_TRUE(lookup->values[4].IsPrimitive());

  ES::RemoteObject object = ES::RemoteObject::Cast(lookup->values[5]);
  ASSERT_TRUE(object.IsValued());
  EXPECT_EQ(Text(object.GetConstructorName()), "Object");
  EXPECT_EQ(object.GetConstructorHandle(), 16);
  // The three references differ here (16, 17 and 6), so this tells prototypeObject apart from both
  // protoObject and the constructor.
  EXPECT_EQ(object.GetPrototypeHandle(), 6);
  ASSERT_EQ(object.GetPropertyCount(), 2u);
  EXPECT_EQ(Text(object.GetPropertyName(0)), "x");
  EXPECT_EQ(object.GetPropertyHandle(1), 5);
  // The cast works in one direction only. A plain object is not a function, but the function
  // further down can also be cast to an object.
  EXPECT_FALSE(ES::RemoteFunction::Cast(lookup->values[5]).IsValued());
  EXPECT_FALSE(ES::RemoteObject::Cast(number).IsValued());
  EXPECT_EQ(ES::RemoteObject::Cast(number).GetPropertyCount(), 0u);
  // Even index 0 is out of range on an unvalued object, and the answer is -1.
  EXPECT_EQ(ES::RemoteObject::Cast(number).GetPropertyHandle(0), -1);

  ES::RemoteFunction function = ES::RemoteFunction::Cast(lookup->values[6]);
  ASSERT_TRUE(function.IsValued());
  EXPECT_TRUE(function.IsObject());
  EXPECT_EQ(Text(function.GetName()), "add");
  EXPECT_EQ(Text(function.GetInferredName()), "calc.add");
  EXPECT_EQ(Text(function.GetSource()), "function (a, b) { return a + b; }");
  // Comes from scriptId. The function's script reference points to 3, for which this message has
  // no refs entry.
  EXPECT_EQ(function.GetScriptID(), 41);
  EXPECT_TRUE(ES::RemoteObject::Cast(lookup->values[6]).IsValued());

  // Errors have a type of their own but still count as objects, so code that compares only with
  // eObject would miss them.
  EXPECT_EQ(lookup->values[7].GetType(), ES::RemoteValue::eError);
  EXPECT_TRUE(lookup->values[7].IsObject());
  EXPECT_EQ(Text(lookup->values[7].ToString()), "Error: disk full");
  EXPECT_EQ(lookup->values[8].GetHandle(), -1);
  EXPECT_EQ(lookup->values[8].GetType(), ES::RemoteValue::eObject);

  ES::RemoteValue copy = lookup->values[1];
  // As with breakpoints, clearing a copy resets only that copy. The original is checked last.
  copy.Clear();
  EXPECT_FALSE(copy.IsValued());
  EXPECT_EQ(copy.GetHandle(), -1);
  EXPECT_EQ(copy.GetType(), ES::RemoteValue::eUnknown);
  EXPECT_TRUE(lookup->values[1].IsValued());
}

TEST_F(CannedMessages, ScriptsWithAndWithoutSource) {
  // In this response the body is itself an array of scripts, not an object with a list inside.
  auto* scripts = DeliverResponse<ES::ScriptsResponse>(
      R"J({"seq":70,"type":"response","command":"scripts","success":true,"body":[)J"
      R"J({"handle":1,"type":"script","name":"/srv/app/calc.js","id":41,"lineOffset":0,"columnOffset":0,"lineCount":2,"source":"var a;\nvar b;","sourceLength":13,"scriptType":2,"compilationType":1,"context":{"ref":0},"text":"/srv/app/calc.js (lines: 2)"},)J"
      R"J({"handle":2,"type":"script","id":42,"lineCount":1,"scriptType":1,"compilationType":0,"text":"undefined (lines: 1)"}],)J"
      R"J("refs":[{"handle":0,"type":"context","data":1,"text":"#<ContextMirror>"}],"running":false})J",
      ES::DebugResponse::eScripts);
  ASSERT_NE(scripts, nullptr);
  ASSERT_EQ(scripts->scripts.size(), 2u);
  // Inside the raw string the \n is a JSON escape. The expected text holds a real newline, so the
  // check also covers unescaping.
  EXPECT_EQ(Text(scripts->scripts[0].GetSource()), "var a;\nvar b;");
  EXPECT_EQ(scripts->scripts[0].GetCompilationType(), ES::RemoteScript::eCompiledByEval);
  // Here the name member is missing altogether, and the key is the same "unnamed" that a null name
  // gives elsewhere.
  EXPECT_EQ(Text(scripts->scripts[1].GetKey()), "unnamed");
  EXPECT_EQ(Text(scripts->scripts[1].GetSource()), "unknown");
  EXPECT_EQ(scripts->scripts[1].GetScriptType(), ES::RemoteScript::eExtensionScript);
  EXPECT_TRUE(ES::RemoteScript::Cast(scripts->scripts[1]).IsValued());
  ES::RemoteScript unvalued;
  EXPECT_EQ(unvalued.GetID(), -1);
  // An unvalued script has an empty key, in contrast to "unnamed" for a script that exists but has
  // no name.
  EXPECT_EQ(Text(unvalued.GetKey()), "");
}

TEST_F(CannedMessages, FailedCommandCarriesTheServersMessage) {
  // success decides before command does: the text names clearbreakpoint, but the message becomes a
  // failed command and not a ClearBreakpointResponse.
  auto* failed = DeliverResponse<ES::CommandFailedResponse>(
      R"J({"seq":33,"request_seq":9,"type":"response","command":"clearbreakpoint","success":false,"message":"Error: Debugger: Invalid breakpoint","running":false})J",
      ES::DebugResponse::eCommandFailed);
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(Text(failed->message), "Error: Debugger: Invalid breakpoint");
  // An answer to a text that was not JSON at all has type event and fails the same way.
  auto* unparsed = DeliverResponse<ES::CommandFailedResponse>(
      R"J({"seq":34,"type":"event","success":false,"message":"Unexpected token"})J", ES::DebugResponse::eCommandFailed);
  // DeliverResponse has already checked that this is a response, although the text says event and
  // names no command.
  ASSERT_NE(unparsed, nullptr);
  EXPECT_EQ(Text(unparsed->message), "Unexpected token");
}

TEST_F(CannedMessages, UnknownCommandsEventsAndBadTextsAreLoggedAndDropped) {
  agent.Send(
      R"J({"seq":73,"type":"response","command":"version","success":true,"body":{"V8Version":"5.7.492.69"},"refs":[],"running":false})J");
  agent.Send(R"J({"seq":74,"type":"event","event":"beforeCompile","body":{}})J");
  agent.Send("this is not JSON");
  agent.Send("[1,2]");
  // A compile event for an unnamed script is not delivered either.
  agent.Send(
      R"J({"seq":75,"type":"event","event":"afterCompile","success":true,"body":{"script":{"handle":1,"type":"script","id":57,"lineCount":1,"text":"undefined (lines: 1)"}},"refs":[],"running":true})J");
  agent.Send(
      R"J({"seq":76,"type":"event","event":"afterCompile","success":true,"body":{"script":{"handle":1,"type":"script","name":"null","id":58}},"refs":[],"running":true})J");
  auto* marker = DeliverResponse<ES::ContinueResponse>(
      R"J({"seq":77,"type":"response","command":"continue","success":true,"running":true})J",
      ES::DebugResponse::eContinue);
  ASSERT_NE(marker, nullptr);
  EXPECT_EQ(listener.Count(), 2u);
  EXPECT_TRUE(log.Has(4, "V8ProtocolPackage", "Unkown debug command version"));
  EXPECT_TRUE(log.Has(4, "V8ProtocolPackage", "Unkown debug event beforeCompile"));
  EXPECT_EQ(log.Starting("V8ProtocolPackage", "Debug message dropped").size(), 2u);
}

TEST_F(CannedMessages, BreakEvent) {
  auto* pause = DeliverEvent<ES::BreakEvent>(
      R"J({"seq":4,"type":"event","event":"break","body":{"invocationText":"#<Object>.add(a=1, b=2)","sourceLine":11,"sourceColumn":4,"sourceLineText":"    var sum = a + b;","script":{"id":41,"name":"/srv/app/calc.js","lineOffset":0,"columnOffset":0,"lineCount":30},"breakpoints":[2]}})J",
      ES::DebugEvent::eBreak);
  ASSERT_NE(pause, nullptr);
  EXPECT_EQ(Text(pause->scriptName), "/srv/app/calc.js");
  EXPECT_EQ(pause->scriptId, 41);
  EXPECT_EQ(pause->sourceLine, 11);
  EXPECT_EQ(pause->sourceColumn, 4);
  EXPECT_EQ(Text(pause->sourceLineText), "    var sum = a + b;");
  EXPECT_EQ(Text(pause->invocationText), "#<Object>.add(a=1, b=2)");

  auto* unnamed = DeliverEvent<ES::BreakEvent>(
      R"J({"seq":5,"type":"event","event":"break","body":{"invocationText":"f()","sourceLine":0,"sourceColumn":0,"sourceLineText":"debugger;","script":{"id":43,"name":null,"lineOffset":0,"columnOffset":0,"lineCount":1}}})J",
      ES::DebugEvent::eBreak);
  ASSERT_NE(unnamed, nullptr);
  EXPECT_EQ(Text(unnamed->scriptName), "unnamed");
  EXPECT_EQ(unnamed->scriptId, 43);

  auto* scriptless = DeliverEvent<ES::BreakEvent>(
      R"J({"seq":6,"type":"event","event":"break","body":{"invocationText":"[anonymous]()"}})J",
      ES::DebugEvent::eBreak);
  ASSERT_NE(scriptless, nullptr);
  EXPECT_EQ(scriptless->scriptId, -1);
  EXPECT_EQ(Text(scriptless->scriptName), "unnamed");
}

TEST_F(CannedMessages, ExceptionEvent) {
  auto* thrown = DeliverEvent<ES::ExceptionEvent>(
      R"J({"seq":9,"type":"event","event":"exception","success":true,"body":{"uncaught":true,)J"
      R"J("exception":{"handle":3,"type":"error","className":"Error","constructorFunction":{"ref":4},"protoObject":{"ref":5},"prototypeObject":{"ref":6},"properties":[{"name":"stack","attributes":2,"propertyType":3,"ref":7},{"name":"message","attributes":2,"propertyType":0,"ref":8}],"text":"Error: disk full"},)J"
      R"J("sourceLine":20,"sourceColumn":8,"sourceLineText":"  throw new Error('disk full');","script":{"id":41,"name":"undefined","lineOffset":0,"columnOffset":0,"lineCount":30}},)J"
      R"J("refs":[{"handle":6,"type":"undefined","text":"undefined"}]})J",
      ES::DebugEvent::eException);
  ASSERT_NE(thrown, nullptr);
  const ES::RemoteException& exception = thrown->exception;
  ASSERT_TRUE(exception.IsValued());
  EXPECT_TRUE(exception.IsUncaught());
  EXPECT_EQ(exception.GetLine(), 20);
  EXPECT_EQ(exception.GetColumn(), 8);
  EXPECT_EQ(Text(exception.GetSourceLine()), "  throw new Error('disk full');");
  EXPECT_EQ(exception.GetScriptID(), 41);
  // The name arrives as the string "undefined" and is treated as no name, like "null" in the
  // compile event above.
  EXPECT_EQ(Text(exception.GetScriptKey()), "unnamed");
  // The handle, type, text and properties come from the nested exception object, while the line,
  // column and script come from the body around it.
  EXPECT_EQ(exception.GetHandle(), 3);
  EXPECT_EQ(exception.GetType(), ES::RemoteValue::eError);
  EXPECT_EQ(Text(exception.ToString()), "Error: disk full");
  EXPECT_EQ(exception.GetPropertyCount(), 2u);
  EXPECT_EQ(Text(exception.GetPropertyName(1)), "message");

  // uncaught is true in the event above, so false here shows the default and not a leftover value.
  ES::RemoteException unvalued;
  EXPECT_FALSE(unvalued.IsUncaught());
  EXPECT_EQ(unvalued.GetLine(), -1);
  EXPECT_EQ(unvalued.GetScriptID(), -1);
}

TEST_F(CannedMessages, CompileAndScriptCollectedEvents) {
  auto* compiled = DeliverEvent<ES::CompileEvent>(
      R"J({"seq":2,"type":"event","event":"afterCompile","success":true,"body":{"script":{"handle":1,"type":"script","name":"/srv/app/util.js","id":57,"lineOffset":0,"columnOffset":0,"lineCount":3,"sourceStart":"exports.twice = 1;","sourceLength":49,"scriptType":2,"compilationType":0,"context":{"ref":0},"text":"/srv/app/util.js (lines: 3)"}},"refs":[{"handle":0,"type":"context","data":1,"text":"#<ContextMirror>"}],"running":true})J",
      ES::DebugEvent::eCompile);
  ASSERT_NE(compiled, nullptr);
  // The script has a name, which is what lets this event through where the unnamed ones were
  // dropped.
  EXPECT_EQ(Text(compiled->scriptName), "/srv/app/util.js");
  EXPECT_EQ(compiled->scriptId, 57);
  auto* collected = DeliverEvent<ES::ScriptCollectedEvent>(
      R"J({"seq":88,"type":"event","event":"scriptCollected","success":true,"body":{"script":{"id":57}},"refs":[],"running":true})J",
      ES::DebugEvent::eScriptCollected);
  ASSERT_NE(collected, nullptr);
  // Only the id is sent for a collected script, so a user of this event has to know the script by
  // its id.
  EXPECT_EQ(collected->scriptId, 57);
}

TEST_F(CannedMessages, ListenerCallsNeverOverlap) {
  // Makes the listener slower, so that calls which could overlap get a better chance to do so.
  listener.SetDelay(std::chrono::milliseconds(2));
  // A const int set from a constant can be read in the lambdas below without being captured.
  const int kEvents = 100;
  std::thread sender([this] {
    for (int i = 0; i < kEvents; ++i)
      agent.Send(R"J({"seq":88,"type":"event","event":"scriptCollected","success":true,"body":{"script":{"id":)J" +
                 std::to_string(i) + R"J(}},"refs":[],"running":true})J");
  });
  // Commands queued from several threads at the same time as the events arrive.
  std::vector<std::thread> senders;
  for (int t = 0; t < 4; ++t)
    senders.emplace_back([this] {
      // Four threads with ten commands each make 40 requests, sent through one client without any
      // locking in the test.
      for (int i = 0; i < 10; ++i) client->SendCommand(new ES::ListBreakpointsCommand);
    });
  // All threads are joined before the first ASSERT. An early return with a thread still joinable
  // would end the process, and the threads also use the fixture.
  sender.join();
  for (std::thread& thread : senders) thread.join();
  // The event with id 99 is sent last, so once it is here the earlier ones should be too. The kind
  // is tested before the cast because answers to the commands may be mixed in with the events.
  ASSERT_NE(listener.WaitFor([](ES::DebugMessage* message) {
    return message->GetMessageKind() == ES::DebugMessage::eEvent &&
           static_cast<ES::ScriptCollectedEvent*>(message)->scriptId == kEvents - 1;
  }),
            nullptr);
  // The 40 commands plus the request sent on connecting.
  EXPECT_EQ(agent.WaitForRequests(41).size(), 41u);
  EXPECT_FALSE(listener.Overlapped());
  // Counts events only and skips responses. Each id must equal the number of events before it, so
  // a lost, repeated or swapped event breaks the sequence.
  int order = 0;
  for (ES::DebugMessage* message : listener.Messages())
    if (message->GetMessageKind() == ES::DebugMessage::eEvent) {
      EXPECT_EQ(static_cast<ES::ScriptCollectedEvent*>(message)->scriptId, order++);
    }
  // Needed besides the loop, which on its own would also pass if the last events were missing.
  EXPECT_EQ(order, kEvents);
}

// A debuggee may send anything: lengths, indices and references that do not match the message
// are dropped with one line each (or read as absent), and the next message is delivered.
TEST_F(CannedMessages, ForgedLengthsAndReferencesNeitherHangNorCrash) {
  struct Row {
    const char* name;
    const char* body;
    size_t droppedLines;
  };
  const Row rows[] = {
      {"refs with a huge length",
       R"J({"seq":90,"type":"response","command":"backtrace","success":true,"body":{"totalFrames":1,"frames":[{"index":0,"script":{"ref":1}}]},"refs":{"length":1e15},"running":false})J",
       1},
      {"refs with a length past the index range",
       R"J({"seq":91,"type":"response","command":"backtrace","success":true,"body":{"totalFrames":1,"frames":[]},"refs":{"length":4294967296,"0":{"handle":0}},"running":false})J",
       1},
      {"refs as a text",
       R"J({"seq":92,"type":"response","command":"scopes","success":true,"body":{"totalScopes":1,"scopes":[{"object":{"ref":3}}]},"refs":"aaaa","running":false})J",
       1},
      {"handles that are no indices",
       R"J({"seq":93,"type":"response","command":"backtrace","success":true,"body":{"totalFrames":1,"frames":[{"index":0,"script":{"ref":7}}]},"refs":[{"handle":"__proto__","type":"script","name":"evil"},{"handle":1e300},{"handle":-1e300},{"handle":1.5},{"handle":7,"type":"script","name":"/good.js"}],"running":false})J",
       0},
      {"references out of every range",
       R"J({"seq":94,"type":"response","command":"backtrace","success":true,"body":{"totalFrames":1e15,"fromFrame":-1,"toFrame":1e300,"frames":[{"index":1e300,"script":{"ref":1e15}},{"script":{"ref":"x"}}]},"refs":[],"running":false})J",
       0},
  };
  for (const Row& row : rows) {
    log.Forget();
    size_t before = listener.Count();
    agent.Send(row.body);
    agent.Send(R"J({"seq":95,"type":"response","command":"continue","success":true,"running":true})J");
    ASSERT_NE(listener.WaitForResponse<ES::ContinueResponse>(ES::DebugResponse::eContinue, before), nullptr)
        << row.name;
    EXPECT_EQ(log.Starting("V8ProtocolPackage", "Debug message dropped").size(), row.droppedLines) << row.name;
    EXPECT_EQ(listener.Count() - before, row.droppedLines ? 1u : 2u) << row.name;
  }
  // The scripts' own handles were read, the forged ones as absent.
  auto* trace = DeliverResponse<ES::BackTraceResponse>(rows[3].body, ES::DebugResponse::eBacktrace);
  ASSERT_NE(trace, nullptr);
  ASSERT_EQ(trace->frames.size(), 1u);
  EXPECT_EQ(Text(trace->frames[0].GetScript().GetKey()), "/good.js");
}

// Messages that arrive faster than the listener takes them wait in a bounded queue: past the
// bound they are dropped, with one line per burst, and the client goes on.
TEST_F(CannedMessages, AFloodOfEventsIsDroppedPastTheBound) {
  const int kEvents = 6000;
  listener.Hold(true);
  agent.Send(
      R"J({"seq":1,"type":"event","event":"scriptCollected","success":true,"body":{"script":{"id":-1}},"refs":[],"running":true})J");
  for (int i = 0; i < kEvents; ++i)
    agent.Send(R"J({"seq":2,"type":"event","event":"scriptCollected","success":true,"body":{"script":{"id":)J" +
               std::to_string(i) + R"J(}},"refs":[],"running":true})J");
  const std::string dropped = "Debug messages dropped: the listener does not keep up";
  for (int tries = 0; tries < 200 && log.Starting("ESRemoteDebugger", dropped).empty(); ++tries)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  listener.Hold(false);
  // One line per burst: once the queue drained to half its bound it takes texts again, and the
  // rest of the flood may start another burst, but never one line per dropped text.
  size_t lines = log.Starting("ESRemoteDebugger", dropped).size();
  EXPECT_GE(lines, 1u);
  EXPECT_LE(lines, 3u);
  // Once the queue drained, messages are taken again.
  ES::DebugMessage* marker = nullptr;
  for (int tries = 0; tries < 5 && !marker; ++tries) {
    size_t before = listener.Count();
    agent.Send(R"J({"seq":3,"type":"response","command":"continue","success":true,"running":true})J");
    marker = listener.WaitFor(
        [](ES::DebugMessage* message) { return message->GetMessageKind() == ES::DebugMessage::eResponse; }, before);
  }
  ASSERT_NE(marker, nullptr);
  EXPECT_LT(listener.Count(), static_cast<size_t>(kEvents));
  EXPECT_LE(log.Starting("ESRemoteDebugger", dropped).size(), 3u);
}

}  // namespace
}  // namespace EST
