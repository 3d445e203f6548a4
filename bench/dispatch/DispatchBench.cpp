// Native calls from scripts, against baselines measured in the same run:
//   P1  a declared method (two doubles -> double) called from one compiled script loop of a
//       million calls, the empty loop subtracted, against
//         Raw/Method   a hand-written V8 FunctionCallback on a wrapped object, with a V8
//                      signature, that unwraps `this`, checks it and converts the arguments;
//         RawFast      the hand-written callback with a hand-written V8 fast path, for reference;
//         NapiStyle    the same method the way an N-API binding runs it: the callback info
//                      copied out, every conversion status-checked, `this` unwrapped through a
//                      private reference;
//   P4  a million native objects created by scripts and collected (every destructor counted)
//       against as many plain script objects with one internal field; for reference, a
//       hand-written wrapper owning its instance through a weak handle.
// Times are CPU times; the ratios are printed after the table, for the call loops from each
// benchmark's fastest round (min_ns).
#include <benchmark/benchmark.h>
#include <v8.h>
#include <v8-fast-api-calls.h>

#include <time.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include "ES/ES.h"
#include "ES/V8.h"

namespace {

constexpr int kCalls = 1000000;
constexpr int kObjects = 1000000;

class Vec {
 public:
  Vec(double x, double y) : x_(x), y_(y) {}
  double Dot(double a, double b) const { return x_ * a + y_ * b; }

