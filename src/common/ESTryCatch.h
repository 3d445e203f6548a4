// The shared step of every guarded call: fill the caller's exception from the try-catch.
#pragma once

#include <v8.h>

#include "ES/Exception.h"

namespace ES {

// When the call was stopped because the heap reached its limit and no script is left running:
// ends the stop and gives the exception (when given) a RangeError saying so. Defined by the
// universe.
bool EndHeapLimitStop(World* world, v8::Isolate* isolate, Exception* exception);

// Called when the guarded call produced no result. The exception, when given, receives the
// try-catch's message (an empty message clears it).
inline void FillException(World* world, v8::Isolate* isolate, const v8::TryCatch& tryCatch, Exception* exception) {
  if (tryCatch.HasTerminated() && EndHeapLimitStop(world, isolate, exception)) return;
  if (!exception) return;
  v8::Local<v8::Message> message = tryCatch.Message();
  if (message.IsEmpty()) {
    *exception = Exception(world, nullptr);
    return;
  }
  Exception::Holder temporary(isolate, message);
  *exception = Exception(world, &temporary);
  temporary.Reset();
}

}  // namespace ES
