#include "dispatch/V8FastCalls.h"

#include <v8-fast-api-calls.h>

#include <atomic>
#include <exception>
#include <utility>

#include "ES/V8Binding.h"
#include "common/ESLayout.h"
#include "dispatch/V8Scalars.h"

namespace ES {

namespace {

inline __attribute__((always_inline)) V8CallPlan* FastPlan(v8::FastApiCallbackOptions& options) {
  return static_cast<V8CallPlan*>(AlignedField(v8::Object::Cast(&options.data), kCallbackPlanField));
}

// The native call of a fast call over a filled buffer, in the width of the result's C type T
// (void for none); false sends the call back to the classic callback.
template <class T>
inline __attribute__((always_inline)) bool FastInvoke(const V8CallPlan& plan, void* self,
                                                      const Quarn::qnCallBuffer& buffer, T* result) {
  const Quarn::qnFunctionPtr& function = plan.function;
  try {
    if constexpr (std::is_void<T>::value)
      function.CallV(self, buffer);
    else if constexpr (std::is_same<T, double>::value)
      *result = function.CallD(self, buffer);
    else if constexpr (std::is_same<T, float>::value)
      *result = function.CallF(self, buffer);
    else if constexpr (sizeof(T) == 1)
      *result = static_cast<T>(function.CallI8(self, buffer));
    else if constexpr (sizeof(T) == 2)
      *result = static_cast<T>(function.CallI16(self, buffer));
    else
      *result = static_cast<T>(function.CallI(self, buffer));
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

// The C type a fast call of a result of type T returns to V8: the kind's fast form.
template <class T>
struct FastReturn {
  using Type = typename Scalar<T>::Fast;
};
template <>
struct FastReturn<void> {
  using Type = void;
};

// T: the result's C type; kDoubles: every parameter is a double, so the numbers are the slots
// themselves.
template <class T, bool kMethod, bool kDoubles, class... D>
typename FastReturn<T>::Type FastCall(v8::Local<v8::Object> receiver, D... arguments,
                                      v8::FastApiCallbackOptions& options) {
  using R = typename FastReturn<T>::Type;
  // Stored before anything is called: the registers that bring the numbers do not survive a call,
  // and numbers spilled one by one and read back as pairs would stall on store forwarding.
  alignas(16) double values[] = {static_cast<double>(arguments)..., 0.0};
  V8CallPlan* plan = FastPlan(options);
  // A member of a disposed world: the classic callback raises the error.
  if (!plan) {
    options.fallback = true;
    return R();
  }
  void* self = nullptr;
  if constexpr (kMethod) {
    self = AlignedField(receiver, kWrapperInstance);
    if (!self) {
      options.fallback = true;
      return R();
    }
  }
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
  if constexpr (std::is_void<T>::value) {
    if (!FastInvoke<void>(*plan, self, buffer, nullptr)) options.fallback = true;
  } else {
    T result{};
    if (!FastInvoke<T>(*plan, self, buffer, &result)) options.fallback = true;
    return Scalar<T>::ToFast(result);
  }
}

template <size_t>
using Slot = double;

template <class R, bool kMethod, bool kDoubles, size_t... kIndex>
v8::CFunction MakeFastCall(std::index_sequence<kIndex...>) {
  return v8::CFunction::Make(FastCall<R, kMethod, kDoubles, Slot<kIndex>...>);
}

// V8 picks the overload whose arity is the call's argument count, capped at the longest one, and
// drops the arguments past it: a call with more arguments than parameters comes here and goes
// on to the classic callback, which refuses it without calling the native function.
template <class T, class... D>
typename FastReturn<T>::Type FastSurplus(v8::Local<v8::Object>, D..., v8::FastApiCallbackOptions& options) {
  options.fallback = true;
  return typename FastReturn<T>::Type();
}

template <class T, size_t... kIndex>
v8::CFunction MakeFastSurplus(std::index_sequence<kIndex...>) {
  return v8::CFunction::Make(FastSurplus<T, Slot<kIndex>...>);
}

// The fast calls of every arity up to kMaxNumberArguments, and the surplus overload one longer.
template <class R, bool kMethod, bool kDoubles, size_t... kArity>
v8::CFunction FastFunctionOfArity(unsigned int arity, std::index_sequence<kArity...>) {
  v8::CFunction function;
  ((arity == kArity ? (void)(function = MakeFastCall<R, kMethod, kDoubles>(std::make_index_sequence<kArity>()))
                    : (void)0),
   ...);
  return function;
}

template <class R, size_t... kArity>
v8::CFunction SurplusOfArity(unsigned int arity, std::index_sequence<kArity...>) {
  v8::CFunction function;
  ((arity == kArity ? (void)(function = MakeFastSurplus<R>(std::make_index_sequence<kArity + 1>())) : (void)0), ...);
  return function;
}

template <class R, bool kMethod, bool kDoubles>
v8::CFunction FastFunctionOfArity(unsigned int arity) {
  return FastFunctionOfArity<R, kMethod, kDoubles>(arity, std::make_index_sequence<kMaxNumberArguments + 1>());
}

template <class R, bool kMethod>
v8::CFunction FastFunctionOfArity(const V8CallPlan& plan, unsigned int arity) {
  return plan.doublesOnly ? FastFunctionOfArity<R, kMethod, true>(arity)
                          : FastFunctionOfArity<R, kMethod, false>(arity);
}

// The fast form of a plan's calls and its surplus overload, in the result's fast type.
struct FastForms {
  v8::CFunction exact;
  v8::CFunction surplus;
};

template <class R, bool kMethod>
FastForms FastFormsOf(const V8CallPlan& plan, unsigned int arity) {
  return {FastFunctionOfArity<R, kMethod>(plan, arity),
          SurplusOfArity<R>(arity, std::make_index_sequence<kMaxNumberArguments + 1>())};
}

template <bool kMethod>
FastForms FastFunction(const V8CallPlan& plan) {
  const unsigned int arity = static_cast<unsigned int>(plan.parameters.size());
  FastForms forms;
  if (plan.width == V8CallWidth::kVoid) return FastFormsOf<void, kMethod>(plan, arity);
  WithScalarType(plan.resultKind, [&](auto tag) {
    using T = typename decltype(tag)::Type;
    if constexpr (!std::is_void<typename Scalar<T>::Fast>::value) forms = FastFormsOf<T, kMethod>(plan, arity);
  });
  return forms;
}

// Whether every parameter takes a number and the host promised that the function never runs
// script (V8 aborts the process when a fast call does); FastFunction finds whether the result has
// a fast form.
bool PlanFastPath(const V8CallPlan& plan) {
  if (!plan.signature || !plan.numbersOnly || plan.throwable || plan.moxThrowable) return false;
  return plan.signature->NeverCallsScript();
}

std::atomic<bool> g_fastCalls{false};

}  // namespace

V8FastFailure& PendingFastFailure() {
  thread_local V8FastFailure failure;
  return failure;
}

void V8Binding::EnableFastCalls(bool enable) {
  // exchange returns the old state, so the V8 flag is set only when the switch goes from off to
  // on. Disabling affects templates made afterwards; existing ones keep their fast path.
  if (enable && !g_fastCalls.exchange(true)) v8::V8::SetFlagsFromString("--turbo-fast-api-calls");
  if (!enable) g_fastCalls = false;
}

bool V8Binding::AreFastCallsEnabled() { return g_fastCalls; }

v8::Local<v8::FunctionTemplate> NewCallTemplate(v8::Isolate* isolate, v8::FunctionCallback callback,
                                                v8::Local<v8::Object> data, v8::Local<v8::Signature> receiver,
                                                V8CallPlan& plan, bool isMethod,
                                                v8::Local<v8::FunctionTemplate> sharedPrototype) {
  FastForms fast;
  if (g_fastCalls && PlanFastPath(plan)) fast = isMethod ? FastFunction<true>(plan) : FastFunction<false>(plan);
  if (!fast.exact.GetAddress() || !fast.surplus.GetAddress()) {
    v8::Local<v8::FunctionTemplate> classic =
        v8::FunctionTemplate::New(isolate, callback, data, receiver, 0, v8::ConstructorBehavior::kAllow);
    if (!sharedPrototype.IsEmpty()) classic->SetPrototypeProviderTemplate(sharedPrototype);
    return classic;
  }
  plan.hasFastPath = true;
  const v8::CFunction overloads[] = {fast.exact, fast.surplus};
  // The engine takes fast calls only from functions that are no constructors.
  return v8::FunctionTemplate::NewWithCFunctionOverloads(isolate, callback, data, receiver, 0,
                                                         v8::ConstructorBehavior::kThrow,
                                                         v8::SideEffectType::kHasSideEffect, {overloads, 2});
}

}  // namespace ES
