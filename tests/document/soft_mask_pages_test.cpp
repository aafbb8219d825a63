// Pictures with soft masks drawn through the engine interface and by
// pdftoppm and mutool draw at 72, 144 and 288 dpi: colours stored
// pre-multiplied with a Matte colour (a faint watermark, a grey picture),
// and DCT-coded masks and pictures whose Decode array turns their samples
// round (a logo over a coloured header).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "../render/page_compare.h"

using pigmoratest::MakePdf;
using testsupport::RunOracle;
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

// Grey samples of a disc (inside) on its ground (outside) as a JPEG.
std::string GreyJpeg(int inside, int outside) {
  const std::string pgm = "P5\n" + std::to_string(kSamples) + " " + std::to_string(kSamples) + "\n255\n" +
                          Samples(1, [&](int x, int y, int) { return Radius(x, y) < 0.8 ? inside : outside; });
  const auto jpeg = RunOracle({"cjpeg", "-quality", "95", "-grayscale"}, pgm);
  EXPECT_EQ(jpeg.exitCode, 0) << jpeg.err;
  return jpeg.out;
}

// An orange disc on white whose DCT-coded soft mask is stored as a
// negative (0 where the disc is opaque) with Decode [1 0], over a blue
// header: the white around the disc is clear.
std::string InvertedDctMaskPage() {
  const std::string logo = Samples(3, [](int x, int y, int c) {
    static const int orange[3] = {240, 140, 20};
    return Radius(x, y) < 0.8 ? orange[c] : 255;
  });
  return MakePdf(200, 160, "/XObject << /Im 5 0 R >>", "0.1 0.3 0.7 rg 0 0 200 160 re f q 120 0 0 120 40 20 cm /Im Do Q",
                 {Stream(ImageDictionary("/DeviceRGB", "/SMask 6 0 R"), logo),
                  Stream(ImageDictionary("/DeviceGray", "/Filter /DCTDecode /Decode [1 0]"), GreyJpeg(0, 255))});
}

// A DCT-coded grey picture stored as a negative: a light disc on dark
// ground once turned round by its Decode [1 0].
std::string InvertedDctPicturePage() {
  return MakePdf(200, 160, "/XObject << /Im 5 0 R >>", "q 120 0 0 120 40 20 cm /Im Do Q",
                 {Stream(ImageDictionary("/DeviceGray", "/Filter /DCTDecode /Decode [1 0]"), GreyJpeg(30, 200))});
}

}  // namespace

TEST(SoftMaskPages, PagesMatchPdftoppmAndMutool) {
  REQUIRE_PROGRAM("pdftoppm");
  REQUIRE_PROGRAM("mutool");
  REQUIRE_PROGRAM("cjpeg");
  const struct {
    const char* name;
    std::string pdf;
  } cases[] = {
      {"a watermark pre-multiplied with black", MattePage({235, 230, 225}, {0, 0, 0})},
      {"a dark grey disc pre-multiplied with white", MattePage({20}, {1})},
      {"a picture pre-multiplied with a colour", MattePage({40, 200, 90}, {0.9, 0.2, 0.6})},
      {"a logo whose DCT soft mask is stored as a negative", InvertedDctMaskPage()},
      {"a DCT grey picture stored as a negative", InvertedDctPicturePage()},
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
