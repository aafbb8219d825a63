/*
 * Checks the run-time helpers against fixed cases: rounding and truncation to integers, arithmetic
 * that raises typed exceptions instead of overflowing or dividing by zero, the exception
 * hierarchy, and UTF-8/UTF-16 conversion. The clock and random tests swap in a fixed clock, time
 * zone bias and seed through the ForTesting setters, then clear them so later tests see real
 * values. The last test pushes a vector on the large-block allocator past a large page, then calls
 * the page-advice and fault-in helpers on unaligned ranges.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "LargeBlocks.h"
#include "Rtl.h"
#include "SysTime.h"

TEST(Round, HalvesGoToEven) {
  struct Case { double in; int64_t out; };
  // Ties go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4; 0.49999999999999994, the double
  // just below one half, must give 0, not the 1 that adding 0.5 and flooring would yield.
  const Case cases[] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {3.5, 4}, {-0.5, 0}, {-1.5, -2}, {-2.5, -2},
                        {0.49999999999999994, 0}, {2.6, 3}, {-2.6, -3}, {1e15 + 0.5, 1000000000000000}};
  for (const Case& c : cases) EXPECT_EQ(Round(c.in), c.out) << c.in;
}

TEST(Round, OutOfRangeAndNonFiniteRaise) {
  EXPECT_THROW(Round(1e19), ERangeError);
  EXPECT_THROW(Round(-1e19), ERangeError);
  // 2^63 is one past the largest int64 and raises, while -2^63 is exactly the smallest and is
  // returned.
  EXPECT_THROW(Round(9223372036854775808.0), ERangeError);
  EXPECT_EQ(Round(-9223372036854775808.0), std::numeric_limits<int64_t>::min());
  EXPECT_THROW(Round(std::nan("")), EInvalidOp);
  EXPECT_THROW(Round(INFINITY), EInvalidOp);
  // 2147483647.5 is a tie that goes to the even 2147483648, one past INT32_MAX, so it raises.
  EXPECT_THROW(Round32(2147483647.5), ERangeError);
  EXPECT_EQ(Round32(-2147483648.4), std::numeric_limits<int32_t>::min());
}

TEST(Trunc, TowardZero) {
  EXPECT_EQ(Trunc(2.9), 2);
  EXPECT_EQ(Trunc(-2.9), -2);
  EXPECT_THROW(Trunc(1e300), ERangeError);
  EXPECT_THROW(Trunc32(3e9), ERangeError);
}

TEST(CheckedArithmetic, RaisesWhereTheRunTimeDid) {
  EXPECT_THROW(CheckedAdd<int32_t>(INT32_MAX, 1), EIntOverflow);
  EXPECT_THROW(CheckedSub<int32_t>(INT32_MIN, 1), EIntOverflow);
  EXPECT_THROW(CheckedMul<int64_t>(INT64_MAX / 2, 3), EIntOverflow);
  EXPECT_THROW(CheckedDiv(7, 0), EDivByZero);
  // INT32_MIN / -1 would be 2^31, which int32 cannot hold; the matching remainder is simply 0.
  EXPECT_THROW(CheckedDiv(INT32_MIN, -1), EIntOverflow);
  EXPECT_THROW(CheckedMod(7, 0), EDivByZero);
  EXPECT_EQ(CheckedMod(INT32_MIN, -1), 0);
  // Division truncates toward zero: -7 / 2 is -3, and the remainder -1 keeps the dividend's sign.
  EXPECT_EQ(CheckedDiv(-7, 2), -3);
  EXPECT_EQ(CheckedMod(-7, 2), -1);
  EXPECT_THROW(CheckedCast<int32_t>(int64_t{1} << 40), ERangeError);
  EXPECT_THROW(CheckedCast<uint32_t>(-1), ERangeError);
  EXPECT_THROW(CheckedCast<int32_t>(uint32_t{0x80000000}), ERangeError);
  EXPECT_EQ(CheckedCast<uint8_t>(255), 255);

  EXPECT_THROW(FloatDiv(1, 0), EZeroDivide);
  EXPECT_THROW(FloatDiv(0, 0), EInvalidOp);
  // 1e300 / 1e-300 is 1e600, beyond the largest double.
  EXPECT_THROW(FloatDiv(1e300, 1e-300), EOverflow);
  EXPECT_DOUBLE_EQ(FloatDiv(1, 4), 0.25);
  EXPECT_THROW(CheckedSqrt(-1), EInvalidOp);
  EXPECT_THROW(CheckedLn(-1), EInvalidOp);
  EXPECT_THROW(CheckedLn(0), EZeroDivide);
  EXPECT_THROW(CheckedPower(-8, 1.0 / 3), EInvalidOp);
  EXPECT_THROW(CheckedPower(0, -1), EZeroDivide);
  EXPECT_DOUBLE_EQ(CheckedPower(2, 10), 1024);
}

TEST(Exceptions, FormOneHierarchy) {
  // Catching by a base class shows that EDivByZero derives from EIntError and EFCreateError from
  // EStreamError.
  try {
    throw EDivByZero("x");
  } catch (const EIntError& e) {
    EXPECT_EQ(e.Message(), "x");
  }
  try {
    throw EFCreateError("Error");
  } catch (const EStreamError& e) {
    EXPECT_STREQ(e.what(), "Error");
  }
}

TEST(Utf, RoundTripsAndReplacesIllFormedInput) {
  // One character each of one, two, three and four UTF-8 bytes; the last needs a surrogate pair in
  // UTF-16.
  const std::u16string wide = u"a\u00e9\u4e2d\U0001F600";
  EXPECT_EQ(Utf16ToUtf8(wide), "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80");
  EXPECT_EQ(Utf8ToUtf16(Utf16ToUtf8(wide)), wide);
  // Each ill-formed byte becomes its own U+FFFD, so two bytes give two replacements.
  EXPECT_EQ(Utf8ToUtf16("\xC0\xAF"), u"\uFFFD\uFFFD");       // overlong
  EXPECT_EQ(Utf8ToUtf16("a\xE4\xB8"), u"a\uFFFD");            // truncated
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");  // lone surrogate
}

TEST(Clock, CanBeFixedForTests) {
  // 2000-01-01 00:00 UTC as a file time.
  const int64_t y2k = 125911584000000000LL;
  SetClockForTesting([=] { return y2k; });
  SetTimeZoneBiasForTesting(-60);  // UTC+01:00
  EXPECT_EQ(GetSystemTimeAsFileTime(), y2k);
  // 36526 whole days for the date, plus 1/24 of a day for the hour that the -60 minute bias adds.
  EXPECT_DOUBLE_EQ(Now(), 36526.0 + 1.0 / 24);
  EXPECT_EQ(DateTimeToFileTime(FileTimeToDateTime(y2k)), y2k);
  // Clearing both overrides brings back the real clock, which the last check expects to be later
  // than the fixed one.
  SetClockForTesting(nullptr);
  SetTimeZoneBiasForTesting(std::nullopt);
  EXPECT_GT(GetSystemTimeAsFileTime(), y2k);
}

TEST(Random, StaysInRangeAndRepeatsWhenSeeded) {
  SetRandomSeedForTesting(42);
  int first[8];
  for (int& v : first) {
    v = RandomBelow(1000);
    EXPECT_GE(v, 0);
    EXPECT_LT(v, 1000);
  }
  SetRandomSeedForTesting(42);
  for (int v : first) EXPECT_EQ(RandomBelow(1000), v);
  // A bound of zero yields 0 rather than raising.
  EXPECT_EQ(RandomBelow(0), 0);
  unsigned char a[16] = {}, b[16] = {};
  RandomBytes(a, sizeof a);
  RandomBytes(b, sizeof b);
  EXPECT_NE(std::string(a, a + 16), std::string(b, b + 16));
}

// A table on large blocks keeps its entries as it grows past a large
// page's size; its blocks from that size on start on a large page, and a
// count no memory can hold is refused.
TEST(LargeBlocks, TablesGrowPastALargePageAndKeepTheirEntries) {
  std::vector<uint32_t, TLargeBlockAllocator<uint32_t>> table;
  // One and a half large pages of entries, so the vector must reallocate past a large page.
  constexpr uint32_t kEntries = 3 * (kLargePageBytes / sizeof(uint32_t)) / 2;
  for (uint32_t i = 0; i < kEntries; ++i) {
    table.push_back(i * 7);
    if (table.capacity() * sizeof(uint32_t) >= kLargePageBytes) {
      ASSERT_EQ(reinterpret_cast<uintptr_t>(table.data()) % kLargePageBytes, 0u) << i;
    }
  }
  for (uint32_t i = 0; i < kEntries; ++i) ASSERT_EQ(table[i], i * 7) << i;
  table.clear();
  table.shrink_to_fit();
  TLargeBlockAllocator<uint64_t> allocator;
  // max/4 elements of eight bytes would need about twice SIZE_MAX bytes, so the request must fail.
  EXPECT_THROW(allocator.allocate(std::numeric_limits<size_t>::max() / 4), std::bad_alloc);
  // Advice for the large pages within memory from anywhere (none within
  // the short one) leaves it as it was and writable.
  for (const size_t size : {size_t{100}, 5 * kLargePageBytes / 2}) {
    std::string bytes;
    bytes.reserve(size);
    // Starting one byte in makes the range unaligned; the 100-byte range holds no whole large
    // page.
    AdviseLargePagesWithin(bytes.data() + 1, size - 1);
    bytes.assign(size, 'x');
    EXPECT_EQ(bytes[size - 1], 'x') << size;
  }
  // Memory mapped in for writing keeps what it holds, from anywhere and of
  // any length (a short one is left alone).
  for (const size_t size : {size_t{100}, kFaultInFrom + 1, 3 * kLargePageBytes + 5}) {
    // One byte more than size, so the range that starts at the second byte stays inside the
    // string.
    std::string bytes(size + 1, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 13);
    const std::string before = bytes;
    FaultInForWriting(bytes.data() + 1, size);
    EXPECT_EQ(bytes, before) << size;
  }
}
