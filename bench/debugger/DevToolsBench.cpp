// The DevTools endpoint beside node's, each run by its own shell on the same script in the same
// benchmark, alternately, so both see the same machine load:
// - StepOverRoundTrip: the time from a Debugger.stepOver to the Debugger.paused of the next stop on
//   the client's socket (goal: median under 2 ms). Counters: ESH's and node's min/median/max.
// - RequestWhileWaitingAtStart: the round trip of one request at a time while the shell waits at
//   its start for the client (no timed wait delays an answer).
// - IdleClientOverhead: "--inspect-brk" with a client that attaches, resumes and then only
//   listens, against the same shell without the inspector, on bench/shell's CPU-bound script
//   (goal: at most 1.05x). The client detaches when the shell says it waits for it to, so the
//   attached run's time includes that reaction and the shell's exit. Counters: the ratios, ESH's
//   and node's, and the plain runs' medians.
// Node's part is left out (its counters 0) where no node is found.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "DevToolsClient.h"
#include "FreePort.h"

extern char** environ;

namespace {

typedef std::chrono::steady_clock Clock;
using nlohmann::json;

const char kNode[] = "/usr/bin/node";

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A shell run: its standard error on a pipe, read line by line.
struct Process {
  pid_t pid = 0;
  int errors = -1;
  std::string buffered;

  bool Start(const std::string& program, const std::vector<std::string>& arguments) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return false;
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 2);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    bool started = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    errors = pipeEnds[0];
    return started;
  }
  // The first line of standard error holding text (empty when none comes within 30 s).
  std::string WaitForLine(const std::string& text) {
    Clock::time_point start = Clock::now();
    for (;;) {
      size_t found = buffered.find(text);
      if (found != std::string::npos) {
        size_t begin = buffered.rfind('\n', found);
        begin = begin == std::string::npos ? 0 : begin + 1;
        size_t end = buffered.find('\n', found);
        if (end != std::string::npos) {
          std::string line = buffered.substr(begin, end - begin);
          buffered.erase(0, end + 1);
          return line;
        }
      }
      if (Seconds(start) > 30) return std::string();
      pollfd ready{errors, POLLIN, 0};
      if (poll(&ready, 1, 100) <= 0) continue;
      char bytes[4096];
      ssize_t count = read(errors, bytes, sizeof bytes);
      if (count <= 0) return std::string();
      buffered.append(bytes, static_cast<size_t>(count));
    }
  }
  void Wait() {
    if (pid) waitpid(pid, nullptr, 0);
    if (errors >= 0) close(errors);
    pid = 0;
    errors = -1;
  }
  ~Process() {
    if (pid) kill(pid, SIGKILL);
    Wait();
  }
};

bool HaveNode() { return access(kNode, X_OK) == 0; }

// Starts "--inspect-brk=port script", attaches, and leaves the client stopped at the start with
// Runtime and Debugger enabled, as DevTools does.
bool AttachAtStart(Process& process, const std::string& program, const std::string& script,
                   EST::DevToolsClient& client) {
  unsigned short port = EST::FreePort();
  if (!process.Start(program, {"--inspect-brk=127.0.0.1:" + std::to_string(port), script})) return false;
  std::string line = process.WaitForLine("ws://127.0.0.1:");
  std::string prefix = "ws://127.0.0.1:" + std::to_string(port);
  size_t at = line.find(prefix);
  if (at == std::string::npos) return false;
  if (!client.Connect(port, line.substr(at + prefix.size()))) return false;
  if (!client.Call("Runtime.enable").contains("result") || !client.Call("Debugger.enable").contains("result"))
    return false;
  if (!client.Call("Runtime.runIfWaitingForDebugger").contains("result")) return false;
  return client.WaitFor("Debugger.paused", 30000).is_object();
}

