// Pages whose text is drawn by embedded font programs in the forms real
// files give them (a CID-keyed CFF whose licence notice leaves a
// parenthesis open, an oblique CFF face made by its FontMatrix, a Type 1
// Private dictionary with comma decimals, CFF headers damaged, symbol
// fonts whose cmaps do not fit their encodings, programs under another
// kind's key, Type 3 glyph masks cut short), drawn
// through the engine interface beside pdftoppm and mutool draw at three
// resolutions. font_program_pdf.py makes each page from a subset of an
// installed URW face.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "../render/page_compare.h"
#include "Rtl.h"
#include "TestSupport.h"

namespace {

std::filesystem::path MakeCase(const testsupport::ScratchDir& dir, const std::string& name) {
  const std::filesystem::path pdf = dir / (name + ".pdf");
  const auto made = testsupport::RunOracle(
      {testsupport::kPython, CORVAN_SOURCE_DIR "/tests/document/font_program_pdf.py", name, pdf.string()});
  EXPECT_EQ(made.exitCode, 0) << made.err;
  return pdf;
}

std::string PageText(const std::filesystem::path& file) {
  TOrvelPDF engine;
  if (engine.OpenDocumentFile(file.u16string(), u"") != 1) return "(not opened)";
  engine.SetCurrentPage(1);
  std::string out;
  for (char c : Utf16ToUtf8(engine.ExtractPageText(8)))
    if (c != '\r' && c != '\n') out += c;
  return out;
}

using pagecompare::InkOf;
using pagecompare::TInk;

constexpr int kDpis[] = {72, 144, 288};

std::string CaseNameOf(const std::string& param) {
  std::string name = param;
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

std::string CaseName(const ::testing::TestParamInfo<const char*>& info) { return CaseNameOf(info.param); }

// Check(ours, pdftoppm's, mutool's) on page 1 at every resolution.
template <class TCheck>
void AtEachResolution(const std::filesystem::path& pdf, TCheck Check) {
  pagecompare::Ours ours(pdf);
  ASSERT_TRUE(ours.Opened());
  for (int dpi : kDpis) {
    SCOPED_TRACE(dpi);
    Check(ours.Page(1, dpi), pagecompare::Poppler(pdf, 1, dpi), pagecompare::Mutool(pdf, 1, dpi));
  }
}

// A page made by font_program_pdf.py that both peers draw alike, and its
// text where the case checks it.
struct TPeerPage {
  const char* Name;
  const char* Text = nullptr;
};

class PeerDrawnPage : public ::testing::TestWithParam<TPeerPage> {};

// The page matches both peers at every resolution, and gives its text.
TEST_P(PeerDrawnPage, MatchesBothPeers) {
  REQUIRE_PROGRAM("pdftoppm");
  REQUIRE_PROGRAM("mutool");
  testsupport::ScratchDir dir;
  const std::filesystem::path pdf = MakeCase(dir, GetParam().Name);
  AtEachResolution(pdf, [](const TBitmap& mine, const TBitmap& poppler, const TBitmap& mutool) {
    ASSERT_LT(pagecompare::Difference(poppler, mutool), pagecompare::kMatchShare) << "the peers differ";
    EXPECT_GT(InkOf(mine).Count, InkOf(poppler).Count / 2) << "text missing";
    EXPECT_LT(pagecompare::Difference(mine, poppler), pagecompare::kMatchShare);
    EXPECT_LT(pagecompare::Difference(mine, mutool), pagecompare::kMatchShare);
  });
  if (GetParam().Text) {
    EXPECT_EQ(PageText(pdf), GetParam().Text);
  }
}

std::string PeerPageName(const ::testing::TestParamInfo<TPeerPage>& info) { return CaseNameOf(info.param.Name); }

// Programs read whole in the forms real files give them.
INSTANTIATE_TEST_SUITE_P(Programs, PeerDrawnPage,
                         ::testing::Values(TPeerPage{"cid-cff-notice", "Hello world"},
                                           TPeerPage{"cid-cff-mixed-code-lengths", "Hello world"},
                                           TPeerPage{"type1-comma", "Hello world"},
                                           TPeerPage{"type1c-slanted", "Hello world"},
                                           TPeerPage{"truetype-symbolic-differences", "Hello world"}),
                         PeerPageName);

// Arrows, a square and math operators drawn by programs in forms the
// encoding or the font dictionary does not expect: TrueType fonts whose cmap
// or flags do not fit the encoding (a symbol or Macintosh cmap only in a
// font not flagged symbolic, no cmap at all), and programs under another
// kind's key or in a font of another subtype, which are read as what their
// bytes are. Each code draws the glyph the peers draw, not a .notdef box, a
// stand-in's or nothing.
INSTANTIATE_TEST_SUITE_P(Glyphs, PeerDrawnPage,
                         ::testing::Values(TPeerPage{"truetype-symbol-cmap-unflagged"},
                                           TPeerPage{"truetype-mac-cmap-no-encoding"},
                                           TPeerPage{"truetype-symbolic-no-cmap-names"},
                                           TPeerPage{"truetype-under-fontfile"},
                                           TPeerPage{"truetype-under-opentype-key"},
                                           TPeerPage{"truetype-in-type1-font"}, TPeerPage{"cff-in-truetype-font"},
                                           TPeerPage{"type1-in-truetype-font"}),
                         PeerPageName);

// Standard fonts drawn by installed faces: codes their encodings leave
// without a glyph draw nothing, as with the peers, not the stand-in's
// .notdef box; the installed dingbats face draws ZapfDingbats in its own
// design and widths (suits, arrows, stars and circled numbers sit where the
// peers put them).
INSTANTIATE_TEST_SUITE_P(StandIns, PeerDrawnPage,
                         ::testing::Values(TPeerPage{"standard-undefined-codes"}, TPeerPage{"standard-dingbats"}),
                         PeerPageName);

// Type 3 glyphs painted by image masks whose data ends early: the missing
// pixels stay unpainted, so the glyphs do not come out as solid boxes. Each
// form is checked against the peer that reads it as data: pdftoppm reads an
// inline image on into the content after it (a stray row), and mutool draws
// nothing of an image cut short where pdftoppm draws the rows present.
TEST(Type3GlyphMasks, DataMissingLeavesPixelsUnpainted) {
  REQUIRE_PROGRAM("pdftoppm");
  REQUIRE_PROGRAM("mutool");
  const struct {
    const char* Case;
    bool Mutool;
  } cases[] = {{"type3-inline-mask-without-data", true}, {"type3-mask-cut-short", false}};
  testsupport::ScratchDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    AtEachResolution(MakeCase(dir, c.Case), [&](const TBitmap& mine, const TBitmap& poppler, const TBitmap& mutool) {
      EXPECT_LT(pagecompare::Difference(mine, c.Mutool ? mutool : poppler), pagecompare::kMatchShare);
      const int most = std::max(InkOf(poppler).Count, InkOf(mutool).Count);
      EXPECT_LE(InkOf(mine).Count, most + most / 10) << "solid boxes";
    });
  }
}

class DamagedCFFHeader : public ::testing::TestWithParam<const char*> {};

// A CFF program whose header or Name INDEX is damaged cannot be read: its
// text is drawn with a stand-in where mutool draws its own, and the page's
// text stays whole.
TEST_P(DamagedCFFHeader, DrawsAStandIn) {
  REQUIRE_PROGRAM("mutool");
  testsupport::ScratchDir dir;
  const std::filesystem::path pdf = MakeCase(dir, GetParam());
  pagecompare::Ours ours(pdf);
  ASSERT_TRUE(ours.Opened());
  for (int dpi : kDpis) {
    SCOPED_TRACE(dpi);
    const TInk mine = InkOf(ours.Page(1, dpi));
    const TInk peer = InkOf(pagecompare::Mutool(pdf, 1, dpi));
    ASSERT_GT(peer.Count, 0) << "mutool draws no text";
    EXPECT_GT(mine.Count, peer.Count / 2) << "text missing";
    const int dx = std::max(4, (peer.Right - peer.Left) / 10), dy = std::max(4, (peer.Bottom - peer.Top) / 5);
    EXPECT_NEAR(mine.Left, peer.Left, dx);
    EXPECT_NEAR(mine.Right, peer.Right, dx);
    EXPECT_NEAR(mine.Top, peer.Top, dy);
    EXPECT_NEAR(mine.Bottom, peer.Bottom, dy);
  }
  EXPECT_EQ(PageText(pdf), "Hello world");
}

INSTANTIATE_TEST_SUITE_P(Damages, DamagedCFFHeader,
                         ::testing::Values("type1c-name-count", "type1c-header-zeros", "type1c-header-ff"),
                         CaseName);

}  // namespace
