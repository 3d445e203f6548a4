#include "ES/ESHClass.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ES/Console.h"
#include "ES/CpuProfiler.h"
#include "ES/Exception.h"
#include "ES/HeapProfiler.h"
#include "ES/ModulePaths.h"
#include "ES/Object.h"
#include "ES/Primitives.h"
#include "ES/Script.h"
#include "ES/Universe.h"
#include "ES/V8Universe.h"
#include "ES/World.h"
#include "MOX/MOXSockets.h"
#include "common/ESLog.h"
#include "debugger/universe/UniverseDebugging.h"
#include "engine/ESHandles.h"
#include "engine/ESScopes.h"
#include "shell/ESHModules.h"

namespace {

const char* const kWorldName = "ESH";
const int kDefaultPort = 9222;
// The exit code of every failure the shell reports: a script not found, a script error, a
// completion value that is no number, a command line without a script.
const int kFailureCode = 255;

bool IsSwitch(const char* argument) { return argument[0] == '-'; }

const char* const kDefaultInspectHost = MOXSockets::kLoopbackAddress;
const unsigned short kDefaultInspectPort = 9229;
const char kInspectPrefix[] = "--inspect=";
const char kInspectBreakPrefix[] = "--inspect-brk=";

// The DevTools endpoint asked for by --inspect or --inspect-brk.
struct InspectRequest {
  bool asked = false;
  bool breakAtStart = false;
  bool valid = true;
  std::string text;  // the switch as typed
  std::string host = kDefaultInspectHost;
  unsigned short port = kDefaultInspectPort;
};

// "--inspect", "--inspect=port", "--inspect=host:port", "--inspect=[v6 address]:port" (and the
// same for --inspect-brk); false when argument is not one of them.
bool ReadInspectSwitch(const std::string& argument, InspectRequest& request) {
  std::string value;
  bool breakAtStart;
  if (argument == "--inspect" || argument == "--inspect-brk") {
    breakAtStart = argument == "--inspect-brk";
  } else if (argument.rfind(kInspectPrefix, 0) == 0) {
    breakAtStart = false;
    value = argument.substr(sizeof kInspectPrefix - 1);
  } else if (argument.rfind(kInspectBreakPrefix, 0) == 0) {
    breakAtStart = true;
    value = argument.substr(sizeof kInspectBreakPrefix - 1);
  } else {
    return false;
  }
  request = InspectRequest();
  request.asked = true;
  request.breakAtStart = breakAtStart;
  request.text = argument;
  if (value.empty()) return true;
  std::string port = value;
  size_t colon = value.rfind(':');
  if (colon != std::string::npos) {
    std::string host = value.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (host.empty()) request.valid = false;
    request.host = host;
    port = value.substr(colon + 1);
  }
  char* end = nullptr;
  unsigned long number = std::strtoul(port.c_str(), &end, 10);
  if (port.empty() || *end || number > 65535)
    request.valid = false;
  else
    request.port = static_cast<unsigned short>(number);
  return true;
}

// As other runtimes announce their DevTools endpoint, on standard error.
void StartInspector(ES::Universe* universe, const InspectRequest& request) {
  std::fflush(stdout);
  if (!request.valid) {
    std::fprintf(stderr, "[ESH-ERR] %s : can not read host and port\n", request.text.c_str());
    return;
  }
  ES::V8Universe* v8Universe = static_cast<ES::V8Universe*>(universe);
  // A failed start is only reported; Run goes on to the script without an inspector.
  if (!v8Universe->StartInspector(request.host.c_str(), request.port, request.breakAtStart)) {
    std::fprintf(stderr, "[ESH-ERR] Starting inspector on %s:%u failed\n", request.host.c_str(),
                 static_cast<unsigned>(request.port));
    return;
  }
  std::fprintf(stderr, "Debugger listening on %s\n", v8Universe->GetInspectorAddress(kWorldName).ConvertToChar());
  std::fprintf(stderr, "For help, see: https://chromedevtools.github.io/devtools-protocol/\n");
  std::fflush(stderr);
}

volatile sig_atomic_t g_interruptedWait = 0;

// As node: a script that ends with a DevTools client attached leaves the client its session (a
// heap snapshot asked for after a resume is still taken) until it detaches or Ctrl-C is pressed;
// the endpoint then closes with a close frame as the universe goes.
void WaitForDevToolsToDisconnect(ES::Universe* universe) {
  ES::V8Universe* v8Universe = static_cast<ES::V8Universe*>(universe);
  ES::UniverseDebugging* debugging = v8Universe->GetDebugging();
  if (!debugging->EndpointHasClients()) return;
  std::fflush(stdout);
  std::fprintf(stderr, "Waiting for the debugger to disconnect...\n");
  std::fflush(stderr);
  g_interruptedWait = 0;
  struct sigaction interrupt = {}, previous = {};
  interrupt.sa_handler = [](int) { g_interruptedWait = 1; };
  sigemptyset(&interrupt.sa_mask);
  sigaction(SIGINT, &interrupt, &previous);
  debugging->WaitForEndpointDisconnect([] { return g_interruptedWait != 0; });
  sigaction(SIGINT, &previous, nullptr);
}

// The text of an optional switch value: the next argument unless it is missing or a switch.
const char* OptionalValue(int& index, int argc, char** argv) {
  // Stepping index makes Run's loop skip the value. In "-cpu out app.js" the word out names the
  // profile and app.js is left to be the script.
  if (index + 1 < argc && !IsSwitch(argv[index + 1])) return argv[++index];
  return nullptr;
}

MOXUnicodeString Numbered(const MOXUnicodeString& name, const char* number) {
  MOXUnicodeString numbered(name);
  numbered.Append(number);
  return numbered;
}

// The shell prints script errors itself (PrintError). Without a listener of its own the engine
// would print them too, on standard output, with a character offset where a line belongs.
void LeaveMessagesToTheShell(v8::Local<v8::Message>, v8::Local<v8::Value>) {}

// The arguments after the script, as the globals ES_ARG0, ES_ARG1, ...
void SetScriptArguments(ES::World& world, const std::vector<ES::String>& arguments) {
  ES::Object global = world.GetGlobal();
  for (size_t index = 0; index < arguments.size(); ++index) {
    MOXUnicodeString name("ES_ARG");
    ES::AppendInt(name, static_cast<int>(index));
    global.Set(name, arguments[index], ES::Object::None);
  }
}

// After every other line of -h, whatever the options.
void ReportUnsaved(bool saved, const MOXUnicodeString& name) {
  if (saved) return;
  std::fflush(stdout);
  std::fprintf(stderr, "[ESH-ERR] Profile not saved : %s\n", name.ConvertToChar());
}

// As node's console: log, info and debug on standard output, warnings and errors on standard error.
void PrintConsoleMessages(ES::Universe* universe) { ES::SetConsoleListener(universe, ES::StandardStreamsConsole()); }

// The prompt of a line that continues a statement, as in node's REPL.
const char kContinuedPrompt[] = "... ";
// Bounds the text a statement that never completes can gather.
const int kMaxStatementChars = 1 << 20;

// Whether a typed statement failed only because it is not complete: it ended inside a bracket,
// string or template, and nothing ran (a compile error has no call frames; a script's own eval
// of an incomplete text has them).
bool WantsMoreLines(ES::Exception& exception, const MOXUnicodeString& source) {
  if (!exception.IsValued() || !exception.GetExceptionCallStack().empty()) return false;
  if (source.GetLengthInChar() > kMaxStatementChars) return false;
  const std::string message = exception.Get().ConvertToChar();
  return message.find("SyntaxError: Unexpected end of input") != std::string::npos ||
         message.find("SyntaxError: Unterminated template literal") != std::string::npos;
}

// Switches alone (or none): nothing would run. Said on standard error; the usage follows.
void ReportNoScript() {
  std::fflush(stdout);
  std::fprintf(stderr, "[ESH-ERR] No script given\n");
  std::fflush(stderr);
}

// What the switches' one-line descriptions leave out: -norun, the profile names, the profile
// folders and how a script gets its arguments.
void PrintMoreHelp() {
  std::printf("\t-norun   : Finds the script without running it\n");
  std::printf("\t-cpu [name], -heap [name] : the profile's name is the next argument unless it starts with '-'\n");
  std::printf("\t           (default ESHCpuProfile, ESHHeapSnapshot): \"-cpu prof script.js\" saves prof.cpuprofile\n");
  std::printf("\t           and runs script.js; \"-cpu script.js\" names the profile script.js and leaves no script\n");
  std::printf("\t           -cpu saves name.cpuprofile, -heap name1.heapsnapshot before the run and name2 after it\n");
  std::printf("\tProfiles are saved in ES_PROFILER_OUT, else TEMP, else TMPDIR, else the current folder;\n");
  std::printf("\t           ES_PROFILER_FORMAT=nodes saves every CPU profile in the nodes form\n");
  std::printf("\tESH [switches] script.js [arguments...] : the arguments after the script are the script's\n");
  std::printf("\t           globals ES_ARG0, ES_ARG1, ... (strings); its completion value is the exit code\n");
}

// Both shells take -module; it is listed after every other switch.
void PrintModuleHelp() { std::printf("\t-module  : Runs the script as an ES module, as a file ending in .mjs is\n"); }

int Close(ES::Universe::Factory& factory, ES::Universe* universe, int code) {
  std::fflush(stdout);
  universe->DisposeWorld(kWorldName);
  factory.Delete(universe);
  return code;
}

}  // namespace

