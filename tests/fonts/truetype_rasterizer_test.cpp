// The TrueType rasterizer on fonts built byte by byte: how glyph keys find
// glyphs, the quadratic outline of a contour, composite glyphs, the shape
// cache, and hostile composites.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "CorvanPDFLibraryExtra_Lists.h"
#include "CorvanPDFLibraryTrueTypeParser.h"
#include "CorvanPDFLibraryTrueTypeRasterizer.h"
#include "Rtl.h"
#include "Canvas.h"
#include "RecordingCanvas.h"
#include "TestSupport.h"
#include "truetype_font_builder.h"

namespace {

using namespace truetypetest;

// Path construction written as M, L, C, Q and Z.
struct RecordingCanvas : testsupport::RecordingCanvas {
  RecordingCanvas() : testsupport::RecordingCanvas(true) {}
};

// Entries run a, b, c, d, e, f, and the last two are the translation, as the {2, 0, 0, 2, 100, 0}
// case further down shows by adding 100 to x.
const TPDFMatrix kIdentity{1, 0, 0, 1, 0, 0};

// Installs a small glyph list for the duration of a test.
class GlyphListScope {
public:
  // Swaps the global name lookups for five fixed names, so how keys resolve depends only on this
  // table and not on the full glyph list.
  GlyphListScope() {
    // Saved before anything is replaced, so the destructor can put back exactly what was there.
    saved_ = GlyphNameLookups();
    // Captured by copy into both lambdas, so they stay valid after the constructor returns.
    const std::map<std::string, uint16_t> names = {{"A", 0x41}, {"B", 0x42}, {"C", 0x43}, {"space", 0x20},
                                                   {"Euro", 0x20AC}};
    auto& l = GlyphNameLookups();
    // An unknown name gives 0, which the lookups treat as no code point.
    l.GlyphNameToUnicode = [names](const std::string& n) -> uint16_t {
      auto it = names.find(n);
      return it == names.end() ? 0 : it->second;
    };
    // A linear scan; on a miss n keeps whatever the caller put in it, as the default lookup
    // checked at the end of the file also does.
    l.UnicodeToGlyphName = [names](uint16_t u, std::string& n) {
      for (const auto& [name, value] : names)
        if (value == u) {
          n = name;
          return true;
        }
      return false;
    };
    // Euro has no code here, so a Macintosh subtable cannot find it; A, B, C and space keep their
    // ASCII numbers.
    l.MacRomanCode = [](const std::string& n) -> int32_t {
      return n == "A" ? 65 : n == "B" ? 66 : n == "C" ? 67 : n == "Euro" ? -1 : n == "space" ? 32 : -1;
    };
    // Only CID 34 maps, to 2; in a non-symbolic font "CID:34" still resolves to -1.
    l.CIDUnicode = [](int32_t cid) -> int32_t { return cid == 34 ? 2 : -1; };
  }
  // Restoring here leaves the global lookups unchanged for tests that run after this one.
  ~GlyphListScope() { GlyphNameLookups() = saved_; }

private:
  TPDFGlyphNameLookups saved_;
};

// Glyph i is a square of side 10 * (i + 1), so the drawn outline tells
// which glyph a key found.
std::string Square(int i) {
  // Glyph 0 is 10 units on a side, glyph 3 is 40.
  const int s = 10 * (i + 1);
  // One contour of four on-curve points, so the drawn outline is one M, three L and a Z.
  return SimpleGlyph({{{0, 0, true}, {s, 0, true}, {s, s, true}, {0, s, true}}});
}

// What Draw records for Square(i) placed at (x, y) under the identity matrix at 1000 units per em.
std::string SquareOutline(int i, double x = 0, double y = 0) {
  const double s = 10 * (i + 1);
  char buf[160];
  // Uses the same "|" separators as Joined, so the two strings compare directly.
  snprintf(buf, sizeof buf, "M %g %g|L %g %g|L %g %g|L %g %g|Z", x, y, x + s, y, x + s, y + s, x, y + s);
  return buf;
}

std::string Joined(const std::vector<std::string>& calls) {
  std::string s;
  // The separator goes only between calls, so no calls give "" and a single call gives just that
  // call.
  for (const std::string& c : calls) s += (s.empty() ? "" : "|") + c;
  return s;
}

// Glyph i is Square(i), and 1000 units per em makes the drawn numbers equal font units; the extra
// tables come after the four required ones.
std::string FontWith(int glyphs, const std::vector<Table>& extra) {
  std::vector<std::string> programs;
  for (int i = 0; i < glyphs; ++i) programs.push_back(Square(i));
  const auto [glyf, loca] = GlyfAndLoca(programs);
  std::vector<Table> tables = {{"head", Head(1000, 1)}, {"maxp", Maxp(glyphs)}, {"loca", loca}, {"glyf", glyf}};
  tables.insert(tables.end(), extra.begin(), extra.end());
  return Sfnt(0x00010000, tables);
}

// A fresh canvas for each call, so the string holds only this glyph; found, when given, receives
// DrawGlyph's result.
std::string Draw(TPDFTrueTypeRasterizer2& r, const std::string& key, double x = 0, double y = 0,
                 const TPDFMatrix& m = kIdentity, bool* found = nullptr) {
  RecordingCanvas canvas;
  const bool ok = r.DrawGlyph(x, y, 0, key, m, canvas);
  if (found) *found = ok;
  return Joined(canvas.calls);
}

TEST(TrueTypeRasterizerTest, KeysFindGlyphsInOrder) {
  GlyphListScope glyphList;
  // Glyphs 0..9. (3, 1): A->1, B->2, U+261E->3, Euro->9. post names: glyph 4
  // "triangle", 5 "A" (found only when cmap fails), 6 "Euro". (1, 0) format
  // 0: C (67) -> 7.
  const std::string unicode = Format4({{0x41, 0x42, -0x40, 0}, {0x20AC, 0x20AC, 9 - 0x20AC, 0}, {0x261E, 0x261E, 3 - 0x261E, 0},
                                       {0xFFFF, 0xFFFF, 1, 0}},
                                      {});
  // The Format4 segment {0x41, 0x42, -0x40, 0} adds -0x40, so A (0x41) maps to 1 and B to 2. Post2
  // indices below 258 are standard Macintosh names, 36 being A; indices from 258 up pick from the
  // list, so glyph 4 gets 261, "triangle", and glyph 6 gets 262, "Euro".
  const std::string font =
      FontWith(10, {{"cmap", Cmap({{1, 0, Format0({{67, 7}})}, {3, 1, unicode}})},
                    {"post", Post2({0, 258, 259, 260, 261, 36, 262, 263, 264, 265}, {"n1", "n2", "n3", "triangle", "Euro", "n7", "n8", "n9"})}});
  struct Case {
    const char* key;
    int glyph;  // -1: nothing drawn
  };
  // A resolves to 1 through cmap and not to 5 through post, and Euro to 9 and not to 6. GID keys
  // without digits read as 0. a12 reaches 3 through its dingbat code U+261E, while a1's code is
  // not in cmap. CID keys find nothing in a non-symbolic font.
  const Case cases[] = {
      {"GID:0", 0},      {"GID:8", 8},        {"GID:x", 0},      {"GID:", 0},       {"GID:99", -1},
      {"U+0041", 1},     {"U+0042", 2},       {"U+00411", 1},    {"U+zz", -1},      {"PS:triangle", 4},
      {"PS:nothing", -1}, {"PS:", -1},        {"A", 1},          {"Euro", 9},       {"C", 7},
      {"triangle", 4},   {"a12", 3},          {"a1", -1},        {"uni0042", 2},    {"uni261E", 3},
      {"uni12345678", -1}, {"alpha", -1},     {"", -1},          {"CID:65", -1},
  };
  TPDFTrueTypeRasterizer2 r;
  r.TableReader->LoadFromString(font);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const int32_t g = r.ResolveGlyphIndex(c.key);
    if (c.glyph >= 0)
      EXPECT_EQ(g, c.glyph);
    else
      EXPECT_TRUE(g == -1 || g >= 10) << g;
    bool found = false;
    EXPECT_EQ(Draw(r, c.key, 0, 0, kIdentity, &found), c.glyph < 0 ? "" : SquareOutline(c.glyph));
    // DrawGlyph returns true even for keys that draw nothing; only the glyphless fonts below make
    // it return false.
    EXPECT_TRUE(found);
  }
}

