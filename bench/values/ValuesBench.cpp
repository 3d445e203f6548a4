// The value API against the same work written with raw V8 calls, in two baselines:
//   Raw/OneScope   the isolate locked and entered and the context entered once, outside the loop
//                  (a handle scope per operation only keeps the local handles bounded);
//   Raw/PerOp      every operation opens what the layer's world scope opens: v8::Locker, a handle
//                  scope, Isolate::Enter, the context read from its global handle and entered.
// The layer's numbers divided by Raw/PerOp show what the layer adds; Raw/PerOp divided by
// Raw/OneScope shows what the per-operation scopes themselves cost. The ESBatch forms run the
// layer's operations inside one ES::WorldBatch, to be read against Raw/OneScope.
#include <benchmark/benchmark.h>
#include <v8.h>

#include <chrono>
#include <cstdlib>

#include "ES/ES.h"
#include "ES/V8.h"

namespace {

// One universe and one world for the whole run, on the main thread.
struct Engine {
  Engine() {
    if (!std::getenv("MOXInstallPath")) setenv("MOXInstallPath", ES_SOURCE_DIR, 1);
    universe = factory.New();
    world = universe->CreateWorld("bench", nullptr);
    isolate = static_cast<ES::V8World*>(world)->GetIsolate();
    v8::Locker locker(isolate);
    v8::Isolate::Scope entered(isolate);
    v8::HandleScope handles(isolate);
    context.Reset(isolate, static_cast<ES::V8World*>(world)->GetContext());
  }

  ES::Universe::Factory factory;
  ES::Universe* universe = nullptr;
  ES::World* world = nullptr;
  v8::Isolate* isolate = nullptr;
  v8::Global<v8::Context> context;
};

Engine& TheEngine() {
  static Engine* engine = new Engine();
  return *engine;
}

// What the world scope opens, for the per-operation baselines.
class PerOpScope {
 public:
  explicit PerOpScope(Engine& engine) : locker_(engine.isolate), handles_(engine.isolate), isolate_(engine.isolate) {
    isolate_->Enter();
    context_ = engine.context.Get(isolate_);
    context_->Enter();
  }
  ~PerOpScope() {
    context_->Exit();
    isolate_->Exit();
  }
  v8::Local<v8::Context> Context() const { return context_; }

 private:
  v8::Locker locker_;
  v8::HandleScope handles_;
  v8::Isolate* isolate_;
  v8::Local<v8::Context> context_;
};

// The lock and the context taken once, for the one-scope baselines.
class OnceScope {
 public:
  explicit OnceScope(Engine& engine)
      : locker_(engine.isolate),
        entered_(engine.isolate),
        handles_(engine.isolate),
        context_(engine.context.Get(engine.isolate)),
        inside_(context_) {}
  v8::Local<v8::Context> Context() const { return context_; }

 private:
  v8::Locker locker_;
  v8::Isolate::Scope entered_;
  v8::HandleScope handles_;
  v8::Local<v8::Context> context_;
  v8::Context::Scope inside_;
};

// Host text as the layer turns a property name into a script string.
v8::Local<v8::String> Name(v8::Isolate* isolate, const MOXUnicodeString& text) {
  return v8::String::NewFromTwoByte(isolate, reinterpret_cast<const uint16_t*>(text.ConvertToUCChar()),
                                    v8::NewStringType::kInternalized, -1)
      .ToLocalChecked();
}

// ---- ES::Object set + get by name ----

// The layer's set and get of one property by name.
struct LayerSetGet {
  explicit LayerSetGet(Engine& engine) : object(ES::Object::New(engine.world)), name("x") {}
  void operator()() {
    benchmark::DoNotOptimize(object.Set(name, i += 1));
    ES::Value value = object.Get(name);
    benchmark::DoNotOptimize(value.IsValued());
  }

