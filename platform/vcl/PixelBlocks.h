// Page-sized blocks of pixels, kept one at a time between their uses.
//
// A page's pixels go to the caller in a memory stream and come back here
// when the caller lets the stream go; the next page is then drawn into the
// same memory instead of fresh memory, which the system would have to fault
// in page by page, or which would lie beside the first block stranded in
// the heap by the small allocations made in between.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// A block of at least bytes bytes: the kept block when it is large enough
// and not much larger, else a new one (the kept block is let go first).
// capacity receives the block's size.
std::unique_ptr<uint8_t[]> TakePixelBlock(size_t bytes, size_t& capacity);

// Keeps a block of capacity bytes (made by TakePixelBlock or new[]) for the
// next TakePixelBlock in place of the one kept so far; a small block is
// freed at once.
void GiveBackPixelBlock(std::unique_ptr<uint8_t[]> block, size_t capacity);

// Deletes a block through GiveBackPixelBlock.
struct TPixelBlockRelease {
  size_t capacity = 0;
  void operator()(uint8_t* block) const { GiveBackPixelBlock(std::unique_ptr<uint8_t[]>(block), capacity); }
};
