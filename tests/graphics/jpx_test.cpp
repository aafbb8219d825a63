// JPEG 2000 bitmap: kind detection, failures, channel placement rules, the
// compression rate and the picture registry.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "Canvas.h"
#include "Classes.h"
#include "DeviceContext.h"
#include "CorvanPDFLibraryJpeg2000Bitmap.h"
#include "TestSupport.h"

std::string WrapCodeStream(const std::string& codeStream, int width, int height, int n, int enumCS,
                           const std::string& cdef, const std::string& moreHeaderBoxes = {});

namespace {

using testsupport::ReadFileBytes;
using testsupport::RunOracle;
using testsupport::ScratchDir;
using testsupport::WriteFileBytes;

TEST(Jpeg2000BitmapTest, UnknownInputRaisesAndLeavesStreamAndPicture) {
  const std::string inputs[] = {std::string("\x00\x00\x00\x0C\x6A\x50\x20", 7), "not jpeg2000 at all",
                                std::string("\xFF\x4F\xFF\x51\x00\x00\x00", 7), ""};
  for (const std::string& input : inputs) {
    TMemoryStream stream("xy" + input);
    stream.SetPosition(2);
    TJpeg2000Bitmap bitmap;
    static_cast<TBitmap&>(bitmap) = TBitmap(3, 2, TPixelFormat::pf24bit);
    try {
      bitmap.LoadFromStream(stream);
      ADD_FAILURE() << "no exception";
    } catch (const EJpeg2000Error& e) {
      EXPECT_EQ(e.Message(), "Unknown JPEG 2000 file type");
    }
    EXPECT_EQ(stream.Position(), 2);
    EXPECT_EQ(bitmap.Width(), 3);
  }
}

// A code stream the codec cannot decode is an error, not a 1 x 1 picture.
TEST(Jpeg2000BitmapTest, UndecodableDataRaises) {
  const std::string inputs[] = {
      std::string("\xFF\x4F\xFF\x51\x00\x29\x00\x00", 8) + std::string(40, '\xFF'),
      std::string("\x00\x00\x00\x0C\x6A\x50\x20\x20\x0D\x0A\x87\x0A", 12),  // no code stream box
  };
  for (const std::string& input : inputs) {
    TMemoryStream stream(input);
    TJpeg2000Bitmap bitmap;
    EXPECT_THROW(bitmap.LoadFromStream(stream), EJpeg2000Error);
    EXPECT_EQ(stream.Position(), 0);
  }
}

// Code streams made by opj_compress, wrapped in our own JP2 boxes.
class Jpeg2000FixtureTest : public ::testing::Test {
protected:
  std::string Compress(const std::string& raw, const std::string& format) {
    ScratchDir dir;
    WriteFileBytes(dir / "in.raw", raw);
    const auto r = RunOracle({"opj_compress", "-n", "1", "-i", (dir / "in.raw").string(), "-o",
                              (dir / "out.j2k").string(), "-F", format});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return ReadFileBytes(dir / "out.j2k");
  }
  static TBitmap Load(const std::string& data) {
    TMemoryStream stream(data);
    TJpeg2000Bitmap bitmap;
    bitmap.LoadFromStream(stream);
    EXPECT_EQ(stream.Position(), stream.Size());
    return static_cast<const TBitmap&>(bitmap);
  }
  static std::string Cdef(std::initializer_list<std::array<uint16_t, 3>> entries) {
    std::string s{char(0), char(entries.size())};
    for (const auto& e : entries)
      for (uint16_t v : e) s += std::string{char(v >> 8), char(v & 0xFF)};
    return s;
  }
  void SetUp() override {
    if (!testsupport::HaveProgram("opj_compress")) GTEST_SKIP() << "oracle opj_compress is not installed";
  }
};

TEST_F(Jpeg2000FixtureTest, SyccPixelsConvertToRgb) {
  // Two pixels: Y, Cb, Cr = 128, 128, 128 and 0, 128, 255 (planar input).
  const std::string cs = Compress(std::string("\x80\x00\x80\x80\x80\xFF", 6), "2,1,3,8,u");
  const TBitmap bitmap = Load(WrapCodeStream(cs, 2, 1, 3, 18, {}));
  const uint8_t* p = bitmap.ScanLine(0);
  EXPECT_EQ(p[2], 128);
  EXPECT_EQ(p[1], 128);
  EXPECT_EQ(p[0], 128);
  EXPECT_EQ(p[5], 178);  // 0 + 1.402 * 127
}

TEST_F(Jpeg2000FixtureTest, ComponentCountChoosesFormatAndPlacement) {
  // Four components without cdef: reverse order, component 3 in byte 0.
  const std::string four = Compress(std::string("\x01\x02\x03\x04", 4), "1,1,4,8,u");
  TBitmap bitmap = Load(four);
  ASSERT_EQ(bitmap.PixelFormat(), TPixelFormat::pf32bit);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bitmap.ScanLine(0)), 4), "\x04\x03\x02\x01");
  // The same with a cdef marking component 3 as opacity: R, G, B, A in 2, 1, 0, 3.
  bitmap = Load(WrapCodeStream(four, 1, 1, 4, 16, Cdef({{0, 0, 1}, {1, 0, 2}, {2, 0, 3}, {3, 1, 0}})));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bitmap.ScanLine(0)), 4), "\x03\x02\x01\x04");
  // Two components: pf8bit from component 0 alone, grey palette.
  bitmap = Load(Compress(std::string("\x40\xC0", 2), "1,1,2,8,u"));
  ASSERT_EQ(bitmap.PixelFormat(), TPixelFormat::pf8bit);
  EXPECT_EQ(bitmap.ScanLine(0)[0], 0x40);
  EXPECT_EQ(bitmap.Palette()[0x40], (TRGBQuad{0x40, 0x40, 0x40, 0}));
  // An opacity channel in a three-component picture has no byte: left out.
  const std::string three = Compress(std::string("\x01\x02\x03", 3), "1,1,3,8,u");
  bitmap = Load(WrapCodeStream(three, 1, 1, 3, 16, Cdef({{0, 1, 0}, {1, 0, 2}, {2, 0, 3}, {7, 0, 1}})));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bitmap.ScanLine(0)), 3), std::string("\x03\x02\x00", 3));
  // A cdef box whose length does not match its count fails to decode.
  std::string bad = Cdef({{0, 0, 1}, {1, 0, 2}, {2, 0, 3}});
  bad += "xx";
  TMemoryStream stream(WrapCodeStream(three, 1, 1, 3, 16, bad));
  TJpeg2000Bitmap failing;
  EXPECT_THROW(failing.LoadFromStream(stream), EJpeg2000Error);
}