// run_ starts true, so a script runs unless -norun is given. Run reads extendedOptions_ but does
// not set it, so it must be set beforehand.
ESHClass::ESHClass()
    : extendedOptions_(false),
      verbose_(false),
      help_(false),
      run_(true),
      interactive_(false),
      cpuProfile_(false),
      heapProfile_(false),
      debugger_(false),
      waitForDebugger_(false),
      port_(kDefaultPort),
      cpuNodes_(false),
      endOfInput_(false) {}

// endOfInput_ describes a prompt in progress, not a setting, so a copy starts with it cleared.
ESHClass::ESHClass(const ESHClass& other)
    : extendedOptions_(other.extendedOptions_),
      verbose_(other.verbose_),
      help_(other.help_),
      run_(other.run_),
      interactive_(other.interactive_),
      cpuProfile_(other.cpuProfile_),
      heapProfile_(other.heapProfile_),
      debugger_(other.debugger_),
      waitForDebugger_(other.waitForDebugger_),
      port_(other.port_),
      cpuNodes_(other.cpuNodes_),
      endOfInput_(false) {}

ESHClass& ESHClass::operator=(const ESHClass& other) {
  extendedOptions_ = other.extendedOptions_;
  verbose_ = other.verbose_;
  help_ = other.help_;
  run_ = other.run_;
  interactive_ = other.interactive_;
  cpuProfile_ = other.cpuProfile_;
  heapProfile_ = other.heapProfile_;
  debugger_ = other.debugger_;
  waitForDebugger_ = other.waitForDebugger_;
  port_ = other.port_;
  cpuNodes_ = other.cpuNodes_;
  return *this;
}

