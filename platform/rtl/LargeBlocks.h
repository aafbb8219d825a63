#pragma once
// Memory for large tables that are filled as soon as they are made. A block
// of a large page's size or more starts on a large page, and the whole large
// pages it holds are advised to be mapped as such: each is then filled in
// one page fault rather than in one fault every 4 KiB, which costs much
// where page faults do (on virtual machines, for one).
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

constexpr size_t kLargePageBytes = size_t{1} << 21;

// Advises the whole large pages of the bytes from block on (block on a
// large page) to be mapped as large pages; only advice.
void AdviseLargePages(void* block, size_t bytes);
// Advises the whole large pages that lie within the bytes from block on
// (anywhere) to be mapped as large pages, before they are first written.
void AdviseLargePagesWithin(void* block, size_t bytes);
// The size of a block that is rounded up to whole large pages, when it lacks
// at most three eighths of one (a large page is touched whole, but faulted
// in at once rather than in hundreds of small ones); else 0.
size_t WholeLargePagesFor(size_t bytes);
// The size from which a buffer filled as soon as it is made is advised
// onto large pages (see SizeFreshBuffer).
constexpr size_t kLargePageBufferFrom = size_t{4} << 20;
// Maps in at once the memory of the bytes from block on that are about to
// be written whole, instead of in one page fault for each 4 KiB as they
// are first written; done from kFaultInFrom bytes, where the system can.
constexpr size_t kSmallPageBytes = 4096;
constexpr size_t kFaultInFrom = size_t{64} << 10;
void FaultInForWriting(void* block, size_t bytes);
// Room for count elements in all in a list that is about to be filled up
// to count: the room beyond its elements is mapped in at once.
template <typename T>
void ReserveToFill(std::vector<T>& list, size_t count) {
  list.reserve(count);
  if (count > list.size()) FaultInForWriting(list.data() + list.size(), (count - list.size()) * sizeof(T));
}
// Bytes that are about to be written whole: not cleared, and mapped in at
// once.
inline std::unique_ptr<uint8_t[]> BytesToFill(size_t bytes) {
  auto block = std::make_unique_for_overwrite<uint8_t[]>(bytes);
  FaultInForWriting(block.get(), bytes);
  return block;
}
// Sizes an empty string that is about to be written whole: its memory is
// mapped in first (FaultInForWriting), a large one's onto large pages.
void SizeFreshBuffer(std::string& buffer, size_t size);
// A block of bytes, on a large page from kLargePageBytes on; raises
// std::bad_alloc. Goes back through FreeLargeBlock with the same size.
void* AllocateLargeBlock(size_t bytes);
void FreeLargeBlock(void* block, size_t bytes) noexcept;

// The allocator of a container whose storage may be large (see above).
template <typename T>
struct TLargeBlockAllocator {
  using value_type = T;
  TLargeBlockAllocator() = default;
  template <typename U>
  TLargeBlockAllocator(const TLargeBlockAllocator<U>&) noexcept {}
  T* allocate(size_t n) {
    if (n > std::numeric_limits<size_t>::max() / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(AllocateLargeBlock(n * sizeof(T)));
  }
  void deallocate(T* block, size_t n) noexcept { FreeLargeBlock(block, n * sizeof(T)); }
  template <typename U>
  bool operator==(const TLargeBlockAllocator<U>&) const noexcept {
    return true;
  }
};
