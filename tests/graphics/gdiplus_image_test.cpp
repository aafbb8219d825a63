// Images through the flat interface: loading, saving through the encoder
// list, frames, drawing with attributes, bitmaps from memory and device
// objects; encoded files checked by independent tools and files written by
// independent tools loaded back.
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Classes.h"
#include "ComStreams.h"
#include "CorvanPDFLibraryGDIPlus.h"
#include "CorvanPDFLibraryPigmora_StreamAdapter.h"
#include "DeviceContext.h"
#include "Graphics.h"
#include "Modules.h"
#include "TestSupport.h"

namespace {

using testsupport::ReadFileBytes;
using testsupport::RunOracle;
using testsupport::ScratchDir;
using testsupport::WriteFileBytes;

// The quadrant picture is 40 by 30, so each quadrant is 20 by 15 pixels and the boundaries lie at
// x = 20 and y = 15.
constexpr int kW = 40, kH = 30;

// Four quadrants: red, green, blue, white.
uint32_t Quadrant(int x, int y) {
  // Returns 0xRRGGBB with no alpha. Worked example: (25, 10) has y below 15 and x not below 20, so
  // it is green; (20, 15) is in neither first half and is white.
  if (y < kH / 2) return x < kW / 2 ? 0xFF0000u : 0x00FF00u;
  return x < kW / 2 ? 0x0000FFu : 0xFFFFFFu;
}

// Builds a binary PPM in memory: the text header "P6", width, height and maxval 255, then three
// bytes per pixel in row order, red first, taken from the top three bytes of pixel's result. For
// 40 x 30 that is a 13-byte header and 3600 raster bytes.
std::string Ppm(int w, int h, uint32_t (*pixel)(int, int)) {
  std::string s = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t c = pixel(x, y);
      s += static_cast<char>(c >> 16);
      s += static_cast<char>(c >> 8);
      s += static_cast<char>(c);
    }
  return s;
}

// The RGB pixels of a binary PPM (as djpeg and ImageMagick write it).
std::vector<uint32_t> ReadPpm(const std::string& data, int& w, int& h) {
  // pos is shared by every token call. Each call skips whitespace and '#' comments up to the end
  // of their line, then returns the run of non-space characters and leaves pos just past it.
  size_t pos = 0;
  auto token = [&]() {
    while (pos < data.size() && (isspace(static_cast<unsigned char>(data[pos])) || data[pos] == '#')) {
      if (data[pos] == '#')
        while (pos < data.size() && data[pos] != '\n') ++pos;
      else
        ++pos;
    }
    const size_t start = pos;
    while (pos < data.size() && !isspace(static_cast<unsigned char>(data[pos]))) ++pos;
    return data.substr(start, pos - start);
  };
  // The header order is magic, width, height, maxval; only maxval 255 is accepted, so each sample
  // is one byte.
  EXPECT_EQ(token(), "P6");
  w = std::stoi(token());
  h = std::stoi(token());
  EXPECT_EQ(token(), "255");
  // Skips the single whitespace byte that ends the header; the raster starts right after it.
  ++pos;
  std::vector<uint32_t> out;
  // Packs each three bytes as 0xRRGGBB with no alpha. The loop stops when fewer than three bytes
  // remain, so a short raster yields fewer than w * h entries and the callers' size checks then
  // fail.
  for (int i = 0; i < w * h && pos + 2 < data.size() + 0; ++i, pos += 3)
    out.push_back((uint32_t(uint8_t(data[pos])) << 16) | (uint32_t(uint8_t(data[pos + 1])) << 8) |
                  uint8_t(data[pos + 2]));
  return out;
}

class GdiPlusImageTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The module is loaded before startup. Startup fills token, which TearDown hands back to
    // shutdown, so each test runs between one startup and one shutdown.
    ASSERT_EQ(gdip.Load(nullptr, false), 3);
    GdiplusStartupInput input;
    ASSERT_EQ(gdip.GdiplusStartup(&token, &input, nullptr), Ok);
  }
  void TearDown() override { gdip.GdiplusShutdown(token); }

  // Looks up an encoder's class id by MIME type; a missing encoder fails the test through
  // EXPECT_TRUE but the function still returns.
  CLSID Encoder(const char16_t* mime) {
    CLSID clsid;
    EXPECT_TRUE(gdip.GetEncoderClsid(mime, clsid));
    return clsid;
  }

  // Wraps the bytes in a memory stream, exposes it as an IStream through the adapter, and loads
  // with or without colour management. The status is checked against expect, and the caller
  // disposes the returned image.
  GpImage* Load(const std::string& bytes, bool icm = false, GpStatus expect = Ok) {
    TMemoryStream stream(bytes);
    stream.Seek(0, TSeekOrigin::soEnd);  // callers hand streams over unrewound
    TComPtr<IStream> adapter(new TImageBytesStreamAdapter(&stream));
    GpImage* image = nullptr;
    const GpStatus s = icm ? gdip.GdipLoadImageFromStreamICM(adapter.Get(), &image)
                           : gdip.GdipLoadImageFromStream(adapter.Get(), &image);
    EXPECT_EQ(s, expect);
    return image;
  }

  // Encodes into an empty memory stream with the encoder for mime and returns the stream's bytes.
  // params go to the encoder unchanged, and expect lets a test demand a failing status.
  std::string Save(GpImage* image, const char16_t* mime, const EncoderParameters* params = nullptr,
                   GpStatus expect = Ok) {
    TMemoryStream stream;
    TComPtr<IStream> adapter(new TImageBytesStreamAdapter(&stream));
    const CLSID clsid = Encoder(mime);
    EXPECT_EQ(gdip.GdipSaveImageToStream(image, adapter.Get(), &clsid, params), expect);
    return stream.DataString();
  }

  // The image's active frame as 0xAARRGGBB, read back through the BMP
  // encoder and the class library's bitmap reader.
  std::vector<uint32_t> Pixels(GpImage* image, int* w = nullptr, int* h = nullptr) {
    // Pixels depends on Save, so it needs a working BMP encoder. A 24-bit result is given opaque
    // alpha 0xFF; only a 32-bit BMP keeps its own alpha.
    TMemoryStream stream(Save(image, u"image/bmp"));
    TBitmap bitmap;
    bitmap.LoadFromStream(stream);
    if (w) *w = bitmap.Width();
    if (h) *h = bitmap.Height();
    std::vector<uint32_t> out;
    const bool alpha = bitmap.PixelFormat() == TPixelFormat::pf32bit;
    for (int y = 0; y < bitmap.Height(); ++y)
      for (int x = 0; x < bitmap.Width(); ++x) {
        const TRGBQuad q = bitmap.Pixel(x, y);
        // out is in top-down row order at index y * width + x, the same order that ExpectQuadrants
        // and the PPM readers use.
        out.push_back((uint32_t(alpha ? q.rgbReserved : 0xFF) << 24) | (uint32_t(q.rgbRed) << 16) |
                      (uint32_t(q.rgbGreen) << 8) | q.rgbBlue);
      }
    return out;
  }

  GpImage* QuadrantBitmap() {
    // 24bpp rows hold blue, green, red for each pixel. The stride kW * 3 = 120 bytes is a multiple
    // of four.
    std::vector<uint8_t> bgr(kW * kH * 3);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const uint32_t c = Quadrant(x, y);
        bgr[(y * kW + x) * 3] = c & 0xFF;
        bgr[(y * kW + x) * 3 + 1] = (c >> 8) & 0xFF;
        bgr[(y * kW + x) * 3 + 2] = c >> 16;
      }
    GpImage* image = nullptr;
    EXPECT_EQ(gdip.GdipCreateBitmapFromScan0(kW, kH, kW * 3, PixelFormat24bppRGB, bgr.data(), &image), Ok);
    return image;
  }

  static void ExpectQuadrants(const std::vector<uint32_t>& px, int tolerance = 0) {
    // A wrong size stops the check before px is indexed.
    ASSERT_EQ(px.size(), size_t(kW * kH));
    // worst keeps the largest difference found in any single colour channel; alpha, at shift 24,
    // is not compared.
    int worst = 0;
    // With a nonzero tolerance the loops skip columns 18 to 22 and rows 13 to 17, the band within
    // two pixels of each boundary. With zero tolerance every pixel must match exactly.
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        // JPEG blurs the edges between quadrants; look inside them.
        if (tolerance && (std::abs(x - kW / 2) < 3 || std::abs(y - kH / 2) < 3)) continue;
        const uint32_t a = px[y * kW + x], b = Quadrant(x, y);
        for (int shift : {0, 8, 16})
          worst = std::max(worst, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
      }
    EXPECT_LE(worst, tolerance);
  }

  TCOPLGDIPlus gdip;
  ULONG_PTR token = 0;
};