ESHClass::~ESHClass() {}

int ESHClass::Run(int argc, char** argv) {
  ES::Universe::Factory factory;
  ES::Universe* universe = factory.New();
  if (v8::Isolate* isolate = ES::UniverseIsolate(universe)) {
    ES::IsolateScope scope(isolate);
    isolate->AddMessageListener(LeaveMessagesToTheShell);
  }
  PrintConsoleMessages(universe);
  ES::World* world = universe ? universe->CreateWorld(kWorldName, nullptr) : nullptr;
  if (!world || !universe->HasWorld(kWorldName)) {
    if (universe) factory.Delete(universe);
    return kFailureCode;
  }

  const char* scriptArgument = nullptr;
  InspectRequest inspect;
  MOXUnicodeString cpuName("ESHCpuProfile");
  MOXUnicodeString heapName("ESHHeapSnapshot");
  int code = 0;
  bool runAsModule = false;
  {
    std::vector<ES::String> scriptArguments;
    for (int i = 1; i < argc; ++i) {
      const char* argument = argv[i];
      const std::string text(argument);
      if (!IsSwitch(argument)) {
        if (!scriptArgument)
          scriptArgument = argument;
        else
          scriptArguments.push_back(ES::String::New(world, argument));
      } else if (text == "-d") {
        debugger_ = true;
      } else if (text == "-verbose") {
        verbose_ = true;
      } else if (text == "-w") {
        waitForDebugger_ = true;
      } else if (extendedOptions_ && text == "-i") {
        interactive_ = true;
      } else if (extendedOptions_ && text == "-cpu") {
        cpuProfile_ = true;
        if (const char* name = OptionalValue(i, argc, argv)) cpuName = name;
      } else if (extendedOptions_ && text == "-heap") {
        heapProfile_ = true;
        if (const char* name = OptionalValue(i, argc, argv)) heapName = name;
      } else if (extendedOptions_ && text == "-cpunodes") {
        cpuProfile_ = true;
        cpuNodes_ = true;
      } else if (text == "-h") {
        help_ = true;
      } else if (text == "-p") {
        if (i + 1 < argc) {
          ++i;
          if (std::sscanf(argv[i], "%i", &port_) != 1)
            std::printf("[ESH-ERR] %s : can not read port number\n", argv[i]);
        } else {
          std::printf("[ESH-ERR] %s : should be followed by port number\n", argument);
        }
      } else if (text == "-norun") {
        run_ = false;
      } else if (text == "-module") {
        runAsModule = true;
      } else if (!ReadInspectSwitch(text, inspect)) {
        std::printf("[ESH-ERR] %s : unkwnown switch\n", argument);
      }
    }
    if (help_) PrintHelp();
    if (!scriptArgument && !interactive_ && !help_) {
      ReportNoScript();
      PrintHelp();
      scriptArguments.clear();
      return Close(factory, universe, kFailureCode);
    }

    ES::CpuProfiler* cpuProfiler = universe->GetCpuProfiler();
    ES::HeapProfiler* heapProfiler = universe->GetHeapProfiler();
    if (cpuProfile_) cpuProfiler->StartProfiling(cpuName, true);
    if (heapProfile_) {
      heapProfiler->StartTrackingHeapObjects(true);
      ReportUnsaved(heapProfiler->TakeHeapSnapshot(Numbered(heapName, "1")).Save(Numbered(heapName, "1")),
                    Numbered(heapName, "1"));
    }

    if (debugger_) {
      std::printf("[ESH] Starting debugger on localhost at port %d\n", port_);
      if (waitForDebugger_) std::printf("[ESH] (Wait for connection)\n");
      std::fflush(stdout);
      universe->StartDebugAgent("ESH debugger server", static_cast<unsigned short>(port_), waitForDebugger_);
    }
    if (inspect.asked) StartInspector(universe, inspect);

    if (scriptArgument) {
      MOXUnicodeString source;
      MOXUnicodeString path("noname");
      if (!ES::ReadJSInWebApp(*world, scriptArgument, source, &path, nullptr)) {
        std::fflush(stdout);
        std::fprintf(stderr, "[ESH-ERR] Script not found : %s\n", scriptArgument);
        code = kFailureCode;
      } else {
        if (verbose_) std::printf("[ESH-trace] Path of the script = %s\n", path.ConvertToChar());
        if (run_ && (runAsModule || ESH::IsModulePath(path))) {
          SetScriptArguments(*world, scriptArguments);
          ES::Value exported;
          ES::Exception moduleError;
          if (!ESH::RunModuleFile(*world, path, exported, moduleError)) {
            PrintError(moduleError);
            code = kFailureCode;
          } else {
            code = exported.IsValued() && exported.IsNumber() ? ComputeReturnCode(exported) : 0;
          }
        } else if (run_) {
          ES::Exception compileException;
          ES::Script script = world->Compile(path, source, &compileException);
          if (compileException.IsValued()) {
            PrintError(compileException);
            code = kFailureCode;
          } else {
            SetScriptArguments(*world, scriptArguments);
            ES::Exception runException;
            ES::Value result = script.Run(&runException);
            if (!result.IsValued()) {
              PrintError(runException);
              code = kFailureCode;
            } else {
              code = ComputeReturnCode(result);
            }
          }
        }
      }
    }

    if (interactive_) code = InteractiveLoop(*world);

    if (cpuProfile_) {
      ES::CpuProfile profile = cpuProfiler->StopProfiling(cpuName);
      ReportUnsaved(cpuNodes_ ? profile.Save(cpuName, ES::CpuProfile::kNodesFormat) : profile.Save(cpuName), cpuName);
    }
    if (heapProfile_) {
      ReportUnsaved(heapProfiler->TakeHeapSnapshot(Numbered(heapName, "2")).Save(Numbered(heapName, "2")),
                    Numbered(heapName, "2"));
      heapProfiler->StopTrackingHeapObjects();
    }
  }
  if (inspect.asked) WaitForDevToolsToDisconnect(universe);
  return Close(factory, universe, code);
}

