// Pages whose embedded font program is damaged the way real files damage
// them (tables cut short or pointed elsewhere, a cmap of one platform only,
// a CFF header with a wrong offset size, a CFF header or Name INDEX count
// overwritten, a CFF or Type 1 program cut in the middle), drawn through the engine interface beside pdftoppm and mutool
// draw. Where both peers draw the text, with the program or with a
// stand-in, ours draws ink in the same place; where both draw nothing
// because the program's glyphs are empty, ours does not either. Glyphs
// whose charstrings break off, which the peers leave out, ours draws with a
// stand-in where the peers draw the whole program's. The page's text stays
// what it is with the whole program.
// damage_font.py damages a corpus file's first font program at test time.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "../render/page_compare.h"
#include "Rtl.h"
#include "TestSupport.h"

namespace {

constexpr int kDpi = 72;

using pagecompare::InkOf;
using pagecompare::TInk;

// Ours lies where a peer's ink lies: each edge of the box within a tenth of
// the peer's box (at least 8 pixels) of the peer's edge.
bool SamePlace(const TInk& ours, const TInk& peer) {
  const int dx = std::max(8, (peer.Right - peer.Left) / 10), dy = std::max(8, (peer.Bottom - peer.Top) / 10);
  return std::abs(ours.Left - peer.Left) <= dx && std::abs(ours.Right - peer.Right) <= dx &&
         std::abs(ours.Top - peer.Top) <= dy && std::abs(ours.Bottom - peer.Bottom) <= dy;
}

std::string Squeezed(const std::u16string& text) {
  std::string out;
  for (char c : Utf16ToUtf8(text)) {
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
    out += c;
  }
  return out;
}

std::string PageText(const std::filesystem::path& file) {
  TOrvelPDF engine;
  if (engine.OpenDocumentFile(file.u16string(), u"") != 1) return "(not opened)";
  engine.SetCurrentPage(1);
  return Squeezed(engine.ExtractPageText(8));
}

enum class TExpect {
  PeersInk,   // both peers draw the text: ours draws it there
  NoInk,      // neither draws anything: nor does ours
  SourceInk,  // neither draws anything: ours draws where they draw the
              // undamaged page
};

struct TDamageCase {
  const char* File;    // in the corpus
  const char* Damage;  // a damage of damage_font.py
  TExpect Expect;
};

// The font kinds: TrueType under WinAnsiEncoding (Acrobat's, not
// symbolic), Type 1C with a custom encoding, CID TrueType and CID CFF
// under Identity-H, Type 1 with its built-in encoding.
constexpr const char* kTrueType = "format-corpus/pdfCabinetOfHorrors__text_only_fontsEmbeddedSubset.pdf";
constexpr const char* kType1C = "pdfjs/glyph_accent.pdf";
constexpr const char* kCIDTrueType = "pdfjs/issue6612.pdf";
constexpr const char* kCIDCFF = "pdfjs/issue7492.pdf";
constexpr const char* kType1 = "pdfjs/issue14565.pdf";

const TDamageCase kCases[] = {
    {kTrueType, "tt-glyf-cut", TExpect::PeersInk},
    {kTrueType, "tt-cut-directory", TExpect::PeersInk},
    {kTrueType, "tt-head-moved", TExpect::PeersInk},
    {kTrueType, "tt-cmap-mac-only", TExpect::PeersInk},
    {kTrueType, "tt-cmap-symbol-only", TExpect::PeersInk},
    {kTrueType, "tt-no-glyf", TExpect::NoInk},
    {kType1C, "cff-cut", TExpect::PeersInk},
    {kType1C, "cff-offsize-0", TExpect::PeersInk},
    {kType1C, "cff-offsize-5", TExpect::PeersInk},
    {kType1C, "cff-charstrings", TExpect::SourceInk},
    {kType1C, "cff-name-count", TExpect::PeersInk},
    {kType1C, "cff-header-zeros", TExpect::PeersInk},
    {kCIDTrueType, "tt-head-moved", TExpect::PeersInk},
    {kCIDCFF, "cff-cut", TExpect::PeersInk},
    {kCIDCFF, "cff-offsize-5", TExpect::PeersInk},
    {kCIDCFF, "cff-charstrings", TExpect::SourceInk},
    {kCIDCFF, "cff-name-count", TExpect::PeersInk},
    {kType1, "t1-eexec-cut", TExpect::PeersInk},
    {kType1, "t1-eexec-gone", TExpect::PeersInk},
};

class DamagedFontPage : public ::testing::TestWithParam<TDamageCase> {};

TEST_P(DamagedFontPage, DrawsTextWherePeersDo) {
  REQUIRE_CORPUS(corpus);
  const TDamageCase& c = GetParam();
  const std::filesystem::path source = corpus / c.File;
  if (!std::filesystem::exists(source)) GTEST_SKIP() << source << " is not in the corpus";
  testsupport::ScratchDir dir;
  const std::filesystem::path damaged = dir / "damaged.pdf";
  const auto made = testsupport::RunOracle({testsupport::kPython, CORVAN_SOURCE_DIR "/tests/fonts/damage_font.py",
                                            source.string(), c.Damage, damaged.string()});
  ASSERT_EQ(made.exitCode, 0) << made.err;

  pagecompare::Ours ours(damaged);
  ASSERT_TRUE(ours.Opened());
  const TInk mine = InkOf(ours.Page(1, kDpi));
  const TInk poppler = InkOf(pagecompare::Poppler(damaged, 1, kDpi));
  const TInk mutool = InkOf(pagecompare::Mutool(damaged, 1, kDpi));
  auto where = [](const TInk& ink) {
    return std::to_string(ink.Left) + "," + std::to_string(ink.Top) + "-" + std::to_string(ink.Right) + "," +
           std::to_string(ink.Bottom);
  };
  switch (c.Expect) {
    case TExpect::PeersInk:
      ASSERT_GT(poppler.Count, 0) << "pdftoppm draws no text";
      ASSERT_GT(mutool.Count, 0) << "mutool draws no text";
      EXPECT_GT(mine.Count, 0) << "no text drawn";
      EXPECT_TRUE(SamePlace(mine, poppler) || SamePlace(mine, mutool))
          << "ink at " << where(mine) << ", pdftoppm's at " << where(poppler);
      break;
    case TExpect::NoInk:
      ASSERT_EQ(poppler.Count, 0);
      ASSERT_EQ(mutool.Count, 0);
      EXPECT_EQ(mine.Count, 0);
      break;
    case TExpect::SourceInk: {
      ASSERT_EQ(poppler.Count, 0);
      ASSERT_EQ(mutool.Count, 0);
      const TInk whole = InkOf(pagecompare::Poppler(source, 1, kDpi));
      EXPECT_GT(mine.Count, 0) << "no text drawn";
      EXPECT_TRUE(SamePlace(mine, whole)) << "ink at " << where(mine) << ", the whole program's at " << where(whole);
      break;
    }
  }
  EXPECT_EQ(PageText(damaged), PageText(source));
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedFontPage, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TDamageCase>& info) {
                           std::string name = std::to_string(info.index) + "_" + info.param.Damage;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

}  // namespace
