// The V8 callbacks through which scripts construct native objects and call native methods,
// functions and accessors. The templates install them; each reads its world and declaration from
// the callback data, converts the arguments, calls through the kernel's function pointer and
// converts the result back.
#pragma once

#include <v8.h>

#include "ES/ESExport.h"
#include "ES/V8World.h"

namespace ES {

class ES_EXPORT V8Binding {
 public:
  V8Binding() = delete;

  // Methods and functions declared after this call whose parameters and result are all numbers
  // or bools, and whose declaration carries the host's promise that they never run script
  // (Signature::SetNeverCallsScript), also get a path that V8's optimizing compiler calls
  // directly (it turns the engine's --turbo-fast-api-calls on). V8 forbids running script from
  // that path and ends the process when it happens, so a function without the promise always
  // takes the classic callback: the layer cannot tell from the outside whether a function calls
  // back, and a refusal found inside the call would come too late (the function has run). Results
  // and argument errors, surplus arguments included, are those of the classic path, which stays
  // in place for every call the fast path cannot make; one thing differs: V8 refuses `new` on such
  // a function itself, with its TypeError "... is not a constructor" instead of the
  // ReferenceError "Function %s cannot be called as constructor". Off by default.
  static void EnableFastCalls(bool enable);
  static bool AreFastCallsEnabled();

  // Class methods, by declared return type: void, double, float, 1-, 2-, 4-, 8-byte scalar,
  // pointer or reference.
  static void V8Callback_Method(const v8::FunctionCallbackInfo<v8::Value>& info);
  static void V8Callback_MethodD(const v8::FunctionCallbackInfo<v8::Value>& info);
  static void V8Callback_MethodF(const v8::FunctionCallbackInfo<v8::Value>& info);
  static void V8Callback_MethodI8(const v8::FunctionCallbackInfo<v8::Value>& info);
  static void V8Callback_MethodI16(const v8::FunctionCallbackInfo<v8::Value>& info);
  static void V8Callback_MethodI(const v8::FunctionCallbackInfo<v8::Value>& info);
  static void V8Callback_MethodI64(const v8::FunctionCallbackInfo<v8::Value>& info);
  static void V8Callback_MethodPtr(const v8::FunctionCallbackInfo<v8::Value>& info);

  // Methods declared emulated: free functions taking the instance first.
  static void V8Callback_EmulatedFunction(const v8::FunctionCallbackInfo<v8::Value>& info);
  static void V8Callback_EmulatedFunctionD(const v8::FunctionCallbackInfo<v8::Value>& info);
  static void V8Callback_EmulatedFunctionF(const v8::FunctionCallbackInfo<v8::Value>& info);
  static void V8Callback_EmulatedFunctionI8(const v8::FunctionCallbackInfo<v8::Value>& info);
  static void V8Callback_EmulatedFunctionI16(const v8::FunctionCallbackInfo<v8::Value>& info);
  static void V8Callback_EmulatedFunctionI(const v8::FunctionCallbackInfo<v8::Value>& info);
  static void V8Callback_EmulatedFunctionI64(const v8::FunctionCallbackInfo<v8::Value>& info);
  static void V8Callback_EmulatedFunctionPtr(const v8::FunctionCallbackInfo<v8::Value>& info);

  // Namespace functions.
  static void V8Callback_Function(const v8::FunctionCallbackInfo<v8::Value>& info);
  static void V8Callback_FunctionD(const v8::FunctionCallbackInfo<v8::Value>& info);
  static void V8Callback_FunctionF(const v8::FunctionCallbackInfo<v8::Value>& info);
  static void V8Callback_FunctionI8(const v8::FunctionCallbackInfo<v8::Value>& info);
  static void V8Callback_FunctionI16(const v8::FunctionCallbackInfo<v8::Value>& info);
  static void V8Callback_FunctionI(const v8::FunctionCallbackInfo<v8::Value>& info);
  static void V8Callback_FunctionI64(const v8::FunctionCallbackInfo<v8::Value>& info);
  static void V8Callback_FunctionPtr(const v8::FunctionCallbackInfo<v8::Value>& info);

  // Methods and functions declared ES::Value* Name(const ES::Array& iParams).
  static void V8Callback_GenericMethod(const v8::FunctionCallbackInfo<v8::Value>& info);
  static void V8Callback_GenericFunction(const v8::FunctionCallbackInfo<v8::Value>& info);

  // Property accessors, the getter by the property's type.
  static void V8Callback_PropertyGetD(v8::Local<v8::String> name, const v8::PropertyCallbackInfo<v8::Value>& info);
  static void V8Callback_PropertyGetF(v8::Local<v8::String> name, const v8::PropertyCallbackInfo<v8::Value>& info);
  static void V8Callback_PropertyGetI8(v8::Local<v8::String> name, const v8::PropertyCallbackInfo<v8::Value>& info);
  static void V8Callback_PropertyGetI16(v8::Local<v8::String> name, const v8::PropertyCallbackInfo<v8::Value>& info);
  static void V8Callback_PropertyGetI(v8::Local<v8::String> name, const v8::PropertyCallbackInfo<v8::Value>& info);
  static void V8Callback_PropertyGetI64(v8::Local<v8::String> name, const v8::PropertyCallbackInfo<v8::Value>& info);
  static void V8Callback_PropertyGetPtr(v8::Local<v8::String> name, const v8::PropertyCallbackInfo<v8::Value>& info);
  static void V8Callback_PropertySet(v8::Local<v8::String> name, v8::Local<v8::Value> value,
                                     const v8::PropertyCallbackInfo<void>& info);

  // Indexed access of a class with a "[]" method taking one integer; only reads are supported.
  static void V8Callback_BracketGet(uint32_t index, const v8::PropertyCallbackInfo<v8::Value>& info);
  static void V8Callback_BracketSet(uint32_t index, v8::Local<v8::Value> value,
                                    const v8::PropertyCallbackInfo<v8::Value>& info);
  static void V8Callback_BracketQuery(uint32_t index, const v8::PropertyCallbackInfo<v8::Integer>& info);
  static void V8Callback_BracketDeleter(uint32_t index, const v8::PropertyCallbackInfo<v8::Boolean>& info);
  static void V8Callback_BracketEnumerator(const v8::PropertyCallbackInfo<v8::Array>& info);

  // Each class's constructor: creates a native instance, or wraps one handed over as an External.
  static void V8Callback_Constructor(const v8::FunctionCallbackInfo<v8::Value>& info);
  // The weak callback of every wrapper: releases its native instance.
  static void V8Callback_Destructor(const v8::WeakCallbackInfo<V8World::V8DestructorInfos>& info);
};

}  // namespace ES
