// Pages of strokes that once went astray, drawn through the engine
// interface and by pdftoppm and mutool draw at 72, 144 and 288 dpi: dotted
// lines made of dashes of no length, dashes on lines thinner than a pixel,
// and maps of hairlines. Each page is dense with its kind of stroke, so
// that a stroke drawn wrongly moves more than the share of pixels the
// comparison forgives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "../render/page_compare.h"

using pigmoratest::MakePdf;
using testsupport::ScratchDir;

namespace {

struct StrokeCase {
  const char* name;
  std::string content;
  bool poppler = true;  // pdftoppm draws no dashes of no length under square caps
};

// Rows of dots: dashes of no length along lines under round or square caps
// (dotted leaders and grids).
std::string DottedRows(int cap, double width, double gap, double step) {
  char text[96];
  std::snprintf(text, sizeof text, "%d J %g w [0 %g] 0 d ", cap, width, gap);
  std::string content = text;
  for (double y = 10.3; y < 155; y += step) {
    std::snprintf(text, sizeof text, "10 %.2f m 190 %.2f l ", y, y);
    content += text;
  }
  return content + "S";
}

// Slanted dashed lines 0.45 units wide with dashes of 3.6 under a scale of
// 0.1, and 0.2 units wide with [10 5]: lines thinner than a pixel at 72
// dpi. (Level lines are left out: pdftoppm snaps those to whole pixels.)
std::string ThinDashes() {
  std::string content = "q 0.1 0 0 0.1 0 0 cm 4.5 w [36] 0 d ";
  char line[64];
  for (int y = 100; y < 800; y += 40) {
    std::snprintf(line, sizeof line, "100 %d m 1900 %d l ", y, y + 300);
    content += line;
  }
  content += "S Q 0.2 w [10 5] 0 d ";
  for (int y = 84; y < 156; y += 4) {
    std::snprintf(line, sizeof line, "10 %d m 190 %d l ", y - 30, y);
    content += line;
  }
  return content + "S";
}

// A map: polylines 0.08 units wide with round joins, scattered over the
// page from a fixed sequence.
std::string HairlineMap() {
  std::string content = "0.08 w 1 J 1 j ";
  uint32_t state = 12345;
  auto next = [&](double range) {
    state = state * 1103515245u + 12345u;
    return (state >> 8) % 65536 / 65536.0 * range;
  };
  char point[48];
  for (int i = 0; i < 100; ++i) {
    double x = next(200), y = next(160);
    std::snprintf(point, sizeof point, "%.2f %.2f m ", x, y);
    content += point;
    for (int k = 0; k < 4; ++k) {
      x += next(40) - 20, y += next(40) - 20;
      std::snprintf(point, sizeof point, "%.2f %.2f l ", x, y);
      content += point;
    }
    content += "S\n";
  }
  return content;
}

// The mean darkness of a picture, 0 (white) to 255.
double Ink(const TBitmap& b) {
  double sum = 0;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) sum += 255 - pagecompare::Luma(pigmoratest::At(b, x, y));
  return b.Width() > 0 ? sum / (static_cast<double>(b.Width()) * b.Height()) : 0;
}

}  // namespace

TEST(StrokePixels, PagesMatchPdftoppmAndMutool) {
  REQUIRE_PROGRAM("pdftoppm");
  REQUIRE_PROGRAM("mutool");
  const std::vector<StrokeCase> cases = {
      {"dots under round caps", DottedRows(1, 2.5, 12.5, 12.5)},
      {"dots under square caps", DottedRows(2, 1.5, 5, 8), false},
      {"dashes on lines thinner than a pixel", ThinDashes()},
      {"a map of hairlines", HairlineMap()},
  };
  for (const StrokeCase& c : cases) {
    ScratchDir dir;
    const auto file = dir / "page.pdf";
    testsupport::WriteFileBytes(file, MakePdf(200, 160, "", c.content));
    pagecompare::Ours ours(file);
    ASSERT_TRUE(ours.Opened()) << c.name;
    for (int dpi : {72, 144, 288}) {
      const TBitmap mine = ours.Page(1, dpi);
      const TBitmap mupdf = pagecompare::Mutool(file, 1, dpi);
      ASSERT_GT(mupdf.Width(), 0) << c.name;
      EXPECT_LT(pagecompare::Difference(mine, mupdf), pagecompare::kMatchShare) << c.name << " " << dpi;
      double ink = Ink(mupdf);
      if (c.poppler) {
        const TBitmap poppler = pagecompare::Poppler(file, 1, dpi);
        ASSERT_GT(poppler.Width(), 0) << c.name;
        EXPECT_LT(pagecompare::Difference(mine, poppler), pagecompare::kMatchShare) << c.name << " " << dpi;
        ink = std::max(ink, Ink(poppler));
      }
      // Not much darker than the darker peer: the comparison above forgives
      // hairlines drawn several times too heavily. (Our round dots are
      // rounder than the peers', and so up to a third darker.)
      EXPECT_LT(Ink(mine), 1.5 * ink) << c.name << " " << dpi;
    }
  }
}