// CCITT Group 4 with one bit per pixel, as the TIFF maker asks.
struct MonochromeParams {
  // Both values are read through pointers that Get stores, so a test may change them after
  // construction and before calling Get, as one does to ask for 24 bits.
  int32_t compression = EncoderValueCompressionCCITT4, depth = 1;
  // EncoderParameters has room for one parameter. The extra sizeof(EncoderParameter) makes room
  // for a second, and alignas lets the buffer be used as that type.
  alignas(EncoderParameters) unsigned char buffer[sizeof(EncoderParameters) + sizeof(EncoderParameter)];
  // Writes the count and both entries on each call, pointing at this object's own fields. The
  // returned pointer is therefore good only while this object lives and is not moved.
  const EncoderParameters* Get() {
    auto* p = reinterpret_cast<EncoderParameters*>(buffer);
    p->Count = 2;
    EncoderParameter* list = p->Parameter;
    list[0] = EncoderParameter{EncoderCompression, 1, EncoderParameterValueTypeLong, &compression};
    list[1] = EncoderParameter{EncoderColorDepth, 1, EncoderParameterValueTypeLong, &depth};
    return p;
  }
};

TEST_F(GdiPlusImageTest, EveryEncoderRoundTripsTheQuadrants) {
  struct Case {
    const char16_t* mime;
    PixelFormat loaded;
    int tolerance;
  };
  // GIF comes back as 8-bit indexed. JPEG is lossy and gets a channel tolerance of 40 away from
  // the quadrant edges; the other formats must match exactly.
  const Case cases[] = {{u"image/bmp", PixelFormat24bppRGB, 0},
                        {u"image/png", PixelFormat24bppRGB, 0},
                        {u"image/gif", PixelFormat8bppIndexed, 0},
                        {u"image/tiff", PixelFormat24bppRGB, 0},
                        {u"image/jpeg", PixelFormat24bppRGB, 40}};
  GpImage* source = QuadrantBitmap();
  // 150 dpi differs from the 96 default, so a resolution carried through the file can be told
  // apart from a default.
  ASSERT_EQ(gdip.GdipBitmapSetResolution(source, 150, 150), Ok);
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.mime));
    GpImage* image = Load(Save(source, c.mime));
    ASSERT_NE(image, nullptr);
    UINT w = 0, h = 0;
    gdip.GdipGetImageWidth(image, &w);
    gdip.GdipGetImageHeight(image, &h);
    EXPECT_EQ(w, UINT(kW));
    EXPECT_EQ(h, UINT(kH));
    PixelFormat format = 0;
    gdip.GdipGetImagePixelFormat(image, &format);
    EXPECT_EQ(format, c.loaded);
    // BMP and GIF are left out of the resolution check.
    if (std::u16string(c.mime) != u"image/bmp" && std::u16string(c.mime) != u"image/gif") {
      REAL dpi = 0;
      gdip.GdipGetImageHorizontalResolution(image, &dpi);
      EXPECT_NEAR(dpi, 150, 0.5);
    }
    ExpectQuadrants(Pixels(image), c.tolerance);
    gdip.GdipDisposeImage(image);
  }
  gdip.GdipDisposeImage(source);
}

TEST_F(GdiPlusImageTest, BmpTallerOrWiderThanAnImageHoldsIsRefused) {
  // Whole files: one pixel across and 40000 down, and the other way.
  for (const auto& [w, h] : {std::pair{1, 40000}, std::pair{40000, 1}}) {
    SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
    TBitmap b(w, h, TPixelFormat::pf24bit);
    TMemoryStream saved;
    b.SaveToStream(saved);
    EXPECT_EQ(Load(saved.DataString(), false, OutOfMemory), nullptr);
  }
}

TEST_F(GdiPlusImageTest, BmpResolutionComesFromItsPixelsPerMetre) {
  struct Case {
    int32_t perMetreX, perMetreY;
    double dpiX, dpiY;
  };
  // 3779 per metre is 3779 * 0.0254 = 95.99 dpi, 11811 is 299.999 dpi and 5906 is 150.01 dpi. The
  // 0.001 tolerance means the reported dpi must be that exact product.
  const Case cases[] = {
      {3779, 3779, 3779 * 0.0254, 3779 * 0.0254},
      {11811, 5906, 11811 * 0.0254, 5906 * 0.0254},
      {0, 0, 96, 96},        // unknown: the default
      {11811, 0, 96, 96},    // one unknown: the default for both
      {-3779, 3779, 96, 96}, // negative: the default
  };
  // One 4 x 3 file is written once, and each case patches its own copy.
  TBitmap b(4, 3, TPixelFormat::pf24bit);
  TMemoryStream saved;
  b.SaveToStream(saved);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.perMetreX) + " x " + std::to_string(c.perMetreY));
    std::string bmp = saved.DataString();
    for (int i = 0; i < 4; ++i) {
      // Bytes 38 to 41 and 42 to 45 are the little-endian horizontal and vertical pixels-per-metre
      // fields: the 14-byte file header plus offsets 24 and 28 of the info header. The cast to
      // uint32_t keeps the shifts of the negative case defined.
      bmp[38 + i] = static_cast<char>(static_cast<uint32_t>(c.perMetreX) >> (8 * i));
      bmp[42 + i] = static_cast<char>(static_cast<uint32_t>(c.perMetreY) >> (8 * i));
    }
    GpImage* image = Load(bmp);
    ASSERT_NE(image, nullptr);
    REAL x = 0, y = 0;
    gdip.GdipGetImageHorizontalResolution(image, &x);
    gdip.GdipGetImageVerticalResolution(image, &y);
    EXPECT_NEAR(x, c.dpiX, 0.001);
    EXPECT_NEAR(y, c.dpiY, 0.001);
    gdip.GdipDisposeImage(image);
  }
}

TEST_F(GdiPlusImageTest, DamagedAndUnknownDataFailsCleanly) {
  GpImage* source = QuadrantBitmap();
  for (const char16_t* mime : {u"image/png", u"image/jpeg", u"image/gif", u"image/tiff", u"image/bmp"}) {
    SCOPED_TRACE(Utf16ToUtf8(mime));
    // Each format is first encoded whole, and then only the first half of its bytes is loaded.
    const std::string good = Save(source, mime);
    // Cut short: either an error or a picture of the right size, never a crash.
    TMemoryStream stream(good.substr(0, good.size() / 2));
    TComPtr<IStream> adapter(new TImageBytesStreamAdapter(&stream));
    GpImage* image = nullptr;
    if (gdip.GdipLoadImageFromStream(adapter.Get(), &image) == Ok) {
      UINT w = 0;
      gdip.GdipGetImageWidth(image, &w);
      EXPECT_EQ(w, UINT(kW));
      gdip.GdipDisposeImage(image);
    }
  }
  // Bytes of no known format and empty input both give UnknownImageFormat and no image; a path
  // that does not exist gives Win32Error.
  EXPECT_EQ(Load("not an image at all", false, UnknownImageFormat), nullptr);
  EXPECT_EQ(Load("", false, UnknownImageFormat), nullptr);
  GpImage* image = nullptr;
  EXPECT_EQ(gdip.GdipLoadImageFromFile(u"/nonexistent/picture.png", &image), Win32Error);
  gdip.GdipDisposeImage(source);
}

TEST_F(GdiPlusImageTest, FileLoadAndSaveAgree) {
  ScratchDir dir;
  GpImage* source = QuadrantBitmap();
  // The path is built in UTF-8 from the scratch directory and then converted, because the file
  // functions take UTF-16.
  const std::u16string path = Utf8ToUtf16((dir / "q.png").string());
  const CLSID png = Encoder(u"image/png");
  ASSERT_EQ(gdip.GdipSaveImageToFile(source, path.c_str(), &png, nullptr), Ok);
  GpImage* image = nullptr;
  ASSERT_EQ(gdip.GdipLoadImageFromFile(path.c_str(), &image), Ok);
  ExpectQuadrants(Pixels(image));
  gdip.GdipDisposeImage(image);
  gdip.GdipDisposeImage(source);
}

