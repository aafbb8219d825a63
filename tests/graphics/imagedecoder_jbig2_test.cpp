// JBIG2 pictures through the image decoder: the page's bits drawn at their
// size or made smaller, as pictures and as stencil masks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "Canvas.h"
#include "Classes.h"
#include "CorvanPDFLibraryJBIG2.h"
#include "CorvanPDFLibraryPigmora.h"
#include "Graphics.h"
#include "imagedecoder_test_helpers.h"

using imagetest::TImageStore;

namespace {

std::string Be32(uint32_t v) {
  std::string s;
  for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((v >> shift) & 0xFF);
  return s;
}

std::string Segment(uint32_t number, int type, const std::string& data) {
  return Be32(number) + std::string{static_cast<char>(type), 0, 1} + Be32(static_cast<uint32_t>(data.size())) + data;
}

// A page of width x height and default pixel 1 under an immediate generic
// region of template 0 a little smaller (XOR), coded with bytes that make
// a noisy picture.
std::string NoisyPage(uint32_t width, uint32_t height) {
  std::string region = Be32(width - 5) + Be32(height - 3) + Be32(3) + Be32(1) + std::string(1, '\x02') +
                       std::string(1, '\0') + std::string{3, -1, -3, -1, 2, -2, -2, -2};
  uint32_t seed = 7;
  for (uint32_t i = 0; i < width * height / 5; ++i) {
    seed = seed * 1103515245u + 12345u;
    region += static_cast<char>(seed >> 16);
  }
  return Segment(0, 48, Be32(width) + Be32(height) + Be32(0) + Be32(0) + std::string(1, '\x04') + std::string(2, '\0')) +
         Segment(1, 38, region) + Segment(2, 49, "");
}

// The page's bits as 1-bit samples of a picture whose 0 is JBIG2's 1 (the
// samples of DeviceGray, an Indexed space and a stencil mask that show the
// JBIG2 picture).
std::string SamplesOf(const std::string& jbig2, int32_t& width, int32_t& height) {
  TOPLJBIG2Decoder d;
  EXPECT_TRUE(d.Decode(TJBIG2ByteArray(jbig2.begin(), jbig2.end())));
  width = d.Width;
  height = d.Height;
  std::string samples;
  TJBIG2ByteArray line;
  for (int32_t y = 0; y < height; ++y) {
    d.GetScanline(y, line);
    std::string row(size_t((width + 7) / 8), '\0');
    for (int32_t x = 0; x < width; ++x)
      if (!line[size_t(x)]) row[size_t(x / 8)] = static_cast<char>(row[size_t(x / 8)] | (0x80 >> (x % 8)));
    samples += row;
  }
  return samples;
}

// The picture drawn on white by the unit square mapped onto width x height
// pixels, in red where a stencil paints.
TBitmap Drawn(TPDFImageDecoder& decoder, int32_t width, int32_t height) {
  TBitmap target(width, height, TPixelFormat::pf24bit);
  for (int32_t y = 0; y < height; ++y) std::fill_n(target.ScanLine(y), size_t(width) * 3, uint8_t{255});
  TBitmapCanvas canvas(target);
  TPDFPigmora p;
  TGDIPlusSettings settings;
  InitGDIPlusSettings(settings);
  p.StartGDIPlus(&canvas, settings);
  const double m[6] = {double(width), 0, 0, -double(height), 0, double(height)};
  decoder.DrawToCanvas(p, m, 0xFF0000);
  return target;
}

}  // namespace

// A JBIG2 picture draws as the same bits given as samples: in DeviceGray,
// in an Indexed space of two colours and as a stencil mask, with either
// Decode, drawn at its size (or at a size not known when it is decoded)
// and drawn at a half, a quarter and an eighth of it.
TEST(ImageDecoderJBIG2, DrawsAsItsBitsGivenAsSamples) {
  const std::string jbig2 = NoisyPage(67, 45);
  int32_t width = 0, height = 0;
  const std::string samples = SamplesOf(jbig2, width, height);
  ASSERT_EQ(width, 67);
  const std::string size = "/Width 67 /Height 45 /BitsPerComponent 1 ";
  const std::vector<std::string> kinds = {
      "/ColorSpace /DeviceGray",
      "/ColorSpace /DeviceGray /Decode [1 0]",
      "/ColorSpace [/Indexed /DeviceRGB 1 <2040C0F0E010>]",
      "/ImageMask true",
      "/ImageMask true /Decode [1 0]",
  };
  for (const std::string& kind : kinds)
    for (int32_t shrink : {0, 1, 2, 4, 8}) {
      SCOPED_TRACE(kind + ", drawn at 1/" + std::to_string(shrink));
      const int32_t toW = shrink ? (width + shrink - 1) / shrink : width;
      const int32_t toH = shrink ? (height + shrink - 1) / shrink : height;
      TImageStore s;
      TPDFImageDecoder coded, plain;
      for (TPDFImageDecoder* d : {&coded, &plain}) d->DrawnWidth = d->DrawnHeight = 0;
      if (shrink) {
        for (TPDFImageDecoder* d : {&coded, &plain}) {
          d->DrawnWidth = toW;
          d->DrawnHeight = toH;
        }
      }
      coded.LoadImageObject(s.Stream("<< " + size + kind + " /Filter /JBIG2Decode >>", jbig2));
      plain.LoadImageObject(s.Stream("<< " + size + kind + " >>", samples));
      ASSERT_FALSE(coded.Failed);
      ASSERT_FALSE(plain.Failed);
      EXPECT_EQ(coded.Reduction, plain.Reduction);
      const TBitmap a = Drawn(coded, toW, toH), b = Drawn(plain, toW, toH);
      int worst = 0;
      for (int32_t y = 0; y < toH; ++y)
        for (int32_t x = 0; x < toW; ++x) {
          const TRGBQuad p = a.Pixel(x, y), q = b.Pixel(x, y);
          worst = std::max({worst, std::abs(p.rgbRed - q.rgbRed), std::abs(p.rgbGreen - q.rgbGreen),
                            std::abs(p.rgbBlue - q.rgbBlue)});
        }
      EXPECT_EQ(worst, 0);
    }
}
