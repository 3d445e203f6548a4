// Read-only views on the value, frame, scope, script, breakpoint and exception mirrors that a
// debugged engine sends: every accessor reads one member of the mirror when it is called.
#pragma once

#include <vector>

#include "ES/ESExport.h"
#include "ES/Object.h"
#include "MOX/MOXUnicodeString.h"

namespace ES {

class V8ProtocolPackage;

// Mirrors live in the remote debugger client's private world; a view must not outlive the client
// whose message it came with. An unvalued view answers -1 for handles, indexes, ids, lines,
// columns and hit counts, 0 for counts and enumerations, false, 0.0 and the empty text; a member
// that is missing or of another type reads as 0, false, 0.0 or the empty text.
class ES_EXPORT RemoteValue {
 public:
  // From the mirror's "type".
  enum EType {
    eUnknown = 0,
    eNull = 1,
    eUndefined = 2,
    eNumber = 3,
    eString = 4,
    eArray = 5,
    eObject = 6,
    eFunction = 7,
    eDate = 8,
    eBoolean = 9,
    eError = 10,
    eScript = 11,
    eRegExp = 12,
  };

  RemoteValue() {}
  explicit RemoteValue(const Object& mirror) : mirror_(mirror) {}
  RemoteValue(const RemoteValue& other) = default;
  RemoteValue& operator=(const RemoteValue& other) = default;
  virtual ~RemoteValue() {}

  virtual int GetHandle() const;
  // Releases the mirror; the view becomes unvalued.
  virtual void Clear();

  bool IsValued() const;
  EType GetType() const;
  MOXUnicodeString ToString() const;
  // Object, function, error or regular expression.
  bool IsObject() const;
  // Null, undefined, number, string or boolean.
  bool IsPrimitive() const;

 protected:
  static const Object& MirrorOf(const RemoteValue& value) { return value.mirror_; }

  Object mirror_;
};

class ES_EXPORT RemoteBoolean : public RemoteValue {
 public:
  RemoteBoolean() {}
  explicit RemoteBoolean(const Object& mirror) : RemoteValue(mirror) {}
  // Unvalued unless value is a boolean mirror.
  static RemoteBoolean Cast(const RemoteValue& value);
  bool Value() const;
};

class ES_EXPORT RemoteNumber : public RemoteValue {
 public:
  RemoteNumber() {}
  explicit RemoteNumber(const Object& mirror) : RemoteValue(mirror) {}
  static RemoteNumber Cast(const RemoteValue& value);
  // NaN and the infinities, which the wire carries as texts, come back as numbers.
  double Value() const;
};

class ES_EXPORT RemoteString : public RemoteValue {
 public:
  RemoteString() {}
  explicit RemoteString(const Object& mirror) : RemoteValue(mirror) {}
  static RemoteString Cast(const RemoteValue& value);
  MOXUnicodeString Value() const;
};

class ES_EXPORT RemoteObject : public RemoteValue {
 public:
  RemoteObject() {}
  explicit RemoteObject(const Object& mirror) : RemoteValue(mirror) {}
  // Unvalued unless IsObject().
  static RemoteObject Cast(const RemoteValue& value);

  MOXUnicodeString GetConstructorName() const;
  int GetConstructorHandle() const;
  int GetPrototypeHandle() const;
  unsigned int GetPropertyCount() const;
  MOXUnicodeString GetPropertyName(unsigned int i) const;
  int GetPropertyHandle(unsigned int i) const;
};

class ES_EXPORT RemoteFunction : public RemoteObject {
 public:
  RemoteFunction() {}
  explicit RemoteFunction(const Object& mirror) : RemoteObject(mirror) {}
  static RemoteFunction Cast(const RemoteValue& value);

  MOXUnicodeString GetName() const;
  MOXUnicodeString GetInferredName() const;
  MOXUnicodeString GetSource() const;
  int GetScriptID() const;
};

class ES_EXPORT RemoteScript : public RemoteValue {
 public:
  // The protocol's numbers.
  enum EScriptType { eNativeScript = 0, eExtensionScript = 1, eNormalScript = 2, eWasmScript = 3 };
  enum EScriptCompilationType { eCompiledByHost = 0, eCompiledByEval = 1, eCompiledFromJSON = 2 };

