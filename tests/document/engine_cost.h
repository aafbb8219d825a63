// What a piece of work through the engine costs: the processor time it
// takes and the peak resident memory it adds, read from /proc (the peak
// since /proc/self/clear_refs reset it).
#pragma once

#include <time.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CORVAN_COST_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(CORVAN_COST_ADDRESS_SANITIZER)
#define CORVAN_COST_ADDRESS_SANITIZER 1
#endif
#if defined(CORVAN_COST_ADDRESS_SANITIZER)
#include <sanitizer/allocator_interface.h>
#endif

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

#if defined(CORVAN_COST_ADDRESS_SANITIZER)
namespace held {
inline std::atomic<bool> counting{false};
inline std::atomic<int64_t> bytes{0};
inline std::atomic<int64_t> peak{0};
inline void OnAllocate(const volatile void*, size_t size) {
  if (!counting) return;
  const int64_t now = bytes += static_cast<int64_t>(size);
  int64_t top = peak;
  while (now > top && !peak.compare_exchange_weak(top, now)) {
  }
}
inline void OnFree(const volatile void* p) {
  if (counting && p != nullptr) bytes -= static_cast<int64_t>(__sanitizer_get_allocated_size(p));
}
}  // namespace held
#endif

// Runs work, counting the processor time and the most memory it held at
// once. That is the peak resident memory, as Measure counts it, except
// under the address sanitizer: it keeps freed memory resident for a while
// (its quarantine), so that there the peak of the bytes allocated and not
// yet freed is counted instead.
template <class Work>
TWorkCost MeasureHeld(Work&& work) {
#if defined(CORVAN_COST_ADDRESS_SANITIZER)
  static const bool hooked = __sanitizer_install_malloc_and_free_hooks(held::OnAllocate, held::OnFree) != 0;
  if (hooked) {
    TWorkCost cost;
    held::bytes = 0;
    held::peak = 0;
    held::counting = true;
    const double start = ProcessorSeconds();
    work();
    cost.seconds = ProcessorSeconds() - start;
    held::counting = false;
    cost.peakMiB = held::peak / (1 << 20);
    return cost;
  }
#endif
  return Measure(work);
}

}  // namespace enginecost
