// The shared step of every guarded call: fill the caller's exception from the try-catch.
#pragma once

#include <v8.h>

#include "ES/Exception.h"

namespace ES {

// Called when the guarded call produced no result. The exception, when given, receives the
// try-catch's message (an empty message clears it).
inline void FillException(World* world, v8::Isolate* isolate, const v8::TryCatch& tryCatch, Exception* exception) {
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
