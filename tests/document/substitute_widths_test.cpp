// Fonts drawn by an installed stand-in through the engine interface, beside
// pdftoppm and mutool: glyphs wider than the widths the document gives them
// are narrowed to those widths instead of running into each other, and a
// standard Courier is drawn by the Courier-like face that is installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Classes.h"
#include "CorvanPDFLibrary1111.h"
#include "CorvanPDFLibraryPageExport.h"
#include "TestSupport.h"
#include "engine_test_helpers.h"

using enginetest::Put;
using enginetest::Wide;
using testsupport::ScratchDir;

namespace {

std::string RepeatedWidths(int width) {
  std::string widths;
  for (int i = 32; i <= 126; ++i) widths += std::to_string(width) + " ";
  return "/FirstChar 32 /LastChar 126 /Widths [" + widths + "]";
}

// Lines of text 24 points high whose baselines lie at the given heights of
// a 600 x 300 page, each starting at x = 20.
struct Line {
  const char* name;
  int baseline;
  // Where the ink of the line ends, in points: the pen after the last glyph
  // when every glyph keeps to its width.
  double end;
};
constexpr Line kNarrowedArial{"Arial glyphs in widths of 300", 250, 20 + 10 * 300 * 0.024};
constexpr Line kNarrowedCourier{"Courier glyphs in widths of 300", 200, 20 + 10 * 300 * 0.024};
constexpr Line kCourier{"standard Courier", 150, 0};
constexpr Line kWideTimes{"Times glyphs in widths of 900", 100, 0};

std::string Document() {
  const std::string content =
      "BT /F1 24 Tf 20 250 Td (MMMMMMMMMM) Tj ET "
      "BT /F2 24 Tf 20 200 Td (MMMMMMMMMM) Tj ET "
      "BT /F3 24 Tf 20 150 Td (Courier standard) Tj ET "
      "BT /F4 24 Tf 20 100 Td (Open Access) Tj ET";
  const std::vector<std::string> fonts = {
      // A TrueType font without its program, standing in by an installed
      // TrueType face.
      "<< /Type /Font /Subtype /TrueType /BaseFont /Arial /Encoding /WinAnsiEncoding " + RepeatedWidths(300) +
          " /FontDescriptor 9 0 R >>",
      // A standard name with widths of its own, standing in by a face with
      // CFF outlines.
      "<< /Type /Font /Subtype /Type1 /BaseFont /Courier " + RepeatedWidths(300) + " >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman " + RepeatedWidths(900) + " >>",
      "<< /Type /FontDescriptor /FontName /Arial /Flags 32 /FontBBox [-665 -325 2000 1040] /ItalicAngle 0 "
      "/Ascent 905 /Descent -212 /CapHeight 716 /StemV 80 >>",
  };
  return pigmoratest::MakePdf(600, 300, "/Font << /F1 5 0 R /F2 6 0 R /F3 7 0 R /F4 8 0 R >>", content, fonts);
}

// The rows of a line: from the top of its capitals to below its baseline.
std::pair<int, int> Rows(const Line& line, double scale) {
  return {static_cast<int>((300 - line.baseline - 22) * scale), static_cast<int>((300 - line.baseline + 6) * scale)};
}

// The right end of the dark pixels of a line, in points; -1 when none.
double InkEnd(const TBitmap& page, const Line& line, double scale) {
  const auto [top, bottom] = Rows(line, scale);
  int end = -1;
  for (int y = std::max(top, 0); y < std::min(bottom, page.Height()); ++y)
    for (int x = page.Width() - 1; x > end; --x) {
      const pigmoratest::RGB c = pigmoratest::At(page, x, y);
      if (c.r + c.g + c.b < 3 * 128) {
        end = x;
        break;
      }
    }
  return end < 0 ? -1 : (end + 1) / scale;
}

// The pixels of a line's rows.
TBitmap Band(const TBitmap& page, const Line& line, double scale) {
  const auto [top, bottom] = Rows(line, scale);
  TBitmap band(page.Width(), bottom - top, TPixelFormat::pf24bit);
  for (int y = top; y < bottom; ++y)
    for (int x = 0; x < page.Width(); ++x) pigmoratest::SetPixel(band, x, y - top, pigmoratest::At(page, x, y));
  return band;
}

TEST(SubstituteWidths, StandInGlyphsKeepToTheDocumentsWidthsAndCourierLooksLikeCourier) {
  REQUIRE_PROGRAM("pdftoppm");
  REQUIRE_PROGRAM("mutool");
  ScratchDir dir;
  const std::string pdf = Put(dir, "substitutes.pdf", Document());
  TCorvanPDFLibrary1111 engine;
  ASSERT_EQ(engine.OpenDocumentFile(Wide(pdf), u""), 1);
  for (const int dpi : {72, 144, 288}) {
    SCOPED_TRACE(dpi);
    const double scale = dpi / 72.0;
    const TBitmap ours = enginetest::ExportedPicture(engine, dpi);
    const TBitmap poppler = enginetest::Poppler(pdf, 1, dpi);
    const TBitmap mupdf = enginetest::Mutool(pdf, 1, dpi);
    ASSERT_EQ(ours.Width(), 600 * dpi / 72);
    ASSERT_EQ(poppler.Width(), ours.Width());
    ASSERT_EQ(mupdf.Width(), ours.Width());
    // Narrowed glyphs end where the pen does, as pdftoppm draws them; left
    // as they are, the last M would run 13 points (Arial) or 7 (Courier)
    // past it, as mutool draws them.
    for (const Line& line : {kNarrowedArial, kNarrowedCourier}) {
      SCOPED_TRACE(line.name);
      const double end = InkEnd(ours, line, scale);
      EXPECT_NEAR(end, line.end, 1.5);
      EXPECT_NEAR(end, InkEnd(poppler, line, scale), 1.5);
      EXPECT_GT(InkEnd(mupdf, line, scale), end + 4);
    }
    // Glyphs narrower than their widths keep their shapes: the peers agree.
    EXPECT_NEAR(InkEnd(ours, kWideTimes, scale), InkEnd(poppler, kWideTimes, scale), 1.5);
    EXPECT_NEAR(InkEnd(ours, kWideTimes, scale), InkEnd(mupdf, kWideTimes, scale), 1.5);
    EXPECT_LT(pigmoratest::DifferingShare(Band(ours, kWideTimes, scale), Band(mupdf, kWideTimes, scale), 40), 0.01);
    // Courier in the serif Courier face both peers use.
    for (const TBitmap* peer : {&poppler, &mupdf})
      EXPECT_LT(pigmoratest::DifferingShare(Band(ours, kCourier, scale), Band(*peer, kCourier, scale), 40), 0.01);
  }
}

}  // namespace
