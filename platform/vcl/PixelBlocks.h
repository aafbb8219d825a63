// Page-sized blocks of pixels, kept one at a time between their uses.
//
// A page's pixels go to the caller in a memory stream and come back here
// when the caller lets the stream go; the next page is then drawn into the
// same memory instead of fresh memory, which the system would have to fault
// in page by page, or which would lie beside the first block stranded in
// the heap by the small allocations made in between.
//
// A block of at least about one of the system's large pages starts on a
// large page's boundary and is offered them: the first page a process draws
// is then faulted in a large page at a time rather than in thousands of
// small ones. Smaller blocks are plain heap memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// Frees a block as it was made: alignment 0 for a plain new[].
struct TPixelBlockDelete {
  size_t alignment = 0;
  void operator()(uint8_t* block) const;
};
using TPixelBlock = std::unique_ptr<uint8_t[], TPixelBlockDelete>;

// A new block of at least bytes bytes; capacity receives its size (a block
// a little smaller than a large page grows to one).
TPixelBlock NewPixelBlock(size_t bytes, size_t& capacity);

// A block of at least bytes bytes: the kept block when it is large enough
// and not much larger, else a new one (the kept block is let go first).
// capacity receives the block's size.
TPixelBlock TakePixelBlock(size_t bytes, size_t& capacity);

// Keeps a block of capacity bytes for the next TakePixelBlock in place of
// the one kept so far; a small block is freed at once.
void GiveBackPixelBlock(TPixelBlock block, size_t capacity);

// Deletes a block through GiveBackPixelBlock.
struct TPixelBlockRelease {
  TPixelBlockDelete made;
  size_t capacity = 0;
  void operator()(uint8_t* block) const { GiveBackPixelBlock(TPixelBlock(block, made), capacity); }
};