TEST_F(GdiPlusImageTest, EncoderParametersAreListedAndChecked) {
  GpImage* source = QuadrantBitmap();
  const CLSID tiff = Encoder(u"image/tiff");
  UINT size = 0;
  ASSERT_EQ(gdip.GdipGetEncoderParameterListSize(source, &tiff, &size), Ok);
  // The list size is in bytes. Rounding it up to whole uint64_t words aligns the buffer for the
  // cast; for example, 100 bytes become 13 words, which is 104 bytes.
  std::vector<uint64_t> buffer((size + 7) / 8);
  auto* list = reinterpret_cast<EncoderParameters*>(buffer.data());
  ASSERT_EQ(gdip.GdipGetEncoderParameterList(source, &tiff, size, list), Ok);
  // The TIFF encoder lists exactly two parameters, compression and then colour depth, the same
  // pair that MonochromeParams sends.
  ASSERT_EQ(list->Count, 2u);
  const EncoderParameter* p = list->Parameter;
  EXPECT_TRUE(p[0].Guid == EncoderCompression);
  EXPECT_TRUE(p[1].Guid == EncoderColorDepth);
  // Fax compression needs one bit per pixel; the quality must lie in 0 to 100.
  MonochromeParams mono;
  // CCITT4 compression with a 24-bit depth must be refused.
  mono.depth = 24;
  Save(source, u"image/tiff", mono.Get(), InvalidParameter);
  int32_t quality = 101;
  // Brace initialisation fills Count and the single parameter that EncoderParameters has room for.
  EncoderParameters q{1, {{EncoderQuality, 1, EncoderParameterValueTypeLong, &quality}}};
  Save(source, u"image/jpeg", &q, InvalidParameter);
  // A lower quality gives a smaller file.
  quality = 10;
  // Both JPEGs are made from the same quadrant bitmap, so only the quality setting accounts for
  // the difference in size.
  const size_t small = Save(source, u"image/jpeg", &q).size();
  quality = 95;
  EXPECT_LT(small, Save(source, u"image/jpeg", &q).size());
  gdip.GdipDisposeImage(source);
}

TEST_F(GdiPlusImageTest, EncodedFilesPassIndependentCheckers) {
  REQUIRE_PROGRAM("pngcheck");
  REQUIRE_PROGRAM("djpeg");
  REQUIRE_PROGRAM("giftext");
  REQUIRE_PROGRAM("tiffinfo");
  REQUIRE_PROGRAM("convert");
  ScratchDir dir;
  GpImage* source = QuadrantBitmap();

  WriteFileBytes(dir / "q.png", Save(source, u"image/png"));
  auto r = RunOracle({"pngcheck", "-v", (dir / "q.png").string()}, {}, 30);
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find("No errors"), std::string::npos) << r.out;

  // djpeg decodes our JPEG to the same pixels as we do.
  GpImage* jpeg = Load(Save(source, u"image/jpeg"));
  WriteFileBytes(dir / "q.jpg", Save(source, u"image/jpeg"));
  r = RunOracle({"djpeg", "-ppm", (dir / "q.jpg").string()}, {}, 30);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  int w = 0, h = 0;
  // djpeg writes its PPM to standard output, which ReadPpm parses; w and h are reused later for
  // the ImageMagick output.
  const std::vector<uint32_t> djpeg = ReadPpm(r.out, w, h);
  EXPECT_EQ(w, kW);
  EXPECT_EQ(h, kH);
  const std::vector<uint32_t> ours = Pixels(jpeg);
  ASSERT_EQ(ours.size(), djpeg.size());
  // Alpha is masked off because ReadPpm gives 0xRRGGBB. The comparison is exact for each pixel,
  // and a failure prints the pixel's index.
  for (size_t i = 0; i < ours.size(); ++i) EXPECT_EQ(ours[i] & 0xFFFFFF, djpeg[i]) << i;
  gdip.GdipDisposeImage(jpeg);

  WriteFileBytes(dir / "q.gif", Save(source, u"image/gif"));
  r = RunOracle({"giftext", (dir / "q.gif").string()}, {}, 30);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // giftext must report the encoded 40 x 30 size.
  EXPECT_NE(r.out.find("Width = 40, Height = 30"), std::string::npos) << r.out;

  // One-bit Group 4: tiffinfo names the compression and depth; ImageMagick
  // reads black where the quadrants are dark.
  MonochromeParams mono;
  WriteFileBytes(dir / "q.tif", Save(source, u"image/tiff", mono.Get()));
  r = RunOracle({"tiffinfo", (dir / "q.tif").string()}, {}, 30);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("CCITT Group 4"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Bits/Sample: 1"), std::string::npos) << r.out;
  // "rror" matches both "Error" and "error" in tiffinfo's error stream.
  EXPECT_EQ(r.err.find("rror"), std::string::npos) << r.err;
  // ImageMagick turns the one-bit TIFF into an 8-bit PPM on standard output, so black and white
  // arrive as 0 and 0xFFFFFF.
  r = RunOracle({"convert", (dir / "q.tif").string(), "-depth", "8", "ppm:-"}, {}, 30);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<uint32_t> bilevel = ReadPpm(r.out, w, h);
  ASSERT_EQ(bilevel.size(), size_t(kW * kH));
  // Luminance: red 76, green 150, blue 29, white 255.
  EXPECT_EQ(bilevel[0], 0u);
  // The four indices are the corners: 0 is top-left red, kW - 1 top-right green, (kH - 1) * kW
  // bottom-left blue and kW * kH - 1 bottom-right white. Red and blue must come out black, green
  // and white must come out white.
  EXPECT_EQ(bilevel[kW - 1], 0xFFFFFFu);
  EXPECT_EQ(bilevel[(kH - 1) * kW], 0u);
  EXPECT_EQ(bilevel[kW * kH - 1], 0xFFFFFFu);
  gdip.GdipDisposeImage(source);
}

TEST_F(GdiPlusImageTest, FilesOfIndependentToolsLoadWithTheirPixels) {
  REQUIRE_PROGRAM("convert");
  REQUIRE_PROGRAM("cjpeg");
  REQUIRE_PROGRAM("djpeg");
  ScratchDir dir;
  // A single PPM of the quadrants is the input that every format is made from.
  WriteFileBytes(dir / "q.ppm", Ppm(kW, kH, Quadrant));
  for (const char* format : {"png", "gif", "tif", "bmp", "bmp3"}) {
    SCOPED_TRACE(format);
    const std::string out = (dir / (std::string("q.") + format)).string();
    // For the bmp3 entry the output is q.bmp3, and ImageMagick's "bmp3:" prefix chooses the format
    // instead of the file extension.
    const std::string target = std::string(format) == "bmp3" ? "bmp3:" + out : out;
    const auto r = RunOracle({"convert", (dir / "q.ppm").string(), target}, {}, 30);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Every format written by ImageMagick must load and match the quadrants exactly, with no
    // tolerance.
    GpImage* image = Load(ReadFileBytes(out));
    ASSERT_NE(image, nullptr);
    ExpectQuadrants(Pixels(image));
    gdip.GdipDisposeImage(image);
  }
  // cjpeg's file decodes as djpeg decodes it.
  auto r = RunOracle({"cjpeg", "-quality", "90", (dir / "q.ppm").string()}, {}, 30);
  ASSERT_EQ(r.exitCode, 0);
  const std::string jpeg = r.out;
  WriteFileBytes(dir / "c.jpg", jpeg);
  r = RunOracle({"djpeg", "-ppm", (dir / "c.jpg").string()}, {}, 30);
  int w = 0, h = 0;
  const std::vector<uint32_t> expected = ReadPpm(r.out, w, h);
  GpImage* image = Load(jpeg);
  ASSERT_NE(image, nullptr);
  const std::vector<uint32_t> ours = Pixels(image);
  ASSERT_EQ(ours.size(), expected.size());
  // The pixels must agree exactly with djpeg's decoding, even though JPEG is lossy.
  for (size_t i = 0; i < ours.size(); ++i) EXPECT_EQ(ours[i] & 0xFFFFFF, expected[i]) << i;
  gdip.GdipDisposeImage(image);
}