  ES::Object object;
  MOXUnicodeString name;
  double i = 0;
};

void ObjectSetGet_ES(benchmark::State& state) {
  LayerSetGet setGet(TheEngine());
  for (auto _ : state) setGet();
}
BENCHMARK(ObjectSetGet_ES);

void ObjectSetGet_ESBatch(benchmark::State& state) {
  Engine& engine = TheEngine();
  ES::WorldBatch batch(engine.world);
  LayerSetGet setGet(engine);
  for (auto _ : state) setGet();
}
BENCHMARK(ObjectSetGet_ESBatch);

void ObjectSetGet_RawPerOp(benchmark::State& state) {
  Engine& engine = TheEngine();
  v8::Isolate* isolate = engine.isolate;
  v8::Global<v8::Object> object;
  {
    PerOpScope scope(engine);
    object.Reset(isolate, v8::Object::New(isolate));
  }
  MOXUnicodeString name("x");
  double i = 0;
  for (auto _ : state) {
    {
      PerOpScope scope(engine);
      benchmark::DoNotOptimize(object.Get(isolate)
                                   ->Set(scope.Context(), Name(isolate, name), v8::Number::New(isolate, i += 1))
                                   .FromMaybe(false));
    }
    {
      PerOpScope scope(engine);
      v8::Local<v8::Value> value;
      benchmark::DoNotOptimize(object.Get(isolate)->Get(scope.Context(), Name(isolate, name)).ToLocal(&value));
    }
  }
  PerOpScope scope(engine);
  object.Reset();
}
BENCHMARK(ObjectSetGet_RawPerOp);

void ObjectSetGet_RawOneScope(benchmark::State& state) {
  Engine& engine = TheEngine();
  v8::Isolate* isolate = engine.isolate;
  OnceScope scope(engine);
  v8::Local<v8::Object> object = v8::Object::New(isolate);
  MOXUnicodeString name("x");
  double i = 0;
  for (auto _ : state) {
    v8::HandleScope handles(isolate);
    benchmark::DoNotOptimize(
        object->Set(scope.Context(), Name(isolate, name), v8::Number::New(isolate, i += 1)).FromMaybe(false));
    v8::Local<v8::Value> value;
    benchmark::DoNotOptimize(object->Get(scope.Context(), Name(isolate, name)).ToLocal(&value));
  }
}
BENCHMARK(ObjectSetGet_RawOneScope);

// ---- ES::Array index writes ----

const unsigned int kElements = 1024;

void ArrayWrite_ES(benchmark::State& state) {
  Engine& engine = TheEngine();
  ES::Array array = ES::Array::New(engine.world);
  unsigned int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(array.Set(i % kElements, static_cast<int>(i)));
    ++i;
  }
}
BENCHMARK(ArrayWrite_ES);

void ArrayWrite_ESBatch(benchmark::State& state) {
  Engine& engine = TheEngine();
  ES::WorldBatch batch(engine.world);
  ES::Array array = ES::Array::New(engine.world);
  unsigned int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(array.Set(i % kElements, static_cast<int>(i)));
    ++i;
  }
}
BENCHMARK(ArrayWrite_ESBatch);

void ArrayWrite_RawPerOp(benchmark::State& state) {
  Engine& engine = TheEngine();
  v8::Isolate* isolate = engine.isolate;
  v8::Global<v8::Array> array;
  {
    PerOpScope scope(engine);
    array.Reset(isolate, v8::Array::New(isolate, 0));
  }
  unsigned int i = 0;
  for (auto _ : state) {
    PerOpScope scope(engine);
    benchmark::DoNotOptimize(array.Get(isolate)
                                 ->Set(scope.Context(), i % kElements, v8::Integer::New(isolate, static_cast<int>(i)))
                                 .FromMaybe(false));
    ++i;
  }
  PerOpScope scope(engine);
  array.Reset();
}
BENCHMARK(ArrayWrite_RawPerOp);

void ArrayWrite_RawOneScope(benchmark::State& state) {
  Engine& engine = TheEngine();
  v8::Isolate* isolate = engine.isolate;
  OnceScope scope(engine);
  v8::Local<v8::Array> array = v8::Array::New(isolate, 0);
  unsigned int i = 0;
  for (auto _ : state) {
    v8::HandleScope handles(isolate);
    benchmark::DoNotOptimize(
        array->Set(scope.Context(), i % kElements, v8::Integer::New(isolate, static_cast<int>(i))).FromMaybe(false));
    ++i;
  }
}
BENCHMARK(ArrayWrite_RawOneScope);

// ---- ES::Function::Call with two number arguments ----

const char* const kAdd = "(function add(a, b) { return a + b; })";

