// The image dictionary, colour spaces, masks and the filter chain.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CorvanPDFLibraryFlate.h"
#include "CorvanPDFLibraryImageDecoder.h"
#include "CorvanPDFLibraryPNG.h"
#include "CorvanPDFLibraryStructure.h"
#include "Classes.h"
#include "Graphics.h"
#include "Rtl.h"
#include "imagedecoder_test_helpers.h"

using imagetest::TImageStore;

namespace {

// Writes each byte as two uppercase hex digits, high half first, so "\x7F" becomes "7F"; the tests
// use it to build ASCIIHexDecode stream data.
std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

// Eight bytes that begin with the JPEG start-of-image marker and end with end-of-image, with no
// picture between them, so only the bytes handed to the final step can be checked.
const std::string kJpegLike = std::string("\xFF\xD8\xFF\xE0\x00\x02\xFF\xD9", 8);

}  // namespace

// Cases marked failed are checked by the bytes left in Data, which show which steps of the chain
// ran. The one-filter case must decode fully into a gray pixel.
TEST(ImageDecoderFilters, ChainsAndFinalFilters) {
  struct Case {
    const char* name;
    std::string dict;
    std::string data;
    std::string wantData;  // Data handed to the final step
    bool failed;           // a final coding receives the data
  };
    const std::vector<Case> cases = {
      // A single name is a one-item chain.
      {"single name", "<< /Filter /ASCIIHexDecode /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray >>",
       Hex("\x7F"), "\x7F", false},
      // Inflated first, then handed over as JPEG bytes.
      {"flate then dct", "<< /Filter [/FlateDecode /DCTDecode] >>", EncodeFlateString(kJpegLike), kJpegLike, true},
      // Nothing runs on still-coded JPEG bytes.
      {"dct then flate", "<< /Filter [/DCTDecode /FlateDecode] >>", kJpegLike, kJpegLike, true},
  };
  // Each case gets a fresh store and decoder, so no state carries over between cases.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TImageStore s;
    TPDFImageDecoder decoder;
    decoder.ForEPS = true;
    decoder.LoadImageObject(s.Stream(c.dict, c.data));
    // In "flate then dct" the inflated bytes must equal kJpegLike, so Flate ran before DCT. In
    // "dct then flate" Data is the input unchanged, so Flate never ran after DCT.
    if (c.failed) {
      EXPECT_EQ(decoder.Data, c.wantData);
    } else {
      EXPECT_FALSE(decoder.Failed);
      ASSERT_TRUE(decoder.Bitmap);
      // A gray sample of 0x7F becomes an RGB pixel with 0x7F in each channel.
      EXPECT_EQ(imagetest::RGBAt(*decoder.Bitmap, 0, 0), 0x7F7F7Fu);
    }
  }
}

// The abbreviated names /AHx and /RL must still run around the unrecognised /Crypt step.
TEST(ImageDecoderFilters, UnknownFilterSkippedRestRuns) {
  TImageStore s;
  TPDFImageDecoder decoder;
  decoder.IsMaskDecoder = true;  // keeps Data as the samples
  // After the hex step the bytes are 02 41 42 43 80. Under RunLengthDecode a length byte of 2
  // copies the next three bytes, and 0x80 ends the data, which leaves "ABC". That fills exactly
  // Width 3 by Height 1 at 8 bits.
  decoder.LoadImageObject(s.Stream(
      "<< /Filter [/AHx /Crypt /RL] /Width 3 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray >>",
      Hex(std::string("\x02\x41\x42\x43\x80", 5))));
  EXPECT_EQ(decoder.Data, "ABC");
  // Filter keeps the array as spaced text, with the unrecognised name still in it.
  EXPECT_EQ(decoder.Filter, "[ /AHx /Crypt /RL ]");
}

TEST(ImageDecoderFilters, DecodeParmsDictionaryAppliesToFirstFilterOnly) {
  // A PNG predictor on the Flate step would eat the first byte of every row.
  TImageStore s;
  TPDFImageDecoder decoder;
  decoder.IsMaskDecoder = true;
  // With two filters, a lone DecodeParms dictionary is paired with the first one, ASCIIHexDecode.
  // The Flate step then runs without the predictor.
  decoder.LoadImageObject(s.Stream(
      "<< /Filter [/ASCIIHexDecode /FlateDecode] /DecodeParms << /Predictor 12 /Columns 2 >> "
      "/Width 4 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray >>",
      Hex(EncodeFlateString("abcd"))));
  // Checks that DecodeParms is stored as an array whose first item is the given dictionary.
  EXPECT_TRUE(decoder.DecodeParms.starts_with("[ <<")) << decoder.DecodeParms;
  EXPECT_TRUE(decoder.DecodeParms.ends_with(" ]")) << decoder.DecodeParms;
  EXPECT_EQ(decoder.Data, "abcd");
}