// Three flat greys, one for each TIFF page, so a page's first pixel tells which page is selected.
uint32_t Grey1(int, int) { return 0x404040; }
uint32_t Grey2(int, int) { return 0x808080; }
uint32_t Grey3(int, int) { return 0xC0C0C0; }

TEST_F(GdiPlusImageTest, SelectFrameOnOneAndThreePageTiffs) {
  REQUIRE_PROGRAM("convert");
  REQUIRE_PROGRAM("tiffcp");
  ScratchDir dir;
  uint32_t (*greys[])(int, int) = {Grey1, Grey2, Grey3};
  std::vector<std::string> pages;
  for (int i = 0; i < 3; ++i) {
    const std::string ppm = (dir / ("p" + std::to_string(i) + ".ppm")).string();
    // Page i is (8 + i) x 6 pixels, so the widths 8, 9 and 10 also tell the pages apart.
    WriteFileBytes(ppm, Ppm(8 + i, 6, greys[i]));
    pages.push_back((dir / ("p" + std::to_string(i) + ".tif")).string());
    // ImageMagick writes each page with LZW compression, and tiffcp then joins the three files, in
    // order, into three.tif.
    ASSERT_EQ(RunOracle({"convert", ppm, "-compress", "lzw", pages.back()}, {}, 30).exitCode, 0);
  }
  std::vector<std::string> argv = {"tiffcp"};
  argv.insert(argv.end(), pages.begin(), pages.end());
  argv.push_back((dir / "three.tif").string());
  ASSERT_EQ(RunOracle(argv, {}, 30).exitCode, 0);

  GpImage* one = Load(ReadFileBytes(pages[0]));
  GpImage* three = Load(ReadFileBytes(dir / "three.tif"));
  ASSERT_NE(one, nullptr);
  ASSERT_NE(three, nullptr);
  UINT count = 0;
  GUID dimension{};
  // Only one dimension id is asked for, and a TIFF's must be the page dimension.
  ASSERT_EQ(gdip.GdipImageGetFrameDimensionsList(three, &dimension, 1), Ok);
  EXPECT_TRUE(dimension == FrameDimensionPage);
  ASSERT_EQ(gdip.GdipImageGetFrameCount(three, &FrameDimensionPage, &count), Ok);
  EXPECT_EQ(count, 3u);
  gdip.GdipImageGetFrameCount(one, &FrameDimensionPage, &count);
  EXPECT_EQ(count, 1u);

  // SelectFrame numbers frames from 1. On a one-page file, 1 succeeds, while both 0 and 2 give
  // GenericError.
  EXPECT_EQ(gdip.SelectFrame(one, 1), Ok);
  EXPECT_EQ(gdip.SelectFrame(one, 2), GenericError);
  EXPECT_EQ(gdip.SelectFrame(one, 0), GenericError);
  EXPECT_EQ(Pixels(one)[0] & 0xFFFFFF, 0x404040u);

  const uint32_t expected[] = {0x404040, 0x808080, 0xC0C0C0};
  for (uint32_t frame = 1; frame <= 3; ++frame) {
    ASSERT_EQ(gdip.SelectFrame(three, frame), Ok);
    int w = 0, h = 0;
    const auto px = Pixels(three, &w, &h);
    // Frames 1 to 3 have widths 8 to 10 and greys 0x40, 0x80 and 0xC0.
    EXPECT_EQ(w, int(8 + frame - 1));
    EXPECT_EQ(px[0] & 0xFFFFFF, expected[frame - 1]);
  }
  // Frame 4 does not exist: the third stays selected.
  EXPECT_EQ(gdip.SelectFrame(three, 4), GenericError);
  EXPECT_EQ(Pixels(three)[0] & 0xFFFFFF, 0xC0C0C0u);
  // The time dimension is not a TIFF's.
  EXPECT_EQ(gdip.GdipImageSelectActiveFrame(three, &FrameDimensionTime, 0), InvalidParameter);
  gdip.GdipDisposeImage(one);
  gdip.GdipDisposeImage(three);
}

TEST_F(GdiPlusImageTest, PropertyItemsRoundTrip) {
  GpImage* source = QuadrantBitmap();
  // Starting at 7 shows that the call writes the count rather than leaving it alone.
  UINT count = 7;
  ASSERT_EQ(gdip.GdipGetPropertyCount(source, &count), Ok);
  EXPECT_EQ(count, 0u);
  char text[] = "quadrants";
  // length counts the terminating zero, so sizeof text is 10.
  PropertyItem item{0x010E, sizeof text, 2, text};
  ASSERT_EQ(gdip.GdipSetPropertyItem(source, &item), Ok);
  gdip.GdipGetPropertyCount(source, &count);
  EXPECT_EQ(count, 1u);
  // The item header and its value bytes go in one buffer, rounded up to whole words for alignment.
  std::vector<uint64_t> buffer((sizeof(PropertyItem) + sizeof text + 7) / 8);
  auto* got = reinterpret_cast<PropertyItem*>(buffer.data());
  // A size with room for only 3 value bytes is refused, while the exact header-plus-value size
  // succeeds.
  EXPECT_EQ(gdip.GdipGetPropertyItem(source, 0x010E, sizeof(PropertyItem) + 3, got), InvalidParameter);
  ASSERT_EQ(gdip.GdipGetPropertyItem(source, 0x010E, sizeof(PropertyItem) + sizeof text, got), Ok);
  EXPECT_EQ(got->length, sizeof text);
  EXPECT_STREQ(static_cast<const char*>(got->value), "quadrants");
  // An id that the image does not carry gives PropertyNotFound.
  EXPECT_EQ(gdip.GdipGetPropertyItem(source, 0x9999, sizeof(PropertyItem), got), PropertyNotFound);
  // A TIFF carries its resolution as items.
  ASSERT_EQ(gdip.GdipBitmapSetResolution(source, 200, 100), Ok);
  GpImage* tiff = Load(Save(source, u"image/tiff"));
  gdip.GdipGetPropertyCount(tiff, &count);
  EXPECT_EQ(count, 3u);
  std::vector<uint64_t> all(64);
  // The total size is the three headers plus value bytes of 8, 8 and 2. The 64 words of all leave
  // room to spare.
  ASSERT_EQ(gdip.GdipGetAllPropertyItems(tiff, 3 * sizeof(PropertyItem) + 8 + 8 + 2, 3,
                                         reinterpret_cast<PropertyItem*>(all.data())),
            Ok);
  const auto* items = reinterpret_cast<const PropertyItem*>(all.data());
  EXPECT_EQ(items[0].id, 0x011Au);
  // The first item holds a numerator and a denominator whose ratio is the horizontal 200 dpi; the
  // vertical 100 is read back through the resolution getter.
  const uint32_t* rational = static_cast<const uint32_t*>(items[0].value);
  EXPECT_NEAR(double(rational[0]) / rational[1], 200, 0.01);
  REAL dpi = 0;
  gdip.GdipGetImageVerticalResolution(tiff, &dpi);
  EXPECT_NEAR(dpi, 100, 0.01);
  gdip.GdipDisposeImage(tiff);
  gdip.GdipDisposeImage(source);
}