// Palette boxes around a three-pixel index code stream (indexes 0, 1, 5).
class Jpeg2000PaletteTest : public Jpeg2000FixtureTest {
protected:
  static std::string Box(const char* type, const std::string& content) {
    const size_t n = content.size() + 8;
    return std::string{char(n >> 24), char(n >> 16), char(n >> 8), char(n)} + type + content;
  }
  // Two entries of two 8-bit columns, the first signed: (-128, 10), (127, 20).
  static std::string Pclr() { return std::string("\x00\x02\x02\x87\x07\x80\x0A\x7F\x14", 9); }
  static std::string Cmap(std::initializer_list<std::array<uint8_t, 4>> entries) {
    std::string s;
    for (const auto& e : entries) s += std::string(e.begin(), e.end());
    return s;
  }
  std::string File(const std::string& boxes, const std::string& cdef = {}) {
    return WrapCodeStream(Compress(std::string("\x00\x01\x05", 3), "3,1,1,8,u"), 3, 1, 1, 16, cdef, boxes);
  }
  static std::string Pixels(const TBitmap& bitmap) {
    return std::string(reinterpret_cast<const char*>(bitmap.ScanLine(0)), 9);
  }
};

// Signed columns map -128 to 0 and 127 to 255; an index past the last entry
// takes the last; a channel of mapping type 0 is the index component itself;
// the channel definition places the channels the palette gives.
TEST_F(Jpeg2000PaletteTest, ColumnsIndexesAndDirectChannels) {
  // Channels: column 0, column 1, the index itself; no cdef: reverse order.
  TBitmap bitmap = Load(File(Box("pclr", Pclr()) + Box("cmap", Cmap({{0, 0, 1, 0}, {0, 0, 1, 1}, {0, 0, 0, 0}}))));
  ASSERT_EQ(bitmap.PixelFormat(), TPixelFormat::pf24bit);
  EXPECT_EQ(Pixels(bitmap), std::string("\x00\x0A\x00\x01\x14\xFF\x05\x14\xFF", 9));
  // A cdef box naming the channels blue, green, red.
  bitmap = Load(File(Box("pclr", Pclr()) + Box("cmap", Cmap({{0, 0, 1, 0}, {0, 0, 1, 1}, {0, 0, 0, 0}})),
                     Cdef({{0, 0, 3}, {1, 0, 2}, {2, 0, 1}})));
  EXPECT_EQ(Pixels(bitmap), std::string("\x00\x0A\x00\xFF\x14\x01\xFF\x14\x05", 9));
}

