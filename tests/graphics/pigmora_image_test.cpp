// Whole images through the backend: drawing onto three corner points, into
// rectangles, by frame and colour-keyed; the printer pass-through;
// decoding and re-encoding through GDI+.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Canvas.h"
#include "ComStreams.h"
#include "CorvanPDFLibraryGDIPlus.h"
#include "CorvanPDFLibraryJPEG.h"
#include "CorvanPDFLibraryJpeg2000Bitmap.h"
#include "CorvanPDFLibraryPNG.h"
#include "CorvanPDFLibraryPigmora.h"
#include "GraphicsRegistry.h"
#include "pigmora_test_helpers.h"

namespace {

using namespace pigmoratest;

constexpr RGB kWhite{255, 255, 255}, kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kYellow{255, 255, 0};

// A 20 x 10 picture whose quarters are red, green (top), blue, yellow
// (bottom).
TBitmap Quarters() {
  TBitmap b(20, 10, TPixelFormat::pf24bit);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 20; ++x) SetPixel(b, x, y, y < 5 ? (x < 10 ? kRed : kGreen) : (x < 10 ? kBlue : kYellow));
  return b;
}

// A picture that saves itself as a BMP file and counts its saves.
class TBmpPicture : public TGraphic {
public:
  explicit TBmpPicture(TBitmap b) : bitmap(std::move(b)) {}
  bool GetEmpty() override { return bitmap.Empty(); }
  int32_t GetWidth() override { return bitmap.Width(); }
  int32_t GetHeight() override { return bitmap.Height(); }
  void LoadFromStream(TStream& stream) override { bitmap.LoadFromStream(stream); }
  void SaveToStream(TStream& stream) override {
    ++saves;
    bitmap.SaveToStream(stream);
  }
  TBitmap bitmap;
  int saves = 0;
};

// Quarters of 32 x 16 pixels, red, green (top), blue, yellow (bottom):
// whole JPEG blocks, so that the colours keep to their quarters.
TBitmap BlockQuarters() {
  TBitmap b(64, 32, TPixelFormat::pf24bit);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x) SetPixel(b, x, y, y < 16 ? (x < 32 ? kRed : kGreen) : (x < 32 ? kBlue : kYellow));
  return b;
}

class PigmoraImageTest : public ::testing::Test {
protected:
  void SetUp() override {
    Fill(bitmap, kWhite);
    TGDIPlusSettings s;
    InitGDIPlusSettings(s);
    p.StartGDIPlus(&canvas, s);
    ASSERT_EQ(p.Mode, TPDFPigmora::kModeGDIPlus);
  }
  // The picture re-encoded by GDI+ into the format of the MIME type.
  std::string Encoded(const TBitmap& b, const std::u16string& mime) {
    CLSID encoder{};
    EXPECT_TRUE(p.GDIPlus->GetEncoderClsid(mime, encoder));
    TMemoryStream source(BmpFile(b)), dest;
    EXPECT_TRUE(p.TranscodeImage(source, dest, encoder));
    return dest.DataString();
  }

  // 32 bits per pixel: GDI+ paints such bitmaps in place, so that the
  // tests may repaint them between drawings.
  TBitmap bitmap{100, 100, TPixelFormat::pf32bit};
  TBitmapCanvas canvas{bitmap};
  TPDFPigmora p;
};