class GdiPlusImageDrawingTest : public GdiPlusImageTest {
protected:
  void SetUp() override {
    GdiPlusImageTest::SetUp();
    // The target is a 100 x 100 24-bit class-library bitmap, selected into a memory DC through a
    // bitmap object. A graphics made on that DC draws into target, which At reads directly.
    target = std::make_unique<TBitmap>(100, 100, TPixelFormat::pf24bit);
    dc = CreateCompatibleDC(nullptr);
    object = CreateBitmapObject(target.get());
    SelectObject(dc, object);
    ASSERT_EQ(gdip.GdipCreateFromHDC(dc, &g), Ok);
    // Nearest-neighbour sampling with a half-pixel offset makes each device pixel centre pick
    // exactly one source pixel, so the scaled colours checked below are exact.
    gdip.GdipSetInterpolationMode(g, InterpolationModeNearestNeighbor);
    gdip.GdipSetPixelOffsetMode(g, PixelOffsetModeHalf);
    // Each test starts from opaque black, so any untouched pixel reads 0.
    gdip.GdipGraphicsClear(g, 0xFF000000);
  }
  void TearDown() override {
    // The graphics is deleted before the DC it was made on, and the bitmap object is deleted after
    // the DC.
    gdip.GdipDeleteGraphics(g);
    DeleteDC(dc);
    DeleteObject(object);
    GdiPlusImageTest::TearDown();
  }
  // A path around the whole 100 x 100 target.
  GpPath* WholeTarget() {
    GpPath* path = nullptr;
    gdip.GdipCreatePath(FillModeWinding, &path);
    // Three sides are added, and closing the figure adds the fourth, from (0, 100) back to (0, 0).
    gdip.GdipAddPathLine(path, 0, 0, 100, 0);
    gdip.GdipAddPathLine(path, 100, 0, 100, 100);
    gdip.GdipAddPathLine(path, 100, 100, 0, 100);
    gdip.GdipClosePathFigure(path);
    return path;
  }
  // Returns 0xRRGGBB without alpha, read straight from the target bitmap rather than through an
  // encoder.
  uint32_t At(int x, int y) const {
    const TRGBQuad q = target->Pixel(x, y);
    return (uint32_t{q.rgbRed} << 16) | (uint32_t{q.rgbGreen} << 8) | q.rgbBlue;
  }
  std::unique_ptr<TBitmap> target;
  HDC dc = nullptr;
  HBITMAP object = nullptr;
  GpGraphics* g = nullptr;
};

TEST_F(GdiPlusImageDrawingTest, ThreePointsPlaceUprightAndMirrored) {
  GpImage* image = QuadrantBitmap();
  // The three points are the destination's upper-left, upper-right and lower-left corners, so the
  // 40 x 30 image is stretched to 100 x 50: 2.5 times across and about 1.67 times down. Pixel (90,
  // 40) maps back to source (36, 24), in the white quadrant; (50, 75) lies below the image and
  // stays black.
  const GpPointF upright[3] = {{0, 0}, {100, 0}, {0, 50}};
  ASSERT_EQ(gdip.GdipDrawImagePoints(g, image, upright, 3), Ok);
  EXPECT_EQ(At(10, 10), 0xFF0000u);
  EXPECT_EQ(At(90, 10), 0x00FF00u);
  EXPECT_EQ(At(10, 40), 0x0000FFu);
  EXPECT_EQ(At(90, 40), 0xFFFFFFu);
  EXPECT_EQ(At(50, 75), 0u);
  gdip.GdipGraphicsClear(g, 0xFF000000);
  // Swapping the upper and lower points flips the image vertically, so the blue bottom-left
  // quadrant appears at the top and red at the bottom.
  const GpPointF mirrored[3] = {{0, 50}, {100, 50}, {0, 0}};
  ASSERT_EQ(gdip.GdipDrawImagePoints(g, image, mirrored, 3), Ok);
  EXPECT_EQ(At(10, 10), 0x0000FFu);
  EXPECT_EQ(At(10, 40), 0xFF0000u);
  // Two points cannot define the parallelogram, so the call is refused.
  EXPECT_EQ(gdip.GdipDrawImagePoints(g, image, mirrored, 2), InvalidParameter);
  // Rectangles, in floating point and integers.
  gdip.GdipGraphicsClear(g, 0xFF000000);
  // The 40 x 30 image lands at (50, 50) at its own size, so (55, 55) is source (5, 5) and (85, 75)
  // is source (35, 25); (45, 55) lies to the left of it.
  ASSERT_EQ(gdip.GdipDrawImageRect(g, image, 50, 50, 40, 30), Ok);
  EXPECT_EQ(At(55, 55), 0xFF0000u);
  EXPECT_EQ(At(85, 75), 0xFFFFFFu);
  EXPECT_EQ(At(45, 55), 0u);
  // Scaled to 20 x 20, pixel (2, 2) is source (4, 3), which is still red.
  ASSERT_EQ(gdip.GdipDrawImageRectI(g, image, 0, 0, 20, 20), Ok);
  EXPECT_EQ(At(2, 2), 0xFF0000u);
  // At its own resolution (96 dpi) an image is drawn pixel for pixel.
  gdip.GdipGraphicsClear(g, 0xFF000000);
  ASSERT_EQ(gdip.GdipDrawImageI(g, image, 10, 10), Ok);
  // The image covers x 10 to 49 and y 10 to 39, so (49, 39) is its last white pixel and (50, 40)
  // lies just past it.
  EXPECT_EQ(At(10 + kW - 1, 10 + kH - 1), 0xFFFFFFu);
  EXPECT_EQ(At(10 + kW, 10 + kH), 0u);
  // A part of the image: the white quadrant alone.
  gdip.GdipGraphicsClear(g, 0xFF000000);
  // The source rectangle (20, 15, 20, 15) is the white quadrant, drawn at its own size at the
  // origin. It covers x 0 to 19, so x = 20 stays black.
  ASSERT_EQ(gdip.GdipDrawImagePointRectI(g, image, 0, 0, kW / 2, kH / 2, kW / 2, kH / 2, UnitPixel), Ok);
  EXPECT_EQ(At(0, 0), 0xFFFFFFu);
  EXPECT_EQ(At(kW / 2, 0), 0u);
  gdip.GdipDisposeImage(image);
}

TEST_F(GdiPlusImageDrawingTest, ColourKeyAndMatrixAttributes) {
  GpImage* image = QuadrantBitmap();
  GpImageAttributes* attributes = nullptr;
  ASSERT_EQ(gdip.GdipCreateImageAttributes(&attributes), Ok);
  // The low and high keys are both opaque white, so only exactly 0xFFFFFFFF is keyed out and the
  // other quadrants are drawn unchanged.
  ASSERT_EQ(gdip.GdipSetImageAttributesColorKeys(attributes, ColorAdjustTypeBitmap, TRUE, 0xFFFFFFFF, 0xFFFFFFFF),
            Ok);
  // A grey background tells keyed-out pixels apart from drawn black or white ones.
  gdip.GdipGraphicsClear(g, 0xFF808080);
  // The image is drawn at its own size at the origin, so pixel (35, 25) is source (35, 25).
  const GpPointF points[3] = {{0, 0}, {kW, 0}, {0, kH}};
  ASSERT_EQ(gdip.GdipDrawImagePointsRect(g, image, points, 3, 0, 0, kW, kH, UnitPixel, attributes, nullptr, nullptr),
            Ok);
  // Exactly the white quadrant lets the grey through.
  EXPECT_EQ(At(5, 5), 0xFF0000u);
  EXPECT_EQ(At(35, 5), 0x00FF00u);
  EXPECT_EQ(At(5, 25), 0x0000FFu);
  EXPECT_EQ(At(35, 25), 0x808080u);
  // A matrix that swaps red and blue.
  ColorMatrix m{};
  // Colours are multiplied as a row vector times the matrix. So m[0][2] sends red to blue and
  // m[2][0] sends blue to red, green and alpha keep their places, and m[4][4] keeps the constant
  // term.
  m.m[0][2] = 1;
  m.m[1][1] = 1;
  m.m[2][0] = 1;
  m.m[3][3] = 1;
  m.m[4][4] = 1;
  // The keys are turned off first, so the second draw paints the white quadrant over the grey left
  // by the first draw; white stays white under the swap.
  ASSERT_EQ(gdip.GdipSetImageAttributesColorKeys(attributes, ColorAdjustTypeBitmap, FALSE, 0, 0), Ok);
  ASSERT_EQ(gdip.GdipSetImageAttributesColorMatrix(attributes, ColorAdjustTypeBitmap, TRUE, &m, nullptr,
                                                   ColorMatrixFlagsDefault),
            Ok);
  ASSERT_EQ(gdip.GdipDrawImagePointsRect(g, image, points, 3, 0, 0, kW, kH, UnitPixel, attributes, nullptr, nullptr),
            Ok);
  EXPECT_EQ(At(5, 5), 0x0000FFu);
  EXPECT_EQ(At(5, 25), 0xFF0000u);
  EXPECT_EQ(At(35, 25), 0xFFFFFFu);
  gdip.GdipDisposeImageAttributes(attributes);
  gdip.GdipDisposeImage(image);
}

