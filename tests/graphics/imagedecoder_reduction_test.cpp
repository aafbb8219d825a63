// Pictures drawn much smaller than their samples: the reduction factor, JPEG
// data decoded scaled against djpeg -scale, and samples brought down by box
// means against ImageMagick's box filter.
#include <gtest/gtest.h>

#include <cstdio>

#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "Canvas.h"
#include "Classes.h"
#include "CorvanPDFLibraryFlate.h"
#include "CorvanPDFLibraryImageDecoder.h"
#include "CorvanPDFLibraryJPEG.h"
#include "CorvanPDFLibraryPigmora.h"
#include "Graphics.h"
#include "TestSupport.h"
#include "imagedecoder_test_helpers.h"

namespace {

using imagetest::TImageStore;
using testsupport::RunOracle;

constexpr int kW = 61, kH = 47;

// A colour picture with smooth parts and edges, as raw RGB samples.
std::string RgbSamples(int width, int height) {
  std::string s;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      s += static_cast<char>((x * 4 + y) & 0xFF);
      s += static_cast<char>(((x / 8 + y / 8) % 2) ? 220 : 30);
      s += static_cast<char>(static_cast<int>(127 + 120 * std::sin(x * 0.3 + y * 0.2)));
    }
  return s;
}

std::string Ppm(int width, int height) {
  return "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n" + RgbSamples(width, height);
}

std::string Tool(const std::vector<std::string>& argv, const std::string& input) {
  const auto r = RunOracle(argv, input, 60);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return r.out;
}

// The largest difference of any channel between a 24-bit bitmap and RGB
// samples (three a pixel, or one of gray); -1 when the sizes differ.
int LargestDifference(const TBitmap& bitmap, const std::string& samples, int channels) {
  if (samples.size() != size_t(bitmap.Width()) * bitmap.Height() * channels) return -1;
  int largest = 0;
  for (int y = 0; y < bitmap.Height(); ++y)
    for (int x = 0; x < bitmap.Width(); ++x)
      for (int c = 0; c < 3; ++c) {
        const auto* s = reinterpret_cast<const uint8_t*>(samples.data()) + (size_t(y) * bitmap.Width() + x) * channels;
        const int expected = channels == 1 ? s[0] : s[c];
        largest = std::max(largest, std::abs(expected - bitmap.ScanLine(y)[3 * x + 2 - c]));
      }
  return largest;
}

// The samples of a binary PNM after its three header fields.
std::string PnmSamples(const std::string& pnm) {
  size_t pos = 2;
  for (int fields = 0; fields < 3; ++fields) {
    while (pos < pnm.size() && std::isspace(static_cast<unsigned char>(pnm[pos]))) ++pos;
    while (pos < pnm.size() && !std::isspace(static_cast<unsigned char>(pnm[pos]))) ++pos;
  }
  return pos < pnm.size() ? pnm.substr(pos + 1) : std::string();
}

}  // namespace

TEST(ImageReduction, FactorKeepsAtLeastTheDrawnPixels) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    int64_t width, height;
    double drawnWidth, drawnHeight;
    int32_t factor;
  } cases[] = {
      {100, 100, 0, 50, 1},           // drawn size unknown
      {100, 100, nan, 50, 1},         // or not a number
      {100, 100, 100, 100, 1},        // drawn at its size
      {100, 100, 150, 150, 1},        // enlarged
      {100, 100, 50, 50, 2},          //
      {100, 100, 25, 25, 4},          //
      {101, 101, 26, 26, 4},          // sides rounded up: 26 pixels
      {100, 100, 51, 51, 2},          // a pixel short is no loss
      {100, 100, 52, 52, 1},          // two are
      {0, 40, 1, 5, 1},               // an empty side: nothing to make smaller
      {5000, 5000, 133, 133, 8},      // at most 8
      {100, 10, 25, 10, 1},           // either side can hold it back
      {2980, 2977, 662.9, 662.2, 4},  //
  };
  for (const Case& c : cases)
    EXPECT_EQ(ImageReduction(c.width, c.height, c.drawnWidth, c.drawnHeight), c.factor)
        << c.width << "x" << c.height << " drawn " << c.drawnWidth << "x" << c.drawnHeight;
  // A stencil mask becomes its coverage by any power of two up to 64.
  EXPECT_EQ(StencilMaskReduction(16000, 16000, 100, 100), 64);
  EXPECT_EQ(StencilMaskReduction(4000, 4000, 100, 100), 32);
  EXPECT_EQ(StencilMaskReduction(100, 100, 25, 25), 4);
  EXPECT_EQ(StencilMaskReduction(100, 100, 52, 52), 1);
  EXPECT_EQ(ReducedSide(1, 8), 1);
  EXPECT_EQ(ReducedSide(17, 8), 3);
  EXPECT_EQ(ReducedSide(std::numeric_limits<int32_t>::max(), 2), int32_t{1} << 30);
}

