// Coded images, drawing, kept outputs and raw samples of the image decoder.
#include <gtest/gtest.h>

#include <string>

#include "Canvas.h"
#include "Classes.h"
#include "CorvanPDFLibraryDecodeBudget.h"
#include "CorvanPDFLibraryImageTransform.h"
#include "CorvanPDFLibraryPNG.h"
#include "CorvanPDFLibraryPigmora.h"
#include "TestSupport.h"
#include "imagedecoder_test_helpers.h"

using imagetest::TImageStore;

namespace {

// pngcheck's verdict on a PNG file image.
bool PngChecks(const std::string& png, testsupport::ScratchDir& dir) {
  // Each call writes to the same file name in the scratch directory, so a later check overwrites
  // the earlier file; only a zero exit status from pngcheck counts as valid.
  const auto path = dir / "check.png";
  TMemoryStream(png).SaveToFile(path.u16string());
  auto r = testsupport::RunOracle({"pngcheck", path.string()});
  return r.exitCode == 0;
}

// An all-black 8-pixel-wide Group 4 image of rows aligned to bytes: the
// first row in horizontal mode, the others repeating it.
std::string BlackGroup4ByteAligned(int rows) {
  // The first row takes these three bytes and each later row adds one more byte, so three rows
  // make five bytes.
  std::string data("\x26\xA2\x80", 3);
  for (int i = 1; i < rows; ++i) data += '\xC0';
  return data;
}

}  // namespace

// The same decoder draws the stencil twice, once in each colour, and its kept PNG must be valid
// and reset after each draw.
TEST(ImageDecoderEncoded, StencilDrawnTwicePaintsEachColourAndKeepsAValidPNG) {
  REQUIRE_PROGRAM("pngcheck");
  TImageStore s;
  auto* image = s.Stream("<< /Width 8 /Height 2 /ImageMask true /BitsPerComponent 1 >>", std::string("\x0F\xF0", 2));
  TPDFImageDecoder decoder;
  decoder.LoadImageObject(image);
  ASSERT_TRUE(decoder.EncodedImage);
  testsupport::ScratchDir dir;
  TBitmap target(8, 2, TPixelFormat::pf32bit);
  for (int32_t color : {0x0000FF, 0xFF0000}) {
    {
      TBitmapCanvas canvas(target);
      TPDFPigmora p;
      TGDIPlusSettings settings;
      InitGDIPlusSettings(settings);
      p.StartGDIPlus(&canvas, settings);
      // The image matrix maps the unit square onto the 8 by 2 target with y flipped, so image row
      // 0 lands on the bitmap's top row.
      const double m[6] = {8, 0, 0, -2, 0, 2};
      decoder.DrawToCanvas(p, m, color);
    }
    EXPECT_TRUE(PngChecks(decoder.EncodedImage->DataString(), dir));
    // Samples 0 paint: the left half of row 0.
    EXPECT_EQ(imagetest::RGBAt(target, 0, 0), color == 0xFF ? 0xFF0000u : 0x0000FFu);
    // Between draws the palette is black and white again.
    TPNGReader reader;
    TMemoryStream copy(decoder.EncodedImage->DataString());
    reader.ReadFromStream(copy);
    ASSERT_EQ(reader.PaletteCount, 2);
    EXPECT_EQ(reader.PaletteBytes, std::string("\0\0\0\xFF\xFF\xFF", 6));
  }
}

TEST(ImageDecoderEncoded, SetTransReplacesAOneByteTransparencyChunkWhole) {
  REQUIRE_PROGRAM("pngcheck");
  TMemoryStream png;
  static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  png.WriteBuffer(signature, 8);
  WritePNGChunk(png, "IHDR", std::string("\0\0\0\x08\0\0\0\x01\x01\x03\0\0\0", 13));
  WritePNGChunk(png, "PLTE", std::string("\0\0\0\xFF\xFF\xFF", 6));
  // A one-byte transparency chunk covers only palette entry 0, so SetTrans cannot just patch bytes
  // in place and has to write a longer chunk.
  WritePNGChunk(png, "tRNS", std::string("\x80", 1));
  WritePNGChunk(png, "IDAT", std::string("\x78\x9C\x63\x60\x00\x00\x00\x02\x00\x01", 10));
  WritePNGChunk(png, "IEND", std::string());
  TPDFImageDecoder decoder;
  decoder.PatchPNGPalette(png, "SetTrans", 0x0000FF);
  testsupport::ScratchDir dir;
  EXPECT_TRUE(PngChecks(png.DataString(), dir));
  TPNGReader reader;
  // PatchPNGPalette leaves the stream positioned away from the start, and the reader reads from
  // the current position, so the stream is rewound first.
  png.Seek(0, TSeekOrigin::soBeginning);
  reader.ReadFromStream(png);
  // Entry 1 now holds the fill 0x0000FF as bytes FF 00 00. The transparency chunk makes entry 0
  // fully transparent (0) and entry 1 opaque (FF).
  EXPECT_EQ(reader.PaletteBytes, std::string("\0\0\0\xFF\0\0", 6));
  EXPECT_EQ(reader.TransparencyBytes.substr(0, 2), std::string("\0\xFF", 2));
}

