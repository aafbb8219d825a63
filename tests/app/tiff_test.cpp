// TIFF files of crop pictures, read back by tiffinfo, tiffcp and Pillow.
#include <QString>
#include <cstring>

#include "Graphics.h"
#include "QuilletUnit.h"
#include "Rtl.h"
#include "TestSupport.h"

namespace {

using testsupport::kPython;

// Writes crop pictures with TForm1::WriteTiffFile and checks the files with outside readers:
// Pillow run from Python, tiffinfo and tiffcp, with REQUIRE_PROGRAM guarding the tests that need
// them. Colours fills a bitmap whose bytes depend on x and y. Pillow prints the tags and the
// decoded RGB bytes, and ExpectedHex builds the same text from the bitmap so the two can be
// compared directly. Further tests check that 24- and 32-bit bitmaps give identical files, and
// that palette bitmaps and unwritable paths raise the expected messages.
TBitmap Colours(int32_t w, int32_t h, TPixelFormat format) {
  TBitmap bitmap(w, h, format);
  // Only pf24bit and pf32bit are passed in; every format other than pf24bit is filled as four
  // bytes per pixel.
  const int bpp = format == TPixelFormat::pf24bit ? 3 : 4;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      uint8_t* p = bitmap.ScanLine(y) + x * bpp;
      // The uint8_t cast wraps, so x * 7 passes 255 from x = 37 on and the values keep varying
      // across wide rows.
      p[0] = static_cast<uint8_t>(x * 7);  // blue
      p[1] = static_cast<uint8_t>(y * 13);
      p[2] = static_cast<uint8_t>(x + y);  // red
      // The fourth byte gets a fixed value so the 32-bit test can show it never reaches the file.
      if (bpp == 4) p[3] = 0x5A;
    }
  return bitmap;
}

QString Q(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

// Pillow's view of the file: size, mode, strip layout, and the pixels as RGB
// bytes in hexadecimal.
const char* kPillowScript = R"(
import sys
from PIL import Image
im = Image.open(sys.argv[1])
tags = im.tag_v2
print(im.size[0], im.size[1], im.mode, tags[259], tags[317], tags[278], len(tags[273]), tags[262], tags[277], tags[284])
print(sorted(tags.keys()))
print(im.tobytes().hex())
)";

// Builds the same text as Pillow's tobytes().hex() for an RGB image: rows from top to bottom, red,
// green and blue per pixel, two lowercase hex digits each.
std::string ExpectedHex(const TBitmap& bitmap) {
  static const char* digits = "0123456789abcdef";
  std::string hex;
  for (int32_t y = 0; y < bitmap.Height(); ++y)
    for (int32_t x = 0; x < bitmap.Width(); ++x) {
      const TRGBQuad c = bitmap.Pixel(x, y);
      for (uint8_t v : {c.rgbRed, c.rgbGreen, c.rgbBlue}) {
        // High nibble first, so 200 gives "c8".
        hex += digits[v >> 4];
        hex += digits[v & 15];
      }
    }
  return hex;
}