void FunctionCall_ES(benchmark::State& state) {
  Engine& engine = TheEngine();
  ES::Function add = ES::Function::Cast(engine.world->Evaluate(kAdd, nullptr));
  ES::Number a = ES::Number::New(engine.world, 1.5);
  ES::Number b = ES::Number::New(engine.world, 2.5);
  ES::Exception exception;
  for (auto _ : state) {
    ES::Value sum = add.Call(a, b, &exception);
    benchmark::DoNotOptimize(sum.IsValued());
  }
}
BENCHMARK(FunctionCall_ES);

void FunctionCall_ESBatch(benchmark::State& state) {
  Engine& engine = TheEngine();
  ES::WorldBatch batch(engine.world);
  ES::Function add = ES::Function::Cast(engine.world->Evaluate(kAdd, nullptr));
  ES::Number a = ES::Number::New(engine.world, 1.5);
  ES::Number b = ES::Number::New(engine.world, 2.5);
  ES::Exception exception;
  for (auto _ : state) {
    ES::Value sum = add.Call(a, b, &exception);
    benchmark::DoNotOptimize(sum.IsValued());
  }
}
BENCHMARK(FunctionCall_ESBatch);

// The raw calls guard the call with the same verbose, message-capturing try-catch.
v8::MaybeLocal<v8::Value> GuardedCall(v8::Isolate* isolate, v8::Local<v8::Context> context,
                                      v8::Local<v8::Function> function, v8::Local<v8::Value>* argv) {
  v8::TryCatch tryCatch(isolate);
  tryCatch.SetVerbose(true);
  tryCatch.SetCaptureMessage(true);
  return function->Call(context, context->Global(), 2, argv);
}

v8::Local<v8::Function> Compiled(v8::Isolate* isolate, v8::Local<v8::Context> context) {
  v8::Local<v8::Script> script =
      v8::Script::Compile(context, v8::String::NewFromUtf8(isolate, kAdd).ToLocalChecked()).ToLocalChecked();
  return script->Run(context).ToLocalChecked().As<v8::Function>();
}

void FunctionCall_RawPerOp(benchmark::State& state) {
  Engine& engine = TheEngine();
  v8::Isolate* isolate = engine.isolate;
  v8::Global<v8::Function> add;
  v8::Global<v8::Value> a, b;
  {
    PerOpScope scope(engine);
    add.Reset(isolate, Compiled(isolate, scope.Context()));
    a.Reset(isolate, v8::Number::New(isolate, 1.5));
    b.Reset(isolate, v8::Number::New(isolate, 2.5));
  }
  for (auto _ : state) {
    PerOpScope scope(engine);
    v8::Local<v8::Value> argv[] = {a.Get(isolate), b.Get(isolate)};
    v8::Local<v8::Value> sum;
    benchmark::DoNotOptimize(GuardedCall(isolate, scope.Context(), add.Get(isolate), argv).ToLocal(&sum));
  }
  PerOpScope scope(engine);
  add.Reset();
  a.Reset();
  b.Reset();
}
BENCHMARK(FunctionCall_RawPerOp);

void FunctionCall_RawOneScope(benchmark::State& state) {
  Engine& engine = TheEngine();
  v8::Isolate* isolate = engine.isolate;
  OnceScope scope(engine);
  v8::Local<v8::Function> add = Compiled(isolate, scope.Context());
  v8::Local<v8::Value> argv[] = {v8::Number::New(isolate, 1.5), v8::Number::New(isolate, 2.5)};
  for (auto _ : state) {
    v8::HandleScope handles(isolate);
    v8::Local<v8::Value> sum;
    benchmark::DoNotOptimize(GuardedCall(isolate, scope.Context(), add, argv).ToLocal(&sum));
  }
}
BENCHMARK(FunctionCall_RawOneScope);