TEST(ImageDecoderEncoded, ColourKeysByColourSpace) {
  struct Case {
    const char* dict;
    bool keyed;
    uint32_t low, high;
  } cases[] = {
      {"<< /Width 1 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Mask [250 255 0 5 0 5] >>", true,
       0xFA0000, 0xFF0505},
      {"<< /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /Mask [0 0] >>", true, 0, 0},
      // Keys of lower depths are sample values of that depth.
      {"<< /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 4 /Mask [15 15] >>", true, 0xFFFFFF,
       0xFFFFFF},
      // A key that does not fit the colour space keys out nothing.
      {"<< /Width 1 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Mask [0 0] >>", false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dict);
    TImageStore s;
    TPDFImageDecoder decoder;
    decoder.LoadImageObject(s.Stream(c.dict, std::string(3, '\0')));
    // Both values start at 1, so the expected zeros show that ColorKeyColors writes them even when
    // it returns false.
    uint32_t low = 1, high = 1;
    // For RGB, the packed low value takes each component's minimum as one byte: 250, 0 and 0 give
    // 0xFA0000, and the maxima 255, 5 and 5 give 0xFF0505. A gray key repeats its byte in all
    // three places, and the 4-bit key 15 scales to 255, giving 0xFFFFFF.
    EXPECT_EQ(decoder.ColorKeyColors(low, high), c.keyed);
    EXPECT_EQ(low, c.low);
    EXPECT_EQ(high, c.high);
  }
}

TEST(ImageDecoderEncoded, ByteAlignedGroup4IsDecodedInCollectMode) {
  TImageStore s;
  auto* image = s.Stream(
      "<< /Width 8 /Height 3 /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /CCITTFaxDecode "
      "/DecodeParms << /K -1 /Columns 8 /EncodedByteAlign true >> >>",
      BlackGroup4ByteAligned(3));
  TPDFImageDecoder decoder;
  // Collect mode and output mode 1 are the combination under test. A byte-aligned Group 4 stream
  // must still decode to a bitmap, with KeptDataKind 0.
  decoder.CollectRequested = true;
  decoder.OutputMode = 1;
  decoder.LoadImageObject(image);
  EXPECT_FALSE(decoder.Failed);
  ASSERT_TRUE(decoder.Bitmap);
  EXPECT_EQ(decoder.KeptDataKind, 0);
  // Column 3 of every row must be black, so rows after the first really repeat the black row.
  for (int32_t y = 0; y < 3; ++y) EXPECT_EQ(imagetest::RGBAt(*decoder.Bitmap, 3, y), 0u);
}

TEST(ImageDecoderEncoded, DamagedByteAlignedGroup4FailsInsteadOfTurningWhite) {
  TImageStore s;
  auto* image = s.Stream(
      "<< /Width 8 /Height 3 /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /CCITTFaxDecode "
      "/DecodeParms << /K -1 /Columns 8 /EncodedByteAlign true >> >>",
      std::string("\x00\x00\x00", 3));
  TPDFImageDecoder decoder;
  decoder.LoadImageObject(image);
  EXPECT_TRUE(decoder.Failed);
}

