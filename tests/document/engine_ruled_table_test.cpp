// Tables of ruled cells exported through the engine interface: the pages
// against pdftoppm and mutool draw, and the work the thin rules take. A rule
// or a cell's frame of upright and level lines is painted as the boxes it is
// made of; measuring the outline of a stroke over a whole table worked out
// the coverage of every pixel the table spans, rows of cells and all.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "../graphics/pigmora_test_helpers.h"
#include "../render/page_compare.h"
#include "CorvanPDFLibraryGDIPlus.h"
#include "Modules.h"
#include "TestSupport.h"

namespace {

// The pixels whose coverage the drawing layer's thin pens have worked out
// so far in this process.
uint64_t ThinStrokePixels() {
  static const auto measured = [] {
    TCOPLGDIPlus binding;
    using Measured = uint64_t (*)();
    return binding.Load(nullptr, false) > 1
               ? reinterpret_cast<Measured>(GetProcAddress(binding.Module, "CorvanThinStrokePixelsMeasured"))
               : nullptr;
  }();
  return measured != nullptr ? measured() : UINT64_MAX;
}

// A table of Rows x Columns cells of Width x Height points from (Left, Top)
// downwards, each cell a rectangle of the one path stroked at the end.
std::string CellFrames(int Left, int Top, int Rows, int Columns, int Width, int Height) {
  std::string content;
  for (int r = 0; r < Rows; ++r)
    for (int c = 0; c < Columns; ++c)
      content += std::to_string(Left + c * Width) + " " + std::to_string(Top - (r + 1) * Height) + " " +
                 std::to_string(Width) + " " + std::to_string(Height) + " re ";
  return content + "S ";
}

}  // namespace

TEST(RuledTablePages, ThinRulesArePaintedWithoutMeasuringTheTableTheySpan) {
  REQUIRE_PROGRAM("pdftoppm");
  REQUIRE_PROGRAM("mutool");
  REQUIRE_PROGRAM("qpdf");
  ASSERT_NE(ThinStrokePixels(), UINT64_MAX) << "the drawing layer tells no work of thin pens";
  // Pens of 0.3 and 0.6 points are narrower than two pixels at 72, 144 and
  // 288 dpi (whole pixels up to one pixel, measured by area above it); a pen
  // of width 0 is the thinnest line. Cells framed as one path; rules each a
  // stroke of their own, level, upright, and one figure with corners.
  struct Case {
    const char* name;
    std::string content;
  };
  std::string rules = "0.6 w ";
  for (int y = 40; y <= 100; y += 10) rules += "20 " + std::to_string(y) + " m 380 " + std::to_string(y) + " l S ";
  for (int x = 20; x <= 380; x += 40) rules += std::to_string(x) + " 30 m " + std::to_string(x) + " 110 l S ";
  rules += "15 25 m 385 25 l 385 115 l 15 115 l S";
  const std::vector<Case> cases = {
      {"cells of a 0.3 point pen", "0 G 0.3 w " + CellFrames(20, 280, 12, 18, 20, 20)},
      {"cells of a 0.6 point pen", "0.2 G 0.6 w " + CellFrames(20, 280, 12, 18, 20, 20)},
      {"cells of a pen of width 0", "0 0 0.6 RG 0 w " + CellFrames(20, 280, 12, 18, 20, 20)},
      {"rules stroked one by one", "0 G " + rules},
  };
  testsupport::ScratchDir dir;
  std::string differing;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = pagecompare::WrittenByQpdf(dir.Path(), "table", pigmoratest::MakePdf(400, 300, "", c.content));
    pagecompare::Ours ours(file);
    for (int dpi : {72, 144, 288}) {
      const uint64_t before = ThinStrokePixels();
      const TBitmap page = ours.Page(1, dpi);
      ASSERT_GT(page.Width(), 0);
      // The work of the rules stays a small share of the page's pixels.
      const uint64_t measured = ThinStrokePixels() - before;
      EXPECT_LT(measured, static_cast<uint64_t>(page.Width()) * page.Height() / 5) << dpi << " dpi";
      // The peers part ways over lines this thin (one keeps them to whole
      // pixels, the other spreads them): the page is one peer's or the
      // other's.
      const double toPoppler = pagecompare::Difference(page, pagecompare::Poppler(file, 1, dpi));
      const double toMutool = pagecompare::Difference(page, pagecompare::Mutool(file, 1, dpi));
      if (std::min(toPoppler, toMutool) >= pagecompare::kMatchShare)
        differing += std::string(c.name) + " at " + std::to_string(dpi) + " dpi: " + std::to_string(toPoppler) +
                     " from pdftoppm, " + std::to_string(toMutool) + " from mutool\n";
    }
  }
  EXPECT_EQ(differing, "");
}
