// One script error as the engine reported it, with its position and captured call stack.
#pragma once

#include <vector>

#include "ES/ESExport.h"
#include "ES/ESForward.h"
#include "MOX/MOXUnicodeString.h"

namespace ES {

class ES_EXPORT CallFrame {
 public:
  CallFrame(const CallFrame& other) = default;
  CallFrame& operator=(const CallFrame& other) = default;

  const MOXUnicodeString& FunctionName() const { return functionName_; }
  const MOXUnicodeString& SourceName() const { return sourceName_; }
  unsigned Line() const { return static_cast<unsigned>(line_); }
  unsigned Column() const { return static_cast<unsigned>(column_); }

 protected:
  ~CallFrame() = default;

 private:
  friend class Exception;
  CallFrame(MOXUnicodeString sourceName, MOXUnicodeString functionName, int line, int column)
      : functionName_(functionName), sourceName_(sourceName), line_(line), column_(column) {}

  MOXUnicodeString functionName_;
  MOXUnicodeString sourceName_;
  int line_;
  int column_;
};

class ES_EXPORT Exception {
 public:
  typedef CopyablePersistent<v8::Message> Holder;

  Exception(World* world = nullptr, Holder* message = nullptr);
  // A copy holds the same message; its call stack starts empty.
  Exception(const Exception& other);
  // Takes other's message; the frames listed for the earlier message are dropped.
  Exception& operator=(const Exception& other);
  ~Exception();

  void Clear();
  bool IsValued() const;
  World* GetWorld() const { return world_; }

  MOXUnicodeString Get() const;
  MOXUnicodeString GetScriptKey() const;
  MOXUnicodeString GetSourceLine() const;
  int GetLineNumber() const;
  int GetStartColumn() const;
  int GetEndColumn() const;
  int GetStartPosition() const;
  int GetEndPosition() const;

  // Lists the frames of the message's stack trace, frame 0 first, replacing what the list held,
  // and returns the list.
  std::vector<CallFrame*>& GetExceptionCallStack();

 private:
  void DeleteFrames();

  World* world_;
  std::vector<CallFrame*> callStack_;
  v8::Isolate* isolate_;
  Holder* holder_;
};

}  // namespace ES
