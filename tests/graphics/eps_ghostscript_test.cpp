// EPS files of synthetic drawings rendered by Ghostscript: the colours at
// sample pixels must be the ones drawn.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <string>

#include "CorvanPDFLibraryEPS.h"
#include "Graphics.h"
#include "TestSupport.h"

namespace {

using testsupport::RunOracle;
using testsupport::ScratchDir;

struct TRGB {
  int r = -1, g = -1, b = -1;
};

// A page rendered by Ghostscript at 72 dpi: one pixel per point, the top row
// first.
struct TRendered {
  int width = 0, height = 0;
  std::string pixels;
  std::string error;
  TRGB At(int x, int yFromBottom) const {
    const int y = height - 1 - yFromBottom;
    if (x < 0 || y < 0 || x >= width || y >= height) return {};
    const size_t at = (static_cast<size_t>(y) * width + x) * 3;
    return {static_cast<uint8_t>(pixels[at]), static_cast<uint8_t>(pixels[at + 1]),
            static_cast<uint8_t>(pixels[at + 2])};
  }
};

TRendered Render(const TPDFEPSExport& eps) {
  TRendered result;
  ScratchDir dir;
  TMemoryStream out;
  eps.SaveToStream(out);
  testsupport::WriteFileBytes(dir / "page.eps", out.DataString());
  const auto r = RunOracle({"gs", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-q", "-dEPSCrop", "-r72", "-sDEVICE=ppmraw",
                            "-sOutputFile=" + (dir / "page.ppm").string(), (dir / "page.eps").string()},
                           {}, 60);
  if (r.exitCode != 0 || !r.out.empty()) {
    result.error = "gs: " + std::to_string(r.exitCode) + " " + r.out + r.err;
    return result;
  }
  const std::string ppm = testsupport::ReadFileBytes(dir / "page.ppm");
  // P6 <w> <h> 255 followed by one white-space byte.
  size_t pos = 0;
  auto token = [&]() {
    for (;;) {
      while (pos < ppm.size() && std::isspace(static_cast<unsigned char>(ppm[pos]))) ++pos;
      if (pos >= ppm.size() || ppm[pos] != '#') break;
      while (pos < ppm.size() && ppm[pos] != '\n') ++pos;  // a comment line
    }
    const size_t start = pos;
    while (pos < ppm.size() && !std::isspace(static_cast<unsigned char>(ppm[pos]))) ++pos;
    return ppm.substr(start, pos - start);
  };
  if (token() != "P6") {
    result.error = "not a PPM file";
    return result;
  }
  result.width = std::atoi(token().c_str());
  result.height = std::atoi(token().c_str());
  token();
  result.pixels = ppm.substr(pos + 1);
  if (result.pixels.size() < static_cast<size_t>(result.width) * result.height * 3) result.error = "short PPM";
  return result;
}

void Rect(TPDFEPSExport& eps, double x, double y, double w, double h) {
  eps.NewPath();
  eps.MoveTo(x, y);
  eps.LineTo(x + w, y);
  eps.LineTo(x + w, y + h);
  eps.LineTo(x, y + h);
  eps.ClosePath();
}

void ExpectNear(const TRGB& got, const TRGB& want, int tolerance, const char* what) {
  EXPECT_NEAR(got.r, want.r, tolerance) << what;
  EXPECT_NEAR(got.g, want.g, tolerance) << what;
  EXPECT_NEAR(got.b, want.b, tolerance) << what;
}

TEST(EPSGhostscriptTest, PathsAndEveryColourKind) {
  REQUIRE_PROGRAM("gs");
  TPDFEPSExport eps;
  eps.BeginDocument(0, 0, 200, 100);
  // Pure green first: the writer knows no colour in effect yet.
  eps.WriteColor("0 1 0 setrgbcolor");
  Rect(eps, 0, 0, 20, 20);
  eps.Fill();
  eps.WriteColor("0.5 setgray");
  Rect(eps, 20, 0, 20, 20);
  eps.Fill();
  // A spot colour and the same colour as plain CMYK beside it.
  eps.WriteColor("0 0.5 1 0 (Spot) findcmykcustomcolor 0.5 setcustomcolor");
  Rect(eps, 40, 0, 20, 20);
  eps.Fill();
  eps.WriteColor("0 0.25 0.5 0 setcmykcolor");
  Rect(eps, 40, 20, 20, 20);
  eps.Fill();
  // A DeviceN colour of two colorants: the CMYK values are the colour.
  eps.WriteColor("0.6 0 0.2 0 ([Aqua,Mint]) findcmykcustomcolor 0.5 0.25 setcustomcolor");
  Rect(eps, 60, 0, 20, 20);
  eps.Fill();
  eps.WriteColor("0.6 0 0.2 0 setcmykcolor");
  Rect(eps, 60, 20, 20, 20);
  eps.Fill();
  // A hostile colorant name that would end the string and run code.
  eps.WriteColor("0 0 0 1 (X) 0 0 0 0 setcmykcolor (Y) findcmykcustomcolor 1 setcustomcolor");
  Rect(eps, 80, 0, 20, 20);
  eps.Fill();
  // Stroke, matrix, clip and state.
  eps.WriteSaveState();
  eps.WriteConcatMatrix(TPDFMatrix{1, 0, 0, 1, 100, 0});
  eps.WriteColor("0 0 1 setrgbcolor");
  eps.WriteLineWidth(4);
  eps.NewPath();
  eps.MoveTo(10, 10);
  eps.LineTo(90, 10);
  eps.Stroke();
  Rect(eps, 0, 40, 50, 50);
  eps.WriteClip(false);
  eps.WriteNewPath();
  eps.WriteColor("1 0 0 setrgbcolor");
  Rect(eps, 0, 30, 100, 70);
  eps.Fill();
  eps.WriteRestoreState();
  // Back to green after the restore: nothing to write, still green.
  eps.WriteColor("0 1 0 setrgbcolor");
  Rect(eps, 0, 80, 10, 10);
  eps.Fill();
  eps.EndDocument();

  const TRendered page = Render(eps);
  ASSERT_TRUE(page.error.empty()) << page.error;
  ASSERT_EQ(page.width, 200);
  ASSERT_EQ(page.height, 100);
  ExpectNear(page.At(10, 10), {0, 255, 0}, 2, "first green fill");
  ExpectNear(page.At(30, 10), {128, 128, 128}, 2, "grey");
  ExpectNear(page.At(50, 10), page.At(50, 30), 3, "spot colour as its CMYK equivalent");
  EXPECT_LT(page.At(50, 10).b, 240);
  ExpectNear(page.At(70, 10), page.At(70, 30), 3, "DeviceN colour as its CMYK equivalent");
  EXPECT_LT(page.At(70, 10).r, 200);
  ExpectNear(page.At(90, 10), {35, 31, 32}, 40, "hostile name: black ink, no injected white");
  EXPECT_LT(page.At(90, 10).r, 80);
  ExpectNear(page.At(150, 10), {0, 0, 255}, 2, "stroke after concat");
  ExpectNear(page.At(120, 60), {255, 0, 0}, 2, "inside the clip");
  ExpectNear(page.At(170, 60), {255, 255, 255}, 2, "outside the clip");
  ExpectNear(page.At(5, 85), {0, 255, 0}, 2, "colour restored with the state");
}

TEST(EPSGhostscriptTest, ImagesAndMasks) {
  REQUIRE_PROGRAM("gs");
  TPDFEPSExport eps;
  eps.BeginDocument(0, 0, 200, 100);
  eps.WriteColor("1 0 0 setrgbcolor");
  Rect(eps, 0, 0, 20, 20);
  eps.Fill();

  // 24 bits: left half red, right half blue, painted in 0..50 x 50..100.
  TBitmap rgb(2, 1, TPixelFormat::pf24bit);
  rgb.ScanLine(0)[2] = 255;  // red
  rgb.ScanLine(0)[3] = 255;  // blue
  eps.WriteSaveState();
  eps.WriteConcatMatrix(TPDFMatrix{50, 0, 0, 50, 0, 50});
  eps.WriteImage(rgb, nullptr, "1.0.R", false);
  eps.WriteRestoreState();

  // 8 bits through a colour palette: top row green, bottom row magenta.
  TBitmap indexed(1, 2, TPixelFormat::pf8bit);
  std::vector<TRGBQuad> palette(256);
  palette[3] = {0, 255, 0, 0};
  palette[4] = {255, 0, 255, 0};
  indexed.SetPalette(palette);
  indexed.ScanLine(0)[0] = 3;
  indexed.ScanLine(1)[0] = 4;
  eps.WriteSaveState();
  eps.WriteConcatMatrix(TPDFMatrix{50, 0, 0, 50, 50, 50});
  eps.WriteImage(indexed, nullptr, "2.0.R", false);
  eps.WriteRestoreState();

  // 32 bits: pure cyan ink.
  TBitmap cmyk(1, 1, TPixelFormat::pf32bit);
  cmyk.ScanLine(0)[0] = 255;
  eps.WriteSaveState();
  eps.WriteConcatMatrix(TPDFMatrix{50, 0, 0, 50, 100, 50});
  eps.WriteImage(cmyk, nullptr, "3.0.R", false);
  eps.WriteRestoreState();

  // Masked: a yellow image whose mask is white on the left only.
  TBitmap yellow(2, 2, TPixelFormat::pf24bit);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) yellow.ScanLine(y)[x * 3 + 1] = 255, yellow.ScanLine(y)[x * 3 + 2] = 255;
  TBitmap mask(2, 2, TPixelFormat::pf24bit);
  for (int y = 0; y < 2; ++y)
    for (int c = 0; c < 3; ++c) mask.ScanLine(y)[c] = 255;
  eps.WriteSaveState();
  eps.WriteConcatMatrix(TPDFMatrix{50, 0, 0, 50, 150, 50});
  eps.WriteImage(yellow, &mask, "Inline12", false);
  eps.WriteRestoreState();

