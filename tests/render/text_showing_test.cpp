// Text showing: the pieces the text operators hand to the text funnel (text,
// positions, colour, blank rules), the glyph paths they draw, the text
// render modes on the canvas and in EPS, and pages with text drawn against
// pdftoppm.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Classes.h"
#include "CorvanPDFLibraryEPS.h"
#include "CorvanPDFLibraryFontRasterizer.h"
#include "CorvanPDFLibraryRenderer.h"
#include "CorvanPDFLibraryTextFunnel.h"
#include "Graphics.h"
#include "TestSupport.h"
#include "Fonts.h"
#include "CorvanPDFLibraryTrueTypeRasterizer.h"
#include "render_test_helpers.h"

using pigmoratest::MakePdf;
using rendertest::RecordingCanvas;
using rendertest::TestDocument;
using testsupport::RunOracle;
using testsupport::ScratchDir;

namespace {

const std::string kHelvetica = "/Font << /F1 5 0 R >>";
const std::string kHelveticaFont = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";

// A composite font without a program: codes 1 to 5 map to "A", an em space,
// a control character, "B" and a blank; every CID is 500 wide.
const std::string kComposite = "/Font << /F2 5 0 R >>";
const std::string kCompositeFont =
    "<< /Type /Font /Subtype /Type0 /BaseFont /Arial /Encoding /Identity-H /DescendantFonts [6 0 R] "
    "/ToUnicode 7 0 R >>";
const std::string kCIDFont =
    "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Arial /CIDSystemInfo << /Registry (Adobe) /Ordering "
    "(Identity) /Supplement 0 >> /DW 1000 /W [1 [500 500 500 500 500]] >>";
std::string ToUnicodeStream() {
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /T def /CMapType 2 def\n"
      "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
      "5 beginbfchar <0001> <0041> <0002> <2003> <0003> <0001> <0004> <0042> <0005> <0020> endbfchar\n"
      "endcmap CMapName currentdict /CMap defineresource pop end end";
  return "<< /Length " + std::to_string(cmap.size()) + " >>\nstream\n" + cmap + "\nendstream";
}

// One page with its fonts, rendered into a funnel or onto a canvas.
struct TextPage {
  TextPage(const std::string& resources, const std::string& content, const std::vector<std::string>& extra)
      : doc(MakePdf(612, 792, resources, content, extra)) {
    fonts.OnFindObject = [this](TPDFObject* obj) { return doc.Resolve(obj); };
    fonts.LoadFontPrograms = true;
  }
  void Extract(TPDFTextFunnel& funnel) {
    TPDFRenderer r(&fonts);
    doc.Attach(r);
    r.OutputKind = 5;
    r.UseTextFunnel(&funnel);
    r.RenderPage();
    EXPECT_EQ(r.MessageText, "");
  }
  std::u16string PlainText(TPDFTextFunnel& funnel) {
    Extract(funnel);
    std::u16string text;
    funnel.GetPlainText(text);
    return text;
  }
  // The path calls of the page's content on a recording canvas.
  std::vector<std::string> Draw() {
    TPDFRenderer r(&fonts);
    doc.Attach(r);
    RecordingCanvas canvas;
    r.RenderContent(&canvas, doc.Page(), std::string(), nullptr);
    EXPECT_EQ(r.MessageText, "");
    return canvas.Calls;
  }
  TestDocument doc;
  TPDFFontCollection fonts;
};

TextPage Helvetica(const std::string& content) { return TextPage(kHelvetica, content, {kHelveticaFont}); }
TextPage Composite(const std::string& content) {
  return TextPage(kComposite, content, {kCompositeFont, kCIDFont, ToUnicodeStream()});
}

// Page-space x of every character of the funnel's blocks, in arrival order.
std::vector<std::pair<char16_t, double>> CharPositions(const TPDFTextFunnel& funnel) {
  std::vector<std::pair<char16_t, double>> out;
  for (const TPDFTextFunnelBlock& b : funnel.Blocks())
    for (size_t i = 0; i < b.Text.size() && i < b.CharX.size(); ++i) out.emplace_back(b.Text[i], b.CharX[i]);
  return out;
}

double XOf(const TPDFTextFunnel& funnel, char16_t ch) {
  for (const auto& [c, x] : CharPositions(funnel))
    if (c == ch) return x;
  ADD_FAILURE() << "character " << static_cast<int>(ch) << " not extracted";
  return -1;
}

std::vector<std::u16string> BlockTexts(const TPDFTextFunnel& funnel) {
  std::vector<std::u16string> out;
  for (const TPDFTextFunnelBlock& b : funnel.Blocks()) out.push_back(b.Text);
  return out;
}

std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

TEST(TextShowingFunnel, OperatorsDeliverTheShownText) {
  struct Case {
    const char* content;
    const char* text;
  } cases[] = {
      {"BT /F1 10 Tf 100 700 Td (Hello World) Tj ET", "Hello World\r\n"},
      {"BT /F1 10 Tf 100 700 Td [(Hel) -20 (lo)] TJ ET", "Hello\r\n"},
      {"BT /F1 10 Tf 100 700 Td <48 69> Tj ET", "Hi\r\n"},
      // Hex strings are character codes, also when they begin with FE FF.
      {"BT /F1 10 Tf 100 700 Td <FEFF4869> Tj ET", "\xFE\xFFHi\r\n"},
      {"BT /F1 10 Tf 14 TL 100 700 Td (One) Tj (Two) ' ET", "One\r\nTwo\r\n"},
      {"BT /F1 10 Tf 14 TL 100 700 Td (One) Tj 0 0 (Two) \" ET", "One\r\nTwo\r\n"},
      // No font, or a zero size: nothing.
      {"BT 100 700 Td (None) Tj ET", ""},
      {"BT /F1 0 Tf 100 700 Td (Zero) Tj ET", ""},
      {"BT /F9 10 Tf 100 700 Td (Missing) Tj ET", ""},
  };
  for (const Case& c : cases) {
    TextPage page = Helvetica(c.content);
    TPDFTextFunnel funnel;
    EXPECT_EQ(Narrow(page.PlainText(funnel)), c.text) << c.content;
  }
}

TEST(TextShowingFunnel, PositionsFollowWidthsSpacingAndAdjustments) {
  // Helvetica: A 667, B 667, blank 278 thousandths.
  struct Case {
    const char* content;
    char16_t ch;
    double x;
  } cases[] = {
      {"BT /F1 10 Tf 100 700 Td (AB) Tj ET", u'B', 106.67},
      // One em of adjustment moves B one em (10 points) on.
      {"BT /F1 10 Tf 100 700 Td [(A) -1000 (B)] TJ ET", u'B', 116.67},
      {"BT /F1 10 Tf 100 700 Td [(A) 500 (B)] TJ ET", u'B', 101.67},
      // Word spacing widens code 32 only; character spacing every code.
      {"BT /F1 10 Tf 5 Tw 100 700 Td (AB) Tj ET", u'B', 106.67},
      {"BT /F1 10 Tf 0.5 Tw 100 700 Td (A B) Tj ET", u'B', 100 + 6.67 + 2.78 + 0.5},
      {"BT /F1 10 Tf 0.5 Tc 100 700 Td (AB) Tj ET", u'B', 106.67 + 0.5},
      // Horizontal scaling halves the advance, once.
      {"BT /F1 10 Tf 50 Tz 100 700 Td (AB) Tj ET", u'B', 103.335},
      {"BT /F1 10 Tf 50 Tz 100 700 Td (A) Tj (B) Tj ET", u'B', 103.335},
      // The text matrix moves on after each operator.
      {"BT /F1 10 Tf 100 700 Td (A) Tj (B) Tj ET", u'B', 106.67},
      {"BT /F1 10 Tf 2 0 0 2 100 700 Tm (AB) Tj ET", u'B', 113.34},
  };
  for (const Case& c : cases) {
    TextPage page = Helvetica(c.content);
    TPDFTextFunnel funnel;
    page.Extract(funnel);
    EXPECT_NEAR(XOf(funnel, c.ch), c.x, 0.01) << c.content;
  }
}

TEST(TextShowingFunnel, BlankRulesCutPieces) {
  struct Case {
    const char* content;
    bool cutDouble, keepApart;
    std::vector<std::string> blocks;
  } cases[] = {
      {"BT /F1 10 Tf 100 700 Td (A  B) Tj ET", false, false, {"A  B"}},
      {"BT /F1 10 Tf 100 700 Td (A  B) Tj ET", true, false, {"A ", "B"}},
      {"BT /F1 10 Tf 100 700 Td (A B C) Tj ET", false, true, {"A", "B", "C"}},
      // Large character spacing: every character is its own piece, the
      // blanks joined in by the funnel's gap rule.
      {"BT /F1 10 Tf 3 Tc 100 700 Td (AB) Tj ET", false, true, {"A", "B"}},
  };
  for (const Case& c : cases) {
    TextPage page = Helvetica(c.content);
    TPDFTextFunnel funnel;
    funnel.CutAtDoubleBlank = c.cutDouble;
    funnel.KeepWordsApart = c.keepApart;
    page.Extract(funnel);
    std::vector<std::string> blocks;
    for (const std::u16string& t : BlockTexts(funnel)) blocks.push_back(Narrow(t));
    EXPECT_EQ(blocks, c.blocks) << c.content;
  }
}

TEST(TextShowingFunnel, ShownBlanksKeepWordsApartWhereGlyphsTouch) {
  struct Case {
    const char* content;
    const char16_t* text;
  } cases[] = {
      // Wide word spacing leaves the blank out; the next word, kerned back
      // onto the first, still comes after a blank.
      {"BT /F1 10 Tf 1.5 Tw 100 700 Td [(Proposed )1500(Action)] TJ ET", u"Proposed Action\r\n"},
      // The blank shown at another size (another block) still parts the
      // words around it; a block of that blank alone makes no line.
      {"BT /F1 10 Tf 100 700 Td (1.1.1) Tj /F1 12 Tf ( ) Tj /F1 10 Tf 21 0 Td (Vista) Tj ET",
       u"1.1.1 Vista\r\n"},
      // Without a blank, touching glyphs stay one word.
      {"BT /F1 10 Tf 100 700 Td [(Pro)100(posed)] TJ ET", u"Proposed\r\n"},
  };
  for (const Case& c : cases) {
    TextPage page = Helvetica(c.content);
    TPDFTextFunnel funnel;
    EXPECT_EQ(page.PlainText(funnel), c.text) << c.content;
  }
}

TEST(TextShowingFunnel, ColourRecordOfThePieces) {
  struct Case {
    const char* colour;
    bool cmyk;
    const char* text;
    std::vector<double> components;
  } cases[] = {
      {"1 0.5 0 rg", false, "#FF8000", {1, 128 / 255.0, 0}},
      {"0 g", false, "#000000", {0, 0, 0}},
      {"1 0 0 0 k", true, "FF000000", {1, 0, 0, 0}},
      // Halves round to even: 127.5 gives 128.
      {"0.5 0 0 1 k", true, "800000FF", {0.5, 0, 0, 1}},
      {"1 0 0 rg", true, "#FF0000", {1, 0, 0}},
  };
  for (const Case& c : cases) {
    TextPage page = Helvetica(std::string(c.colour) + " BT /F1 10 Tf 100 700 Td (A) Tj ET");
    TPDFTextFunnel funnel;
    funnel.ColourAsCMYK = c.cmyk;
    page.Extract(funnel);
    ASSERT_EQ(funnel.Blocks().size(), 1u) << c.colour;
    const TPDFTextFunnelBlock& b = funnel.Blocks()[0];
    EXPECT_EQ(b.ColourText, c.text) << c.colour;
    ASSERT_EQ(b.ColourComponents.size(), c.components.size()) << c.colour;
    for (size_t i = 0; i < c.components.size(); ++i) EXPECT_NEAR(b.ColourComponents[i], c.components[i], 1e-9);
  }
}

TEST(TextShowingFunnel, CompositeFontsTurnOtherBlanksAndControlsIntoBlanks) {
  struct Case {
    const char* content;
    bool keepControls;
    std::u16string text;
  } cases[] = {
      {"BT /F2 10 Tf 100 700 Td <0001000200040003> Tj ET", false, u"A B "},
      {"BT /F2 10 Tf 100 700 Td <0001000200040003> Tj ET", true, u"A B\u0001"},
  };
  for (const Case& c : cases) {
    TextPage page = Composite(c.content);
    TPDFTextFunnel funnel;
    funnel.KeepControlChars = c.keepControls;
    page.Extract(funnel);
    std::u16string all;
    for (const std::u16string& t : BlockTexts(funnel)) all += t;
    EXPECT_EQ(all, c.text) << c.content;
  }
  // Every CID is 500 wide: the fourth code starts 15 points on.
  TextPage page = Composite("BT /F2 10 Tf 100 700 Td <0001000200040003> Tj ET");
  TPDFTextFunnel funnel;
  page.Extract(funnel);
  EXPECT_NEAR(XOf(funnel, u'B'), 110, 0.01);
}

TEST(TextShowingFunnel, VerticalFontsAdvanceDownwards) {
  // Identity-V: every code advances by the default vertical advance, one
  // em down; horizontal scaling leaves vertical advances alone.
  struct Case {
    const char* scaling;
    double drop;
  } cases[] = {{"", 10}, {"50 Tz ", 10}};
  for (const Case& c : cases) {
    std::string font = kCompositeFont;
    font.replace(font.find("Identity-H"), 10, "Identity-V");
    TextPage page(kComposite, std::string("BT /F2 10 Tf ") + c.scaling + "100 700 Td <0001> Tj <0004> Tj ET",
                  {font, kCIDFont, ToUnicodeStream()});
    TPDFTextFunnel funnel;
    page.Extract(funnel);
    ASSERT_EQ(BlockTexts(funnel), (std::vector<std::u16string>{u"A", u"B"})) << c.scaling;
    EXPECT_NEAR(funnel.Blocks()[0].Corner1.Y - funnel.Blocks()[1].Corner1.Y, c.drop, 1e-6) << c.scaling;
    EXPECT_NEAR(funnel.Blocks()[0].Corner1.X, funnel.Blocks()[1].Corner1.X, 1e-6) << c.scaling;
  }
}

TEST(TextShowingFunnel, OwnFunnelIsClearedAndReplacedOnlyWhenPresent) {
  TextPage page = Helvetica("BT /F1 10 Tf 100 700 Td (AB) Tj ET");
  TPDFRenderer r(&page.fonts);
  page.doc.Attach(r);
  r.OutputKind = 5;
  ASSERT_NE(r.TextFunnel, nullptr);
  EXPECT_FALSE(r.ExternalFunnel);
  r.RenderPage();
  r.RenderPage();
  // Each rendering starts from an empty funnel.
  ASSERT_EQ(r.TextFunnel->Blocks().size(), 1u);
  EXPECT_EQ(r.TextFunnel->Blocks()[0].Text, u"AB");
  TPDFTextFunnel mine;
  r.UseTextFunnel(&mine);
  EXPECT_EQ(r.TextFunnel, &mine);
  EXPECT_TRUE(r.ExternalFunnel);
  r.RenderPage();
  EXPECT_EQ(mine.Blocks().size(), 1u);
}

// ---------------------------------------------------------------------------
// Drawing.

std::vector<std::pair<double, double>> PathPoints(const std::vector<std::string>& calls) {
  std::vector<std::pair<double, double>> points;
  for (const std::string& call : calls) {
    if (call.empty() || (call[0] != 'M' && call[0] != 'L' && call[0] != 'C')) continue;
    std::istringstream in(call.substr(2));
    double x, y;
    while (in >> x >> y) points.emplace_back(x, y);
  }
  return points;
}

TEST(TextShowingDrawing, AdjustmentShiftsTheFollowingGlyphs) {
  const auto a = PathPoints(Helvetica("BT /F1 10 Tf 100 700 Td (A) Tj ET").Draw());
  const auto ab = PathPoints(Helvetica("BT /F1 10 Tf 100 700 Td (AB) Tj ET").Draw());
  const auto tj = PathPoints(Helvetica("BT /F1 10 Tf 100 700 Td [(A) -1000 (B)] TJ ET").Draw());
  if (a.empty()) SKIP_WITHOUT_ORACLE("fonts-urw-base35 (the face for Helvetica)");
  ASSERT_EQ(tj.size(), ab.size());
  for (size_t i = 0; i < ab.size(); ++i) {
    const double shift = i < a.size() ? 0 : 10;
    // The recording keeps six significant digits.
    EXPECT_NEAR(tj[i].first, ab[i].first + shift, 2e-3) << i;
    EXPECT_NEAR(tj[i].second, ab[i].second, 2e-3) << i;
  }
  // Half the horizontal scaling: every glyph point at half its distance
  // from the origin of the text.
  const auto half = PathPoints(Helvetica("BT /F1 10 Tf 50 Tz 100 700 Td (AB) Tj ET").Draw());
  ASSERT_EQ(half.size(), ab.size());
  for (size_t i = 0; i < ab.size(); ++i) EXPECT_NEAR(half[i].first - 100, (ab[i].first - 100) / 2, 2e-3);
  // An adjustment is scaled once, like the advance: one em at half width.
  const auto halfTj = PathPoints(Helvetica("BT /F1 10 Tf 50 Tz 100 700 Td [(A) -1000 (B)] TJ ET").Draw());
  ASSERT_EQ(halfTj.size(), ab.size());
  for (size_t i = 0; i < ab.size(); ++i)
    EXPECT_NEAR(halfTj[i].first, half[i].first + (i < a.size() ? 0 : 5), 2e-3) << i;
}

// A rasterizer whose glyph units are not thousandths of text space; it
// notes where each glyph goes.
class ScaledRasterizer : public TPDFFontRasterizer {
public:
  explicit ScaledRasterizer(double scale) : scale_(scale) {}
  bool DrawGlyph(double& X, double&, uint8_t, const std::string&, const TPDFMatrix& Matrix,
                 TPDFGenericCanvas&) override {
    TPDFPoint p;
    // Positions are in the rasterizer's own units, as its outlines.
    MatrixTransformPoint(Matrix, TPDFPoint{X * scale_, 0}, p);
    Placed.push_back(p.X);
    return true;
  }
  double GetFontMatrixScale() override { return scale_; }
  std::vector<double> Placed;

private:
  double scale_;
};

// Where a rasterizer of the given units places the glyphs of the page's
// font (object 5), drawn in place of the font's own.
std::vector<double> PlacedGlyphs(TextPage& page, double scale) {
  TPDFRenderer r(&page.fonts);
  page.doc.Attach(r);
  page.fonts.SelectFontByRef(static_cast<TPDFIndRef*>(page.doc.store.ParseText("5 0 R")));
  if (page.fonts.CurrentFont == nullptr) return {};
  auto* rasterizer = new ScaledRasterizer(scale);
  page.fonts.CurrentFont->Rasterizer.reset(rasterizer);
  RecordingCanvas canvas;
  r.RenderContent(&canvas, page.doc.Page(), std::string(), nullptr);
  return rasterizer->Placed;
}

TEST(TextShowingDrawing, AdvancesFollowTheGlyphUnits) {
  // Helvetica's A is 667 wide: at 10 points and Tz 50 the next A starts
  // 3.335 points on, within an operator and across two. Every CID of the
  // composite font is 500 wide: at 10 points the next glyph starts 5 points
  // on. Both whatever the program's units.
  for (const double scale : {1.0, 2.0, 0.5}) {
    for (const char* shown : {"(AA) Tj", "(A) Tj (A) Tj"}) {
      TextPage page = Helvetica(std::string("BT /F1 10 Tf 50 Tz 100 700 Td ") + shown + " ET");
      const std::vector<double> placed = PlacedGlyphs(page, scale);
      ASSERT_EQ(placed.size(), 2u) << scale << shown;
      EXPECT_NEAR(placed[1] - placed[0], 3.335, 1e-9) << scale << " " << shown;
    }
    for (const char* shown : {"<00010004> Tj", "<0001> Tj <0004> Tj"}) {
      TextPage page = Composite(std::string("BT /F2 10 Tf 100 700 Td ") + shown + " ET");
      const std::vector<double> placed = PlacedGlyphs(page, scale);
      ASSERT_EQ(placed.size(), 2u) << scale << shown;
      EXPECT_NEAR(placed[1] - placed[0], 5, 1e-9) << scale << " " << shown;
    }
  }
}

// Notes the keys of the glyphs asked for.
class KeyRasterizer : public TPDFFontRasterizer {
public:
  bool DrawGlyph(double&, double&, uint8_t, const std::string& Key, const TPDFMatrix&, TPDFGenericCanvas&) override {
    Keys.push_back(Key);
    return true;
  }
  double GetFontMatrixScale() override { return 1; }
  std::vector<std::string> Keys;
};

TEST(TextShowingDrawing, EmbeddedCMapCodesReachTheGlyphMapAsCIDs) {
  // Code <41> is CID 3 by the font's own CMap; its CIDToGIDMap puts CID 3
  // at glyph 9.
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Own-H def /CMapType 1 def\n"
      "1 begincodespacerange <00> <FF> endcodespacerange\n1 begincidchar <41> 3 endcidchar\n"
      "endcmap CMapName currentdict /CMap defineresource pop end end";
  const std::string map = std::string("\0\0\0\0\0\0\0\x09", 8);
  TextPage page(kComposite, "BT /F2 10 Tf 100 700 Td (A) Tj ET",
                {"<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding 7 0 R /DescendantFonts [6 0 R] >>",
                 "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /X /CIDSystemInfo << /Registry (Adobe) "
                 "/Ordering (Identity) /Supplement 0 >> /CIDToGIDMap 8 0 R >>",
                 "<< /Type /CMap /CMapName /Own-H /Length " + std::to_string(cmap.size()) + " >>\nstream\n" + cmap +
                     "\nendstream",
                 "<< /Length 8 >>\nstream\n" + map + "\nendstream"});
  TPDFRenderer r(&page.fonts);
  page.doc.Attach(r);
  page.fonts.SelectFontByRef(static_cast<TPDFIndRef*>(page.doc.store.ParseText("5 0 R")));
  ASSERT_NE(page.fonts.CurrentFont, nullptr);
  ASSERT_TRUE(page.fonts.CurrentFont->GlyphMapRead);
  ASSERT_TRUE(page.fonts.CurrentFont->EncodingCMapEmbedded);
  EXPECT_EQ(page.fonts.MapCodeThroughCMap(page.fonts.CurrentFont->EncodingCMapIndex, 0x41), 3)
      << page.fonts.CurrentFont->EncodingCMapIndex;
  auto* rasterizer = new KeyRasterizer;
  page.fonts.CurrentFont->Rasterizer.reset(rasterizer);
  RecordingCanvas canvas;
  r.RenderContent(&canvas, page.doc.Page(), std::string(), nullptr);
  EXPECT_EQ(rasterizer->Keys, (std::vector<std::string>{"GID:9"}));
}

TEST(TextShowingDrawing, InstalledStandInsDrawThroughGDIPlusFontsWhenAsked) {
  // A Japanese font without a program stands on an installed face; with the
  // setting on, its glyphs are drawn by GDI+ text drawing, and the page looks
  // as it does with the outlines.
  TInstalledFace installed;
  if (!FindInstalledFace(u"MS Mincho", false, false, installed)) SKIP_WITHOUT_ORACLE("fonts-ipafont-mincho (the face for MS Mincho)");
  const std::string content = "BT /F2 40 Tf 10 30 Td <30423044304630A2> Tj ET";
  const std::vector<std::string> fonts = {
      "<< /Type /Font /Subtype /Type0 /BaseFont /Ryumin-Light /Encoding /UniJIS-UCS2-H /DescendantFonts [6 0 R] >>",
      "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /Ryumin-Light /CIDSystemInfo << /Registry (Adobe) "
      "/Ordering (Japan1) /Supplement 2 >> /FontDescriptor << /Flags 4 >> /DW 1000 >>"};
  auto render = [&](bool gdiplusGlyphs) {
    TestDocument doc(MakePdf(200, 80, kComposite, content, fonts));
    TPDFFontCollection collection;
    collection.OnFindObject = [&doc](TPDFObject* obj) { return doc.Resolve(obj); };
    collection.LoadFontPrograms = true;
    TPDFRenderer r(&collection);
    doc.Attach(r);
    r.Dpi = 72;
    r.Settings.GDIPlusGlyphs = gdiplusGlyphs;
    r.RenderPage();
    EXPECT_EQ(r.MessageText, "");
    auto* simple = collection.CurrentFont != nullptr
                       ? dynamic_cast<TPDFSimpleTrueTypeRasterizer*>(collection.CurrentFont->Rasterizer.get())
                       : nullptr;
    EXPECT_NE(simple, nullptr);
    if (simple != nullptr) {
      EXPECT_EQ(simple->GDIPlusFont != nullptr, gdiplusGlyphs);
    }
    return std::move(r.Bitmap);
  };
  const auto outlinesBitmap = render(false), gdiplusBitmap = render(true);
  ASSERT_TRUE(outlinesBitmap && gdiplusBitmap);
  const TBitmap &outlines = *outlinesBitmap, &gdiplus = *gdiplusBitmap;
  auto inked = [](const TBitmap& b) {
    int n = 0;
    for (int y = 0; y < b.Height(); ++y)
      for (int x = 0; x < b.Width(); ++x) n += pigmoratest::At(b, x, y).g < 128;
    return n;
  };
  const int ink = inked(outlines);
  EXPECT_GT(ink, 300);
  EXPECT_NEAR(inked(gdiplus), ink, ink / 10);
  // Pixels that differ are a small part of the ink: the edges of strokes.
  const double differing = pigmoratest::DifferingShare(outlines, gdiplus, 96) * outlines.Width() * outlines.Height();
  EXPECT_LT(differing, ink / 5.0);
}

TEST(TextShowingDrawing, RenderModesPaintOncePerOperator) {
  struct Case {
    int mode;
    const char* paint;  // the last call, or "" when nothing is painted
  } cases[] = {{0, "FILL"}, {1, "STROKE"}, {2, "FILLSTROKE"}, {3, ""},
               {4, "FILL"}, {5, "STROKE"}, {6, "FILLSTROKE"}, {7, ""}};
  for (const Case& c : cases) {
    const auto calls =
        Helvetica("BT /F1 10 Tf " + std::to_string(c.mode) + " Tr 100 700 Td (ABC) Tj ET").Draw();
    int paints = 0;
    std::string last;
    for (const std::string& call : calls)
      if (call.rfind("FILL", 0) == 0 || call.rfind("STROKE", 0) == 0) {
        ++paints;
        last = call.substr(0, call.find(' '));
      }
    EXPECT_EQ(last, c.paint) << c.mode;
    EXPECT_EQ(paints, c.paint[0] ? 1 : 0) << c.mode;
  }
}

TEST(TextShowingDrawing, RenderModesInEPS) {
  struct Case {
    int mode;
    bool fill, stroke;
  } cases[] = {{0, true, false}, {1, false, true}, {2, true, true}, {3, false, false},
               {4, true, false}, {5, false, true}, {6, true, true}, {7, false, false}};
  for (const Case& c : cases) {
    TextPage page = Helvetica("1 0 0 RG BT /F1 10 Tf " + std::to_string(c.mode) + " Tr 100 700 Td (ABC) Tj ET");
    TPDFRenderer r(&page.fonts);
    page.doc.Attach(r);
    r.OutputKind = 3;
    r.RenderPage();
    TMemoryStream out;
    r.EPSWriter->SaveToStream(out);
    const std::string eps = out.DataString();
    auto hasLine = [&](const std::string& line) { return eps.find("\r\n" + line + "\r\n") != std::string::npos; };
    EXPECT_EQ(hasLine("f"), c.fill) << c.mode;
    EXPECT_EQ(hasLine("s"), c.stroke) << c.mode;
  }
}

// A Type 3 font whose glyph A is a filled square.
const std::string kType3 = "/Font << /T3 5 0 R >>";
const std::string kType3Font =
    "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
    "/CharProcs << /sq 6 0 R >> /Encoding << /Type /Encoding /Differences [65 /sq] >> /FirstChar 65 /LastChar 65 "
    "/Widths [1000] >>";
const std::string kSquareProc = "<< /Length 39 >>\nstream\n1000 0 0 0 1000 1000 d1 0 0 1000 1000 re f\nendstream";

class AnnotationCounter : public TPDFRenderer {
public:
  explicit AnnotationCounter(TPDFFontCollection* fonts) : TPDFRenderer(fonts) {}
  int passes = 0;

protected:
  void DrawAnnotations(TAnnotationPass Pass) override {
    if (Pass != TAnnotationPass::Highlights) ++passes;
  }
};

TEST(TextShowingDrawing, Type3GlyphsRunTheirProceduresAndLeaveTheAnnotationPassToThePage) {
  TextPage page(kType3, "BT /T3 20 Tf 100 700 Td (AAA) Tj ET", {kType3Font, kSquareProc});
  AnnotationCounter r(&page.fonts);
  page.doc.Attach(r);
  RecordingCanvas canvas;
  r.RenderContent(&canvas, page.doc.Page(), std::string(), nullptr);
  EXPECT_EQ(r.MessageText, "");
  EXPECT_EQ(r.passes, 1);
  // Three squares of 20 points, one em apart.
  std::vector<std::string> moves;
  for (const std::string& call : canvas.Calls)
    if (call[0] == 'M') moves.push_back(call);
  EXPECT_EQ(moves, (std::vector<std::string>{"M 100 700", "M 120 700", "M 140 700"}));
  // Text of a Type 3 font advances by its widths in glyph space.
  TPDFTextFunnel funnel;
  page.Extract(funnel);
  ASSERT_EQ(funnel.Blocks().size(), 1u);
  EXPECT_NEAR(funnel.Blocks()[0].CharX.at(2), 140, 1e-6);
}

TEST(TextShowingDrawing, Type3AdvancesAndSpacingsGoThroughTheFontMatrix) {
  // Glyph space is a thousandth of text space: the em is 20 points at size
  // 20, spacings and rise are text-space points and adjustments thousandths
  // of an em, whether the pen moves within an operator or across several.
  struct Case {
    const char* shown;
    std::vector<std::string> moves;
  } cases[] = {
      {"(A) Tj (A) Tj (A) Tj", {"M 100 700", "M 120 700", "M 140 700"}},
      {"2 Tc (AA) Tj (A) Tj", {"M 100 700", "M 122 700", "M 144 700"}},
      {"[(A) -500 (A)] TJ (A) Tj", {"M 100 700", "M 130 700", "M 150 700"}},
      {"50 Tz [(A) -1000 (A)] TJ (A) Tj", {"M 100 700", "M 120 700", "M 130 700"}},
      {"3 Ts (A) Tj", {"M 100 703"}},
  };
  for (const Case& c : cases) {
    TextPage page(kType3, std::string("BT /T3 20 Tf 100 700 Td ") + c.shown + " ET", {kType3Font, kSquareProc});
    std::vector<std::string> moves;
    for (const std::string& call : page.Draw())
      if (call[0] == 'M') moves.push_back(call);
    EXPECT_EQ(moves, c.moves) << c.shown;
  }
}

TEST(TextShowingDrawing, Type3GlyphsThatShowThemselvesEnd) {
  // The glyph shows its own font: the inner glyphs are not drawn again.
  const std::string proc = "1000 0 0 0 1000 1000 d1 0 0 1000 1000 re f BT /T3 1 Tf (AAAAAAAAAA) Tj ET";
  const std::string stream =
      "<< /Length " + std::to_string(proc.size()) + " >>\nstream\n" + proc + "\nendstream";
  std::string font = kType3Font;
  font.replace(font.find(">>", font.find("/Widths")), 2, "/Resources << " + kType3 + " >> >>");
  TextPage page(kType3, "BT /T3 20 Tf 100 700 Td (AAAAAAAAAA) Tj ET", {font, stream});
  const auto calls = page.Draw();
  int squares = 0;
  for (const std::string& call : calls) squares += call[0] == 'M';
  EXPECT_EQ(squares, 10);
}

// A glyph whose procedure paints a stencil mask is decoded once however
// often and in whatever colour it is shown, and paints in each colour what
// running its procedure paints: whether the procedure only places the mask
// (and the glyph is painted from kept coverage) or does more (and runs).
TEST(TextShowingDrawing, Type3ImageMaskGlyphsAreDecodedOnce) {
  // A checkerboard of 4 x 4 samples, 5 pixels each at 20 points and 72 dpi.
  const std::string mask = "BI /IM true /W 4 /H 4 /BPC 1 /F /AHx ID 50A050A0> EI";
  const std::string procs[] = {
      "1000 0 0 0 1000 1000 d1 q 1000 0 0 1000 0 0 cm " + mask + " Q",
      "1000 0 0 0 1000 1000 d1 2 w q 1000 0 0 1000 0 0 cm " + mask + " Q",
  };
  std::vector<std::unique_ptr<TBitmap>> pages;
  for (const std::string& proc : procs) {
    const std::string stream = "<< /Length " + std::to_string(proc.size()) + " >>\nstream\n" + proc + "\nendstream";
    TextPage page(kType3,
                  "BT /T3 20 Tf 100 700 Td 1 0 0 rg (AAAAAAAAAA) Tj 0 -30 Td 0 0 1 rg (AAAAAAAAAA) Tj ET",
                  {kType3Font, stream});
    TPDFRenderer r(&page.fonts);
    page.doc.Attach(r);
    r.Dpi = 72;
    r.RenderPage();
    EXPECT_EQ(r.MessageText, "") << proc;
    EXPECT_EQ(r.DecodedGlyphImages(), 1) << proc;
    EXPECT_LE(r.KeptGlyphImageBytes(), kRendererGlyphImageBytes) << proc;
    // Painted samples red on the first line, blue on the second (rows from
    // the top of the page); the samples beside them are left white.
    for (const int x : {110, 150, 290}) {
      const TRGBQuad red = r.Bitmap->Pixel(x, 792 - 710), blue = r.Bitmap->Pixel(x, 792 - 680);
      const TRGBQuad gap = r.Bitmap->Pixel(x - 3, 792 - 710);
      EXPECT_TRUE(red.rgbRed > 200 && red.rgbBlue < 60) << proc << " " << x;
      EXPECT_TRUE(blue.rgbBlue > 200 && blue.rgbRed < 60) << proc << " " << x;
      EXPECT_TRUE(gap.rgbRed > 200 && gap.rgbGreen > 200 && gap.rgbBlue > 200) << proc << " " << x;
    }
    pages.push_back(std::move(r.Bitmap));
  }
  ASSERT_TRUE(pages[0] && pages[1]);
  int most = 0;
  for (int y = 0; y < pages[0]->Height(); ++y)
    for (int x = 0; x < pages[0]->Width(); ++x) {
      const TRGBQuad a = pages[0]->Pixel(x, y), b = pages[1]->Pixel(x, y);
      most = std::max({most, std::abs(a.rgbRed - b.rgbRed), std::abs(a.rgbGreen - b.rgbGreen),
                       std::abs(a.rgbBlue - b.rgbBlue)});
    }
  EXPECT_LE(most, 2);
}

// ---------------------------------------------------------------------------
// Against pdftoppm: ink of text in each render mode.

int InkPixels(const TBitmap& bitmap, int x0, int y0, int x1, int y1) {
  int ink = 0;
  for (int y = y0; y < y1 && y < bitmap.Height(); ++y)
    for (int x = x0; x < x1 && x < bitmap.Width(); ++x) {
      const TRGBQuad p = bitmap.Pixel(x, y);
      if (p.rgbRed < 160 || p.rgbGreen < 160 || p.rgbBlue < 160) ++ink;
    }
  return ink;
}

TEST(TextShowingOracle, RenderModesInkAsPdftoppm) {
  REQUIRE_PROGRAM("pdftoppm");
  REQUIRE_PROGRAM("qpdf");
  for (int mode = 0; mode <= 7; ++mode) {
    // Clipping modes show the clip by a rectangle painted afterwards: the
    // clip is the glyphs of both operators together.
    const std::string content = "q BT /F1 40 Tf " + std::to_string(mode) +
                                " Tr 1 0 0 rg 0 0 1 RG 20 40 Td (HI) Tj (T) Tj ET" +
                                (mode >= 4 ? " 0 1 0 rg 0 0 200 160 re f" : "") + " Q";
    const std::string pdf = MakePdf(200, 160, kHelvetica, content, {kHelveticaFont});
    ScratchDir dir;
    testsupport::WriteFileBytes(dir / "t.pdf", pdf);
    const auto check = RunOracle({"qpdf", "--check", (dir / "t.pdf").string()});
    ASSERT_EQ(check.exitCode, 0) << check.out;
    const TBitmap theirs = pigmoratest::RenderWithPdftoppm(pdf, 72, true);
    ASSERT_GT(theirs.Width(), 0);
    rendertest::PageRenderer page(pdf);
    const TBitmap& ours = page.Draw();
    ASSERT_EQ(page.renderer.MessageText, "");
    // The words lie in x 20..100, y (from the top) 90..125.
    const int theirInk = InkPixels(theirs, 15, 85, 110, 125), ourInk = InkPixels(ours, 15, 85, 110, 125);
    const int area = 95 * 40;
    // Every mode but 3 leaves text-shaped ink; in the clipping modes it is
    // the green rectangle's, inside the glyphs.
    EXPECT_EQ(theirInk > 100, mode != 3) << mode;
    EXPECT_LT(theirInk, area / 2) << mode;
    if (theirInk < 30) {
      EXPECT_LT(ourInk, 30) << mode;
    } else {
      EXPECT_NEAR(ourInk, theirInk, theirInk * 0.25 + 40) << mode;
    }
  }
}

}  // namespace
