// The JSON description of the inspector protocol of the V8 in use, as DevTools clients fetch it
// from /json/protocol; built into the library when the build found it.
#pragma once

namespace ES {

// Null when the library was built without it.
const char* InspectorProtocolDescription();

}  // namespace ES
