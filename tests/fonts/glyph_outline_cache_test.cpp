// Glyph outlines kept packed in one store for all fonts: the least recently
// drawn go first once the bytes pass the budget, a glyph whose outline went
// draws the same when built again, and fonts of very many large glyphs hold
// no more than the budget allows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "../document/engine_cost.h"
#include "CorvanPDFLibraryGlyphOutlines.h"
#include "CorvanPDFLibraryTrueTypeParser.h"
#include "CorvanPDFLibraryTrueTypeRasterizer.h"
#include "RecordingCanvas.h"
#include "truetype_font_builder.h"

namespace {

using namespace truetypetest;

struct RecordingCanvas : testsupport::RecordingCanvas {
  RecordingCanvas() : testsupport::RecordingCanvas(true) {}
};

// Counts the path calls it receives.
struct CountingCanvas : TPDFGenericCanvas {
  int64_t calls = 0;
  void NewPath() override { ++calls; }
  void MoveTo(double, double) override { ++calls; }
  void LineTo(double, double) override { ++calls; }
  void CurveTo(double, double, double, double, double, double) override { ++calls; }
  void QuadCurveTo(double, double, double, double) override { ++calls; }
  void ClosePath() override { ++calls; }
  void Stroke() override {}
  void Fill() override {}
  void FillAndStroke() override {}
  void DrawImage(TGraphic*, double, double, double, double, double, double) override {}
};

std::string Calls(TPDFTrueTypeRasterizer2& r, const std::string& key, const TPDFMatrix& m) {
  RecordingCanvas canvas;
  double x = 3, y = 4;
  EXPECT_TRUE(r.DrawGlyph(x, y, 0, key, m, canvas));
  std::string s;
  for (const std::string& c : canvas.calls) s += c + "|";
  return s;
}

// Sets the shared store's budget for the duration of a test.
class SharedBudgetScope {
public:
  explicit SharedBudgetScope(int64_t budget) : saved_(TPDFGlyphOutlineCache::Shared().Budget()) {
    TPDFGlyphOutlineCache::Shared().SetBudget(budget);
  }
  ~SharedBudgetScope() { TPDFGlyphOutlineCache::Shared().SetBudget(saved_); }

private:
  int64_t saved_;
};

// A glyph of one contour of Points points, on- and off-curve by turns, on a
// zigzag whose steps need one and two bytes.
std::string ZigzagGlyph(int points) {
  std::vector<Point> contour;
  for (int i = 0; i < points; ++i) contour.push_back(Point{i * 3, (i % 7) * 150 - (i % 2) * 700, i % 3 != 1});
  return SimpleGlyph({contour});
}

// A font of Count glyphs that all draw the same program: loca entries go
// from the start of glyf to the end of a first copy and back to the start
// of the second (a glyph's length is the difference either way). Each index
// is still read and built as a glyph of its own.
std::string SharedProgramFont(int count, const std::string& program) {
  Bytes loca;
  for (int i = 0; i <= count; ++i) loca.U32(i % 2 ? static_cast<uint32_t>(program.size()) : 0);
  return Sfnt(0x00010000,
              {{"head", Head(2048, 1)}, {"maxp", Maxp(count)}, {"loca", loca.s}, {"glyf", program + program}});
}

TEST(GlyphOutlineCacheTest, LeastRecentlyUsedGoFirstWithinTheBudget) {
  const std::vector<uint8_t> hundred(100, 7);
  const int64_t each = TPDFGlyphOutlineCache::kEntryCost + 100;
  TPDFGlyphOutlineCache cache(3 * each);
  const uint64_t a = cache.NewFont(), b = cache.NewFont();
  EXPECT_NE(a, b);
  cache.Keep(a, 1, hundred);
  cache.Keep(a, 2, hundred);
  cache.Keep(b, 1, hundred);
  EXPECT_EQ(cache.Count(), 3u);
  EXPECT_EQ(cache.Bytes(), 3 * each);
  // Glyph 1 of font a is drawn again: glyph 2, drawn least lately, goes.
  const TPDFGlyphOutlineCache::TOutline found = cache.Find(a, 1);
  ASSERT_TRUE(found);
  EXPECT_EQ(found.Size, 100u);
  EXPECT_EQ(found.Data[99], 7);
  cache.Keep(b, 2, hundred);
  EXPECT_TRUE(cache.Find(a, 1));
  EXPECT_FALSE(cache.Find(a, 2));
  EXPECT_TRUE(cache.Find(b, 1));
  EXPECT_TRUE(cache.Find(b, 2));
  EXPECT_LE(cache.Bytes(), 3 * each);

  // An outline larger than the whole budget is handed back but not kept,
  // and lets nothing go.
  const std::vector<uint8_t> huge(static_cast<size_t>(4 * each), 1);
  const TPDFGlyphOutlineCache::TOutline given = cache.Keep(a, 9, huge);
  EXPECT_EQ(given.Size, huge.size());
  EXPECT_FALSE(cache.Find(a, 9));
  EXPECT_EQ(cache.Count(), 3u);

  // An outline handed out stays valid while the store lets it go.
  cache.ForgetFont(a);
  EXPECT_EQ(found.Data[0], 7);
  EXPECT_FALSE(cache.Find(a, 1));
  EXPECT_EQ(cache.Count(), 2u);
  EXPECT_EQ(cache.Bytes(), 2 * each);
  cache.SetBudget(each);
  EXPECT_EQ(cache.Count(), 1u);
  EXPECT_TRUE(cache.Find(b, 2));
  cache.Clear();
  EXPECT_EQ(cache.Bytes(), 0);
}

TEST(GlyphOutlineCacheTest, OutlinesBuiltAgainDrawTheSame) {
  // A simple glyph, a composite of it turned and scaled, and one nesting
  // that: their packed points go through the components' matrices.
  const std::string simple = ZigzagGlyph(40);
  const auto [glyf, loca] = GlyfAndLoca({simple, CompositeGlyph({{2 | 128, 0, 5, -7, {0.5, 0.25, -0.25, 0.75}},
                                                                  {2 | 8, 0, 300, 20, {1.5}}}),
                                         CompositeGlyph({{1 | 2, 1, 1000, -1000, {}}, {2, 0, 0, 0, {}}})});
  TPDFTrueTypeRasterizer2 r;
  r.TableReader->LoadFromString(
      Sfnt(0x00010000, {{"head", Head(2048, 1)}, {"maxp", Maxp(3)}, {"loca", loca}, {"glyf", glyf}}));
  const TPDFMatrix m{0.012, 0.001, -0.002, 0.011, 17.25, 30.5};
  std::vector<std::string> first;
  for (const char* key : {"GID:0", "GID:1", "GID:2"}) first.push_back(Calls(r, key, m));
  EXPECT_EQ(r.ShapesBuilt(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Calls(r, "GID:" + std::to_string(i), m), first[i]) << "kept " << i;
  EXPECT_EQ(r.ShapesBuilt(), 3);
  {
    // A store of no room keeps nothing: every glyph is built again.
    SharedBudgetScope none(0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Calls(r, "GID:" + std::to_string(i), m), first[i]) << "built again " << i;
    EXPECT_EQ(r.ShapesBuilt(), 6);
  }
}

TEST(GlyphOutlineCacheTest, FontsOfManyLargeGlyphsHoldNoMoreThanTheBudget) {
  // 8,000 glyphs of 600 points each, in two fonts: every one drawn, kept as
  // recorded paths and glyph records, would hold well over 100 MB.
  constexpr int kGlyphs = 8000;
  const std::string font = SharedProgramFont(kGlyphs, ZigzagGlyph(600));
  const int64_t before = enginecost::HeldBytes();
  int64_t most = 0;
  {
    TPDFTrueTypeRasterizer2 fonts[2];
    for (TPDFTrueTypeRasterizer2& r : fonts) r.TableReader->LoadFromString(font);
    const TPDFMatrix m{0.01, 0, 0, 0.01, 0, 0};
    for (int g = 0; g < kGlyphs; ++g) {
      for (TPDFTrueTypeRasterizer2& r : fonts) {
        CountingCanvas canvas;
        double x = 0, y = 0;
        ASSERT_TRUE(r.DrawGlyph(x, y, 0, "GID:" + std::to_string(g), m, canvas));
        if (g < 2) {
          EXPECT_GT(canvas.calls, 300);
        }
      }
      if (g % 500 == 0) most = std::max(most, enginecost::HeldBytes() - before);
    }
    most = std::max(most, enginecost::HeldBytes() - before);
    EXPECT_EQ(fonts[0].ShapesBuilt(), kGlyphs);
  }
  // The store's budget, the glyph each key named (8,000 keys a font) and
  // the fonts' own bytes.
  EXPECT_LT(most, TPDFGlyphOutlineCache::Shared().Budget() + (int64_t{4} << 20))
      << "held " << most / 1024 << " KiB";
  EXPECT_LE(TPDFGlyphOutlineCache::Shared().Bytes(), TPDFGlyphOutlineCache::Shared().Budget());
}

}  // namespace
