// Declaring native classes: the cost per class of declaring N classes in a fresh world (the
// constructor, the destructor, four methods and a property each), sealing them and committing
// their namespace, at N = 10, 100, 1000 and 3000, against raw V8 function templates with the same
// members in a fresh context. Every round runs both (the order alternating); the ratios of the
// rounds give min/median/max, printed after the table with the machine's load. Times are the
// thread's CPU time.
#include <benchmark/benchmark.h>
#include <time.h>
#include <v8.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ES/ES.h"
#include "ES/V8.h"
#include "MachineLoad.h"

namespace {

// Each declared class of a world binds these same member functions under a new class name, so the
// classes differ in name alone and the cost per class can be compared across counts.
class Shape {
 public:
  double Area() const { return width_ * height_; }
  double Scale(double factor) { return width_ *= factor; }
  int Sides() const { return 4; }
  void Move(double x, double y) { width_ += x - y; }
  double GetWidth() const { return width_; }
  void SetWidth(double width) { width_ = width; }

 private:
  double width_ = 1;
  double height_ = 1;
};
Shape* NewShape() { return new Shape(); }
// Receives the instance as bytes, so the cast back to Shape must match what NewShape allocated.
void DeleteShape(unsigned char* shape) { delete reinterpret_cast<Shape*>(shape); }

// The raw callbacks stay empty because this benchmark runs no script: the templates are built and
// published, but their members are not called.
void RawMethod(const v8::FunctionCallbackInfo<v8::Value>&) {}
void RawGetter(v8::Local<v8::String>, const v8::PropertyCallbackInfo<v8::Value>&) {}
void RawSetter(v8::Local<v8::String>, v8::Local<v8::Value>, const v8::PropertyCallbackInfo<void>&) {}

double ThreadSeconds() {
  timespec now;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return now.tv_sec + now.tv_nsec * 1e-9;
}

struct Engine {
  Engine() {
    // A path already in the environment wins. The variable has to be set before the factory makes
    // the universe on the next line.
    if (!std::getenv("MOXInstallPath")) setenv("MOXInstallPath", ES_SOURCE_DIR, 1);
    universe = factory.New();
  }
  ES::Universe::Factory factory;
  ES::Universe* universe = nullptr;
};

Engine& TheEngine() {
  // Built on the first call and deliberately left undeleted, so the universe lives until the
  // process ends and is shared by the declared and the raw side.
  static Engine* engine = new Engine();
  return *engine;
}

// Seconds per class of declaring, sealing and committing count classes in a new world.
double DeclaredPerClass(int count, int round) {
  Engine& engine = TheEngine();
  // Count and round together make the name unique, for example "declare100_3" for 100 classes in
  // round 3, and DisposeWorld finds the world by it below.
  const std::string name = "declare" + std::to_string(count) + "_" + std::to_string(round);
  ES::World* world = engine.universe->CreateWorld(name.c_str(), nullptr);
  if (!world) {
    std::fprintf(stderr, "no world\n");
    std::exit(1);
  }
  // The clock starts after the world exists, so creating the world is not part of the figure,
  // while fetching the binder and registering the namespace are.
  const double start = ThreadSeconds();
  ES::Binder* binder = world->GetBinder();
  ES::Namespace space = binder->RegisterNamespace("Shapes");
  bool ok = space.IsValued();
  for (int index = 0; ok && index < count; ++index) {
    const std::string className = "Shape" + std::to_string(index);
    ES::Class shape = binder->RegisterClass(space, className.c_str(), ES::Class());
    shape.SetSize(sizeof(Shape));
    // The chain stops at the first member that fails, and ok then ends the loop, so a partly
    // declared class leads to the exit below instead of a time that looks too good. Seal comes
    // last, after the members are in place.
    ok =
        shape.SetConstructor(NewShape) && shape.SetDestructor(DeleteShape) &&
        shape.AddMethod("double", "Area", &Shape::Area, ES::Class::kNormal).IsValued() &&
        shape.AddMethod("double", "Scale", &Shape::Scale, "double iFactor", ES::Class::kNormal).IsValued() &&
        shape.AddMethod("int", "Sides", &Shape::Sides, ES::Class::kNormal).IsValued() &&
        shape.AddMethod("void", "Move", &Shape::Move, "double iX", "double iY", ES::Class::kNormal).IsValued() &&
        shape.AddProperty("Width", "double", &Shape::GetWidth, &Shape::SetWidth, ES::Class::kNormal, ES::Class::kNormal)
            .IsValued() &&
        shape.Seal();
  }
  // Committing is inside the timed part and is skipped when a class failed.
  ok = ok && space.Commit();
  const double end = ThreadSeconds();
  if (!ok) {
    std::fprintf(stderr, "declaring %d classes failed\n", count);
    std::exit(1);
  }
  // Disposed after the clock has stopped, so tearing down 3000 classes does not count and worlds
  // do not pile up over the rounds.
  engine.universe->DisposeWorld(name.c_str());
  return (end - start) / count;
}

// Seconds per class of the same classes as raw function templates, published on one object.
double RawPerClass(int count) {
  Engine& engine = TheEngine();
  v8::Isolate* isolate = static_cast<ES::V8Universe*>(engine.universe)->GetIsolate();
  // V8 wants the isolate locked, then entered, then a handle scope and a context, before handles
  // can be made. The scopes unwind in reverse order on return.
  v8::Locker locker(isolate);
  v8::Isolate::Scope entered(isolate);
  v8::HandleScope handles(isolate);
  v8::Local<v8::Context> context = v8::Context::New(isolate);
  v8::Context::Scope inside(context);
  // As on the declared side, the clock starts once the fresh context exists.
  const double start = ThreadSeconds();
  v8::Local<v8::Object> space = v8::Object::New(isolate);
  const char* const methods[] = {"Area", "Scale", "Sides", "Move"};
  for (int index = 0; index < count; ++index) {
    v8::Local<v8::FunctionTemplate> shape = v8::FunctionTemplate::New(isolate, RawMethod);
    shape->InstanceTemplate()->SetInternalFieldCount(3);
    // Ties the methods to receivers made from this template, so V8 rejects a foreign `this`
    // itself. It needs the class template first, hence one signature per class.
    v8::Local<v8::Signature> receiver = v8::Signature::New(isolate, shape);
    for (const char* method : methods)
      shape->PrototypeTemplate()->Set(v8::String::NewFromUtf8(isolate, method).ToLocalChecked(),
                                      v8::FunctionTemplate::New(isolate, RawMethod, v8::Local<v8::Value>(), receiver));
    shape->PrototypeTemplate()->SetAccessor(v8::String::NewFromUtf8Literal(isolate, "Width"), RawGetter, RawSetter);
    const std::string className = "Shape" + std::to_string(index);
    v8::Local<v8::String> name = v8::String::NewFromUtf8(isolate, className.c_str()).ToLocalChecked();
    shape->SetClassName(name);
    // GetFunction instantiates the template in this context. Without it the baseline would time
    // mere descriptions of classes, not usable constructors.
    space->Set(context, name, shape->GetFunction(context).ToLocalChecked()).Check();
  }
  context->Global()->Set(context, v8::String::NewFromUtf8Literal(isolate, "Shapes"), space).Check();
  const double end = ThreadSeconds();
  return (end - start) / count;
}

struct Summary {
  std::string name;
  std::string goal;
  double min, median, max;
};
// Filled by Record while the benchmark runs and printed by main afterwards, in the order recorded.
std::vector<Summary> g_summaries;

// Sorts its own copy of the ratios. The list must not be empty, since front and back are read
// unchecked; with 15 rounds the median is element 7.
void Record(const std::string& name, const std::string& goal, std::vector<double> ratios) {
  std::sort(ratios.begin(), ratios.end());
  g_summaries.push_back({name, goal, ratios.front(), ratios[ratios.size() / 2], ratios.back()});
}

// DeclareRounds refers to the entry 100 by its position, so reordering or inserting counts means
// changing the index there too.
const int kCounts[] = {10, 100, 1000, 3000};

// Every round declares each count and builds its raw templates, so the counts and the baseline
// are interleaved too.
void DeclareRounds(benchmark::State& state) {
  std::vector<std::vector<double>> declared(std::size(kCounts)), raw(std::size(kCounts));
  int round = 0;
  for (auto _ : state) {
    double total = 0;
    for (size_t index = 0; index < std::size(kCounts); ++index) {
      const int count = kCounts[index];
      double mine, baseline;
      // Even rounds declare first and odd rounds build the raw templates first, so neither side
      // always inherits the heap state the other left.
      if (round % 2 == 0) {
        mine = DeclaredPerClass(count, round);
        baseline = RawPerClass(count);
      } else {
        baseline = RawPerClass(count);
        mine = DeclaredPerClass(count, round);
      }
      declared[index].push_back(mine);
      raw[index].push_back(baseline);
      // Turns the per-class time back into seconds for the whole count. The baseline is left out,
      // so the reported iteration time covers the declared classes alone.
      total += mine * count;
    }
    ++round;
    state.SetIterationTime(total);
  }
  // Position of 100 in kCounts, the size the others are compared with.
  const size_t hundred = 1;
  for (size_t index = 0; index < std::size(kCounts); ++index) {
    const std::string count = std::to_string(kCounts[index]);
    std::vector<double> sorted = declared[index];
    std::sort(sorted.begin(), sorted.end());
    state.counters["us_per_class_" + count] = sorted[sorted.size() / 2] * 1e6;
    std::vector<double> againstRaw, againstHundred;
    for (size_t r = 0; r < declared[index].size(); ++r) {
      // Both divisions pair values of the same round r, so a slow spell of the machine tends to
      // cancel out. At 30 us declared and 15 us raw the ratio is 2.
      againstRaw.push_back(declared[index][r] / raw[index][r]);
      againstHundred.push_back(declared[index][r] / declared[hundred][r]);
    }
    Record(count + " classes: declared / raw templates", "<= 3x", againstRaw);
    // Comparing 100 with itself would give 1 in every round, so that row is dropped. The table
    // ends up with seven rows: four against raw and three against 100.
    if (index != hundred)
      Record("per class at " + count + " / at 100", kCounts[index] == 1000 ? "<= 1.2x" : "flat", againstHundred);
    sorted = raw[index];
    std::sort(sorted.begin(), sorted.end());
    state.counters["raw_us_per_class_" + count] = sorted[sorted.size() / 2] * 1e6;
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Creates the universe up front, so its start-up does not fall into the first round.
  TheEngine();
  benchmark::RegisterBenchmark("Declare", DeclareRounds)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);
  const std::string loadBefore = ESBench::MachineLoad();
  benchmark::RunSpecifiedBenchmarks();
  const std::string loadAfter = ESBench::MachineLoad();
  std::printf("\nload (1, 5, 15 min) before %s, after %s\n", loadBefore.c_str(), loadAfter.c_str());
  std::printf("%-44s %8s %8s %8s  goal\n", "ratio over interleaved rounds", "min", "median", "max");
  for (const Summary& summary : g_summaries)
    std::printf("%-44s %7.2fx %7.2fx %7.2fx  %s\n", summary.name.c_str(), summary.min, summary.median, summary.max,
                summary.goal.c_str());
  benchmark::Shutdown();
  return 0;
}