// Colour, gray and four-component data at 1/1 to 1/8 of its size, as djpeg
// decodes it (its RGB rendition of ink samples within one level).
TEST(ImageReduction, JpegDecodesScaledLikeDjpeg) {
  REQUIRE_PROGRAM("cjpeg");
  REQUIRE_PROGRAM("djpeg");
  REQUIRE_PROGRAM("convert");
  struct Case {
    const char* name;
    std::string jpeg;
    int channels;
    int tolerance;
  };
  const std::string ppm = Ppm(kW, kH);
  const std::vector<Case> cases = {
      {"baseline 4:2:0", Tool({"cjpeg", "-quality", "85"}, ppm), 3, 0},
      {"4:4:4 with restarts", Tool({"cjpeg", "-sample", "1x1", "-restart", "2"}, ppm), 3, 0},
      {"progressive", Tool({"cjpeg", "-progressive"}, ppm), 3, 0},
      {"gray", Tool({"cjpeg", "-grayscale"}, ppm), 1, 0},
      {"Adobe CMYK", Tool({"convert", "ppm:-", "-colorspace", "CMYK", "-quality", "95", "jpg:-"}, ppm), 3, 1},
  };
  for (const Case& c : cases) {
    for (int denominator : {1, 2, 4, 8}) {
      const std::string expected =
          PnmSamples(Tool({"djpeg", "-scale", "1/" + std::to_string(denominator), "-pnm"}, c.jpeg));
      // Rows as they are, or widened for drawing: opaque wide pixels of the
      // same colours.
      for (const bool wide : {false, true}) {
        SCOPED_TRACE(std::string(c.name) + " at 1/" + std::to_string(denominator) + (wide ? ", wide" : ""));
        TBitmap bitmap;
        ASSERT_TRUE(DecodeJPEGForDrawing(c.jpeg, kW, kH, denominator, bitmap, {}, wide));
        EXPECT_EQ(bitmap.Width(), ReducedSide(kW, denominator));
        EXPECT_EQ(bitmap.Height(), ReducedSide(kH, denominator));
        EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pf24bit);
        if (wide) {
          ASSERT_TRUE(bitmap.RowsAreWide());
          const uint8_t* rows = bitmap.WidenRows();
          ASSERT_NE(rows, nullptr);
          int opaque = 0;
          for (int64_t i = 0; i < int64_t{bitmap.Width()} * bitmap.Height(); ++i) opaque += rows[4 * i + 3] == 255;
          EXPECT_EQ(opaque, bitmap.Width() * bitmap.Height());
        }
        const int difference = LargestDifference(bitmap, expected, c.channels);
        EXPECT_GE(difference, 0);
        EXPECT_LE(difference, c.tolerance);
      }
    }
  }
  // What it leaves to the platform's decoder leaves the bitmap alone.
  const std::string jpeg = cases[0].jpeg;
  TBitmap untouched(3, 2, TPixelFormat::pf24bit);
  EXPECT_FALSE(DecodeJPEGForDrawing(jpeg, kW + 1, kH, 1, untouched));  // another declared size
  EXPECT_FALSE(DecodeJPEGForDrawing(jpeg, kW, kH, 3, untouched));      // no such scale
  EXPECT_FALSE(DecodeJPEGForDrawing(std::string(), kW, kH, 1, untouched));
  EXPECT_FALSE(DecodeJPEGForDrawing(std::string("\xFF\xD8 not a JPEG", 12), kW, kH, 1, untouched));
  EXPECT_EQ(untouched.Width(), 3);
}

