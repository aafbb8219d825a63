// Pages of a fax scan (one page-sized image mask in CCITT Group 4 a page,
// made by Pillow and tiffcp through bench/make_documents.py) shown one after
// another through the engine interface: each page's mask goes with its
// page, so the memory held stays that of one page however many were shown,
// and the pages look as pdftoppm and mutool draw them. Drawn at about its
// own size, a mask is laid on the device pixels sample by sample, its
// edges as sharp as pdftoppm draws them.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "../render/page_compare.h"
#include "TestSupport.h"
#include "engine_cost.h"

namespace {

constexpr int kPages = 6;
// 200 dpi over a letter page.
constexpr int kWidth = 1700, kHeight = 2200;

std::filesystem::path MakeScan(const testsupport::ScratchDir& dir) {
  const std::filesystem::path pdf = dir / "scan.pdf";
  const std::string script = "import sys; sys.path.insert(0, sys.argv[1]); import make_documents as m; "
                             "sys.exit(0 if m.fax_scan(sys.argv[2], sys.argv[3], " +
                             std::to_string(kPages) + ", " + std::to_string(kWidth) + ", " +
                             std::to_string(kHeight) + ") else 1)";
  const auto made = testsupport::RunOracle(
      {testsupport::kPython, "-c", script, CORVAN_SOURCE_DIR "/bench", pdf.string(), dir.Path().string()}, {}, 120);
  EXPECT_EQ(made.exitCode, 0) << made.err;
  return pdf;
}

// The share of pixels that are neither near black nor near white.
double GreyShare(const TBitmap& page) {
  int64_t grey = 0;
  for (int y = 0; y < page.Height(); ++y)
    for (int x = 0; x < page.Width(); ++x) {
      const int luma = pagecompare::Luma(pigmoratest::At(page, x, y));
      grey += luma > 32 && luma < 223;
    }
  return page.Width() > 0 ? static_cast<double>(grey) / (static_cast<double>(page.Width()) * page.Height()) : 1;
}

// Shown page by page at a resolution that makes the masks smaller (72 and
// 150 dpi) and at their own (200 dpi): after the first page the engine
// holds no more than it did then (a page's mask kept on would be 1.9 MB at
// 72 dpi and 8.4 MB at 150 at four bytes a pixel, 0.5 and 2.1 MB at one),
// and the pages match a peer.
TEST(ScanPages, AScanShownPageByPageHoldsOnePageAtATime) {
  REQUIRE_PROGRAM("tiffcp");
  REQUIRE_PROGRAM("pdftoppm");
  REQUIRE_PROGRAM("mutool");
  testsupport::ScratchDir dir;
  const std::filesystem::path pdf = MakeScan(dir);
  ASSERT_TRUE(std::filesystem::exists(pdf));
  for (const int dpi : {72, 150, 200}) {
    SCOPED_TRACE(dpi);
    pagecompare::Ours ours(pdf);
    ASSERT_TRUE(ours.Opened());
    ASSERT_EQ(ours.Pages(), kPages);
    std::vector<int64_t> held;
    for (int page = 1; page <= kPages; ++page) {
      const TBitmap shown = ours.Page(page, dpi);
      held.push_back(enginecost::HeldBytes());
      ASSERT_GT(shown.Width(), 0) << "page " << page;
      // Every other page against the peers (each takes a while).
      if (page % 2 == 1) {
        const double vsPoppler = pagecompare::Difference(shown, pagecompare::Poppler(pdf, page, dpi));
        const double vsMutool = pagecompare::Difference(shown, pagecompare::Mutool(pdf, page, dpi));
        EXPECT_LT(std::min(vsPoppler, vsMutool), pagecompare::kMatchShare)
            << "page " << page << ": pdftoppm " << vsPoppler << ", mutool " << vsMutool;
      }
    }
    // (What the engine holds besides moves by a megabyte or two from page to
    // page; five pages' masks kept would be 2.4 MB at 72 dpi and 10 MB at
    // 150 even at one byte a pixel.)
    for (int page = 2; page <= kPages; ++page)
      EXPECT_LT(held[page - 1] - held[0], int64_t{3} << 20)
          << "held after page " << page << " beyond what page 1 left: " << (held[page - 1] - held[0]) / 1024
          << " KiB";
  }
}

// At 199 dpi each device pixel is 0.995 of a sample: every device pixel
// takes the sample its centre falls on, so the page is black and white as
// pdftoppm draws it, its edges not blurred over two pixels.
TEST(ScanPages, AMaskDrawnAtAboutItsSizeKeepsItsEdgesSharp) {
  REQUIRE_PROGRAM("tiffcp");
  REQUIRE_PROGRAM("pdftoppm");
  testsupport::ScratchDir dir;
  const std::filesystem::path pdf = MakeScan(dir);
  ASSERT_TRUE(std::filesystem::exists(pdf));
  pagecompare::Ours ours(pdf);
  ASSERT_TRUE(ours.Opened());
  for (const int dpi : {199, 200, 201}) {
    SCOPED_TRACE(dpi);
    const TBitmap mine = ours.Page(1, dpi), poppler = pagecompare::Poppler(pdf, 1, dpi);
    ASSERT_GT(poppler.Width(), 0);
    EXPECT_LT(pagecompare::Difference(mine, poppler), pagecompare::kMatchShare);
    const double greys = GreyShare(mine), peers = GreyShare(poppler);
    EXPECT_LT(greys, peers + 0.001) << "grey pixels: ours " << greys << ", pdftoppm " << peers;
    // The ink is where the peer has it, no more and no less.
    EXPECT_NEAR(pagecompare::Ink(mine), pagecompare::Ink(poppler), 0.5);
  }
}

}  // namespace
