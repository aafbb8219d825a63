// What the processor offers beyond the instructions the build assumes, for
// code that picks a wider loop at run time. Asked once a process.
#pragma once

#if defined(__x86_64__) || defined(__i386__)

// Byte shuffles of 128-bit lanes.
inline bool CpuHasSsse3() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") != 0;
  }();
  return has;
}

// 256-bit integer lanes.
inline bool CpuHasAvx2() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has;
}

#else

inline bool CpuHasSsse3() { return false; }
inline bool CpuHasAvx2() { return false; }

#endif
