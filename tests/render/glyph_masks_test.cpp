// The glyph mask cache: found again by every part of the key, bounded in
// bytes, letting the least recently used masks go first.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "CorvanPDFLibraryGlyphMasks.h"

namespace {

TGlyphMask MaskOf(size_t Bytes) {
  TGlyphMask mask;
  mask.Usable = true;
  mask.Width = 4, mask.Height = static_cast<int32_t>(Bytes / 4), mask.Stride = 4;
  mask.Data.assign(Bytes, 0x80);
  return mask;
}

TEST(GlyphMaskCache, EveryPartOfTheKeyCounts) {
  TGlyphMaskCache cache;
  const TGlyphMaskKey key{7, "A", 10, 0, 0, -10, 3, 0, 2};
  cache.Add(key, MaskOf(64));
  ASSERT_NE(cache.Find(key), nullptr);
  EXPECT_EQ(cache.Find(key)->Data.size(), 64u);
  std::vector<TGlyphMaskKey> others(7, key);
  others[0].Font = 8;
  others[1].Glyph = "B";
  others[2].A = 10.5;
  others[3].C = 0.1;
  others[4].SubX = 4;
  others[5].SubY = 1;
  others[6].Quality = 3;
  for (const TGlyphMaskKey& other : others) EXPECT_EQ(cache.Find(other), nullptr);
  // Adding a key again replaces its mask.
  cache.Add(key, MaskOf(128));
  EXPECT_EQ(cache.Count(), 1u);
  EXPECT_EQ(cache.Find(key)->Data.size(), 128u);
}

TEST(GlyphMaskCache, TrimKeepsTheRecentlyUsedWithinTheBudget) {
  TGlyphMaskCache cache(8 * 1024);
  auto key = [](int i) { return TGlyphMaskKey{1, "g" + std::to_string(i), 1, 0, 0, 1, 0, 0, 0}; };
  for (int i = 0; i < 8; ++i) cache.Add(key(i), MaskOf(1024));
  // Glyph 0 was used last of all: it stays, the oldest others go.
  ASSERT_NE(cache.Find(key(0)), nullptr);
  EXPECT_TRUE(cache.OverBudget());
  cache.Trim();
  EXPECT_FALSE(cache.OverBudget());
  EXPECT_LE(cache.Bytes(), 8u * 1024);
  EXPECT_NE(cache.Find(key(0)), nullptr);
  EXPECT_NE(cache.Find(key(7)), nullptr);
  EXPECT_EQ(cache.Find(key(1)), nullptr);
  EXPECT_LT(cache.Count(), 8u);
  cache.Clear();
  EXPECT_EQ(cache.Count(), 0u);
  EXPECT_EQ(cache.Bytes(), 0u);
}

TEST(GlyphMaskCache, MasksStayFoundWhileOthersGo) {
  // Glyphs of a few fonts at every sub-pixel step, added as a page of new
  // text adds them, with a few glyphs in use all along: those in use stay,
  // every mask kept is found under its own key, and no mask let go is.
  TGlyphMaskCache cache(64 * 1024);
  auto key = [](int i) {
    return TGlyphMaskKey{static_cast<uint64_t>(i % 3), "g" + std::to_string(i / 48), 12, 0, 0, -12, i % 16,
                         0, 2};
  };
  constexpr int kKeys = 3000;
  for (int i = 0; i < kKeys; ++i) {
    TGlyphMask mask = MaskOf(64 + 4 * (i % 7));
    mask.X = i;
    cache.Add(key(i), std::move(mask));
    for (int hot = 0; hot <= std::min(i, 4); ++hot) ASSERT_NE(cache.Find(key(hot)), nullptr) << "at " << i;
    cache.Trim();
    ASSERT_LE(cache.Bytes(), 64u * 1024);
  }
  size_t found = 0;
  for (int i = 0; i < kKeys; ++i)
    if (const TGlyphMask* mask = cache.Find(key(i))) {
      EXPECT_EQ(mask->X, i);
      ++found;
    }
  EXPECT_EQ(found, cache.Count());
  EXPECT_GT(found, 100u);
  EXPECT_LT(found, static_cast<size_t>(kKeys));
  for (int i = kKeys - 50; i < kKeys; ++i) EXPECT_NE(cache.Find(key(i)), nullptr) << i;
}

}  // namespace
