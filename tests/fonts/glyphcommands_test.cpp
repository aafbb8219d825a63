// Outline building: each command's effect on the path, a missing glyph,
// and outlines packed for keeping.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "CorvanPDFLibraryType1.h"
#include "type1_support.h"

using TStrings = std::vector<std::string>;

namespace {

const TPDFMatrix kIdentity{1, 0, 0, 1, 0, 0};

std::vector<std::string> Draw(TPDFType1Decoder& d, const std::string& key, bool& result) {
  type1test::TRecordingCanvas canvas;
  double x = 0, y = 0;
  result = d.DrawGlyph(x, y, 0, key, kIdentity, canvas);
  return canvas.Ops;
}

using C = TType1GlyphCommand;

struct TEntry {
  C Command;
  std::vector<double> Args;
};

TEST(GlyphCommands, EachCommand) {
  struct Case {
    const char* name;
    std::vector<TEntry> commands;
    TStrings path;  // what the canvas receives
    bool ended;
  } cases[] = {
      {"line and close",
       {{C::Hsbw, {50, 500}}, {C::RMoveTo, {0, 0}}, {C::RLineTo, {100, 0}}, {C::ClosePath, {}}, {C::EndChar, {}}},
       {"closePath", "moveTo 50.000000 0.000000", "lineTo 150.000000 0.000000", "closePath"},
       true},
      {"moves",
       {{C::Sbw, {10, 20, 500, 0}}, {C::RMoveTo, {0, 7}}, {C::HMoveTo, {5}}, {C::VMoveTo, {6}}, {C::RLineTo, {1, 1}}},
       {"closePath", "moveTo 10.000000 27.000000", "closePath", "moveTo 15.000000 27.000000", "closePath",
        "moveTo 15.000000 33.000000", "lineTo 16.000000 34.000000"},
       false},
      {"curves",
       {{C::RMoveTo, {0, 0}}, {C::RRCurveTo, {1, 2, 3, 4, 5, 6}}, {C::SetCurrentPoint, {100, 100}}, {C::RLineTo, {1, 0}}},
       {"closePath", "moveTo 0.000000 0.000000", "curveTo 1.000000 2.000000 4.000000 6.000000 9.000000 12.000000",
        "lineTo 101.000000 100.000000"},
       false},
      {"flex",
       {{C::RMoveTo, {0, 0}}, {C::Flex, {10, 0, -10, 5, 20, 5, 30, 0, 20, -5, 20, -5, 30, 0}}},
       {"closePath", "moveTo 0.000000 0.000000", "curveTo 0.000000 5.000000 20.000000 10.000000 50.000000 10.000000",
        "curveTo 70.000000 5.000000 90.000000 0.000000 120.000000 0.000000"},
       false},
      {"t2flex",
       {{C::RMoveTo, {0, 0}}, {C::T2Flex, {1, 0, 2, 20, 3, 0, 4, 0, 5, -20, 6, 0, 50}}},
       {"closePath", "moveTo 0.000000 0.000000", "curveTo 1.000000 0.000000 3.000000 20.000000 6.000000 20.000000",
        "curveTo 10.000000 20.000000 15.000000 0.000000 21.000000 0.000000"},
       false},
      // Missing arguments read as 0; hints and other entries draw nothing.
      {"ignored and missing",
       {{C::Other, {1, 2}}, {C::RMoveTo, {5}}, {C::RLineTo, {}}, {C::Other, {}}, {C::RLineTo, {0, 3}}},
       {"closePath", "moveTo 5.000000 0.000000", "lineTo 5.000000 0.000000", "lineTo 5.000000 3.000000"},
       false},
      // The side bearing point of an sbw base glyph carries the accent's
      // offset.
      {"accent after sbw",
       {{C::Sbw, {10, 20, 500, 0}}, {C::RMoveTo, {0, 0}}, {C::RLineTo, {1, 0}}, {C::EndChar, {}},
        {C::Seac, {5, 100, 200}}, {C::Hsbw, {77, 300}}, {C::RMoveTo, {1, 1}}, {C::RLineTo, {0, 1}}, {C::EndChar, {}}},
       {"closePath", "moveTo 10.000000 20.000000", "lineTo 11.000000 20.000000", "closePath",
        "moveTo 111.000000 221.000000", "lineTo 111.000000 222.000000"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TType1GlyphOutline outline;
    TType1OutlineBuilder builder(outline);
    for (const TEntry& e : c.commands) {
      double a[TType1OutlineBuilder::kMaxArguments] = {};
      std::copy(e.Args.begin(), e.Args.end(), a);
      builder.Add(e.Command, a);
    }
    type1test::TRecordingCanvas canvas;
    outline.Draw(canvas, kIdentity);
    EXPECT_EQ(canvas.Ops, c.path);
    EXPECT_EQ(outline.Ended, c.ended);
  }
}

TEST(GlyphCommands, MissingGlyph) {
  // No charstring: nothing is drawn, and the glyph stays missing when it
  // is drawn again, without its outline being looked for again.
  TPDFType1Decoder d;
  bool result = true;
  EXPECT_TRUE(Draw(d, "nothing", result).empty());
  EXPECT_FALSE(result);
  result = true;
  EXPECT_TRUE(Draw(d, "nothing", result).empty());
  EXPECT_FALSE(result);
  EXPECT_EQ(d.ShapesBuilt(), 1);
}

TEST(GlyphCommands, PackedOutlinesGiveBackTheirPoints) {
  // Whole numbers near and far, fractions a float holds and fractions it
  // does not, a negative zero and numbers that are not finite: every point
  // comes back bit for bit, and whole numbers take fewer bytes than others.
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    std::vector<double> values;
  } cases[] = {
      {"whole", {0, 0, 120, -35, 5000, 4999, -32768, 32767, 1e15, -1e15}},
      {"halves and quarters", {0.5, -0.25, 120, 7.75}},
      {"fractions of a charstring", {0.1, 1.0 / 3, 1e15 + 2, 2e15}},
      {"negative zero", {-0.0, 3}},
      {"not finite", {nan, inf, -inf, 1}},
      {"beyond a float", {1e300, -1e-300}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TType1GlyphOutline built;
    const std::vector<double>& v = c.values;
    for (size_t k = 0; k + 1 < v.size(); k += 2) {
      if (k == 0) built.MoveTo(v[k], v[k + 1]);
      else built.LineTo(v[k], v[k + 1]);
      if (k + 6 < v.size()) built.CurveTo(v[k], v[k + 1], v[k + 1], v[k], v[k + 1], v[k + 1]);
    }
    built.ClosePath();
    built.Ended = true;
    const TType1PackedOutline packed(built);
    const TType1GlyphOutline back = packed.Unpack();
    EXPECT_EQ(back.Kinds, built.Kinds);
    EXPECT_TRUE(back.Ended);
    EXPECT_TRUE(type1test::SameBits(back.Points, built.Points));
    type1test::TExactCanvas fromBuilt, fromPacked;
    const TPDFMatrix m{0.7, 0.1, -0.2, 0.9, 10.25, -3};
    built.Draw(fromBuilt, m);
    packed.Draw(fromPacked, m);
    EXPECT_TRUE(fromPacked == fromBuilt);
  }
  TType1GlyphOutline whole, fractions;
  for (int k = 0; k < 100; ++k) {
    whole.LineTo(k * 7, 500 - k * 3);
    fractions.LineTo(k * 7 + 0.1, 500 - k * 3);
  }
  EXPECT_LT(TType1PackedOutline(whole).Bytes() * 2, TType1PackedOutline(fractions).Bytes());
  // An empty outline packs to nothing and draws nothing.
  type1test::TExactCanvas empty;
  TType1PackedOutline(TType1GlyphOutline()).Draw(empty, kIdentity);
  EXPECT_TRUE(empty.Ops.empty());
}

}  // namespace
