// The machine's load while a benchmark runs, reported beside its figures: a ratio measured on a
// busy machine is read differently from one measured on a quiet one.
#pragma once

#include <fstream>
#include <string>

namespace ESBench {

// The 1, 5 and 15 minute load averages as the system gives them ("0.52 0.58 0.59"); empty
// where they cannot be read.
inline std::string MachineLoad() {
  std::ifstream file("/proc/loadavg");
  std::string one, five, fifteen;
  if (!(file >> one >> five >> fifteen)) return std::string();
  return one + " " + five + " " + fifteen;
}

// The 1 minute load average; 0 where it cannot be read.
inline double MachineLoadOneMinute() {
  std::ifstream file("/proc/loadavg");
  double load = 0;
  return file >> load ? load : 0;
}

}  // namespace ESBench