TEST(TrueTypeRasterizerTest, WithoutUnicodeSubtableNamesComeFromPost) {
  GlyphListScope glyphList;
  // No (3, 1): "U+0041" and "uni0041" go through the glyph name A of post.
  const std::string font = FontWith(3, {{"cmap", Cmap({{3, 0, Format6(0xF020, {0, 0, 1})}})},
                                        {"post", Post2({0, 258, 36}, {"x"})}});
  TPDFTrueTypeRasterizer2 r;
  r.TableReader->LoadFromString(font);
  EXPECT_EQ(r.ResolveGlyphIndex("U+0041"), 2);
  EXPECT_EQ(r.ResolveGlyphIndex("uni0041"), 2);
  EXPECT_EQ(r.ResolveGlyphIndex("U+0042"), -1);
  // Not symbolic: "CID:" keys do not look at (3, 0).
  EXPECT_EQ(r.ResolveGlyphIndex("CID:34"), -1);

  // A Unicode-platform subtable serves as the Unicode one.
  TPDFTrueTypeRasterizer2 u;
  // Format6 starting at 0x41 under platform 0, encoding 3: A goes to 2 and B to 1.
  u.TableReader->LoadFromString(FontWith(3, {{"cmap", Cmap({{0, 3, Format6(0x41, {2, 1})}})}}));
  EXPECT_EQ(u.ResolveGlyphIndex("U+0041"), 2);
  // The name B goes through the glyph list to U+0042 and then through the platform-0 subtable.
  EXPECT_EQ(u.ResolveGlyphIndex("B"), 1);
  EXPECT_EQ(u.ResolveGlyphIndex("uni0042"), 1);
}

