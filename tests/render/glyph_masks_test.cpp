// The glyph mask cache: found again by every part of the key, bounded in
// bytes, letting the least recently used masks go first; a run's shortcut
// to it finds what it keeps and nothing the cache let go. Through the
// renderer: text drawn again is the same picture, from masks made once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "CorvanPDFLibraryGlyphMasks.h"
#include "CorvanPDFLibraryRenderer.h"
#include "Graphics.h"
#include "render_test_helpers.h"

namespace {

TGlyphMask MaskOf(size_t Bytes) {
  TGlyphMask mask;
  mask.Usable = true;
  mask.Width = 4, mask.Height = static_cast<int32_t>(Bytes / 4), mask.Stride = 4;
  mask.Data.assign(Bytes, 0x80);
  return mask;
}

TEST(GlyphMasks, OriginsRoundAndFloorAsTheLibraryDoes) {
  const double almostHalf = 0.49999999999999994;
  for (const double v : {0.0, 0.25, 0.5, -0.5, 1.5, -1.5, 2.5, -2.5, almostHalf, -almostHalf, 1 + almostHalf, 7.75,
                         -7.75, 1e-300, -1e-300, 16777215.5, -16777215.5, 268435455.5, -268435456.25}) {
    SCOPED_TRACE(v);
    EXPECT_EQ(RoundHalfAway(v), std::round(v));
    EXPECT_EQ(FloorWhole(v), std::floor(v));
  }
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
  // Adding a key again replaces its mask, and gives the old one's bytes
  // back.
  const size_t one = cache.Bytes();
  cache.Add(key, MaskOf(128));
  EXPECT_EQ(cache.Find(key)->Data.size(), 128u);
  EXPECT_LT(cache.Bytes(), one + 128);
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
  cache.Clear();
  EXPECT_EQ(cache.Bytes(), 0u);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(cache.Find(key(i)), nullptr) << i;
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
  // Every byte held is a mask that is found: the same masks added to a
  // cache of their own hold as many.
  TGlyphMaskCache again(64 * 1024);
  size_t found = 0;
  for (int i = 0; i < kKeys; ++i)
    if (const TGlyphMask* mask = cache.Find(key(i))) {
      EXPECT_EQ(mask->X, i);
      again.Add(key(i), *mask);
      ++found;
    }
  EXPECT_EQ(again.Bytes(), cache.Bytes());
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

// The rows y0 .. y1 (from the top) of a picture, pixel by pixel.
std::string Rows(const TBitmap& Picture, int Y0, int Y1) {
  std::string pixels;
  for (int y = Y0; y < Y1; ++y)
    for (int x = 0; x < Picture.Width(); ++x) {
      const TRGBQuad p = Picture.Pixel(x, y);
      pixels += {static_cast<char>(p.rgbRed), static_cast<char>(p.rgbGreen), static_cast<char>(p.rgbBlue)};
    }
  return pixels;
}

// A line of text drawn again lower on the page, at a whole number of
// pixels, and the page drawn again, come out the same from the masks made
// for the first line.
TEST(GlyphMasks, TextDrawnAgainIsTheSameFromMasksMadeOnce) {
  const std::string line = "BT /F1 24 Tf 10.3 0 Td (Glyphs, masks & text) Tj ET";
  const auto page = [&](int lines) {
    std::string content;
    for (int i = 0; i < lines; ++i) content += "q 1 0 0 1 0 " + std::to_string(60 - 40 * i) + " cm " + line + " Q ";
    return pigmoratest::MakePdf(400, 100, "/Font << /F1 5 0 R >>", content,
                                {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
  };
  struct Drawn {
    TBitmap picture;
    int64_t masks;
  };
  // Each page drawn twice by a renderer of its own.
  const auto draw = [](const std::string& pdf) {
    rendertest::PageRenderer page(pdf);
    std::vector<Drawn> drawn;
    for (int pass = 0; pass < 2; ++pass) {
      drawn.push_back({page.Draw(), page.renderer.GlyphMasksMade()});
      EXPECT_EQ(page.renderer.MessageText, "");
    }
    return drawn;
  };
  const std::vector<Drawn> one = draw(page(1)), two = draw(page(2));
  EXPECT_GT(one[0].masks, 10);
  EXPECT_EQ(two[0].masks, one[0].masks) << "the second line";
  EXPECT_EQ(two[1].masks, one[0].masks) << "the page drawn again";
  // Rows from the top: the first line's glyphs lie within 20 .. 45, the
  // second's 40 rows lower.
  const std::string first = Rows(one[0].picture, 20, 45);
  EXPECT_NE(first, Rows(one[0].picture, 0, 25)) << "nothing drawn";
  EXPECT_TRUE(Rows(two[0].picture, 20, 45) == first);
  EXPECT_TRUE(Rows(two[0].picture, 60, 85) == first);
  EXPECT_TRUE(Rows(two[1].picture, 0, 100) == Rows(two[0].picture, 0, 100));
}

// A Type 3 font of two stencil glyphs, A and B, named longer than a string
// holds within itself, a quarter of a square em wide, on pages of lines of
// them four pixels apart.
const std::string kLongGlyphName = "a_glyph_named_at_length_to_find_it_by_its_name_";
std::string StencilGlyphsPage(const std::string& content) {
  const std::string& name = kLongGlyphName;
  const auto proc = [](const char* samples) {
    const std::string text = std::string("1000 0 0 0 1000 1000 d1 q 1000 0 0 1000 0 0 cm BI /IM true /W 8 /H 8 ") +
                             "/BPC 1 /F /AHx ID " + samples + "> EI Q";
    return "<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "\nendstream";
  };
  const std::string font = "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
                           "/CharProcs << /" + name + "A 6 0 R /" + name + "B 7 0 R >> /Encoding << /Differences [65 /" +
                           name + "A /" + name + "B] >> /FirstChar 65 /LastChar 66 /Widths [1000 1000] >>";
  return pigmoratest::MakePdf(200, 200, "/Font << /T3 5 0 R >>", content,
                              {font, proc("F0F0F0F00F0F0F0F"), proc("FF00FF00FF00FF00")});
}
std::string LongNamedGlyphsPage(int lines) {
  std::string content = "0 0 0.6 rg BT /T3 4 Tf 4 TL 0 200 Td\n";
  for (int i = 0; i < lines; ++i) content += "(ABBABAABABBABAABABBABAABABBABAABABBABAABABBABAABAB) '\n";
  return StencilGlyphsPage(content + "ET");
}

// Glyphs shown again find their masks by their codes and steps in the run,
// never by their names: a page drawn again comes out as it was drawn first,
// and twice as many glyphs allocate no more memory but for their operators'
// strings (where finding masks by name copies every glyph's name).
TEST(GlyphMasks, GlyphsShownAgainAreFoundWithoutTheirNames) {
  constexpr int kLines = 20, kGlyphsPerLine = 50;
  const rendertest::DrawnTwice some = rendertest::DrawTwice(LongNamedGlyphsPage(kLines)),
                               more = rendertest::DrawTwice(LongNamedGlyphsPage(2 * kLines));
  EXPECT_TRUE(Rows(some.again, 0, 200) == Rows(some.first, 0, 200));
  EXPECT_TRUE(Rows(more.again, 0, 200) == Rows(more.first, 0, 200));
  // The glyphs are drawn, a line alike to the next.
  EXPECT_NE(Rows(some.first, 0, 4), Rows(some.first, 100, 104)) << "nothing drawn";
  EXPECT_TRUE(Rows(some.first, 0, 4) == Rows(some.first, 4, 8));
  ASSERT_GE(more.allocated, 0) << "the bytes allocated were not counted";
  const int64_t perGlyph = (more.allocated - some.allocated) / (kLines * kGlyphsPerLine);
  // (Some 10 bytes a glyph go to reading the operators' strings.)
  EXPECT_LT(perGlyph, static_cast<int64_t>(kLongGlyphName.size() / 2)) << some.allocated << " " << more.allocated;
}

// A page of lines of the two stencil glyphs, set with kerns of odd
// thousandths and a leading of a fraction of a pixel, so that the glyphs
// fall at every fraction of a pixel both ways.
std::string KernedStencilGlyphsPage(int lines) {
  std::string content = "0 g BT /T3 6 Tf 6.37 TL 3 196 Td\n";
  for (int i = 0; i < lines; ++i) {
    content += "[";
    for (int k = 0; k < 24; ++k) content += std::string(k % 3 ? "(A)" : "(B)") + std::to_string(-(k * 37 % 101)) + " ";
    content += "] TJ T*\n";
  }
  return StencilGlyphsPage(content + "ET");
}

// The pixels of a picture darker than light grey.
int DarkPixels(const TBitmap& Picture) {
  int dark = 0;
  for (int y = 0; y < Picture.Height(); ++y)
    for (int x = 0; x < Picture.Width(); ++x) dark += Picture.Pixel(x, y).rgbGreen < 160;
  return dark;
}

// Glyphs of a Type 3 font that shows one stencil mask are placed as outline
// glyphs are: at a few steps of a pixel along the line and whole pixels
// across it, each glyph making a mask for each step it falls on, not one
// for each sixteenth of a pixel both ways.
TEST(GlyphMasks, Type3StencilGlyphsTakeAFewStepsAlongTheLineAndNoneAcross) {
  rendertest::PageRenderer page(KernedStencilGlyphsPage(28));
  const TBitmap& drawn = page.Draw();
  EXPECT_EQ(page.renderer.MessageText, "");
  EXPECT_GT(DarkPixels(drawn), 200 * 200 / 8) << "nothing drawn";
  // Two glyphs, four steps along the line each.
  EXPECT_GT(page.renderer.GlyphMasksMade(), 0);
  EXPECT_LE(page.renderer.GlyphMasksMade(), 2 * 4);
}

}  // namespace
