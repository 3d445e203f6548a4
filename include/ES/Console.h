// What scripts write with console.log, console.error and the rest. The library formats each call
// as node does (strings bare, other values inspected, %s %d %i %f %j %o %O %c substitutions,
// group indentation, count, time, assert, table, trace) and hands the text to the host's
// listener; without one it prints nothing. An attached DevTools session gets the same calls as
// Runtime.consoleAPICalled either way.
#pragma once

#include "ES/ESExport.h"
#include "ES/ESForward.h"
#include "MOX/MOXUnicodeString.h"

namespace ES {

struct ES_EXPORT ConsoleMessage {
  enum ELevel { kLog, kInfo, kDebug, kWarning, kError };

  // log, dir, dirxml, table, count, group's label, time's reports: kLog; info: kInfo; debug:
  // kDebug; warn, assert, and the warnings of countReset and the timers: kWarning; error and
  // trace: kError.
  ELevel level;
  // The console function the script called ("log", "table", "assert", ...).
  MOXUnicodeString method;
  // The formatted text, every line indented by the open groups, without a final newline.
  MOXUnicodeString text;

  // Where node writes it: warnings and errors on standard error, the rest on standard output.
  bool IsForStandardError() const { return level >= kWarning; }
};

class ES_EXPORT ConsoleListener {
 public:
  virtual ~ConsoleListener() {}
  // Called on the script's thread, during its console call (the world can be used from here).
  virtual void OnConsoleMessage(World* world, const ConsoleMessage& message) = 0;
};

// The listener of every world of the universe (nullptr: none). The universe does not own it; it
// is forgotten when the universe is deleted.
ES_EXPORT void SetConsoleListener(Universe* universe, ConsoleListener* listener);
// The listener of one world, heard instead of its universe's (nullptr: the universe's again).
// Forgotten when the world is disposed.
ES_EXPORT void SetConsoleListener(World* world, ConsoleListener* listener);

// A listener that writes as node does: each message and a newline on standard output, or on
// standard error for warnings and errors. The same one for every caller; never deleted.
ES_EXPORT ConsoleListener* StandardStreamsConsole();

}  // namespace ES
