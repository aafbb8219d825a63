// Virtual memory blocks: cleared, writable through their whole size, given
// back once; requests of other kinds refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "Memory.h"

namespace {

TEST(Win32Memory, BlocksAreClearedWritableAndGivenBackOnce) {
  // A small block, one of a few large pages, one just short of a page and
  // one a little short of a large page (mapped as one).
  for (const size_t size : {size_t{100}, size_t{9} << 20, (size_t{4} << 20) - 1, (size_t{2} << 20) - 100000}) {
    auto* block = static_cast<uint8_t*>(VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    ASSERT_NE(block, nullptr) << size;
    EXPECT_TRUE(std::all_of(block, block + size, [](uint8_t b) { return b == 0; })) << size;
    std::memset(block, 0xA5, size);
    EXPECT_EQ(block[size - 1], 0xA5);
    EXPECT_EQ(VirtualFree(block, 0, MEM_RELEASE), TRUE) << size;
    EXPECT_EQ(VirtualFree(block, 0, MEM_RELEASE), FALSE) << "given back twice";
  }
}

TEST(Win32Memory, OtherRequestsAreRefused) {
  int local = 0;
  EXPECT_EQ(VirtualAlloc(nullptr, 0, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE), nullptr);
  EXPECT_EQ(VirtualAlloc(&local, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE), nullptr);
  EXPECT_EQ(VirtualAlloc(nullptr, 4096, MEM_RESERVE, PAGE_READWRITE), nullptr);
  EXPECT_EQ(VirtualAlloc(nullptr, SIZE_MAX - 100, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE), nullptr);
  EXPECT_EQ(VirtualFree(&local, 0, MEM_RELEASE), FALSE);
  EXPECT_EQ(VirtualFree(nullptr, 0, MEM_RELEASE), FALSE);
  void* block = VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(VirtualFree(block, 4096, MEM_RELEASE), FALSE);  // the size of a release is 0
  EXPECT_EQ(VirtualFree(block, 0, MEM_RELEASE), TRUE);
}

}  // namespace