// Raw/OneScope plus what any handle that outlives the call costs: the result kept in a global
// handle, dropped at the next call. A layer whose results are global handles stops at this.
void FunctionCall_RawOneScopeKept(benchmark::State& state) {
  Engine& engine = TheEngine();
  v8::Isolate* isolate = engine.isolate;
  OnceScope scope(engine);
  v8::Local<v8::Function> add = Compiled(isolate, scope.Context());
  v8::Local<v8::Value> argv[] = {v8::Number::New(isolate, 1.5), v8::Number::New(isolate, 2.5)};
  v8::Global<v8::Value> kept;
  for (auto _ : state) {
    v8::HandleScope handles(isolate);
    v8::Local<v8::Value> sum;
    if (GuardedCall(isolate, scope.Context(), add, argv).ToLocal(&sum)) kept.Reset(isolate, sum);
    benchmark::DoNotOptimize(kept.IsEmpty());
  }
  kept.Reset();
}
BENCHMARK(FunctionCall_RawOneScopeKept);

// ---- ES::ArrayBuffer::GetData after Externalize ----

// The raw read of the bytes' address.
void* RecordedData(v8::Local<v8::Object> buffer) { return buffer.As<v8::ArrayBuffer>()->Data(); }

void BufferData_ES(benchmark::State& state) {
  Engine& engine = TheEngine();
  ES::ArrayBuffer buffer = ES::ArrayBuffer::New(engine.world, 64);
  buffer.Externalize();
  for (auto _ : state) benchmark::DoNotOptimize(buffer.GetData());
}
BENCHMARK(BufferData_ES);

void BufferData_RawPerOp(benchmark::State& state) {
  Engine& engine = TheEngine();
  v8::Isolate* isolate = engine.isolate;
  ES::ArrayBuffer made = ES::ArrayBuffer::New(engine.world, 64);
  made.Externalize();
  v8::Global<v8::Object> buffer;
  {
    PerOpScope scope(engine);
    buffer.Reset(isolate, made.GetInternalValue()->Get(isolate).As<v8::Object>());
  }
  for (auto _ : state) {
    PerOpScope scope(engine);
    benchmark::DoNotOptimize(RecordedData(buffer.Get(isolate)));
  }
  PerOpScope scope(engine);
  buffer.Reset();
}
BENCHMARK(BufferData_RawPerOp);

void BufferData_RawOneScope(benchmark::State& state) {
  Engine& engine = TheEngine();
  v8::Isolate* isolate = engine.isolate;
  ES::ArrayBuffer made = ES::ArrayBuffer::New(engine.world, 64);
  made.Externalize();
  OnceScope scope(engine);
  v8::Local<v8::Object> buffer = made.GetInternalValue()->Get(isolate).As<v8::Object>();
  for (auto _ : state) {
    v8::HandleScope handles(isolate);
    benchmark::DoNotOptimize(RecordedData(buffer));
  }
}
BENCHMARK(BufferData_RawOneScope);

// ---- Paired runs: each operation and its raw baseline in alternating blocks ----
//
// The benchmarks above are read against each other across a run, so their ratios move with
// whatever the machine does between them (other load on a shared core, the engine tiering one
// benchmark's function differently from another's). Here one benchmark times a block of the raw
// form and a block of the layer's form in turns, on the same script values, and reports each
// form's wall time per operation and their ratio ("ratio" = layer / raw).

constexpr int kBlock = 256;

template <class Raw, class Layer>
void RunPaired(benchmark::State& state, Raw raw, Layer layer) {
  using Clock = std::chrono::steady_clock;
  Clock::duration rawTime{}, layerTime{};
  auto timed = [](auto& work, Clock::duration& total) {
    Clock::time_point start = Clock::now();
    for (int i = 0; i < kBlock; ++i) work();
    total += Clock::now() - start;
  };
  bool rawFirst = true;
  for (auto _ : state) {
    if (rawFirst) {
      timed(raw, rawTime);
      timed(layer, layerTime);
    } else {
      timed(layer, layerTime);
      timed(raw, rawTime);
    }
    rawFirst = !rawFirst;
  }
  const double operations = static_cast<double>(state.iterations()) * kBlock;
  const auto nanoseconds = [](Clock::duration time) {
    return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(time).count());
  };
  state.counters["raw_ns"] = nanoseconds(rawTime) / operations;
  state.counters["layer_ns"] = nanoseconds(layerTime) / operations;
  state.counters["ratio"] = nanoseconds(layerTime) / nanoseconds(rawTime);
}

