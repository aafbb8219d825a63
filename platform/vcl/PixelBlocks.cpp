#include "PixelBlocks.h"

#include <mutex>
#include <new>

#include "LargeBlocks.h"

namespace {

// Smaller blocks come and go through the heap as any allocation.
constexpr size_t kKeptFrom = size_t{256} << 10;

constexpr size_t kLargePage = kLargePageBytes;

struct TKeptBlock {
  std::mutex lock;
  TPixelBlock block;
  size_t capacity = 0;
};

// Lasts as long as the process, which gives the kept block back at once.
TKeptBlock& Kept() {
  static TKeptBlock* const kept = new TKeptBlock;
  return *kept;
}

}  // namespace

void TPixelBlockDelete::operator()(uint8_t* block) const {
  if (alignment != 0)
    ::operator delete[](block, std::align_val_t{alignment});
  else
    delete[] block;
}

TPixelBlock NewPixelBlock(size_t bytes, size_t& capacity) {
  // A block that lacks little of whole large pages grows to them; any other
  // block keeps its size, its last part in small pages. A block smaller
  // than a large page that does not grow could use none: it comes from the
  // heap as any allocation, without the address space a large page's
  // boundary would take.
  const size_t whole = WholeLargePagesFor(bytes);
  if (bytes < kLargePage && whole == 0) {
    capacity = bytes;
    return TPixelBlock(new uint8_t[bytes]);
  }
  capacity = whole != 0 ? whole : bytes;
  auto* block = static_cast<uint8_t*>(::operator new[](capacity, std::align_val_t{kLargePage}));
  TPixelBlock made(block, TPixelBlockDelete{kLargePage});
  AdviseLargePages(block, capacity);
  return made;
}

TPixelBlock TakePixelBlock(size_t bytes, size_t& capacity) {
  if (bytes >= kKeptFrom) {
    TPixelBlock stale;
    {
      TKeptBlock& kept = Kept();
      const std::lock_guard<std::mutex> hold(kept.lock);
      if (kept.block && kept.capacity >= bytes && kept.capacity - bytes <= bytes / 2) {
        capacity = kept.capacity;
        kept.capacity = 0;
        return std::move(kept.block);
      }
      stale = std::move(kept.block);
      kept.capacity = 0;
    }
    // The kept block does not fit: it goes before the new one is made.
  }
  return NewPixelBlock(bytes, capacity);
}

void GiveBackPixelBlock(TPixelBlock block, size_t capacity) {
  if (!block || capacity < kKeptFrom) return;
  TKeptBlock& kept = Kept();
  TPixelBlock replaced;
  const std::lock_guard<std::mutex> hold(kept.lock);
  replaced = std::move(kept.block);
  kept.block = std::move(block);
  kept.capacity = capacity;
}
