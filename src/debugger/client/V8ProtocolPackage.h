// The remote debugger's reading of the JSON debug protocol: the script converter that parses each
// received text in the client's private world, and the mapping of a converted packet to the
// typed response or event the listener gets.
#pragma once

#include "ES/DebugMessages.h"
#include "ES/Function.h"
#include "MOX/MOXUnicodeString.h"

namespace ES {

class World;

class V8ProtocolPackage {
 public:
  // Compiles and runs the converter script in world; the function ConvertJSONMessage, or an
  // unvalued handle (logged) when the world cannot provide it.
  static Function CompileConverter(World* world);

  // The message for one received text, or null when there is none to deliver (a bad text, an
  // unknown command or event, or an unnamed compiled script). isDisconnect is set when the
  // text answers a disconnect request.
  static DebugMessage* Convert(const Function& converter, const MOXUnicodeString& text, bool& isDisconnect);

 private:
  static DebugResponse* BuildResponse(const Object& packet, const MOXUnicodeString& command);
  static DebugEvent* BuildEvent(const Object& packet, const MOXUnicodeString& event);
  // The "refs" entry for handle, or an object whose only member is "handle".
  static Object Referenced(const Object& packet, int handle);
};

}  // namespace ES