TEST_F(PigmoraImageTest, ThreePointsPlaceUprightMirroredAndTurned) {
  struct Case {
    const char* name;
    double x1, y1, x2, y2, x3, y3;
    // Device pixels of the picture's upper-left, upper-right, lower-left
    // and lower-right quarters.
    int at[4][2];
  };
  const Case cases[] = {
      {"upright", 0, 0, 100, 0, 0, 50, {{5, 5}, {95, 5}, {5, 45}, {95, 45}}},
      {"mirrored vertically", 0, 50, 100, 50, 0, 0, {{5, 45}, {95, 45}, {5, 5}, {95, 5}}},
      {"mirrored horizontally", 100, 0, 0, 0, 100, 50, {{95, 5}, {5, 5}, {95, 45}, {5, 45}}},
      {"turned by 90 degrees", 50, 0, 50, 100, 0, 0, {{45, 5}, {45, 95}, {5, 5}, {5, 95}}},
  };
  const RGB colours[4] = {kRed, kGreen, kBlue, kYellow};
  for (const std::string& format : {std::string("bmp"), std::string("png")}) {
    const std::string data = format == "bmp" ? BmpFile(Quarters()) : Encoded(Quarters(), u"image/png");
    for (const Case& c : cases) {
      SCOPED_TRACE(format + " " + c.name);
      Fill(bitmap, kWhite);
      TMemoryStream stream(data);
      p.DrawImageStream(stream, c.x1, c.y1, c.x2, c.y2, c.x3, c.y3);
      for (int i = 0; i < 4; ++i) EXPECT_EQ(At(bitmap, c.at[i][0], c.at[i][1]), colours[i]) << "quarter " << i;
      // Nothing outside the parallelogram.
      if (c.x3 == 0 && c.y3 == 50) {
        EXPECT_EQ(At(bitmap, 50, 60), kWhite);
      }
    }
  }
}

// Pixels whose colours differ between two bitmaps of one size.
int Differing(const TBitmap& a, const TBitmap& b) {
  int n = 0;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x) n += At(a, x, y) == At(b, x, y) ? 0 : 1;
  return n;
}

TEST_F(PigmoraImageTest, PixelsHandedOverDrawWhatTheirFileDraws) {
  // A picture with a mask of every alpha step, half its size, drawn
  // upright, stretched, turned and off the edge.
  TBitmap picture = Quarters();
  const TBitmap original = picture;
  TBitmap mask(10, 5, TPixelFormat::pf24bit);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 10; ++x) {
      const int v = (x * 5 + y) * 255 / 49;
      SetPixel(mask, x, y, RGB{v, v, v});
    }
  const double places[][6] = {
      {0, 0, 20, 0, 0, 10}, {3.5, 2.25, 91, 7, 10, 77}, {50, 0, 50, 100, 0, 0}, {-30, 90, 140, 90, -30, 130}};
  for (const bool invert : {false, true}) {
    TPNGWriter writer(picture);
    writer.SetMask(&mask, invert);
    TMemoryStream png;
    writer.SaveToStream(png);
    const std::unique_ptr<uint8_t[]> pixels = writer.PixelsPremultiplied();
    for (const auto& c : places) {
      SCOPED_TRACE(std::to_string(invert) + " at " + std::to_string(c[0]) + "," + std::to_string(c[1]));
      Fill(bitmap, kWhite);
      png.Seek(0, TSeekOrigin::soBeginning);
      p.DrawImageStream(png, c[0], c[1], c[2], c[3], c[4], c[5]);
      const TBitmap fromFile = bitmap;
      Fill(bitmap, kWhite);
      ASSERT_TRUE(p.DrawPixelsOnPoints(pixels.get(), picture.Width(), picture.Height(), c[0], c[1], c[2], c[3],
                                       c[4], c[5]));
      EXPECT_EQ(Differing(bitmap, fromFile), 0);

      Fill(bitmap, kWhite);
      TMemoryStream bmp(BmpFile(picture));
      p.DrawImageStream(bmp, c[0], c[1], c[2], c[3], c[4], c[5]);
      const TBitmap fromBmp = bitmap;
      // Drawn twice, the second time from the rows the first left wide.
      for (int again = 0; again < 2; ++again) {
        Fill(bitmap, kWhite);
        ASSERT_TRUE(p.DrawBitmapOnPoints(picture, c[0], c[1], c[2], c[3], c[4], c[5]));
      }
      EXPECT_EQ(Differing(bitmap, fromBmp), 0);
      // The picture's rows, widened for the drawing, read as they were:
      // packed back when used.
      EXPECT_EQ(Differing(picture, original), 0);
      ASSERT_FALSE(picture.RowsAreWide());
    }
  }
  // Outside GDI+ mode the caller is told to take the file's way.
  TPDFPigmora gdi;
  gdi.StartGDI(&canvas);
  EXPECT_FALSE(gdi.TakesPixels());
  EXPECT_FALSE(gdi.DrawBitmapOnPoints(picture, 0, 0, 20, 0, 0, 10));
}