 private:
  double x_;
  double y_;
};

int64_t g_destroyed = 0;
Vec* NewVec(double x, double y) { return new Vec(x, y); }
void DeleteVec(unsigned char* vec) {
  ++g_destroyed;
  delete reinterpret_cast<Vec*>(vec);
}

// ---- the hand-written binding ------------------------------------------------------------------

void RawConstruct(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Local<v8::Context> context = info.GetIsolate()->GetCurrentContext();
  double x = info[0]->NumberValue(context).FromMaybe(0);
  double y = info[1]->NumberValue(context).FromMaybe(0);
  info.This()->SetAlignedPointerInInternalField(0, new Vec(x, y));
}

void RawDot(const v8::FunctionCallbackInfo<v8::Value>& info) {
  auto* self = static_cast<Vec*>(info.This()->GetAlignedPointerFromInternalField(0));
  if (!self || info.Length() != 2 || !info[0]->IsNumber() || !info[1]->IsNumber()) {
    info.GetIsolate()->ThrowException(v8::Exception::TypeError(v8::String::NewFromUtf8Literal(info.GetIsolate(), "bad")));
    return;
  }
  info.GetReturnValue().Set(self->Dot(info[0].As<v8::Number>()->Value(), info[1].As<v8::Number>()->Value()));
}

// The same method with a hand-written fast path (V8's fast API), for reference.
double RawFastDot(v8::Local<v8::Object> receiver, double a, double b, v8::FastApiCallbackOptions& options) {
  auto* self = static_cast<Vec*>(receiver->GetAlignedPointerFromInternalField(0));
  if (!self) {
    options.fallback = true;
    return 0;
  }
  return self->Dot(a, b);
}

void PlainConstruct(const v8::FunctionCallbackInfo<v8::Value>&) {}

// A hand-written wrapper that owns its instance: a weak handle whose callback deletes it.
struct WeakWrapper {
  Vec* instance;
  v8::Global<v8::Object> handle;
};

void WeakConstruct(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Isolate* isolate = info.GetIsolate();
  v8::Local<v8::Context> context = isolate->GetCurrentContext();
  auto* wrapper = new WeakWrapper{new Vec(info[0]->NumberValue(context).FromMaybe(0),
                                          info[1]->NumberValue(context).FromMaybe(0)),
                                  v8::Global<v8::Object>(isolate, info.This())};
  info.This()->SetAlignedPointerInInternalField(0, wrapper->instance);
  wrapper->handle.SetWeak(
      wrapper,
      [](const v8::WeakCallbackInfo<WeakWrapper>& weak) {
        WeakWrapper* done = weak.GetParameter();
        done->handle.Reset();
        ++g_destroyed;
        delete done->instance;
        delete done;
      },
      v8::WeakCallbackType::kParameter);
}

// ---- an N-API-style binding --------------------------------------------------------------------

enum NapiStatus { napi_ok, napi_invalid_arg, napi_number_expected, napi_pending_exception };

struct NapiEnv {
  v8::Isolate* isolate;
  v8::Global<v8::Context> context;
  v8::Global<v8::Private> wrapKey;
  NapiStatus lastError = napi_ok;
  int openHandleScopes = 0;
};
NapiEnv* g_env = nullptr;

// What napi_wrap keeps: a reference record per wrapped object.
struct NapiReference {
  void* data;
  v8::Global<v8::Value> value;
};

struct NapiCallbackInfo {
  const v8::FunctionCallbackInfo<v8::Value>* info;
  void* data;
};

NapiStatus NapiSetLastError(NapiEnv* env, NapiStatus status) {
  env->lastError = status;
  return status;
}

NapiStatus NapiGetCbInfo(NapiEnv* env, NapiCallbackInfo* cbinfo, size_t* argc, v8::Local<v8::Value>* argv,
                         v8::Local<v8::Value>* thisArg) {
  if (!env || !cbinfo) return napi_invalid_arg;
  const v8::FunctionCallbackInfo<v8::Value>& info = *cbinfo->info;
  size_t wanted = *argc;
  for (size_t i = 0; i < wanted; ++i)
    argv[i] = i < static_cast<size_t>(info.Length()) ? info[static_cast<int>(i)] : v8::Undefined(env->isolate).As<v8::Value>();
  *argc = info.Length();
  *thisArg = info.This();
  return NapiSetLastError(env, napi_ok);
}

NapiStatus NapiGetValueDouble(NapiEnv* env, v8::Local<v8::Value> value, double* result) {
  if (!env || value.IsEmpty() || !result) return NapiSetLastError(env, napi_invalid_arg);
  if (!value->IsNumber()) return NapiSetLastError(env, napi_number_expected);
  *result = value.As<v8::Number>()->Value();
  return NapiSetLastError(env, napi_ok);
}

NapiStatus NapiUnwrap(NapiEnv* env, v8::Local<v8::Value> object, void** result) {
  if (!env || !object->IsObject() || !result) return NapiSetLastError(env, napi_invalid_arg);
  v8::Local<v8::Context> context = env->context.Get(env->isolate);
  v8::Local<v8::Value> tag;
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
  NapiCallbackInfo cbinfo{&info, info.Data().As<v8::External>()->Value()};
  const int scopesBefore = env->openHandleScopes;
  v8::TryCatch tryCatch(env->isolate);
  env->lastError = napi_ok;
  v8::Local<v8::Value> result = NapiDot(env, &cbinfo);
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
  auto* reference = new NapiReference{new Vec(info[0]->NumberValue(context).FromMaybe(0),
                                              info[1]->NumberValue(context).FromMaybe(0)),
                                      v8::Global<v8::Value>()};
  reference->value.Reset(isolate, info.This());
  reference->value.SetWeak(
      reference,
      [](const v8::WeakCallbackInfo<NapiReference>& weak) {
        NapiReference* ref = weak.GetParameter();
        ref->value.Reset();
        delete static_cast<Vec*>(ref->data);
        delete ref;
      },
      v8::WeakCallbackType::kParameter);
  info.This()->SetPrivate(context, g_env->wrapKey.Get(isolate), v8::External::New(isolate, reference)).Check();
}

// ---- the engine ----------------------------------------------------------------------------------

struct Engine {
  Engine() {
    if (!std::getenv("MOXInstallPath")) setenv("MOXInstallPath", ES_SOURCE_DIR, 1);
    universe = factory.New();
    world = universe->CreateWorld("bench", nullptr);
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
    const bool classic = vec.Seal();
    // The same class again, its methods sealed with the fast path.
    ES::V8Binding::EnableFastCalls(true);
    ES::Class fast = binder->RegisterClass(space, "FastVec", ES::Class());
    fast.SetSize(sizeof(Vec));
    fast.SetConstructor(NewVec, "double iX", "double iY");
    fast.SetDestructor(DeleteVec);
    fast.AddMethod("double", "Dot", &Vec::Dot, "double iA", "double iB", ES::Class::kNormal).SetNeverCallsScript(true);
    if (!classic || !fast.Seal() || !space.Commit()) {
      std::fprintf(stderr, "declaring Bench.Vec failed\n");
      std::exit(1);
    }
    ES::V8Binding::EnableFastCalls(false);
  }

