// The command-line driver: runs one script file in a world named "ESH", its further arguments as
// the globals ES_ARG0, ES_ARG1, ..., and turns the completion value into the exit code.
#pragma once

#include "ES/ESExport.h"
#include "ES/ESForward.h"
#include "MOX/MOXUnicodeString.h"

namespace ES {
class Value;
}

class ES_EXPORT ESHClass {
 public:
  ESHClass();
  ESHClass(const ESHClass& other);
  ESHClass& operator=(const ESHClass& other);
  virtual ~ESHClass();

  // Switches: -d (debug agent), -verbose, -w (wait for the debugger), -h (help), -p <port>,
  // -norun (locate the script only); with the extended options also -i (interactive prompt),
  // -cpu [name] and -heap [name] (profile files) and -cpunodes (the CPU profile in the nodes
  // form, see ES::CpuProfile). --inspect[=[host:]port] starts the DevTools endpoint (default
  // 127.0.0.1:9229, its address printed on standard error); --inspect-brk[=[host:]port] also
  // makes the script wait for a DevTools client and stop at its first statement. The first other argument is the
  // script, used as given when it names a file, else searched along require.paths. An uncaught error is printed on
  // standard error as path:line:column, message and stack. A script ending in ".mjs", or any after -module, runs as an
  // ES module: its default export, when a number, is the exit code (else 0); an uncaught error or an unhandled
  // rejection gives 255. Without a script (and without -h or -i) it says
  // "[ESH-ERR] No script given" on standard error, prints the usage and returns 255. Scripts'
  // console output goes to standard output (log, info, debug) and standard error (warn, error,
  // trace), as node writes it.
  int Run(int argc, char** argv);

  // Reads one line of standard input and appends the text before its newline to line. At the
  // end of input it sets endOfInput_ (an override that reads elsewhere sets it the same way to
  // end the interactive loop).
  virtual void StdGetLine(MOXUnicodeString& line);

 protected:
  // Nothing in this class sets it: a host's subclass turns the extended switches on.
  bool extendedOptions_;

 private:
  int InteractiveLoop(ES::World& world);
  void PrintError(ES::Exception& exception);
  void PrintHelp();
  int ComputeReturnCode(ES::Value& value);

  bool verbose_;
  bool help_;
  bool run_;
  bool interactive_;
  bool cpuProfile_;
  bool heapProfile_;
  bool debugger_;
  bool waitForDebugger_;
  int port_;
  // -cpunodes: the CPU profile is saved in the nodes form.
  bool cpuNodes_;

 protected:
  // Set by StdGetLine once standard input has ended; not copied.
  bool endOfInput_;
};