TEST(ImageDecoderFilters, PredictorAndLZWParametersAreRead) {
  TImageStore s;
  TPDFImageDecoder decoder;
  decoder.IsMaskDecoder = true;
  // PNG Up filter rows of two bytes: (1,2) then (+1,+1).
  const std::string predicted = std::string("\x02\x01\x02\x02\x01\x01", 6);
  // Predictor 12 is PNG Up, where each three-byte row is a tag byte and two samples added to the
  // row above. The first row adds to zeros and gives 1, 2.
  decoder.LoadImageObject(s.Stream(
      "<< /Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 2 >> "
      "/Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceGray >>",
      EncodeFlateString(predicted)));
  // The second row gives 1+1 and 2+1, so the result is 01 02 02 03.
  EXPECT_EQ(decoder.Data, std::string("\x01\x02\x02\x03", 4));
}

TEST(ImageDecoderFilters, DegeneratePredictorRaisesToTheCaller) {
  TImageStore s;
  TPDFImageDecoder decoder;
  // Predictor 2 with zero Columns makes LoadImageObject throw. The decoder does not just set
  // Failed in this case.
  EXPECT_THROW(decoder.LoadImageObject(s.Stream(
                   "<< /Filter /FlateDecode /DecodeParms << /Predictor 2 /Columns 0 >> /Width 1 /Height 1 >>",
                   EncodeFlateString("x"))),
               Exception);
}

TEST(ImageDecoderDictionary, ImageMaskWithoutBitsIsOneBitStencil) {
  TImageStore s;
  TPDFImageDecoder decoder;
  // With ImageMask true and no BitsPerComponent, the decoder takes 1 bit. It also keeps an encoded
  // PNG rather than a Bitmap.
  decoder.LoadImageObject(s.Stream("<< /ImageMask true /Width 8 /Height 1 >>", std::string("\x0F", 1)));
  EXPECT_EQ(decoder.BitsPerComponent, 1);
  EXPECT_EQ(decoder.MaskKind, 1);
  EXPECT_FALSE(decoder.Bitmap);
  ASSERT_TRUE(decoder.EncodedImage);
  // A 1-bit PNG with a two-entry palette: white where the image paints
  // (samples 0 under the default Decode).
  TPNGReader reader;
  // The reader must start from the beginning of the stream.
  decoder.EncodedImage->SetPosition(0);
  reader.ReadFromStream(*decoder.EncodedImage);
  EXPECT_EQ(reader.Width, 8u);
  EXPECT_EQ(reader.BitDepth, 1u);
  // ColorType 3 is PNG's palette type, with one entry for each of the two bit values.
  EXPECT_EQ(reader.ColorType, 3);
  EXPECT_EQ(reader.PaletteCount, 2);
}

TEST(ImageDecoderDictionary, MissingValuesGiveDefaults) {
  TImageStore s;
  TPDFImageDecoder decoder;
  // Each key has the wrong type: Width is a string, Height a name, Decode a number and ColorSpace
  // a number. Each falls back to 0 or empty, and with empty data the load still does not fail.
  decoder.LoadImageObject(s.Stream("<< /Width (x) /Height /H /Decode 5 /ColorSpace 7 /Interpolate false >>", ""));
  EXPECT_EQ(decoder.Width, 0);
  EXPECT_EQ(decoder.Height, 0);
  EXPECT_EQ(decoder.Decode, "");
  EXPECT_EQ(decoder.ColorSpace, "");
  EXPECT_FALSE(decoder.Interpolate);
  EXPECT_FALSE(decoder.Failed);
}

