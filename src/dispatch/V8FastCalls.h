// The function templates of declared methods and functions. Every one has the classic callback;
// those whose parameters and result are all numbers or bools also get a fast path that V8's
// optimizing compiler may call directly (with --turbo-fast-api-calls). The fast path handles only
// calls that will succeed and leaves everything else (wrong arguments, a null instance, a native
// exception) to the classic callback, so scripts see the same results and errors either way.
#pragma once

#include <v8.h>

#include <string>

#include "dispatch/V8Marshalling.h"

namespace ES {

// A native exception that a fast call caught. The fast path cannot raise it: it asks V8 for the
// classic callback, which V8 calls next with the same arguments, and which raises it instead of
// calling the function a second time. One per thread, as calls are.
struct V8FastFailure {
  const V8CallPlan* plan = nullptr;  // null when none is pending
  bool known = false;                // a std::exception, whose text is what
  std::string what;
};
V8FastFailure& PendingFastFailure();

// The template of a member's function: with a fast path when the plan has one; otherwise a
// constructor (so that its callback refuses `new` with the layer's error) whose prototype is the
// one of sharedPrototype (may be empty: a prototype of its own). isMethod: the receiver is a
// wrapper of the class whose instance the call needs.
v8::Local<v8::FunctionTemplate> NewCallTemplate(v8::Isolate* isolate, v8::FunctionCallback callback,
                                                v8::Local<v8::Object> data, v8::Local<v8::Signature> receiver,
                                                V8CallPlan& plan, bool isMethod,
                                                v8::Local<v8::FunctionTemplate> sharedPrototype);

}  // namespace ES
