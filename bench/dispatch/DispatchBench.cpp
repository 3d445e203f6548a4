// Native calls from scripts, each against a baseline measured in the same run, in interleaved
// pairs: every round runs both loops (the order alternating), and the ratios of the rounds give
// min/median/max, printed after the table with the machine's load.
//   P1  a declared method (two doubles -> double) called from one compiled script loop of a
//       million calls, the empty loop subtracted, against
//         RawVec       a hand-written V8 FunctionCallback on a wrapped object, with a V8
//                      signature, that unwraps `this`, checks it and converts the arguments;
//         RawFastVec   the hand-written callback with a hand-written V8 fast path, for reference;
//         NapiVec      the same method the way an N-API binding runs it: the callback info
//                      copied out, every conversion status-checked, `this` unwrapped through a
//                      private reference;
//   A1..A8  declared methods of 1, 2, 4 and 8 doubles, classic and fast, against hand-written
//       callbacks and hand-written fast paths of the same methods;
//   P4  a million native objects created by scripts and collected (every destructor counted)
//       against as many plain script objects with one internal field; for reference, a
//       hand-written wrapper owning its instance through a weak handle.
// Times are CPU times.
#include <benchmark/benchmark.h>
#include <time.h>
#include <v8-fast-api-calls.h>
#include <v8.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "ES/ES.h"
#include "ES/V8.h"
#include "MachineLoad.h"

namespace {

// Both the length of the script loops and the divisor in PerCall, so changing it here keeps the
// two in step.
constexpr int kCalls = 1000000;
// Used three times: as the length of the object loop, as the number of destructor runs PerObject
// expects, and as its divisor.
constexpr int kObjects = 1000000;

// The declared, raw, fast and N-API-style classes of P1 all run this one Dot, so a difference
// between them comes from the binding. For Vec(1, 2), Dot(3, 2) is 1 * 3 + 2 * 2 = 7.
class Vec {
 public:
  Vec(double x, double y) : x_(x), y_(y) {}
  double Dot(double a, double b) const { return x_ * a + y_ * b; }

 private:
  double x_;
  double y_;
};

// Methods of 1, 2, 4 and 8 doubles.
class Sums {
 public:
  double Sum1(double a) const { return a + bias_; }
  double Sum2(double a, double b) const { return a + b + bias_; }
  double Sum4(double a, double b, double c, double d) const { return a + b + c + d + bias_; }
  double Sum8(double a, double b, double c, double d, double e, double f, double g, double h) const {
    return a + b + c + d + e + f + g + h + bias_;
  }