TEST(TrueTypeRasterizerTest, WithoutUnicodeSubtableNamesGoThroughTheSubtableThereIs) {
  GlyphListScope glyphList;
  // A Macintosh subtable of fewer than 256 codes: A (65) -> 2, B -> 1.
  TPDFTrueTypeRasterizer2 mac;
  // Two codes starting at 65: A goes to 2 and B to 1, and the names reach them through
  // MacRomanCode.
  mac.TableReader->LoadFromString(FontWith(3, {{"cmap", Cmap({{1, 0, Format6(0x41, {2, 1})}})}}));
  EXPECT_EQ(mac.ResolveGlyphIndex("A"), 2);
  EXPECT_EQ(mac.ResolveGlyphIndex("B"), 1);
  // C is 67, past the subtable's two codes.
  EXPECT_EQ(mac.ResolveGlyphIndex("C"), -1);
  // Only a symbol subtable, in a font not flagged symbolic: F041 -> 2.
  TPDFTrueTypeRasterizer2 symbol;
  // F041 goes to 2 and F042 to 1, so A and B find their glyphs here although the font is not
  // flagged symbolic.
  symbol.TableReader->LoadFromString(FontWith(3, {{"cmap", Cmap({{3, 0, Format6(0xF041, {2, 1})}})}}));
  EXPECT_EQ(symbol.ResolveGlyphIndex("A"), 2);
  EXPECT_EQ(symbol.ResolveGlyphIndex("B"), 1);
  EXPECT_EQ(symbol.ResolveGlyphIndex("C"), -1);
  // With a Unicode subtable the Macintosh one serves only at 256 codes.
  TPDFTrueTypeRasterizer2 both;
  both.TableReader->LoadFromString(FontWith(
      3, {{"cmap", Cmap({{1, 0, Format6(0x41, {2, 1})}, {3, 1, Format4({{0xFFFF, 0xFFFF, 1, 0}}, {})}})}}));
  // The (3, 1) subtable holds only its FFFF end entry, so A is found nowhere.
  EXPECT_EQ(both.ResolveGlyphIndex("A"), -1);
}

