/*
 * Carries out the large-page and prefault advice through madvise, whose results are ignored, so a
 * refused call only leaves pages to fault in as they are first written. AllocateLargeBlock chooses
 * plain or large-page-aligned operator new by size, and FreeLargeBlock must get that same size so
 * it takes the matching delete. SizeFreshBuffer reserves first, so that advice and fault-in reach
 * the storage the string keeps, and only then resizes.
 */
#include "LargeBlocks.h"

#include <sys/mman.h>

#include <cstdint>

namespace {

// value rounded up to a multiple of unit; smaller than value when that
// does not fit.
constexpr uintptr_t RoundUp(uintptr_t value, uintptr_t unit) { return (value + unit - 1) / unit * unit; }

}  // namespace

void AdviseLargePages(void* block, size_t bytes) {
#ifdef MADV_HUGEPAGE
  // Only whole large pages are advised: 5 MiB gives 4 MiB, and the 1 MiB tail is left alone.
  const size_t large = bytes / kLargePageBytes * kLargePageBytes;
  if (large > 0) madvise(block, large, MADV_HUGEPAGE);
#else
  (void)block, (void)bytes;
#endif
}

void AdviseLargePagesWithin(void* block, size_t bytes) {
  const auto start = reinterpret_cast<uintptr_t>(block);
  const uintptr_t first = RoundUp(start, kLargePageBytes);
  // first is the first large-page boundary at or after start; if RoundUp wrapped or the block ends
  // before that boundary, nothing is advised.
  if (first < start || bytes < first - start) return;
  AdviseLargePages(reinterpret_cast<void*>(first), bytes - (first - start));
}

size_t WholeLargePagesFor(size_t bytes) {
  // Slack is 3/8 of 2 MiB, 786432 bytes: 1.5 MiB rounds to 2 MiB, while 1 MiB (1 MiB short) gives
  // 0; whole >= bytes rejects a wrapped RoundUp.
  constexpr size_t kSlack = kLargePageBytes / 8 * 3;
  const size_t whole = RoundUp(bytes, kLargePageBytes);
  return bytes > 0 && whole >= bytes && whole - bytes <= kSlack ? whole : 0;
}

void FaultInForWriting(void* block, size_t bytes) {
#ifndef MADV_POPULATE_WRITE
  constexpr int MADV_POPULATE_WRITE = 23;  // Linux 5.14 on; refused before
#endif
  const auto start = reinterpret_cast<uintptr_t>(block);
  const uintptr_t first = RoundUp(start, kSmallPageBytes);
  // end rounds down, so only small pages lying wholly inside the block are populated.
  const uintptr_t end = (start + bytes) / kSmallPageBytes * kSmallPageBytes;
  if (bytes < kFaultInFrom || first >= end) return;
  madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
}

void SizeFreshBuffer(std::string& buffer, size_t size) {
  if (size >= kFaultInFrom) {
    buffer.reserve(size);
    // Capacity is advised, since reserve may hand out more than size.
    if (size >= kLargePageBufferFrom) AdviseLargePagesWithin(buffer.data(), buffer.capacity());
    FaultInForWriting(buffer.data(), size);
  }
  // Runs after the fault-in, so the zero-filling writes of resize land on pages already mapped.
  buffer.resize(size);
}

void* AllocateLargeBlock(size_t bytes) {
  if (bytes < kLargePageBytes) return ::operator new(bytes);
  // Aligned to a large page, which AdviseLargePages requires of its block.
  void* block = ::operator new(bytes, std::align_val_t{kLargePageBytes});
  AdviseLargePages(block, bytes);
  return block;
}

void FreeLargeBlock(void* block, size_t bytes) noexcept {
  if (bytes < kLargePageBytes)
    ::operator delete(block);
  else
    ::operator delete(block, std::align_val_t{kLargePageBytes});
}