// Inside one batch against (a): the batch holds the lock and the context, so the raw form only
// opens its handle scope per operation, as Raw/OneScope does. The outer scope holds the raw
// form's locals made before the run.
struct InBatch {
  explicit InBatch(Engine& engine)
      : isolate(engine.isolate),
        batch(engine.world),
        outer(engine.isolate),
        context(engine.context.Get(engine.isolate)) {}

  v8::Isolate* isolate;
  ES::WorldBatch batch;
  v8::HandleScope outer;
  v8::Local<v8::Context> context;
};

void Paired_ObjectSetGet_Batch(benchmark::State& state) {
  Engine& engine = TheEngine();
  InBatch in(engine);
  v8::Isolate* isolate = in.isolate;
  v8::Local<v8::Context> context = in.context;
  LayerSetGet setGet(engine);
  v8::Local<v8::Object> raw = setGet.object.GetInternalValue()->Get(isolate).As<v8::Object>();
  RunPaired(
      state,
      [&] {
        v8::HandleScope handles(isolate);
        benchmark::DoNotOptimize(
            raw->Set(context, Name(isolate, setGet.name), v8::Number::New(isolate, setGet.i += 1)).FromMaybe(false));
        v8::Local<v8::Value> value;
        benchmark::DoNotOptimize(raw->Get(context, Name(isolate, setGet.name)).ToLocal(&value));
      },
      [&] { setGet(); });
}
BENCHMARK(Paired_ObjectSetGet_Batch);

void Paired_ArrayWrite_Batch(benchmark::State& state) {
  Engine& engine = TheEngine();
  InBatch in(engine);
  v8::Isolate* isolate = in.isolate;
  v8::Local<v8::Context> context = in.context;
  ES::Array array = ES::Array::New(engine.world);
  v8::Local<v8::Object> raw = array.GetInternalValue()->Get(isolate).As<v8::Object>();
  unsigned int i = 0;
  RunPaired(
      state,
      [&] {
        v8::HandleScope handles(isolate);
        benchmark::DoNotOptimize(
            raw->Set(context, i % kElements, v8::Integer::New(isolate, static_cast<int>(i))).FromMaybe(false));
        ++i;
      },
      [&] {
        benchmark::DoNotOptimize(array.Set(i % kElements, static_cast<int>(i)));
        ++i;
      });
}
BENCHMARK(Paired_ArrayWrite_Batch);

// The layer's call of add with its two number arguments, for the paired runs.
struct LayerCall {
  explicit LayerCall(Engine& engine)
      : add(ES::Function::Cast(engine.world->Evaluate(kAdd, nullptr))),
        a(ES::Number::New(engine.world, 1.5)),
        b(ES::Number::New(engine.world, 2.5)) {}
  void operator()() {
    ES::Value sum = add.Call(a, b, &exception);
    benchmark::DoNotOptimize(sum.IsValued());
  }

  ES::Function add;
  ES::Number a, b;
  ES::Exception exception;
};

// keepResult: the raw result held in a global handle until the next call, as the layer's is.
void PairedCallInBatch(benchmark::State& state, bool keepResult) {
  Engine& engine = TheEngine();
  InBatch in(engine);
  v8::Isolate* isolate = in.isolate;
  v8::Local<v8::Context> context = in.context;
  LayerCall call(engine);
  v8::Local<v8::Function> raw = call.add.GetInternalValue()->Get(isolate).As<v8::Function>();
  v8::Local<v8::Value> argv[] = {call.a.GetInternalValue()->Get(isolate), call.b.GetInternalValue()->Get(isolate)};
  v8::Global<v8::Value> kept;
  RunPaired(
      state,
      [&] {
        v8::HandleScope handles(isolate);
        v8::Local<v8::Value> sum;
        const bool called = GuardedCall(isolate, context, raw, argv).ToLocal(&sum);
        if (keepResult && called) kept.Reset(isolate, sum);
        benchmark::DoNotOptimize(called);
      },
      [&] { call(); });
  kept.Reset();
}

void Paired_FunctionCall_Batch(benchmark::State& state) { PairedCallInBatch(state, false); }
BENCHMARK(Paired_FunctionCall_Batch);
void Paired_FunctionCall_BatchKept(benchmark::State& state) { PairedCallInBatch(state, true); }
BENCHMARK(Paired_FunctionCall_BatchKept);

