// Marks thinner than a device pixel, drawn through the engine interface and
// by pdftoppm and mutool draw at 72, 144 and 288 dpi: table rules drawn as
// a one-sample picture or stencil mask scaled to a fraction of a pixel, and
// the periods and dashes of a bitmap Type 3 font whose glyphs are inline
// image masks. The peers give every such mark at least a pixel row or
// column; ours must carry at least the ink of the lighter peer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "../render/page_compare.h"

using pigmoratest::MakePdf;
using pagecompare::Ink;
using testsupport::ScratchDir;

namespace {

std::string Stream(const std::string& dictionary, const std::string& data) {
  return "<< " + dictionary + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// Rules a third and a quarter of a unit thick: level ones of a one-sample
// stencil mask and of a one-sample black picture, upright ones of the mask.
std::string RulesPage() {
  std::string content;
  char line[80];
  for (int i = 0; i < 8; ++i) {
    std::snprintf(line, sizeof line, "q 180 0 0 0.3 10 %.2f cm /M Do Q\n", 10 + i * 9.3);
    content += line;
  }
  for (int i = 0; i < 8; ++i) {
    std::snprintf(line, sizeof line, "q 180 0 0 0.25 10 %.2f cm /P Do Q\n", 90 + i * 8.7);
    content += line;
  }
  for (int i = 0; i < 10; ++i) {
    std::snprintf(line, sizeof line, "q 0.2 0 0 60 %.2f 5 cm /M Do Q\n", 20 + i * 17.1);
    content += line;
  }
  return MakePdf(200, 160, "/XObject << /M 5 0 R /P 6 0 R >>", content,
                 {Stream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ImageMask true /BitsPerComponent 1",
                         std::string(1, '\0')),
                  Stream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceRGB "
                         "/BitsPerComponent 8",
                         std::string(3, '\0'))});
}

// Lines of periods and dashes of a bitmap Type 3 font at 7 units: a period
// is a 3 x 3 mask a tenth of an em across, a dash 6 x 2 samples.
std::string BitmapFontPage() {
  const std::string period = "0 0 0 0 100 100 d1 q 100 0 0 100 0 0 cm BI /IM true /W 3 /H 3 /BPC 1 /F /AHx ID 000000> EI Q";
  const std::string dash = "0 0 0 0 300 80 d1 q 300 0 0 80 0 200 cm BI /IM true /W 6 /H 2 /BPC 1 /F /AHx ID 0000> EI Q";
  std::string content = "0 g BT /T3 7 Tf 10 140 Td 12 TL\n";
  for (int i = 0; i < 10; ++i) content += "(..........--------..........----------.........) '\n";
  content += "ET";
  return MakePdf(200, 160, "/Font << /T3 5 0 R >>", content,
                 {"<< /Type /Font /Subtype /Type3 /FontBBox [0 0 300 300] /FontMatrix [0.001 0 0 0.001 0 0] "
                  "/CharProcs << /period 6 0 R /hyphen 7 0 R >> /Encoding << /Type /Encoding /Differences "
                  "[45 /hyphen 46 /period] >> /FirstChar 45 /LastChar 46 /Widths [400 250] >>",
                  Stream("", period), Stream("", dash)});
}

}  // namespace

TEST(ThinMarks, MarksThinnerThanAPixelKeepAPixel) {
  REQUIRE_PROGRAM("pdftoppm");
  REQUIRE_PROGRAM("mutool");
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"rules of scaled pictures", RulesPage()},
      {"periods and dashes of a bitmap font", BitmapFontPage()},
  };
  for (const auto& [name, pdf] : cases) {
    ScratchDir dir;
    const auto file = dir / "page.pdf";
    testsupport::WriteFileBytes(file, pdf);
    pagecompare::Ours ours(file);
    ASSERT_TRUE(ours.Opened()) << name;
    for (int dpi : {72, 144, 288}) {
      const TBitmap mine = ours.Page(1, dpi);
      const TBitmap mupdf = pagecompare::Mutool(file, 1, dpi);
      const TBitmap poppler = pagecompare::Poppler(file, 1, dpi);
      ASSERT_GT(mupdf.Width(), 0) << name;
      ASSERT_GT(poppler.Width(), 0) << name;
      const double lesser = std::min(Ink(mupdf), Ink(poppler));
      EXPECT_GE(Ink(mine), lesser) << name << " " << dpi;
      EXPECT_LT(std::min(pagecompare::Difference(mine, mupdf), pagecompare::Difference(mine, poppler)),
                pagecompare::kMatchShare)
          << name << " " << dpi;
      if (getenv("RENDER_DUMP")) {
        const std::string stem = std::string(getenv("RENDER_DUMP")) + "/" + name + std::to_string(dpi);
        testsupport::WriteFileBytes(stem + "-ours.bmp", pigmoratest::BmpFile(mine));
        testsupport::WriteFileBytes(stem + "-sides.bmp",
                                    pigmoratest::BmpFile(pagecompare::SideBySide({&mine, &poppler, &mupdf})));
      }
    }
  }
}
