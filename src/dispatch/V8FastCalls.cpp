#include "dispatch/V8FastCalls.h"

#include <v8-fast-api-calls.h>

#include <atomic>
#include <cmath>
#include <cstring>

#include "ES/V8Binding.h"
#include "Quarn/qnBaseType.h"
#include "common/ESLayout.h"

namespace ES {

namespace {

constexpr unsigned int kMaxFastArguments = 4;

// The script number x as the classic conversion classifies it: a 32-bit signed or unsigned
// integer, or another number.
template <class T>
T IntegerFromNumber(double x) {
  if (x >= -2147483648.0 && x <= 2147483647.0 && x == std::trunc(x) && !(x == 0 && std::signbit(x)))
    return static_cast<T>(static_cast<int32_t>(x));
  if (x >= 0 && x <= 4294967295.0 && x == std::trunc(x)) return static_cast<T>(static_cast<uint32_t>(x));
  if (std::isnan(x) || std::isinf(x)) return static_cast<T>(std::is_signed<T>::value ? INT32_MIN : INT64_MIN);
  if (std::is_signed<T>::value) {
    if (x >= 2147483648.0 || x <= -2147483649.0) return static_cast<T>(INT32_MIN);
    return static_cast<T>(static_cast<int32_t>(x));
  }
  if (x >= 9223372036854775808.0 || x < -9223372036854775808.0) return static_cast<T>(INT64_MIN);
  return static_cast<T>(static_cast<int64_t>(x));
}

bool PushDouble(double x, Quarn::qnCallBuffer& buffer) { return buffer.Push(x); }
bool PushFloat(double x, Quarn::qnCallBuffer& buffer) { return buffer.Push(static_cast<float>(x)); }
bool PushBool(double x, Quarn::qnCallBuffer& buffer) { return buffer.Push(x != 0.0 || std::isnan(x)); }
template <class T>
bool PushInteger(double x, Quarn::qnCallBuffer& buffer) {
  return buffer.Push(IntegerFromNumber<T>(x));
}

// The fast converter of a by-value parameter of 4 bytes at most; null when there is none.
V8FastConverter FastConverterFor(const Quarn::qnType* type) {
  if (!type || type->IsIndirect()) return nullptr;
  if (type->IsKindOf(Quarn::qnDoubleType::ClassRTTI())) return PushDouble;
  if (type->IsKindOf(Quarn::qnFloatType::ClassRTTI())) return PushFloat;
  if (type->IsKindOf(Quarn::qnBoolType::ClassRTTI())) return PushBool;
  const Quarn::qnIntegerType* integer = Quarn::qnIntegerType::DynamicCast(type);
  if (!integer) return nullptr;
  const bool isSigned = integer->IsSigned();
  switch (integer->GetSize()) {
    case 1: return isSigned ? PushInteger<int8_t> : PushInteger<uint8_t>;
    case 2: return isSigned ? PushInteger<int16_t> : PushInteger<uint16_t>;
    case 4: return isSigned ? PushInteger<int32_t> : PushInteger<uint32_t>;
    default: break;
  }
  return nullptr;
}

V8CallPlan* FastPlan(v8::FastApiCallbackOptions& options) {
  return static_cast<V8CallPlan*>(
      v8::Object::Cast(&options.data)->GetAlignedPointerFromInternalField(kCallbackPlanField));
}

// The native call of a fast call, in the width of the result type R; false sends the call back to
// the classic callback.
template <class R>
bool FastInvoke(const V8CallPlan& plan, void* self, const double* values, unsigned int count, R* result) {
  alignas(16) unsigned char storage[kMaxFastArguments * 8];
  Quarn::qnCallBuffer buffer(storage, plan.bufferSize);
  for (unsigned int index = 0; index < count; ++index)
    if (!plan.fastArguments[index](values[index], buffer)) return false;
  const Quarn::qnFunctionPtr& function = plan.signature->GetFunctionPtr();
  try {
    if constexpr (std::is_void<R>::value) {
      function.CallV(self, buffer);
    } else if constexpr (std::is_same<R, double>::value) {
      *result = plan.width == V8CallWidth::kFloat ? function.CallF(self, buffer) : function.CallD(self, buffer);
    } else if constexpr (std::is_same<R, bool>::value) {
      *result = function.CallI8(self, buffer) != 0;
    } else {
      int32_t value = plan.width == V8CallWidth::kInt8    ? function.CallI8(self, buffer)
                      : plan.width == V8CallWidth::kInt16 ? function.CallI16(self, buffer)
                                                          : function.CallI(self, buffer);
      // Narrow results come back sign- or zero-extended by their signedness.
      if (!plan.returnsSigned && plan.width == V8CallWidth::kInt8) value = static_cast<uint8_t>(value);
      if (!plan.returnsSigned && plan.width == V8CallWidth::kInt16) value = static_cast<uint16_t>(value);
      *result = static_cast<R>(value);
    }
  } catch (...) {
    return false;
  }
  return true;
}

template <class R, bool kMethod, class... D>
R FastCall(v8::Local<v8::Object> receiver, D... arguments, v8::FastApiCallbackOptions& options) {
  V8CallPlan* plan = FastPlan(options);
  void* self = nullptr;
  if constexpr (kMethod) {
    self = receiver->GetAlignedPointerFromInternalField(kWrapperInstance);
    if (!self) {
      options.fallback = true;
      return R();
    }
  }
  const double values[] = {static_cast<double>(arguments)..., 0.0};
  if constexpr (std::is_void<R>::value) {
    if (!FastInvoke<void>(*plan, self, values, sizeof...(D), nullptr)) options.fallback = true;
  } else {
    R result{};
    if (!FastInvoke<R>(*plan, self, values, sizeof...(D), &result)) options.fallback = true;
    return result;
  }
}

template <class R, bool kMethod>
v8::CFunction FastFunctionOfArity(unsigned int arity) {
  switch (arity) {
    case 0: return v8::CFunction::Make(FastCall<R, kMethod>);
    case 1: return v8::CFunction::Make(FastCall<R, kMethod, double>);
    case 2: return v8::CFunction::Make(FastCall<R, kMethod, double, double>);
    case 3: return v8::CFunction::Make(FastCall<R, kMethod, double, double, double>);
    case 4: return v8::CFunction::Make(FastCall<R, kMethod, double, double, double, double>);
    default: break;
  }
  return v8::CFunction();
}

template <bool kMethod>
v8::CFunction FastFunction(const V8CallPlan& plan) {
  const unsigned int arity = static_cast<unsigned int>(plan.parameters.size());
  switch (plan.width) {
    case V8CallWidth::kVoid: return FastFunctionOfArity<void, kMethod>(arity);
    case V8CallWidth::kDouble:
    case V8CallWidth::kFloat: return FastFunctionOfArity<double, kMethod>(arity);
    case V8CallWidth::kInt8:
      if (plan.returnsBool) return FastFunctionOfArity<bool, kMethod>(arity);
      [[fallthrough]];
    case V8CallWidth::kInt16:
    case V8CallWidth::kInt32:
      return plan.returnsSigned ? FastFunctionOfArity<int32_t, kMethod>(arity)
                                : FastFunctionOfArity<uint32_t, kMethod>(arity);
    default: break;
  }
  return v8::CFunction();
}

// Whether every parameter has a fast converter and the result a fast form; fills the converters.
bool PlanFastPath(V8CallPlan& plan) {
  if (!plan.signature || plan.signature->IsEmulated() || plan.throwable || plan.moxThrowable) return false;
  if (plan.parameters.size() > kMaxFastArguments) return false;
  if (plan.width == V8CallWidth::kInt64 || plan.width == V8CallWidth::kPointer) return false;
  for (unsigned int index = 0; index < plan.parameters.size(); ++index) {
    V8FastConverter converter = FastConverterFor(plan.parameters[index].type);
    if (!converter) return false;
    plan.fastArguments[index] = converter;
  }
  return true;
}

std::atomic<bool> g_fastCalls{false};

}  // namespace

void V8Binding::EnableFastCalls(bool enable) {
  if (enable && !g_fastCalls.exchange(true)) v8::V8::SetFlagsFromString("--turbo-fast-api-calls");
  if (!enable) g_fastCalls = false;
}

bool V8Binding::AreFastCallsEnabled() { return g_fastCalls; }

v8::Local<v8::FunctionTemplate> NewCallTemplate(v8::Isolate* isolate, v8::FunctionCallback callback,
                                                v8::Local<v8::Object> data, v8::Local<v8::Signature> receiver,
                                                V8CallPlan& plan, bool isMethod) {
  v8::CFunction fast;
  if (g_fastCalls && PlanFastPath(plan)) fast = isMethod ? FastFunction<true>(plan) : FastFunction<false>(plan);
  if (!fast.GetAddress()) return v8::FunctionTemplate::New(isolate, callback, data, receiver, 0, v8::ConstructorBehavior::kAllow);
  // The engine takes fast calls only from functions that are no constructors.
  return v8::FunctionTemplate::New(isolate, callback, data, receiver, 0, v8::ConstructorBehavior::kThrow,
                                   v8::SideEffectType::kHasSideEffect, &fast);
}

}  // namespace ES
