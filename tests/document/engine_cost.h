// What a piece of work through the engine costs: the peak resident memory it
// adds, read from /proc (the peak since /proc/self/clear_refs reset it), or
// under the address sanitizer the most it held at once and the bytes it
// allocated in all. These are figures a loaded machine does not change;
// processor time is for the benchmarks.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "AllocationCount.h"
#include "Sanitizers.h"

#if defined(CORVAN_ADDRESS_SANITIZER)
#include <sanitizer/allocator_interface.h>
#endif

namespace enginecost {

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

// The bytes the process holds allocated now: allocated and not yet freed,
// every block freed seen at once, the smallest too.
inline int64_t HeldBytes() {
#if defined(CORVAN_ADDRESS_SANITIZER)
  return static_cast<int64_t>(__sanitizer_get_current_allocated_bytes());
#else
  return testsupport::HeldAllocatedBytes();
#endif
}

struct TWorkCost {
  int64_t peakMiB = 0;       // above what was resident or held before
  int64_t allocatedMiB = -1;  // allocated in all; -1 where it could not be counted
  int64_t allocatedBytes = -1;  // the same in bytes
};


#if defined(CORVAN_ADDRESS_SANITIZER)
namespace held {
inline std::atomic<bool> counting{false};
inline std::atomic<int64_t> bytes{0};
inline std::atomic<int64_t> peak{0};
inline std::atomic<int64_t> allocated{0};
inline void OnAllocate(const volatile void*, size_t size) {
  if (!counting) return;
  allocated += static_cast<int64_t>(size);
  const int64_t now = bytes += static_cast<int64_t>(size);
  int64_t top = peak;
  while (now > top && !peak.compare_exchange_weak(top, now)) {
  }
}
inline void OnFree(const volatile void* p) {
  if (counting && p != nullptr) bytes -= static_cast<int64_t>(__sanitizer_get_allocated_size(p));
}
}  // namespace held

inline bool HookAllocations() {
  static const bool hooked = __sanitizer_install_malloc_and_free_hooks(held::OnAllocate, held::OnFree) != 0;
  return hooked;
}
#endif

// Runs work, counting the peak resident memory it took and, under the
// address sanitizer, the bytes it allocated in all. A peak that cannot be
// reset fails the test: the figure would say nothing.
template <class Work>
TWorkCost Measure(Work&& work) {
  TWorkCost cost;
  const int64_t before = StatusKiB("VmRSS:");
  if (!ResetPeakMemory()) {
    ADD_FAILURE() << "the peak resident memory cannot be reset (/proc/self/clear_refs)";
    work();
    return cost;
  }
#if defined(CORVAN_ADDRESS_SANITIZER)
  if (HookAllocations()) {
    held::allocated = 0;
    held::counting = true;
    work();
    held::counting = false;
    cost.allocatedBytes = held::allocated;
    cost.allocatedMiB = held::allocated / (1 << 20);
  } else {
    work();
  }
#else
  const bool counted = testsupport::AllocationsCounted();
  if (counted) testsupport::StartCountingAllocations();
  work();
  if (counted) {
    cost.allocatedBytes = testsupport::StopCountingAllocations();
    cost.allocatedMiB = cost.allocatedBytes / (1 << 20);
  }
#endif
  cost.peakMiB = (StatusKiB("VmHWM:") - before) / 1024;
  return cost;
}

// Runs work, counting the most memory it held at once. That is the peak
// resident memory, as Measure counts it, except under the address
// sanitizer: it keeps freed memory resident for a while (its quarantine),
// so that there the peak of the bytes allocated and not yet freed is
// counted instead, and the bytes allocated in all beside it.
template <class Work>
TWorkCost MeasureHeld(Work&& work) {
#if defined(CORVAN_ADDRESS_SANITIZER)
  if (HookAllocations()) {
    TWorkCost cost;
    held::bytes = 0;
    held::peak = 0;
    held::allocated = 0;
    held::counting = true;
    work();
    held::counting = false;
    cost.peakMiB = held::peak / (1 << 20);
    cost.allocatedBytes = held::allocated;
    cost.allocatedMiB = held::allocated / (1 << 20);
    return cost;
  }
#endif
  return Measure(work);
}

}  // namespace enginecost

// The bytes a piece of work allocated in all stay under a bound in MiB; a
// build where they could not be counted fails rather than passes unchecked.
#define EXPECT_ALLOCATED_BELOW(cost, mib)                                                       \
  EXPECT_TRUE((cost).allocatedMiB >= 0 && (cost).allocatedMiB < (mib))                       \
      << "allocated " << (cost).allocatedMiB << " MiB (-1: not counted), bound " << (mib) << " MiB"
