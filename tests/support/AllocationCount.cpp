// Outside the address sanitizer the test programs take the C library's
// allocation entry points themselves, count the bytes asked for while
// counting is on and hand each call on to the C library's own allocator
// (whose free frees what they return).
#include "AllocationCount.h"

#include <atomic>
#include <cerrno>
#include <cstddef>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CORVAN_COUNT_BY_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(CORVAN_COUNT_BY_SANITIZER)
#define CORVAN_COUNT_BY_SANITIZER 1
#endif

namespace {
std::atomic<bool> counting{false};
std::atomic<int64_t> allocated{0};
#if !defined(CORVAN_COUNT_BY_SANITIZER)
inline void Count(size_t bytes) {
  if (counting.load(std::memory_order_relaxed)) allocated.fetch_add(static_cast<int64_t>(bytes), std::memory_order_relaxed);
}
#endif
}  // namespace

namespace testsupport {

#if defined(CORVAN_COUNT_BY_SANITIZER)
bool AllocationsCounted() { return false; }
#else
bool AllocationsCounted() { return true; }
#endif

void StartCountingAllocations() {
  allocated = 0;
  counting = true;
}

int64_t StopCountingAllocations() {
  counting = false;
  return allocated;
}

}  // namespace testsupport

#if !defined(CORVAN_COUNT_BY_SANITIZER)
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);

void* malloc(size_t size) {
  Count(size);
  return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
  Count(count * size);
  return __libc_calloc(count, size);
}
void* realloc(void* block, size_t size) {
  Count(size);
  return __libc_realloc(block, size);
}
void* memalign(size_t alignment, size_t size) {
  Count(size);
  return __libc_memalign(alignment, size);
}
void* aligned_alloc(size_t alignment, size_t size) {
  Count(size);
  return __libc_memalign(alignment, size);
}
int posix_memalign(void** block, size_t alignment, size_t size) {
  if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
  Count(size);
  void* p = __libc_memalign(alignment, size);
  if (p == nullptr && size != 0) return ENOMEM;
  *block = p;
  return 0;
}
}
#endif
