// The JPEG picture against libjpeg's own tools: files made by cjpeg decode
// byte-identically to djpeg with the same settings, and what we encode reads
// back in djpeg and ImageMagick's identify.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Canvas.h"
#include "Classes.h"
#include "CorvanPDFLibraryColorManagement.h"
#include "CorvanPDFLibraryJPEG.h"
#include "Graphics.h"
#include "TestSupport.h"

namespace {

using testsupport::ReadFileBytes;
using testsupport::RunOracle;
using testsupport::ScratchDir;
using testsupport::WriteFileBytes;
using testsupport::kPython;

constexpr int kW = 61, kH = 47;

// A smooth colour picture with some edges, as a binary PPM.
std::string Ppm() {
  std::string s = "P6\n" + std::to_string(kW) + " " + std::to_string(kH) + "\n255\n";
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      s += static_cast<char>((x * 4 + y) & 0xFF);
      s += static_cast<char>(((x / 8 + y / 8) % 2) ? 220 : 30);
      s += static_cast<char>(static_cast<int>(127 + 120 * std::sin(x * 0.3 + y * 0.2)));
    }
  return s;
}

// The samples of a binary PNM (P5 or P6) after its header.
std::string PnmSamples(const std::string& pnm, int* channels) {
  *channels = pnm[1] == '6' ? 3 : 1;
  size_t pos = 2;
  for (int fields = 0; fields < 3; ++fields) {
    while (std::isspace(static_cast<unsigned char>(pnm[pos]))) ++pos;
    while (!std::isspace(static_cast<unsigned char>(pnm[pos]))) ++pos;
  }
  return pnm.substr(pos + 1);
}

// Counts the bitmap pixels (palette resolved) differing from the PNM's.
int Mismatches(const TBitmap& bitmap, const std::string& pnm) {
  int channels = 0;
  const std::string samples = PnmSamples(pnm, &channels);
  EXPECT_EQ(samples.size(), size_t(bitmap.Width()) * bitmap.Height() * channels);
  if (samples.size() != size_t(bitmap.Width()) * bitmap.Height() * channels) return -1;
  int mismatches = 0;
  for (int y = 0; y < bitmap.Height(); ++y)
    for (int x = 0; x < bitmap.Width(); ++x) {
      const TRGBQuad p = bitmap.Pixel(x, y);
      const auto* s = reinterpret_cast<const uint8_t*>(samples.data()) + (size_t(y) * bitmap.Width() + x) * channels;
      if (channels == 1) mismatches += p.rgbRed != s[0] || p.rgbGreen != s[0] || p.rgbBlue != s[0];
      else mismatches += p.rgbRed != s[0] || p.rgbGreen != s[1] || p.rgbBlue != s[2];
    }
  return mismatches;
}

std::string Djpeg(const std::vector<std::string>& options, const std::string& jpeg) {
  std::vector<std::string> argv{"djpeg"};
  argv.insert(argv.end(), options.begin(), options.end());
  const auto r = RunOracle(argv, jpeg, 60);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return r.out;
}

std::string Cjpeg(const std::vector<std::string>& options, const std::string& ppm) {
  std::vector<std::string> argv{"cjpeg"};
  argv.insert(argv.end(), options.begin(), options.end());
  const auto r = RunOracle(argv, ppm, 60);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return r.out;
}

TPDFJPEGImage& Load(TPDFJPEGImage& image, const std::string& jpeg) {
  TMemoryStream stream(jpeg);
  image.LoadFromStream(stream);
  return image;
}

