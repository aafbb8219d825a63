// Shadings whose sampled function holds a million samples of 32 bits, made
// here: a function-based shading over a grid of 1000 x 1000 samples and an
// axial shading along 1,000,000 of them, each filling a letter page. Drawn
// through the engine interface they match pdftoppm and mutool draw, and a
// page-sized shading at a high resolution costs little memory beyond the
// page itself: it is evaluated and painted in bands, never as a picture
// of the whole page beside a brush's copy of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <string>

#include "../render/page_compare.h"
#include "TestSupport.h"
#include "document_test_helpers.h"
#include "engine_cost.h"

using doctest::Obj;
using doctest::StreamObj;

namespace {

constexpr double kPi = 3.14159265358979323846;


// A sample in [0, 1] as 32 bits, most significant byte first.
void PutSample(std::string& data, double v) {
  const auto s = static_cast<uint32_t>(std::lround(v * 4294967295.0));
  data += {static_cast<char>(s >> 24), static_cast<char>(s >> 16), static_cast<char>(s >> 8), static_cast<char>(s)};
}

// Smooth waves, so that the peers' own ways of sampling agree.
std::string GridSamples() {
  std::string data;
  data.reserve(4000000);
  for (int y = 0; y < 1000; ++y)
    for (int x = 0; x < 1000; ++x)
      PutSample(data, 0.5 + 0.5 * std::sin(2 * kPi * x / 700.0) * std::cos(2 * kPi * y / 1000.0));
  return data;
}

std::string LineSamples() {
  std::string data;
  data.reserve(4000000);
  for (int i = 0; i < 1000000; ++i) PutSample(data, 0.5 + 0.5 * std::sin(2 * kPi * 3 * i / 1000000.0));
  return data;
}

// A letter page that paints the shading with sh, or (painted false) fills
// itself grey with the shading and its function still in the file.
std::string ShadingPage(const std::string& shading, const std::string& function, const std::string& samples,
                        bool painted = true) {
  return doctest::MakePdf({Obj(1, "<< /Type /Catalog /Pages 2 0 R >>"),
                           Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"),
                           Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Shading << "
                                  "/Sh0 << " + shading + " /Function 5 0 R >> >> >> /Contents 4 0 R >>"),
                           StreamObj(4, "", painted ? "/Sh0 sh" : "0.5 g 0 0 612 792 re f"),
                           StreamObj(5, "/FunctionType 0 /BitsPerSample 32 /Range [0 1] " + function, samples)})
      .bytes;
}

std::string FunctionShadingPage() {
  return ShadingPage("/ShadingType 1 /ColorSpace /DeviceGray /Domain [0 1 0 1] /Matrix [612 0 0 792 0 0]",
                     "/Domain [0 1 0 1] /Size [1000 1000]", GridSamples());
}

std::string AxialShadingPage(bool painted = true) {
  return ShadingPage("/ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 612 792] /Extend [true true]",
                     "/Domain [0 1] /Size [1000000]", LineSamples(), painted);
}

}  // namespace

TEST(SampledShadingPages, MillionSampleFunctionsMatchPdftoppmAndMutool) {
  REQUIRE_PROGRAM("pdftoppm");
  REQUIRE_PROGRAM("mutool");
  const struct {
    const char* name;
    std::string pdf;
  } cases[] = {{"function-based", FunctionShadingPage()}, {"axial", AxialShadingPage()}};
  for (const auto& c : cases) {
    testsupport::ScratchDir dir;
    const auto file = dir / "page.pdf";
    testsupport::WriteFileBytes(file, c.pdf);
    pagecompare::Ours ours(file);
    ASSERT_TRUE(ours.Opened()) << c.name;
    const pagecompare::TThreeWays page = pagecompare::ThreeWays(ours, file, 1, 72);
    ASSERT_TRUE(page.PeersDrew()) << c.name;
    EXPECT_LT(pagecompare::Difference(page.Mine, page.Mupdf), pagecompare::kMatchShare) << c.name;
    EXPECT_LT(pagecompare::Difference(page.Mine, page.Poppler), pagecompare::kMatchShare) << c.name;
  }
}

TEST(SampledShadingPages, APageSizedShadingCostsLittleBeyondThePage) {
  // Drawn at 300 dpi, the letter page and a picture of all of it are each
  // 2550 x 3300 pixels of 4 bytes. The same file filled grey instead is
  // the baseline: the file and the page cost alike in both.
  constexpr int kDpi = 300;
  constexpr double kPictureMiB = 2550.0 * 3300.0 * 4 / (1 << 20);
  const std::string greyPage = AxialShadingPage(false), shadedPage = AxialShadingPage();
  auto cost = [&](const std::string& pdf, TBitmap& page) {
    testsupport::ScratchDir dir;
    const auto file = dir / "page.pdf";
    testsupport::WriteFileBytes(file, pdf);
    return enginecost::MeasureHeld([&] {
      pagecompare::Ours ours(file);
      page = ours.Page(1, kDpi);
    });
  };
  TBitmap grey, shaded;
  // Once before measuring: what the first page through the engine sets up
  // and keeps is no part of either figure.
  cost(greyPage, grey);
  const enginecost::TWorkCost baseline = cost(greyPage, grey);
  const enginecost::TWorkCost shading = cost(shadedPage, shaded);
  ASSERT_EQ(grey.Width(), 2550);
  ASSERT_EQ(shaded.Width(), 2550);
  // Three waves along the axis from the page's lower left corner to its
  // upper right one: white a twelfth of the way along, black a quarter of
  // the way, mid-grey half way.
  EXPECT_GT(pigmoratest::At(shaded, 212, 3025).r, 245);
  EXPECT_LT(pigmoratest::At(shaded, 637, 2475).r, 10);
  EXPECT_NEAR(pigmoratest::At(shaded, 1275, 1650).r, 128, 8);
  // The bands meet without a seam: no row differs from the one above by
  // more than the waves change over a pixel.
  int steepest = 0;
  for (int y = 1; y < shaded.Height(); ++y)
    for (int x = 0; x < shaded.Width(); x += 10)
      steepest = std::max(steepest, std::abs(pigmoratest::At(shaded, x, y).r - pigmoratest::At(shaded, x, y - 1).r));
  EXPECT_LE(steepest, 8);
  EXPECT_LT(static_cast<double>(shading.peakMiB - baseline.peakMiB), 0.5 * kPictureMiB)
      << shading.peakMiB << " MiB against " << baseline.peakMiB << " MiB";
}
