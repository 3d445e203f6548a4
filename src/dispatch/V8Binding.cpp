/*
 * Runs the calls that script makes into native code and manages the lifetime of the native
 * instances behind wrapper objects. A callback takes its V8CallPlan from its data object, fills a
 * qnCallBuffer with the arguments, makes the native call inside Protected and writes the result in
 * the width it was instantiated for. The constructor callback must come first for a wrapper: it
 * fills the internal fields from which the member callbacks read the instance, and Bind lists a
 * destruction record in the world. That record ends in ReleaseNativeObject, reached from the weak
 * callback of its handle or from ReleaseNativeObjects, which walks a list of records.
 */
#include "ES/V8Binding.h"

#include <cmath>
#include <exception>
#include <string>
#include <vector>

#include "ES/Collections.h"
#include "ES/V8Binder.h"
#include "ES/V8Universe.h"
#include "MOX/MOXError.h"
#include "Quarn/qnEnumType.h"
#include "Quarn/qnTypeManager.h"
#include "common/ESLayout.h"
#include "common/ESLog.h"
#include "common/ESMessages.h"
#include "dispatch/V8FastCalls.h"
#include "dispatch/V8Marshalling.h"
#include "dispatch/V8NativeObjects.h"
#include "dispatch/V8RecordPool.h"
#include "dispatch/V8Scalars.h"
#include "dispatch/V8Template.h"
#include "engine/ESHandles.h"