TEST(JpegOracleTest, CjpegFilesDecodeLikeDjpeg) {
  REQUIRE_PROGRAM("cjpeg");
  REQUIRE_PROGRAM("djpeg");
  struct Case {
    const char* name;
    std::vector<std::string> encode;
    uint8_t pixelFormat;
    std::vector<std::string> decode;
    TPixelFormat expected;
    bool progressive;
  } cases[] = {
      {"baseline", {"-quality", "85"}, 0, {"-pnm"}, TPixelFormat::pf24bit, false},
      {"baseline 4:4:4", {"-sample", "1x1"}, 0, {"-pnm"}, TPixelFormat::pf24bit, false},
      {"progressive", {"-progressive"}, 0, {"-pnm"}, TPixelFormat::pf24bit, true},
      {"restart intervals", {"-restart", "2", "-optimize"}, 0, {"-pnm"}, TPixelFormat::pf24bit, false},
      // Greyscale data always decodes to at most 236 grey levels.
      {"grey", {"-grayscale"}, 0, {"-colors", "236", "-pnm"}, TPixelFormat::pf8bit, false},
      {"grey progressive", {"-grayscale", "-progressive"}, 0, {"-colors", "236", "-pnm"}, TPixelFormat::pf8bit, true},
      // Eight bits asked for: 236 colours, as djpeg quantises them.
      {"colour to 8 bits", {}, 1, {"-colors", "236", "-pnm"}, TPixelFormat::pf8bit, false},
  };
  const std::string ppm = Ppm();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string jpeg = Cjpeg(c.encode, ppm);
    TPDFJPEGImage image;
    image.PixelFormat = c.pixelFormat;
    Load(image, jpeg);
    EXPECT_EQ(image.GetWidth(), kW);  // from the header, before decoding
    EXPECT_EQ(image.ProgressiveEncoding, c.progressive);
    EXPECT_EQ(image.Data().GrayScale, c.expected == TPixelFormat::pf8bit && c.pixelFormat == 0);
    const TBitmap& bitmap = image.GetDecodedBitmap();
    ASSERT_EQ(bitmap.PixelFormat(), c.expected);
    ASSERT_EQ(bitmap.Width(), kW);
    ASSERT_EQ(bitmap.Height(), kH);
    EXPECT_EQ(Mismatches(bitmap, Djpeg(c.decode, jpeg)), 0);
    if (c.expected == TPixelFormat::pf8bit) {
      int used = 0;
      for (const TRGBQuad& q : bitmap.Palette()) used += q != TRGBQuad{};
      EXPECT_LE(used, 236);
    }
  }
}

