// The glyph mask cache: found again by every part of the key, bounded in
// bytes, letting the least recently used masks go first; a run's shortcut
// to it finds what it keeps and nothing the cache let go.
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

// A run's shortcut: a place keeps the mask of the glyph and step it was
// filled for and of nothing else; masks the cache lets go are never found
// there; each font, matrix and quality has a shortcut of its own, and one
// given to another font finds nothing for the old one.
TEST(GlyphMaskCache, ShortcutsFindOnlyWhatTheyKeep) {
  TGlyphMaskCache cache(8 * 1024);
  const TGlyphMaskKey a{7, "a", 10, 0, 0, -10, 4, 0, 2};
  TGlyphMask mask = MaskOf(64);
  mask.X = 11;
  cache.Add(a, std::move(mask));
  const TGlyphMaskCache::TShortcutRef ref = cache.Shortcut(a);
  EXPECT_EQ(cache.FindShortcut(ref, 5, "a", 4, 0), nullptr) << "nothing kept yet";
  cache.KeepShortcut(ref, 5, a);
  const TGlyphMask* found = cache.FindShortcut(ref, 5, "a", 4, 0);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->X, 11);
  struct Miss {
    const char* name;
    size_t place;
    std::string glyph;
    int32_t subX, subY;
  } misses[] = {
      {"another place", 6, "a", 4, 0},
      {"another glyph at the place", 5, "b", 4, 0},
      {"another step", 5, "a", 8, 0},
      {"another step across", 5, "a", 4, 4},
      {"a place past the end", TGlyphMaskCache::kShortcutSize, "a", 4, 0},
  };
  for (const Miss& m : misses) EXPECT_EQ(cache.FindShortcut(ref, m.place, m.glyph, m.subX, m.subY), nullptr) << m.name;

  // Same font, matrix and quality: the same shortcut, whatever the glyph.
  TGlyphMaskKey b = a;
  b.Glyph = "b", b.SubX = 0;
  const TGlyphMaskCache::TShortcutRef same = cache.Shortcut(b);
  EXPECT_NE(cache.FindShortcut(same, 5, "a", 4, 0), nullptr);
  // A key of another matrix or quality is not kept in this shortcut.
  TGlyphMaskKey other = a;
  other.D = -11;
  cache.Add(other, MaskOf(64));
  cache.KeepShortcut(ref, 9, other);
  EXPECT_EQ(cache.FindShortcut(ref, 9, "a", 4, 0), nullptr);

  // Found through the shortcut counts as used: the trim keeps it, though
  // every place is emptied once masks went.
  for (int i = 0; i < 8; ++i) cache.Add(TGlyphMaskKey{1, "g" + std::to_string(i), 1, 0, 0, 1, 0, 0, 0}, MaskOf(1024));
  ASSERT_NE(cache.FindShortcut(ref, 5, "a", 4, 0), nullptr);
  ASSERT_TRUE(cache.OverBudget());
  cache.Trim();
  EXPECT_EQ(cache.FindShortcut(ref, 5, "a", 4, 0), nullptr);
  EXPECT_NE(cache.Find(a), nullptr);
  EXPECT_EQ(cache.Find(TGlyphMaskKey{1, "g0", 1, 0, 0, 1, 0, 0, 0}), nullptr);
  cache.KeepShortcut(ref, 5, a);
  EXPECT_NE(cache.FindShortcut(ref, 5, "a", 4, 0), nullptr);
  // Once the mask itself goes, the place finds nothing.
  TGlyphMaskCache small(512);
  small.Add(a, MaskOf(64));
  const TGlyphMaskCache::TShortcutRef smallRef = small.Shortcut(a);
  small.KeepShortcut(smallRef, 5, a);
  for (int i = 0; i < 4; ++i) small.Add(TGlyphMaskKey{1, "g" + std::to_string(i), 1, 0, 0, 1, 0, 0, 0}, MaskOf(256));
  small.Trim();
  ASSERT_EQ(small.Find(a), nullptr);
  EXPECT_EQ(small.FindShortcut(smallRef, 5, "a", 4, 0), nullptr);
  small.Clear();
  EXPECT_EQ(small.FindShortcut(smallRef, 5, "a", 4, 0), nullptr);
  EXPECT_EQ(small.ShortcutCount(), 0u);
}

TEST(GlyphMaskCache, ShortcutsAreBoundedAndHandedOnByUse) {
  TGlyphMaskCache cache;
  auto key = [](int size) { return TGlyphMaskKey{3, "e", static_cast<double>(size), 0, 0, static_cast<double>(-size), 0, 0, 2}; };
  std::vector<TGlyphMaskCache::TShortcutRef> refs;
  for (int size = 1; size <= static_cast<int>(TGlyphMaskCache::kMaxShortcuts); ++size) {
    cache.Add(key(size), MaskOf(16));
    refs.push_back(cache.Shortcut(key(size)));
    cache.KeepShortcut(refs.back(), 0, key(size));
  }
  EXPECT_EQ(cache.ShortcutCount(), TGlyphMaskCache::kMaxShortcuts);
  // Size 1 used again: size 2 is now the least recently used.
  cache.Shortcut(key(1));
  const int next = static_cast<int>(TGlyphMaskCache::kMaxShortcuts) + 1;
  cache.Add(key(next), MaskOf(16));
  const TGlyphMaskCache::TShortcutRef newest = cache.Shortcut(key(next));
  EXPECT_EQ(cache.ShortcutCount(), TGlyphMaskCache::kMaxShortcuts);
  EXPECT_EQ(cache.FindShortcut(refs[1], 0, "e", 0, 0), nullptr) << "handed on to another size";
  EXPECT_EQ(cache.FindShortcut(newest, 0, "e", 0, 0), nullptr) << "starts empty";
  cache.KeepShortcut(newest, 0, key(next));
  EXPECT_NE(cache.FindShortcut(newest, 0, "e", 0, 0), nullptr);
  EXPECT_NE(cache.FindShortcut(refs[0], 0, "e", 0, 0), nullptr);
  for (size_t i = 2; i < refs.size(); ++i) EXPECT_NE(cache.FindShortcut(refs[i], 0, "e", 0, 0), nullptr) << i;
  // The masks themselves stay in the cache.
  EXPECT_NE(cache.Find(key(2)), nullptr);
}

}  // namespace
