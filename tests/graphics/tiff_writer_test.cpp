// Bitmaps saved as TIFF files through GDI+: libtiff's tools read the tags,
// libtiff (through PIL) decodes the pixels, failures are reported and leave
// the stream alone, and the caller's bitmap is never changed.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Classes.h"
#include "CorvanPDFLibraryPigmora.h"
#include "CorvanPDFLibraryTIFF.h"
#include "Graphics.h"
#include "Rtl.h"
#include "pigmora_test_helpers.h"

namespace {

using namespace pigmoratest;
using testsupport::RunOracle;
using testsupport::kPython;

using Writer = void (*)(const TBitmap&, TStream&, const TGDIPlusSettings&, double);

// Settings exactly as InitGDIPlusSettings leaves them, so each test differs from the defaults only
// in the fields it sets, such as LibraryName or MonochromeThreshold.
TGDIPlusSettings Defaults() {
  TGDIPlusSettings s;
  InitGDIPlusSettings(s);
  return s;
}

// A picture whose every pixel differs from its neighbours: exact decoding
// shows that the predictor and the strips were undone in the right places.
TBitmap Gradient(int w, int h, TPixelFormat format) {
  TBitmap b(w, h, format);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) SetPixel(b, x, y, {(x * 7 + y) & 255, (y * 5 + x * 3) & 255, (x * y + 11) & 255});
  return b;
}

// The file decoded by libtiff through PIL, as 8-bit RGB.
TBitmap DecodeWithPil(const std::string& tiff) {
  testsupport::ScratchDir dir;
  testsupport::WriteFileBytes(dir / "in.tif", tiff);
  // im.load() forces the full decode, so a damaged strip ends the script with a non-zero exit.
  // Converting to RGB lets palette or one-bit files compare as 8-bit RGB through FromPpm.
  const auto r = RunOracle({kPython, "-c",
                            "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\nim.load()\n"
                            "im.convert('RGB').save(sys.stdout.buffer, 'PPM')\n",
                            (dir / "in.tif").string()},
                           {}, 60);
  // This is EXPECT rather than ASSERT because gtest's ASSERT macros can only be used in functions
  // returning void. FromPpm still gets whatever was printed.
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return FromPpm(r.out);
}

// What a libtiff tool prints about the file.
std::string Tool(const std::string& program, const std::string& tiff) {
  testsupport::ScratchDir dir;
  testsupport::WriteFileBytes(dir / "in.tif", tiff);
  const auto r = RunOracle({program, (dir / "in.tif").string()}, {}, 30);
  EXPECT_EQ(r.exitCode, 0) << program << ": " << r.err;
  // Any warning libtiff prints on stderr about the file fails the test, even when the tool exits
  // with 0.
  EXPECT_EQ(r.err, "") << program;
  return r.out;
}

// The resolution tiffinfo reports, or NaN.
double Resolution(const std::string& info) {
  const size_t at = info.find("Resolution: ");
  // A missing label gives NaN, and EXPECT_NEAR never accepts NaN, so the case fails.
  if (at == std::string::npos) return std::nan("");
  // The 12 skips "Resolution: ". std::stod stops at the first character that cannot continue a
  // number, so only the first number after the label is read.
  return std::stod(info.substr(at + 12));
}

std::string Written(Writer write, const TBitmap& b, const TGDIPlusSettings& s, double dpi) {
  TMemoryStream stream;
  write(b, stream, s, dpi);
  // The writer must leave the position just past the last byte it wrote.
  EXPECT_EQ(stream.Position(), stream.Size());
  return stream.DataString();
}

}  // namespace

