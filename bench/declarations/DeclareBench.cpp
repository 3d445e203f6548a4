// A method and a namespace function declared in the typed form (ES/Declare.h) against their
// text twins, called from scripts in the same world: the typed form writes the same declaration
// text, so a call must cost the same. Each round runs the four loops of a million calls and the
// empty loop back to back (typed method, text method, typed function, text function), so that
// whatever else the machine does falls on both sides alike, every other round with the text twin
// first; the per-call CPU times (the empty
// loop subtracted) of every round give min, median and max, and the ratios typed / text of the
// medians and of the minima.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ES/ES.h"
#include "MachineLoad.h"

namespace {

constexpr int kCalls = 1000000;

class Vec {
 public:
  Vec(double x, double y) : x_(x), y_(y) {}
  double Dot(double a, double b) const { return x_ * a + y_ * b; }

 private:
  double x_;
  double y_;
};

double Mix(double a, int b) { return a * b; }

Vec* NewVec(double x, double y) { return new Vec(x, y); }
void DeleteVec(unsigned char* vec) { delete reinterpret_cast<Vec*>(vec); }

struct Engine {
  Engine() {
    if (!std::getenv("MOXInstallPath")) setenv("MOXInstallPath", ES_SOURCE_DIR, 1);
    universe = factory.New();
    world = universe->CreateWorld("bench", nullptr);
    ES::Binder* binder = world->GetBinder();
    ES::NamespaceDeclaration typed = ES::DeclareNamespace(binder, "Typed");
    bool declared = ES::Declare<Vec>(binder, typed, "Vec")
                        .Constructor<double, double>("iX", "iY")
                        .Method("Dot", &Vec::Dot, "iA", "iB")
                        .Seal();
    declared = typed.Function("Mix", &Mix, "iA", "iB").Commit() && declared;
    ES::Namespace text = binder->RegisterNamespace("Text");
    ES::Class vec = binder->RegisterClass(text, "Vec", ES::Class());
    vec.SetSize(sizeof(Vec));
    vec.SetConstructor(NewVec, "double iX", "double iY");
    vec.SetDestructor(DeleteVec);
    vec.AddMethod("double", "Dot", &Vec::Dot, "double iA", "double iB", ES::Class::kNormal);
    text.AddFunction("double", "Mix", &Mix, "double iA", "int32 iB");
    declared = vec.Seal() && text.Commit() && declared;
    if (!declared) {
      std::fprintf(stderr, "declaring the benchmark's classes failed\n");
      std::exit(1);
    }
    const char* setup =
        "var typed = new Typed.Vec(1, 2), text = new Text.Vec(1, 2);"
        "function method(o, n) { var s = 0; for (var i = 0; i < n; ++i) s += o.Dot(i, 2); return s; }"
        "function typedMix(n) { var s = 0; for (var i = 0; i < n; ++i) s += Typed.Mix(i, 2); return s; }"
        "function textMix(n) { var s = 0; for (var i = 0; i < n; ++i) s += Text.Mix(i, 2); return s; }"
        "function empty(n) { var s = 0; for (var i = 0; i < n; ++i) s += i * 2; return s; } 0";
    world->Evaluate(setup, nullptr);
  }
  ES::Universe::Factory factory;
  ES::Universe* universe = nullptr;
  ES::World* world = nullptr;
};

double ThreadSeconds() {
  timespec now;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return now.tv_sec + now.tv_nsec * 1e-9;
}

double Seconds(ES::World* world, const std::string& source) {
  const double start = ThreadSeconds();
  ES::Value result = world->Evaluate(source.c_str(), nullptr);
  const double end = ThreadSeconds();
  if (!result.IsValued()) {
    std::fprintf(stderr, "benchmark script failed: %s\n", source.c_str());
    std::exit(1);
  }
  return end - start;
}

struct Series {
  const char* name;
  std::string loop;
  std::vector<double> perCall;  // nanoseconds
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void Interleaved(benchmark::State& state) {
  static Engine* engine = new Engine();
  const std::string n = std::to_string(kCalls);
  std::vector<Series> series = {{"typed_method", "method(typed, " + n + ")", {}},
                                {"text_method", "method(text, " + n + ")", {}},
                                {"typed_function", "typedMix(" + n + ")", {}},
                                {"text_function", "textMix(" + n + ")", {}}};
  const std::string empty = "empty(" + n + ")";
  // One untimed round, so that every loop is measured optimised.
  for (const Series& each : series) Seconds(engine->world, each.loop);
  Seconds(engine->world, empty);
  size_t rounds = 0;
  for (auto _ : state) {
    double round = 0;
    // Every other round runs the text twin of each pair first, so that neither side always
    // follows the other.
    const bool swapped = rounds++ % 2 == 1;
    for (size_t index = 0; index < series.size(); ++index) {
      Series& each = series[swapped ? index ^ 1 : index];
      const double loop = Seconds(engine->world, each.loop);
      const double bare = Seconds(engine->world, empty);
      each.perCall.push_back((loop - bare) / kCalls * 1e9);
      round += loop + bare;
    }
    state.SetIterationTime(round);
  }
  for (const Series& each : series) {
    state.counters[std::string(each.name) + "_min_ns"] = *std::min_element(each.perCall.begin(), each.perCall.end());
    state.counters[std::string(each.name) + "_median_ns"] = Median(each.perCall);
    state.counters[std::string(each.name) + "_max_ns"] = *std::max_element(each.perCall.begin(), each.perCall.end());
  }
  state.counters["method_ratio_median"] = Median(series[0].perCall) / Median(series[1].perCall);
  state.counters["method_ratio_min"] = *std::min_element(series[0].perCall.begin(), series[0].perCall.end()) /
                                       *std::min_element(series[1].perCall.begin(), series[1].perCall.end());
  state.counters["function_ratio_median"] = Median(series[2].perCall) / Median(series[3].perCall);
  state.counters["function_ratio_min"] = *std::min_element(series[2].perCall.begin(), series[2].perCall.end()) /
                                         *std::min_element(series[3].perCall.begin(), series[3].perCall.end());
  state.counters["load_1min"] = ESBench::MachineLoadOneMinute();
}

BENCHMARK(Interleaved)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);

}  // namespace