// Without both boxes, or with ApplyPalette off, the picture is the index
// component in grey.
TEST_F(Jpeg2000PaletteTest, IndexesStayWhenThePaletteIsNotApplied) {
  const std::string cmap = Box("cmap", Cmap({{0, 0, 1, 0}, {0, 0, 1, 1}, {0, 0, 1, 1}}));
  for (const std::string& boxes : {Box("pclr", Pclr()), cmap, Box("pclr", Pclr()) + cmap}) {
    TMemoryStream stream(File(boxes));
    TJpeg2000Bitmap picture;
    picture.ApplyPalette = boxes.size() != Box("pclr", Pclr()).size() + cmap.size();
    picture.LoadFromStream(stream);
    ASSERT_EQ(picture.PixelFormat(), TPixelFormat::pf8bit);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(picture.ScanLine(0)), 3), std::string("\x00\x01\x05", 3));
  }
}

// Palette and mapping boxes that cannot be honoured fail to decode, leaving
// the stream where it was.
TEST_F(Jpeg2000PaletteTest, DamagedPaletteBoxesRaise) {
  const std::string cmap = Box("cmap", Cmap({{0, 0, 1, 0}}));
  const std::string cases[] = {
      Box("pclr", std::string("\x00\x00\x01\x07", 4)) + cmap,                          // no entries
      Box("pclr", std::string("\x04\x01\x01\x07", 4) + std::string(1025, 'x')) + cmap,  // 1025 entries
      Box("pclr", std::string("\x00\x01\x01\x1F\x00\x00\x00\x01", 8)) + cmap,        // 32-bit column
      Box("pclr", std::string("\x00\x02\x02\x07\x07\x01\x02\x03", 8)) + cmap,        // entries cut short
      Box("pclr", std::string("\x00\x01\x00", 3)) + cmap,                                  // no columns
      Box("pclr", Pclr()) + Box("cmap", Cmap({{0, 1, 1, 0}})),                            // no component 1
      Box("pclr", Pclr()) + Box("cmap", Cmap({{0, 0, 1, 2}})),                            // no column 2
      Box("pclr", Pclr()) + Box("cmap", Cmap({{0, 0, 2, 0}})),                            // unknown mapping type
      Box("pclr", Pclr()) + Box("cmap", "\x00\x00\x01"),                                 // cut entry
  };
  for (const std::string& boxes : cases) {
    TMemoryStream stream(File(boxes));
    TJpeg2000Bitmap picture;
    EXPECT_THROW(picture.LoadFromStream(stream), EJpeg2000Error);
    EXPECT_EQ(stream.Position(), 0);
  }
}

TEST_F(Jpeg2000FixtureTest, TruncatedFilesRaiseOrLoadWithoutHarm) {
  std::string raw;
  for (int i = 0; i < 64 * 64 * 3; ++i) raw += static_cast<char>(i * 7);
  const std::string cs = Compress(raw, "64,64,3,8,u");
  for (size_t cut = 8; cut < cs.size(); cut += 37) {
    TMemoryStream stream(cs.substr(0, cut));
    TJpeg2000Bitmap bitmap;
    try {
      bitmap.LoadFromStream(stream);
      EXPECT_EQ(bitmap.Width(), 64);
    } catch (const EJpeg2000Error&) {
      EXPECT_EQ(stream.Position(), 0);
    }
  }
}

