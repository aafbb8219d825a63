#include "PixelBlocks.h"

#include <mutex>

namespace {

// Smaller blocks come and go through the heap as any allocation.
constexpr size_t kKeptFrom = size_t{256} << 10;

struct TKeptBlock {
  std::mutex lock;
  std::unique_ptr<uint8_t[]> block;
  size_t capacity = 0;
};

TKeptBlock& Kept() {
  static TKeptBlock kept;
  return kept;
}

}  // namespace

std::unique_ptr<uint8_t[]> TakePixelBlock(size_t bytes, size_t& capacity) {
  if (bytes >= kKeptFrom) {
    std::unique_ptr<uint8_t[]> stale;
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
  std::unique_ptr<uint8_t[]> block(new uint8_t[bytes]);
  capacity = bytes;
  return block;
}

void GiveBackPixelBlock(std::unique_ptr<uint8_t[]> block, size_t capacity) {
  if (!block || capacity < kKeptFrom) return;
  TKeptBlock& kept = Kept();
  std::unique_ptr<uint8_t[]> replaced;
  const std::lock_guard<std::mutex> hold(kept.lock);
  replaced = std::move(kept.block);
  kept.block = std::move(block);
  kept.capacity = capacity;
}
