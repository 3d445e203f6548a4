// Argument and result marshalling between script values and the kernel's argument buffer. Each
// parameter's converter and the result's converter are chosen once, when the member is sealed
// into its template, and kept in a call plan that the callback runs.
#pragma once

#include <v8.h>

#include <cstdint>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "Quarn/qnClassType.h"
#include "Quarn/qnFunctionPtr.h"
#include "Quarn/qnSignature.h"
#include "dispatch/V8CallWidths.h"
#include "dispatch/V8Scalars.h"

namespace ES {

class V8World;
class Value;

// The most parameters a signature has: its argument buffer holds at most 255 bytes of slots.
constexpr unsigned int kMaxParameters = 32;

// The temporaries of one call (value handles and primitive cells), owned by one object on the
// callback's stack and held in it by value: its destructor releases them whatever way the call
// ends, and Release does it early (after the native call, before the result is converted).
class V8Temporaries {
 public:
  V8Temporaries() = default;
  V8Temporaries(const V8Temporaries&) = delete;
  V8Temporaries& operator=(const V8Temporaries&) = delete;
  ~V8Temporaries() { Release(); }

  // An 8-byte cell, zeroed, for a primitive passed by reference or pointer; null past the limit.
  void* NewCell() {
    if (cellCount_ == kMaxParameters) return nullptr;
    cells_[cellCount_] = 0;
    return &cells_[cellCount_++];
  }
  // A value handle of class Handle made in place; null past the limit.
  template <class Handle, class... Arguments>
  Handle* NewHandle(Arguments&&... arguments) {
    static_assert(sizeof(Handle) <= kHandleSize && alignof(Handle) <= alignof(HandleSlot),
                  "a value handle fits a slot");
    if (handleCount_ == kMaxParameters) return nullptr;
    Handle* handle = new (handleSlots_[handleCount_].bytes) Handle(std::forward<Arguments>(arguments)...);
    handles_[handleCount_++] = handle;
    return handle;
  }
  void Release();