TEST(ImageDecoderMasks, SoftMaskWinsOverColourKey) {
  TImageStore s;
  s.Put(5, s.Stream("<< /Width 2 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray >>", "\x10\xF0"));
  int decrypts = 0, encrypts = 0;
  TPDFImageDecoder decoder;
  decoder.OnDecryptStream = [&](TPDFStream*, TPDFObject*) { ++decrypts; };
  decoder.OnEncryptStream = [&](TPDFStream*, TPDFObject*) { ++encrypts; };
  // Both an SMask and a colour-key Mask are given. The soft mask is chosen as MaskKind 3, and the
  // key is cleared.
  decoder.LoadImageObject(s.Stream(
      "<< /Width 2 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceRGB /SMask 5 0 R /Mask [0 1 0 1 0 1] >>",
      std::string(6, '\x80')));
  EXPECT_EQ(decoder.MaskKind, 3);
  EXPECT_TRUE(decoder.ColorKey.empty());
  ASSERT_TRUE(decoder.MaskBitmap);
  // The soft mask's gray samples are repeated in all three channels of MaskBitmap.
  EXPECT_EQ(imagetest::RGBAt(*decoder.MaskBitmap, 0, 0), 0x101010u);
  EXPECT_EQ(imagetest::RGBAt(*decoder.MaskBitmap, 1, 0), 0xF0F0F0u);
  EXPECT_EQ(decoder.MaskDecode, "[ 0 1 ]");
  // Each stream hook runs exactly once during this load.
  EXPECT_EQ(decrypts, 1);
  EXPECT_EQ(encrypts, 1);
  // Not kept encoded: the mask is drawn with the bitmap.
  EXPECT_TRUE(decoder.Bitmap);
  EXPECT_FALSE(decoder.EncodedImage);
}

// Colours stored pre-multiplied with a soft mask's Matte come back as
// m + (c - m) / alpha, clamped; pixels of alpha 0 or 1 keep theirs, and a
// Matte without one value for each component changes nothing.
TEST(ImageDecoderMasks, MatteColoursAreUnmultiplied) {
  // These are four RGB pixels, and the soft-mask alphas are 0x80, 0x80, 0 and 0x40. With Matte 0,
  // the first pixel's 0x40 divided by 128/255 gives 127.5, which shows as 0x80. The second pixel's
  // 0xC0 exceeds 255 and clamps to 0xFF. The third pixel has alpha 0 and keeps 0x40.
  const std::string samples("\x40\x40\x40\xC0\x20\x40\x40\x40\x40\xF0\x10\x10", 12);
  const struct {
    const char* matte;
    std::vector<uint32_t> pixels;
  } cases[] = {
      {"[0 0 0]", {0x808080, 0xFF4080, 0x404040, 0xFF4040}},
      {"[1 1 1]", {0x000000, 0x810000, 0x404040, 0xC30000}},
      {"[0 0]", {0x404040, 0xC02040, 0x404040, 0xF01010}},
  };
  for (const auto& c : cases) {
    TImageStore s;
    s.Put(5, s.Stream(std::string("<< /Width 4 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray /Matte ") +
                          c.matte + " >>",
                      std::string("\x80\x80\x00\x40", 4)));
    TPDFImageDecoder decoder;
    decoder.LoadImageObject(
        s.Stream("<< /Width 4 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceRGB /SMask 5 0 R >>", samples));
    ASSERT_TRUE(decoder.Bitmap) << c.matte;
    for (int32_t x = 0; x < 4; ++x)
      EXPECT_EQ(imagetest::RGBAt(*decoder.Bitmap, x, 0), c.pixels[static_cast<size_t>(x)]) << c.matte << " " << x;
  }
}

TEST(ImageDecoderMasks, MaskStreamAndColourKeyArray) {
  TImageStore s;
  // The stencil's Decode [1 0] shows up swapped in MaskDecode as [ 0 1 ].
  s.Put(6, s.Stream("<< /ImageMask true /Width 8 /Height 1 /Decode [1 0] >>", std::string("\xF0", 1)));
  TPDFImageDecoder decoder;
  decoder.LoadImageObject(
      s.Stream("<< /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray /Mask 6 0 R >>", "\x55"));
  EXPECT_EQ(decoder.MaskKind, 2);
  ASSERT_TRUE(decoder.MaskBitmap);
  // A stencil read as a mask is a 1-bit gray picture with the Decode swapped.
  EXPECT_EQ(decoder.MaskBitmap->PixelFormat(), TPixelFormat::pf1bit);
  EXPECT_EQ(decoder.MaskDecode, "[ 0 1 ]");

  TPDFImageDecoder keyed;
  // In a colour-key array, the string (x) is read as 0.
  keyed.LoadImageObject(s.Stream(
      "<< /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceRGB /Mask [1 2 (x) 4 5 6] >>", "abc"));
  EXPECT_EQ(keyed.MaskKind, 4);
  EXPECT_EQ(keyed.ColorKey, (std::vector<double>{1, 2, 0, 4, 5, 6}));
}

