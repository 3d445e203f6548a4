// The bytes of externalized array buffers, which the host owns: kept at their address after the
// buffer object is gone, until the host hands them back or their universe is disposed.
#pragma once

#include <v8.h>

namespace ES {

// Keeps the buffer's bytes for the host; its address is the key the host hands back. Needs a
// scope on the isolate. Bytes already kept (an address seen before) stay kept once.
void KeepBytesForHost(v8::Isolate* isolate, v8::Local<v8::ArrayBuffer> buffer, void* data);
// The host gives the bytes at data back: they go now, or with their buffer object while it lives.
// False for an address the layer does not keep. Any thread; no lock needed.
bool GiveBackKeptBytes(void* data);
// Releases what is still kept for the isolate's buffers; with the isolate's lock held.
void ReleaseKeptBytes(v8::Isolate* isolate);

}  // namespace ES