TEST(TIFFWriter, ColourFileIsLzwWithPredictorInStripsAndDecodesExactly) {
  REQUIRE_PROGRAM("tiffinfo");
  REQUIRE_PROGRAM("tiffdump");
  REQUIRE_PROGRAM(kPython);
  struct Case {
    const char* name;
    int w, h;
    TPixelFormat format;
    // Rows per strip: as many as fit 256 KB of samples, at least one.
    int rowsPerStrip, strips;
  };
  // The limit is 262144 bytes of 3-byte pixels. At width 1000 a row is 3000 bytes, so 87 rows fit,
  // and 300 rows need 4 strips. At width 32767 a row is 98301 bytes, so 2 rows fit and 5 rows need
  // 3 strips. A 32-bit bitmap is still written with 3 samples per pixel.
  const Case cases[] = {
      {"small 24-bit", 20, 10, TPixelFormat::pf24bit, 10, 1},
      {"small 32-bit", 13, 9, TPixelFormat::pf32bit, 9, 1},
      {"one pixel", 1, 1, TPixelFormat::pf24bit, 1, 1},
      {"several strips", 1000, 300, TPixelFormat::pf24bit, 87, 4},
      {"the widest rows GDI+ takes", 32767, 5, TPixelFormat::pf24bit, 2, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TBitmap picture = Gradient(c.w, c.h, c.format);
    const std::string before = BmpFile(picture);
    const std::string tiff = Written(WriteBitmapAsTIFF, picture, Defaults(), 96);
    // The file form of the bitmap before and after writing must match, so the writer works on a
    // copy.
    EXPECT_EQ(BmpFile(picture), before);
    // The explicit count of 4 is needed because, read as a C string, the literal would end at its
    // embedded \0 and only "II*" would be compared.
    ASSERT_EQ(tiff.compare(0, 4, "II*\0", 4), 0);

    const std::string info = Tool("tiffinfo", tiff);
    EXPECT_NE(info.find("Image Width: " + std::to_string(c.w) + " Image Length: " + std::to_string(c.h)),
              std::string::npos)
        << info;
    EXPECT_NE(info.find("Bits/Sample: 8"), std::string::npos) << info;
    EXPECT_NE(info.find("Samples/Pixel: 3"), std::string::npos) << info;
    EXPECT_NE(info.find("Compression Scheme: LZW"), std::string::npos) << info;
    EXPECT_NE(info.find("Photometric Interpretation: RGB color"), std::string::npos) << info;
    EXPECT_NE(info.find("Predictor: horizontal differencing 2"), std::string::npos) << info;
    // The trailing newline keeps a count like 8 from matching the start of 87.
    EXPECT_NE(info.find("Rows/Strip: " + std::to_string(c.rowsPerStrip) + "\n"), std::string::npos) << info;

    const std::string dump = Tool("tiffdump", tiff);
    EXPECT_NE(dump.find("Predictor (317) SHORT (3) 1<2>"), std::string::npos) << dump;
    // The count of the StripOffsets tag is the number of strips. The "<" that follows it keeps 4
    // from matching 40.
    EXPECT_NE(dump.find("StripOffsets (273) LONG (4) " + std::to_string(c.strips) + "<"), std::string::npos)
        << dump;

    const TBitmap decoded = DecodeWithPil(tiff);
    ASSERT_EQ(decoded.Width(), c.w);
    ASSERT_EQ(decoded.Height(), c.h);
    // Mismatches are counted rather than asserted pixel by pixel, so the 32767 x 5 case reports
    // once instead of up to 163835 times.
    int wrong = 0;
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) wrong += !(At(decoded, x, y) == At(picture, x, y));
    EXPECT_EQ(wrong, 0);
  }
}

TEST(TIFFWriter, ResolutionComesFromDpiThroughTheBitmapFile) {
  REQUIRE_PROGRAM("tiffinfo");
  struct Case {
    double dpi;
    // trunc(DPI x 1000 / 25.4) pixels per metre, read back in dots per
    // inch; without a DPI the file has GDI+'s default of 96.
    double expected;
  };
  // For 96 dpi, 96000 / 25.4 = 3779.53, truncated to 3779 pixels per metre, which reads back as
  // 95.987. That is 0.013 away from 96, so the 0.01 tolerance tells truncation from an exact 96.
  // Zero, negative and NaN DPI all give 96.
  const Case cases[] = {
      {96, 3779 * 0.0254}, {300, 11811 * 0.0254}, {72.5, 2854 * 0.0254}, {0, 96}, {-10, 96},
      {std::nan(""), 96},
  };
  const TBitmap picture = Gradient(8, 8, TPixelFormat::pf24bit);
  // Both writers must handle the resolution the same way.
  for (Writer write : {WriteBitmapAsTIFF, WriteBitmapAsMonochromeTIFF})
    for (const Case& c : cases) {
      SCOPED_TRACE(c.dpi);
      const std::string info = Tool("tiffinfo", Written(write, picture, Defaults(), c.dpi));
      EXPECT_NEAR(Resolution(info), c.expected, 0.01) << info;
      EXPECT_NE(info.find("pixels/inch"), std::string::npos) << info;
    }
}

