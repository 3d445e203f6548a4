// Whole-process cost of the debug agent, and break latency. Each iteration of the overhead
// benchmarks runs plain ESH and ESH with the agent back to back on the same CPU-bound script
// (bench/shell's), so both see the same machine load; the counter "ratio" is the agent's time
// over the plain time (goal: at most 1.05). Break latency is the time from a continue request to
// the break event of the next stop on the client's socket, a bound on the time from the hit to
// its event (goal: median under 5 ms).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "DebugClient.h"
#include "ES/ES.h"

extern char** environ;

namespace {

typedef std::chrono::steady_clock Clock;

pid_t Spawn(const std::vector<std::string>& arguments) {
  std::vector<char*> argv{const_cast<char*>(ESH_PATH)};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  posix_spawn(&pid, ESH_PATH, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double RunPlain() {
  Clock::time_point start = Clock::now();
  waitpid(Spawn({CPU_SCRIPT}), nullptr, 0);
  return Seconds(start);
}

double RunWithAgent(bool idleClient) {
  unsigned short port = EST::FreePort();
  Clock::time_point start = Clock::now();
  pid_t pid = Spawn({"-d", "-p", std::to_string(port), CPU_SCRIPT});
  EST::DebugClient client;
  if (idleClient && client.Connect(port, 200)) client.Read();
  waitpid(pid, nullptr, 0);
  return Seconds(start);
}

void AgentOverhead(benchmark::State& state, bool idleClient) {
  double plain = 0, agent = 0;
  for (auto _ : state) {
    plain += RunPlain();
    double seconds = RunWithAgent(idleClient);
    agent += seconds;
    state.SetIterationTime(seconds);
  }
  state.counters["ratio"] = plain > 0 ? agent / plain : 0;
  state.counters["plain_s"] = plain / state.iterations();
}

void BM_AgentWithoutClient(benchmark::State& state) { AgentOverhead(state, false); }
void BM_AgentWithIdleClient(benchmark::State& state) { AgentOverhead(state, true); }
BENCHMARK(BM_AgentWithoutClient)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AgentWithIdleClient)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);

void BM_BreakLatency(benchmark::State& state) {
  setenv("MOXInstallPath", ES_SOURCE_DIR, 1);  // the world's bootstrap scripts
  ES::Universe::Factory factory;
  ES::Universe* universe = factory.New();
  ES::World* world = universe->CreateWorld("bench", nullptr);
  unsigned short port = EST::FreePort();
  universe->StartDebugAgent("bench debug agent", port, false);
  EST::DebugClient client;
  client.Connect(port);
  client.Read();
  std::thread script([world] {
    ES::Exception exception;
    world->Compile("/bench/breaks.js", "for (var i = 0; ; ++i) { debugger; if (globalThis.done) break; }", &exception)
        .Run(&exception);
  });
  client.WaitEvent("break");
  std::vector<double> latencies;
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    client.Send(client.RequestBody("continue"));
    client.WaitEvent("break");
    double seconds = Seconds(start);
    latencies.push_back(seconds * 1000);
    state.SetIterationTime(seconds);
  }
  client.Request("evaluate", {{"expression", "globalThis.done = true"}, {"global", true}});
  client.Request("continue");
  script.join();
  std::sort(latencies.begin(), latencies.end());
  state.counters["median_ms"] = latencies.empty() ? 0 : latencies[latencies.size() / 2];
  universe->StopDebugAgent();
  universe->DisposeWorld("bench");
  factory.Delete(universe);
}
BENCHMARK(BM_BreakLatency)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);

}  // namespace