// As a picture the JPEG 2000 bitmap is the bitmap itself: it draws, sizes
// and goes to the clipboard as a bitmap does.
TEST(Jpeg2000BitmapTest, PictureOperationsActOnTheBitmap) {
  TJpeg2000Bitmap picture;
  static_cast<TBitmap&>(picture) = TBitmap(2, 1, TPixelFormat::pf24bit);
  picture.ScanLine(0)[3] = 0xFF;  // the second pixel blue
  TGraphic& graphic = picture;
  TBitmap target(4, 2, TPixelFormat::pf24bit);
  {
    TBitmapCanvas canvas(target);
    canvas.StretchDraw(TRect{0, 0, 4, 2}, graphic);
  }
  EXPECT_EQ(target.Pixel(1, 1), (TRGBQuad{0, 0, 0, 0}));
  EXPECT_EQ(target.Pixel(2, 1), (TRGBQuad{255, 0, 0, 0}));

  uint16_t format = 0;
  HANDLE data = nullptr;
  HPALETTE palette = nullptr;
  graphic.SaveToClipboardFormat(format, data, palette);
  graphic.SetWidth(7);
  graphic.SetHeight(3);
  EXPECT_EQ(picture.Width(), 7);
  EXPECT_EQ(picture.Height(), 3);
  graphic.LoadFromClipboardFormat(format, data, palette);
  DeleteObject(static_cast<HGDIOBJ>(data));
  EXPECT_EQ(picture.Width(), 2);
  EXPECT_EQ(picture.Pixel(1, 0), (TRGBQuad{255, 0, 0, 0}));
}

TEST(Jpeg2000BitmapTest, CompressionRate) {
  EXPECT_NEAR(Jpeg2000CompressionRate(100, 100, 3, 80, false), 9.138, 0.001);
  EXPECT_NEAR(Jpeg2000CompressionRate(640, 480, 3, 80, false), 12.116, 0.001);
  EXPECT_NEAR(Jpeg2000CompressionRate(640, 480, 4, 80, false), 12.132, 0.001);
  EXPECT_EQ(Jpeg2000CompressionRate(640, 480, 3, 80, true), 0.0f);
  EXPECT_EQ(Jpeg2000CompressionRate(640, 480, 3, 10, true), 0.0f);
  // Beyond 32-bit sample counts the formula still gives a finite rate.
  EXPECT_TRUE(std::isfinite(Jpeg2000CompressionRate(60000, 60000, 4, 80, false)));
}

TEST(Jpeg2000BitmapTest, SavingAnEmptyOrPalettePicture) {
  TJpeg2000Bitmap empty;
  TMemoryStream out;
  try {
    empty.SaveToStream(out);
    ADD_FAILURE() << "no exception";
  } catch (const EJpeg2000Error& e) {
    EXPECT_EQ(e.Message(), "Failed to create JPEG 2000 image struct for saving");
  }
  // pf8bit pictures save three components.
  TJpeg2000Bitmap grey;
  static_cast<TBitmap&>(grey) = TBitmap(40, 40, TPixelFormat::pf8bit);
  grey.SaveToStream(out);
  out.SetPosition(0);
  TJpeg2000Bitmap back;
  back.LoadFromStream(out);
  EXPECT_EQ(back.PixelFormat(), TPixelFormat::pf24bit);
  EXPECT_EQ(back.Width(), 40);
}

TEST(Jpeg2000BitmapTest, RegisteredPictureKinds) {
  for (const char* ext : {"jp2", "J2K", ".jpc"}) {
    const TFileFormat* format = FindFileFormat(ext);
    ASSERT_NE(format, nullptr) << ext;
    EXPECT_EQ(format->Description, u"JPEG 2000 Image");
    EXPECT_NE(dynamic_cast<TJpeg2000Bitmap*>(CreateGraphicForExtension(ext).get()), nullptr);
  }
  EXPECT_THROW(CreateGraphicForExtension("xyz"), EInvalidGraphic);
}

}  // namespace