TEST(TIFFWriter, MonochromeFileIsGroup4OneBitAndDarkensOnlyACopy) {
  REQUIRE_PROGRAM("tiffinfo");
  REQUIRE_PROGRAM(kPython);
  constexpr RGB kBlack{0, 0, 0}, kWhite{255, 255, 255}, kLight{200, 200, 200}, kDark{60, 60, 60};
  struct Case {
    const char* name;
    TPixelFormat format;
    int32_t threshold;
    // How white and the light grey (sum 600) come out; dark grey and black
    // are below the encoder's middle grey anyway.
    RGB white, light;
  };
  // Light grey sums to 600. A threshold of 200 gives 3*200 = 600, which is not below, so it stays
  // white. A threshold of 201 gives 603, so it turns black. At the int32 maximum, even white's 765
  // is below three times the threshold.
  const Case cases[] = {
      {"no threshold", TPixelFormat::pf24bit, 0, kWhite, kWhite},
      {"sum not below three times the threshold", TPixelFormat::pf24bit, 200, kWhite, kWhite},
      {"sum below three times the threshold", TPixelFormat::pf24bit, 201, kWhite, kBlack},
      {"largest threshold", TPixelFormat::pf24bit, std::numeric_limits<int32_t>::max(), kBlack, kBlack},
      {"32-bit bitmaps are not darkened", TPixelFormat::pf32bit, 201, kWhite, kWhite},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Columns: white, light grey, dark grey, black; 37 x 5 so that rows do
    // not end on a byte boundary.
    TBitmap picture(37, 5, c.format);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 37; ++x) SetPixel(picture, x, y, x < 10 ? kWhite : x < 20 ? kLight : x < 30 ? kDark : kBlack);
    const std::string before = BmpFile(picture);
    TGDIPlusSettings s = Defaults();
    s.MonochromeThreshold = c.threshold;
    const std::string tiff = Written(WriteBitmapAsMonochromeTIFF, picture, s, 200);
    EXPECT_EQ(BmpFile(picture), before) << "the caller's bitmap was changed";

    const std::string info = Tool("tiffinfo", tiff);
    EXPECT_NE(info.find("Image Width: 37 Image Length: 5"), std::string::npos) << info;
    EXPECT_NE(info.find("Bits/Sample: 1"), std::string::npos) << info;
    EXPECT_NE(info.find("Samples/Pixel: 1"), std::string::npos) << info;
    EXPECT_NE(info.find("Compression Scheme: CCITT Group 4"), std::string::npos) << info;
    EXPECT_NE(info.find("Photometric Interpretation: min-is-white"), std::string::npos) << info;

    const TBitmap decoded = DecodeWithPil(tiff);
    ASSERT_EQ(decoded.Width(), 37);
    ASSERT_EQ(decoded.Height(), 5);
    for (int y = 0; y < 5; ++y) {
      // Only the first and last column of each band are checked.
      EXPECT_EQ(At(decoded, 0, y), c.white);
      EXPECT_EQ(At(decoded, 9, y), c.white);
      EXPECT_EQ(At(decoded, 10, y), c.light);
      EXPECT_EQ(At(decoded, 19, y), c.light);
      EXPECT_EQ(At(decoded, 20, y), kBlack);
      EXPECT_EQ(At(decoded, 36, y), kBlack);
    }
  }
}