TEST_F(PigmoraImageTest, IndexedPixelsHandedOverDrawWhatTheirFileDraws) {
  // An 8-bit picture of two colours (as a decoded scan is) and one using
  // colours from all over its palette, taller than a band of the rows laid
  // pixel for pixel: drawn so, upright, mirrored either way and a rounding
  // error off whole pixels; and stretched, shrunk, turned and off the edge.
  TBitmap twoColours(23, 90, TPixelFormat::pf8bit), spread(23, 90, TPixelFormat::pf8bit);
  std::vector<TRGBQuad> palette(256);
  for (size_t i = 0; i < 256; ++i)
    palette[i] = TRGBQuad{static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 7), 0};
  palette[0] = TRGBQuad{255, 255, 255, 0};
  palette[1] = TRGBQuad{0, 0, 0, 0};
  twoColours.SetPalette(palette);
  spread.SetPalette(palette);
  for (int y = 0; y < 90; ++y) {
    uint8_t* two = twoColours.ScanLine(y);
    uint8_t* all = spread.ScanLine(y);
    for (int x = 0; x < 23; ++x) {
      two[x] = static_cast<uint8_t>((x * x + 3 * y) % 5 == 0);
      all[x] = static_cast<uint8_t>(x * 11 + y * 37);
    }
  }
  const double off = 3.0000000000000004;
  const double places[][6] = {{0, 0, 23, 0, 0, 90},         {5, 3, 28, 3, 5, 93},        {5, 93, 28, 93, 5, 3},
                              {28, 3, 5, 3, 28, 93},        {5, off, 28, off, 5, 93},    {3.5, 2.25, 91, 7, 10, 77},
                              {1, 1, 9, 1, 1, 5},           {50, 0, 50, 100, 0, 0},      {-30, 90, 140, 90, -30, 130},
                              {0.5, 0, 23.5, 0, 0.5, 90}};
  for (TBitmap* picture : {&twoColours, &spread}) {
    const std::string file = BmpFile(*picture);
    for (const auto& c : places) {
      SCOPED_TRACE(std::to_string(picture == &spread) + " at " + std::to_string(c[0]) + "," + std::to_string(c[1]) +
                   " to " + std::to_string(c[2]) + "," + std::to_string(c[5]));
      Fill(bitmap, kWhite);
      TMemoryStream bmp(file);
      p.DrawImageStream(bmp, c[0], c[1], c[2], c[3], c[4], c[5]);
      const TBitmap fromBmp = bitmap;
      Fill(bitmap, kWhite);
      ASSERT_TRUE(p.DrawBitmapOnPoints(*picture, c[0], c[1], c[2], c[3], c[4], c[5]));
      EXPECT_EQ(Differing(bitmap, fromBmp), 0);
    }
  }
}

TEST_F(PigmoraImageTest, UnusableDataOrPlacesDrawNothing) {
  TMemoryStream garbage(std::string("not a picture at all"));
  p.DrawImageStream(garbage, 0, 0, 100, 0, 0, 100);
  TMemoryStream empty;
  p.DrawImageStream(empty, 0, 0, 100, 0, 0, 100);
  TMemoryStream picture(BmpFile(Quarters()));
  p.DrawImageStream(picture, 0, 0, 1e300, 0, 0, 100);
  p.DrawImageStream(picture, 0, 0, std::nan(""), 0, 0, 100);
  p.DrawImageStreamRect(picture, 1, 0, 0, INFINITY, 10, false);
  for (int y = 0; y < 100; y += 7)
    for (int x = 0; x < 100; x += 7) ASSERT_EQ(At(bitmap, x, y), kWhite) << x << "," << y;
  // Mode 0 and mode 1 draw nothing either.
  TPDFPigmora idle;
  idle.DrawImageStream(picture, 0, 0, 100, 0, 0, 100);
  TPDFPigmora gdi;
  gdi.StartGDI(&canvas);
  gdi.DrawImageStream(picture, 0, 0, 100, 0, 0, 100);
  gdi.DrawImageStreamRect(picture, 1, 0, 0, 100, 100, false);
  EXPECT_EQ(At(bitmap, 50, 50), kWhite);
}