  void InstallRaw() {
    v8::Locker locker(isolate);
    v8::Isolate::Scope entered(isolate);
    v8::HandleScope handles(isolate);
    v8::Local<v8::Context> context = static_cast<ES::V8World*>(world)->GetContext();
    v8::Context::Scope inside(context);
    v8::Local<v8::Object> global = context->Global();

    v8::Local<v8::FunctionTemplate> raw = v8::FunctionTemplate::New(isolate, RawConstruct);
    raw->InstanceTemplate()->SetInternalFieldCount(1);
    raw->PrototypeTemplate()->Set(isolate, "Dot",
                                  v8::FunctionTemplate::New(isolate, RawDot, v8::Local<v8::Value>(),
                                                            v8::Signature::New(isolate, raw)));
    global->Set(context, v8::String::NewFromUtf8Literal(isolate, "RawVec"), raw->GetFunction(context).ToLocalChecked()).Check();

    v8::Local<v8::FunctionTemplate> rawFast = v8::FunctionTemplate::New(isolate, RawConstruct);
    rawFast->InstanceTemplate()->SetInternalFieldCount(1);
    static const v8::CFunction fastDot = v8::CFunction::Make(RawFastDot);
    rawFast->PrototypeTemplate()->Set(
        isolate, "Dot",
        v8::FunctionTemplate::New(isolate, RawDot, v8::Local<v8::Value>(), v8::Signature::New(isolate, rawFast), 0,
                                  v8::ConstructorBehavior::kThrow, v8::SideEffectType::kHasSideEffect, &fastDot));
    global->Set(context, v8::String::NewFromUtf8Literal(isolate, "RawFastVec"),
                rawFast->GetFunction(context).ToLocalChecked()).Check();

    v8::Local<v8::FunctionTemplate> plain = v8::FunctionTemplate::New(isolate, PlainConstruct);
    plain->InstanceTemplate()->SetInternalFieldCount(1);
    global->Set(context, v8::String::NewFromUtf8Literal(isolate, "PlainObject"), plain->GetFunction(context).ToLocalChecked()).Check();

    v8::Local<v8::FunctionTemplate> weak = v8::FunctionTemplate::New(isolate, WeakConstruct);
    weak->InstanceTemplate()->SetInternalFieldCount(1);
    global->Set(context, v8::String::NewFromUtf8Literal(isolate, "WeakObject"), weak->GetFunction(context).ToLocalChecked()).Check();

    g_env = new NapiEnv{isolate, v8::Global<v8::Context>(isolate, context),
                        v8::Global<v8::Private>(isolate, v8::Private::New(isolate)), napi_ok, 0};
    v8::Local<v8::FunctionTemplate> napi = v8::FunctionTemplate::New(isolate, NapiConstruct);
    napi->PrototypeTemplate()->Set(isolate, "Dot",
                                   v8::FunctionTemplate::New(isolate, NapiTrampoline, v8::External::New(isolate, nullptr)));
    global->Set(context, v8::String::NewFromUtf8Literal(isolate, "NapiVec"), napi->GetFunction(context).ToLocalChecked()).Check();
  }

