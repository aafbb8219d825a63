// Quarter turns of bitmaps, checked pixel by pixel against ImageMagick.
#include <string>

#include "FlipReverseRotateLibrary.h"
#include "Graphics.h"
#include "Rtl.h"
#include "TestSupport.h"

namespace {

// Fills a w by h 24-bit bitmap with B, G, R bytes that change with position and wrap modulo 256,
// then converts it if another format is asked for. For example, at x = 2, y = 1, blue is 2*37 + 11
// = 85, green is 60 and red is 139.
TBitmap Pattern(int32_t w, int32_t h, TPixelFormat format = TPixelFormat::pf24bit) {
  TBitmap bitmap(w, h, TPixelFormat::pf24bit);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      // Each 24-bit pixel takes three bytes, so pixel x starts at byte 3x of its scan line.
      uint8_t* p = bitmap.ScanLine(y) + x * 3;
      p[0] = static_cast<uint8_t>(x * 37 + y * 11);  // blue
      p[1] = static_cast<uint8_t>(y * 53 + 7);       // green
      p[2] = static_cast<uint8_t>(x * 19 + y * 101);  // red
    }
  if (format != TPixelFormat::pf24bit) bitmap.SetPixelFormat(format);
  return bitmap;
}

// The pixels of a binary PPM (P6, maxval 255) as B, G, R rows.
TBitmap FromPpm(const std::string& ppm) {
  size_t pos = 0;
  auto token = [&] {
    while (pos < ppm.size() && std::isspace(static_cast<unsigned char>(ppm[pos]))) ++pos;
    size_t start = pos;
    while (pos < ppm.size() && !std::isspace(static_cast<unsigned char>(ppm[pos]))) ++pos;
    return ppm.substr(start, pos - start);
  };
  EXPECT_EQ(token(), "P6");
  const int w = std::stoi(token()), h = std::stoi(token());
  EXPECT_EQ(token(), "255");
  // Skips the single whitespace byte that ends the header, so pos lands on the first sample.
  ++pos;
  // The rest must be exactly w*h pixels of three bytes each; a 7 by 3 picture gives 63 bytes.
  EXPECT_EQ(ppm.size() - pos, static_cast<size_t>(w) * h * 3);
  TBitmap bitmap(w, h, TPixelFormat::pf24bit);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const size_t i = pos + (static_cast<size_t>(y) * w + x) * 3;
      uint8_t* p = bitmap.ScanLine(y) + x * 3;
      // PPM stores R, G, B while the bitmap keeps B, G, R, so the three bytes are swapped end for
      // end.
      p[0] = static_cast<uint8_t>(ppm[i + 2]);
      p[1] = static_cast<uint8_t>(ppm[i + 1]);
      p[2] = static_cast<uint8_t>(ppm[i]);
    }
  return bitmap;
}

void ExpectSamePixels(const TBitmap& a, const TBitmap& b) {
  ASSERT_EQ(a.Width(), b.Width());
  ASSERT_EQ(a.Height(), b.Height());
  // Stops at the first differing pixel and reports its x,y.
  for (int32_t y = 0; y < a.Height(); ++y)
    for (int32_t x = 0; x < a.Width(); ++x) ASSERT_EQ(a.Pixel(x, y), b.Pixel(x, y)) << x << "," << y;
}

TEST(Rotate90, ThreeByTwoTurnsCounterclockwiseWithTopRightAtTopLeft) {
  const TBitmap source = Pattern(3, 2);
  const auto turned = Rotate90(90, source);
  ASSERT_EQ(turned->Width(), 2);
  ASSERT_EQ(turned->Height(), 3);
  EXPECT_EQ(turned->PixelFormat(), TPixelFormat::pf24bit);
  // Turning counterclockwise, new (x, y) is old (W-1-y, x). With W = 3, (0,0) takes old (2,0) and
  // (1,2) takes old (0,1).
  EXPECT_EQ(turned->Pixel(0, 0), source.Pixel(2, 0));
  EXPECT_EQ(turned->Pixel(1, 2), source.Pixel(0, 1));
}

TEST(Rotate90, WholeTurnsAndNegativeAnglesReduceToQuarters) {
  const TBitmap source = Pattern(5, 3);
  const auto copy = Rotate90(360, source);
  ExpectSamePixels(*copy, source);
  // Angles are reduced modulo 360, so 450 acts as 90 and -90 acts as 270.
  ExpectSamePixels(*Rotate90(450, source), *Rotate90(90, source));
  ExpectSamePixels(*Rotate90(-90, source), *Rotate90(270, source));
  ExpectSamePixels(*Rotate90(-180, source), *Rotate90(180, source));
  // An empty bitmap turns by 0 without error and stays empty.
  ExpectSamePixels(*Rotate90(0, Pattern(0, 0)), Pattern(0, 0));
}

TEST(Rotate90, RefusesOddAnglesAndOtherPixelFormats) {
  const TBitmap source = Pattern(4, 4);
  // None of these is a multiple of 90, the negative one included.
  for (int angle : {45, 1, 89, -45}) {
    try {
      Rotate90(angle, source);
      ADD_FAILURE() << angle;
    } catch (const EBitmapError& e) {
      EXPECT_STREQ(e.what(), "Rotate90:  Angle not positive multiple of 90 degrees");
    }
  }
  for (TPixelFormat format : {TPixelFormat::pf8bit, TPixelFormat::pf32bit, TPixelFormat::pf1bit}) {
    try {
      // A quarter turn is valid here, so only the pixel format can cause the refusal.
      Rotate90(90, Pattern(4, 4, format));
      ADD_FAILURE();
    } catch (const EBitmapError& e) {
      EXPECT_STREQ(e.what(), "Can Rotate90 only 24-bit bitmap");
    }
  }
}

TEST(Rotate90, AgreesWithImageMagick) {
  REQUIRE_PROGRAM("convert");
  testsupport::ScratchDir dir;
  // Odd sizes so that row padding is exercised on both sides of a turn.
  const TBitmap source = Pattern(7, 3);
  const auto bmp = dir / "source.bmp";
  source.SaveToFile(Utf8ToUtf16(bmp.string()));
  // ImageMagick turns clockwise.
  for (int angle : {0, 90, 180, 270}) {
    const auto r = testsupport::RunOracle(
        {"convert", bmp.string(), "-rotate", std::to_string((360 - angle) % 360), "-depth", "8", "ppm:-"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ExpectSamePixels(*Rotate90(angle, source), FromPpm(r.out));
  }
}

}  // namespace