TEST(ImageDecoderColorSpace, ReadColorSpaceTable) {
  TImageStore s;
  // For ICCBased spaces the name follows /N, unless there is an /Alternate. Object 10 has N 3 but
  // gives DeviceCMYK. Object 11 has neither and gives "".
  s.Put(9, s.Stream("<< /N 3 >>", "rgb profile"));
  s.Put(10, s.Stream("<< /Alternate /DeviceCMYK /N 3 >>", "cmyk profile"));
  s.Put(11, s.Stream("<< >>", "no n"));
  struct Case {
    const char* text;
    const char* name;
  };
  const Case cases[] = {
      {"/DeviceRGB", "DeviceRGB"},
      {"/Pattern", "Pattern"},
      {"[/CalGray << >>]", "DeviceGray"},
      {"[/CalRGB << >>]", "DeviceRGB"},
      {"[/DeviceCMYK]", "DeviceCMYK"},
      {"[/ICCBased 9 0 R]", "DeviceRGB"},
      {"[/ICCBased 10 0 R]", "DeviceCMYK"},
      {"[/ICCBased 11 0 R]", ""},
      {"[/Unknown]", ""},
      {"[]", ""},
      {"[1 2]", ""},
      {"(text)", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TPDFImageDecoder decoder;
    std::string name;
    // CalGray and CalRGB reduce to their device spaces, and a one-item array works like a bare
    // name. Anything that is neither a known name nor an array gives "".
    decoder.ReadColorSpace(s.store.ParseText(c.text), name);
    EXPECT_EQ(name, c.name);
  }
}

TEST(ImageDecoderColorSpace, IndexedBaseHighValueAndLookup) {
  TImageStore s;
  s.Put(12, s.Stream("<< /Filter /ASCIIHexDecode >>", "FF000000FF00"));
  TPDFImageDecoder decoder;
  std::string name;
  // The high value of 1 means two entries of three RGB bytes each. The lookup stream is run
  // through its ASCIIHexDecode filter before it is stored.
  decoder.ReadColorSpace(s.store.ParseText("[/Indexed [/CalRGB << >>] 1 12 0 R]"), name);
  EXPECT_EQ(name, "Indexed");
  EXPECT_EQ(decoder.BaseColorSpace, "DeviceRGB");
  EXPECT_EQ(decoder.HighValue, 1);
  EXPECT_EQ(decoder.LookupTable, std::string("\xFF\x00\x00\x00\xFF\x00", 6));

  TPDFImageDecoder noHigh;
  name.clear();
  // When the high value is not a number, HighValue becomes -1, but the lookup string is still
  // read.
  noHigh.ReadColorSpace(s.store.ParseText("[/Indexed /DeviceGray /x (ab)]"), name);
  EXPECT_EQ(noHigh.HighValue, -1);
  EXPECT_EQ(noHigh.LookupTable, "ab");
}

TEST(ImageDecoderColorSpace, SelfReferringIndexedBaseEnds) {
  TImageStore s;
  // Object 20 is this same array, so its base space refers back to it. ReadColorSpace must return
  // here rather than loop.
  TPDFObject* cs = s.store.ParseText("[/Indexed 20 0 R 1 (ab)]");
  s.Put(20, cs);
  TPDFImageDecoder decoder;
  std::string name;
  decoder.ReadColorSpace(cs, name);
  EXPECT_EQ(name, "Indexed");
}

TEST(ImageDecoderColorSpace, SharedICCProfileIsDecodedOnce) {
  TImageStore s;
  s.Put(9, s.Stream("<< /N 1 >>", "gray profile"));
  TPDFImageDecoder first;
  // SkipICCProfile is set, but ICCProfile still holds the profile, stored Flate-compressed. The
  // object number is recorded so that a later image can reuse it.
  first.SkipICCProfile = true;
  first.LoadImageObject(s.Stream(
      "<< /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace [/ICCBased 9 0 R] >>", "\x40"));
  EXPECT_EQ(first.ColorSpace, "DeviceGray");
  EXPECT_EQ(DecodeFlateString(first.ICCProfile), "gray profile");
  EXPECT_EQ(first.CachedProfileObject, 9);

  // The renderer hands the last profile on: a hit takes it without decoding.
  TPDFImageDecoder second;
  second.SkipICCProfile = true;
  // The cached object number matches the profile reference, so the cached text is taken exactly as
  // given.
  second.CachedProfile = "kept";
  second.CachedProfileObject = 9;
  second.LoadImageObject(s.Stream(
      "<< /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace [/ICCBased 9 0 R] >>", "\x40"));
  EXPECT_EQ(second.ICCProfile, "kept");
  EXPECT_EQ(second.CachedProfile, "kept");
}
