// Pictures with soft masks drawn through the engine interface and by
// pdftoppm and mutool draw at 72, 144 and 288 dpi: colours stored
// pre-multiplied with a Matte colour (a faint watermark, a grey picture).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "../render/page_compare.h"

using pigmoratest::MakePdf;
using testsupport::ScratchDir;

namespace {

constexpr int kSamples = 128;

std::string Stream(const std::string& dictionary, const std::string& data) {
  return "<< " + dictionary + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

std::string ImageDictionary(const char* space, const std::string& more) {
  const std::string side = std::to_string(kSamples);
  return "/Type /XObject /Subtype /Image /Width " + side + " /Height " + side + " /ColorSpace " + space +
         " /BitsPerComponent 8 " + more;
}

// Distance of a sample from the middle, 0 there to 1 at the picture's
// edge.
double Radius(int x, int y) {
  const double middle = (kSamples - 1) / 2.0;
  return std::hypot(x - middle, y - middle) / (kSamples / 2.0 - 1);
}

// Samples of the given components for every place.
std::string Samples(int components, const std::function<int(int x, int y, int component)>& sample) {
  std::string data;
  for (int y = 0; y < kSamples; ++y)
    for (int x = 0; x < kSamples; ++x)
      for (int c = 0; c < components; ++c) data += static_cast<char>(std::clamp(sample(x, y, c), 0, 255));
  return data;
}

// A disc of colour (one or three components, 0 to 255) whose alpha falls
// from 1 in the middle to 0 at its edge, stored pre-multiplied with matte
// (0 to 1), on a page half covered by blue.
std::string MattePage(const std::vector<double>& colour, const std::vector<double>& matte) {
  const int components = static_cast<int>(colour.size());
  auto alpha = [](int x, int y) { return std::clamp((1 - Radius(x, y)) * 1.6, 0.0, 1.0); };
  const std::string picture = Samples(components, [&](int x, int y, int c) {
    const double m = matte[static_cast<size_t>(c)] * 255;
    return static_cast<int>(std::lround(m + alpha(x, y) * (colour[static_cast<size_t>(c)] - m)));
  });
  const std::string mask = Samples(1, [&](int x, int y, int) { return static_cast<int>(std::lround(alpha(x, y) * 255)); });
  std::string matteText;
  for (double m : matte) matteText += std::to_string(m) + " ";
  return MakePdf(200, 160, "/XObject << /Im 5 0 R >>", "0.2 0.4 0.8 rg 0 0 100 160 re f q 150 0 0 150 25 5 cm /Im Do Q",
                 {Stream(ImageDictionary(components == 3 ? "/DeviceRGB" : "/DeviceGray", "/SMask 6 0 R"), picture),
                  Stream(ImageDictionary("/DeviceGray", "/Matte [" + matteText + "]"), mask)});
}

}  // namespace

TEST(SoftMaskPages, PagesMatchPdftoppmAndMutool) {
  REQUIRE_PROGRAM("pdftoppm");
  REQUIRE_PROGRAM("mutool");
  const struct {
    const char* name;
    std::string pdf;
  } cases[] = {
      {"a watermark pre-multiplied with black", MattePage({235, 230, 225}, {0, 0, 0})},
      {"a dark grey disc pre-multiplied with white", MattePage({20}, {1})},
      {"a picture pre-multiplied with a colour", MattePage({40, 200, 90}, {0.9, 0.2, 0.6})},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    const auto file = dir / "page.pdf";
    testsupport::WriteFileBytes(file, c.pdf);
    pagecompare::Ours ours(file);
    ASSERT_TRUE(ours.Opened()) << c.name;
    for (int dpi : {72, 144, 288}) {
      const pagecompare::TThreeWays page = pagecompare::ThreeWays(ours, file, 1, dpi);
      ASSERT_TRUE(page.PeersDrew()) << c.name;
      EXPECT_LT(pagecompare::Difference(page.Mine, page.Poppler), pagecompare::kMatchShare) << c.name << " " << dpi;
      EXPECT_LT(pagecompare::Difference(page.Mine, page.Mupdf), pagecompare::kMatchShare) << c.name << " " << dpi;
    }
  }
}
