// Plain samples to bitmaps: colour spaces, bit depths, Decode, Indexed
// palettes and colour keys, short data and hostile sizes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CorvanPDFLibraryColorManagement.h"
#include "CorvanPDFLibraryFlate.h"
#include "CorvanPDFLibraryImageDecoder.h"
#include "Classes.h"
#include "Graphics.h"
#include "imagedecoder_test_helpers.h"

using imagetest::RGBAt;
using imagetest::TImageStore;

namespace {

// Loads an image kept as a bitmap (ForEPS keeps it beside the PNG).
struct Loaded {
  // Declared before decoder, so the store is built first and destroyed last, after the decoder
  // that loaded from its stream.
  TImageStore s;
  TPDFImageDecoder decoder;
  // Builds the image stream from the dictionary text and raw data and loads it at once; each test
  // then reads only the decoder's results.
  Loaded(const std::string& dict, const std::string& data) {
    decoder.ForEPS = true;
    decoder.LoadImageObject(s.Stream(dict, data));
  }
};

}  // namespace

// Each case is one row whose width is the count of expected pixels. Low depths scale a sample up
// to 8 bits: with 2 bits, 0x1B splits into 0, 1, 2, 3, which times 0x55 gives 00, 55, AA, FF.
// Sixteen bits keep the high byte, so 0x1234 gives 0x12. Decode [1 0] complements the result, so
// 0x77 becomes 0x88.
TEST(ImageDecoderSamples, GrayDepthsAndDecode) {
  struct Case {
    int bits;
    const char* decode;
    std::string data;
    std::vector<uint32_t> want;  // gray of the first pixels
  };
  const std::vector<Case> cases = {
      {2, "", std::string("\x1B", 1), {0x00, 0x55, 0xAA, 0xFF}},
      {2, "[1 0]", std::string("\x1B", 1), {0xFF, 0xAA, 0x55, 0x00}},
      {4, "", std::string("\xF7", 1), {0xFF, 0x77}},
      {4, "[1 0]", std::string("\xF7", 1), {0x00, 0x88}},
      {8, "", std::string("\x00\x80", 2), {0x00, 0x80}},
      {8, "[1 0]", std::string("\x00\x80", 2), {0xFF, 0x7F}},
      {16, "", std::string("\x12\x34\xAB\xCD", 4), {0x12, 0xAB}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bits) + " " + c.decode);
    const int width = static_cast<int>(c.want.size());
    // The /Decode entry is written only when the case has one, which the test checks through the
    // string's first character.
    Loaded l("<< /Width " + std::to_string(width) + " /Height 1 /BitsPerComponent " + std::to_string(c.bits) +
                 " /ColorSpace /DeviceGray " + (c.decode[0] ? std::string("/Decode ") + c.decode : "") + " >>",
             c.data);
    ASSERT_FALSE(l.decoder.Failed);
    ASSERT_TRUE(l.decoder.Bitmap);
    EXPECT_EQ(l.decoder.KeptDataKind, 4);
    EXPECT_TRUE(l.decoder.EncodedImage);
    // Decode is reported as the identity afterwards, since its inversion has already gone into the
    // samples.
    EXPECT_EQ(l.decoder.Decode, "[ 0 1 ]");
    // Multiplying the gray by 0x010101 repeats it into red, green and blue, so 0x55 becomes
    // 0x555555.
    for (int x = 0; x < width; ++x) EXPECT_EQ(RGBAt(*l.decoder.Bitmap, x, 0), c.want[x] * 0x010101u) << x;
  }
}

