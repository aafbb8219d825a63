// Glyphs of bitmap Type 3 fonts (each glyph one stencil mask, as TeX's pk
// fonts are written) drawn through the engine interface beside pdftoppm and
// mutool draw at 72, 144 and 288 dpi: reduced, near their size and
// enlarged, at every fraction of a pixel along and across their lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "../render/page_compare.h"

using testsupport::ScratchDir;

namespace {

// The rows of a 1-bit image mask whose samples of 0 paint, as hexadecimal:
// ink holds a row of '#' and ' ' each.
std::string MaskHex(const std::vector<std::string>& Ink) {
  static const char* const kDigits = "0123456789ABCDEF";
  std::string hex;
  for (const std::string& row : Ink) {
    for (size_t x = 0; x < row.size(); x += 8) {
      int byte = 0;
      for (size_t b = 0; b < 8; ++b) byte = byte << 1 | (x + b < row.size() && row[x + b] == '#' ? 0 : 1);
      hex += kDigits[byte >> 4];
      hex += kDigits[byte & 15];
    }
  }
  return hex;
}

std::string GlyphProc(const std::vector<std::string>& Ink, int Advance) {
  const int w = static_cast<int>(Ink[0].size()), h = static_cast<int>(Ink.size());
  const std::string text = std::to_string(Advance) + " 0 0 0 " + std::to_string(w * 50) + " 1000 d1 q " +
                           std::to_string(w * 50) + " 0 0 1000 0 0 cm BI /IM true /W " + std::to_string(w) +
                           " /H " + std::to_string(h) + " /BPC 1 /F /AHx ID " + MaskHex(Ink) + "> EI Q";
  return "<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "\nendstream";
}

// A page of lines of two glyphs, a ring and a stem with a bar, at six
// sizes from 5 to 22 points, set with kerns of odd thousandths.
std::string BitmapGlyphPage() {
  std::vector<std::string> ring, stem;
  for (int y = 0; y < 20; ++y) {
    std::string r, s;
    for (int x = 0; x < 16; ++x) {
      const double dx = (x + 0.5 - 8) / 7.5, dy = (y + 0.5 - 10) / 9.5, d = dx * dx + dy * dy;
      r += d >= 0.45 && d <= 1 ? '#' : ' ';
    }
    for (int x = 0; x < 12; ++x) s += (x >= 4 && x < 8) || y < 2 ? '#' : ' ';
    ring.push_back(r);
    stem.push_back(s);
  }
  const std::string font =
      "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
      "/CharProcs << /o 6 0 R /i 7 0 R >> /Encoding << /Type /Encoding /Differences [65 /o /i] >> "
      "/FirstChar 65 /LastChar 66 /Widths [800 600] >>";
  std::string content = "0 g BT\n";
  double y = 190;
  for (const int size : {5, 7, 9, 12, 16, 22}) {
    content += "/T3 " + std::to_string(size) + " Tf 1 0 0 1 4 " + std::to_string(y) + " Tm [";
    for (int k = 0; k < 40; ++k) content += std::string(k % 3 ? "(A)" : "(B)") + std::to_string(-(k * 37 % 101)) + " ";
    content += "] TJ\n";
    y -= size * 1.37 + 0.31;
  }
  return pigmoratest::MakePdf(200, 200, "/Font << /T3 5 0 R >>", content + "ET",
                              {font, GlyphProc(ring, 800), GlyphProc(stem, 600)});
}

// Each peer's picture differs from ours by no more than the peers' pictures
// differ from each other (and a little).
TEST(BitmapGlyphPages, Type3StencilGlyphsDrawAsThePeersDrawThem) {
  REQUIRE_PROGRAM("pdftoppm");
  REQUIRE_PROGRAM("mutool");
  ScratchDir dir;
  const auto file = dir / "page.pdf";
  testsupport::WriteFileBytes(file, BitmapGlyphPage());
  pagecompare::Ours ours(file);
  ASSERT_TRUE(ours.Opened());
  for (int dpi : {72, 144, 288}) {
    const pagecompare::TThreeWays page = pagecompare::ThreeWays(ours, file, 1, dpi);
    ASSERT_TRUE(page.PeersDrew()) << dpi;
    ASSERT_GT(pagecompare::Ink(page.Mine), 20) << "nothing drawn at " << dpi;
    const double peers = pagecompare::Difference(page.Poppler, page.Mupdf);
    EXPECT_LT(pagecompare::Difference(page.Mine, page.Poppler), peers + 0.01) << dpi;
    EXPECT_LT(pagecompare::Difference(page.Mine, page.Mupdf), peers + 0.01) << dpi;
  }
}

}  // namespace