TEST_F(PigmoraImageTest, GraphicsLandOnTheirCornersUprightMirroredAndTurned) {
  struct Placement {
    const char* name;
    double x1, y1, x2, y2, x3, y3;
    // Device pixels of the picture's upper-left, upper-right, lower-left
    // and lower-right quarters.
    int at[4][2];
  };
  const Placement placements[] = {
      {"upright", 0, 0, 100, 0, 0, 50, {{5, 5}, {95, 5}, {5, 45}, {95, 45}}},
      {"mirrored vertically", 0, 50, 100, 50, 0, 0, {{5, 45}, {95, 45}, {5, 5}, {95, 5}}},
      {"mirrored horizontally", 100, 0, 0, 0, 100, 50, {{95, 5}, {5, 5}, {95, 45}, {5, 45}}},
      {"turned by 90 degrees", 50, 0, 50, 100, 0, 0, {{45, 5}, {45, 95}, {5, 5}, {5, 95}}},
  };
  const RGB colours[4] = {kRed, kGreen, kBlue, kYellow};
  TBmpPicture bmp(Quarters());
  TPDFJPEGImage jpeg;
  jpeg.AssignBitmap(BlockQuarters());
  struct Picture {
    const char* name;
    TGraphic* graphic;
    int tolerance;
  };
  const Picture pictures[] = {{"BMP picture", &bmp, 0}, {"JPEG image", &jpeg, 24}};
  for (const Picture& picture : pictures)
    for (const Placement& c : placements)
      for (bool slot : {true, false}) {
        SCOPED_TRACE(std::string(picture.name) + " " + c.name + (slot ? " through the canvas" : " directly"));
        Fill(bitmap, kWhite);
        if (slot) {
          TPDFGenericCanvas& generic = p;
          generic.DrawImage(picture.graphic, c.x1, c.y1, c.x2, c.y2, c.x3, c.y3);
        } else {
          p.DrawGraphicPoints(picture.graphic, c.x1, c.y1, c.x2, c.y2, c.x3, c.y3);
        }
        for (int i = 0; i < 4; ++i)
          EXPECT_TRUE(Near(At(bitmap, c.at[i][0], c.at[i][1]), colours[i], picture.tolerance))
              << "quarter " << i << ": " << At(bitmap, c.at[i][0], c.at[i][1]);
        // Nothing outside the parallelogram.
        if (c.y3 == 50 || c.y1 == 50) {
          EXPECT_EQ(At(bitmap, 50, 60), kWhite);
        }
        if (c.x1 == 50) {
          EXPECT_EQ(At(bitmap, 60, 50), kWhite);
        }
      }
  // The picture is only read.
  EXPECT_EQ(bmp.bitmap.Width(), 20);
  EXPECT_EQ(At(bmp.bitmap, 15, 7), kYellow);
}

TEST_F(PigmoraImageTest, GraphicsThatCannotBeDrawnLeaveTheTargetAlone) {
  // GDI+ reads no JPEG 2000 file: the picture saves itself, and nothing is
  // drawn.
  TJpeg2000Bitmap jp2;
  jp2.SetSize(20, 10);
  Fill(jp2, kRed);
  p.DrawImage(&jp2, 0, 0, 100, 0, 0, 50);
  p.DrawImage(nullptr, 0, 0, 100, 0, 0, 50);
  TBmpPicture empty{TBitmap()};
  p.DrawGraphicPoints(&empty, 0, 0, 100, 0, 0, 50);
  EXPECT_EQ(empty.saves, 0);
  TBmpPicture picture(Quarters());
  p.DrawGraphicPoints(&picture, 0, 0, std::nan(""), 0, 0, 50);
  p.DrawGraphicPoints(&picture, 0, 0, 1e300, 0, 0, 50);
  for (int y = 0; y < 100; y += 7)
    for (int x = 0; x < 100; x += 7) ASSERT_EQ(At(bitmap, x, y), kWhite) << x << "," << y;
  // Outside GDI+ mode the picture is not even saved.
  TPDFPigmora idle;
  idle.DrawImage(&picture, 0, 0, 100, 0, 0, 50);
  TPDFPigmora gdi;
  gdi.StartGDI(&canvas);
  gdi.DrawImage(&picture, 0, 0, 100, 0, 0, 50);
  EXPECT_EQ(picture.saves, 0);
  EXPECT_EQ(At(bitmap, 50, 25), kWhite);
  // The same picture in GDI+ mode is drawn.
  p.DrawImage(&picture, 0, 0, 100, 0, 0, 50);
  EXPECT_EQ(At(bitmap, 5, 5), kRed);
}