TEST(TrueTypeRasterizerTest, SymbolicFontsMatchTheLowByteOfCodes) {
  // 224 entries cover F020 through F0FF.
  std::vector<int> glyphs(224, 0);
  // Index 0x21 is code F041, whose low byte, 65, is what "CID:65" asks for.
  glyphs[0x41 - 0x20] = 2;
  glyphs[0x42 - 0x20] = 1;
  struct Case {
    const char* name;
    std::vector<Subtable> subtables;
    const char* key;
    int glyph;
  };
  // In "(3, 1) last", 0x141 has low byte 0x41, so CID 65 finds glyph 1 there. Code 300 finds
  // nothing. "CID:x" reads as 0, so F000 gives glyph 2.
  const Case cases[] = {
      {"(3, 0) codes F020-F0FF", {{3, 0, Format6(0xF020, glyphs)}}, "CID:65", 2},
      {"(3, 0) before (1, 0)", {{1, 0, Format0({{65, 1}})}, {3, 0, Format6(0xF020, glyphs)}}, "CID:65", 2},
      {"(1, 0) when (3, 0) lacks it", {{1, 0, Format0({{66, 2}})}, {3, 0, Format6(0xF041, {0})}}, "CID:66", 2},
      {"(3, 1) last", {{3, 1, Format6(0x141, {1})}}, "CID:65", 1},
      {"a first match of glyph 0 counts", {{3, 0, Format6(0xF041, {0, 1})}}, "CID:65", 0},
      {"no code", {{3, 0, Format6(0xF020, glyphs)}}, "CID:300", -1},
      {"not a number reads as code 0", {{3, 0, Format6(0xF000, {2})}}, "CID:x", 2},
      // A font whose only subtable is of the Unicode platform: it stands
      // for (3, 1).
      {"(0, 0) alone", {{0, 0, Format0({{65, 1}})}}, "CID:65", 1},
      {"(0, 3) alone", {{0, 3, Format6(0x41, {2})}}, "CID:65", 2},
      {"(3, 1) before (0, 3)", {{0, 3, Format6(0x41, {2})}, {3, 1, Format6(0x41, {1})}}, "CID:65", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPDFTrueTypeRasterizer2 r;
    // The flag value 4 is what sets IsSymbolicFont; 32 alone leaves it 0, as the end of the test
    // checks.
    r.SetSymbolicFlag(4 | 32);
    EXPECT_EQ(r.IsSymbolicFont, 1);
    r.TableReader->LoadFromString(FontWith(3, {{"cmap", Cmap(c.subtables)}}));
    EXPECT_EQ(r.ResolveGlyphIndex(c.key), c.glyph);
  }
  TPDFTrueTypeRasterizer2 r;
  r.SetSymbolicFlag(32);
  EXPECT_EQ(r.IsSymbolicFont, 0);
}

TEST(TrueTypeRasterizerTest, QuadraticContours) {
  struct Case {
    const char* name;
    std::vector<std::vector<Point>> contours;
    const char* outline;
  };
  // Between (0, 100) and (100, 200) the implied on-curve point is their midpoint, (50, 150).
  // Off-curve points at the end curve back to the first point, and a leading off-curve point makes
  // the contour start at the last point.
  const Case cases[] = {
      {"one off-curve point between on-curve points",
       {{{0, 0, true}, {100, 200, false}, {200, 0, true}}},
       "M 0 0|Q 100 200 200 0|Z"},
      {"two off-curve points meet at their midpoint",
       {{{0, 0, true}, {0, 100, false}, {100, 200, false}, {200, 200, true}}},
       "M 0 0|Q 0 100 50 150|Q 100 200 200 200|Z"},
      {"off-curve points before the close end at the start",
       {{{0, 0, true}, {100, 0, true}, {100, 100, false}, {0, 100, false}}},
       "M 0 0|L 100 0|Q 100 100 50 100|Q 0 100 0 0|Z"},
      {"first point off-curve starts at the last point",
       {{{0, 100, false}, {100, 100, true}, {100, 0, true}, {0, 0, true}}},
       "M 0 0|Q 0 100 100 100|L 100 0|L 0 0|Z"},
      {"two contours",
       {{{0, 0, true}, {10, 0, true}, {10, 10, true}}, {{20, 20, true}, {30, 20, true}, {30, 30, false}}},
       "M 0 0|L 10 0|L 10 10|Z|M 20 20|L 30 20|Q 30 30 20 20|Z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [glyf, loca] = GlyfAndLoca({SimpleGlyph(c.contours)});
    TPDFTrueTypeRasterizer2 r;
    // 2000 units per em: the outline comes out halved, in thousandths.
    r.TableReader->LoadFromString(Sfnt(0x00010000, {{"head", Head(2000, 1)}, {"maxp", Maxp(1)}, {"loca", loca}, {"glyf", glyf}}));
    // The matrix's 2 undoes the halving, so the recorded numbers equal the font units given in
    // each case.
    EXPECT_EQ(Draw(r, "GID:0", 0, 0, TPDFMatrix{2, 0, 0, 2, 0, 0}), c.outline);
  }
}

TEST(TrueTypeRasterizerTest, OutlinesAreBuiltOnceAndReplayedAtTheNewPlace) {
  TPDFTrueTypeRasterizer2 r;
  r.TableReader->LoadFromString(FontWith(2, {}));
  // The first draw builds Square(1), side 20, and places it at x = 5.
  EXPECT_EQ(Draw(r, "GID:1", 5, 0), SquareOutline(1, 5, 0));
  // Translation first, then the matrix.
  EXPECT_EQ(Draw(r, "GID:1", 1, 2, TPDFMatrix{2, 0, 0, 2, 100, 0}), "M 102 4|L 142 4|L 142 44|L 102 44|Z");
  // Both draws replayed the one shape built for glyph 1.
  EXPECT_EQ(r.ShapesBuilt(), 1);
  // A key that finds nothing draws nothing, and is not looked for again.
  for (int pass = 0; pass < 2; ++pass) EXPECT_EQ(Draw(r, "PS:none"), "") << pass;
  // The failed key adds one built shape, and the second pass reuses it.
  EXPECT_EQ(r.ShapesBuilt(), 2);
}

TEST(TrueTypeRasterizerTest, FontsWithoutGlyphsDrawNothing) {
  // Empty bytes, a "ttcf" collection header followed by 40 zero bytes, and a font with zero
  // glyphs.
  for (const std::string& data : {std::string(), Bytes().Tag("ttcf").Zeros(40).s, FontWith(0, {})}) {
    TPDFTrueTypeRasterizer2 r;
    r.TableReader->LoadFromString(data);
    bool found = true;
    EXPECT_EQ(Draw(r, "GID:0", 0, 0, kIdentity, &found), "");
    EXPECT_FALSE(found);
    // ShapesBuilt stays 0 here, whereas a failed key in a font that has glyphs counts as one.
    EXPECT_EQ(r.ShapesBuilt(), 0);
  }
}

TEST(TrueTypeRasterizerTest, CompositeGlyphs) {
  struct Case {
    const char* name;
    std::vector<Component> components;
    const char* outline;
  };
  // Flags are TrueType component flags: 1 word arguments, 2 arguments as x, y offsets, 8 one
  // scale, 64 separate x and y scales, 128 a two-by-two matrix. Scale 0.5 on Square(0)'s side of
  // 10 gives 5, and offset 100 gives 100 to 105. In the turn, (10, 0) becomes (0, 10) and then (5,
  // 15) after the offset. Flags 0 apply no offset. Offset 1000 needs word arguments.
  const Case cases[] = {
      {"one scale with offsets",
       {{1 | 2 | 8, 0, 100, 0, {0.5}}, {2 | 8, 1, -10, 20, {0.5}}},
       "M 100 0|L 105 0|L 105 5|L 100 5|Z|M -10 20|L 0 20|L 0 30|L -10 30|Z"},
      {"x and y scale",
       {{2 | 64, 0, 0, 0, {1.5, 0.5}}},
       "M 0 0|L 15 0|L 15 5|L 0 5|Z"},
      {"two by two turns the component",
       {{2 | 128, 0, 5, 5, {0, 1, -1, 0}}},
       "M 5 5|L 5 15|L -5 15|L -5 5|Z"},
      {"point-matching arguments are ignored",
       {{0, 0, 3, 4, {}}},
       "M 0 0|L 10 0|L 10 10|L 0 10|Z"},
      {"nested composite",
       {{1 | 2, 3, 1000, 0, {}}},
       "M 1000 0|L 1010 0|L 1010 10|L 1000 10|Z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Glyph 3 is a composite of glyph 0 at the origin, used by the nested case.
    const auto [glyf, loca] = GlyfAndLoca({Square(0), Square(1), CompositeGlyph(c.components),
                                           CompositeGlyph({{2, 0, 0, 0, {}}})});
    TPDFTrueTypeRasterizer2 r;
    r.TableReader->LoadFromString(Sfnt(0x00010000, {{"head", Head(1000, 1)}, {"maxp", Maxp(4)}, {"loca", loca}, {"glyf", glyf}}));
    EXPECT_EQ(Draw(r, "GID:2"), c.outline);
  }
}

TEST(TrueTypeRasterizerTest, HostileCompositesStayBounded) {
  // Glyph 1 refers to itself and to glyph 2, which refers back to 1; glyph 3
  // fans out to 8 copies of glyph 4, which fans out to 8 copies of 5 ...
  // ten levels deep: a billion squares.
  std::vector<std::string> programs = {Square(0), CompositeGlyph({{2, 1, 0, 0, {}}, {2, 2, 0, 0, {}}, {2, 0, 0, 0, {}}}),
                                       CompositeGlyph({{2, 1, 0, 0, {}}, {2, 0, 5, 0, {}}})};
  // Glyph 3 + level holds eight copies of glyph 4 + level, each shifted 1 in x; glyph 12 points at
  // glyph 13, the square added after the loop.
  for (int level = 0; level < 10; ++level)
    programs.push_back(CompositeGlyph(std::vector<Component>(8, Component{2, 4 + level, 1, 0, {}})));
  programs.push_back(Square(0));
  const auto [glyf, loca] = GlyfAndLoca(programs);
  const int n = static_cast<int>(programs.size());
  TPDFTrueTypeRasterizer2 r;
  r.TableReader->LoadFromString(Sfnt(0x00010000, {{"head", Head(1000, 1)}, {"maxp", Maxp(n)}, {"loca", loca}, {"glyf", glyf}}));
  // Components that refer to a glyph being walked are left out.
  EXPECT_EQ(Draw(r, "GID:1"), SquareOutline(0, 5, 0) + "|" + SquareOutline(0));
  // For glyph 2, glyph 1 inside it drops both 1 and 2 and leaves its square at the origin, and
  // then glyph 2's own square comes at (5, 0).
  EXPECT_EQ(Draw(r, "GID:2"), SquareOutline(0) + "|" + SquareOutline(0, 5, 0));
  RecordingCanvas canvas;
  double x = 0, y = 0;
  EXPECT_TRUE(r.DrawGlyph(x, y, 0, "GID:3", kIdentity, canvas));
  // More than 1000 calls but no more than kMaxGlyphCommands, although the tree holds 8^10 squares.
  EXPECT_GT(canvas.calls.size(), 1000u);
  EXPECT_LE(static_cast<int64_t>(canvas.calls.size()), TPDFTrueTypeRasterizer2::kMaxGlyphCommands);
}

TEST(TrueTypeRasterizerTest, ZeroUnitsPerEmRaises) {
  const auto [glyf, loca] = GlyfAndLoca({Square(0)});
  TPDFTrueTypeRasterizer2 r;
  // Head's first argument is units per em, here 0.
  r.TableReader->LoadFromString(Sfnt(0x00010000, {{"head", Head(0, 1)}, {"maxp", Maxp(1)}, {"loca", loca}, {"glyf", glyf}}));
  double x = 0, y = 0;
  RecordingCanvas canvas;
  // Loading accepts the font; the division by units per em fails only once a glyph is drawn.
  EXPECT_THROW(r.DrawGlyph(x, y, 0, "GID:0", kIdentity, canvas), EZeroDivide);
}

TEST(TrueTypeRasterizerTest, WidthsFromNames) {
  GlyphListScope glyphList;
  // hmtx gives glyphs 0, 1 and 2 the advances 100, 200 and 300, and post names them .notdef (index
  // 0), A (36) and "named". With no cmap, names go through post.
  const std::string font = FontWith(3, {{"hhea", Hhea(3)},
                                        {"hmtx", Hmtx({100, 200, 300})},
                                        {"post", Post2({0, 36, 258}, {"named"})}});
  TPDFTrueTypeRasterizer2 r;
  r.TableReader->LoadFromString(font);
  std::array<std::string, 256> names;
  std::array<double, 256> widths;
  // -1 marks a width that FillWidthsFromNames left alone.
  widths.fill(-1);
  names[0] = ".notdef";
  names[65] = "A";
  names[66] = "named";
  names[67] = "notinthefont";
  r.FillWidthsFromNames(names, widths);
  EXPECT_EQ(widths[0], 100);
  EXPECT_EQ(widths[1], -1);  // codes without a name keep their width
  EXPECT_EQ(widths[65], 200);
  EXPECT_EQ(widths[66], 300);
  // A name the font does not hold keeps the width the code had, rather than
  // the width of some glyph picked by the code's number.
  EXPECT_EQ(widths[67], -1);
  // Codes 34 and 35 have no name; the scope's CIDUnicode maps 34 to 2, and its width still stays
  // -1.
  EXPECT_EQ(widths[34], -1);
  EXPECT_EQ(widths[35], -1);
}

TEST(TrueTypeRasterizerTest, DingbatNames) {
  struct Case {
    const char* name;
    uint16_t unicode;
  };
  // a80, a113, a159 and a207 map to 0, like the malformed names.
  for (const Case& c : {Case{"a1", 0x2701}, Case{"a2", 0x2702}, Case{"a12", 0x261E}, Case{"a70", 0x274B},
                        Case{"a80", 0}, Case{"a113", 0}, Case{"a159", 0}, Case{"a120", 0x2460}, Case{"a158", 0x2792},
                        Case{"a206", 0xF8DF}, Case{"a207", 0}, Case{"a01", 0}, Case{"a", 0}, Case{"alpha", 0},
                        Case{"a-1", 0}})
    EXPECT_EQ(DingbatNameToUnicode(c.name), c.unicode) << c.name;
  int named = 0;
  // Exactly 200 of a1 through a300 map to a nonzero code.
  for (int i = 1; i <= 300; ++i) named += DingbatNameToUnicode("a" + std::to_string(i)) != 0;
  EXPECT_EQ(named, 200);
}

}  // namespace

namespace {

TEST(TrueTypeRasterizerTest, InstalledFontsAreReadThroughTheSelectedFace) {
  struct Case {
    const char* name;
    uint8_t style;
    const char* file;
    bool cff;
  };
  const Case cases[] = {
      {"Arial", 0, "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf", false},
      {"Arial", fsBold | fsItalic, "/usr/share/fonts/truetype/liberation/LiberationSans-BoldItalic.ttf", false},
      {"Times New Roman", fsBold, "/usr/share/fonts/truetype/liberation/LiberationSerif-Bold.ttf", false},
      {"Nimbus Sans", 0, "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string bytes = testsupport::ReadFileBytes(c.file);
    // An ASSERT inside the loop ends the whole test at the first missing file.
    ASSERT_FALSE(bytes.empty()) << "font package missing";
    TPDFTrueTypeParser want;
    want.LoadFromString(bytes);
    TPDFTrueTypeRasterizer2 r;
    r.InstalledFont().Name = c.name;
    r.InstalledFont().Style = c.style;
    r.LoadInstalledFont();
    // Read through TableReader at BaseOffset 0, the face gives the same glyph count as a parser
    // loaded from the file's bytes.
    EXPECT_EQ(r.TableReader->GlyphCount(), want.GlyphCount());
    EXPECT_EQ(r.TableReader->BaseOffset, 0);
    EXPECT_EQ(r.CFFOutlines, c.cff ? 1 : 0);
    // Only CFF faces keep their bytes in InstalledFontBytes; TrueType faces leave it empty.
    EXPECT_EQ(r.InstalledFontBytes == bytes, c.cff);
    EXPECT_EQ(r.InstalledFontBytes.empty(), !c.cff);
    // Widths and drawing are checked only for TrueType faces.
    if (c.cff) continue;
    std::array<std::string, 256> names;
    std::array<double, 256> widths{};
    names[65] = "A";
    names[97] = "a";
    r.FillWidthsFromNames(names, widths);
    EXPECT_EQ(widths[65], want.GetAdvanceWidth(want.FindGlyphName("A")));
    EXPECT_EQ(widths[97], want.GetAdvanceWidth(want.FindGlyphName("a")));
    // Different widths for A and a show that two distinct glyphs were found rather than one
    // default.
    EXPECT_NE(widths[65], widths[97]);
    RecordingCanvas canvas;
    double x = 0, y = 0;
    EXPECT_TRUE(r.DrawGlyph(x, y, 0, "PS:A", kIdentity, canvas));
    // More than five calls means a real outline and not an empty path.
    EXPECT_GT(canvas.calls.size(), 5u);
  }
}

}  // namespace

// Without a test's own table the keys go through the glyph list and the
// built-in encodings.
TEST(TrueTypeGlyphKeys, DefaultLookupsUseTheGlyphList) {
  // No GlyphListScope is active here, so these are the built-in lookups.
  const auto& l = GlyphNameLookups();
  EXPECT_EQ(l.GlyphNameToUnicode("Aacute"), 0xC1);
  EXPECT_EQ(l.GlyphNameToUnicode("no-such-glyph"), 0);
  std::string name = "kept";
  EXPECT_TRUE(l.UnicodeToGlyphName(0x20AC, name));
  EXPECT_EQ(name, "Euro");
  name = "kept";
  // On a miss the name is left as it was.
  EXPECT_FALSE(l.UnicodeToGlyphName(0xE000, name));
  EXPECT_EQ(name, "kept");
  EXPECT_EQ(l.MacRomanCode("Aacute"), 0xE7);  // MacRoman's code for it
  EXPECT_EQ(l.MacRomanCode("A"), 0x41);
  // uni names have no MacRoman code.
  EXPECT_EQ(l.MacRomanCode("uni0041"), -1);
  EXPECT_EQ(l.CIDUnicode(100000), -1);
}