std::string WriteScript(const std::string& name, const std::string& source) {
  std::string path = "/tmp/es_devtools_bench_" + std::to_string(getpid()) + "_" + name;
  std::ofstream(path) << source;
  return path;
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void Figures(benchmark::State& state, const char* name, std::vector<double> values) {
  if (values.empty()) return;
  std::sort(values.begin(), values.end());
  state.counters[std::string(name) + "_min"] = values.front();
  state.counters[std::string(name) + "_median"] = values[values.size() / 2];
  state.counters[std::string(name) + "_max"] = values.back();
}

// One stepOver and the time until its stop arrives, in ms (negative: none came).
// One round a benchmark iteration: measure on ESH's client, then on node's (when there is one),
// in turns; the iteration's time is ESH's, both series are reported. A failed measure (negative)
// of ESH's ends the benchmark with failure.
void PairedRounds(benchmark::State& state, EST::DevToolsClient& eshClient, EST::DevToolsClient* nodeClient,
                  double (*measure)(EST::DevToolsClient&), const char* failure) {
  std::vector<double> eshTimes, nodeTimes;
  for (auto _ : state) {
    double eshTime = measure(eshClient);
    if (eshTime < 0) return state.SkipWithError(failure);
    eshTimes.push_back(eshTime);
    state.SetIterationTime(eshTime / 1000);
    if (nodeClient) {
      double nodeTime = measure(*nodeClient);
      if (nodeTime >= 0) nodeTimes.push_back(nodeTime);
    }
  }
  Figures(state, "esh_ms", eshTimes);
  Figures(state, "node_ms", nodeTimes);
}

double StepOver(EST::DevToolsClient& client) {
  Clock::time_point start = Clock::now();
  int id = client.NextId();
  if (!client.SendText(json{{"id", id}, {"method", "Debugger.stepOver"}}.dump())) return -1;
  if (!client.WaitFor("Debugger.paused", 10000).is_object()) return -1;
  return Seconds(start) * 1000;
}

void BM_StepOverRoundTrip(benchmark::State& state) {
  std::string script = WriteScript("steps.js", "var a = 0;\nfor (;;) {\n  a += 1;\n  a -= 1;\n}\n");
  Process esh, node;
  EST::DevToolsClient eshClient, nodeClient;
  if (!AttachAtStart(esh, ESH_PATH, script, eshClient)) return state.SkipWithError("ESH did not stop at its start");
  bool withNode = HaveNode() && AttachAtStart(node, kNode, script, nodeClient);
  PairedRounds(state, eshClient, withNode ? &nodeClient : nullptr, StepOver, "ESH did not stop after a step");
  std::remove(script.c_str());
}
BENCHMARK(BM_StepOverRoundTrip)->UseManualTime()->Iterations(300)->Unit(benchmark::kMicrosecond);

// Starts "--inspect-brk=port script" and connects, leaving the shell waiting for
// Runtime.runIfWaitingForDebugger.
bool ConnectWhileWaiting(Process& process, const std::string& program, const std::string& script,
                         EST::DevToolsClient& client) {
  unsigned short port = EST::FreePort();
  if (!process.Start(program, {"--inspect-brk=127.0.0.1:" + std::to_string(port), script})) return false;
  std::string line = process.WaitForLine("ws://127.0.0.1:");
  std::string prefix = "ws://127.0.0.1:" + std::to_string(port);
  size_t at = line.find(prefix);
  return at != std::string::npos && client.Connect(port, line.substr(at + prefix.size()));
}

double Evaluate(EST::DevToolsClient& client) {
  Clock::time_point start = Clock::now();
  if (!client.Call("Runtime.evaluate", {{"expression", "1 + 1"}}).contains("result")) return -1;
  return Seconds(start) * 1000;
}

// A request at a time while the shell waits for its client at the start (as DevTools' first
// requests come): the round trip of each, in ms.
void BM_RequestWhileWaitingAtStart(benchmark::State& state) {
  std::string script = WriteScript("wait.js", "1;\n");
  Process esh, node;
  EST::DevToolsClient eshClient, nodeClient;
  if (!ConnectWhileWaiting(esh, ESH_PATH, script, eshClient)) return state.SkipWithError("ESH did not wait");
  bool withNode = HaveNode() && ConnectWhileWaiting(node, kNode, script, nodeClient);
  PairedRounds(state, eshClient, withNode ? &nodeClient : nullptr, Evaluate, "ESH did not answer");
  std::remove(script.c_str());
}
BENCHMARK(BM_RequestWhileWaitingAtStart)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);

double RunPlain(const std::string& program) {
  Clock::time_point start = Clock::now();
  Process process;
  if (!process.Start(program, {CPU_SCRIPT})) return -1;
  process.Wait();
  return Seconds(start);
}

// The whole run with an idle client: attach, resume, listen; detach when asked to.
double RunWithIdleClient(const std::string& program) {
  Clock::time_point start = Clock::now();
  Process process;
  EST::DevToolsClient client;
  if (!AttachAtStart(process, program, CPU_SCRIPT, client)) return -1;
  if (!client.Call("Debugger.resume").contains("result")) return -1;
  if (process.WaitForLine("Waiting for the debugger to disconnect").empty()) return -1;
  client.Close();
  process.Wait();
  return Seconds(start);
}

void BM_IdleClientOverhead(benchmark::State& state) {
  bool withNode = HaveNode();
  std::vector<double> eshPlain, eshAttached, nodePlain, nodeAttached;
  for (auto _ : state) {
    double plain = RunPlain(ESH_PATH), attached = RunWithIdleClient(ESH_PATH);
    if (plain < 0 || attached < 0) return state.SkipWithError("ESH run failed");
    eshPlain.push_back(plain);
    eshAttached.push_back(attached);
    state.SetIterationTime(attached);
    if (withNode) {
      double nodeRun = RunPlain(kNode), nodeWithClient = RunWithIdleClient(kNode);
      if (nodeRun > 0 && nodeWithClient > 0) {
        nodePlain.push_back(nodeRun);
        nodeAttached.push_back(nodeWithClient);
      }
    }
  }
  std::vector<double> eshRatios, nodeRatios;
  for (size_t i = 0; i < eshPlain.size(); ++i) eshRatios.push_back(eshAttached[i] / eshPlain[i]);
  for (size_t i = 0; i < nodePlain.size(); ++i) nodeRatios.push_back(nodeAttached[i] / nodePlain[i]);
  Figures(state, "esh_ratio", eshRatios);
  Figures(state, "node_ratio", nodeRatios);
  state.counters["esh_plain_s"] = Median(eshPlain);
  state.counters["node_plain_s"] = Median(nodePlain);
  // The ratio of the medians, less sensitive to one slow run of either kind.
  state.counters["esh_median_ratio"] = Median(eshPlain) > 0 ? Median(eshAttached) / Median(eshPlain) : 0;
  state.counters["node_median_ratio"] = Median(nodePlain) > 0 ? Median(nodeAttached) / Median(nodePlain) : 0;
}
BENCHMARK(BM_IdleClientOverhead)->UseManualTime()->Iterations(11)->Unit(benchmark::kMillisecond);

}  // namespace