// Eight pixels make one byte a row, so rows compare as bytes. Decode [1 0] flips every bit (0xA5
// to 0x5A, 0x0F to 0xF0), while an explicit [0 1] leaves them as with no Decode.
TEST(ImageDecoderSamples, OneBitGrayStaysOneBit) {
  for (const char* decode : {"", "/Decode [0 1]", "/Decode [1 0]"}) {
    SCOPED_TRACE(decode);
    Loaded l(std::string("<< /Width 8 /Height 2 /BitsPerComponent 1 /ColorSpace /DeviceGray ") + decode + " >>",
             "\xA5\x0F");
    ASSERT_TRUE(l.decoder.Bitmap);
    EXPECT_EQ(l.decoder.Bitmap->PixelFormat(), TPixelFormat::pf1bit);
    EXPECT_FALSE(l.decoder.EncodedImage);
    const bool inverted = std::string(decode).find("[1 0]") != std::string::npos;
    EXPECT_EQ(l.decoder.Bitmap->ScanLine(0)[0], inverted ? 0x5A : 0xA5);
    EXPECT_EQ(l.decoder.Bitmap->ScanLine(1)[0], inverted ? 0xF0 : 0x0F);
    EXPECT_EQ(l.decoder.Decode, "[ 0 1 ]");
  }
}

TEST(ImageDecoderSamples, ShortDataReadsAsZeros) {
  // One-bit rows copied straight from the data: never past its end.
  Loaded oneBit("<< /Width 16 /Height 64 /BitsPerComponent 1 /ColorSpace /DeviceGray >>", "\xFF");
  ASSERT_TRUE(oneBit.decoder.Bitmap);
  // Width 16 needs two bytes a row. The single 0xFF fills byte 0 of row 0, and every later byte
  // reads as zero.
  EXPECT_EQ(oneBit.decoder.Bitmap->ScanLine(0)[0], 0xFF);
  EXPECT_EQ(oneBit.decoder.Bitmap->ScanLine(0)[1], 0x00);
  EXPECT_EQ(oneBit.decoder.Bitmap->ScanLine(63)[0], 0x00);

  // Four RGB pixels need twelve bytes. The three given make pixel (0, 0), and the other pixels
  // stay black.
  Loaded rgb("<< /Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceRGB >>", "\x10\x20\x30");
  ASSERT_TRUE(rgb.decoder.Bitmap);
  EXPECT_EQ(RGBAt(*rgb.decoder.Bitmap, 0, 0), 0x102030u);
  EXPECT_EQ(RGBAt(*rgb.decoder.Bitmap, 1, 1), 0u);
}

// Unlike gray, RGB samples are left untouched by /Decode, yet the entry is still reported in
// normalized form.
TEST(ImageDecoderSamples, RGBKeepsHighByteAndIgnoresDecode) {
  Loaded eight("<< /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceRGB /Decode [1 0 1 0 1 0] >>",
               "\x10\x20\x30");
  EXPECT_EQ(RGBAt(*eight.decoder.Bitmap, 0, 0), 0x102030u);
  EXPECT_EQ(eight.decoder.Decode, "[ 0 1 0 1 0 1 ]");
  // Sixteen-bit samples keep only their high bytes, 0x11, 0x22 and 0x33; the low bytes are
  // dropped.
  Loaded sixteen("<< /Width 1 /Height 1 /BitsPerComponent 16 /ColorSpace /DeviceRGB >>",
                 std::string("\x11\xFF\x22\x00\x33\x80", 6));
  EXPECT_EQ(RGBAt(*sixteen.decoder.Bitmap, 0, 0), 0x112233u);
  // The four-bit nibbles F, 7 and 1 scale by 0x11 to FF, 77 and 11; the last nibble only pads the
  // byte.
  Loaded four("<< /Width 1 /Height 1 /BitsPerComponent 4 /ColorSpace /DeviceRGB >>", "\xF7\x10");
  EXPECT_EQ(RGBAt(*four.decoder.Bitmap, 0, 0), 0xFF7711u);
}