// Drawing onto a bitmap's canvas: at the picture's own size the pixels are
// djpeg's decoding of the same file; stretched to twice the size each pixel
// covers a 2 x 2 block; nothing outside the rectangle changes. Colour and
// greyscale (a palette picture) both.
TEST(JpegOracleTest, DrawPutsTheDecodedPictureOnACanvas) {
  REQUIRE_PROGRAM("cjpeg");
  REQUIRE_PROGRAM("djpeg");
  struct Case {
    const char* name;
    std::vector<std::string> encode, decode;
  } cases[] = {{"colour", {"-quality", "80"}, {"-pnm"}}, {"grey", {"-grayscale"}, {"-colors", "236", "-pnm"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string jpeg = Cjpeg(c.encode, Ppm());
    int channels = 0;
    const std::string samples = PnmSamples(Djpeg(c.decode, jpeg), &channels);
    ASSERT_EQ(samples.size(), size_t(kW * kH * channels));
    auto expected = [&](int x, int y, int rgb) {
      return int(uint8_t(samples[(size_t(y) * kW + x) * channels + (channels == 3 ? rgb : 0)]));
    };
    TPDFJPEGImage image;
    Load(image, jpeg);
    constexpr int kLeft = 3, kTop = 4;
    for (int scale : {1, 2}) {
      SCOPED_TRACE(scale);
      TBitmap target(kLeft + 2 * kW + 5, kTop + 2 * kH + 5, TPixelFormat::pf24bit);
      {
        TBitmapCanvas canvas(target);
        if (scale == 1) canvas.Draw(kLeft, kTop, image);
        else canvas.StretchDraw(TRect{kLeft, kTop, kLeft + 2 * kW, kTop + 2 * kH}, image);
      }
      int worst = 0, outside = 0;
      for (int y = 0; y < target.Height(); ++y)
        for (int x = 0; x < target.Width(); ++x) {
          const TRGBQuad p = target.Pixel(x, y);
          const int sx = (x - kLeft) / scale, sy = (y - kTop) / scale;
          if (x < kLeft || y < kTop || sx >= kW || sy >= kH) {
            outside += p != TRGBQuad{};
            continue;
          }
          worst = std::max({worst, std::abs(p.rgbRed - expected(sx, sy, 0)),
                            std::abs(p.rgbGreen - expected(sx, sy, 1)), std::abs(p.rgbBlue - expected(sx, sy, 2))});
        }
      EXPECT_LE(worst, 1);
      EXPECT_EQ(outside, 0);
    }
  }
}

// Greyscale palettes are complemented once the picture decodes inverted.
TEST(JpegOracleTest, InvertedGreyPaletteIsComplemented) {
  REQUIRE_PROGRAM("cjpeg");
  const std::string jpeg = Cjpeg({"-grayscale"}, Ppm());
  TPDFJPEGImage plain, inverted;
  const TBitmap normal = Load(plain, jpeg).GetDecodedBitmap();
  Load(inverted, jpeg).DecodeInverted();
  const TBitmap& complemented = inverted.GetDecodedBitmap();
  ASSERT_EQ(complemented.PixelFormat(), TPixelFormat::pf8bit);
  for (int y = 0; y < kH; y += 5)
    for (int x = 0; x < kW; x += 3) EXPECT_EQ(complemented.Pixel(x, y).rgbRed, 255 - normal.Pixel(x, y).rgbRed);
}

// 100 x 50 at quality 75 and 300 dpi: the JFIF header says so, djpeg reads it
// as we do, and the quality estimate of identify agrees.
TEST(JpegOracleTest, EncodedFilesCarryResolutionAndQuality) {
  REQUIRE_PROGRAM("djpeg");
  REQUIRE_PROGRAM("identify");
  TBitmap source(100, 50, TPixelFormat::pf24bit);
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 100; ++x) {
      uint8_t* p = source.ScanLine(y) + x * 3;
      p[0] = static_cast<uint8_t>(x * 2);
      p[1] = static_cast<uint8_t>(y * 5);
      p[2] = static_cast<uint8_t>((x + y) & 0x80 ? 200 : 40);
    }
  TPDFJPEGImage image;
  image.AssignBitmap(source);
  image.Quality = 75;
  image.DPI = 300;
  TMemoryStream out;
  image.SaveToStream(out);
  EXPECT_EQ(image.Data().Width, 100);
  EXPECT_EQ(image.Data().Height, 50);
  const std::string& jpeg = out.DataString();
  // JFIF APP0: density unit 1, 300 x 300.
  ASSERT_GT(jpeg.size(), 20u);
  EXPECT_EQ(jpeg.substr(6, 5), std::string("JFIF\0", 5));
  EXPECT_EQ(jpeg.substr(13, 5), std::string("\x01\x01\x2C\x01\x2C", 5));

  ScratchDir dir;
  WriteFileBytes(dir / "out.jpg", jpeg);
  const auto id = RunOracle({"identify", "-format", "%w %h %x %y %U %Q", (dir / "out.jpg").string()});
  ASSERT_EQ(id.exitCode, 0) << id.err;
  EXPECT_EQ(id.out, "100 50 300 300 PixelsPerInch 75");

  // The colours survive within JPEG's error, and djpeg agrees with our decode.
  TPDFJPEGImage back;
  const TBitmap& decoded = Load(back, jpeg).GetDecodedBitmap();
  EXPECT_EQ(Mismatches(decoded, Djpeg({"-pnm"}, jpeg)), 0);
  double totalError = 0;
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 300; ++x) totalError += std::abs(int(decoded.ScanLine(y)[x]) - int(source.ScanLine(y)[x]));
  EXPECT_LT(totalError / (50 * 300), 6.0);
}

}  // namespace

