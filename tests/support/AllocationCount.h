// The bytes the process allocates while counting is on, and those it holds
// allocated, outside the address sanitizer (which counts them through its
// own hooks): every allocation and free of the C library's allocator, from
// the engine's code and from the libraries it calls alike, is counted.
#pragma once

#include <cstdint>

namespace testsupport {

// Whether allocations are counted in this build.
bool AllocationsCounted();
// Starts counting from zero; stops and gives the bytes allocated meanwhile.
void StartCountingAllocations();
int64_t StopCountingAllocations();
// The bytes the process holds allocated now: the usable size of every block
// allocated and not yet freed, counted always, small blocks the C library
// keeps cached for reuse as freed. -1 where allocations are not counted.
int64_t HeldAllocatedBytes();

}  // namespace testsupport
