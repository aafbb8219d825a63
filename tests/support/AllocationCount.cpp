// Outside the address sanitizer the test programs take the C library's
// allocation entry points themselves, count the bytes asked for while
// counting is on, and the usable size of the blocks held at all times, and
// hand each call on to the C library's own allocator.
#include "AllocationCount.h"

#include <atomic>
#include <cerrno>
#include <cstddef>

#include <malloc.h>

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
std::atomic<int64_t> held{0};
#if !defined(CORVAN_COUNT_BY_SANITIZER)
inline void Count(size_t bytes) {
  if (counting.load(std::memory_order_relaxed)) allocated.fetch_add(static_cast<int64_t>(bytes), std::memory_order_relaxed);
}
// A block given out (Sign 1) or taken back (-1), by its usable size.
inline void Hold(void* block, int64_t sign) {
  if (block != nullptr)
    held.fetch_add(sign * static_cast<int64_t>(malloc_usable_size(block)), std::memory_order_relaxed);
}
inline void* Given(void* block) {
  Hold(block, 1);
  return block;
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

#if defined(CORVAN_COUNT_BY_SANITIZER)
int64_t HeldAllocatedBytes() { return -1; }
#else
int64_t HeldAllocatedBytes() { return held.load(std::memory_order_relaxed); }
#endif

}  // namespace testsupport

#if !defined(CORVAN_COUNT_BY_SANITIZER)
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void* __libc_valloc(size_t);
void* __libc_pvalloc(size_t);
void __libc_free(void*);

void* malloc(size_t size) {
  Count(size);
  return Given(__libc_malloc(size));
}
void* calloc(size_t count, size_t size) {
  Count(count * size);
  return Given(__libc_calloc(count, size));
}
void* realloc(void* block, size_t size) {
  Count(size);
  const int64_t before = block != nullptr ? static_cast<int64_t>(malloc_usable_size(block)) : 0;
  void* moved = __libc_realloc(block, size);
  // A block that could not be moved stays held; one of size 0 is freed.
  if (moved != nullptr || size == 0) held.fetch_sub(before, std::memory_order_relaxed);
  return Given(moved);
}
void* memalign(size_t alignment, size_t size) {
  Count(size);
  return Given(__libc_memalign(alignment, size));
}
void* aligned_alloc(size_t alignment, size_t size) {
  Count(size);
  return Given(__libc_memalign(alignment, size));
}
void* valloc(size_t size) {
  Count(size);
  return Given(__libc_valloc(size));
}
void* pvalloc(size_t size) {
  Count(size);
  return Given(__libc_pvalloc(size));
}
int posix_memalign(void** block, size_t alignment, size_t size) {
  if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
  Count(size);
  void* p = Given(__libc_memalign(alignment, size));
  if (p == nullptr && size != 0) return ENOMEM;
  *block = p;
  return 0;
}
void free(void* block) {
  Hold(block, -1);
  __libc_free(block);
}
}
#endif
