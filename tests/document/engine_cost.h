// What a piece of work through the engine costs: the processor time it
// takes and the peak resident memory it adds, read from /proc (the peak
// since /proc/self/clear_refs reset it).
#pragma once

#include <time.h>

#include <cstdint>
#include <fstream>
#include <string>

namespace enginecost {

inline double ProcessorSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Resident memory in KiB: the current figure, or the peak since the last
// ResetPeakMemory.
inline int64_t StatusKiB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::stoll(line.substr(std::string(field).size()));
  return -1;
}

inline bool ResetPeakMemory() {
  std::ofstream refs("/proc/self/clear_refs");
  refs << "5";
  return static_cast<bool>(refs.flush());
}

struct TWorkCost {
  double seconds = 0;
  int64_t peakMiB = 0;  // above what was resident before; 0 when the peak cannot be reset
};

// Runs work, counting the processor time and the peak resident memory it
// took.
template <class Work>
TWorkCost Measure(Work&& work) {
  TWorkCost cost;
  const int64_t before = StatusKiB("VmRSS:");
  const bool peak = ResetPeakMemory();
  const double start = ProcessorSeconds();
  work();
  cost.seconds = ProcessorSeconds() - start;
  if (peak) cost.peakMiB = (StatusKiB("VmHWM:") - before) / 1024;
  return cost;
}

}  // namespace enginecost