void ESHClass::StdGetLine(MOXUnicodeString& line) {
  // One byte at a time, so that nothing after the newline is taken from the input: the next line
  // is still there for the next call (or for anything else reading standard input).
  std::string bytes;
  for (;;) {
    char byte;
    ssize_t count = read(0, &byte, 1);
    // A signal that interrupts read is not the end of the input.
    if (count < 0 && errno == EINTR) continue;
    // End of file and a read error both end the input, but the bytes already read still make a
    // line: a final "1+1" without newline is evaluated, and the next call then returns an empty
    // line.
    if (count <= 0) {
      endOfInput_ = true;
      break;
    }
    if (byte == '\n') break;
    bytes += byte;
  }
  line.Append(MOXUnicodeString(bytes.data(), static_cast<int>(bytes.size())));
}

int ESHClass::InteractiveLoop(ES::World& world) {
  int code = 0;
  endOfInput_ = false;
  // The lines of a statement that is not complete yet: it runs once a line completes it.
  MOXUnicodeString pending;
  for (;;) {
    std::printf("%s", pending.IsEmpty() ? "\n> " : kContinuedPrompt);
    std::fflush(stdout);
    MOXUnicodeString line;
    StdGetLine(line);
    if (pending.IsEmpty()) {
      if (line == MOXUnicodeString("exit")) return code;
      if (line.IsEmpty()) {
        if (endOfInput_) return code;
        continue;
      }
    }
    MOXUnicodeString source = pending.IsEmpty() ? line : pending + MOXUnicodeString("\n") + line;
    pending = MOXUnicodeString();
    ES::Exception exception;
    ES::Value result = world.Evaluate(source, &exception);
    if (result.IsValued()) {
      std::printf("%s\n", result.ToString().ConvertToChar());
    } else if (!endOfInput_ && WantsMoreLines(exception, source)) {
      pending = source;
    } else {
      PrintError(exception);
      code = kFailureCode;
    }
  }
}

