// FreeType as the oracle of glyph outlines: every glyph of a font file
// drawn by the TrueType rasterizer and decomposed by FreeType, compared
// segment by segment in thousandths of an em.
#pragma once

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cmath>
#include <string>
#include <vector>

#include "CorvanPDFLibraryTrueTypeParser.h"
#include "CorvanPDFLibraryTrueTypeRasterizer.h"
#include "TestSupport.h"

namespace truetypetest {


struct OutlineSegment {
  char op;  // M L Q Z
  std::vector<double> v;
};

class SegmentCanvas : public TPDFGenericCanvas {
public:
  std::vector<OutlineSegment> segments;
  void NewPath() override {}
  void MoveTo(double X, double Y) override { segments.push_back({'M', {X, Y}}); }
  void LineTo(double X, double Y) override { segments.push_back({'L', {X, Y}}); }
  void CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3) override {
    segments.push_back({'C', {X1, Y1, X2, Y2, X3, Y3}});
  }
  void QuadCurveTo(double CX, double CY, double X, double Y) override { segments.push_back({'Q', {CX, CY, X, Y}}); }
  void ClosePath() override { segments.push_back({'Z', {}}); }
  void Stroke() override {}
  void Fill() override {}
  void FillAndStroke() override {}
  void DrawImage(TGraphic*, double, double, double, double, double, double) override {}
};

// FreeType's decomposition, scaled to thousandths, with each contour's
// closing line dropped and a Z in its place.
struct FreeTypeOutline {
  double scale = 1;
  std::vector<OutlineSegment> segments;
  double startX = 0, startY = 0;
  bool open = false;

  void Close() {
    if (!open) return;
    if (!segments.empty() && segments.back().op == 'L' && segments.back().v[0] == startX &&
        segments.back().v[1] == startY)
      segments.pop_back();
    segments.push_back({'Z', {}});
    open = false;
  }
  static FreeTypeOutline& Of(void* user) { return *static_cast<FreeTypeOutline*>(user); }
  static int Move(const FT_Vector* to, void* user) {
    auto& o = Of(user);
    o.Close();
    o.startX = to->x * o.scale;
    o.startY = to->y * o.scale;
    o.segments.push_back({'M', {o.startX, o.startY}});
    o.open = true;
    return 0;
  }
  static int Line(const FT_Vector* to, void* user) {
    auto& o = Of(user);
    o.segments.push_back({'L', {to->x * o.scale, to->y * o.scale}});
    return 0;
  }
  static int Conic(const FT_Vector* c, const FT_Vector* to, void* user) {
    auto& o = Of(user);
    o.segments.push_back({'Q', {c->x * o.scale, c->y * o.scale, to->x * o.scale, to->y * o.scale}});
    return 0;
  }
  static int Cubic(const FT_Vector*, const FT_Vector*, const FT_Vector*, void* user) {
    Of(user).segments.push_back({'C', {}});
    return 0;
  }
};

inline std::string Describe(const std::vector<OutlineSegment>& s) {
  std::string out;
  for (const OutlineSegment& g : s) {
    out += g.op;
    for (double v : g.v) out += " " + std::to_string(v);
    out += "|";
  }
  return out.substr(0, 600);
}

// Compares the outlines of every glyph of the font file at path.
inline void CompareOutlines(FT_Library library, const std::string& path) {
  FT_Face face;
  ASSERT_EQ(FT_New_Face(library, path.c_str(), 0, &face), 0);
  TPDFTrueTypeRasterizer2 r;
  r.TableReader->LoadFromString(testsupport::ReadFileBytes(path));
  ASSERT_EQ(r.TableReader->GlyphCount(), face->num_glyphs);
  const double scale = 1000.0 / face->units_per_EM;

  int compared = 0, skipped = 0, faults = 0;
  for (int32_t gid = 0; gid < face->num_glyphs && faults < 5; ++gid) {
    ASSERT_EQ(FT_Load_Glyph(face, static_cast<FT_UInt>(gid), FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP), 0);
    const FT_Outline& outline = face->glyph->outline;
    // A contour that both starts and ends off-curve begins at the
    // midpoint there; here it begins at its last point. Such glyphs are
    // left out of the comparison.
    bool offStart = false;
    for (int c = 0, first = 0; c < outline.n_contours; first = outline.contours[c] + 1, ++c) {
      const int last = outline.contours[c];
      offStart |= FT_CURVE_TAG(outline.tags[first]) != FT_CURVE_TAG_ON &&
                  FT_CURVE_TAG(outline.tags[last]) != FT_CURVE_TAG_ON;
    }
    if (offStart) {
      ++skipped;
      continue;
    }
    FreeTypeOutline want;
    want.scale = scale;
    FT_Outline_Funcs funcs{&FreeTypeOutline::Move, &FreeTypeOutline::Line, &FreeTypeOutline::Conic,
                           &FreeTypeOutline::Cubic, 0, 0};
    ASSERT_EQ(FT_Outline_Decompose(const_cast<FT_Outline*>(&outline), &funcs, &want), 0);
    want.Close();

    SegmentCanvas got;
    double x = 0, y = 0;
    ASSERT_TRUE(r.DrawGlyph(x, y, 0, "GID:" + std::to_string(gid), TPDFMatrix{1, 0, 0, 1, 0, 0}, got));
    // A contour whose first point is off-curve ends here with an explicit
    // line back to its start, where FreeType closes it.
    for (size_t i = 1; i < got.segments.size(); ++i) {
      if (got.segments[i].op != 'Z' || got.segments[i - 1].op != 'L') continue;
      size_t m = i - 1;
      while (m > 0 && got.segments[m].op != 'M') --m;
      if (got.segments[i - 1].v == got.segments[m].v) got.segments.erase(got.segments.begin() + static_cast<long>(i - 1));
    }
    // FreeType may move an unhinted outline sideways by a font unit to
    // meet the hmtx side bearing; the glyph's own coordinates are kept
    // here.
    if (!got.segments.empty() && !want.segments.empty()) {
      const double shift = want.segments[0].v[0] - got.segments[0].v[0];
      if (std::fabs(shift) <= 1.01 * scale)
        for (OutlineSegment& s : want.segments)
          for (size_t k = 0; k < s.v.size(); k += 2) s.v[k] -= shift;
    }
    bool same = got.segments.size() == want.segments.size();
    for (size_t i = 0; same && i < got.segments.size(); ++i) {
      same = got.segments[i].op == want.segments[i].op && got.segments[i].v.size() == want.segments[i].v.size();
      // FreeType halves integer font units when it makes midpoints.
      for (size_t k = 0; same && k < got.segments[i].v.size(); ++k)
        same = std::fabs(got.segments[i].v[k] - want.segments[i].v[k]) <= 0.6 * scale;
    }
    if (!same) {
      ++faults;
      ADD_FAILURE() << "glyph " << gid << "\n ours:     " << Describe(got.segments)
                    << "\n FreeType: " << Describe(want.segments);
    }
    ++compared;
  }
  EXPECT_GT(compared, 9 * face->num_glyphs / 10) << skipped << " skipped";
  FT_Done_Face(face);
}

}  // namespace truetypetest
