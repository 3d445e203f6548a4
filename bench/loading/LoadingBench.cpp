// Reading a module's ".index.mk": an index of one line holding a very deep path against a flat
// index of the same size (short lines). The search reads and splits the whole index either way;
// the ratio DeepLine/FlatLines stays near 1 when reading is linear in the index's size (one deep
// line used to cost as many copies of itself as it has folders, up to ten thousand).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "ES/ES.h"

namespace {

const int kFolders = 200000;

struct Engine {
  Engine() {
    if (!std::getenv("MOXInstallPath")) setenv("MOXInstallPath", ES_SOURCE_DIR, 1);
    std::string pattern = (std::filesystem::temp_directory_path() / "es-bench-XXXXXX").string();
    folder = mkdtemp(pattern.data()) ? pattern : std::string();
    universe = factory.New();
    world = universe->CreateWorld("bench", nullptr);
    world->Evaluate(("require.paths = ['" + folder + "']").c_str(), nullptr);
    std::filesystem::create_directories(folder + "/deep/out");
    std::filesystem::create_directories(folder + "/flat/out");
    std::ofstream(folder + "/deep/out/bundle.js") << "1";
    std::ofstream(folder + "/flat/out/bundle.js") << "1";
    std::string deep = "t|out/bundle.js\ns|", flat = "t|out/bundle.js\n";
    for (int i = 0; i < kFolders; ++i) deep += "d/";
    deep += "wanted.js\n";
    while (flat.size() + 14 < deep.size()) flat += "s|src/other.js\n";
    flat += "s|wanted.js\n";
    std::ofstream(folder + "/deep/.deep.index.mk") << deep;
    std::ofstream(folder + "/flat/.flat.index.mk") << flat;
  }
  ~Engine() {
    universe->DisposeWorld("bench");
    factory.Delete(universe);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }

  std::string folder;
  ES::Universe::Factory factory;
  ES::Universe* universe = nullptr;
  ES::World* world = nullptr;
};

Engine& TheEngine() {
  static Engine engine;
  return engine;
}

void Read(benchmark::State& state, const char* path) {
  Engine& engine = TheEngine();
  MOXUnicodeString content;
  for (auto _ : state) {
    bool found = ES::ReadJSInWebApp(*engine.world, path, content, nullptr, nullptr);
    if (!found) state.SkipWithError("the bundle was not found");
    benchmark::DoNotOptimize(content);
  }
}

void FlatLines(benchmark::State& state) { Read(state, "flat/lib/wanted.js"); }
void DeepLine(benchmark::State& state) { Read(state, "deep/lib/wanted.js"); }

BENCHMARK(FlatLines)->Unit(benchmark::kMillisecond);
BENCHMARK(DeepLine)->Unit(benchmark::kMillisecond);

}  // namespace