TEST(TIFFWriter, AppendsAtTheStreamPosition) {
  REQUIRE_PROGRAM(kPython);
  const TBitmap picture = Gradient(6, 4, TPixelFormat::pf24bit);
  for (Writer write : {WriteBitmapAsTIFF, WriteBitmapAsMonochromeTIFF}) {
    TMemoryStream stream(std::string("previous"));
    // The stream holds 8 bytes and sits at its end, so the file must be appended after them.
    stream.Seek(0, TSeekOrigin::soEnd);
    write(picture, stream, Defaults(), 96);
    const std::string all = stream.DataString();
    ASSERT_GT(all.size(), 8u);
    EXPECT_EQ(all.substr(0, 8), "previous");
    EXPECT_EQ(stream.Position(), stream.Size());
    // Offsets inside the file count from its own start.
    const TBitmap decoded = DecodeWithPil(all.substr(8));
    EXPECT_EQ(decoded.Width(), 6);
    EXPECT_EQ(decoded.Height(), 4);
  }
}

TEST(TIFFWriter, FailuresRaiseAndLeaveTheStreamAndBitmapAsTheyWere) {
  // The library named by this macro is used as the case that loads but lacks an entry point the
  // writer needs.
  const std::u16string nodashcap = Utf8ToUtf16(CORVAN_GDIPLUS_NODASHCAP);
  struct Case {
    const char* name;
    std::u16string library;
    int width, height;
    double dpi;
    bool range;  // ERangeError rather than EWriteError
  };
  const Case cases[] = {
      {"no GDI+ library", u"/nonexistent/folder/gdiplus.dll", 8, 8, 96, false},
      {"no such library anywhere", u"no-such-library.dll", 8, 8, 96, false},
      {"a library lacking an entry point", nodashcap, 8, 8, 96, false},
      {"an empty bitmap", u"", 0, 0, 96, false},
      {"a bitmap of no height", u"", 8, 0, 96, false},
      {"a bitmap wider than GDI+ takes", u"", 40000, 1, 96, false},
      {"a resolution beyond 32 bits", u"", 8, 8, 1e9, true},
      {"an infinite resolution", u"", 8, 8, std::numeric_limits<double>::infinity(), true},
  };
  for (Writer write : {WriteBitmapAsTIFF, WriteBitmapAsMonochromeTIFF})
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      TBitmap picture(c.width, c.height, TPixelFormat::pf24bit);
      // A bitmap of zero width or height has no pixels to fill.
      if (!picture.Empty()) Fill(picture, {200, 200, 200});
      const std::string before = BmpFile(picture);
      TGDIPlusSettings s = Defaults();
      s.LibraryName = c.library;
      // Grey 200 sums to 600, below 3*255 = 765, so the monochrome writer would darken its copy.
      // The check below confirms the darkening never reaches the caller, even when writing fails.
      s.MonochromeThreshold = 255;
      TMemoryStream stream(std::string("previous"));
      // The position is inside the existing content, so a failure must not move, overwrite or
      // truncate the stream.
      stream.SetPosition(3);
      if (c.range)
        EXPECT_THROW(write(picture, stream, s, c.dpi), ERangeError);
      else
        EXPECT_THROW(write(picture, stream, s, c.dpi), EWriteError);
      EXPECT_EQ(stream.DataString(), "previous");
      EXPECT_EQ(stream.Position(), 3);
      EXPECT_EQ(BmpFile(picture), before);
    }
}

TEST(TIFFWriter, ErrorsSayWhatFailed) {
  const TBitmap picture = Gradient(4, 4, TPixelFormat::pf24bit);
  TGDIPlusSettings s = Defaults();
  s.LibraryName = u"/nonexistent/folder/gdiplus.dll";
  TMemoryStream stream;
  try {
    WriteBitmapAsTIFF(picture, stream, s, 96);
    // This is reached only if the call returns normally. An exception of another type escapes the
    // catch and gtest reports it as a failure.
    FAIL() << "no exception";
  } catch (const EWriteError& e) {
    EXPECT_STREQ(e.what(), "GDI+ is not available to write the TIFF file");
  }
  try {
    // The empty bitmap is checked before the library is used, so default settings still produce
    // the empty-bitmap message.
    WriteBitmapAsMonochromeTIFF(TBitmap(), stream, Defaults(), 96);
    FAIL() << "no exception";
  } catch (const EWriteError& e) {
    EXPECT_STREQ(e.what(), "An empty bitmap cannot be written as a TIFF file");
  }
}
