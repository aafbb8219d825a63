// Page-range texts.
#include <gtest/gtest.h>


#include "CorvanPDFLibraryExtra.h"

namespace {

// Each flag is passed to ParsePageRange in this order by Parse; all default to false, so {} means:
// out-of-range pages, bad characters and repeats are dropped rather than rejected, and pages stay
// in the order typed.
struct Options {
  bool rejectOutOfRange = false, rejectBadChars = false, rejectRepeats = false, keepRepeats = false,
       sortAscending = false;
};

TOrvelPDFPageList Parse(const std::string& text, int32_t minPage, int32_t maxPage, Options o = {}) {
  // The list is seeded with -1 and -2 so that an exact match in any expectation proves the parser
  // replaces the output rather than appending to it.
  TOrvelPDFPageList pages = {-1, -2};  // whatever was there is dropped
  ParsePageRange(text, minPage, maxPage, o.rejectOutOfRange, o.rejectBadChars, o.rejectRepeats, o.keepRepeats,
                 o.sortAscending, pages);
  return pages;
}

using Pages = TOrvelPDFPageList;

// A rejecting flag empties the whole result. For example, with rejectRepeats, "1-3,2" gives
// nothing at all, not just 1 to 3.
TEST(ExtraPageRange, Cases) {
  Options sorted, keep, rejectRepeats, rejectOut, rejectBad;
  sorted.sortAscending = true;
  keep.keepRepeats = true;
  rejectRepeats.rejectRepeats = true;
  rejectOut.rejectOutOfRange = true;
  rejectBad.rejectBadChars = true;
  struct Case {
    const char* text;
    Options options;
    Pages expected;
  } cases[] = {
      {"1-3,5", {}, {1, 2, 3, 5}},
      {"3-1", {}, {3, 2, 1}},
      {"3-1", sorted, {1, 2, 3}},
      {"2,2", {}, {2}},
      {"2,2", keep, {2, 2}},
      {"2,2", rejectRepeats, {}},
      {"1-20", {}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {"1-20", rejectOut, {}},
      {"1, 2", {}, {1, 2}},
      {"1, 2", rejectBad, {}},
      {"-5", {}, {}},
      {"abc", {}, {}},
      {"", {}, {}},
      {"0,11,4", {}, {4}},
      {"0,4", rejectOut, {}},
      {"12-8", {}, {10, 9, 8}},
      {"1-2-3,4", {}, {4}},
      {"5-", {}, {}},
      {",,7,,", {}, {7}},
      {"99999999999,3", {}, {3}},
      {"1 0", {}, {10}},  // blanks are dropped, not separators
      {"4-6,5", {}, {4, 5, 6}},
      {"4-6,5-4", keep, {4, 5, 6, 5, 4}},
      {"6,1-3", sorted, {1, 2, 3, 6}},
      {"1-3,2", rejectRepeats, {}},
  };
  // Every case uses pages 1 to 10, so "1-20" stops at 10 and "12-8" keeps only 10, 9, 8.
  for (const Case& c : cases) EXPECT_EQ(Parse(c.text, 1, 10, c.options), c.expected) << "'" << c.text << "'";
}

TEST(ExtraPageRange, HugeRangesWalkOnlyTheValidPages) {
  // A typed range of two billion pages used to be walked value by value.
  EXPECT_EQ(Parse("1-2000000000", 1, 3), (Pages{1, 2, 3}));
  EXPECT_EQ(Parse("2000000000-1", 1, 3), (Pages{3, 2, 1}));
  // Both ends lie outside 1 to 6, yet the descending range is clipped to 6 down to 1, and the
  // repeated 5 is then dropped.
  EXPECT_EQ(Parse("2147483647-0,5", 1, 6), (Pages{6, 5, 4, 3, 2, 1}));
  // A range lying wholly above the last page gives nothing, even though it is typed downwards.
  EXPECT_EQ(Parse("2000000000-1999999999", 1, 3), Pages{});
  Options rejectOut;
  rejectOut.rejectOutOfRange = true;
  EXPECT_EQ(Parse("1-2000000000", 1, 3, rejectOut), Pages{});
  // Repeats among many pages are found by lookup, not by scanning the list.
  Options rejectRepeats;
  rejectRepeats.rejectRepeats = true;
  const Pages all = Parse("1-200000", 1, 200000, rejectRepeats);
  EXPECT_EQ(all.size(), 200000u);
  // The single repeat of 200000 at the end rejects all 200001 entries.
  EXPECT_EQ(Parse("1-200000,200000", 1, 200000, rejectRepeats), Pages{});
  Options sorted;
  sorted.sortAscending = true;
  // Sorting applies to a range typed downwards too: 200000 down to 1 comes out as 1 to 200000.
  const Pages down = Parse("200000-1", 1, 200000, sorted);
  ASSERT_EQ(down.size(), 200000u);
  EXPECT_EQ(down.front(), 1);
  EXPECT_EQ(down.back(), 200000);
}

}  // namespace