TEST_F(PigmoraImageTest, FramesOfAMultiPageTiff) {
  REQUIRE_PROGRAM("convert");
  testsupport::ScratchDir dir;
  const RGB pages[3] = {kRed, kGreen, kBlue};
  std::vector<std::string> argv = {"convert"};
  for (int i = 0; i < 3; ++i) {
    TBitmap page(8, 8, TPixelFormat::pf24bit);
    Fill(page, pages[i]);
    const auto file = dir / ("p" + std::to_string(i) + ".bmp");
    testsupport::WriteFileBytes(file, BmpFile(page));
    argv.push_back(file.string());
  }
  argv.push_back((dir / "three.tif").string());
  ASSERT_EQ(testsupport::RunOracle(argv, {}, 60).exitCode, 0);
  const std::string tiff = testsupport::ReadFileBytes(dir / "three.tif");
  struct Case {
    int frame;
    RGB expected;
  };
  for (const Case& c : {Case{0, kRed}, Case{1, kRed}, Case{2, kGreen}, Case{3, kBlue}, Case{4, kWhite}}) {
    Fill(bitmap, kWhite);
    TMemoryStream stream(tiff);
    p.DrawImageStreamRect(stream, c.frame, 10, 10, 40, 40, c.frame == 3);
    EXPECT_EQ(At(bitmap, 30, 30), c.expected) << "frame " << c.frame;
    EXPECT_EQ(At(bitmap, 60, 60), kWhite) << "frame " << c.frame;
  }
}

TEST_F(PigmoraImageTest, WhiteColourKeyLeavesExactlyTheWhitePixelsTransparent) {
  TBitmap picture(4, 1, TPixelFormat::pf24bit);
  SetPixel(picture, 0, 0, kWhite);
  SetPixel(picture, 1, 0, RGB{254, 255, 255});
  SetPixel(picture, 2, 0, kRed);
  SetPixel(picture, 3, 0, kWhite);
  Fill(bitmap, kGreen);
  TMemoryStream stream(BmpFile(picture));
  p.DrawImageStreamColorKeyed(stream, 4, 0, 0, 100, 0, 0, 25, 1, 0xFFFFFFFF, 0xFFFFFFFF);
  EXPECT_EQ(At(bitmap, 12, 12), kGreen);
  EXPECT_EQ(At(bitmap, 37, 12), (RGB{254, 255, 255}));
  EXPECT_EQ(At(bitmap, 62, 12), kRed);
  EXPECT_EQ(At(bitmap, 87, 12), kGreen);
  // The source rectangle is given in pixels: half the picture fills the
  // whole placement.
  Fill(bitmap, kGreen);
  TMemoryStream again(BmpFile(picture));
  p.DrawImageStreamColorKeyed(again, 2, 0, 50, 100, 50, 0, 75, 1, 0xFFFFFFFF, 0xFFFFFFFF);
  EXPECT_EQ(At(bitmap, 25, 60), kGreen);
  EXPECT_EQ(At(bitmap, 75, 60), (RGB{254, 255, 255}));
}

TEST_F(PigmoraImageTest, BitmapIntoARectangle) {
  p.DrawBitmapRect(*std::make_unique<TBitmap>(Quarters()), 10, 20, 80, 40);
  EXPECT_EQ(At(bitmap, 15, 25), kRed);
  EXPECT_EQ(At(bitmap, 85, 25), kGreen);
  EXPECT_EQ(At(bitmap, 15, 55), kBlue);
  EXPECT_EQ(At(bitmap, 85, 55), kYellow);
  EXPECT_EQ(At(bitmap, 5, 5), kWhite);
  EXPECT_EQ(At(bitmap, 50, 65), kWhite);
}

// The printing device's side, recorded.
struct PassThroughCall {
  int32_t x, y, width, height, format;
  int bitmapWidth;
};

