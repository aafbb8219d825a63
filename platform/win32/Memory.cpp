#include "Memory.h"

#include <sys/mman.h>

#include <cstdint>
#include <map>
#include <mutex>

#include "LargeBlocks.h"

namespace {

// Large pages are asked for from this block size on, and for a smaller
// block that lacks little of whole large pages.
constexpr size_t kLargePageBlock = size_t{4} << 20;
constexpr uintptr_t kLargePage = kLargePageBytes;

// The length of each block handed out, by its address.
std::mutex& BlocksLock() {
  static std::mutex lock;
  return lock;
}
std::map<uintptr_t, size_t>& Blocks() {
  static std::map<uintptr_t, size_t> blocks;
  return blocks;
}

}  // namespace

void* VirtualAlloc(void* Address, size_t Size, DWORD AllocationType, DWORD Protect) {
  if (Address != nullptr || Size == 0 || AllocationType != (MEM_COMMIT | MEM_RESERVE) || Protect != PAGE_READWRITE)
    return nullptr;
  const bool large = Size >= kLargePageBlock || WholeLargePagesFor(Size) != 0;
  // A large block starts on a large page: the mapping takes one more large
  // page and gives back what lies before and after the aligned block.
  const size_t length = large ? (Size + kLargePage - 1) & ~(kLargePage - 1) : Size;
  if (length < Size || length > SIZE_MAX - kLargePage) return nullptr;
  const size_t mapped = large ? length + kLargePage : length;
  void* at = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (at == MAP_FAILED) return nullptr;
  auto first = reinterpret_cast<uintptr_t>(at);
  if (large) {
    const uintptr_t aligned = (first + kLargePage - 1) & ~(kLargePage - 1);
    if (aligned > first) munmap(at, aligned - first);
    const uintptr_t end = first + mapped;
    if (end > aligned + length) munmap(reinterpret_cast<void*>(aligned + length), end - (aligned + length));
    first = aligned;
    // Only advice: a system without large pages maps small ones.
    AdviseLargePages(reinterpret_cast<void*>(first), length);
  }
  try {
    const std::lock_guard<std::mutex> hold(BlocksLock());
    Blocks()[first] = length;
  } catch (...) {
    munmap(reinterpret_cast<void*>(first), length);
    return nullptr;
  }
  return reinterpret_cast<void*>(first);
}

BOOL VirtualFree(void* Address, size_t Size, DWORD FreeType) {
  if (Address == nullptr || Size != 0 || FreeType != MEM_RELEASE) return FALSE;
  size_t length = 0;
  {
    const std::lock_guard<std::mutex> hold(BlocksLock());
    const auto found = Blocks().find(reinterpret_cast<uintptr_t>(Address));
    if (found == Blocks().end()) return FALSE;
    length = found->second;
    Blocks().erase(found);
  }
  return munmap(Address, length) == 0 ? TRUE : FALSE;
}
