// Loading ES module graphs of 1, 10, 100 and 1000 modules: a world's LoadModule and Evaluate
// beside node importing the same files (import() in one node process that stays up for the
// run), and classic scripts of the same count read along require.paths, compiled and run. Every
// load takes a copy of the graph neither runtime has seen, so nothing comes from a module cache;
// the times are per module. The repetitions of the three runners are interleaved.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "ES/ES.h"

namespace {

const int kSizes[] = {1, 10, 100, 1000};
const int kRepetitions = 12;

// Loads per repetition: about a hundred modules' worth, at least one graph.
int LoadsPerRepetition(int modules) { return std::max(1, 100 / modules); }

// The graph of one copy: main.mjs imports m1 ... m(n-1), each of which imports the one before it
// (m1 none), so that every module but the first is imported twice.
void WriteGraph(const std::string& folder, int modules) {
  std::filesystem::create_directories(folder);
  std::string main;
  std::string sum = "0";
  for (int i = 1; i < modules; ++i) {
    const std::string name = "m" + std::to_string(i);
    std::string source;
    if (i > 1) source += "import { f" + std::to_string(i - 1) + " } from './m" + std::to_string(i - 1) + ".mjs';\n";
    source += "export const v" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
    source += "export function f" + std::to_string(i) + "() { return v" + std::to_string(i) + "; }\n";
    std::ofstream(folder + "/" + name + ".mjs") << source;
    main += "import { f" + std::to_string(i) + " } from './" + name + ".mjs';\n";
    sum += " + f" + std::to_string(i) + "()";
  }
  main += "export default " + sum + ";\n";
  std::ofstream(folder + "/main.mjs") << main;
  // The classic scripts of the same count, one global each.
  for (int i = 0; i < modules; ++i)
    std::ofstream(folder + "/c" + std::to_string(i) + ".js") << "var c" << i << " = " << i << "; c" << i << ";\n";
}

int Expected(int modules) { return modules * (modules - 1) / 2; }

// node, reading the path of a main module per line and answering with the nanoseconds its
// import took and its default export.
const char kNodeDriver[] =
    "import { createInterface } from 'node:readline';\n"
    "import { pathToFileURL } from 'node:url';\n"
    "for await (const line of createInterface({ input: process.stdin })) {\n"
    "  const started = process.hrtime.bigint();\n"
    "  const module = await import(pathToFileURL(line).href);\n"
    "  const took = process.hrtime.bigint() - started;\n"
    "  process.stdout.write(`${took} ${module.default}\\n`);\n"
    "}\n";

class Node {
 public:
  bool Start(const std::string& driver) {
    int toChild[2], fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0) return false;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(toChild[0], 0);
      dup2(fromChild[1], 1);
      close(toChild[1]);
      close(fromChild[0]);
      execlp("node", "node", driver.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(toChild[0]);
    close(fromChild[1]);
    in_ = fdopen(toChild[1], "w");
    out_ = fdopen(fromChild[0], "r");
    return pid_ > 0 && in_ && out_;
  }
  ~Node() {
    if (in_) fclose(in_);
    if (out_) fclose(out_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  // The seconds node took to import path; negative when it failed or answered another value.
  double Import(const std::string& path, int expected) {
    if (!in_ || !out_) return -1;
    std::fprintf(in_, "%s\n", path.c_str());
    std::fflush(in_);
    long long nanoseconds = 0;
    int value = 0;
    if (std::fscanf(out_, "%lld %d", &nanoseconds, &value) != 2 || value != expected) return -1;
    return nanoseconds * 1e-9;
  }

 private:
  pid_t pid_ = -1;
  FILE* in_ = nullptr;
  FILE* out_ = nullptr;
};

struct Bench {
  Bench() {
    if (!std::getenv("MOXInstallPath")) setenv("MOXInstallPath", ES_SOURCE_DIR, 1);
    std::string pattern = (std::filesystem::temp_directory_path() / "es-modules-bench-XXXXXX").string();
    folder = mkdtemp(pattern.data()) ? pattern : std::string();
    for (int modules : kSizes) {
      // One copy per load of each runner, and one to warm each up.
      const int copies = LoadsPerRepetition(modules) * kRepetitions + 1;
      for (int copy = 0; copy < copies; ++copy) WriteGraph(Copy(modules, copy), modules);
    }
    std::ofstream(folder + "/driver.mjs") << kNodeDriver;
    nodeStarted = node.Start(folder + "/driver.mjs");
    universe = factory.New();
    world = universe->CreateWorld("bench", nullptr);
  }
  ~Bench() {
    universe->DisposeWorld("bench");
    factory.Delete(universe);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  std::string Copy(int modules, int copy) const {
    return folder + "/n" + std::to_string(modules) + "/copy" + std::to_string(copy);
  }

  std::string folder;
  Node node;
  bool nodeStarted = false;
  ES::Universe::Factory factory;
  ES::Universe* universe = nullptr;
  ES::World* world = nullptr;
  // The next unused copy of each graph, by runner and size.
  std::map<std::pair<int, int>, int> next;
};

Bench& TheBench() {
  static Bench bench;
  return bench;
}

enum Runner { kES, kNode, kClassic };

// The seconds one load of the copy took; negative on a failure.
double LoadOnce(Bench& bench, Runner runner, int modules, const std::string& copy) {
  using Clock = std::chrono::steady_clock;
  if (runner == kNode) return bench.node.Import(copy + "/main.mjs", Expected(modules));
  const Clock::time_point started = Clock::now();
  if (runner == kES) {
    ES::Exception exception;
    ES::Module module = bench.world->LoadModule((copy + "/main.mjs").c_str(), &exception);
    ES::Promise evaluation = module.Evaluate(&exception);
    if (evaluation.State() != ES::Promise::kFulfilled ||
        module.GetNamespace().Get("default").ToNumber() != Expected(modules))
      return -1;
  } else {
    for (int i = 0; i < modules; ++i) {
      MOXUnicodeString source, path;
      ES::Exception exception;
      if (!ES::ReadJSInWebApp(*bench.world, (copy + "/c" + std::to_string(i) + ".js").c_str(), source, &path,
                              nullptr) ||
          !bench.world->Compile(path, source, &exception).Run(&exception).IsValued())
        return -1;
    }
  }
  return std::chrono::duration<double>(Clock::now() - started).count();
}

void Load(benchmark::State& state, Runner runner) {
  Bench& bench = TheBench();
  const int modules = static_cast<int>(state.range(0));
  if (runner == kNode && !bench.nodeStarted) {
    state.SkipWithError("node could not be started");
    return;
  }
  int& next = bench.next[{runner, modules}];
  const int copies = LoadsPerRepetition(modules) * kRepetitions + 1;
  // The first load of each runner warms it up (node's loader, the world's first module) untimed.
  if (next == 0 && LoadOnce(bench, runner, modules, bench.Copy(modules, next++)) < 0) {
    state.SkipWithError("the graph did not load");
    return;
  }
  for (auto _ : state) {
    if (next >= copies) {
      state.SkipWithError("no unused copy of the graph is left");
      return;
    }
    const double seconds = LoadOnce(bench, runner, modules, bench.Copy(modules, next++));
    if (seconds < 0) {
      state.SkipWithError("the graph did not load");
      return;
    }
    state.SetIterationTime(seconds / modules);
  }
}

void ESModules(benchmark::State& state) { Load(state, kES); }
void NodeModules(benchmark::State& state) { Load(state, kNode); }
void ClassicScripts(benchmark::State& state) { Load(state, kClassic); }

double Smallest(const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); }
double Largest(const std::vector<double>& values) { return *std::max_element(values.begin(), values.end()); }

void Register(const char* name, void (*function)(benchmark::State&)) {
  for (int modules : kSizes)
    benchmark::RegisterBenchmark(name, function)
        ->Arg(modules)
        ->Iterations(LoadsPerRepetition(modules))
        ->Repetitions(kRepetitions)
        ->UseManualTime()
        ->ComputeStatistics("min", Smallest)
        ->ComputeStatistics("max", Largest)
        ->Unit(benchmark::kMicrosecond);
}

// Keeps the medians of the time per module, for the ratios after the table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Aggregate) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  double Of(const char* name, int modules, const char* statistic) const {
    auto found = times_.find(std::string(name) + "/" + std::to_string(modules) +
                             "/iterations:" + std::to_string(LoadsPerRepetition(modules)) +
                             "/repeats:" + std::to_string(kRepetitions) + "/manual_time_" + statistic);
    return found == times_.end() ? 0.0 : found->second;
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  // Interleaved unless the command line says otherwise: the machine's load then weighs on every
  // runner alike.
  std::vector<char*> arguments(argv, argv + argc);
  char interleaved[] = "--benchmark_enable_random_interleaving=true";
  bool given = false;
  for (int i = 1; i < argc; ++i) given = given || std::strstr(argv[i], "random_interleaving");
  if (!given) arguments.push_back(interleaved);
  int count = static_cast<int>(arguments.size());
  benchmark::Initialize(&count, arguments.data());
  Register("ESModules", ESModules);
  Register("NodeModules", NodeModules);
  Register("ClassicScripts", ClassicScripts);
  TheBench();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nper module, medians (min .. max of the repetitions):\n");
  for (int modules : kSizes) {
    const double es = reporter.Of("ESModules", modules, "median");
    const double node = reporter.Of("NodeModules", modules, "median");
    const double classic = reporter.Of("ClassicScripts", modules, "median");
    std::printf(
        "%5d modules: ES %.1f us (%.1f .. %.1f), node %.1f us (%.1f .. %.1f), ES/node %.2fx; classic scripts %.1f us\n",
        modules, es, reporter.Of("ESModules", modules, "min"), reporter.Of("ESModules", modules, "max"), node,
        reporter.Of("NodeModules", modules, "min"), reporter.Of("NodeModules", modules, "max"),
        node > 0 ? es / node : 0.0, classic);
  }
  const double hundred = reporter.Of("ESModules", 100, "median");
  const double thousand = reporter.Of("ESModules", 1000, "median");
  if (hundred > 0) std::printf("growth: per module at 1000 / at 100 = %.2fx (linear: 1x)\n", thousand / hundred);
  benchmark::Shutdown();
  return 0;
}