  // The same red after an image in the same state: it must be written again.
  eps.WriteImage(rgb, nullptr, "1.0.R", false);
  eps.WriteColor("1 0 0 setrgbcolor");
  Rect(eps, 20, 0, 20, 20);
  eps.Fill();

  // 1-bit stencil-like data: bit 1 black with the image Decode.
  TBitmap bits(8, 1, TPixelFormat::pf1bit);
  bits.ScanLine(0)[0] = char(0xF0);
  eps.WriteSaveState();
  eps.WriteConcatMatrix(TPDFMatrix{80, 0, 0, 20, 100, 0});
  eps.WriteImage(bits, nullptr, "4.0.R", false);
  eps.WriteRestoreState();
  eps.EndDocument();

  const TRendered page = Render(eps);
  ASSERT_TRUE(page.error.empty()) << page.error;
  ExpectNear(page.At(10, 10), {255, 0, 0}, 2, "red before the images");
  ExpectNear(page.At(12, 75), {255, 0, 0}, 2, "24-bit left pixel");
  ExpectNear(page.At(37, 75), {0, 0, 255}, 2, "24-bit right pixel");
  ExpectNear(page.At(75, 88), {0, 255, 0}, 2, "palette top row");
  ExpectNear(page.At(75, 62), {255, 0, 255}, 2, "palette bottom row");
  EXPECT_LT(page.At(125, 75).r, 60) << "cyan ink";
  EXPECT_GT(page.At(125, 75).b, 180) << "cyan ink";
  ExpectNear(page.At(162, 75), {255, 255, 0}, 2, "masked image where the mask is white");
  ExpectNear(page.At(188, 75), {255, 255, 255}, 2, "masked image where the mask is black");
  ExpectNear(page.At(30, 10), {255, 0, 0}, 2, "red written again after an image");
  ExpectNear(page.At(120, 10), {0, 0, 0}, 2, "1-bit sample 1");
  ExpectNear(page.At(170, 10), {255, 255, 255}, 2, "1-bit sample 0");
}

}  // namespace