// As JavaScript shells print an uncaught error, on standard error: where it was thrown
// (path:line:column), the engine's message, then the stack, innermost call first.
void ESHClass::PrintError(ES::Exception& exception) {
  // A run stopped without a script error (terminated) has no message to print.
  if (!exception.IsValued()) return;
  std::fflush(stdout);
  const MOXUnicodeString where = exception.GetScriptKey();
  // A line typed at the prompt has no script name (the engine's text for it is "undefined").
  if (!where.IsEmpty() && where != MOXUnicodeString("undefined"))
    std::fprintf(stderr, "%s:%d:%d: ", where.ConvertToChar(), exception.GetLineNumber(),
                 exception.GetStartColumn() + 1);
  std::fprintf(stderr, "%s\n", exception.Get().ConvertToChar());
  for (const ES::CallFrame* frame : exception.GetExceptionCallStack()) {
    const char* function = frame->FunctionName().ConvertToChar();
    const char* source = frame->SourceName().IsEmpty() ? "<anonymous>" : frame->SourceName().ConvertToChar();
    if (*function)
      std::fprintf(stderr, "    at %s (%s:%u:%u)\n", function, source, frame->Line(), frame->Column());
    else
      std::fprintf(stderr, "    at %s:%u:%u\n", source, frame->Line(), frame->Column());
  }
  std::fflush(stderr);
}

void ESHClass::PrintHelp() {
  std::printf("\nUsage:\n\n");
  std::printf("\tESH module/(local path)/myscript.js\n\n");
  std::printf("\tOptions:\n");
  std::printf("\t-h       : Prints help\n");
  std::printf("\t-verbose : verbose mode\n\n");
  if (!extendedOptions_) {
    PrintModuleHelp();
    return;
  }
  std::printf("\t-d       : Start debugger server\n");
  std::printf("\t-w       : Wait for debugger connection\n");
  std::printf("\t-p       : debugger server port (plus port)\n");
  std::printf("\t-i       : Interactive mode\n");
  std::printf("\t-cpu     : Cpu Profiler\n");
  std::printf("\t-heap    : Heap Profiler\n");
  std::printf("\t-cpunodes: Cpu Profiler, profile in the nodes form of current viewers\n");
  std::printf("\t--inspect[=[host:]port]     : DevTools endpoint (default %s:%u)\n", kDefaultInspectHost,
              static_cast<unsigned>(kDefaultInspectPort));
  std::printf(
      "\t--inspect-brk[=[host:]port] : DevTools endpoint, the script waits for DevTools and stops at its start\n");
  PrintMoreHelp();
  PrintModuleHelp();
}

int ESHClass::ComputeReturnCode(ES::Value& value) {
  if (value.IsUndefined()) return kFailureCode;
  // A value that cannot become a number at all (a symbol) counts as not a number.
  ES::Number number = ES::Number::Cast(value);
  if (!number.IsValued() || number.IsNotANumber()) return kFailureCode;
  const double magnitude = std::trunc(std::fabs(value.ToNumber()));
  return magnitude >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(magnitude);
}
