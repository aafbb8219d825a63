// The bytes the process allocates while counting is on, outside the address
// sanitizer (which counts them through its own hooks): every allocation of
// the C library's allocator, from the engine's code and from the libraries
// it calls alike, is added up.
#pragma once

#include <cstdint>

namespace testsupport {

// Whether allocations are counted in this build.
bool AllocationsCounted();
// Starts counting from zero; stops and gives the bytes allocated meanwhile.
void StartCountingAllocations();
int64_t StopCountingAllocations();

}  // namespace testsupport