TEST_F(GdiPlusImageDrawingTest, TextureBrushTilesTheImage) {
  GpImage* image = QuadrantBitmap();
  GpBrush* brush = nullptr;
  // The red quadrant only, as a 20 x 15 tile.
  ASSERT_EQ(gdip.GdipCreateTexture2(image, WrapModeTile, 0, 0, kW / 2, kH / 2, &brush), Ok);
  // The rectangle (30, 0, 20, 10) reaches x = 50, past the 40-pixel width, and fails with
  // OutOfMemory.
  EXPECT_EQ(gdip.GdipCreateTexture2(image, WrapModeTile, 30, 0, 20, 10, &brush), OutOfMemory);  // outside the image
  GpPath* path = WholeTarget();
  // A 20 x 15 all-red tile fills the whole target with red wherever it repeats.
  ASSERT_EQ(gdip.GdipFillPath(g, brush, path), Ok);
  EXPECT_EQ(At(5, 5), 0xFF0000u);
  EXPECT_EQ(At(95, 95), 0xFF0000u);
  // Scaled by two and moved, a tile of two colours repeats every 40 pixels.
  GpBrush* two = nullptr;
  // Row 0 from x 10 to 29 holds ten red texels and then ten green ones. Scaled by two, each run is
  // 20 pixels wide, so x 5 is red, x 25 green and x 45 red again as the 40-pixel period restarts.
  ASSERT_EQ(gdip.GdipCreateTexture2(image, WrapModeTile, 10, 0, 20, 1, &two), Ok);  // 10 red, 10 green
  ASSERT_EQ(gdip.GdipScaleTextureTransform(two, 2, 2, MatrixOrderPrepend), Ok);
  ASSERT_EQ(gdip.GdipFillPath(g, two, path), Ok);
  EXPECT_EQ(At(5, 50), 0xFF0000u);
  EXPECT_EQ(At(25, 50), 0x00FF00u);
  EXPECT_EQ(At(45, 50), 0xFF0000u);
  gdip.GdipDeleteBrush(two);
  gdip.GdipDeleteBrush(brush);
  gdip.GdipDeletePath(path);
  gdip.GdipDisposeImage(image);
}

TEST_F(GdiPlusImageDrawingTest, TurnedTextureRepeatsFarFromItsOrigin) {
  // A 4 x 4 tile across the middle of the quadrants, turned a quarter and
  // placed with its origin hundreds of tiles away: every pixel still shows
  // the texel the lattice puts there (pixel centres fall on texel centres).
  GpImage* image = QuadrantBitmap();
  GpBrush* brush = nullptr;
  // The tile covers x 18 to 21 and y 13 to 16, straddling both quadrant boundaries, so all four
  // colours are in it.
  ASSERT_EQ(gdip.GdipCreateTexture2(image, WrapModeTile, kW / 2 - 2, kH / 2 - 2, 4, 4, &brush), Ok);
  GpMatrix* matrix = nullptr;
  // Texture (u, v) lands at device (-v - 1200, u + 1600).
  ASSERT_EQ(gdip.GdipCreateMatrix2(0, 1, -1, 0, -1200, 1600, &matrix), Ok);
  // The brush is used after the matrix may have been deleted, so it must keep its own transform
  // rather than refer to the matrix.
  ASSERT_EQ(gdip.GdipSetTextureTransform(brush, matrix), Ok);
  // (The binding has no entry for deleting a matrix.)
  using DeleteMatrixFn = GpStatus (*)(GpMatrix*);
  // The function is looked up by name in the loaded module; when it is absent, the matrix is
  // simply not deleted.
  if (auto deleteMatrix = reinterpret_cast<DeleteMatrixFn>(GetProcAddress(gdip.Module, "GdipDeleteMatrix")))
    deleteMatrix(matrix);
  GpPath* path = WholeTarget();
  for (int round = 0; round < 2; ++round) {  // the second with the copies the first made
    gdip.GdipGraphicsClear(g, 0xFF000000);
    ASSERT_EQ(gdip.GdipFillPath(g, brush, path), Ok);
    int wrong = 0;
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 100; ++x)
        if (At(x, y) != Quadrant(kW / 2 - 2 + y % 4, kH / 2 + 1 - x % 4)) ++wrong;
    EXPECT_EQ(wrong, 0) << "round " << round;
  }
  gdip.GdipDeletePath(path);
  gdip.GdipDeleteBrush(brush);
  gdip.GdipDisposeImage(image);
}

TEST_F(GdiPlusImageTest, BitmapsFromDeviceObjectsAndGraphicsOnImages) {
  // A bitmap object over a class-library bitmap.
  TBitmap source(6, 4, TPixelFormat::pf24bit);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) {
      // ScanLine rows are bytes in blue, green, red order, so each pixel has blue 0x10, green 0x20
      // and red x * 40.
      uint8_t* p = source.ScanLine(y) + 3 * x;
      p[0] = 0x10;
      p[1] = 0x20;
      p[2] = static_cast<uint8_t>(x * 40);
    }
  HBITMAP object = CreateBitmapObject(&source);
  GpImage* fromHandle = nullptr;
  ASSERT_EQ(gdip.GdipCreateBitmapFromHBITMAP(object, nullptr, &fromHandle), Ok);
  // Index 5 is (5, 0), whose red is 5 * 40 = 200 = 0xC8, giving 0xC82010.
  EXPECT_EQ(Pixels(fromHandle)[5] & 0xFFFFFF, 0xC82010u);
  DeleteObject(object);

  // A bottom-up DIB of 8 bits with a two-entry palette.
  std::vector<uint8_t> info(sizeof(BITMAPINFOHEADER) + 2 * 4, 0);
  // The info block is the header followed by two 4-byte palette entries, each in blue, green, red,
  // reserved order.
  auto* header = reinterpret_cast<BITMAPINFOHEADER*>(info.data());
  header->biSize = sizeof(BITMAPINFOHEADER);
  header->biWidth = 3;
  header->biHeight = 2;
  header->biPlanes = 1;
  header->biBitCount = 8;
  header->biClrUsed = 2;
  const uint8_t palette[] = {0, 0, 0xFF, 0, 0, 0xFF, 0, 0};  // red, green
  std::memcpy(info.data() + sizeof(BITMAPINFOHEADER), palette, sizeof palette);
  // Rows are padded to four bytes. Bytes 0 to 3 are the bottom row (index 0, red) and bytes 4 to 7
  // the top row (index 1, green), because a positive height means the rows run bottom-up.
  uint8_t bits[8] = {0, 0, 0, 0, 1, 1, 1, 0};  // bottom row red, top row green
  GpImage* fromDib = nullptr;
  ASSERT_EQ(gdip.GdipCreateBitmapFromGdiDib(reinterpret_cast<BITMAPINFO*>(info.data()), bits, &fromDib), Ok);
  auto px = Pixels(fromDib);
  // Pixels reads top-down, so index 0 is in the top row (green) and index 3 starts the second row,
  // which is the DIB's bottom row (red).
  EXPECT_EQ(px[0] & 0xFFFFFF, 0x00FF00u);
  EXPECT_EQ(px[3] & 0xFFFFFF, 0xFF0000u);
  // A height near the int maximum must fail; the exact status is not checked.
  header->biHeight = 0x7FFFFFFF;
  EXPECT_NE(gdip.GdipCreateBitmapFromGdiDib(reinterpret_cast<BITMAPINFO*>(info.data()), bits, &fromDib), Ok);

  // A graphics on a new ARGB bitmap paints into its pixels.
  GpImage* canvas = nullptr;
  // Stride 0 with null data makes the library allocate the 10 x 10 pixels, which start all zero.
  ASSERT_EQ(gdip.GdipCreateBitmapFromScan0(10, 10, 0, PixelFormat32bppARGB, nullptr, &canvas), Ok);
  EXPECT_EQ(Pixels(canvas)[0], 0u);  // transparent
  GpGraphics* g = nullptr;
  ASSERT_EQ(gdip.GdipGetImageGraphicsContext(canvas, &g), Ok);
  // The canvas is cleared to half-transparent red, and then the opaque 6 x 4 picture is drawn over
  // its top-left corner.
  ASSERT_EQ(gdip.GdipGraphicsClear(g, 0x80FF0000), Ok);
  gdip.GdipDrawImageI(g, fromHandle, 0, 0);
  gdip.GdipDeleteGraphics(g);
  px = Pixels(canvas);
  // Pixel (0, 0) of the picture has red 0, so this pixel is opaque 0xFF002010. Pixel (9, 0) lies
  // past the picture's 6 columns and keeps the cleared alpha 0x80.
  EXPECT_EQ(px[0], 0xFF002010u);
  EXPECT_EQ(px[9] >> 24, 0x80u);
  // Graphics on an indexed image is refused.
  EXPECT_EQ(gdip.GdipGetImageGraphicsContext(fromDib, &g), OutOfMemory);
  gdip.GdipDisposeImage(canvas);
  gdip.GdipDisposeImage(fromDib);
  gdip.GdipDisposeImage(fromHandle);
}