namespace {

// Records what reaches the colour manager and answers with fixed colours.
class TRecordingManager : public TPDFSimpleColorManager {
public:
  void CMYKToRGB(const TPDFCMYKValues& cmyk, TPDFRGBValues& rgb) override {
    Last = cmyk;
    TPDFSimpleColorManager::CMYKToRGB(cmyk, rgb);
  }
  TPDFCMYKValues Last;
};

// Adobe CMYK JPEGs written by ImageMagick (with APP14) and by cjpeg-free
// plain four-component data: the bytes reach the manager complemented, or as
// they are after DecodeInverted, and the picture is 24-bit.
TEST(JpegOracleTest, CmykGoesThroughTheColourManager) {
  REQUIRE_PROGRAM("convert");
  ScratchDir dir;
  WriteFileBytes(dir / "white.ppm", "P6\n16 8\n255\n" + std::string(16 * 8 * 3, '\xFF'));
  // CMYK 0,0,0,0 stored by Adobe convention as 255,255,255,255.
  auto r = RunOracle({"convert", (dir / "white.ppm").string(), "-colorspace", "CMYK", "-quality", "100",
                      (dir / "cmyk.jpg").string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string jpeg = ReadFileBytes(dir / "cmyk.jpg");
  ASSERT_NE(jpeg.find("Adobe"), std::string::npos);
  // The same data without its APP14 marker decodes the same way.
  std::string noAdobe = jpeg;
  const size_t app14 = noAdobe.find("\xFF\xEE");
  ASSERT_NE(app14, std::string::npos);
  noAdobe.erase(app14, 2 + ((uint8_t(noAdobe[app14 + 2]) << 8) | uint8_t(noAdobe[app14 + 3])));
  for (const std::string& data : {jpeg, noAdobe}) {
    TRecordingManager manager;
    TPDFJPEGImage image;
    image.SetColorManager(&manager);
    Load(image, data);
    const TBitmap& plain = image.GetDecodedBitmap();
    ASSERT_EQ(plain.PixelFormat(), TPixelFormat::pf24bit);
    const TPDFCMYKValues first = manager.Last;
    TPDFRGBValues rgb;
    manager.TPDFSimpleColorManager::CMYKToRGB(first, rgb);
    EXPECT_EQ(plain.Pixel(15, 7).rgbRed, uint8_t(std::nearbyint(std::clamp(rgb.R, 0.0, 1.0) * 255)));
    image.DecodeInverted();
    const TBitmap& inverted = image.GetDecodedBitmap();
    ASSERT_EQ(inverted.PixelFormat(), TPixelFormat::pf24bit);
    // The same bytes, now taken as they are: the complement of before.
    EXPECT_NEAR(manager.Last.C, 1 - first.C, 1e-9);
    EXPECT_NEAR(manager.Last.K, 1 - first.K, 1e-9);
  }
  // The default manager is an own simple manager.
  TPDFJPEGImage own;
  ASSERT_NE(dynamic_cast<TPDFSimpleColorManager*>(own.ColorManager()), nullptr);
  Load(own, jpeg);
  EXPECT_EQ(own.GetDecodedBitmap().PixelFormat(), TPixelFormat::pf24bit);
  // Eight bits asked for: ink values are converted, never reduced to a palette.
  TPDFJPEGImage eightBit;
  eightBit.PixelFormat = 1;
  EXPECT_EQ(Load(eightBit, jpeg).GetDecodedBitmap().PixelFormat(), TPixelFormat::pf24bit);
}

}  // namespace

namespace {

// Solid 16 x 16 patches of known ink values (0 = no ink), one per JPEG
// block row, so that the compression error stays small inside each patch.
struct InkPatch {
  const char* name;
  uint8_t c, m, y, k;
};

const InkPatch kInkPatches[] = {
    {"white", 0, 0, 0, 0},     {"cyan", 255, 0, 0, 0},  {"black", 0, 0, 0, 255},
    {"mid grey", 0, 0, 0, 128}, {"magenta", 0, 255, 0, 0}, {"rich", 64, 128, 192, 32},
};
constexpr int kPatch = 16;

// The patches as raw CMYK bytes, side by side.
std::string InkPatchesRaw() {
  std::string raw;
  for (int y = 0; y < kPatch; ++y)
    for (const InkPatch& p : kInkPatches)
      for (int x = 0; x < kPatch; ++x) raw += {char(p.c), char(p.m), char(p.y), char(p.k)};
  return raw;
}

// The JPEG without its APP14 (Adobe) marker segment.
std::string WithoutApp14(const std::string& jpeg) {
  std::string out = jpeg;
  const size_t app14 = out.find("\xFF\xEE");
  if (app14 == std::string::npos) return out;
  out.erase(app14, 2 + ((uint8_t(out[app14 + 2]) << 8) | uint8_t(out[app14 + 3])));
  return out;
}


// The ink values of the patch centres as ImageMagick reads them from a JPEG.
std::vector<InkPatch> InksImageMagickReads(const std::string& jpeg, const ScratchDir& dir) {
  WriteFileBytes(dir / "read.jpg", jpeg);
  const auto r = RunOracle({"convert", (dir / "read.jpg").string(), "-depth", "8", "cmyk:-"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::vector<InkPatch> inks;
  const size_t width = kPatch * std::size(kInkPatches);
  if (r.out.size() != width * kPatch * 4) return inks;
  for (size_t i = 0; i < std::size(kInkPatches); ++i) {
    const auto* s = reinterpret_cast<const uint8_t*>(r.out.data()) + ((kPatch / 2) * width + i * kPatch + kPatch / 2) * 4;
    inks.push_back({kInkPatches[i].name, s[0], s[1], s[2], s[3]});
  }
  return inks;
}

// Each patch centre of the decoded picture is the colour manager's colour of
// the patch's inks, within JPEG's error.
void ExpectPatchColours(const std::string& jpeg, const std::vector<InkPatch>& inks) {
  TPDFJPEGImage image;
  const TBitmap& bitmap = Load(image, jpeg).GetDecodedBitmap();
  ASSERT_EQ(bitmap.PixelFormat(), TPixelFormat::pf24bit);
  ASSERT_EQ(bitmap.Width(), kPatch * int(std::size(kInkPatches)));
  ASSERT_EQ(inks.size(), std::size(kInkPatches));
  TPDFSimpleColorManager manager;
  for (size_t i = 0; i < inks.size(); ++i) {
    const InkPatch& p = inks[i];
    SCOPED_TRACE(p.name);
    TPDFRGBValues rgb;
    manager.CMYKToRGB({p.c / 255.0, p.m / 255.0, p.y / 255.0, p.k / 255.0}, rgb);
    const TRGBQuad got = bitmap.Pixel(int(i) * kPatch + kPatch / 2, kPatch / 2);
    const auto byte = [](double v) { return std::clamp(v, 0.0, 1.0) * 255; };
    EXPECT_NEAR(got.rgbRed, byte(rgb.R), 3.0);
    EXPECT_NEAR(got.rgbGreen, byte(rgb.G), 3.0);
    EXPECT_NEAR(got.rgbBlue, byte(rgb.B), 3.0);
  }
}

}  // namespace

// ImageMagick stores CMYK as Adobe does: inverted samples, YCCK-coded, with
// an APP14 marker that tells the library so. Each patch then decodes to the
// colour manager's colour of its inks. Without the marker the library cannot
// know the data are YCCK and hands the coded samples out as CMYK; we then read
// the same inks as ImageMagick itself reads from that file.
TEST(JpegOracleTest, ImageMagickCmykPatchesGiveTheManagersColours) {
  REQUIRE_PROGRAM("convert");
  ScratchDir dir;
  WriteFileBytes(dir / "patches.cmyk", InkPatchesRaw());
  const int width = kPatch * int(std::size(kInkPatches));
  const auto r = RunOracle({"convert", "-size", std::to_string(width) + "x" + std::to_string(kPatch), "-depth", "8",
                            "cmyk:" + (dir / "patches.cmyk").string(), "-quality", "100", (dir / "p.jpg").string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string jpeg = ReadFileBytes(dir / "p.jpg");
  // APP14 with transform 2 (YCCK).
  const size_t app14 = jpeg.find("\xFF\xEE");
  ASSERT_NE(app14, std::string::npos);
  ASSERT_EQ(jpeg.substr(app14 + 4, 5), "Adobe");
  EXPECT_EQ(jpeg[app14 + 15], 2);

  {
    SCOPED_TRACE("with APP14");
    ExpectPatchColours(jpeg, {std::begin(kInkPatches), std::end(kInkPatches)});
    // ImageMagick reads back the inks it wrote.
    const auto inks = InksImageMagickReads(jpeg, dir);
    ASSERT_EQ(inks.size(), std::size(kInkPatches));
    for (size_t i = 0; i < inks.size(); ++i) {
      EXPECT_NEAR(inks[i].c, kInkPatches[i].c, 2);
      EXPECT_NEAR(inks[i].k, kInkPatches[i].k, 2);
    }
  }
  {
    SCOPED_TRACE("without APP14");
    const std::string bare = WithoutApp14(jpeg);
    const auto inks = InksImageMagickReads(bare, dir);
    ExpectPatchColours(bare, inks);
    // The white patch is no longer white: its luminance sample became cyan.
    EXPECT_GT(inks[0].c, 200);
  }
}

// Plain CMYK data (APP14 transform 0, or no APP14 at all) holding Adobe's
// inverted samples, as Pillow writes them: the known patch colours either way.
TEST(JpegOracleTest, PlainCmykPatchesWithAndWithoutApp14) {
  REQUIRE_PROGRAM(kPython);
  ScratchDir dir;
  WriteFileBytes(dir / "patches.cmyk", InkPatchesRaw());
  const int width = kPatch * int(std::size(kInkPatches));
  const char* script =
      "import sys\n"
      "from PIL import Image\n"
      "w, h = int(sys.argv[3]), int(sys.argv[4])\n"
      "Image.frombytes('CMYK', (w, h), open(sys.argv[1], 'rb').read()).save(sys.argv[2], quality=100)\n";
  const auto r = RunOracle({kPython, "-c", script, (dir / "patches.cmyk").string(), (dir / "p.jpg").string(),
                            std::to_string(width), std::to_string(kPatch)});
  if (r.exitCode != 0 && r.err.find("No module named") != std::string::npos) SKIP_WITHOUT_ORACLE("python3-pil");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string jpeg = ReadFileBytes(dir / "p.jpg");
  const size_t app14 = jpeg.find("\xFF\xEE");
  ASSERT_NE(app14, std::string::npos);
  EXPECT_EQ(jpeg[app14 + 15], 0);  // no colour transform
  const std::vector<InkPatch> inks(std::begin(kInkPatches), std::end(kInkPatches));
  {
    SCOPED_TRACE("with APP14");
    ExpectPatchColours(jpeg, inks);
  }
  {
    SCOPED_TRACE("without APP14");
    ExpectPatchColours(WithoutApp14(jpeg), inks);
    // ImageMagick reads the same inks from it.
    const auto read = InksImageMagickReads(WithoutApp14(jpeg), dir);
    ASSERT_EQ(read.size(), inks.size());
    for (size_t i = 0; i < inks.size(); ++i) EXPECT_NEAR(read[i].m, inks[i].m, 2) << inks[i].name;
  }
}