TEST(WriteTiffFile, StripsAndFieldsAsPillowReadsThem) {
  REQUIRE_PROGRAM(kPython);
  testsupport::ScratchDir dir;
  struct Case {
    int32_t w, h;
    const char* header;  // width height mode compression predictor rows strips photometric samples planar
  };
  // A 5000-pixel row is 15000 bytes and strips hold 17 rows, so 100 rows need 6 strips (6 × 17 =
  // 102 ≥ 100); with 100-pixel rows all 50 rows fit in one strip.
  const Case cases[] = {{100, 50, "100 50 RGB 5 2 50 1 2 3 1"},
                        {5000, 100, "5000 100 RGB 5 2 17 6 2 3 1"},
                        {1, 1, "1 1 RGB 5 2 1 1 2 3 1"}};
  for (const Case& c : cases) {
    const TBitmap bitmap = Colours(c.w, c.h, TPixelFormat::pf24bit);
    const auto file = dir / ("c" + std::to_string(c.w) + ".tif");
    TForm1::WriteTiffFile(bitmap, Q(file));
    // A nonzero exit code means Pillow could not read the file, and its error output is shown.
    const auto r = testsupport::RunOracle({kPython, "-c", kPillowScript, file.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto firstLine = r.out.substr(0, r.out.find('\n'));
    EXPECT_EQ(firstLine, c.header);
    // No resolution, software or date fields: only the baseline strip fields.
    EXPECT_NE(r.out.find("[256, 257, 258, 259, 262, 273, 277, 278, 279, 284, 317]"), std::string::npos) << r.out;
    // The hex pixel dump is the last line: searching back from before the trailing newline finds
    // the newline that starts it.
    EXPECT_EQ(r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1), ExpectedHex(bitmap) + "\n");
  }
}

TEST(WriteTiffFile, TiffInfoAndTiffCpAcceptTheFile) {
  REQUIRE_PROGRAM("tiffinfo");
  REQUIRE_PROGRAM("tiffcp");
  testsupport::ScratchDir dir;
  const auto file = dir / "a.tif";
  TForm1::WriteTiffFile(Colours(5000, 100, TPixelFormat::pf24bit), Q(file));
  // -D makes tiffinfo read the image data, so every strip is decoded, and any warning on stderr
  // fails the next check.
  const auto info = testsupport::RunOracle({"tiffinfo", "-D", file.string()});
  ASSERT_EQ(info.exitCode, 0) << info.err;
  EXPECT_EQ(info.err, "");
  for (const char* field : {"Image Width: 5000 Image Length: 100", "Bits/Sample: 8", "Compression Scheme: LZW",
                            "Photometric Interpretation: RGB color", "Samples/Pixel: 3", "Rows/Strip: 17",
                            "Planar Configuration: single image plane", "Predictor: horizontal differencing"})
    EXPECT_NE(info.out.find(field), std::string::npos) << field << "\n" << info.out;
  // tiffcp decodes every strip to copy it uncompressed.
  const auto copy = testsupport::RunOracle({"tiffcp", "-c", "none", file.string(), (dir / "b.tif").string()});
  EXPECT_EQ(copy.exitCode, 0) << copy.err;
  EXPECT_EQ(copy.err, "");
}

TEST(WriteTiffFile, ThirtyTwoBitBitmapGivesTheSameFile) {
  testsupport::ScratchDir dir;
  TForm1::WriteTiffFile(Colours(37, 9, TPixelFormat::pf24bit), Q(dir / "24.tif"));
  // The 32-bit bitmap has the same colours plus a fourth byte, and the files match byte for byte,
  // so that byte is dropped.
  TForm1::WriteTiffFile(Colours(37, 9, TPixelFormat::pf32bit), Q(dir / "32.tif"));
  EXPECT_EQ(testsupport::ReadFileBytes(dir / "24.tif"), testsupport::ReadFileBytes(dir / "32.tif"));
}

TEST(WriteTiffFile, RefusesPaletteBitmapsAndUnwritableFiles) {
  testsupport::ScratchDir dir;
  TBitmap palette(4, 4, TPixelFormat::pf8bit);
  try {
    // A palette bitmap raises "Not implemented" before any file is created, as the exists check
    // shows.
    TForm1::WriteTiffFile(palette, Q(dir / "p.tif"));
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Not implemented");
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "p.tif"));
  // The folder does not exist, so the message names the file and gives the system's text for
  // ENOENT.
  const auto missing = dir / "no such folder" / "x.tif";
  try {
    TForm1::WriteTiffFile(Colours(4, 4, TPixelFormat::pf24bit), Q(missing));
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Error creating '" + missing.string() + "'. " + std::strerror(ENOENT));
  }
}

}  // namespace