 private:
  // The largest value class (an array buffer, which keeps the address it read last beside the
  // Value's world, cell and isolate) fits; the static_assert in NewHandle checks every class
  // made here.
  static constexpr size_t kHandleSize = 8 * sizeof(void*);
  struct alignas(alignof(void*)) HandleSlot {
    unsigned char bytes[kHandleSize];
  };
  uint64_t cells_[kMaxParameters];
  HandleSlot handleSlots_[kMaxParameters];
  Value* handles_[kMaxParameters];
  unsigned int cellCount_ = 0;
  unsigned int handleCount_ = 0;
};

// What one conversion needs besides the value: where to write and where temporaries go.
struct V8ConversionTarget {
  V8World* world;
  v8::Isolate* isolate;
  Quarn::qnCallBuffer& buffer;
  V8Temporaries& temporaries;
  // The context of the call, read only by the conversions that need one.
  v8::Local<v8::Context> Context() const { return isolate->GetCurrentContext(); }
};

struct V8ParameterPlan;
struct V8ValueRows;
// Loads one script value into the buffer for one parameter; false when it does not convert.
using V8ArgumentConverter = bool (*)(const V8ParameterPlan& plan, v8::Local<v8::Value> value,
                                     V8ConversionTarget& target);

// Loads one number already read from a script value for a by-value parameter of numbers or bools:
// its kind's FromNumber, the classic conversion of that number. False when the buffer is full.
using V8NumberConverter = bool (*)(double value, Quarn::qnCallBuffer& buffer);
// The most parameters a signature whose parameters all take numbers has its numbers loaded
// directly (the fast path's trampolines go as far; V8's fast calls take them in registers).
constexpr unsigned int kMaxNumberArguments = 8;

struct V8ParameterPlan {
  const Quarn::qnType* type = nullptr;  // the parameter's type, const removed
  const Quarn::qnType* base = nullptr;  // the type under one indirection, else the type itself
  int qualifier = 0;
  ScalarKind kind = ScalarKind::kNone;  // of base: by value, or in a cell under one indirection
  const Quarn::qnArgument* argument = nullptr;
  V8ArgumentConverter convert = nullptr;
  // For a native class: the class the wrapper's must be or derive from.
  const Quarn::qnClassType* expectedClass = nullptr;
  // For a script value type: the rows of the handle table its type takes, found when planned.
  const V8ValueRows* valueRows = nullptr;
  // Script value handles see wrapper objects unwrapped before their rows are tried; the other
  // converters refuse objects, so they unwrap only when a first try failed.
  bool unwrapFirst = false;
};

// What a call reads comes first, in as few cache lines as the fields allow.
struct V8CallPlan {
  Quarn::qnFunctionPtr function;  // the signature's, read once
  // Set when every parameter is a number or bool by value (at most kMaxNumberArguments of them,
  // no emulated instance): a call whose arguments are all numbers loads them directly.
  bool numbersOnly = false;
  bool doublesOnly = false;  // ... and all of them are doubles, written as they are
  bool isStatic = false;
  bool throwable = false;
  bool moxThrowable = false;
  bool returnsValueHandle = false;            // a pointer or reference to a script value type
  bool hasFastPath = false;                   // its function template has a fast-call path
  ScalarKind resultKind = ScalarKind::kNone;  // of a result by value
  unsigned int parameterCount = 0;
  unsigned int bufferSize = 0;
  V8CallWidth width = V8CallWidth::kVoid;
  V8NumberConverter numberArguments[kMaxNumberArguments] = {};
  V8World* world = nullptr;
  v8::Isolate* isolate = nullptr;
  Quarn::qnSignature* signature = nullptr;
  Quarn::qnMember* member = nullptr;  // accessors only
  V8ParameterPlan setterValue;        // accessors: the value a setter receives, by the member's type
  std::vector<V8ParameterPlan> parameters;
  unsigned int firstScriptParameter = 0;  // 1 for emulated functions, whose instance comes first
  unsigned int defaults = 0;
  const Quarn::qnType* returnType = nullptr;  // const removed
  std::string completeName;                   // GetCompleteName(true, false, false), for the messages
  std::string name;
};

// The number converter of a scalar kind; null for none.
V8NumberConverter NumberConverterFor(ScalarKind kind);

// The arguments of a call on a numbers-only plan when each is a number; false leaves the buffer
// to the general conversion, with nothing thrown.
inline bool LoadNumbers(const v8::FunctionCallbackInfo<v8::Value>& info, const V8CallPlan& plan,
                        Quarn::qnCallBuffer& buffer) {
  const unsigned int count = plan.parameterCount;
  if (!plan.numbersOnly || static_cast<unsigned int>(info.Length()) != count) return false;
  for (unsigned int index = 0; index < count; ++index) {
    double number;
    if (!ReadNumber(info[static_cast<int>(index)], &number)) return false;
    // A double's FromNumber is the number itself.
    if (!(plan.doublesOnly ? buffer.Push(number) : plan.numberArguments[index](number, buffer))) return false;
  }
  return true;
}

// The plan of one parameter type: its converter, by the type's kind and qualifier.
V8ParameterPlan PlanParameter(const Quarn::qnType* type);
// A plan for a signature: every parameter's converter, the call width and the result's form.
void PlanSignature(V8CallPlan& plan, V8World* world, Quarn::qnSignature* signature);
// The call width of a return or property type; false when no callback fits it.
bool ChooseCallWidth(const Quarn::qnType* type, V8CallWidth* width);

// One value for one planned parameter (property setters and the indexed getter), wrapper objects
// unwrapped first.
bool ConvertArgument(v8::Local<v8::Value> value, const V8ParameterPlan& plan, V8ConversionTarget& target);
// All script arguments of a call into the buffer, with the missing ones from their defaults;
// false after a TypeError was thrown (the temporaries go with their owner).
bool ConstructParams(const v8::FunctionCallbackInfo<v8::Value>& info, const V8CallPlan& plan,
                     V8ConversionTarget& target);
v8::Local<v8::Value> ConvertResult(const Quarn::qnType* type, const void* storage, V8World* world,
                                   void (*returnValueDestructor)(void*));

}  // namespace ES