TEST(ImageDecoderEncoded, CCITTColumnsWiderThanWidthStayInsideTheRows) {
  TImageStore s;
  auto* image = s.Stream(
      "<< /Width 3 /Height 3 /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /CCITTFaxDecode "
      "/DecodeParms << /K -1 /Columns 8 /EncodedByteAlign true >> >>",
      BlackGroup4ByteAligned(3));
  TPDFImageDecoder decoder;
  decoder.LoadImageObject(image);
  EXPECT_FALSE(decoder.Failed);
  ASSERT_TRUE(decoder.Bitmap);
  // The bitmap takes its width from /Width (3), not from /Columns (8). Pixel (2,2), the last of
  // the last row, must still be black.
  EXPECT_EQ(decoder.Bitmap->Width(), 3);
  EXPECT_EQ(imagetest::RGBAt(*decoder.Bitmap, 2, 2), 0u);
}

// A red 2 x 2 JPEG reaches the decoder in several wrappings; data that is
// no JPEG fails the image instead of leaving a black box.
TEST(ImageDecoderEncoded, DCTWrappings) {
  REQUIRE_PROGRAM("cjpeg");
  // This is a binary P6 PPM of four red pixels, which cjpeg reads on standard input.
  auto ppm = std::string("P6\n2 2\n255\n") + std::string("\xFF\0\0\xFF\0\0\xFF\0\0\xFF\0\0", 12);
  auto jpeg = testsupport::RunOracle({"cjpeg", "-quality", "100"}, ppm);
  ASSERT_EQ(jpeg.exitCode, 0);
  struct Case {
    const char* what;
    const char* filter;
    std::string data;
    bool decodes;
  };
  const Case cases[] = {
      {"leading line feed dropped", "/DCTDecode", "\n" + jpeg.out, true},
      {"filter name stored indirectly", "[ 7 0 R ]", jpeg.out, true},
      {"not a JPEG", "/DCTDecode", "wwwwwwwwwwwwwwwwwwwwwwww", false},
      {"JPEG cut after its header", "/DCTDecode", jpeg.out.substr(0, 20), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TImageStore s;
    // Object 7 holds the DCTDecode name, so the "[ 7 0 R ]" filter case resolves to it.
    s.Put(7, s.store.NewName("DCTDecode"));
    auto* image = s.Stream(std::string("<< /Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter ") +
                               c.filter + " >>",
                           c.data);
    TPDFImageDecoder decoder;
    decoder.LoadImageObject(image);
    // Failure must match the case exactly; the cases that should fail stop here, before the pixel
    // checks.
    ASSERT_EQ(decoder.Failed, !c.decodes);
    if (!c.decodes) continue;
    ASSERT_TRUE(decoder.Bitmap);
    const uint32_t px = imagetest::RGBAt(*decoder.Bitmap, 1, 1);
    // px >> 16 is the red byte. A threshold of 0xFD leaves room for JPEG rounding.
    EXPECT_GE(px >> 16, 0xFDu);
    // Green and blue are bounded together as one 16-bit number, so green is at most 2.
    EXPECT_LE(px & 0xFFFF, 0x0202u);
  }
}

TEST(ImageDecoderRaw, FormsHandedToTheRenderer) {
  struct Case {
    const char* dict;
    std::string data;
    int components;
    int bits;
    // The expected palette sizes are 1024 bytes, or 256 four-byte entries, for an indexed RGB
    // image and 8 bytes for a stencil's two entries. An indexed gray image comes out as 3
    // components with no palette.
    size_t palette;
  } cases[] = {
      {"<< /Width 1 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 >>", std::string("\x10\x20\x30", 3), 3, 8,
       0},
      {"<< /Width 1 /Height 1 /ColorSpace [/Indexed /DeviceRGB 1 <102030405060>] /BitsPerComponent 8 >>",
       std::string("\x01", 1), 1, 8, 1024},
      {"<< /Width 1 /Height 1 /ColorSpace [/Indexed /DeviceGray 1 <1020>] /BitsPerComponent 8 >>",
       std::string("\x01", 1), 3, 8, 0},
      {"<< /Width 8 /Height 1 /ImageMask true /BitsPerComponent 1 >>", std::string("\x0F", 1), 1, 1, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dict);
    TImageStore s;
    TPDFImageDecoder decoder;
    decoder.OutputMode = 2;
    decoder.LoadImageObject(s.Stream(c.dict, c.data));
    ASSERT_TRUE(decoder.RawImage);
    EXPECT_EQ(decoder.RawImage->Components(), c.components);
    EXPECT_EQ(decoder.RawImage->BitsPerComponent(), c.bits);
    EXPECT_EQ(decoder.RawPalette.size(), c.palette);
  }
  // RGB arrives as blue, green, red.
  TImageStore s;
  TPDFImageDecoder decoder;
  decoder.OutputMode = 2;
  decoder.LoadImageObject(s.Stream(cases[0].dict, cases[0].data));
  // The samples 10 20 30 are stored reversed, blue first.
  EXPECT_EQ(decoder.RawImage->Data()[0], 0x30);
  EXPECT_EQ(decoder.RawImage->Data()[2], 0x10);
}

TEST(ImageDecoderRaw, LargeImagesAndTheirMasksAreLimitedTogether) {
  struct Case {
    int w, h, wantW, wantH;
  } cases[] = {{8000, 2000, 6000, 1500}, {2000, 8000, 1500, 6000}, {60000, 2, 6000, 1}};
  for (const Case& c : cases) {
    TImageStore s;
    const std::string dims = "/Width " + std::to_string(c.w) + " /Height " + std::to_string(c.h);
    auto* mask = s.Put(20, s.Stream("<< " + dims + " /ColorSpace /DeviceGray /BitsPerComponent 1 >>",
                                    std::string(size_t((c.w + 7) / 8) * c.h, '\xFF')));
    (void)mask;
    auto* image = s.Stream("<< " + dims + " /ColorSpace /DeviceRGB /BitsPerComponent 8 /SMask 20 0 R >>",
                           std::string(size_t(3) * c.w * c.h, '\x40'));
    TPDFImageDecoder decoder;
    decoder.OutputMode = 2;
    decoder.LoadImageObject(image);
    ASSERT_TRUE(decoder.RawImage);
    EXPECT_EQ(decoder.RawImage->Width(), c.wantW);
    EXPECT_EQ(decoder.RawImage->Height(), c.wantH);
    // The soft mask is folded into the raw image as a fourth component, so no separate RawMask
    // remains, and it is scaled to the same limited size.
    EXPECT_EQ(decoder.RawImage->Components(), 4);
    EXPECT_FALSE(decoder.RawMask);
  }
}

TEST(ImageDecoderRaw, StencilFillColourGoesIntoBothPaletteEntries) {
  TImageStore s;
  TPDFImageDecoder decoder;
  decoder.OutputMode = 2;
  decoder.LoadImageObject(s.Stream("<< /Width 8 /Height 1 /ImageMask true /BitsPerComponent 1 >>", "\x0F"));
  TPDFPigmora p;  // no renderer: nothing is drawn, the palette is set
  const double m[6] = {1, 0, 0, 1, 0, 0};
  decoder.DrawToCanvas(p, m, 0x0000FF);
  ASSERT_EQ(decoder.RawPalette.size(), 8u);
  // Entry 0 is opaque and entry 1 transparent. Both carry the fill 0x0000FF as bytes 0, 0, 255.
  EXPECT_EQ(decoder.RawPalette, (std::vector<uint8_t>{0, 0, 255, 255, 0, 0, 255, 0}));
}

TEST(ImageDecoderRaw, StencilFillColourOfFourBytePixelsIsBlueGreenRed) {
  // Four-byte raw pixels travel as B, G, R, A, as the palette entries do: a
  // red fill must not come out blue.
  TPDFImageDecoder decoder;
  decoder.RawImage = std::make_unique<TCPLImage>(2, 1, 4, 8);
  uint8_t* p = decoder.RawImage->ScanLine(0);
  // Pixel 0's fourth byte is set beforehand; the expected bytes show that FillRawStencilColor
  // writes only the first three bytes of each pixel and leaves this one at 0x80.
  p[3] = 0x80;
  decoder.FillRawStencilColor(0x0000FF);
  EXPECT_EQ(std::vector<uint8_t>(p, p + 8), (std::vector<uint8_t>{0, 0, 255, 0x80, 0, 0, 255, 0}));
}

TEST(ImageDecoderEncoded, DCTDecodeArraysTurnComponentsRound) {
  // Each component goes from 1 to 0 under [1 0]: the picture djpeg decodes,
  // inverted; [0 1] leaves it as it is.
  REQUIRE_PROGRAM("cjpeg");
  REQUIRE_PROGRAM("djpeg");
  struct Case {
    const char* space;
    std::string ppm;  // cjpeg input
    const char* decode;
    bool inverted;
  } cases[] = {
      {"DeviceRGB", std::string("P6\n2 1\n255\n\xE0\x20\x40\x10\xC0\x80", 17), "[1 0 1 0 1 0]", true},
      {"DeviceRGB", std::string("P6\n2 1\n255\n\xE0\x20\x40\x10\xC0\x80", 17), "[0 1 0 1 0 1]", false},
      {"DeviceGray", std::string("P5\n2 1\n255\n\x30\xD0", 13), "[1 0]", true},
      {"DeviceGray", std::string("P5\n2 1\n255\n\x30\xD0", 13), "[0 1]", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.space) + " " + c.decode);
    const auto jpeg = testsupport::RunOracle({"cjpeg", "-quality", "100"}, c.ppm);
    ASSERT_EQ(jpeg.exitCode, 0);
    // The djpeg result is the reference, so JPEG loss does not count against the decoder; only the
    // Decode array's effect is compared.
    const auto oracle = testsupport::RunOracle({"djpeg", "-pnm"}, jpeg.out);
    ASSERT_EQ(oracle.exitCode, 0);
    const bool gray = std::string(c.space) == "DeviceGray";
    // The samples are the last 2 or 6 bytes of djpeg's output, after the PNM header.
    const std::string samples = oracle.out.substr(oracle.out.size() - (gray ? 2 : 6));
    TImageStore s;
    auto* image = s.Stream(std::string("<< /Width 2 /Height 1 /ColorSpace /") + c.space +
                               " /BitsPerComponent 8 /Filter /DCTDecode /Decode " + c.decode + " >>",
                           jpeg.out);
    TPDFImageDecoder decoder;
    decoder.LoadImageObject(image);
    ASSERT_FALSE(decoder.Failed);
    ASSERT_TRUE(decoder.Bitmap);
    for (int x = 0; x < 2; ++x) {
      const uint32_t px = imagetest::RGBAt(*decoder.Bitmap, x, 0);
      for (int k = 0; k < 3; ++k) {
        // For gray, the one sample per pixel is expected in all three channels.
        int expected = static_cast<uint8_t>(samples[gray ? x : x * 3 + k]);
        if (c.inverted) expected = 255 - expected;
        // k = 0, 1 and 2 pick red, green and blue at shifts 16, 8 and 0.
        const int got = static_cast<int>((px >> (16 - 8 * k)) & 0xFF);
        EXPECT_NEAR(got, expected, 2) << "pixel " << x << " component " << k;
      }
    }
  }
}