// Premultiplied rows in the bitmap's own layout are used where they lie, as
// GDI+ uses the caller's memory: later changes show, and drawing on the
// bitmap changes them. Rows of other formats are copied.
TEST_F(GdiPlusImageTest, PremultipliedRowsAreUsedWhereTheyLie) {
  // Twelve pixels of 4 x 3 with a stride of 16 bytes; both bitmaps are made over this same memory.
  std::vector<uint32_t> rows(4 * 3, 0xFF102030u);
  GpImage* inPlace = nullptr;
  GpImage* copied = nullptr;
  ASSERT_EQ(
      gdip.GdipCreateBitmapFromScan0(4, 3, 16, PixelFormat32bppPARGB, reinterpret_cast<BYTE*>(rows.data()), &inPlace),
      Ok);
  ASSERT_EQ(
      gdip.GdipCreateBitmapFromScan0(4, 3, 16, PixelFormat32bppARGB, reinterpret_cast<BYTE*>(rows.data()), &copied),
      Ok);
  // Index 5 is pixel (1, 1). The PARGB bitmap sees the change, while the ARGB one keeps the copy
  // it made at creation.
  rows[5] = 0xFF0000FFu;
  EXPECT_EQ(Pixels(inPlace)[5], 0xFF0000FFu);
  EXPECT_EQ(Pixels(copied)[5], 0xFF102030u);
  GpGraphics* g = nullptr;
  ASSERT_EQ(gdip.GdipGetImageGraphicsContext(inPlace, &g), Ok);
  ASSERT_EQ(gdip.GdipGraphicsClear(g, 0xFF00FF00u), Ok);
  gdip.GdipDeleteGraphics(g);
  // Clearing through a graphics on the PARGB bitmap wrote into rows itself, while the copy is
  // untouched.
  EXPECT_EQ(rows[0], 0xFF00FF00u);
  EXPECT_EQ(Pixels(copied)[0], 0xFF102030u);
  gdip.GdipDisposeImage(inPlace);
  gdip.GdipDisposeImage(copied);
}

// Locked bits are the bitmap's own premultiplied pixels: what a graphics
// painted is read there, and what is written there is the picture once
// unlocked. Rectangles outside the bitmap and other formats are refused.
TEST_F(GdiPlusImageTest, LockedBitsReadAndWriteThePixels) {
  GpImage* bitmap = nullptr;
  // With stride 0 and null data, the library owns these 8 x 6 pixels.
  ASSERT_EQ(gdip.GdipCreateBitmapFromScan0(8, 6, 0, PixelFormat32bppPARGB, nullptr, &bitmap), Ok);
  GpGraphics* g = nullptr;
  ASSERT_EQ(gdip.GdipGetImageGraphicsContext(bitmap, &g), Ok);
  // Half-transparent red is stored premultiplied: red 0xFF scaled by alpha 0x80 gives 0x80, so
  // each pixel holds 0x80800000.
  ASSERT_EQ(gdip.GdipGraphicsClear(g, 0x80FF0000), Ok);
  gdip.GdipDeleteGraphics(g);

  // The rectangle starts at x 2, y 1 and is 3 wide and 4 high. Scan0 points at pixel (2, 1), and
  // each Stride bytes further down is the next row.
  const GpRect part{2, 1, 3, 4};
  BitmapData data;
  ASSERT_EQ(gdip.GdipBitmapLockBits(bitmap, &part, ImageLockModeRead | ImageLockModeWrite, PixelFormat32bppPARGB,
                                    &data),
            Ok);
  EXPECT_EQ(data.Width, 3u);
  EXPECT_EQ(data.Height, 4u);
  uint32_t first;
  std::memcpy(&first, data.Scan0, 4);
  EXPECT_EQ(first, 0x80800000u);  // half red, premultiplied
  const uint32_t blue = 0xFF0000FFu;
  // One stride down from (2, 1) is (2, 2). Opaque blue has the same value premultiplied or not.
  std::memcpy(static_cast<uint8_t*>(data.Scan0) + data.Stride, &blue, 4);  // (2, 2)
  ASSERT_EQ(gdip.GdipBitmapUnlockBits(bitmap, &data), Ok);
  const auto px = Pixels(bitmap);
  // Index 2 * 8 + 2 is (2, 2) in the 8-wide picture; its neighbour (3, 2) kept the half alpha.
  EXPECT_EQ(px[2 * 8 + 2], 0xFF0000FFu);
  EXPECT_EQ(px[2 * 8 + 3] >> 24, 0x80u);

  // Each rectangle is out of range in a different way: negative x, x + width = 9 past 8, y +
  // height = 7 past 6, zero width, and an x where x + width passes the int maximum.
  const GpRect outside[] = {{-1, 0, 2, 2}, {7, 0, 2, 2}, {0, 5, 1, 2}, {0, 0, 0, 1}, {0x7FFFFFFF, 0, 2, 2}};
  for (const GpRect& r : outside)
    EXPECT_EQ(gdip.GdipBitmapLockBits(bitmap, &r, ImageLockModeRead, PixelFormat32bppPARGB, &data),
              InvalidParameter);
  // A null rectangle means the whole bitmap. A 24-bit format is refused with NotImplemented rather
  // than converted.
  EXPECT_EQ(gdip.GdipBitmapLockBits(bitmap, nullptr, ImageLockModeRead, PixelFormat24bppRGB, &data), NotImplemented);
  gdip.GdipDisposeImage(bitmap);
}


// A palette of 256 colours as GDI+ reads one.
struct FullPalette {
  // Get reinterprets the object as a ColorPalette, so flags, count and entries must keep this
  // order and these types. count can be set independently of the 256 entries held.
  UINT flags = PaletteFlagsHasAlpha;
  UINT count = 256;
  ARGB entries[256] = {};
  const ColorPalette* Get() const { return reinterpret_cast<const ColorPalette*>(this); }
};

// The colour at every alpha: entry i at i times the colour's alpha.
FullPalette CoverageRamp(ARGB color) {
  FullPalette p;
  for (uint32_t i = 0; i < 256; ++i) {
    // t is i times the alpha plus 128, and (t + (t >> 8)) >> 8 divides by 255 with rounding. For
    // alpha 0x80, i = 255 gives 32768 and then 128, while i = 0 gives 0. So entry 0 is always
    // transparent and entry 255 has the colour's own alpha.
    const uint32_t t = i * (color >> 24) + 0x80;
    p.entries[i] = (((t + (t >> 8)) >> 8) << 24) | (color & 0xFFFFFF);
  }
  return p;
}