  ES::Universe::Factory factory;
  ES::Universe* universe = nullptr;
  ES::World* world = nullptr;
  v8::Isolate* isolate = nullptr;
};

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

double Seconds(ES::World* world, const char* source) {
  const double start = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
  ES::Value result = world->Evaluate(source, nullptr);
  const double end = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
  if (!result.IsValued()) {
    std::fprintf(stderr, "benchmark script failed: %s\n", source);
    std::exit(1);
  }
  return end - start;
}

// One million calls of Dot on an object made by `make`, minus the same loop without the call.
void CallLoop(benchmark::State& state, const char* make) {
  Engine& engine = TheEngine();
  std::string setup = std::string("var target = ") + make +
                      "; function calls(o, n) { var s = 0; for (var i = 0; i < n; ++i) s += o.Dot(i, 2); return s; }"
                      " function empty(o, n) { var s = 0; for (var i = 0; i < n; ++i) s += i * 2; return s; }"
                      " calls(target, 100000); empty(target, 100000); 0";
  engine.world->Evaluate(setup.c_str(), nullptr);
  const std::string calls = "calls(target, " + std::to_string(kCalls) + ")";
  const std::string empty = "empty(target, " + std::to_string(kCalls) + ")";
  // One untimed round, so that every loop is measured optimised, whichever runs first.
  Seconds(engine.world, calls.c_str());
  Seconds(engine.world, empty.c_str());
  double fastest = 0;
  for (auto _ : state) {
    double loop = Seconds(engine.world, calls.c_str());
    double bare = Seconds(engine.world, empty.c_str());
    const double perCall = (loop - bare) / kCalls;
    state.SetIterationTime(perCall);
    if (fastest == 0 || perCall < fastest) fastest = perCall;
  }
  // On a shared machine the fastest round is the one least disturbed; the ratios use it.
  state.counters["min_ns"] = fastest * 1e9;
}

void P1_Declared(benchmark::State& state) { CallLoop(state, "new Bench.Vec(1, 2)"); }
void P1_DeclaredFast(benchmark::State& state) { CallLoop(state, "new Bench.FastVec(1, 2)"); }
void P1_RawMethod(benchmark::State& state) { CallLoop(state, "new RawVec(1, 2)"); }
void P1_RawFast(benchmark::State& state) { CallLoop(state, "new RawFastVec(1, 2)"); }
void P1_NapiStyle(benchmark::State& state) { CallLoop(state, "new NapiVec(1, 2)"); }

long ResidentKilobytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

// A million objects made by a script loop, then a full collection.
void CreateAndCollect(benchmark::State& state, const char* constructor, bool counted) {
  Engine& engine = TheEngine();
  engine.universe->CollectGarbage();
  const long residentFresh = ResidentKilobytes();
  const std::string loop = std::string("for (var i = 0; i < ") + std::to_string(kObjects) + "; ++i) new " +
                           constructor + "(i, i); 0";
  // One untimed round first: the engine sizes its heap and compiles the loop once, and what that
  // keeps is reported apart from what the measured rounds leave behind.
  engine.world->Evaluate(loop.c_str(), nullptr);
  engine.universe->CollectGarbage();
  const long residentBefore = ResidentKilobytes();
  for (auto _ : state) {
    const int64_t before = g_destroyed;
    const double start = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    engine.world->Evaluate(loop.c_str(), nullptr);
    engine.universe->CollectGarbage();
    const double end = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    state.SetIterationTime((end - start) / kObjects);
    if (counted && g_destroyed - before != kObjects) {
      state.SkipWithError("not every destructor ran exactly once");
      return;
    }
  }
  const long residentAfter = ResidentKilobytes();
  state.counters["rss_first_round_pct"] = 100.0 * (residentBefore - residentFresh) / residentFresh;
  state.counters["rss_growth_pct"] = 100.0 * (residentAfter - residentBefore) / residentBefore;
}

void P4_DeclaredObjects(benchmark::State& state) { CreateAndCollect(state, "Bench.Vec", true); }
void P4_PlainObjects(benchmark::State& state) { CreateAndCollect(state, "PlainObject", false); }
void P4_WeakObjects(benchmark::State& state) { CreateAndCollect(state, "WeakObject", true); }

BENCHMARK(P1_Declared)->UseManualTime()->Iterations(10)->Unit(benchmark::kNanosecond);
BENCHMARK(P1_DeclaredFast)->UseManualTime()->Iterations(10)->Unit(benchmark::kNanosecond);
BENCHMARK(P1_RawMethod)->UseManualTime()->Iterations(10)->Unit(benchmark::kNanosecond);
BENCHMARK(P1_RawFast)->UseManualTime()->Iterations(10)->Unit(benchmark::kNanosecond);
BENCHMARK(P1_NapiStyle)->UseManualTime()->Iterations(10)->Unit(benchmark::kNanosecond);
BENCHMARK(P4_DeclaredObjects)->UseManualTime()->Iterations(3)->Unit(benchmark::kNanosecond);
BENCHMARK(P4_PlainObjects)->UseManualTime()->Iterations(3)->Unit(benchmark::kNanosecond);
BENCHMARK(P4_WeakObjects)->UseManualTime()->Iterations(3)->Unit(benchmark::kNanosecond);

// Keeps each benchmark's time per item for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      auto fastest = run.counters.find("min_ns");
      times_[run.benchmark_name()] = fastest != run.counters.end() ? fastest->second.value : run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double Of(const std::string& name) const {
    auto found = times_.find(name);
    return found == times_.end() ? 0.0 : found->second;
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TheEngine();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double declared = reporter.Of("P1_Declared/iterations:10/manual_time");
  const double raw = reporter.Of("P1_RawMethod/iterations:10/manual_time");
  const double fast = reporter.Of("P1_DeclaredFast/iterations:10/manual_time");
  const double napi = reporter.Of("P1_NapiStyle/iterations:10/manual_time");
  const double rawFast = reporter.Of("P1_RawFast/iterations:10/manual_time");
  const double objects = reporter.Of("P4_DeclaredObjects/iterations:3/manual_time");
  const double plain = reporter.Of("P4_PlainObjects/iterations:3/manual_time");
  const double weak = reporter.Of("P4_WeakObjects/iterations:3/manual_time");
  if (raw > 0 && declared > 0)
    std::printf("P1 declared / hand-written callback: %.2fx (goal <= 1.3x)\n", declared / raw);
  if (raw > 0 && fast > 0)
    std::printf("P1 declared with the fast path / hand-written callback: %.2fx (goal <= 0.5x)\n", fast / raw);
  if (raw > 0 && rawFast > 0)
    std::printf("P1 hand-written fast path / hand-written callback: %.2fx (reference)\n", rawFast / raw);
  if (napi > 0 && declared > 0)
    std::printf("P1 N-API-style / declared: %.2fx faster (goal >= 3x)\n", napi / declared);
  if (plain > 0 && objects > 0)
    std::printf("P4 native objects / plain objects: %.2fx (goal <= 2x)\n", objects / plain);
  if (plain > 0 && weak > 0)
    std::printf("P4 hand-written owning wrappers / plain objects: %.2fx (reference)\n", weak / plain);
  benchmark::Shutdown();
  return 0;
}