TEST_F(PigmoraImageTest, PrinterPassThroughTakesOnlyUprightJpegAndBmp) {
  const std::string jpeg = Encoded(Quarters(), u"image/jpeg");
  const std::string bmp = BmpFile(Quarters());
  const std::string png = Encoded(Quarters(), u"image/png");
  struct Case {
    const char* name;
    const std::string* data;
    double x1, y1, x2, y2, x3, y3;
    bool passed;
  };
  const Case cases[] = {
      {"jpeg within a tenth", &jpeg, 10.04, 20, 90, 20, 10, 70, true},
      {"bmp upright", &bmp, 10, 20, 90, 20, 10, 70, true},
      {"png upright", &png, 10, 20, 90, 20, 10, 70, false},
      {"jpeg turned", &jpeg, 10, 20, 10, 90, 60, 20, false},
      {"jpeg skewed", &jpeg, 10, 20, 90, 20.2, 10, 70, false},
      {"jpeg mirrored horizontally", &jpeg, 90, 20, 10, 20, 90, 70, false},
      {"jpeg mirrored vertically", &jpeg, 10, 70, 90, 70, 10, 20, false},
      {"jpeg of no width", &jpeg, 10, 20, 10.2, 20, 10, 70, false},
  };
  std::vector<PassThroughCall> calls;
  bool printerTakes = true;
  p.OnPrintBitmapPassThrough = [&](HDC dc, TBitmap& b, int32_t x, int32_t y, int32_t w, int32_t h, int32_t format) {
    EXPECT_EQ(dc, canvas.Handle());
    EXPECT_EQ(b.PixelFormat(), TPixelFormat::pf24bit);
    calls.push_back({x, y, w, h, format, b.Width()});
    return printerTakes;
  };
  p.PrinterPassThrough = true;
  p.Settings.PrinterImageFormat = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    calls.clear();
    Fill(bitmap, kWhite);
    TMemoryStream stream(*c.data);
    p.DrawImageStream(stream, c.x1, c.y1, c.x2, c.y2, c.x3, c.y3);
    if (c.passed) {
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(calls[0].x, 10);
      EXPECT_EQ(calls[0].y, 20);
      EXPECT_EQ(calls[0].width, 80);
      EXPECT_EQ(calls[0].height, 50);
      EXPECT_EQ(calls[0].format, 1);
      EXPECT_EQ(calls[0].bitmapWidth, 20);
      // The printer drew it: nothing on the canvas.
      EXPECT_EQ(At(bitmap, 30, 30), kWhite);
    } else {
      EXPECT_TRUE(calls.empty());
      if (c.x2 - c.x1 > 1) {
        EXPECT_NE(At(bitmap, 30, 30), kWhite);  // GDI+ drew it
      }
    }
  }
  // A printer that declines: GDI+ draws.
  printerTakes = false;
  Fill(bitmap, kWhite);
  TMemoryStream declined(bmp);
  p.DrawImageStream(declined, 10, 20, 90, 20, 10, 70);
  EXPECT_EQ(At(bitmap, 15, 25), kRed);
  // Without the renderer's flag the printer is never asked.
  calls.clear();
  p.PrinterPassThrough = false;
  TMemoryStream unasked(bmp);
  p.DrawImageStream(unasked, 10, 20, 90, 20, 10, 70);
  EXPECT_TRUE(calls.empty());
}

