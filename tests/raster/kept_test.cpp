// Memory a thread keeps from one call to the next: what is given back is
// taken again, emptied; what grew too large is freed; a second taker while
// the kept store is out gets a store of its own.
#include <gtest/gtest.h>

#include <vector>

#include "CorvanPDFLibraryRaster_Kept.h"

namespace {

struct TNumbers {
  std::vector<int> values;
  bool Keepable() const { return values.capacity() <= 64; }
  void Empty() { values.clear(); }
};

using KeptNumbers = raster::Kept<TNumbers>;

TEST(KeptMemory, GivenBackIsTakenAgainEmptied) {
  TNumbers numbers = KeptNumbers::Take();
  numbers.values.assign(10, 7);
  const int* memory = numbers.values.data();
  KeptNumbers::GiveBack(std::move(numbers));
  const TNumbers again = KeptNumbers::Take();
  EXPECT_EQ(again.values.data(), memory);
  EXPECT_TRUE(again.values.empty());
  EXPECT_GE(again.values.capacity(), 10u);
}

TEST(KeptMemory, TooLargeIsNotKept) {
  TNumbers numbers = KeptNumbers::Take();
  numbers.values.assign(1000, 1);
  KeptNumbers::GiveBack(std::move(numbers));
  EXPECT_EQ(KeptNumbers::Take().values.capacity(), 0u);
}

TEST(KeptMemory, LeaseWhileOneIsOutGetsItsOwn) {
  {
    raster::KeptLease<TNumbers> first;
    first.Get().values.assign(5, 1);
  }
  raster::KeptLease<TNumbers> outer;
  EXPECT_GE(outer.Get().values.capacity(), 5u);
  const int* kept = outer.Get().values.data();
  {
    raster::KeptLease<TNumbers> inner;
    EXPECT_EQ(inner.Get().values.capacity(), 0u);
    inner.Get().values.push_back(2);
    EXPECT_NE(inner.Get().values.data(), kept);
  }
  EXPECT_EQ(outer.Get().values.data(), kept);
}

}  // namespace