 private:
  // Read by each sum, so the methods depend on a correctly unwrapped instance: Sum2(3, 2) gives 6,
  // not 5.
  double bias_ = 1;
};
Sums* NewSums() { return new Sums(); }
void DeleteSums(unsigned char* sums) { delete reinterpret_cast<Sums*>(sums); }

// Running total of destroyed Vec instances, raised by DeleteVec and by the weak callback of
// WeakConstruct. It is not reset; PerObject compares the value before and after a round.
int64_t g_destroyed = 0;
Vec* NewVec(double x, double y) { return new Vec(x, y); }
void DeleteVec(unsigned char* vec) {
  ++g_destroyed;
  delete reinterpret_cast<Vec*>(vec);
}

// ---- the hand-written binding ------------------------------------------------------------------

void RawConstruct(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Local<v8::Context> context = info.GetIsolate()->GetCurrentContext();
  // FromMaybe(0) covers a conversion that throws. A missing argument is undefined and converts to
  // NaN, not to 0.
  double x = info[0]->NumberValue(context).FromMaybe(0);
  double y = info[1]->NumberValue(context).FromMaybe(0);
  // RawDot and RawFastDot read the instance back from field 0, so the templates using this
  // constructor must reserve one internal field, as InstallRaw does.
  info.This()->SetAlignedPointerInInternalField(0, new Vec(x, y));
}

void RawDot(const v8::FunctionCallbackInfo<v8::Value>& info) {
  auto* self = static_cast<Vec*>(info.This()->GetAlignedPointerFromInternalField(0));
  // Stricter than the constructor: a wrong count or a non-number is refused rather than converted.
  // The IsNumber checks also make the unchecked As casts below valid.
  if (!self || info.Length() != 2 || !info[0]->IsNumber() || !info[1]->IsNumber()) {
    info.GetIsolate()->ThrowException(
        v8::Exception::TypeError(v8::String::NewFromUtf8Literal(info.GetIsolate(), "bad")));
    return;
  }
  info.GetReturnValue().Set(self->Dot(info[0].As<v8::Number>()->Value(), info[1].As<v8::Number>()->Value()));
}

// The same method with a hand-written fast path (V8's fast API), for reference.
double RawFastDot(v8::Local<v8::Object> receiver, double a, double b, v8::FastApiCallbackOptions& options) {
  // Optimised code can call this directly with plain doubles, without a FunctionCallbackInfo,
  // which is where the fast path saves its time.
  auto* self = static_cast<Vec*>(receiver->GetAlignedPointerFromInternalField(0));
  if (!self) {
    // A fast callback reports trouble this way instead of throwing: V8 then makes the ordinary
    // call to RawDot, which raises the TypeError, and the 0 returned here is discarded.
    options.fallback = true;
    return 0;
  }
  return self->Dot(a, b);
}

void RawConstructSums(const v8::FunctionCallbackInfo<v8::Value>& info) {
  info.This()->SetAlignedPointerInInternalField(0, new Sums());
}

// The hand-written callback of SumN: unwraps `this`, checks the count and every argument.
template <int N>
void RawSum(const v8::FunctionCallbackInfo<v8::Value>& info) {
  auto* self = static_cast<Sums*>(info.This()->GetAlignedPointerFromInternalField(0));
  // Sized for the largest arity, so one array serves the four instantiations.
  double a[8] = {};
  bool valid = self && info.Length() == N;
  // Stops at the first argument that is not a number; valid starts out false for a null instance
  // or a wrong count, and then no argument is read.
  for (int i = 0; valid && i < N; ++i) {
    valid = info[i]->IsNumber();
    if (valid) a[i] = info[i].As<v8::Number>()->Value();
  }
  if (!valid) {
    info.GetIsolate()->ThrowException(
        v8::Exception::TypeError(v8::String::NewFromUtf8Literal(info.GetIsolate(), "bad")));
    return;
  }
  double result = 0;
  // N is known at compile time, so one call remains in each instantiation. An N other than 1, 2, 4
  // or 8 would match no branch and return 0, so a new arity needs its own line.
  if constexpr (N == 1) result = self->Sum1(a[0]);
  if constexpr (N == 2) result = self->Sum2(a[0], a[1]);
  if constexpr (N == 4) result = self->Sum4(a[0], a[1], a[2], a[3]);
  if constexpr (N == 8) result = self->Sum8(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
  info.GetReturnValue().Set(result);
}

// Shared unwrapping of the four fast sums. On a null instance it requests the fallback, and the
// callers return a 0 that V8 ignores before it calls the matching RawSum.
Sums* RawFastSelf(v8::Local<v8::Object> receiver, v8::FastApiCallbackOptions& options) {
  auto* self = static_cast<Sums*>(receiver->GetAlignedPointerFromInternalField(0));
  if (!self) options.fallback = true;
  return self;
}
double RawFastSum1(v8::Local<v8::Object> r, double a, v8::FastApiCallbackOptions& o) {
  Sums* self = RawFastSelf(r, o);
  return self ? self->Sum1(a) : 0;
}
double RawFastSum2(v8::Local<v8::Object> r, double a, double b, v8::FastApiCallbackOptions& o) {
  Sums* self = RawFastSelf(r, o);
  return self ? self->Sum2(a, b) : 0;
}
double RawFastSum4(v8::Local<v8::Object> r, double a, double b, double c, double d, v8::FastApiCallbackOptions& o) {
  Sums* self = RawFastSelf(r, o);
  return self ? self->Sum4(a, b, c, d) : 0;
}
double RawFastSum8(v8::Local<v8::Object> r, double a, double b, double c, double d, double e, double f, double g,
                   double h, v8::FastApiCallbackOptions& o) {
  Sums* self = RawFastSelf(r, o);
  return self ? self->Sum8(a, b, c, d, e, f, g, h) : 0;
}

// Attaches nothing to the object, so the PlainObject baseline pays for allocation and collection
// by V8 but for no native instance.
void PlainConstruct(const v8::FunctionCallbackInfo<v8::Value>&) {}

// A hand-written wrapper that owns its instance: a weak handle whose callback deletes it.
struct WeakWrapper {
  // Owned by the wrapper and deleted in the weak callback of WeakConstruct.
  Vec* instance;
  // Made weak right after construction, so it watches the script object without keeping it alive.
  v8::Global<v8::Object> handle;
};

void WeakConstruct(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Isolate* isolate = info.GetIsolate();
  v8::Local<v8::Context> context = isolate->GetCurrentContext();
  auto* wrapper =
      new WeakWrapper{new Vec(info[0]->NumberValue(context).FromMaybe(0), info[1]->NumberValue(context).FromMaybe(0)),
                      v8::Global<v8::Object>(isolate, info.This())};
  // The field holds the Vec itself, not the wrapper; the wrapper travels to the weak callback as
  // its parameter.
  info.This()->SetAlignedPointerInInternalField(0, wrapper->instance);
  // Until this call the handle is strong, and an object with a strong handle is not collected, so
  // its Vec would never be deleted.
  wrapper->handle.SetWeak(
      wrapper,
      [](const v8::WeakCallbackInfo<WeakWrapper>& weak) {
        WeakWrapper* done = weak.GetParameter();
        // V8 requires the handle to be reset in this callback. The wrapper goes last because the
        // handle and the instance pointer live inside it.
        done->handle.Reset();
        ++g_destroyed;
        delete done->instance;
        delete done;
      },
      v8::WeakCallbackType::kParameter);
}

// ---- an N-API-style binding --------------------------------------------------------------------

enum NapiStatus { napi_ok, napi_invalid_arg, napi_number_expected, napi_pending_exception };

// State that an N-API-style call consults on its way: the context and key for unwrapping, and the
// status and scope count the trampoline handles. One instance serves the whole process.
struct NapiEnv {
  v8::Isolate* isolate;
  v8::Global<v8::Context> context;
  // Key of the private property under which NapiConstruct stores the reference and NapiUnwrap
  // finds it. Scripts cannot see such a property.
  v8::Global<v8::Private> wrapKey;
  NapiStatus lastError = napi_ok;
  // Nothing here opens a scope through the environment, so the count stays 0 and the trampoline's
  // comparison contributes its cost only.
  int openHandleScopes = 0;
};
// Set in InstallRaw before NapiVec is published. The callbacks use it without a null check, so
// that order matters.
NapiEnv* g_env = nullptr;

// What napi_wrap keeps: a reference record per wrapped object.
struct NapiReference {
  // The Vec as an untyped pointer; NapiDot and the weak callback cast it back, so no other type
  // may be stored here.
  void* data;
  v8::Global<v8::Value> value;
};

// Lives on the trampoline's stack and points at V8's own call information, so it is valid for the
// duration of one call.
struct NapiCallbackInfo {
  const v8::FunctionCallbackInfo<v8::Value>* info;
  void* data;
};

NapiStatus NapiSetLastError(NapiEnv* env, NapiStatus status) {
  env->lastError = status;
  return status;
}

// On entry argc is the room in argv, on return the number of arguments the script passed. With
// room for two and one argument given, argv[1] becomes undefined and argc becomes 1.
NapiStatus NapiGetCbInfo(NapiEnv* env, NapiCallbackInfo* cbinfo, size_t* argc, v8::Local<v8::Value>* argv,
                         v8::Local<v8::Value>* thisArg) {
  if (!env || !cbinfo) return napi_invalid_arg;
  const v8::FunctionCallbackInfo<v8::Value>& info = *cbinfo->info;
  // Taken before argc is overwritten below; it is the capacity that bounds the copy, so surplus
  // arguments cannot run past argv.
  size_t wanted = *argc;
  for (size_t i = 0; i < wanted; ++i)
    argv[i] = i < static_cast<size_t>(info.Length()) ? info[static_cast<int>(i)]
                                                     : v8::Undefined(env->isolate).As<v8::Value>();
  *argc = info.Length();
  *thisArg = info.This();
  return NapiSetLastError(env, napi_ok);
}

NapiStatus NapiGetValueDouble(NapiEnv* env, v8::Local<v8::Value> value, double* result) {
  if (!env || value.IsEmpty() || !result) return NapiSetLastError(env, napi_invalid_arg);
  // No conversion is attempted: a string such as "2" yields napi_number_expected and leaves the
  // result as it was.
  if (!value->IsNumber()) return NapiSetLastError(env, napi_number_expected);
  *result = value.As<v8::Number>()->Value();
  return NapiSetLastError(env, napi_ok);
}

NapiStatus NapiUnwrap(NapiEnv* env, v8::Local<v8::Value> object, void** result) {
  if (!env || !object->IsObject() || !result) return NapiSetLastError(env, napi_invalid_arg);
  v8::Local<v8::Context> context = env->context.Get(env->isolate);
  v8::Local<v8::Value> tag;
  // An object that was not wrapped has no such property, so the lookup gives undefined, which is
  // not an External, and the call fails. This is the counterpart of the internal field and
  // signature that RawVec relies on.
  if (!object.As<v8::Object>()->GetPrivate(context, env->wrapKey.Get(env->isolate)).ToLocal(&tag) || !tag->IsExternal())
    return NapiSetLastError(env, napi_invalid_arg);
  *result = static_cast<NapiReference*>(tag.As<v8::External>()->Value())->data;
  return NapiSetLastError(env, napi_ok);
}

NapiStatus NapiCreateDouble(NapiEnv* env, double value, v8::Local<v8::Value>* result) {
  *result = v8::Number::New(env->isolate, value);
  return NapiSetLastError(env, napi_ok);
}

using NapiCallback = v8::Local<v8::Value> (*)(NapiEnv*, NapiCallbackInfo*);

// Runs the steps of a module's method in order: fetch arguments, unwrap, convert both, compute,
// box the result. A failing step returns the empty handle without throwing, which the trampoline
// turns into undefined for the script.
v8::Local<v8::Value> NapiDot(NapiEnv* env, NapiCallbackInfo* info) {
  size_t argc = 2;
  v8::Local<v8::Value> argv[2];
  v8::Local<v8::Value> self;
  v8::Local<v8::Value> result;
  void* native = nullptr;
  double a = 0, b = 0;
  if (NapiGetCbInfo(env, info, &argc, argv, &self) != napi_ok) return result;
  if (NapiUnwrap(env, self, &native) != napi_ok) return result;
  if (NapiGetValueDouble(env, argv[0], &a) != napi_ok) return result;
  if (NapiGetValueDouble(env, argv[1], &b) != napi_ok) return result;
  NapiCreateDouble(env, static_cast<Vec*>(native)->Dot(a, b), &result);
  return result;
}

// The engine-side trampoline of every N-API function: the module's callback runs "inside the
// module", with the pending-exception and handle-scope checks around it.
void NapiTrampoline(const v8::FunctionCallbackInfo<v8::Value>& info) {
  NapiEnv* env = g_env;
  // The data pointer is null as InstallRaw passes it. It is read as part of the call's cost, while
  // the callback itself is named directly below.
  NapiCallbackInfo cbinfo{&info, info.Data().As<v8::External>()->Value()};
  const int scopesBefore = env->openHandleScopes;
  // Catches what the callback throws so that it can be examined here; ReThrow then hands the
  // exception on to the script.
  v8::TryCatch tryCatch(env->isolate);
  env->lastError = napi_ok;
  v8::Local<v8::Value> result = NapiDot(env, &cbinfo);
  // A callback must leave as many handle scopes open as it found, and a mismatch ends the process.
  if (env->openHandleScopes != scopesBefore) std::abort();
  if (tryCatch.HasCaught()) {
    tryCatch.ReThrow();
    return;
  }
  if (!result.IsEmpty()) info.GetReturnValue().Set(result);
}

void NapiConstruct(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Isolate* isolate = info.GetIsolate();
  v8::Local<v8::Context> context = isolate->GetCurrentContext();
  auto* reference =
      new NapiReference{new Vec(info[0]->NumberValue(context).FromMaybe(0), info[1]->NumberValue(context).FromMaybe(0)),
                        v8::Global<v8::Value>()};
  // The handle is created strong and turned weak by the next statement, so the wrapped object can
  // still be collected.
  reference->value.Reset(isolate, info.This());
  reference->value.SetWeak(
      reference,
      [](const v8::WeakCallbackInfo<NapiReference>& weak) {
        // Frees the Vec and its record but does not raise g_destroyed, so NapiVec would fail the
        // destructor count if it were used as a counted kind in PerObject.
        NapiReference* ref = weak.GetParameter();
        ref->value.Reset();
        delete static_cast<Vec*>(ref->data);
        delete ref;
      },
      v8::WeakCallbackType::kParameter);
  // The property holds the reference record, not the Vec, so NapiUnwrap follows one more pointer
  // than RawDot does. Check ends the process if the property cannot be set.
  info.This()->SetPrivate(context, g_env->wrapKey.Get(isolate), v8::External::New(isolate, reference)).Check();
}

// ---- the engine ----------------------------------------------------------------------------------

struct Engine {
  Engine() {
    if (!std::getenv("MOXInstallPath")) setenv("MOXInstallPath", ES_SOURCE_DIR, 1);
    universe = factory.New();
    world = universe->CreateWorld("bench", nullptr);
    // Needs the world to be a V8World. The isolate must be known before InstallRaw, which locks
    // and enters it.
    isolate = static_cast<ES::V8World*>(world)->GetIsolate();
    Declare();
    InstallRaw();
  }

  void Declare() {
    ES::Binder* binder = world->GetBinder();
    ES::Namespace space = binder->RegisterNamespace("Bench");
    ES::Class vec = binder->RegisterClass(space, "Vec", ES::Class());
    vec.SetSize(sizeof(Vec));
    vec.SetConstructor(NewVec, "double iX", "double iY");
    vec.SetDestructor(DeleteVec);
    vec.AddMethod("double", "Dot", &Vec::Dot, "double iA", "double iB", ES::Class::kNormal);
    // Sealed before fast calls are switched on below, which is what keeps Vec the classic
    // counterpart of FastVec.
    const bool classic = vec.Seal();
    // The same class again, its methods sealed with the fast path.
    ES::V8Binding::EnableFastCalls(true);
    ES::Class fast = binder->RegisterClass(space, "FastVec", ES::Class());
    fast.SetSize(sizeof(Vec));
    fast.SetConstructor(NewVec, "double iX", "double iY");
    fast.SetDestructor(DeleteVec);
    // Same native functions as Vec; the additions are the switch above and the promise that Dot
    // does not call back into scripts, made before Seal.
    fast.AddMethod("double", "Dot", &Vec::Dot, "double iA", "double iB", ES::Class::kNormal).SetNeverCallsScript(true);
    const bool sealed = classic && fast.Seal() && DeclareSums(binder, space, "Sums", false);
    ES::V8Binding::EnableFastCalls(true);
    const bool fastSums = DeclareSums(binder, space, "FastSums", true);
    // Switched off again, so classes declared later do not pick up the setting.
    ES::V8Binding::EnableFastCalls(false);
    // The namespace is committed only when the four classes have sealed; otherwise the process
    // ends, since the scripts would have nothing to call.
    if (!sealed || !fastSums || !space.Commit()) {
      std::fprintf(stderr, "declaring Bench failed\n");
      std::exit(1);
    }
  }

  // Declares Sums under the given name with identical members both times. The fast flag is passed
  // on to SetNeverCallsScript of each method.
  static bool DeclareSums(ES::Binder* binder, ES::Namespace& space, const char* name, bool fast) {
    ES::Class sums = binder->RegisterClass(space, name, ES::Class());
    sums.SetSize(sizeof(Sums));
    sums.SetConstructor(NewSums);
    sums.SetDestructor(DeleteSums);
    ES::Signature methods[] = {
        sums.AddMethod("double", "Sum1", &Sums::Sum1, "double a", ES::Class::kNormal),
        sums.AddMethod("double", "Sum2", &Sums::Sum2, "double a", "double b", ES::Class::kNormal),
        sums.AddMethod("double", "Sum4", &Sums::Sum4, "double a", "double b", "double c", "double d",
                       ES::Class::kNormal),
        sums.AddMethod("double", "Sum8", &Sums::Sum8,
                       {"double a", "double b", "double c", "double d", "double e", "double f", "double g", "double h"},
                       ES::Class::kNormal)};
    // Checks each declaration before changing it, and does so ahead of Seal. One invalid signature
    // makes the whole class fail.
    for (ES::Signature& method : methods) {
      if (!method.IsValued()) return false;
      method.SetNeverCallsScript(fast);
    }
    return sums.Seal();
  }

  void InstallRaw() {
    // Lock, entry, handle scope and context scope must be taken in this order and are released in
    // reverse at the end of the method.
    v8::Locker locker(isolate);
    v8::Isolate::Scope entered(isolate);
    v8::HandleScope handles(isolate);
    // The world's own context, so the hand-written classes become globals of the same scripts that
    // see the Bench namespace.
    v8::Local<v8::Context> context = static_cast<ES::V8World*>(world)->GetContext();
    v8::Context::Scope inside(context);
    v8::Local<v8::Object> global = context->Global();

    v8::Local<v8::FunctionTemplate> raw = v8::FunctionTemplate::New(isolate, RawConstruct);
    raw->InstanceTemplate()->SetInternalFieldCount(1);
    raw->PrototypeTemplate()->Set(
        isolate, "Dot",
        v8::FunctionTemplate::New(isolate, RawDot, v8::Local<v8::Value>(), v8::Signature::New(isolate, raw)));
    global->Set(context, v8::String::NewFromUtf8Literal(isolate, "RawVec"), raw->GetFunction(context).ToLocalChecked())
        .Check();

    // A separate class rather than a second method on RawVec: both keep the name Dot, so the same
    // loop text runs on either, and each signature accepts its own objects.
    v8::Local<v8::FunctionTemplate> rawFast = v8::FunctionTemplate::New(isolate, RawConstruct);
    rawFast->InstanceTemplate()->SetInternalFieldCount(1);
    static const v8::CFunction fastDot = v8::CFunction::Make(RawFastDot);
    // RawDot stays as the ordinary callback, used when the caller is not optimised or when
    // RawFastDot asks for the fallback.
    rawFast->PrototypeTemplate()->Set(
        isolate, "Dot",
        v8::FunctionTemplate::New(isolate, RawDot, v8::Local<v8::Value>(), v8::Signature::New(isolate, rawFast), 0,
                                  v8::ConstructorBehavior::kThrow, v8::SideEffectType::kHasSideEffect, &fastDot));
    global
        ->Set(context, v8::String::NewFromUtf8Literal(isolate, "RawFastVec"),
              rawFast->GetFunction(context).ToLocalChecked())
        .Check();

    static const v8::CFunction fastSums[] = {v8::CFunction::Make(RawFastSum1), v8::CFunction::Make(RawFastSum2),
                                             v8::CFunction::Make(RawFastSum4), v8::CFunction::Make(RawFastSum8)};
    // This array, fastSums and names are parallel: entry i is the same arity in the three, for
    // example i = 2 is Sum4.
    const v8::FunctionCallback sums[] = {RawSum<1>, RawSum<2>, RawSum<4>, RawSum<8>};
    const char* const names[] = {"Sum1", "Sum2", "Sum4", "Sum8"};
    // Builds the class twice: first RawSums, with a null fast function, then RawFastSums, with the
    // fast function beside the same ordinary callback.
    for (bool withFast : {false, true}) {
      v8::Local<v8::FunctionTemplate> sumsClass = v8::FunctionTemplate::New(isolate, RawConstructSums);
      sumsClass->InstanceTemplate()->SetInternalFieldCount(1);
      for (int i = 0; i < 4; ++i)
        sumsClass->PrototypeTemplate()->Set(
            v8::String::NewFromUtf8(isolate, names[i]).ToLocalChecked(),
            v8::FunctionTemplate::New(isolate, sums[i], v8::Local<v8::Value>(), v8::Signature::New(isolate, sumsClass),
                                      0, v8::ConstructorBehavior::kThrow, v8::SideEffectType::kHasSideEffect,
                                      withFast ? &fastSums[i] : nullptr));
      global
          ->Set(context, v8::String::NewFromUtf8(isolate, withFast ? "RawFastSums" : "RawSums").ToLocalChecked(),
                sumsClass->GetFunction(context).ToLocalChecked())
          .Check();
    }

    v8::Local<v8::FunctionTemplate> plain = v8::FunctionTemplate::New(isolate, PlainConstruct);
    plain->InstanceTemplate()->SetInternalFieldCount(1);
    global
        ->Set(context, v8::String::NewFromUtf8Literal(isolate, "PlainObject"),
              plain->GetFunction(context).ToLocalChecked())
        .Check();

    // One internal field, like PlainObject, so the two script objects have the same layout and the
    // owning wrapper makes the difference.
    v8::Local<v8::FunctionTemplate> weak = v8::FunctionTemplate::New(isolate, WeakConstruct);
    weak->InstanceTemplate()->SetInternalFieldCount(1);
    global
        ->Set(context, v8::String::NewFromUtf8Literal(isolate, "WeakObject"),
              weak->GetFunction(context).ToLocalChecked())
        .Check();

    g_env = new NapiEnv{isolate, v8::Global<v8::Context>(isolate, context),
                        v8::Global<v8::Private>(isolate, v8::Private::New(isolate)), napi_ok, 0};
    // No internal field and no signature here: the instance hangs on a private property, and
    // NapiUnwrap does the receiver check at each call.
    v8::Local<v8::FunctionTemplate> napi = v8::FunctionTemplate::New(isolate, NapiConstruct);
    napi->PrototypeTemplate()->Set(
        isolate, "Dot", v8::FunctionTemplate::New(isolate, NapiTrampoline, v8::External::New(isolate, nullptr)));
    global
        ->Set(context, v8::String::NewFromUtf8Literal(isolate, "NapiVec"), napi->GetFunction(context).ToLocalChecked())
        .Check();
  }

  ES::Universe::Factory factory;
  ES::Universe* universe = nullptr;
  ES::World* world = nullptr;
  v8::Isolate* isolate = nullptr;
};

// The first call builds everything and later calls return the same engine, which is not deleted,
// so worlds and handles last until the process ends.
Engine& TheEngine() {
  static Engine* engine = new Engine();
  return *engine;
}

// CPU time, so that other work on a shared machine does not count: the calling thread's for the
// call loops, the whole process's (the collector's helper threads included) for P4.
double CpuSeconds(clockid_t clock) {
  timespec now;
  clock_gettime(clock, &now);
  return now.tv_sec + now.tv_nsec * 1e-9;
}

// The time includes compiling the source as well as running it. For the call loops the source is a
// short call expression, similar on both sides of the subtraction in PerCall.
double Seconds(ES::World* world, const char* source) {
  const double start = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
  ES::Value result = world->Evaluate(source, nullptr);
  const double end = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
  // A script that gave no value ends the run, so a failed loop cannot pass for a very fast one.
  if (!result.IsValued()) {
    std::fprintf(stderr, "benchmark script failed: %s\n", source);
    std::exit(1);
  }
  return end - start;
}

// One compiled loop of calls of `call` on an object made by `make`, and the same loop without the
// call, set up and run once untimed so that every loop is measured optimised.
struct CallLoop {
  // Source that runs the loop, such as "calls_a1(target_a1, 1000000)".
  std::string calls;
  // Source of the matching loop that adds i * 2 in place of the call. It takes the same arguments.
  std::string empty;
};

// The id gives each side its own function and target, so a call site sees objects of one class and
// is optimised for that class alone. With call "Dot(i, 2)" the loop body becomes "s += o.Dot(i,
// 2)".
CallLoop PrepareLoop(Engine& engine, const std::string& id, const std::string& make, const std::string& call) {
  // The final 0 makes a number the result of the set-up script, and the check below looks at that
  // result.
  const std::string setup = "var target_" + id + " = " + make + "; function calls_" + id +
                            "(o, n) { var s = 0; for (var i = 0; i < n; ++i) s += o." + call +
                            "; return s; }"
                            " function empty_" +
                            id + "(o, n) { var s = 0; for (var i = 0; i < n; ++i) s += i * 2; return s; } 0";
  if (!engine.world->Evaluate(setup.c_str(), nullptr).IsValued()) {
    std::fprintf(stderr, "benchmark set-up failed: %s\n", setup.c_str());
    std::exit(1);
  }
  CallLoop loop{"calls_" + id + "(target_" + id + ", " + std::to_string(kCalls) + ")",
                "empty_" + id + "(target_" + id + ", " + std::to_string(kCalls) + ")"};
  Seconds(engine.world, loop.calls.c_str());
  Seconds(engine.world, loop.empty.c_str());
  return loop;
}

// Seconds per call of one round.
double PerCall(Engine& engine, const CallLoop& loop) {
  const double calls = Seconds(engine.world, loop.calls.c_str());
  const double empty = Seconds(engine.world, loop.empty.c_str());
  // If the call loop takes 12 ms and the empty loop 2 ms, the 10 ms left over a million calls are
  // 10 ns each.
  return (calls - empty) / kCalls;
}

// A million objects made by a script loop, then a full collection: process CPU seconds per object.
double PerObject(Engine& engine, const std::string& loop, bool counted) {
  const int64_t before = g_destroyed;
  const double start = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
  engine.world->Evaluate(loop.c_str(), nullptr);
  // Collecting inside the timed part charges each kind with its clean-up, and it lets the count
  // below expect the destructors to have run already.
  engine.universe->CollectGarbage();
  const double end = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
  // Both missing and surplus destructor runs end the process: starting from 3000000, the total has
  // to be exactly 4000000.
  if (counted && g_destroyed - before != kObjects) {
    std::fprintf(stderr, "not every destructor ran exactly once\n");
    std::exit(1);
  }
  return (end - start) / kObjects;
}

// The ratio of a pair over its interleaved rounds, for the summary.
struct PairResult {
  std::string name;
  std::string goal;
  double min = 0, median = 0, max = 0;
};
// One entry for each pair that ran, in running order; main prints it after the benchmarks.
std::vector<PairResult> g_pairs;

// Takes seconds and reports nanoseconds. The ratio figures come from the per-round ratios, so
// ratio_min need not equal a_min_ns / b_min_ns, whose minima may stem from different rounds.
void Record(benchmark::State& state, const std::string& name, const std::string& goal, std::vector<double> ratios,
            double aMin, double bMin) {
  if (ratios.empty()) return;
  std::sort(ratios.begin(), ratios.end());
  // For an even number of rounds this takes the upper of the two middle values: of 10 sorted
  // ratios, element 5.
  PairResult result{name, goal, ratios.front(), ratios[ratios.size() / 2], ratios.back()};
  state.counters["a_min_ns"] = aMin * 1e9;
  state.counters["b_min_ns"] = bMin * 1e9;
  state.counters["ratio_min"] = result.min;
  state.counters["ratio_median"] = result.median;
  state.counters["ratio_max"] = result.max;
  g_pairs.push_back(result);
}

// a against b, round by round, the order alternating so that neither always runs first.
void CallPair(benchmark::State& state, const std::string& name, const std::string& goal, const std::string& makeA,
              const std::string& makeB, const std::string& call) {
  Engine& engine = TheEngine();
  // Counts calls of this function, so each run of a pair defines new script names ("a1" and "b1",
  // then "a2" and "b2") and does not reuse functions trained by an earlier pair.
  static int pairs = 0;
  const std::string id = std::to_string(++pairs);
  const CallLoop a = PrepareLoop(engine, "a" + id, makeA, call);
  const CallLoop b = PrepareLoop(engine, "b" + id, makeB, call);
  std::vector<double> ratios;
  double aMin = 0, bMin = 0;
  bool aFirst = true;
  for (auto _ : state) {
    double ta, tb;
    if (aFirst) {
      ta = PerCall(engine, a);
      tb = PerCall(engine, b);
    } else {
      tb = PerCall(engine, b);
      ta = PerCall(engine, a);
    }
    aFirst = !aFirst;
    // The time reported for an iteration is a's seconds per call, not the length of the round, so
    // the table shows nanoseconds per call.
    state.SetIterationTime(ta);
    ratios.push_back(ta / tb);
    // Zero stands for "no value yet", so the first round sets the minimum.
    aMin = aMin == 0 || ta < aMin ? ta : aMin;
    bMin = bMin == 0 || tb < bMin ? tb : bMin;
  }
  Record(state, name, goal, ratios, aMin, bMin);
}

// Reads the figure from Linux's process status: a line "VmRSS:   5120 kB" gives 5120, as atol
// skips the blanks and stops at the unit. Returns 0 when no such line is found.
long ResidentKilobytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

std::string ObjectLoop(const char* constructor) {
  // The closing 0 makes the script's result a number rather than the last object created.
  return std::string("for (var i = 0; i < ") + std::to_string(kObjects) + "; ++i) new " + constructor + "(i, i); 0";
}

// Native objects against another kind, interleaved; the resident memory the first kind's first
// (untimed) round left and the measured rounds added.
void ObjectPair(benchmark::State& state, const std::string& name, const std::string& goal, const char* a, bool aCounted,
                const char* b, bool bCounted) {
  Engine& engine = TheEngine();
  // Clears what earlier benchmarks left behind, so that it is neither charged to the first round
  // nor included in the fresh memory figure.
  engine.universe->CollectGarbage();
  const long residentFresh = ResidentKilobytes();
  // One untimed round of each first: the engine sizes its heap and compiles the loops once.
  PerObject(engine, ObjectLoop(a), aCounted);
  // Read between the two untimed rounds, so it reflects what a left behind and nothing of b.
  const long residentBefore = ResidentKilobytes();
  PerObject(engine, ObjectLoop(b), bCounted);
  std::vector<double> ratios;
  double aMin = 0, bMin = 0;
  long residentGrowth = 0;
  bool aFirst = true;
  for (auto _ : state) {
    double ta, tb;
    const long residentStart = ResidentKilobytes();
    if (aFirst) {
      ta = PerObject(engine, ObjectLoop(a), aCounted);
      residentGrowth += ResidentKilobytes() - residentStart;
      tb = PerObject(engine, ObjectLoop(b), bCounted);
    } else {
      tb = PerObject(engine, ObjectLoop(b), bCounted);
      // When b runs first, memory has to be read again after it, so that b's growth is not booked
      // on a.
      const long residentA = ResidentKilobytes();
      ta = PerObject(engine, ObjectLoop(a), aCounted);
      residentGrowth += ResidentKilobytes() - residentA;
    }
    aFirst = !aFirst;
    state.SetIterationTime(ta);
    ratios.push_back(ta / tb);
    aMin = aMin == 0 || ta < aMin ? ta : aMin;
    bMin = bMin == 0 || tb < bMin ? tb : bMin;
  }
  // Growth relative to the state before a's first round: from 200000 to 250000 kB is 25 percent.
  state.counters["rss_first_round_pct"] = 100.0 * (residentBefore - residentFresh) / residentFresh;
  // Sums the growth over a's measured rounds, relative to the level after the untimed one. It can
  // be negative if memory was given back.
  state.counters["rss_growth_pct"] = 100.0 * residentGrowth / residentBefore;
  Record(state, name, goal, ratios, aMin, bMin);
}

// Builds the call text with the loop variable first and constants after it: arity 4 gives "Sum4(i,
// 2, 3, 4)" and arity 1 gives "Sum1(i)".
std::string SumCall(int arity) {
  std::string call = "Sum" + std::to_string(arity) + "(i";
  for (int k = 1; k < arity; ++k) call += ", " + std::to_string(k + 1);
  return call + ")";
}

void RegisterPairs() {
  auto call = [](const std::string& name, const std::string& goal, const std::string& a, const std::string& b,
                 const std::string& method) {
    // The inner lambda captures by copy because it runs from main, long after this function and
    // its strings are gone.
    benchmark::RegisterBenchmark(name.c_str(),
                                 [=](benchmark::State& state) { CallPair(state, name, goal, a, b, method); })
        ->UseManualTime()
        ->Iterations(10)
        ->Unit(benchmark::kNanosecond);
  };
  call("P1 declared / hand-written callback", "<= 1.3x", "new Bench.Vec(1, 2)", "new RawVec(1, 2)", "Dot(i, 2)");
  call("P1 fast path / hand-written callback", "<= 0.5x", "new Bench.FastVec(1, 2)", "new RawVec(1, 2)", "Dot(i, 2)");
  call("P1 hand-written fast path / hand-written callback", "reference", "new RawFastVec(1, 2)", "new RawVec(1, 2)",
       "Dot(i, 2)");
  // The declared class is the divisor here, so a larger ratio is better for it and the goal is a
  // lower bound, unlike in the other rows.
  call("P1 N-API-style / declared", ">= 3x", "new NapiVec(1, 2)", "new Bench.Vec(1, 2)", "Dot(i, 2)");
  // Compares three ways for each arity, with the same call text on both sides of a pair.
  for (int arity : {1, 2, 4, 8}) {
    const std::string n = std::to_string(arity);
    call("A" + n + " declared / hand-written callback", "<= 1.3x", "new Bench.Sums()", "new RawSums()", SumCall(arity));
    call("A" + n + " fast path / hand-written callback", "<= 0.5x", "new Bench.FastSums()", "new RawSums()",
         SumCall(arity));
    call("A" + n + " fast path / hand-written fast path", "<= 1.5x", "new Bench.FastSums()", "new RawFastSums()",
         SumCall(arity));
  }
  auto objects = [](const std::string& name, const std::string& goal, const char* a, bool aCounted, const char* b,
                    bool bCounted) {
    benchmark::RegisterBenchmark(
        name.c_str(), [=](benchmark::State& state) { ObjectPair(state, name, goal, a, aCounted, b, bCounted); })
        ->UseManualTime()
        ->Iterations(3)
        ->Unit(benchmark::kNanosecond);
  };
  // The flags say which kinds raise g_destroyed. PlainObject does not, so counting it would end
  // the process.
  objects("P4 native objects / plain objects", "<= 2x", "Bench.Vec", true, "PlainObject", false);
  objects("P4 hand-written owning wrappers / plain objects", "reference", "WeakObject", true, "PlainObject", false);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Builds the engine before the load is read and before a benchmark starts, so start-up is not
  // part of a measurement.
  TheEngine();
  RegisterPairs();
  const std::string loadBefore = ESBench::MachineLoad();
  benchmark::RunSpecifiedBenchmarks();
  const std::string loadAfter = ESBench::MachineLoad();
  std::printf("\nload (1, 5, 15 min) before %s, after %s\n", loadBefore.c_str(), loadAfter.c_str());
  std::printf("%-52s %8s %8s %8s  goal\n", "ratio over interleaved rounds", "min", "median", "max");
  // Pairs that were filtered out on the command line left no entry and so get no row.
  for (const PairResult& pair : g_pairs)
    std::printf("%-52s %7.2fx %7.2fx %7.2fx  %s\n", pair.name.c_str(), pair.min, pair.median, pair.max,
                pair.goal.c_str());
  benchmark::Shutdown();
  return 0;
}