TEST(PigmoraCodingTest, DecodeReadsBmpAndPngItselfAndTheRestThroughGDIPlus) {
  TPDFPigmora p;  // mode 0: no GDI+ until it is needed
  const TBitmap picture = Quarters();
  TMemoryStream bmp(BmpFile(picture));
  auto fromBmp = p.DecodeImageStream(bmp);
  ASSERT_TRUE(fromBmp);
  EXPECT_EQ(fromBmp->Width(), 20);
  EXPECT_EQ(At(*fromBmp, 15, 7), kYellow);
  EXPECT_EQ(p.GDIPlus, nullptr);

  p.EnsureGDIPlus();
  ASSERT_NE(p.GDIPlus, nullptr);
  const CLSID zero{};
  EXPECT_NE(std::memcmp(&p.BMPEncoder, &zero, sizeof zero), 0);
  TCOPLGDIPlus* binding = p.GDIPlus.get();
  p.EnsureGDIPlus();
  EXPECT_EQ(p.GDIPlus.get(), binding);
  for (const std::u16string mime : {u"image/png", u"image/gif", u"image/tiff"}) {
    CLSID encoder{};
    ASSERT_TRUE(p.GDIPlus->GetEncoderClsid(mime, encoder));
    TMemoryStream source(BmpFile(picture)), encoded;
    ASSERT_TRUE(p.TranscodeImage(source, encoded, encoder));
    auto decoded = p.DecodeImageStream(encoded);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->Width(), 20);
    EXPECT_EQ(decoded->Height(), 10);
    EXPECT_EQ(At(*decoded, 2, 2), kRed);
    EXPECT_EQ(At(*decoded, 17, 8), kYellow);
  }
  p.ReleaseGDIPlus();
  EXPECT_EQ(p.GDIPlus, nullptr);

  // A GIF decoded by a backend that has no GDI+ yet starts it.
  TPDFPigmora fresh;
  TMemoryStream gif;
  {
    TPDFPigmora coder;
    coder.EnsureGDIPlus();
    CLSID encoder{};
    ASSERT_TRUE(coder.GDIPlus->GetEncoderClsid(u"image/gif", encoder));
    TMemoryStream source(BmpFile(picture));
    ASSERT_TRUE(coder.TranscodeImage(source, gif, encoder));
  }
  auto fromGif = fresh.DecodeImageStream(gif);
  ASSERT_TRUE(fromGif);
  EXPECT_EQ(At(*fromGif, 12, 2), kGreen);
  EXPECT_NE(fresh.GDIPlus, nullptr);
}

TEST(PigmoraCodingTest, FailuresReportFalseOrRaise) {
  TPDFPigmora p;
  TMemoryStream source(BmpFile(Quarters())), dest;
  // No GDI+: nothing can be coded.
  EXPECT_FALSE(p.TranscodeImage(source, dest, CLSID{}));
  EXPECT_FALSE(p.EncodeMonochromeTIFF(source, dest));
  EXPECT_EQ(dest.Size(), 0);
  p.EnsureGDIPlus();
  TMemoryStream garbage(std::string("GIF89a but not really"));
  EXPECT_FALSE(p.TranscodeImage(garbage, dest, p.BMPEncoder));
  EXPECT_EQ(dest.Size(), 0);
  // An unknown encoder.
  EXPECT_FALSE(p.TranscodeImage(source, dest, CLSID{}));
  // Data that is neither BMP nor PNG nor anything GDI+ reads: the empty
  // re-encoding does not load as a bitmap.
  TMemoryStream unknown(std::string("\x01\x02\x03\x04", 4));
  EXPECT_THROW(p.DecodeImageStream(unknown), Exception);
  TMemoryStream brokenBmp(std::string("BM\x10\x00", 4));
  EXPECT_THROW(p.DecodeImageStream(brokenBmp), Exception);
}

TEST(PigmoraCodingTest, MonochromeTiffIsOneBitGroup4) {
  TPDFPigmora p;
  p.EnsureGDIPlus();
  ASSERT_NE(p.GDIPlus, nullptr);
  TMemoryStream source(BmpFile(Quarters())), dest;
  ASSERT_TRUE(p.EncodeMonochromeTIFF(source, dest));
  const std::string tiff = dest.DataString();
  ASSERT_GE(tiff.size(), 8u);
  EXPECT_TRUE(tiff.compare(0, 4, "II*\0", 4) == 0 || tiff.compare(0, 4, "MM\0*", 4) == 0);
  REQUIRE_PROGRAM("tiffinfo");
  testsupport::ScratchDir dir;
  testsupport::WriteFileBytes(dir / "m.tif", tiff);
  const auto info = testsupport::RunOracle({"tiffinfo", (dir / "m.tif").string()}, {}, 30);
  ASSERT_EQ(info.exitCode, 0) << info.err;
  EXPECT_NE(info.out.find("Bits/Sample: 1"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("CCITT Group 4"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("Image Width: 20 Image Length: 10"), std::string::npos) << info.out;
}

}  // namespace