namespace ES {

namespace {

const char* const kSource = "V8Binding";
// The stack area of the indexed getter's argument buffer.
constexpr unsigned int kBracketBufferSize = 2048;
// The largest argument buffer a signature states.
constexpr unsigned int kMaxBufferSize = 256;

// A member or constructor of a disposed world, which another world's script kept: its record
// emptied the plan field when it went.
void RefuseDisposedMember() {
  ES_LOG_ERROR(kSource, messages::kANativeMemberOfADisposedWorldWasCalled);
  // The callers return at once after this, so no native function runs for such a member.
  ThrowScriptError(kReferenceError, messages::kTheNativeMembersWorldWasDisposed);
}

// The templates install a callback only with its data object, whose internal field holds the
// plan; null, with the script error thrown, once the member's world is gone.
template <class Info>
V8CallPlan* PlanOf(const Info& info) {
  // The cast to an object relies on the templates' rule above; Construct, whose data may be
  // something else, tests IsObject before it reads the field.
  auto* plan = static_cast<V8CallPlan*>(AlignedField(info.Data().template As<v8::Object>(), kCallbackPlanField));
  if (!plan) RefuseDisposedMember();
  return plan;
}

// The instance of a receiver that passed the template's signature check: an object made by the
// class's constructor callback, which sets the three fields (null first) before anything else.
void* ReceiverInstance(v8::Local<v8::Object> receiver) { return AlignedField(receiver, kWrapperInstance); }

// ---------------------------------------------------------------------------------------------
// Protection modes. Throwable calls translate native exceptions, MoxThrowable calls host errors.
// Calls with neither flag are still stopped at this boundary: an exception crossing the engine's
// frames would end the process, so it is logged and raised like a translated one.

void RaiseNativeException(const char* what) {
  // Null means that there is no text to show, as after a catch (...), and selects the message that
  // takes no argument.
  if (what)
    ThrowScriptError(kPlainError, messages::kCppExceptionCaught, what);
  else
    ThrowScriptError(kPlainError, messages::kCppExceptionUnknown);
}

// Runs the call and returns its result. After an exception it returns R(), that is 0, 0.0 or
// nothing, so a caller that carries on must accept zero: a pointer result then reads as null.
template <class R, class Call>
R Protected(const V8CallPlan& plan, Call&& call) {
  // This mode needs a MOXXHContext around the call, and the context must outlive Try because the
  // error is fetched from it afterwards.
  if (plan.moxThrowable) {
    MOXXHContext context;
    // A variable cannot be void, so an int takes its place there; the cast to R at the return
    // discards it again.
    std::conditional_t<std::is_void<R>::value, int, R> result{};
    bool returned = false;
    try {
      // Try reports only whether the call came through, so the lambda leaves the native result in
      // the variable outside.
      returned = context.Try([&]() {
        if constexpr (std::is_void<R>::value)
          call();
        else
          result = call();
      });
    } catch (const std::exception& error) {
      // This mode logs a C++ exception even when the plan is also throwable; the plain mode below
      // logs only those of plans that are not.
      ES_LOG_ERROR(kSource, messages::kNativeExceptionEscaped, plan.completeName.c_str());
      RaiseNativeException(error.what());
      return R();
    } catch (...) {
      ES_LOG_ERROR(kSource, messages::kNativeExceptionEscaped, plan.completeName.c_str());
      RaiseNativeException(nullptr);
      return R();
    }
    if (returned) return static_cast<R>(result);
    // A MOXError is turned into a script error with its message. Any other host error, or none at
    // all, goes to HandBack, and no script error is raised here.
    MOXHostError* error = context.GetError();
    if (error && error->IsAKindOf(MOXError::ClassName()))
      ThrowScriptError(kPlainError, messages::kCppExceptionCaught, error->GetMessage().ConvertToChar());
    else
      context.HandBack();
    return R();
  }
  try {
    return call();
  } catch (const std::exception& error) {
    // A throwable plan announces its exceptions, so they only become script errors; from any other
    // plan they are unexpected and leave a log entry too.
    if (!plan.throwable) ES_LOG_ERROR(kSource, messages::kNativeExceptionEscaped, plan.completeName.c_str());
    RaiseNativeException(error.what());
  } catch (...) {
    if (!plan.throwable) ES_LOG_ERROR(kSource, messages::kNativeExceptionEscaped, plan.completeName.c_str());
    RaiseNativeException(nullptr);
  }
  // Reached only after one of the handlers above has raised the script error.
  return R();
}

// The native exception a fast call of this plan caught just before V8 called back here, raised as
// the unprotected classic call raises it.
bool RaisePendingFastFailure(const V8CallPlan& plan) {
  // FastInvoke stores the failure in this thread-local object and asks V8 to fall back, so the
  // classic callback finds it on the same thread. A failure that belongs to another plan is left
  // alone.
  V8FastFailure& failure = PendingFastFailure();
  if (failure.plan != &plan) return false;
  // Cleared before the error is raised; otherwise the next call of the same plan would report this
  // old failure instead of running.
  failure.plan = nullptr;
  ES_LOG_ERROR(kSource, messages::kNativeExceptionEscaped, plan.completeName.c_str());
  // The text is meaningful only when known is set: after a catch (...) the fast call stored an
  // empty one.
  RaiseNativeException(failure.known ? failure.what.c_str() : nullptr);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Call forms by width and the script results of each.

template <V8CallWidth W>
struct CallForm;
// Ties each width to its C result type and to the qnFunctionPtr call that reads it: kInt8 becomes
// a form with Result int8_t that calls CallI8. kInt64 and kPointer both use CallI64 but stay
// separate forms, because their results are written differently.
#define ES_CALL_FORM(width, result, call, suffix)                                                 \
  template <>                                                                                     \
  struct CallForm<V8CallWidth::width> {                                                           \
    using Result = result;                                                                        \
    static result Call(const Quarn::qnFunctionPtr& f, void* self, const Quarn::qnCallBuffer& b) { \
      return f.call(self, b);                                                                     \
    }                                                                                             \
  };
// Expands to eight specializations: kVoid and the seven value widths.
ES_CALL_WIDTH_LIST(ES_CALL_FORM)
#undef ES_CALL_FORM

// The returned value handle's script value; the handle is deleted.
v8::Local<v8::Value> ConstructNativeReturn(v8::Isolate* isolate, Value* value) {
  v8::Local<v8::Value> result;
  // The local is taken before the delete, so the script value stays reachable when the handle is
  // gone. A handle without a value gives an empty local.
  if (value->IsValued()) result = value->GetInternalValue()->Get(isolate);
  delete value;
  return result;
}

// Turns the address that CallI64 returned into a script value: null for zero, the content of a
// value handle, or whatever ConvertResult makes of it. The failureKind applies only to a result
// that cannot be converted.
template <class ReturnValue>
void SetPointerResult(ReturnValue returnValue, const V8CallPlan& plan, int64_t address, int failureKind) {
  v8::Isolate* isolate = plan.isolate;
  void* pointer = reinterpret_cast<void*>(static_cast<intptr_t>(address));
  // Also taken after a native exception, since Protected then returns 0.
  if (!pointer) {
    returnValue.SetNull();
    return;
  }
  // These results skip ConvertResult and the binder's destructor: ConstructNativeReturn deletes
  // the handle itself.
  if (plan.returnsValueHandle) {
    v8::Local<v8::Value> value = ConstructNativeReturn(isolate, static_cast<Value*>(pointer));
    // An empty local leaves the return value unset, which script sees as undefined.
    if (!value.IsEmpty()) returnValue.Set(value);
    return;
  }
  V8Binder* binder = plan.world->GetV8Binder();
  v8::Local<v8::Value> value = ConvertResult(plan.returnType, &pointer, plan.world,
                                             binder ? binder->GetReturnValueDestructor(plan.signature) : nullptr);
  // An undefined from the conversion counts as a failure, just like an empty value. A legitimate
  // undefined can therefore come only from the value handle branch above.
  if (value.IsEmpty() || value->IsUndefined()) {
    ThrowScriptError(failureKind, messages::kCannotConvertReturnType,
                     plan.returnType ? plan.returnType->GetCompleteName() : "");
    return;
  }
  returnValue.Set(value);
}

// A scalar result in the width W of its call, written by its kind's writer: the width is the
// kind's, and within an integer width the kind tells bool, signed and unsigned apart (a result
// that is no scalar, such as a character by value, reads as the unsigned integer of its width).
template <V8CallWidth W, class ReturnValue, class Result>
void SetResult(ReturnValue returnValue, const V8CallPlan& plan, Result result, int failureKind) {
  // The address goes on as a 64-bit integer; failureKind matters in this branch alone, as scalar
  // results are written without a conversion that can fail.
  if constexpr (W == V8CallWidth::kPointer) {
    SetPointerResult(returnValue, plan, result, failureKind);
  } else if constexpr (W == V8CallWidth::kDouble || W == V8CallWidth::kFloat) {
    Scalar<Result>::Return(returnValue, result);
  } else if constexpr (W != V8CallWidth::kVoid) {
    using Unsigned = std::make_unsigned_t<Result>;
    // The same bits mean different numbers here: a kInt8 call that returns -1 gives script -1 for
    // the kind kInt8, but 255 in the default case, where it is read as uint8_t.
    switch (plan.resultKind) {
      case ScalarKind::kBool:
        // Any nonzero value is true, so a native 2 reaches script as true and not as a number.
        Scalar<bool>::Return(returnValue, result != 0);
        return;
      case ScalarKind::kInt8:
      case ScalarKind::kInt16:
      case ScalarKind::kInt32:
      case ScalarKind::kInt64:
        Scalar<Result>::Return(returnValue, result);
        return;
      default:
        Scalar<Unsigned>::Return(returnValue, static_cast<Unsigned>(result));
        return;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The method, emulated and function families.

enum class Receiver { kMethod, kEmulated, kFunction };

// The native call over a filled buffer and its script result; the temporaries go in between.
template <Receiver kReceiver, V8CallWidth kWidth>
void CallAndReturn(const v8::FunctionCallbackInfo<v8::Value>& info, const V8CallPlan& plan, void* self,
                   const Quarn::qnCallBuffer& buffer, V8Temporaries* temporaries) {
  using Form = CallForm<kWidth>;
  const Quarn::qnFunctionPtr& function = plan.function;
  if constexpr (std::is_void<typename Form::Result>::value) {
    // Nothing is written to the return value, so script receives undefined.
    Protected<void>(plan, [&]() { Form::Call(function, self, buffer); });
  } else {
    auto result = Protected<typename Form::Result>(plan, [&]() { return Form::Call(function, self, buffer); });
    // The pointer is null on the numbers path, which creates no temporaries.
    if (temporaries) temporaries->Release();
    // The families differ in the error class for a result that does not convert: functions raise a
    // reference error, methods and emulated functions a type error.
    const int failureKind = kReceiver == Receiver::kFunction ? kReferenceError : kTypeError;
    SetResult<kWidth>(info.GetReturnValue(), plan, result, failureKind);
  }
}

// A call whose arguments all convert as numbers, on a numbers-only plan: no temporaries, no
// conversion table. False when an argument is no number: nothing was done then.
template <Receiver kReceiver, V8CallWidth kWidth>
bool DispatchNumbers(const v8::FunctionCallbackInfo<v8::Value>& info, const V8CallPlan& plan) {
  // Room for the longest numbers-only call, with a slot of eight bytes for each argument.
  alignas(16) unsigned char storage[kMaxNumberArguments * 8];
  Quarn::qnCallBuffer buffer(storage, plan.bufferSize);
  // The arguments come before the receiver check, so that false is returned only while nothing has
  // been raised or called and the caller can start over with DispatchConverted.
  if (!LoadNumbers(info, plan, buffer)) return false;
  void* self = nullptr;
  // A static method is called with a null self and its receiver is not looked at.
  if (kReceiver == Receiver::kMethod && !plan.isStatic) {
    self = ReceiverInstance(info.This());
    if (!self) {
      ThrowScriptError(kReferenceError, messages::kCallingMethodOnNULLInstance, plan.name.c_str());
      // True although the call failed: the error is raised, and false would send the call through
      // DispatchConverted as well.
      return true;
    }
  }
  CallAndReturn<kReceiver, kWidth>(info, plan, self, buffer, nullptr);
  return true;
}

// Every other call: each argument through its converter, the temporaries owned by the call.
template <Receiver kReceiver, V8CallWidth kWidth>
void DispatchConverted(const v8::FunctionCallbackInfo<v8::Value>& info, const V8CallPlan& plan) {
  alignas(16) unsigned char storage[kMaxBufferSize];
  Quarn::qnCallBuffer buffer(storage, plan.bufferSize);
  V8Temporaries temporaries;
  // The target refers to this call's buffer and temporaries, so both must exist before it and stay
  // alive until the native call is over.
  V8ConversionTarget target{plan.world, info.GetIsolate(), buffer, temporaries};
  void* self = nullptr;
  if constexpr (kReceiver == Receiver::kEmulated) {
    // An emulated function takes the instance as its first argument, so it has to be pushed before
    // ConstructParams adds the script's arguments behind it.
    self = ReceiverInstance(info.This());
    buffer.Push(self);
  }
  // Arguments are converted before the instance is tested, so with both a bad argument and a null
  // instance the call ends here.
  if (!ConstructParams(info, plan, target)) return;
  if constexpr (kReceiver == Receiver::kMethod) {
    if (!plan.isStatic) {
      self = ReceiverInstance(info.This());
      if (!self) {
        ThrowScriptError(kReferenceError, messages::kCallingMethodOnNULLInstance, plan.name.c_str());
        return;
      }
    }
  } else if constexpr (kReceiver == Receiver::kEmulated) {
    if (!self) {
      ThrowScriptError(kReferenceError, messages::kCallingEmulatedFunctionOnNULLInstance, plan.name.c_str());
      return;
    }
    // The instance already travels in the buffer, so the function itself is called without a self.
    self = nullptr;
  }
  CallAndReturn<kReceiver, kWidth>(info, plan, self, buffer, &temporaries);
}

// The order of the steps matters: a missing plan and a call with new are refused first, then a
// pending fast failure is raised, and only then may a native call be made. The numbers path is
// tried before the general one, which accepts the call from the start when the first declines.
template <Receiver kReceiver, V8CallWidth kWidth>
void Dispatch(const v8::FunctionCallbackInfo<v8::Value>& info) {
  V8CallPlan* plan = PlanOf(info);
  if (!plan) return;
  // NewCallTemplate creates its classic templates with ConstructorBehavior::kAllow, so script can
  // use new on them and the refusal has to happen here.
  if (!info.NewTarget()->IsUndefined()) {
    ThrowScriptError(kReferenceError, messages::kFunctionCannotBeCalledAsConstructor, plan->completeName.c_str());
    return;
  }
  // This must precede both dispatches. The native function has already run and thrown in the fast
  // call, and going on would run it a second time with the same arguments.
  if (plan->hasFastPath && RaisePendingFastFailure(*plan)) return;
  if (plan->numbersOnly && DispatchNumbers<kReceiver, kWidth>(info, *plan)) return;
  DispatchConverted<kReceiver, kWidth>(info, *plan);
}

// Generic members receive every script argument as one array handle.
void DispatchGeneric(const v8::FunctionCallbackInfo<v8::Value>& info, bool isMethod) {
  V8CallPlan* plan = PlanOf(info);
  if (!plan) return;
  if (!info.NewTarget()->IsUndefined()) {
    ThrowScriptError(kReferenceError, messages::kFunctionCannotBeCalledAsConstructor, plan->completeName.c_str());
    return;
  }
  v8::Isolate* isolate = info.GetIsolate();
  v8::Local<v8::Context> context = isolate->GetCurrentContext();
  void* self = nullptr;
  // For a generic function isMethod is false and the receiver is ignored; self then stays null, as
  // it does for static methods.
  if (isMethod && !plan->isStatic) {
    self = ReceiverInstance(info.This());
    if (!self) {
      ThrowScriptError(kReferenceError, messages::kCallingMethodOnNULLInstance, plan->name.c_str());
      return;
    }
  }
  v8::Local<v8::Array> arguments = v8::Array::New(isolate, info.Length());
  for (int index = 0; index < info.Length(); ++index) arguments->Set(context, index, info[index]).FromMaybe(false);
  // This callback owns the handle and deletes it at the end; the native function receives a plain
  // pointer to it and must not delete it.
  Array* parameters = new Array(MakeHandle<Array>(plan->world, isolate, arguments));
  // Eight bytes are enough, because the array handle's pointer is the only argument.
  alignas(16) unsigned char storage[8];
  Quarn::qnCallBuffer buffer(storage, sizeof(storage));
  buffer.Push<void*>(parameters);
  const Quarn::qnFunctionPtr& function = plan->signature->GetFunctionPtr();
  // The returned 64-bit integer is the address of a Value handle. It is 0 after an exception too,
  // which takes the null branch below.
  int64_t address = Protected<int64_t>(*plan, [&]() { return function.CallI64(self, buffer); });
  Value* result = reinterpret_cast<Value*>(static_cast<intptr_t>(address));
  if (!result) {
    info.GetReturnValue().SetNull();
  } else {
    // A null pointer and a handle without a value differ for script: the first gives null, the
    // second undefined.
    info.GetReturnValue().Set(result->IsValued() ? result->GetInternalValue()->Get(isolate)
                                                 : v8::Undefined(isolate).As<v8::Value>());
    // The destructor may run only now, after the script value has been read out of the handle.
    V8Binder* binder = plan->world->GetV8Binder();
    if (void (*destructor)(void*) = binder ? binder->GetReturnValueDestructor(plan->signature) : nullptr)
      destructor(result);
  }
  delete parameters;
}

// ---------------------------------------------------------------------------------------------
// Accessors.

template <V8CallWidth kWidth>
void DispatchGetter(const v8::PropertyCallbackInfo<v8::Value>& info) {
  if (info.This().IsEmpty()) {
    ThrowScriptError(kReferenceError, messages::kInvalidThisParameter);
    return;
  }
  V8CallPlan* plan = PlanOf(info);
  // PlanOf has already raised the error for a missing plan; a plan without a member just leaves
  // the property undefined.
  if (!plan || !plan->member) return;
  void* self = ReceiverInstance(info.This());
  // Looked up before the instance is tested, because the error for a null instance names the
  // getter if there is one and falls back to the member's name.
  const Quarn::qnMemberEx* accessors = plan->member->EnsureMemberEx();
  if (!self) {
    ThrowScriptError(kReferenceError, messages::kCallingAccessorOnNULLInstance,
                     accessors && accessors->getter ? accessors->getter->GetCompleteName(true, false, false).c_str()
                                                    : plan->member->GetName());
    return;
  }
  if (!accessors || !accessors->getter) {
    ThrowScriptError(kReferenceError, messages::kIncompleteClassMemberInformation);
    return;
  }
  Quarn::qnSignature* getter = accessors->getter;
  alignas(16) unsigned char storage[kMaxBufferSize];
  Quarn::qnCallBuffer buffer(storage, getter->GetArgumentsSize());
  // An emulated getter expects the instance as an argument, as emulated functions do.
  if (getter->IsEmulated()) buffer.Push(self);
  using Form = CallForm<kWidth>;
  auto result =
      Protected<typename Form::Result>(*plan, [&]() { return Form::Call(getter->GetFunctionPtr(), self, buffer); });
  SetResult<kWidth>(info.GetReturnValue(), *plan, result, kReferenceError);
}

// ---------------------------------------------------------------------------------------------
// Constructor.

void SetWrapperFields(v8::Local<v8::Object> object, void* instance, Quarn::qnType* type,
                      V8World::V8DestructorInfos* record) {
  // Both arrays must keep the same order, since each value goes into the field at the same
  // position. V8 demands aligned pointers here, and null counts as one, so the same function also
  // clears a wrapper.
  int fields[] = {kWrapperInstance, kWrapperType, kWrapperDestructionRecord};
  void* values[] = {instance, type, record};
  object->SetAlignedPointerInInternalFields(kWrapperFieldCount, fields, values);
}

// The record, listed in the world, whose weak handle releases the instance.
V8World::V8DestructorInfos* Bind(V8World* world, v8::Isolate* isolate, v8::Local<v8::Object> object, void* instance,
                                 Quarn::qnType* type, void (*deleter)(void*), uint32_t size, bool external) {
  V8World::V8DestructorInfos* record = world->GetRecordPool().New();
  // Nothing has been bound at this point and the wrapper's fields are untouched, so the instance
  // still belongs to the caller, which has to delete it.
  if (!record) {
    ES_LOG_ERROR(kSource, messages::kNoMemoryForTheDestructionRecordOf, type ? type->GetCompleteName() : "");
    return nullptr;
  }
  record->size = size;
  record->type = type;
  record->object = instance;
  record->deleter = deleter;
  record->cell.Reset(isolate, object);
  // The handle points into the record itself, so a record must keep its address while it is bound.
  // A null handle later marks it as already reset.
  record->handle = &record->cell;
  // External instances came from outside and are left out of the memory accounting when they are
  // released.
  record->external = external;
  record->world = world;
  // With kParameter V8 passes the record to the callback, not the wrapper, which is already
  // unreachable by then.
  record->handle->SetWeak(record, V8Binding::V8Callback_Destructor, v8::WeakCallbackType::kParameter);
  world->AddNativeObject(record);
  SetWrapperFields(object, instance, type, record);
  return record;
}

// Returns true for every flag or enumeration type, even one without values, for which it raises a
// type error instead; Construct stops in both cases. False means that the type is neither and the
// search for a way to construct it goes on.
bool ReturnFirstValue(const v8::FunctionCallbackInfo<v8::Value>& info, Quarn::qnType* type) {
  if (Quarn::qnFlagType* flags = Quarn::qnFlagType::DynamicCast(type)) {
    if (flags->GetValueCount() == 0)
      ThrowScriptError(kTypeError, messages::kFlagTypeHasNoValues, type->GetCompleteName());
    else
      info.GetReturnValue().Set(v8::Integer::New(info.GetIsolate(), static_cast<int32_t>(flags->GetFlagValue(0u))));
    return true;
  }
  if (Quarn::qnEnumType* values = Quarn::qnEnumType::DynamicCast(type)) {
    if (values->GetValueCount() == 0)
      ThrowScriptError(kTypeError, messages::kEnumTypeHasNoValues, type->GetCompleteName());
    else
      info.GetReturnValue().Set(v8::Integer::New(info.GetIsolate(), values->GetValue(0u)));
    return true;
  }
  return false;
}

}  // namespace

// Produces three callbacks for a width, told apart by the suffix: kInt32 gives V8Callback_MethodI,
// V8Callback_EmulatedFunctionI and V8Callback_FunctionI. The suffix of kVoid is empty, so its
// method callback is plain V8Callback_Method.
#define ES_DEFINE_CALL_CALLBACKS(width, result, call, suffix)                                            \
  void V8Binding::V8Callback_Method##suffix(const v8::FunctionCallbackInfo<v8::Value>& info) {           \
    Dispatch<Receiver::kMethod, V8CallWidth::width>(info);                                               \
  }                                                                                                      \
  void V8Binding::V8Callback_EmulatedFunction##suffix(const v8::FunctionCallbackInfo<v8::Value>& info) { \
    Dispatch<Receiver::kEmulated, V8CallWidth::width>(info);                                             \
  }                                                                                                      \
  void V8Binding::V8Callback_Function##suffix(const v8::FunctionCallbackInfo<v8::Value>& info) {         \
    Dispatch<Receiver::kFunction, V8CallWidth::width>(info);                                             \
  }
ES_CALL_WIDTH_LIST(ES_DEFINE_CALL_CALLBACKS)
#undef ES_DEFINE_CALL_CALLBACKS

#define ES_DEFINE_GETTER_CALLBACK(width, result, call, suffix)                                      \
  void V8Binding::V8Callback_PropertyGet##suffix(v8::Local<v8::String>,                             \
                                                 const v8::PropertyCallbackInfo<v8::Value>& info) { \
    DispatchGetter<V8CallWidth::width>(info);                                                       \
  }
ES_VALUE_CALL_WIDTH_LIST(ES_DEFINE_GETTER_CALLBACK)
#undef ES_DEFINE_GETTER_CALLBACK

void V8Binding::V8Callback_GenericMethod(const v8::FunctionCallbackInfo<v8::Value>& info) {
  DispatchGeneric(info, true);
}
void V8Binding::V8Callback_GenericFunction(const v8::FunctionCallbackInfo<v8::Value>& info) {
  DispatchGeneric(info, false);
}

void V8Binding::V8Callback_PropertySet(v8::Local<v8::String>, v8::Local<v8::Value> value,
                                       const v8::PropertyCallbackInfo<void>& info) {
  if (info.This().IsEmpty()) {
    ThrowScriptError(kReferenceError, messages::kInvalidThisParameter);
    return;
  }
  V8CallPlan* plan = PlanOf(info);
  if (!plan || !plan->member) return;
  Quarn::qnMember* member = plan->member;
  // A write to a read-only property is logged and dropped without a script error, before the
  // instance is even looked at.
  if (member->IsReadOnly()) {
    ES_LOG_WARNING(kSource, messages::kCallingSetterOnReadOnlyProperty);
    return;
  }
  void* self = ReceiverInstance(info.This());
  if (!self) {
    ThrowScriptError(kReferenceError, messages::kCallingAccessorOnNULLInstance, member->GetName());
    return;
  }
  const Quarn::qnMemberEx* accessors = member->EnsureMemberEx();
  if (!accessors || !accessors->setter) {
    ThrowScriptError(kReferenceError, messages::kIncompleteClassMemberInformation);
    return;
  }
  Quarn::qnSignature* setter = accessors->setter;
  alignas(16) unsigned char storage[kMaxBufferSize];
  Quarn::qnCallBuffer buffer(storage, setter->GetArgumentsSize());
  V8Temporaries temporaries;
  V8ConversionTarget target{plan->world, info.GetIsolate(), buffer, temporaries};
  void* callSelf = self;
  // The instance must be pushed ahead of the value: an emulated setter reads the buffer as
  // instance, then value, and is called with a null self.
  if (setter->IsEmulated()) {
    buffer.Push(self);
    callSelf = nullptr;
  }
  // The value is converted by the setter's own parameter plan, while the error text names the
  // member's type.
  if (!ConvertArgument(value, plan->setterValue, target)) {
    ThrowScriptError(kTypeError, messages::kCannotConvertArgument0OfType,
                     member->GetType() ? member->GetType()->GetCompleteName() : "");
    return;
  }
  Protected<void>(*plan, [&]() { setter->GetFunctionPtr().CallV(callSelf, buffer); });
}

void V8Binding::V8Callback_BracketGet(uint32_t index, const v8::PropertyCallbackInfo<v8::Value>& info) {
  if (info.This().IsEmpty()) {
    ThrowScriptError(kReferenceError, messages::kInvalidThisParameter);
    return;
  }
  V8CallPlan* plan = PlanOf(info);
  // Leaving the return value unset tells V8 that the interceptor did not handle the index, and the
  // ordinary lookup continues.
  if (!plan || plan->parameters.empty()) return;
  alignas(16) unsigned char storage[kBracketBufferSize];
  Quarn::qnCallBuffer buffer(storage, kBracketBufferSize);
  V8Temporaries temporaries;
  v8::Isolate* isolate = info.GetIsolate();
  V8ConversionTarget target{plan->world, isolate, buffer, temporaries};
  const V8ParameterPlan& indexPlan = plan->parameters[0];
  // The index becomes a script number first, so it passes through the same conversion as an
  // argument written by script: obj[3] converts the number 3 to the type of the first parameter.
  if (!ConvertArgument(v8::Number::New(isolate, index), indexPlan, target)) {
    ThrowScriptError(kTypeError, messages::kCannotConvertArgument0OfType,
                     indexPlan.type ? indexPlan.type->GetCompleteName() : "");
    return;
  }
  void* self = ReceiverInstance(info.This());
  if (!self) {
    ThrowScriptError(kReferenceError, messages::kCallingMethodOnNULLInstance, plan->name.c_str());
    return;
  }
  const Quarn::qnFunctionPtr& function = plan->function;
  // Floating results are read in their own width: the 64-bit form would convert them by value.
  if (plan->width == V8CallWidth::kDouble || plan->width == V8CallWidth::kFloat) {
    // A float result widens to double without loss, so both cases can share one variable.
    double result = plan->width == V8CallWidth::kDouble
                        ? Protected<double>(*plan, [&]() { return function.CallD(self, buffer); })
                        : Protected<float>(*plan, [&]() { return function.CallF(self, buffer); });
    temporaries.Release();
    info.GetReturnValue().Set(result);
    return;
  }
  int64_t result = Protected<int64_t>(*plan, [&]() { return function.CallI64(self, buffer); });
  temporaries.Release();
  // Zero means null only for indirect types; a type held by value goes on to the conversion, where
  // 0 is an ordinary result.
  if (plan->returnType && plan->returnType->IsIndirect() && result == 0) {
    info.GetReturnValue().SetNull();
    return;
  }
  // No destructor is passed for the result, whereas SetPointerResult asks the binder for one.
  v8::Local<v8::Value> value = ConvertResult(plan->returnType, &result, plan->world, nullptr);
  if (value.IsEmpty() || value->IsUndefined()) {
    ThrowScriptError(kTypeError, messages::kCannotConvertReturnType,
                     plan->returnType ? plan->returnType->GetCompleteName() : "");
    return;
  }
  info.GetReturnValue().Set(value);
}

void V8Binding::V8Callback_BracketSet(uint32_t, v8::Local<v8::Value>, const v8::PropertyCallbackInfo<v8::Value>&) {
  ThrowScriptError(kPlainError, messages::kNativeObjectsIndexedSetterNotSupported);
}

void V8Binding::V8Callback_BracketQuery(uint32_t, const v8::PropertyCallbackInfo<v8::Integer>&) {
  ThrowScriptError(kPlainError, messages::kNativeObjectsQueryNotSupported);
}

void V8Binding::V8Callback_BracketDeleter(uint32_t, const v8::PropertyCallbackInfo<v8::Boolean>& info) {
  ThrowScriptError(kPlainError, messages::kNativeObjectsDeletersNotSupported);
  // The value false reports to the engine that the element was not deleted.
  info.GetReturnValue().Set(false);
}

void V8Binding::V8Callback_BracketEnumerator(const v8::PropertyCallbackInfo<v8::Array>&) {
  ThrowScriptError(kPlainError, messages::kNativeObjectsEnumerationNotSupported);
}

namespace {

// Binds the receiver to a new or wrapped instance; false when it stays unbound.
bool Construct(const v8::FunctionCallbackInfo<v8::Value>& info) {
  // A record made while its world had no context has no data: nothing can be constructed then.
  if (!info.Data()->IsObject()) return false;
  // A constructor's data field holds the V8Template, while members keep a V8CallPlan in the same
  // field. PlanOf must therefore not be used on it.
  auto* record = static_cast<V8Template*>(AlignedField(info.Data().As<v8::Object>(), kCallbackPlanField));
  if (!record) {
    RefuseDisposedMember();
    return false;
  }
  V8World* world = record->GetWorld();
  Quarn::qnType* type = record->GetType();
  v8::Isolate* isolate = info.GetIsolate();
  if (info.NewTarget()->IsUndefined()) {
    ThrowScriptError(kReferenceError, messages::kConstructorCannotBeCalledAsFunction, type->GetCompleteName());
    return false;
  }
  // Only enumerations and flag sets, which have no constructor function, give their first value.
  Quarn::qnSignature* constructor = record->FindConstructor();
  // The receiver stays unbound in this case, and V8Callback_Constructor then fills its fields with
  // null.
  if (!constructor && ReturnFirstValue(info, type)) return false;

  void* wrapped = nullptr;
  void (*wrappedDeleter)(void*) = nullptr;
  // A pending wrap is served before the checks for a constructor and a destructor, so instances of
  // a class that has neither can still be wrapped.
  if (record->TakeWrap(info, &wrapped, &wrappedDeleter)) {
    if (!Bind(world, isolate, info.This(), wrapped, type, wrappedDeleter, 0, true)) {
      // Without a record nobody else would release the instance, so its deleter runs here.
      if (wrapped && wrappedDeleter) wrappedDeleter(wrapped);
      return false;
    }
    info.GetReturnValue().Set(info.This());
    return true;
  }

  if (!constructor) {
    ThrowScriptError(kReferenceError, messages::kCanNotInstantiateClassNoConstructorDefined, type->GetCompleteName());
    return false;
  }
  Quarn::qnSignature* destructor = record->FindDestructor();
  // Checked before the constructor runs, so that no instance is created which its record could not
  // delete.
  if (!destructor) {
    ThrowScriptError(kReferenceError, messages::kCanNotInstantiateClassNoDestructorDefined, type->GetCompleteName());
    return false;
  }
  const V8CallPlan& plan = record->GetConstructorPlan(constructor);
  alignas(16) unsigned char storage[kMaxBufferSize];
  Quarn::qnCallBuffer buffer(storage, plan.bufferSize);
  V8Temporaries temporaries;
  V8ConversionTarget target{world, isolate, buffer, temporaries};
  if (!LoadNumbers(info, plan, buffer)) {
    // LoadNumbers may have pushed some arguments before it met one it refused. The buffer starts
    // over, or ConstructParams would append behind them and shift every argument.
    buffer.Reset(storage, plan.bufferSize);
    if (!ConstructParams(info, plan, target)) return false;
  }
  int64_t address = Protected<int64_t>(plan, [&]() { return plan.function.CallI64(nullptr, buffer); });
  void* instance = reinterpret_cast<void*>(static_cast<intptr_t>(address));
  if (!instance)
    ThrowScriptError(kReferenceError, messages::kFailedToInstantiateClassConstructorReturnedNULLPointer,
                     type->GetCompleteName());
  temporaries.Release();
  const uint32_t size = static_cast<uint32_t>(type->GetSize());
  // The destructor's native address is called directly as a function that takes the instance,
  // without a call buffer.
  auto deleter = reinterpret_cast<void (*)(void*)>(destructor->GetFunctionPtr().GetAddress());
  if (!Bind(world, isolate, info.This(), instance, type, deleter, size, false)) {
    if (instance && deleter) deleter(instance);
    return false;
  }
  // Reports the native memory to the garbage collector. ReleaseNativeObject takes back the same
  // amount, so a class of 64 bytes adds 64 here and subtracts 64 there.
  if (size) isolate->AdjustAmountOfExternalAllocatedMemory(size);
  info.GetReturnValue().Set(info.This());
  return true;
}

}  // namespace

// Runs Construct and clears the fields if it fails. A call without new is left out, because its
// receiver is whatever object it was called on, perhaps a bound wrapper whose fields must survive;
// the field count leaves out objects with another layout.
void V8Binding::V8Callback_Constructor(const v8::FunctionCallbackInfo<v8::Value>& info) {
  // Every receiver made from the class's instance template holds aligned pointers once this
  // returns, so the members' callbacks can read them without checking what the fields hold.
  if (!Construct(info) && !info.NewTarget()->IsUndefined() && info.This()->InternalFieldCount() == kWrapperFieldCount)
    SetWrapperFields(info.This(), nullptr, nullptr, nullptr);
}

void V8Binding::V8Callback_Destructor(const v8::WeakCallbackInfo<V8World::V8DestructorInfos>& info) {
  ReleaseNativeObject(info.GetIsolate(), info.GetParameter());
}

// Ends a binding in a fixed order: reset the handle, unlist the record, delete the instance,
// correct the memory accounting, return the record to its pool. The record's world must still
// exist, as it is used up to the last step.
void ReleaseNativeObject(v8::Isolate* isolate, V8World::V8DestructorInfos* record) {
  if (!record) return;
  // The handle goes first: the engine requires it of weak callbacks, and a deleter that calls
  // back into the layer must not find the half-released wrapper.
  if (record->handle) {
    record->handle->Reset();
    record->handle = nullptr;
  }
  // Unlisted before the deleter runs, so code that the deleter calls no longer meets this record
  // in the world's list.
  record->world->RemoveNativeObject(record);
  if (record->object && record->deleter) {
    // An exception ends here with a log entry: the caller is the engine or a loop over further
    // records, and the accounting and the record's return to the pool must still follow.
    try {
      record->deleter(record->object);
    } catch (...) {
      ES_LOG_ERROR(kSource, messages::kNativeExceptionEscapedTheDestructorOf,
                   record->type ? record->type->GetCompleteName() : "");
    }
  }
  if (!record->external && record->size && isolate)
    isolate->AdjustAmountOfExternalAllocatedMemory(-static_cast<int64_t>(record->size));
  // Comes last, because the steps above still read the record.
  record->world->GetRecordPool().Delete(record);
}

// Releases every record of the list. Reading a wrapper from its handle creates a local, so the
// caller needs an open HandleScope.
void ReleaseNativeObjects(V8World* world, V8World::V8DestructorInfos* records) {
  v8::Isolate* isolate = world->GetIsolate();
  while (V8World::V8DestructorInfos* record = records) {
    // The link is read first, since the record is back in the pool once it has been released.
    records = record->next;
    // A wrapper the host still holds outlives its world: it then wraps nothing.
    if (record->handle && !record->handle->IsEmpty())
      SetWrapperFields(record->handle->Get(isolate), nullptr, nullptr, nullptr);
    // This resets the handle, so the wrapper had to be cleared beforehand. A method called on such
    // a wrapper later finds a null instance and raises an error instead of using a deleted object.
    ReleaseNativeObject(isolate, record);
  }
}

}  // namespace ES
