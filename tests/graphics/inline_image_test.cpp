// Inline images: the dictionary, abbreviations, the search for the end of
// the data, resource colour spaces and loading into a decoder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CorvanPDFLibraryFlate.h"
#include "CorvanPDFLibraryImageDecoder.h"
#include "CorvanPDFLibraryStructure.h"
#include "Graphics.h"
#include "imagedecoder_test_helpers.h"

namespace {

// Parses the inline image that follows "BI" in content.
bool Parse(const std::string& content, TPDFInlineImage& info, int32_t& position, TPDFObject* resources = nullptr,
           const TPDFFindObjectEvent& resolver = {}) {
  position = static_cast<int32_t>(content.find("BI")) + 3;
  return ParseInlineImage(content, position, info, resolver, resources);
}

// Parses as Parse does, the content handed over seven bytes at a time as the
// search asks for them (as the interpreter reads a page's content).
bool ParseInPieces(const std::string& content, TPDFInlineImage& info, int32_t& position) {
  std::string bytes;
  const TInlineContent pieces(bytes, [&](int64_t p) {
    while (static_cast<int64_t>(bytes.size()) < p && bytes.size() < content.size())
      bytes.append(content, bytes.size(), 7);
    return p <= static_cast<int64_t>(bytes.size());
  });
  position = static_cast<int32_t>(content.find("BI")) + 3;
  return ParseInlineImage(pieces, position, info, {}, nullptr);
}

}  // namespace

TEST(InlineImageParse, GrayImageAndItsData) {
  const std::string content = "q BI /W 4 /H 2 /BPC 8 /CS /G ID 12345678 EI Q";
  TPDFInlineImage info;
  int32_t position = 0;
  ASSERT_TRUE(Parse(content, info, position));
  EXPECT_EQ(info.Width, 4);
  EXPECT_EQ(info.Height, 2);
  EXPECT_EQ(info.BitsPerComponent, 8);
  EXPECT_EQ(info.ColorSpace, "DeviceGray");
  EXPECT_EQ(info.Data, "12345678 ");
  EXPECT_EQ(content.substr(static_cast<size_t>(info.DataStart) - 1, 1), "1");
  EXPECT_EQ(content.substr(static_cast<size_t>(position) - 1, 2), "EI");

  TPDFImageDecoder decoder;
  decoder.ForEPS = true;
  decoder.LoadInlineImage(info, nullptr);
  EXPECT_TRUE(decoder.IsInline);
  ASSERT_TRUE(decoder.Bitmap);
  EXPECT_EQ(imagetest::RGBAt(*decoder.Bitmap, 3, 1), 0x383838u);
}

TEST(InlineImageParse, AbbreviationsAndArrays) {
  const std::string content =
      "BI /Width 2 /Height 1 /BitsPerComponent 8 /ColorSpace [/I /RGB 1 <FF000000FF00>] /F [/AHx /Fl] "
      "/DP [null << /Predictor 1 >>] /D [0 1] /Unknown 5 ID 0 EI";
  TPDFInlineImage info;
  int32_t position = 0;
  ASSERT_TRUE(Parse(content, info, position));
  EXPECT_EQ(info.ColorSpace, "[ /Indexed /DeviceRGB 1 <FF000000FF00> ]");
  EXPECT_EQ(info.Filter, "[ /ASCIIHexDecode /FlateDecode ]");
  EXPECT_TRUE(info.DecodeParms.starts_with("[ null <<")) << info.DecodeParms;
  EXPECT_EQ(info.Decode, "[ 0 1 ]");
  for (const auto& [token, expanded] : std::initializer_list<std::pair<const char*, const char*>>{
           {"/G", "/DeviceGray"}, {"/RGB", "/DeviceRGB"}, {"/CMYK", "/DeviceCMYK"}, {"/I", "/Indexed"},
           {"/AHx", "/ASCIIHexDecode"}, {"/A85", "/ASCII85Decode"}, {"/LZW", "/LZWDecode"},
           {"/Fl", "/FlateDecode"}, {"/RL", "/RunLengthDecode"}, {"/CCF", "/CCITTFaxDecode"},
           {"/DCT", "/DCTDecode"}, {"/Gray", "/Gray"}, {"G", "G"}})
    EXPECT_EQ(ExpandInlineAbbreviation(token), expanded);

  // Hex-coded indices through the lookup.
  TPDFInlineImage hexInfo;
  const std::string hex = "BI /W 2 /H 1 /BPC 8 /CS [/I /RGB 1 <FF000000FF00>] /F /AHx ID 0100> EI";
  ASSERT_TRUE(Parse(hex, hexInfo, position));
  TPDFImageDecoder decoder;
  decoder.ForEPS = true;
  decoder.LoadInlineImage(hexInfo, nullptr);
  EXPECT_EQ(decoder.ColorSpace, "Indexed");
  EXPECT_EQ(decoder.BaseColorSpace, "DeviceRGB");
  EXPECT_EQ(decoder.HighValue, 1);
  ASSERT_TRUE(decoder.Bitmap);
  EXPECT_EQ(imagetest::RGBAt(*decoder.Bitmap, 0, 0), 0x00FF00u);
  EXPECT_EQ(imagetest::RGBAt(*decoder.Bitmap, 1, 0), 0xFF0000u);
}

