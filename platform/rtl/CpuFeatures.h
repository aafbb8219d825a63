// What the processor offers beyond the instructions the build assumes, for
// code that picks a wider loop at run time. Read from what the C library
// found when the process started: asking the processor again (as the
// compiler's own feature test does, once for every library that uses it)
// costs a trap to the host on a virtual machine.
#pragma once

#if defined(__x86_64__) || defined(__i386__)

// The C library's header spells its answers' type _Bool, which clang does
// not take in C++.
#if defined(__clang__)
#define _Bool bool
#endif
#include <sys/platform/x86.h>
#if defined(__clang__)
#undef _Bool
#endif

// Byte shuffles of 128-bit lanes.
inline bool CpuHasSsse3() {
  static const bool has = CPU_FEATURE_ACTIVE(SSSE3);
  return has;
}

// 256-bit integer lanes.
inline bool CpuHasAvx2() {
  static const bool has = CPU_FEATURE_ACTIVE(AVX2);
  return has;
}

#else

inline bool CpuHasSsse3() { return false; }
inline bool CpuHasAvx2() { return false; }

#endif