// An 8-bit indexed picture paints its palette's colours as any picture
// does, whatever they are: drawn unscaled onto whole pixels, clipped on
// whole pixels, on fractions of pixels and not at all, from part of the
// picture and from the whole, it leaves the pixels that a 32-bit picture
// of the same colours leaves, even where its palette is one colour at
// every alpha (which must not be taken for the coverage of that colour).
// The rows are the caller's: what changes there shows.
TEST_F(GdiPlusImageTest, IndexedPicturesPaintTheirPalettesColours) {
  // Rows are 28 bytes for a 27-pixel width, so one byte in each row lies past the picture.
  constexpr int kPageW = 60, kPageH = 40, kPicW = 27, kPicH = 19, kStride = 28;
  // The background is opaque and changes from pixel to pixel, so any blending error shows up as a
  // difference.
  auto background = [](int x, int y) {
    return 0xFF000000u | (uint32_t((x * 37 + y * 3) % 256) << 16) | (uint32_t((x * 5 + y * 41) % 256) << 8) |
           uint32_t((x * y) % 256);
  };
  // Every level, runs of none and of full; bytes past the width are noise.
  std::vector<BYTE> indices(kStride * kPicH);
  // Rows 0 to 2 are index 0 (transparent) and rows 16 to 18 index 255 (the colour at its full
  // alpha); the rows between take a mix of levels. Column 27 is filled with 0x5A, which must never
  // be drawn.
  for (int y = 0; y < kPicH; ++y)
    for (int x = 0; x < kStride; ++x)
      indices[y * kStride + x] =
          x >= kPicW ? 0x5A : y < 3 ? 0 : y > 15 ? 255 : static_cast<BYTE>((x * 7 + y * 29) % 256);
  GpImage* picture = nullptr;
  ASSERT_EQ(gdip.GdipCreateBitmapFromScan0(kPicW, kPicH, kStride, PixelFormat8bppIndexed, indices.data(), &picture),
            Ok);
  struct Rect {
    float x1, y1, x2, y2;
  };
  struct Case {
    const char* name;
    ARGB color;
    std::vector<Rect> clip;
    int srcx, srcy;  // the part drawn: from there to the picture's end
    bool offLevel;   // one palette entry a level off
  } cases[] = {
      {"opaque, unclipped", 0xFF3366CC, {}, 0, 0, false},
      {"translucent, whole-pixel clip", 0x80C04020, {{10, 6, 30, 20}}, 0, 0, false},
      {"translucent, clip within pixels", 0xB0208040, {{10.4f, 6.7f, 30.25f, 20.5f}}, 0, 0, false},
      {"part of the picture", 0xFF102030, {}, 4, 2, false},
      {"a palette of no single colour", 0xB0208040, {}, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case sets its palette on the same picture, replacing the previous one.
    FullPalette palette = CoverageRamp(c.color);
    // Raising entry 7 by one alpha step breaks the ramp, so the palette is no longer one colour at
    // every alpha.
    if (c.offLevel) palette.entries[7] += 0x01000000u;
    ASSERT_EQ(gdip.GdipSetImagePalette(picture, palette.Get()), Ok);
    // The same picture as 32-bit colours.
    std::vector<ARGB> colours(kPicW * kPicH);
    // Pixel i is (i % 27, i / 27). Its index is read at y * kStride + x, which skips the padding
    // byte, and is then looked up in the palette.
    for (int i = 0; i < kPicW * kPicH; ++i) colours[i] = palette.entries[indices[(i / kPicW) * kStride + i % kPicW]];
    GpImage* plain = nullptr;
    ASSERT_EQ(gdip.GdipCreateBitmapFromScan0(kPicW, kPicH, kPicW * 4, PixelFormat32bppARGB,
                                             reinterpret_cast<BYTE*>(colours.data()), &plain),
              Ok);
    std::vector<uint32_t> pages[2];
    // Page 0 receives the indexed picture and page 1 the 32-bit one; both start from the same
    // background and must end up equal.
    for (int k = 0; k < 2; ++k) {
      std::vector<uint32_t>& page = pages[k];
      page.resize(kPageW * kPageH);
      for (int y = 0; y < kPageH; ++y)
        for (int x = 0; x < kPageW; ++x) page[y * kPageW + x] = background(x, y);
      GpImage* target = nullptr;
      // A PARGB bitmap over page uses that memory in place, so after drawing, page holds the
      // result. The opaque background has the same value premultiplied or not.
      ASSERT_EQ(gdip.GdipCreateBitmapFromScan0(kPageW, kPageH, kPageW * 4, PixelFormat32bppPARGB,
                                               reinterpret_cast<BYTE*>(page.data()), &target),
                Ok);
      GpGraphics* g = nullptr;
      ASSERT_EQ(gdip.GdipGetImageGraphicsContext(target, &g), Ok);
      gdip.GdipSetPageUnit(g, UnitPixel);
      gdip.GdipSetPixelOffsetMode(g, PixelOffsetModeHalf);
      gdip.GdipSetSmoothingMode(g, SmoothingModeAntiAlias);
      for (const Rect& r : c.clip) {
        const GpPointF corners[4] = {{r.x1, r.y1}, {r.x2, r.y1}, {r.x2, r.y2}, {r.x1, r.y2}};
        // Type 0 starts the figure, 1 marks lines, and 0x81 is a line that also closes the figure.
        const BYTE types[4] = {0, 1, 1, 0x81};
        GpPath* path = nullptr;
        ASSERT_EQ(gdip.GdipCreatePath2(corners, types, 4, FillModeWinding, &path), Ok);
        // Each rectangle intersects the clip; in the fractional case the clip runs through pixels
        // with antialiasing on.
        ASSERT_EQ(gdip.GdipSetClipPath(g, path, CombineModeIntersect), Ok);
        gdip.GdipDeletePath(path);
      }
      // The part drawn runs from (srcx, srcy) to the picture's end and is placed at (12, 7) at the
      // same size, so one device pixel is one source pixel.
      const int w = kPicW - c.srcx, h = kPicH - c.srcy;
      ASSERT_EQ(gdip.GdipDrawImageRectRectI(g, k == 0 ? picture : plain, 12, 7, w, h, c.srcx, c.srcy, w, h, UnitPixel,
                                            nullptr, nullptr, nullptr),
                Ok);
      gdip.GdipDeleteGraphics(g);
      gdip.GdipDisposeImage(target);
    }
    gdip.GdipDisposeImage(plain);
    int differing = 0, inked = 0;
    for (int i = 0; i < kPageW * kPageH; ++i) {
      // Only the first three differing pixels are printed, but differing still counts all of them.
      if (pages[0][i] != pages[1][i] && differing++ < 3)
        ADD_FAILURE() << "pixel " << i % kPageW << "," << i / kPageW << ": " << std::hex << pages[0][i]
                      << " != " << pages[1][i];
      inked += pages[0][i] != static_cast<uint32_t>(background(i % kPageW, i / kPageW));
    }
    EXPECT_EQ(differing, 0);
    // More than 100 changed pixels shows that the picture was drawn at all, so the equality cannot
    // come from two untouched backgrounds.
    EXPECT_GT(inked, 100);
  }
  // The rows are read where they lie, through the palette.
  const FullPalette grey = CoverageRamp(0xFF808080);
  ASSERT_EQ(gdip.GdipSetImagePalette(picture, grey.Get()), Ok);
  // Pixel (1, 0) held index 0. Changing the caller's byte after the last palette change must show
  // up in the lock.
  indices[1] = 255;
  BitmapData data;
  ASSERT_EQ(gdip.GdipBitmapLockBits(picture, nullptr, ImageLockModeRead, PixelFormat32bppPARGB, &data), Ok);
  uint32_t first[2];
  std::memcpy(first, data.Scan0, sizeof first);
  // Pixel 0 still has index 0, fully transparent, which is zero when premultiplied.
  EXPECT_EQ(first[0], 0u);
  EXPECT_EQ(first[1], 0xFF808080u);
  ASSERT_EQ(gdip.GdipBitmapUnlockBits(picture, &data), Ok);
  // Indices are not written through their colours, nor painted on.
  EXPECT_EQ(gdip.GdipBitmapLockBits(picture, nullptr, ImageLockModeWrite, PixelFormat32bppPARGB, &data),
            NotImplemented);
  GpGraphics* on = nullptr;
  EXPECT_EQ(gdip.GdipGetImageGraphicsContext(picture, &on), OutOfMemory);
  // Palettes of no colour or too many, rows not on words and pictures not
  // of indices are refused.
  FullPalette bad = grey;
  // A count of 0 and a count of 257 are both refused.
  bad.count = 0;
  EXPECT_EQ(gdip.GdipSetImagePalette(picture, bad.Get()), InvalidParameter);
  bad.count = 257;
  EXPECT_EQ(gdip.GdipSetImagePalette(picture, bad.Get()), InvalidParameter);
  GpImage* other = nullptr;
  // A stride of 27 is the width itself and not a multiple of four bytes, so these rows are
  // refused.
  EXPECT_EQ(gdip.GdipCreateBitmapFromScan0(kPicW, kPicH, 27, PixelFormat8bppIndexed, indices.data(), &other),
            InvalidParameter);
  ASSERT_EQ(gdip.GdipCreateBitmapFromScan0(4, 4, 0, PixelFormat32bppPARGB, nullptr, &other), Ok);
  // Setting a palette on a PARGB bitmap gives NotImplemented.
  EXPECT_EQ(gdip.GdipSetImagePalette(other, grey.Get()), NotImplemented);
  gdip.GdipDisposeImage(other);
  gdip.GdipDisposeImage(picture);
}

}  // namespace