// An ICC_PROFILE marker does not hold the decoding of grey or colour data
// back: a profile the platform's decoder would apply (one of RGB) is applied
// here as it applies it, and one it would not (a grey profile on grey data,
// any profile on a mask's levels) leaves the samples as they are. The
// profiles here are headers only, which lcms2 cannot read: where they would
// apply, the colours stay as they are, as they do there. Every case is
// decoded smaller as without the marker.
TEST(ImageReduction, JpegProfilesThatChangeNothingDoNotHoldTheDecodingBack) {
  REQUIRE_PROGRAM("cjpeg");
  const std::string ppm = Ppm(kW, kH);
  const std::string colour = Tool({"cjpeg", "-quality", "85"}, ppm);
  const std::string grey = Tool({"cjpeg", "-grayscale"}, ppm);
  // The marker after the start of the image: its name, chunk 1 of 1, and a
  // profile header of 128 bytes whose colour space stands at byte 16.
  const auto marked = [](const std::string& jpeg, const char* space) {
    std::string profile(128, '\0');
    profile.replace(16, 4, space);
    const std::string body = std::string("ICC_PROFILE\0\x01\x01", 14) + profile;
    const size_t length = body.size() + 2;
    return jpeg.substr(0, 2) + "\xFF\xE2" + static_cast<char>(length >> 8) + static_cast<char>(length & 0xFF) + body +
           jpeg.substr(2);
  };
  struct Case {
    const char* name;
    const std::string& plain;  // the data without the marker
    const char* space;
    bool mask;
  };
  const std::vector<Case> cases = {
      {"grey profile on grey data", grey, "GRAY", false},
      {"RGB profile on colour data", colour, "RGB ", false},
      {"RGB profile on grey data", grey, "RGB ", false},
      {"grey profile on colour data", colour, "GRAY", false},
      {"RGB profile on a mask's levels", grey, "RGB ", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TBitmap bitmap;
    ASSERT_TRUE(DecodeJPEGForDrawing(marked(c.plain, c.space), kW, kH, 8, bitmap, {}, false, {}, c.mask));
    TBitmap plain;
    ASSERT_TRUE(DecodeJPEGForDrawing(c.plain, kW, kH, 8, plain));
    ASSERT_EQ(bitmap.Width(), ReducedSide(kW, 8));
    ASSERT_EQ(bitmap.Height(), plain.Height());
    for (int32_t y = 0; y < bitmap.Height(); ++y)
      ASSERT_EQ(std::memcmp(bitmap.ScanLine(y), plain.ScanLine(y), size_t{3} * bitmap.Width()), 0) << y;
  }
}

// 8-bit RGB samples and their soft mask drawn at a quarter of their size
// are box means of 4 x 4 samples, as ImageMagick's box filter makes them;
// grey samples under Decode [1 0] are the complements of their means.
TEST(ImageReduction, SamplesDrawnSmallAreBoxMeans) {
  REQUIRE_PROGRAM("convert");
  constexpr int w = 48, h = 32;
  const std::string samples = RgbSamples(w, h);
  std::string gray;
  for (size_t i = 0; i < samples.size(); i += 3) gray += samples[i + 2];
  TImageStore s;
  s.Put(2, s.Stream("<< /Width 48 /Height 32 /BitsPerComponent 8 /ColorSpace /DeviceGray >>", gray));
  // Drawn at a quarter of the samples' size.
  const auto drawnSmall = [&s](TPDFImageDecoder& decoder, const std::string& dictionary, const std::string& data) {
    decoder.DrawnWidth = 12.5;
    decoder.DrawnHeight = 8;
    decoder.LoadImageObject(s.Stream(dictionary, data));
    ASSERT_FALSE(decoder.Failed);
    EXPECT_EQ(decoder.Reduction, 4);
    ASSERT_TRUE(decoder.Bitmap);
  };
  TPDFImageDecoder decoder;
  drawnSmall(decoder, "<< /Width 48 /Height 32 /BitsPerComponent 8 /ColorSpace /DeviceRGB /SMask 2 0 R >>", samples);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(decoder.MaskBitmap);
  const std::string boxed = Tool({"convert", "-size", "48x32", "-depth", "8", "rgb:-", "-filter", "box", "-resize",
                                 "12x8!", "-depth", "8", "rgb:-"},
                                samples);
  EXPECT_LE(LargestDifference(*decoder.Bitmap, boxed, 3), 1);
  const std::string boxedMask = Tool({"convert", "-size", "48x32", "-depth", "8", "gray:-", "-filter", "box",
                                     "-resize", "12x8!", "-depth", "8", "gray:-"},
                                    gray);
  EXPECT_LE(LargestDifference(*decoder.MaskBitmap, boxedMask, 1), 1);

  TPDFImageDecoder inverted;
  drawnSmall(inverted, "<< /Width 48 /Height 32 /BitsPerComponent 8 /ColorSpace /DeviceGray /Decode [1 0] >>", gray);
  ASSERT_FALSE(HasFatalFailure());
  std::string complements = boxedMask;
  for (char& v : complements) v = static_cast<char>(255 - static_cast<uint8_t>(v));
  EXPECT_LE(LargestDifference(*inverted.Bitmap, complements, 1), 1);
}

TEST(ImageReduction, WhatIsNotReduced) {
  struct Case {
    const char* name;
    std::string dict;
    std::string data;
    double drawn;
    bool glyph = false;
  };
  const std::string ones(8 * 8, '\xFF');
  const std::vector<Case> cases = {
      {"drawn size unknown", "<< /Width 64 /Height 8 /BitsPerComponent 8 /ColorSpace /DeviceGray >>",
       std::string(64 * 8, 'x'), 0},
      {"stencil of a glyph", "<< /Width 64 /Height 8 /BitsPerComponent 1 /ImageMask true >>", ones, 2, true},
      {"Indexed with a colour key",
       "<< /Width 64 /Height 8 /BitsPerComponent 8 /ColorSpace [/Indexed /DeviceRGB 1 <000000FFFFFF>] "
       "/Mask [1 1] >>",
       std::string(64 * 8, '\x01'), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TImageStore s;
    TPDFImageDecoder decoder;
    decoder.DrawnWidth = decoder.DrawnHeight = c.drawn;
    decoder.KeepStencilSize = c.glyph;
    decoder.LoadImageObject(s.Stream(c.dict, c.data));
    EXPECT_FALSE(decoder.Failed);
    EXPECT_EQ(decoder.Reduction, 1);
  }
}

// A stencil of 64 x 64 drawn on 8 x 8 pixels: its left half paints (0
// bits), its right half every other column. Drawn in a colour on white,
// the left half takes the colour and the right half half of it, in each
// colour it is drawn in and on a canvas that takes no pixels; an inverted
// Decode paints the other bits.
TEST(ImageReduction, StencilDrawnSmallPaintsItsCoverageInTheFillColour) {
  std::string rows;
  for (int y = 0; y < 64; ++y) rows += std::string(4, '\0') + std::string(4, '\x55');
  struct Case {
    const char* name;
    std::string dict;
    std::string data;
    bool inverted;
  };
  const std::vector<Case> cases = {
      {"samples", "<< /Width 64 /Height 64 /ImageMask true >>", rows, false},
      {"samples with Decode [1 0]", "<< /Width 64 /Height 64 /ImageMask true /Decode [1 0] >>", rows, true},
      {"Flate samples", "<< /Width 64 /Height 64 /ImageMask true /Filter /FlateDecode >>", EncodeFlateString(rows),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TImageStore s;
    TPDFImageDecoder decoder;
    decoder.DrawnWidth = decoder.DrawnHeight = 8;
    decoder.LoadImageObject(s.Stream(c.dict, c.data));
    ASSERT_FALSE(decoder.Failed);
    EXPECT_EQ(decoder.Reduction, 8);
    // Kept as 8 x 8 boxes, not as the full picture.
    EXPECT_LE(decoder.GetDataSize(), 8 * 8 * 4);
    // The last drawing goes to a printer's canvas, which takes the picture
    // as a file rather than as pixels.
    for (const auto& [color, printer] : {std::pair{0x0000FF, false}, std::pair{0xFF0000, false},
                                         std::pair{0x0000FF, true}}) {
      TBitmap target(8, 8, TPixelFormat::pf24bit);
      for (int32_t y = 0; y < 8; ++y) std::fill_n(target.ScanLine(y), 8 * 3, uint8_t{255});
      {
        TBitmapCanvas canvas(target);
        TPDFPigmora p;
        TGDIPlusSettings settings;
        InitGDIPlusSettings(settings);
        p.StartGDIPlus(&canvas, settings);
        p.PrinterPassThrough = printer;
        ASSERT_EQ(p.TakesPixels(), !printer);
        const double m[6] = {8, 0, 0, -8, 0, 8};
        decoder.DrawToCanvas(p, m, color);
      }
      const TRGBQuad full = color == 0x0000FF ? TRGBQuad{0, 0, 255, 0} : TRGBQuad{255, 0, 0, 0};
      const TRGBQuad half = color == 0x0000FF ? TRGBQuad{128, 128, 255, 0} : TRGBQuad{255, 128, 128, 0};
      const TRGBQuad white{255, 255, 255, 0};
      const auto near = [](const TRGBQuad& a, const TRGBQuad& b) {
        return std::abs(a.rgbRed - b.rgbRed) <= 8 && std::abs(a.rgbGreen - b.rgbGreen) <= 8 &&
               std::abs(a.rgbBlue - b.rgbBlue) <= 8;
      };
      for (int32_t y = 1; y < 7; ++y) {
        EXPECT_TRUE(near(target.Pixel(1, y), c.inverted ? white : full)) << color << " row " << y;
        EXPECT_TRUE(near(target.Pixel(6, y), half)) << color << " row " << y;
      }
    }
  }
}

namespace {

// A JBIG2 segment of page 1 referring to no other segment.
std::string Jbig2Segment(uint32_t number, uint8_t kind, const std::string& data) {
  std::string s;
  for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((number >> shift) & 0xFF);
  s += static_cast<char>(kind);
  s += '\0';
  s += '\1';
  for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((data.size() >> shift) & 0xFF);
  return s + data;
}

// A JBIG2 page of width x height whose default pixel is black, and nothing
// else on it.
std::string BlackJbig2Page(uint32_t width, uint32_t height) {
  std::string info;
  for (uint32_t v : {width, height, 0u, 0u})
    for (int shift = 24; shift >= 0; shift -= 8) info += static_cast<char>((v >> shift) & 0xFF);
  info += '\x04';
  info += std::string(2, '\0');
  return Jbig2Segment(0, 48, info) + Jbig2Segment(2, 49, "");
}

}  // namespace

// A stencil drawn at a size its halvings do not reach is brought to that
// size by areas: each device pixel's coverage is the share of painting
// samples in the part of the stencil it covers, whole samples and parts of
// them alike, wherever the stencil starts within a device pixel and
// whichever way its rows run. 64 x 48 samples in black on white: drawn on
// 10 x 7 pixels (made smaller by 4, then by 1.6 and 1.71; the samples paint
// in squares of 4 x 4, which the first step keeps as they are), or on 40.3
// x 30.6 pixels from a point within a pixel, as samples, Group 4 rows and a
// JBIG2 page (whose every pixel paints).
TEST(ImageReduction, StencilDrawnBetweenHalvingsCoversByArea) {
  constexpr int32_t w = 64, h = 48;
  const auto squares = [](int32_t x, int32_t y) { return (x / 4 * 7 + y / 4 * 3) % 5 < 2; };
  const auto everywhere = [](int32_t, int32_t) { return true; };
  std::string rows(static_cast<size_t>(w / 8 * h), '\xff');
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      if (squares(x, y)) rows[static_cast<size_t>(y * w / 8 + x / 8)] &= static_cast<char>(~(0x80 >> (x % 8)));
  const std::string samples = "<< /Width 64 /Height 48 /ImageMask true >>";
  // Group 4: an all-white row is one vertical-mode code, a 1 bit; white
  // paints under BlackIs1.
  const std::string group4 = "<< /Width 64 /Height 48 /ImageMask true /Filter /CCITTFaxDecode"
                             " /DecodeParms << /K -1 /Columns 64 /BlackIs1 true >> >>";
  const std::string jbig2 = "<< /Width 64 /Height 48 /ImageMask true /Filter /JBIG2Decode >>";
  struct Case {
    const char* name;
    std::string dict, data;
    bool (*paints)(int32_t, int32_t);
    double left, top, across, down;
    bool rising;  // rows run up the device
    int32_t reduction;
  };
  const std::vector<Case> cases = {
      {"samples on 10 x 7", samples, rows, squares, 0, 0, 10, 7, false, 4},
      {"samples on whole pixels", samples, rows, squares, 0, 0, 40, 30, false, 1},
      {"samples within pixels", samples, rows, squares, 0.5, 0.25, 40.3, 30.6, false, 1},
      {"samples rising", samples, rows, squares, 1.7, 0.6, 40.3, 30.6, true, 1},
      {"Group 4 rows", group4, std::string(6, '\xff'), everywhere, 0.5, 0.25, 40.3, 30.6, true, 1},
      {"JBIG2 page", jbig2, BlackJbig2Page(w, h), everywhere, 0.75, 0.4, 40.3, 30.6, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TImageStore s;
    TPDFImageDecoder decoder;
    decoder.DrawnWidth = c.across;
    decoder.DrawnHeight = c.down;
    decoder.LoadImageObject(s.Stream(c.dict, c.data));
    ASSERT_FALSE(decoder.Failed);
    EXPECT_EQ(decoder.Reduction, c.reduction);
    // Kept as its drawn size, or as its bits alone.
    if (c.reduction > 1)
      EXPECT_LE(decoder.GetDataSize(), std::lround(c.across) * std::lround(c.down) * 4);
    else
      EXPECT_EQ(decoder.GetDataSize(), w / 8 * h);
    const int32_t toW = static_cast<int32_t>(std::ceil(c.left + c.across)) + 1;
    const int32_t toH = static_cast<int32_t>(std::ceil(c.top + c.down)) + 1;
    TBitmap target(toW, toH, TPixelFormat::pf24bit);
    for (int32_t y = 0; y < toH; ++y) std::fill_n(target.ScanLine(y), toW * 3, uint8_t{255});
    {
      TBitmapCanvas canvas(target);
      TPDFPigmora p;
      TGDIPlusSettings settings;
      InitGDIPlusSettings(settings);
      p.StartGDIPlus(&canvas, settings);
      const double m[6] = {c.across, 0, 0, c.rising ? c.down : -c.down, c.left, c.top + (c.rising ? 0 : c.down)};
      decoder.DrawToCanvas(p, m, 0x000000);
    }
    // The painting share of each device pixel's area, parts of samples by
    // their area; sample row y lies down the device at row y, or at h - 1 -
    // y when the rows rise.
    const double sx = c.across / w, sy = c.down / h;
    for (int32_t py = 0; py < toH; ++py)
      for (int32_t px = 0; px < toW; ++px) {
        double painted = 0;
        // The samples near the pixel.
        const auto near = [](double from, double step, int32_t n) {
          return std::clamp(static_cast<int32_t>(std::floor(from / step)), 0, n);
        };
        const int32_t y0 = near(c.rising ? c.top + c.down - py - 1 : py - c.top, sy, h) - 1;
        const int32_t x0 = near(px - c.left, sx, w) - 1;
        const int32_t spanX = static_cast<int32_t>(std::ceil(1 / sx)) + 3;
        const int32_t spanY = static_cast<int32_t>(std::ceil(1 / sy)) + 3;
        for (int32_t y = std::max(0, y0); y < std::min(h, y0 + spanY); ++y)
          for (int32_t x = std::max(0, x0); x < std::min(w, x0 + spanX); ++x) {
            const double left = c.left + x * sx, top = c.top + (c.rising ? h - 1 - y : y) * sy;
            const double across = std::min<double>(px + 1, left + sx) - std::max<double>(px, left);
            const double down = std::min<double>(py + 1, top + sy) - std::max<double>(py, top);
            if (across > 0 && down > 0 && c.paints(x, y)) painted += across * down;
          }
        EXPECT_NEAR(target.Pixel(px, py).rgbRed, 255 * (1 - painted), 2) << px << ", " << py;
      }
  }
}

// Single-pixel black and white stripes of 1-bit gray drawn at an eighth of
// their size become an even gray.
TEST(ImageReduction, OneBitGrayDrawnSmallBecomesGray) {
  TImageStore s;
  TPDFImageDecoder decoder;
  decoder.DrawnWidth = decoder.DrawnHeight = 4;
  decoder.LoadImageObject(
      s.Stream("<< /Width 32 /Height 32 /BitsPerComponent 1 /ColorSpace /DeviceGray >>", std::string(4 * 32, '\x55')));
  ASSERT_TRUE(decoder.Bitmap);
  EXPECT_EQ(decoder.Reduction, 8);
  ASSERT_EQ(decoder.Bitmap->Width(), 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(imagetest::RGBAt(*decoder.Bitmap, x, y), 0x808080u);
}

// Samples behind FlateDecode (with and without a predictor, cut short) are
// inflated a band of rows at a time while they are converted for drawing:
// the picture is the one the same samples give uncompressed, at the full
// size and drawn small.
TEST(ImageReduction, FlateRowsConvertedAsTheyComeAsUncompressed) {
  constexpr int w = 40, h = 36;
  const std::string rgb = RgbSamples(w, h);
  std::string gray, indices;
  for (size_t i = 0; i < rgb.size(); i += 3) {
    gray += rgb[i + 2];
    indices += static_cast<char>(static_cast<uint8_t>(rgb[i]) % 3);
  }
  // PNG rows (filter types None, Sub, Up in turn) and TIFF differences.
  const auto png = [](const std::string& raw, int rowLen, int bpp) {
    std::string out;
    for (int r = 0; r * rowLen < static_cast<int>(raw.size()); ++r) {
      const int type = r % 3;
      out += static_cast<char>(type);
      for (int j = 0; j < rowLen; ++j) {
        const auto at = [&](int row, int col) { return row < 0 || col < 0 ? 0 : static_cast<uint8_t>(raw[row * rowLen + col]); };
        const int v = at(r, j) - (type == 1 ? at(r, j - bpp) : type == 2 ? at(r - 1, j) : 0);
        out += static_cast<char>(v & 0xFF);
      }
    }
    return out;
  };
  const auto tiff = [](const std::string& raw, int rowLen) {
    std::string out = raw;
    for (size_t k = 0; k < raw.size(); ++k)
      if (k % rowLen != 0) out[k] = static_cast<char>(static_cast<uint8_t>(raw[k]) - static_cast<uint8_t>(raw[k - 1]));
    return out;
  };
  struct Case {
    const char* name;
    std::string space;   // the colour space and depth entries
    std::string parms;   // the DecodeParms entry
    std::string coded;   // before compression
    std::string samples; // what the rows hold
    size_t keep;         // compressed bytes kept (all when 0)
  };
  const std::string rgbSpace = "/ColorSpace /DeviceRGB /BitsPerComponent 8";
  const std::vector<Case> cases = {
      {"RGB", rgbSpace, "", rgb, rgb, 0},
      {"RGB under PNG filters", rgbSpace, "/DecodeParms << /Predictor 15 /Colors 3 /Columns 40 >>",
       png(rgb, 3 * w, 3), rgb, 0},
      {"gray under the TIFF predictor", "/ColorSpace /DeviceGray /BitsPerComponent 8",
       "/DecodeParms << /Predictor 2 /Columns 40 >>", tiff(gray, w), gray, 0},
      {"Indexed", "/ColorSpace [/Indexed /DeviceRGB 2 <FF000000FF000000FF>] /BitsPerComponent 8", "", indices,
       indices, 0},
      {"RGB cut short", rgbSpace, "", rgb, "", 900},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string z = EncodeFlateString(c.coded);
    std::string samples = c.samples;
    if (c.keep > 0) {
      z.resize(c.keep);
      samples = DecodeFlateString(z);
      ASSERT_GT(samples.size(), 0u);
      ASSERT_LT(samples.size(), c.coded.size());
      samples.resize(c.coded.size(), '\0');
    }
    const std::string size = "/Width " + std::to_string(w) + " /Height " + std::to_string(h) + " " + c.space;
    for (const double drawn : {40.0, 9.0}) {
      SCOPED_TRACE(drawn);
      TImageStore s;
      TPDFImageDecoder plain, inflated;
      plain.DrawnWidth = inflated.DrawnWidth = drawn;
      plain.DrawnHeight = inflated.DrawnHeight = drawn;
      plain.LoadImageObject(s.Stream("<< " + size + " >>", samples));
      inflated.LoadImageObject(s.Stream("<< " + size + " /Filter /FlateDecode " + c.parms + " >>", z));
      ASSERT_FALSE(plain.Failed || inflated.Failed);
      ASSERT_TRUE(plain.Bitmap && inflated.Bitmap);
      EXPECT_EQ(inflated.Reduction, drawn < 10 ? 4 : 1);
      EXPECT_EQ(plain.Reduction, inflated.Reduction);
      ASSERT_EQ(plain.Bitmap->Width(), inflated.Bitmap->Width());
      ASSERT_EQ(plain.Bitmap->Height(), inflated.Bitmap->Height());
      int differing = 0;
      for (int y = 0; y < plain.Bitmap->Height(); ++y)
        for (int x = 0; x < plain.Bitmap->Width(); ++x)
          differing += imagetest::RGBAt(*plain.Bitmap, x, y) != imagetest::RGBAt(*inflated.Bitmap, x, y);
      EXPECT_EQ(differing, 0);
      // Nothing of the samples is kept once the picture is made.
      EXPECT_TRUE(inflated.Data.empty());
    }
  }
}

// Four-component samples become colours as the product of each ink's and
// black's complements (the samples taken as stored inverted where an Adobe
// marker says so), exactly, whatever the row's width and layout.
TEST(ImageReduction, JpegInkSamplesBecomeTheProductOfTheirComplements) {
  auto encode = [](int width, int height, bool adobe) {
    std::vector<uint8_t> samples(static_cast<size_t>(width) * height * 4);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>((i * 37 + i / 7 * 11) & 0xFF);
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&cinfo);
    cinfo.write_Adobe_marker = adobe ? TRUE : FALSE;
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
      JSAMPROW row = samples.data() + static_cast<size_t>(cinfo.next_scanline) * width * 4;
      jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::string jpeg(reinterpret_cast<const char*>(out), size);
    std::free(out);
    return jpeg;
  };
  // The ink samples as the library decodes them.
  auto inks = [](const std::string& jpeg, int denominator, int& width, int& height) {
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size());
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_CMYK;
    cinfo.scale_num = 1;
    cinfo.scale_denom = static_cast<unsigned>(denominator);
    jpeg_start_decompress(&cinfo);
    width = static_cast<int>(cinfo.output_width), height = static_cast<int>(cinfo.output_height);
    std::vector<uint8_t> samples(static_cast<size_t>(width) * height * 4);
    while (cinfo.output_scanline < cinfo.output_height) {
      JSAMPROW row = samples.data() + static_cast<size_t>(cinfo.output_scanline) * width * 4;
      jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return samples;
  };
  for (const bool adobe : {false, true})
    for (const int width : {1, 4, 7, 61})
      for (const int denominator : {1, 2})
        for (const bool wide : {false, true}) {
          SCOPED_TRACE(std::string(adobe ? "Adobe" : "plain") + " width " + std::to_string(width) + " at 1/" +
                       std::to_string(denominator) + (wide ? ", wide" : ""));
          const std::string jpeg = encode(width, 5, adobe);
          int w = 0, h = 0;
          const std::vector<uint8_t> samples = inks(jpeg, denominator, w, h);
          TBitmap bitmap;
          ASSERT_TRUE(DecodeJPEGForDrawing(jpeg, width, 5, denominator, bitmap, {}, wide));
          ASSERT_EQ(bitmap.Width(), w);
          ASSERT_EQ(bitmap.Height(), h);
          const uint8_t* wideRows = wide ? bitmap.WidenRows() : nullptr;
          const uint32_t flip = adobe ? 0 : 255;
          int wrong = 0;
          for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
              const uint8_t* in = samples.data() + (static_cast<size_t>(y) * w + x) * 4;
              const uint8_t* got = wide ? wideRows + (static_cast<size_t>(y) * w + x) * 4 : bitmap.ScanLine(y) + 3 * x;
              const uint32_t k = in[3] ^ flip;
              for (int c = 0; c < 3; ++c) wrong += got[c] != ((in[2 - c] ^ flip) * k + 127) / 255;
              if (wide) wrong += got[3] != 255;
            }
          EXPECT_EQ(wrong, 0);
        }
}

// CMYK data that carries a CMYK profile of its own (in one marker, or in
// the three a profile of 187 KB takes) is decoded here through that
// profile, row by row, at every scale the library decodes: its colours are
// those Pillow's conversion with the same profile to sRGB (perceptual)
// gives, within a few levels. Inks stored inverted (an Adobe marker) are
// read as such.
TEST(ImageReduction, JpegInkWithAProfileOfItsOwnIsDecodedThroughIt) {
  REQUIRE_PROGRAM("convert");
  REQUIRE_PROGRAM(testsupport::kPython);
  const std::string folder = "/usr/share/color/icc/ghostscript/";
  testsupport::ScratchDir dir;
  const std::string cmyk = Tool({"convert", "ppm:-", "-colorspace", "CMYK", "-quality", "95", "jpg:-"}, Ppm(kW, kH));
  ASSERT_GT(cmyk.size(), 4u);
  for (const char* name : {"ps_cmyk.icc", "default_cmyk.icc"}) {
    const std::string profile = testsupport::ReadFileBytes(folder + name);
    if (profile.empty()) GTEST_SKIP() << folder << name << " (ghostscript) is missing";
    // The profile in chunks of at most 65519 bytes, one marker each.
    std::string markers;
    const size_t chunks = (profile.size() + 65518) / 65519;
    for (size_t i = 0; i < chunks; ++i) {
      const std::string body = std::string("ICC_PROFILE\0", 12) + static_cast<char>(i + 1) +
                               static_cast<char>(chunks) + profile.substr(i * 65519, 65519);
      const size_t length = body.size() + 2;
      markers += std::string("\xFF\xE2") + static_cast<char>(length >> 8) + static_cast<char>(length & 0xFF) + body;
    }
    const std::string jpeg = cmyk.substr(0, 2) + markers + cmyk.substr(2);
    const auto file = dir / (std::string(name) + ".jpg");
    testsupport::WriteFileBytes(file, jpeg);
    for (const int denominator : {1, 2, 8}) {
      // Pillow decodes at the same scale (its draft) and converts with the
      // profile the file carries.
      const std::string script =
          "import io, sys\nfrom PIL import Image, ImageCms\nim = Image.open(sys.argv[1])\n"
          "d = int(sys.argv[2])\nim.draft('CMYK', (im.width // d, im.height // d))\n"
          "src = ImageCms.ImageCmsProfile(io.BytesIO(im.info['icc_profile']))\n"
          "out = ImageCms.profileToProfile(im, src, ImageCms.createProfile('sRGB'), renderingIntent=0, "
          "outputMode='RGB')\nsys.stdout.buffer.write(out.tobytes())\n";
      const std::string expected =
          Tool({testsupport::kPython, "-c", script, file.string(), std::to_string(denominator)}, "");
      for (const bool wide : {false, true}) {
        SCOPED_TRACE(std::string(name) + " at 1/" + std::to_string(denominator) + (wide ? ", wide" : ""));
        TBitmap bitmap;
        ASSERT_TRUE(DecodeJPEGForDrawing(jpeg, kW, kH, denominator, bitmap, {}, wide));
        ASSERT_EQ(bitmap.Width(), ReducedSide(kW, denominator));
        ASSERT_EQ(bitmap.PixelFormat(), TPixelFormat::pf24bit);
        if (wide) {
          const uint8_t* rows = bitmap.WidenRows();
          ASSERT_NE(rows, nullptr);
          int opaque = 0;
          for (int64_t i = 0; i < int64_t{bitmap.Width()} * bitmap.Height(); ++i) opaque += rows[4 * i + 3] == 255;
          EXPECT_EQ(opaque, bitmap.Width() * bitmap.Height());
        }
        const int difference = LargestDifference(bitmap, expected, 3);
        EXPECT_GE(difference, 0);
        EXPECT_LE(difference, 3);
      }
    }
    // A mask's levels are no colours: the profile is not applied to them.
    TBitmap levels, plain;
    ASSERT_TRUE(DecodeJPEGForDrawing(jpeg, kW, kH, 1, levels, {}, false, {}, true));
    ASSERT_TRUE(DecodeJPEGForDrawing(cmyk, kW, kH, 1, plain));
    for (int32_t y = 0; y < plain.Height(); ++y)
      ASSERT_EQ(std::memcmp(levels.ScanLine(y), plain.ScanLine(y), size_t{3} * plain.Width()), 0) << y;
  }
}

// A JPEG picture drawn at a fraction of an eighth of its size: the library
// decodes an eighth, which is then made smaller again, to box means of it,
// while it still covers the drawn size.
TEST(ImageReduction, JpegDrawnFarSmallerIsAnEighthMadeSmallerAgain) {
  REQUIRE_PROGRAM("cjpeg");
  REQUIRE_PROGRAM("djpeg");
  REQUIRE_PROGRAM("convert");
  const std::string jpeg = Tool({"cjpeg", "-quality", "90"}, Ppm(256, 192));
  const std::string eighth = PnmSamples(Tool({"djpeg", "-scale", "1/8", "-pnm"}, jpeg));
  struct Case {
    double drawnWidth, drawnHeight;
    int reduction, width, height;
  };
  const std::vector<Case> cases = {
      {20, 15, 8, 32, 24},
      {16, 12, 16, 16, 12},
      {8, 6, 32, 8, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("drawn " + std::to_string(c.drawnWidth) + " x " + std::to_string(c.drawnHeight));
    TImageStore s;
    TPDFImageDecoder decoder;
    decoder.DrawnWidth = c.drawnWidth;
    decoder.DrawnHeight = c.drawnHeight;
    decoder.LoadImageObject(
        s.Stream("<< /Width 256 /Height 192 /BitsPerComponent 8 /ColorSpace /DeviceRGB /Filter /DCTDecode >>", jpeg));
    ASSERT_FALSE(decoder.Failed);
    EXPECT_EQ(decoder.Reduction, c.reduction);
    ASSERT_TRUE(decoder.Bitmap);
    ASSERT_EQ(decoder.Bitmap->Width(), c.width);
    ASSERT_EQ(decoder.Bitmap->Height(), c.height);
    const std::string boxed =
        c.width == 32 ? eighth
                      : Tool({"convert", "-size", "32x24", "-depth", "8", "rgb:-", "-filter", "box", "-resize",
                              std::to_string(c.width) + "x" + std::to_string(c.height) + "!", "-depth", "8", "rgb:-"},
                             eighth);
    EXPECT_LE(LargestDifference(*decoder.Bitmap, boxed, 3), 1);
  }
}