// Per operation against (b): nothing is held between operations, on either side.
void Paired_FunctionCall_PerOp(benchmark::State& state) {
  Engine& engine = TheEngine();
  v8::Isolate* isolate = engine.isolate;
  LayerCall call(engine);
  RunPaired(
      state,
      [&] {
        PerOpScope scope(engine);
        v8::Local<v8::Value> argv[] = {call.a.GetInternalValue()->Get(isolate),
                                       call.b.GetInternalValue()->Get(isolate)};
        v8::Local<v8::Function> raw = call.add.GetInternalValue()->Get(isolate).As<v8::Function>();
        v8::Local<v8::Value> sum;
        benchmark::DoNotOptimize(GuardedCall(isolate, scope.Context(), raw, argv).ToLocal(&sum));
      },
      [&] { call(); });
}
BENCHMARK(Paired_FunctionCall_PerOp);

// The other rows per operation against (b), as the table reads them.
void Paired_ObjectSetGet_PerOp(benchmark::State& state) {
  Engine& engine = TheEngine();
  v8::Isolate* isolate = engine.isolate;
  LayerSetGet setGet(engine);
  RunPaired(
      state,
      [&] {
        v8::Local<v8::Object> raw;
        {
          PerOpScope scope(engine);
          raw = setGet.object.GetInternalValue()->Get(isolate).As<v8::Object>();
          benchmark::DoNotOptimize(
              raw->Set(scope.Context(), Name(isolate, setGet.name), v8::Number::New(isolate, setGet.i += 1))
                  .FromMaybe(false));
        }
        PerOpScope scope(engine);
        v8::Local<v8::Value> value;
        benchmark::DoNotOptimize(setGet.object.GetInternalValue()
                                     ->Get(isolate)
                                     .As<v8::Object>()
                                     ->Get(scope.Context(), Name(isolate, setGet.name))
                                     .ToLocal(&value));
      },
      [&] { setGet(); });
}
BENCHMARK(Paired_ObjectSetGet_PerOp);

void Paired_ArrayWrite_PerOp(benchmark::State& state) {
  Engine& engine = TheEngine();
  v8::Isolate* isolate = engine.isolate;
  ES::Array array = ES::Array::New(engine.world);
  unsigned int i = 0;
  RunPaired(
      state,
      [&] {
        PerOpScope scope(engine);
        benchmark::DoNotOptimize(
            array.GetInternalValue()
                ->Get(isolate)
                .As<v8::Object>()
                ->Set(scope.Context(), i % kElements, v8::Integer::New(isolate, static_cast<int>(i)))
                .FromMaybe(false));
        ++i;
      },
      [&] {
        benchmark::DoNotOptimize(array.Set(i % kElements, static_cast<int>(i)));
        ++i;
      });
}
BENCHMARK(Paired_ArrayWrite_PerOp);

// GetData of an externalized buffer against the raw read of its bytes' address.
void Paired_BufferData_Batch(benchmark::State& state) {
  Engine& engine = TheEngine();
  InBatch in(engine);
  v8::Isolate* isolate = in.isolate;
  ES::ArrayBuffer buffer = ES::ArrayBuffer::New(engine.world, 64);
  buffer.Externalize();
  v8::Local<v8::Object> raw = buffer.GetInternalValue()->Get(isolate).As<v8::Object>();
  RunPaired(
      state,
      [&] {
        v8::HandleScope handles(isolate);
        benchmark::DoNotOptimize(RecordedData(raw));
      },
      [&] { benchmark::DoNotOptimize(buffer.GetData()); });
}
BENCHMARK(Paired_BufferData_Batch);

void Paired_BufferData_PerOp(benchmark::State& state) {
  Engine& engine = TheEngine();
  v8::Isolate* isolate = engine.isolate;
  ES::ArrayBuffer buffer = ES::ArrayBuffer::New(engine.world, 64);
  buffer.Externalize();
  RunPaired(
      state,
      [&] {
        PerOpScope scope(engine);
        benchmark::DoNotOptimize(RecordedData(buffer.GetInternalValue()->Get(isolate).As<v8::Object>()));
      },
      [&] { benchmark::DoNotOptimize(buffer.GetData()); });
}
BENCHMARK(Paired_BufferData_PerOp);

}  // namespace
