// Shadings whose sampled function holds a million samples of 32 bits, made
// here: a function-based shading over a grid of 1000 x 1000 samples and an
// axial shading along 1,000,000 of them, each filling a letter page. Drawn
// through the engine interface they match pdftoppm and mutool draw, and a
// page-sized shading at a high resolution costs little memory beyond the
// page itself: it is evaluated and painted in bands, never as a picture
// of the whole page beside a brush's copy of it.
#include <gtest/gtest.h>

#include <cmath>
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

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CORVAN_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(CORVAN_ADDRESS_SANITIZER)
constexpr bool kKeepsFreedMemory = true;
#else
constexpr bool kKeepsFreedMemory = false;
#endif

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
    // At 144 dpi the page's picture is painted in several bands.
    const TBitmap mine = ours.Page(1, 144);
    const TBitmap mupdf = pagecompare::Mutool(file, 1, 144);
    const TBitmap poppler = pagecompare::Poppler(file, 1, 144);
    ASSERT_GT(mupdf.Width(), 0) << c.name;
    ASSERT_GT(poppler.Width(), 0) << c.name;
    EXPECT_LT(pagecompare::Difference(mine, mupdf), pagecompare::kMatchShare) << c.name;
    EXPECT_LT(pagecompare::Difference(mine, poppler), pagecompare::kMatchShare) << c.name;
  }
}

TEST(SampledShadingPages, APageSizedShadingCostsLittleBeyondThePage) {
  // Drawn at 400 dpi, the letter page and a picture of all of it are each
  // 3400 x 4400 pixels of 4 bytes. The same file filled grey instead is
  // the baseline: the file and the page cost alike in both.
  constexpr int kDpi = 400;
  constexpr double kPictureMiB = 3400.0 * 4400.0 * 4 / (1 << 20);
  // The address sanitizer keeps freed memory aside for a while: there the
  // bands' brushes, each freed after its band, add up to a whole picture.
  constexpr double kMostPictures = kKeepsFreedMemory ? 1.5 : 0.5;
  auto cost = [&](const std::string& pdf, TBitmap& page) {
    testsupport::ScratchDir dir;
    const auto file = dir / "page.pdf";
    testsupport::WriteFileBytes(file, pdf);
    return enginecost::Measure([&] {
      pagecompare::Ours ours(file);
      page = ours.Page(1, kDpi);
    });
  };
  TBitmap grey, shaded;
  // Once before measuring: what the first page through the engine sets up
  // and keeps is no part of either figure.
  cost(AxialShadingPage(false), grey);
  const enginecost::TWorkCost baseline = cost(AxialShadingPage(false), grey);
  const enginecost::TWorkCost shading = cost(AxialShadingPage(), shaded);
  ASSERT_EQ(grey.Width(), 3400);
  ASSERT_EQ(shaded.Width(), 3400);
  // The waves run from white to black along the page's diagonal.
  EXPECT_GT(pigmoratest::At(shaded, 1700, 2200).r, 100);
  EXPECT_LT(pagecompare::Ink(shaded), 160);
  EXPECT_GT(pagecompare::Ink(shaded), 90);
  EXPECT_LT(static_cast<double>(shading.peakMiB - baseline.peakMiB), kMostPictures * kPictureMiB)
      << shading.peakMiB << " MiB against " << baseline.peakMiB << " MiB";
}
