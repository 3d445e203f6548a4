/*
 * Keeps a script error's V8 message in a heap cell holding a global handle, and reads text,
 * positions and stack frames from it on demand. Copying and assignment give each exception a cell
 * of its own on the same message. The readers open a world scope first, while the destructor
 * passes the cell to the deferred release and so takes no lock itself. The listed frames belong to
 * one exception and are not copied with it.
 */
#include <v8.h>

#include "ES/Exception.h"
#include "ES/V8Universe.h"
#include "ES/V8World.h"
#include "common/ESLog.h"
#include "common/ESMessages.h"
#include "engine/ESDeferredRelease.h"
#include "engine/ESHandles.h"
#include "engine/ESScopes.h"

namespace ES {

namespace {
const char* const kSource = "ESException";
}

// With a null message the world is still recorded, but no cell is made. Otherwise the cell gets a
// second global handle, so the caller still has to release its own.
Exception::Exception(World* world, Holder* message) : world_(world), isolate_(nullptr), holder_(nullptr) {
  if (!world || !message) return;
  isolate_ = WorldIsolate(world);
  holder_ = NewCellFrom(world, isolate_, message);
}

// The frame list starts empty: sharing the raw frame pointers would delete them twice.
Exception::Exception(const Exception& other) : world_(other.world_), isolate_(other.isolate_), holder_(nullptr) {
  if (other.IsValued()) AssignCell(holder_, isolate_, other.holder_);
}

Exception& Exception::operator=(const Exception& other) {
  if (this == &other) return *this;
  if (other.IsValued()) {
    // The old handle must go under its own isolate's lock. Going from isolate A to B, Clear resets
    // the cell under A, then AssignCell refills the same cell under B. This has to come before the
    // fields below change, as Clear reads isolate_ and nulls world_.
    if (IsValued() && isolate_ != other.isolate_) Clear();
    // A refilled exception describes another error: the frames listed for the earlier one go.
    DeleteFrames();
    world_ = other.world_;
    isolate_ = other.isolate_;
    AssignCell(holder_, isolate_, other.holder_);
  } else if (IsValued()) {
    Clear();
  }
  return *this;
}

Exception::~Exception() {
  // Frames are plain native objects: freed whatever became of the universe.
  DeleteFrames();
  // Released as values are: outside the isolate's lock by the next scope on the isolate.
  if (holder_ && !ReleaseCell(isolate_, reinterpret_cast<Value::Holder*>(holder_)))
    ES_LOG_WARNING(kSource, messages::kValueDestructorAfterItsWorld);
}

void Exception::DeleteFrames() {
  for (CallFrame* frame : callStack_) delete frame;
  callStack_.clear();
}

// The emptied cell stays allocated for a later assignment to refill or the destructor to delete.
void Exception::Clear() {
  if (!IsValued()) return;
  IsolateScope scope(isolate_);
  DeleteFrames();
  holder_->Reset();
  world_ = nullptr;
}

bool Exception::IsValued() const { return IsCellValued(holder_, kSource); }

// Each reader runs in a world scope on the message and answers the default when unvalued.
#define ES_MESSAGE_READER(Type, Name, Default, Body)         \
  Type Exception::Name() const {                             \
    if (!IsValued()) return Default;                         \
    WorldScope scope(world_, holder_);                       \
    if (!scope.IsUsable()) return Default;                   \
    v8::Local<v8::Message> message = holder_->Get(isolate_); \
    v8::Local<v8::Context> context = scope.GetContext();     \
    (void)context;                                           \
    Body                                                     \
  }

// In the numeric readers a failed lookup also gives 0, so callers can't tell it from an unvalued
// exception.
ES_MESSAGE_READER(MOXUnicodeString, Get, MOXUnicodeString(), { return FromV8String(isolate_, message->Get()); })
ES_MESSAGE_READER(MOXUnicodeString, GetScriptKey, MOXUnicodeString(),
                  { return FromV8String(isolate_, message->GetScriptResourceName()); })
ES_MESSAGE_READER(MOXUnicodeString, GetSourceLine, MOXUnicodeString(), {
  v8::Local<v8::String> line;
  if (!message->GetSourceLine(context).ToLocal(&line)) return MOXUnicodeString();
  return FromV8String(isolate_, line);
})
ES_MESSAGE_READER(int, GetLineNumber, 0, { return message->GetLineNumber(context).FromMaybe(0); })
ES_MESSAGE_READER(int, GetStartColumn, 0, { return message->GetStartColumn(context).FromMaybe(0); })
ES_MESSAGE_READER(int, GetEndColumn, 0, { return message->GetEndColumn(context).FromMaybe(0); })
ES_MESSAGE_READER(int, GetStartPosition, 0, { return message->GetStartPosition(); })
ES_MESSAGE_READER(int, GetEndPosition, 0, { return message->GetEndPosition(); })
#undef ES_MESSAGE_READER

std::vector<CallFrame*>& Exception::GetExceptionCallStack() {
  // Callers get the member list itself: its frames die with the next successful listing,
  // assignment of a valued exception, Clear or destruction.
  if (!IsValued()) return callStack_;
  WorldScope scope(world_, holder_);
  if (!scope.IsUsable()) return callStack_;
  v8::Local<v8::StackTrace> trace = holder_->Get(isolate_)->GetStackTrace();
  // Listed afresh on every call, so the list holds this message's frames once.
  DeleteFrames();
  // A message without a captured trace gives an empty list.
  if (trace.IsEmpty()) return callStack_;
  for (int index = 0; index < trace->GetFrameCount(); ++index) {
    v8::Local<v8::StackFrame> frame = trace->GetFrame(isolate_, index);
    // A frame without a script or function name gets empty text there.
    callStack_.push_back(new CallFrame(FromV8String(isolate_, frame->GetScriptName()),
                                       FromV8String(isolate_, frame->GetFunctionName()), frame->GetLineNumber(),
                                       frame->GetColumn()));
  }
  return callStack_;
}

}  // namespace ES
