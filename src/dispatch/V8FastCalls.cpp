#include "dispatch/V8FastCalls.h"

#include <v8-fast-api-calls.h>

#include <atomic>
#include <exception>

#include "ES/V8Binding.h"
#include "common/ESLayout.h"

namespace ES {

namespace {

V8CallPlan* FastPlan(v8::FastApiCallbackOptions& options) {
  return static_cast<V8CallPlan*>(
      v8::Object::Cast(&options.data)->GetAlignedPointerFromInternalField(kCallbackPlanField));
}

// The native call of a fast call over a filled buffer, in the width of the result type R; false
// sends the call back to the classic callback.
template <class R>
inline __attribute__((always_inline)) bool FastInvoke(const V8CallPlan& plan, void* self, const Quarn::qnCallBuffer& buffer, R* result) {
  const Quarn::qnFunctionPtr& function = plan.function;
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
  } catch (const std::exception& error) {
    V8FastFailure& failure = PendingFastFailure();
    failure.plan = &plan;
    failure.known = true;
    failure.what = error.what();
    return false;
  } catch (...) {
    V8FastFailure& failure = PendingFastFailure();
    failure.plan = &plan;
    failure.known = false;
    failure.what.clear();
    return false;
  }
  return true;
}

// kDoubles: every parameter is a double, so the numbers are the slots themselves.
template <class R, bool kMethod, bool kDoubles, class... D>
R FastCall(v8::Local<v8::Object> receiver, D... arguments, v8::FastApiCallbackOptions& options) {
  V8CallPlan* plan = FastPlan(options);
  // A member of a disposed world: the classic callback raises the error.
  if (!plan) {
    options.fallback = true;
    return R();
  }
  void* self = nullptr;
  if constexpr (kMethod) {
    self = receiver->GetAlignedPointerFromInternalField(kWrapperInstance);
    if (!self) {
      options.fallback = true;
      return R();
    }
  }
  alignas(16) double values[] = {static_cast<double>(arguments)..., 0.0};
  Quarn::qnCallBuffer buffer;
  alignas(16) unsigned char storage[kMaxNumberArguments * 8];
  if constexpr (kDoubles) {
    buffer.Reset(values, sizeof...(D) * 8);
    buffer.cursor = buffer.end;
  } else {
    buffer.Reset(storage, plan->bufferSize);
    for (unsigned int index = 0; index < sizeof...(D); ++index) {
      if (!plan->numberArguments[index](values[index], buffer)) {
        options.fallback = true;
        return R();
      }
    }
  }
  if constexpr (std::is_void<R>::value) {
    if (!FastInvoke<void>(*plan, self, buffer, nullptr)) options.fallback = true;
  } else {
    R result{};
    if (!FastInvoke<R>(*plan, self, buffer, &result)) options.fallback = true;
    return result;
  }
}

template <class R, bool kMethod, bool kDoubles>
v8::CFunction FastFunctionOfArity(unsigned int arity) {
  switch (arity) {
    case 0: return v8::CFunction::Make(FastCall<R, kMethod, kDoubles>);
    case 1: return v8::CFunction::Make(FastCall<R, kMethod, kDoubles, double>);
    case 2: return v8::CFunction::Make(FastCall<R, kMethod, kDoubles, double, double>);
    case 3: return v8::CFunction::Make(FastCall<R, kMethod, kDoubles, double, double, double>);
    case 4: return v8::CFunction::Make(FastCall<R, kMethod, kDoubles, double, double, double, double>);
    default: break;
  }
  return v8::CFunction();
}

template <class R, bool kMethod>
v8::CFunction FastFunctionOfArity(const V8CallPlan& plan, unsigned int arity) {
  return plan.doublesOnly ? FastFunctionOfArity<R, kMethod, true>(arity) : FastFunctionOfArity<R, kMethod, false>(arity);
}

template <bool kMethod>
v8::CFunction FastFunction(const V8CallPlan& plan) {
  const unsigned int arity = static_cast<unsigned int>(plan.parameters.size());
  switch (plan.width) {
    case V8CallWidth::kVoid: return FastFunctionOfArity<void, kMethod>(plan, arity);
    case V8CallWidth::kDouble:
    case V8CallWidth::kFloat: return FastFunctionOfArity<double, kMethod>(plan, arity);
    case V8CallWidth::kInt8:
      if (plan.returnsBool) return FastFunctionOfArity<bool, kMethod>(plan, arity);
      [[fallthrough]];
    case V8CallWidth::kInt16:
    case V8CallWidth::kInt32:
      return plan.returnsSigned ? FastFunctionOfArity<int32_t, kMethod>(plan, arity)
                                : FastFunctionOfArity<uint32_t, kMethod>(plan, arity);
    default: break;
  }
  return v8::CFunction();
}

// Whether every parameter takes a number and the result has a fast form.
bool PlanFastPath(const V8CallPlan& plan) {
  if (!plan.signature || !plan.numbersOnly || plan.throwable || plan.moxThrowable) return false;
  return plan.width != V8CallWidth::kInt64 && plan.width != V8CallWidth::kPointer;
}

std::atomic<bool> g_fastCalls{false};

}  // namespace

V8FastFailure& PendingFastFailure() {
  thread_local V8FastFailure failure;
  return failure;
}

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
  plan.hasFastPath = true;
  // The engine takes fast calls only from functions that are no constructors.
  return v8::FunctionTemplate::New(isolate, callback, data, receiver, 0, v8::ConstructorBehavior::kThrow,
                                   v8::SideEffectType::kHasSideEffect, &fast);
}

}  // namespace ES