// A stencil kept at its size goes into a PNG of one bit a pixel with the
// palette black, white: a painting sample is a 1 (white), bits past the
// width are 0, and rows the data lacks paint nothing.
TEST(ImageDecoderSamples, StencilPaintsWhereSamplesAreZero) {
  struct Case {
    const char* name;
    std::string dict, data;
    std::string rows;  // each row's bytes, after its filter byte
  };
  // Tracing width 11: bytes 0x0F 0x1F give the first eleven bits 00001111 000, which flip to
  // 11110000 111 and are padded with zeros to F0 E0. Likewise 0x50 over four samples gives 0101,
  // which flips to 1010, or A0.
  const std::vector<Case> cases = {
      {"four samples", "/Width 4 /Height 1", std::string("\x50", 1), std::string("\xA0", 1)},
      {"Decode [1 0]", "/Width 4 /Height 1 /Decode [1 0]", std::string("\x50", 1), std::string("\x50", 1)},
      {"width of 11, bits past it set", "/Width 11 /Height 2", std::string("\x0F\x1F\xF0\x00", 4),
       std::string("\xF0\xE0\x0F\xE0", 4)},
      {"data of one row of three", "/Width 8 /Height 3", std::string("\x3C", 1), std::string("\xC3\x00\x00", 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Loaded l("<< /ImageMask true " + c.dict + " >>", c.data);
    EXPECT_FALSE(l.decoder.Bitmap);
    EXPECT_EQ(l.decoder.Decode, "[ 0 1 ]");
    ASSERT_TRUE(l.decoder.EncodedImage);
    const std::string& png = l.decoder.EncodedImage->DataString();
    ASSERT_GT(png.size(), 8u);
    // Byte 0 of the PNG signature is not text, so the check starts at byte 1.
    EXPECT_EQ(png.substr(1, 3), "PNG");
    // The chunks are found by searching for their type names, taking the first match of each.
    const size_t palette = png.find("PLTE"), idat = png.find("IDAT");
    ASSERT_NE(palette, std::string::npos);
    ASSERT_NE(idat, std::string::npos);
    // The palette data follows its four-byte type: entry 0 is black and entry 1 is white.
    EXPECT_EQ(png.substr(palette + 4, 6), std::string("\x00\x00\x00\xFF\xFF\xFF", 6));
    // The chunk length is the four big-endian bytes before the type. Only its two low bytes are
    // read, which is enough for images this small.
    const auto length = static_cast<size_t>(static_cast<uint8_t>(png[idat - 2]) << 8 | static_cast<uint8_t>(png[idat - 1]));
    // The compressed rows start right after the four-byte type and run for that length.
    const std::string raw = DecodeFlateString(std::string_view(png).substr(idat + 4, length));
    // Each row is its filter byte and its bits.
    ASSERT_GT(raw.size(), c.rows.size());
    const size_t height = raw.size() - c.rows.size(), stride = raw.size() / height;
    ASSERT_EQ(raw.size() % height, 0u);
    std::string rows;
    for (size_t at = 0; at < raw.size(); at += stride) {
      // Every row's filter byte must be 0, meaning no filter.
      EXPECT_EQ(raw[at], '\0');
      rows += raw.substr(at + 1, stride - 1);
    }
    EXPECT_EQ(rows, c.rows);
  }
}

TEST(ImageDecoderSamples, IndexedPalettesAndShortLookups) {
  struct Case {
    const char* cs;
    std::string data;
    std::vector<uint32_t> want;
  };
  const std::vector<Case> cases = {
      // Index 2 exceeds hival 1 and takes entry 1.
      {"[/Indexed /DeviceRGB 1 <FF000000FF00>]", std::string("\x00\x01\x02", 3), {0xFF0000, 0x00FF00, 0x00FF00}},
      // The lookup covers entry 0 only: entry 1 is black.
      {"[/Indexed /DeviceRGB 1 <FF0000>]", std::string("\x00\x01", 2), {0xFF0000, 0}},
      {"[/Indexed /DeviceGray 2 <0080FF>]", std::string("\x00\x01\x02", 3), {0, 0x808080, 0xFFFFFF}},
      // hival not a number: every index is black.
      {"[/Indexed /DeviceRGB /x <FFFFFF>]", std::string("\x00", 1), {0}},
      // An unsupported base leaves the bitmap as created.
      {"[/Indexed /Pattern 1 <FFFFFF>]", std::string("\x00", 1), {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cs);
    // With 8 bits a sample, each data byte is one index into the lookup.
    Loaded l("<< /Width " + std::to_string(c.want.size()) + " /Height 1 /BitsPerComponent 8 /ColorSpace " + c.cs +
                 " >>",
             c.data);
    ASSERT_TRUE(l.decoder.Bitmap);
    for (size_t x = 0; x < c.want.size(); ++x)
      EXPECT_EQ(RGBAt(*l.decoder.Bitmap, static_cast<int>(x), 0), c.want[x]) << x;
  }
  // Low-depth indices are read raw, and Decode does not apply to them.
  Loaded twoBit("<< /Width 4 /Height 1 /BitsPerComponent 2 /Decode [3 0] "
                "/ColorSpace [/Indexed /DeviceGray 3 <00405080>] >>",
                std::string("\x1B", 1));
  EXPECT_EQ(RGBAt(*twoBit.decoder.Bitmap, 1, 0), 0x404040u);
  EXPECT_EQ(RGBAt(*twoBit.decoder.Bitmap, 3, 0), 0x808080u);
}

// Mask [2 3] keys out indices 2 and 3, so the mask picture is black at those pixels and white
// elsewhere, and no encoded image is produced.
TEST(ImageDecoderSamples, IndexedColourKeyBecomesMaskPicture) {
  Loaded l("<< /Width 5 /Height 1 /BitsPerComponent 8 /ColorSpace [/Indexed /DeviceGray 4 <0001020304>] "
           "/Mask [2 3] >>",
           std::string("\x00\x01\x02\x03\x04", 5));
  EXPECT_EQ(l.decoder.MaskKind, 2);
  ASSERT_TRUE(l.decoder.MaskBitmap);
  EXPECT_EQ(l.decoder.MaskBitmap->PixelFormat(), TPixelFormat::pf24bit);
  const std::vector<uint32_t> want = {0xFFFFFF, 0xFFFFFF, 0, 0, 0xFFFFFF};
  for (int x = 0; x < 5; ++x) EXPECT_EQ(RGBAt(*l.decoder.MaskBitmap, x, 0), want[static_cast<size_t>(x)]) << x;
  EXPECT_FALSE(l.decoder.EncodedImage);
}

// In both cases the bitmap keeps the black it was created with: one has no known colour space, the
// other a depth of 3 bits.
TEST(ImageDecoderSamples, UnknownColourSpaceAndOddDepthLeaveTheFreshBitmap) {
  Loaded unknown("<< /Width 2 /Height 1 /BitsPerComponent 8 /ColorSpace /Nonesuch >>", "\xFF\xFF");
  ASSERT_TRUE(unknown.decoder.Bitmap);
  EXPECT_EQ(RGBAt(*unknown.decoder.Bitmap, 0, 0), 0u);
  Loaded odd("<< /Width 2 /Height 1 /BitsPerComponent 3 /ColorSpace /DeviceGray >>", "\xFF\xFF");
  EXPECT_EQ(RGBAt(*odd.decoder.Bitmap, 1, 0), 0u);
}

// Each dictionary asks for a size far beyond its data or has a negative width. For example, 100000
// by 100000 CMYK at 16 bits comes to 8e10 bytes.
TEST(ImageDecoderSamples, HostileSizesFailCleanly) {
  const char* dicts[] = {
      "<< /Width 2000000000 /Height 2000000000 /BitsPerComponent 8 /ColorSpace /DeviceRGB >>",
      "<< /Width 2000000000 /Height 2000000000 /BitsPerComponent 1 /ColorSpace /DeviceGray >>",
      "<< /Width -5 /Height 3 /BitsPerComponent 8 /ColorSpace /DeviceGray >>",
      "<< /Width 100000 /Height 100000 /BitsPerComponent 16 /ColorSpace /DeviceCMYK >>",
      // An empty side does not hide the rows of the other: two billion of
      // them would be walked one by one.
      "<< /Width 0 /Height 2147483647 /BitsPerComponent 8 /ColorSpace /DeviceGray >>",
      "<< /Width 2147483647 /Height 0 /BitsPerComponent 1 /ColorSpace /DeviceGray >>",
  };
  for (const char* dict : dicts) {
    SCOPED_TRACE(dict);
    // Three bytes of data are far short of any of these sizes; only the Failed flag is checked.
    Loaded l(dict, "abc");
    EXPECT_TRUE(l.decoder.Failed);
  }
}

TEST(ImageDecoderSamples, CMYKSeparationAndDeviceNGoThroughTheColourSpaces) {
  // Pure cyan and white in CMYK.
  Loaded cmyk("<< /Width 2 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceCMYK >>",
              std::string("\xFF\x00\x00\x00\x00\x00\x00\x00", 8));
  ASSERT_TRUE(cmyk.decoder.Bitmap);
  // CMYK goes through colour conversion, so cyan is checked within bounds (little red, much blue),
  // and only white is checked exactly.
  const uint32_t cyan = RGBAt(*cmyk.decoder.Bitmap, 0, 0);
  EXPECT_LT(cyan >> 16, 0x40u);
  EXPECT_GT(cyan & 0xFF, 0xC0u);
  EXPECT_EQ(RGBAt(*cmyk.decoder.Bitmap, 1, 0), 0xFFFFFFu);

  // A Separation whose tint transform gives red for tint 1 and white for 0;
  // with Decode [1 0] the tint is complemented first.
  const std::string sep =
      "[/Separation /Spot /DeviceRGB << /FunctionType 2 /Domain [0 1] /C0 [1 1 1] /C1 [1 0 0] /N 1 >>]";
  // The type 2 function with N 1 runs linearly from C0 at tint 0 to C1 at tint 1, so sample 0x00
  // is white and 0xFF is red.
  Loaded plain("<< /Width 2 /Height 1 /BitsPerComponent 8 /ColorSpace " + sep + " >>", std::string("\x00\xFF", 2));
  EXPECT_EQ(RGBAt(*plain.decoder.Bitmap, 0, 0), 0xFFFFFFu);
  EXPECT_EQ(RGBAt(*plain.decoder.Bitmap, 1, 0), 0xFF0000u);
  Loaded inverted("<< /Width 2 /Height 1 /BitsPerComponent 8 /Decode [1 0] /ColorSpace " + sep + " >>", std::string("\x00\xFF", 2));
  EXPECT_EQ(RGBAt(*inverted.decoder.Bitmap, 0, 0), 0xFF0000u);
  EXPECT_EQ(RGBAt(*inverted.decoder.Bitmap, 1, 0), 0xFFFFFFu);

  // Indexed over the same Separation.
  Loaded indexed("<< /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace [/Indexed " + sep + " 0 <FF>] >>",
                 std::string(1, '\0'));
  EXPECT_EQ(RGBAt(*indexed.decoder.Bitmap, 0, 0), 0xFF0000u);
}

TEST(ImageDecoderSamples, LabAxesFollowTheRange) {
  // L 100 with a = b = 0 is white; the a axis spans the Range.
  Loaded lab("<< /Width 1 /Height 1 /BitsPerComponent 8 "
             "/ColorSpace [/Lab << /WhitePoint [0.9505 1 1.089] /Range [-128 127 -128 127] >>] >>",
             "\xFF\x80\x80");
  ASSERT_TRUE(lab.decoder.LabSpace);
  // ScaleA maps a sample over its maximum linearly onto the a Range, so 0 gives -128, 255 gives
  // 127 and 0x80 gives 0. With L at 0xFF giving 100, the pixel is near white and is checked within
  // a margin.
  EXPECT_DOUBLE_EQ(lab.decoder.LabSpace->ScaleA(0, 255), -128.0);
  EXPECT_DOUBLE_EQ(lab.decoder.LabSpace->ScaleA(255, 255), 127.0);
  const uint32_t white = RGBAt(*lab.decoder.Bitmap, 0, 0);
  EXPECT_GT(white >> 16, 0xF0u);
  EXPECT_GT(white & 0xFF, 0xF0u);
}