// A page's decoding budget: the floor for a page drawn small, a multiple of
// the page's pixels for one drawn large (an A4 page at 600 dpi); spending
// past what is left is refused and leaves the budget spent.
TEST(DecodeBudget, SizedFromThePageAndSpentOnce) {
  const struct {
    double pixels;
    int64_t samples, tiles;
  } cases[] = {
      {200.0 * 200, TPDFDecodeBudget::kFloorSamples, TPDFDecodeBudget::kFloorTiles},
      {4961.0 * 7016, int64_t{4961} * 7016 * 64, int64_t{4961} * 7016 / 64},
      {-1, TPDFDecodeBudget::kFloorSamples, TPDFDecodeBudget::kFloorTiles},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pixels);
    TPDFDecodeBudget budget = TPDFDecodeBudget::ForPage(c.pixels);
    // Exactly the full budget is affordable; one more sample or one more tile is not.
    EXPECT_TRUE(budget.Affords(c.samples, c.tiles));
    EXPECT_FALSE(budget.Affords(c.samples + 1, c.tiles));
    EXPECT_FALSE(budget.Affords(c.samples, c.tiles + 1));
    // After this spend one sample is left, so the spend of 2 below exceeds it.
    EXPECT_TRUE(budget.Spend(c.samples - 1));
    EXPECT_TRUE(budget.SpendTiles(c.tiles));
    EXPECT_FALSE(budget.Spend(2));
    EXPECT_TRUE(budget.Spent());
    // Once spent, nothing more is paid, however little.
    EXPECT_FALSE(budget.Spend(0));
    // The refused spends are not recorded: the samples spent stay at one less than the budget.
    EXPECT_EQ(budget.SamplesSpent(), c.samples - 1);
    EXPECT_EQ(budget.TilesSpent(), c.tiles);
  }
}
