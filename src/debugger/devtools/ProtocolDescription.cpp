#include "debugger/devtools/ProtocolDescription.h"

namespace ES {

namespace {

// Written by the build from the devtools-protocol package (src/debugger/CMakeLists.txt).
const char* const kDescription =
#include "ProtocolDescription.inc"
    ;

}  // namespace

const char* InspectorProtocolDescription() { return kDescription; }

}  // namespace ES