TEST(InlineImageParse, ImageMaskWithoutBitsIsOneBitStencil) {
  TPDFInlineImage info;
  int32_t position = 0;
  ASSERT_TRUE(Parse("BI /IM true /W 8 /H 1 ID \x0F EI", info, position));
  EXPECT_EQ(info.BitsPerComponent, 1);
  EXPECT_TRUE(info.ImageMask);
  TPDFImageDecoder decoder;
  decoder.LoadInlineImage(info, nullptr);
  EXPECT_EQ(decoder.MaskKind, 1);
  EXPECT_EQ(decoder.ColorSpace, "DeviceGray");
  EXPECT_TRUE(decoder.EncodedImage);
}

// Where the data of an inline image ends, by its filter.
TEST(InlineImageEnd, DataEndsWhereItsFilterSays) {
  std::string samples(300, '\0');
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<char>((i * 7919) % 251);
  const std::string compressed = EncodeFlateString(samples);
  // Entropy-coded data holding "EI " and a marker-like pair.
  const std::string jpeg = std::string("\xFF\xD8\xFF\xE0\x00\x04" "ab" "\xFF\xDA\x00\x02", 12) + "EI xx" +
                           std::string("\xFF\x00", 2) + " EI " + std::string("\xFF\xD0", 2) + "zz" +
                           std::string("\xFF\xD9", 2);
  // Every "EI " candidate is plausible but never inflates to the size:
  // trying each (their prefixes come to gigabytes) is cut short by the
  // budget.
  std::string candidates = "BI /W 10000 /H 10000 /BPC 8 /CS /RGB /F /Fl ID ";
  for (int i = 0; i < 20000; ++i) candidates += "xxEI abcdefghijkl ";
  candidates += "EI";
  struct Case {
    const char* name;
    std::string content;
    bool found;
    std::string data;      // the data found, unless empty
    std::string inflated;  // what the data inflates to, unless empty
    std::string after;     // the content after the position, unless empty
    int64_t maxTrialBytes;
  };
  const std::vector<Case> cases = {
      {"EI inside sample data", "BI /W 4 /H 1 /BPC 8 /CS /G ID EI x\nEI Q", true, "EI x\n", "", "", 0},
      {"Flate: plausible and complete",
       "BI /W 100 /H 1 /BPC 8 /CS /RGB /F /Fl ID " + compressed + " EI\nQ q 1 0 0 1 0 0 cm Q\n", true, "", samples, "",
       static_cast<int64_t>(compressed.size()) + 3},  // one trial, up to the end marker
      {"Flate: many candidates", candidates, true, "", "", "", kInlineTrialInputBudget + (int64_t{1} << 20)},
      {"DCT: after the end marker", "BI /W 1 /H 1 /BPC 8 /CS /G /F /DCT ID " + jpeg + "\nEI Q", true, jpeg + "\n", "",
       " Q", 0},
      {"ASCII85: at the end marker", "BI /W 2 /H 1 /BPC 8 /CS /G /F [/A85] ID 9jqo^EI ~>\nEI Q", true, "9jqo^EI ~>", "",
       "", 0},
      {"no ID", "BI /W 1 /H 1", false, "", "", "", 0},
      {"no EI", "BI /W 1 /H 1 /F /Fl ID \x01\x02", false, "", "", "", 0},
      // W x H x BPC far beyond 32 bits: the expected size saturates instead
      // of turning negative, the scan finds EI at the end.
      {"huge sizes", "BI /W 2147483647 /H 2147483647 /BPC 16 /CS /CMYK ID abc EI", true, "abc E", "", "", 0},
      {"ASCII85 without its end marker", "BI /W 2 /H 1 /BPC 8 /CS /G /F /A85 ID 9jqo^ EI Q", true, "", "", "EI Q", 0},
      {"DCT cut short", std::string("BI /W 1 /H 1 /F /DCT ID \xFF\xD8\xFF\xE0\x00\x10" "ab EI Q", 37), true, "", "",
       "EI Q", 0},
      {"Flate: EI the last bytes", "BI /W 1 /H 1 /F /Fl ID xEI", true, "", "", "", 0},
      {"content ending in the dictionary", "BI /W 1 /H", false, "", "", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPDFInlineImage info;
    int32_t position = 0;
    ASSERT_EQ(Parse(c.content, info, position), c.found);
    if (!c.data.empty()) {
      EXPECT_EQ(info.Data, c.data);
    }
    if (!c.inflated.empty()) {
      EXPECT_EQ(DecodeFlateString(info.Data), c.inflated);
    }
    if (!c.after.empty()) {
      EXPECT_EQ(c.content.substr(static_cast<size_t>(position) - 1), c.after);
    }
    EXPECT_LE(info.TrialBytes, c.maxTrialBytes);
    // Content read on only as far as the search goes ends the data alike.
    TPDFInlineImage inPieces;
    int32_t piecesPosition = 0;
    ASSERT_EQ(ParseInPieces(c.content, inPieces, piecesPosition), c.found);
    EXPECT_EQ(piecesPosition, position);
    EXPECT_EQ(inPieces.DataStart, info.DataStart);
    EXPECT_EQ(inPieces.DataEnd, info.DataEnd);
    EXPECT_EQ(inPieces.Data, info.Data);
    EXPECT_EQ(inPieces.TrialBytes, info.TrialBytes);
  }
  // Plausible ends: white space and an operator, or the end of the content.
  EXPECT_FALSE(IsPlausibleAfterEI(std::string("EI \x01\x02\x03xxxxxxxxxxxx", 17), 3));
  EXPECT_TRUE(IsPlausibleAfterEI("EI Q q 1 0 0 1 cm", 3));
  EXPECT_FALSE(IsPlausibleAfterEI("EIQ", 3));
  EXPECT_TRUE(IsPlausibleAfterEI("EI", 3));
}

TEST(InlineImageEnd, HugeSizesFailTheDecoder) {
  TPDFInlineImage info;
  int32_t position = 0;
  ASSERT_TRUE(Parse("BI /W 2147483647 /H 2147483647 /BPC 16 /CS /CMYK ID abc EI", info, position));
  TPDFImageDecoder decoder;
  decoder.LoadInlineImage(info, nullptr);
  EXPECT_TRUE(decoder.Failed);
}

TEST(InlineImageColorSpace, ResourceSpaces) {
  imagetest::TImageStore s;
  TPDFObject* resources = s.store.ParseText(
      "<< /ColorSpace << /CS0 [/Indexed /DeviceRGB 1 <2F00002F2F2F>] /CS1 [/CalRGB << >>] "
      "/CS2 [/Indexed /DeviceCMYK 300 (ab)] /CS3 7 0 R >> >>");
  s.Put(7, s.store.ParseText("[/DeviceN [/A /B] /DeviceGray 1 0 R]"));
  struct Case {
    const char* name;
    const char* want;
  };
  const Case cases[] = {{"/CS1", "DeviceRGB"}, {"/Missing", "/DeviceRGB"}, {"/DeviceGray", "DeviceGray"},
                        {"/CS3", "DeviceN"},   {"/Indexed", "Indexed"}};
  for (const Case& c : cases) EXPECT_EQ(ResolveInlineColorSpace(c.name, {}, resources), c.want) << c.name;
  EXPECT_EQ(ResolveInlineColorSpace("/CS0", {}, nullptr), "");

  TPDFInlineImage info;
  int32_t position = 0;
  ASSERT_TRUE(Parse("BI /W 2 /H 1 /BPC 8 /CS /CS0 ID " + std::string("\x00\x01", 2) + " EI", info, position, resources));
  TPDFImageDecoder decoder;
  decoder.ForEPS = true;
  decoder.LoadInlineImage(info, &s.store);
  EXPECT_EQ(decoder.ColorSpace, "Indexed");
  EXPECT_EQ(decoder.BaseColorSpace, "DeviceRGB");
  EXPECT_EQ(decoder.HighValue, 1);
  // The "/" bytes of the lookup are kept.
  EXPECT_EQ(decoder.LookupTable, std::string("\x2F\x00\x00\x2F\x2F\x2F", 6));
  EXPECT_EQ(imagetest::RGBAt(*decoder.Bitmap, 1, 0), 0x2F2F2Fu);

  // hival beyond 255 extends the lookup to 256 entries at most.
  ASSERT_TRUE(Parse("BI /W 1 /H 1 /BPC 8 /CS /CS2 ID " + std::string(1, '\0') + " EI", info, position, resources));
  TPDFImageDecoder cmyk;
  cmyk.LoadInlineImage(info, &s.store);
  EXPECT_EQ(cmyk.HighValue, 255);
  EXPECT_EQ(cmyk.LookupTable.size(), 1024u);

  // Inside a glyph procedure there are no resources.
  ASSERT_TRUE(Parse("BI /W 1 /H 1 /BPC 8 /CS /CS0 ID " + std::string(1, '\0') + " EI", info, position));
  TPDFImageDecoder glyph;
  glyph.LoadInlineImage(info, nullptr);
  EXPECT_EQ(glyph.ColorSpace, "");
}

TEST(InlineImageTokens, TokenRules) {
  struct Case {
    std::string content;
    std::vector<std::string> tokens;
  };
  const Case cases[] = {
      {"/A/B [1] ", {"/A", "/B", "[", "1", "]"}},
      {"(a(b)\\)c) x", {"(a(b)\\)c)", "x"}},
      // A dictionary runs to its first ">>".
      {"<< /K -1 >> y", {"<< /K -1 >>", "y"}},
      {"<AB>> z", {"<AB>>", "z"}},
      {"  q", {"q"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    int32_t position = 1;
    std::vector<std::string> got;
    for (std::string t; !(t = ReadInlineToken(c.content, position)).empty();) got.push_back(t);
    EXPECT_EQ(got, c.tokens);
  }
}
