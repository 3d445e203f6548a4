// The bytes of externalized array buffers, kept for the host for as long as each buffer object
// lives (a detached buffer's bytes stay valid with it), and released with the buffer or, for
// buffers still alive then, when their universe is disposed.
#pragma once

#include <v8.h>

namespace ES {

// Keeps the buffer's backing store until the buffer is collected. Needs a scope on the isolate.
void KeepBytesWhileBufferLives(v8::Isolate* isolate, v8::Local<v8::ArrayBuffer> buffer);
// Releases what is still kept for the isolate's buffers; with the isolate's lock held.
void ReleaseKeptBytes(v8::Isolate* isolate);

}  // namespace ES
