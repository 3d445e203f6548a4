// The requests a remote debugger client sends: one class per command of the JSON debug protocol.
#pragma once

#include <vector>

#include "ES/ESExport.h"
#include "MOX/MOXUnicodeString.h"

namespace ES {

// A request with its arguments, built once and turned into its wire text by GetJSONCommand:
// {"seq":0,"type":"request","command":"NAME","arguments":{ARGS}}, without the arguments member
// when there are none. Arguments appear in the order they were added.
class ES_EXPORT DebugCommand {
 public:
  DebugCommand() {}
  DebugCommand(const DebugCommand& other) = default;
  DebugCommand& operator=(const DebugCommand& other) = default;
  virtual ~DebugCommand() {}

  MOXUnicodeString GetJSONCommand() const;

 protected:
  virtual const char* GetCommand() const = 0;

  // Text values are written as JSON strings: backslashes and double quotes are escaped, and so
  // are control characters, so any text reaches the engine as given.
  void AddArgument(const MOXUnicodeString& name, int value);
  void AddArgument(const MOXUnicodeString& name, unsigned int value);
  void AddArgument(const MOXUnicodeString& name, const char* value);
  void AddArgument(const MOXUnicodeString& name, bool value);
  void AddArgument(const MOXUnicodeString& name, const std::vector<int>& value);

  // The members written so far, comma-separated, without the enclosing braces.
  MOXUnicodeString arguments;

 private:
  void AddMember(const MOXUnicodeString& name, const MOXUnicodeString& valueText);
};

// A script breakpoint on the script named target; an empty condition is left out.
class ES_EXPORT AddBreakpointCommand : public DebugCommand {
 public:
  AddBreakpointCommand(const MOXUnicodeString& target, int line, int column,
                       const MOXUnicodeString& condition = MOXUnicodeString());

 protected:
  const char* GetCommand() const override;
};

// The first ten frames, with inline references.
class ES_EXPORT BacktraceCommand : public DebugCommand {
 public:
  BacktraceCommand();

 protected:
  const char* GetCommand() const override;
};

// Breaking on every thrown exception, caught or not.
class ES_EXPORT BreakOnExceptionCommand : public DebugCommand {
 public:
  explicit BreakOnExceptionCommand(bool enabled);

 protected:
  const char* GetCommand() const override;
};

class ES_EXPORT ChangeBreakpointCommand : public DebugCommand {
 public:
  ChangeBreakpointCommand(int breakpoint, bool enabled, const MOXUnicodeString& condition, int ignoreCount);

 protected:
  const char* GetCommand() const override;
};

// Resumes the engine; the step commands below resume it after arming one step.
class ES_EXPORT ContinueCommand : public DebugCommand {
 public:
  ContinueCommand() {}

 protected:
  const char* GetCommand() const override;
};

class ES_EXPORT StepIntoCommand : public ContinueCommand {
 public:
  StepIntoCommand();
};

class ES_EXPORT StepOverCommand : public ContinueCommand {
 public:
  StepOverCommand();
};

class ES_EXPORT StepOutCommand : public ContinueCommand {
 public:
  StepOutCommand();
};

class ES_EXPORT DeleteBreakpointCommand : public DebugCommand {
 public:
  explicit DeleteBreakpointCommand(int breakpoint);

 protected:
  const char* GetCommand() const override;
};

class ES_EXPORT DisconnectCommand : public DebugCommand {
 public:
  DisconnectCommand() {}

 protected:
  const char* GetCommand() const override;
};

// Evaluates expression in a frame of the current break, or globally with kGlobal.
class ES_EXPORT EvaluateCommand : public DebugCommand {
 public:
  static constexpr unsigned int kGlobal = 0xFFFFFFFFu;

  explicit EvaluateCommand(const MOXUnicodeString& expression, unsigned int frame = kGlobal);

 protected:
  const char* GetCommand() const override;
};

class ES_EXPORT GarbageCollectCommand : public DebugCommand {
 public:
  GarbageCollectCommand();

 protected:
  const char* GetCommand() const override;
};

class ES_EXPORT ListBreakpointsCommand : public DebugCommand {
 public:
  ListBreakpointsCommand() {}

 protected:
  const char* GetCommand() const override;
};

// The value mirrors behind handles of the current break.
class ES_EXPORT LookupCommand : public DebugCommand {
 public:
  explicit LookupCommand(const std::vector<int>& handles);

 protected:
  const char* GetCommand() const override;
};

class ES_EXPORT PauseCommand : public DebugCommand {
 public:
  PauseCommand() {}

 protected:
  const char* GetCommand() const override;
};

class ES_EXPORT ScopesInfoCommand : public DebugCommand {
 public:
  explicit ScopesInfoCommand(unsigned int frameNumber);

 protected:
  const char* GetCommand() const override;
};

// Every normal script, with its whole source.
class ES_EXPORT ScriptsCommand : public DebugCommand {
 public:
  ScriptsCommand();

 protected:
  const char* GetCommand() const override;
};

}  // namespace ES