  RemoteScript() {}
  explicit RemoteScript(const Object& mirror) : RemoteValue(mirror) {}
  static RemoteScript Cast(const RemoteValue& value);

  int GetID() const;
  int GetLineCount() const;
  // "unnamed" for a script without a name.
  MOXUnicodeString GetKey() const;
  // "unknown" when the mirror carries no source.
  MOXUnicodeString GetSource() const;
  EScriptType GetScriptType() const;
  EScriptCompilationType GetCompilationType() const;
};

// One scope of a frame; the mirror is the object holding the scope's variables.
class ES_EXPORT RemoteScope : public RemoteObject {
 public:
  // The protocol's numbers.
  enum EScopeType {
    eGlobalScope = 0,
    eLocalScope = 1,
    eWithScope = 2,
    eClosureScope = 3,
    eCatchScope = 4,
    eBlockScope = 5,
    eScriptScope = 6,
    eEvalScope = 7,
    eModuleScope = 8,
  };

  RemoteScope() {}
  EScopeType GetScopeType() const;
  int GetScopeIndex() const;
  int GetFrameIndex() const;

 private:
  friend class V8ProtocolPackage;
  RemoteScope(const Object& mirror, int type, int index, int frameIndex);

  int type_ = 0;
  int index_ = -1;
  int frameIndex_ = -1;
};

// A thrown value with where it was thrown; the mirror is the thrown value's.
class ES_EXPORT RemoteException : public RemoteObject {
 public:
  RemoteException() {}
  bool IsUncaught() const;
  int GetLine() const;
  int GetColumn() const;
  int GetScriptID() const;
  MOXUnicodeString GetScriptKey() const;
  MOXUnicodeString GetSourceLine() const;

 private:
  friend class V8ProtocolPackage;
  RemoteException(const Object& mirror, bool uncaught, int line, int column, const MOXUnicodeString& sourceLine,
                  int scriptId, const MOXUnicodeString& scriptKey);

  MOXUnicodeString sourceLine_;
  int scriptId_ = -1;
  MOXUnicodeString scriptKey_;
  bool uncaught_ = false;
  int line_ = -1;
  int column_ = -1;
};

class ES_EXPORT RemoteFrame {
 public:
  RemoteFrame() {}
  RemoteFrame(const RemoteFrame& other) = default;
  RemoteFrame& operator=(const RemoteFrame& other) = default;
  virtual ~RemoteFrame() {}
  virtual void Clear();

  bool IsValued() const;
  int GetFrameIndex() const;
  int GetLine() const;
  int GetColumn() const;
  bool AtReturn() const;
  bool IsConstructCall() const;
  int GetFunctionHandle() const;
  MOXUnicodeString GetFunctionName() const;
  MOXUnicodeString GetFunctionInferredName() const;
  int GetReceiverHandle() const;
  MOXUnicodeString GetReceiverClassName() const;
  MOXUnicodeString GetSourceLine() const;
  MOXUnicodeString ToString() const;
  RemoteScript GetScript() const { return script_; }

 private:
  friend class V8ProtocolPackage;
  RemoteFrame(const Object& mirror, const RemoteScript& script) : script_(script), mirror_(mirror) {}

  RemoteScript script_;
  Object mirror_;
};

class ES_EXPORT RemoteBreakpoint {
 public:
  // Where the engine actually placed the breakpoint in one script.
  struct Location {
    int line;
    int column;
    int scriptId;
  };

  RemoteBreakpoint() {}
  explicit RemoteBreakpoint(const Object& mirror) : mirror_(mirror) {}
  RemoteBreakpoint(const RemoteBreakpoint& other) = default;
  RemoteBreakpoint& operator=(const RemoteBreakpoint& other) = default;
  virtual ~RemoteBreakpoint() {}
  virtual void Clear();

  bool IsValued() const;
  int GetID() const;
  int GetLine() const;
  int GetColumn() const;
  MOXUnicodeString GetCondition() const;
  int GetHitCount() const;
  bool IsActive() const;
  // "unnamed" for a breakpoint without a script name.
  MOXUnicodeString GetScriptKey() const;
  std::vector<Location> GetLocations() const;

 private:
  Object mirror_;
};

}  // namespace ES
