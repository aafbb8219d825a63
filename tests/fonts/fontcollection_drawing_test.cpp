// Fonts of the collection that must draw glyphs: stand-ins whose installed
// face has CFF outlines, the built-in Dingbats font, direct font
// dictionaries selected again, and encrypted font streams read through the
// owner's hooks.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "CorvanPDFLibraryFlate.h"
#include "CorvanPDFLibraryFontRasterizer.h"
#include "CorvanPDFLibraryTrueTypeRasterizer.h"
#include "CorvanPDFLibraryType1.h"
#include "fontcollection_fixture.h"
#include "truetype_font_builder.h"
#include "type1_support.h"

namespace {

TPDFFontCollectionData* Load(FontObjects& objs, TPDFFontCollection& fonts, int32_t num, const std::string& text) {
  objs.Add(num, text);
  fonts.SelectFontByRef(objs.Ref(num));
  return fonts.CurrentFont;
}

// Segments the font's rasterizer draws for a code's glyph name; -1 when the
// rasterizer reports the glyph as not found.
int DrawCode(TPDFFontCollectionData& font, int code) {
  type1test::TRecordingCanvas canvas;
  double x = 0, y = 0;
  if (!font.Rasterizer) return -1;
  const bool found = font.Rasterizer->DrawGlyph(x, y, 0, font.GlyphNames[static_cast<size_t>(code)],
                                                TPDFMatrix{1, 0, 0, 1, 0, 0}, canvas);
  int segments = 0;
  for (const std::string& op : canvas.Ops) segments += op != "closePath" && op != "newPath";
  return found ? segments : -1;
}

TEST(FontCollectionDrawing, InstalledStandInsDrawTheirGlyphs) {
  FontObjects objs;
  TPDFFontCollection fonts;
  fonts.LoadFontPrograms = true;
  struct Case {
    const char* dict;
    int code;  // a code whose glyph has ink
  } cases[] = {
      // The standard Symbol font stands on an installed face with CFF
      // outlines; alpha is code 0x61.
      {"<< /Subtype /Type1 /BaseFont /Symbol >>", 0x61},
      // ZapfDingbats without a program but with a descriptor draws with the
      // built-in Dingbats font, as the standard font does.
      {"<< /Subtype /Type1 /BaseFont /ZapfDingbats /FontDescriptor << /Flags 4 >> "
       "/Encoding << /Differences [33 /a1] >> >>",
       33},
      {"<< /Subtype /Type1 /BaseFont /ZapfDingbats /Encoding << /Differences [33 /a1] >> >>", 33},
      // Without an encoding of its own the font's built-in encoding names
      // the glyphs: code 0x34 is the check mark a20.
      {"<< /Subtype /Type1 /BaseFont /ZapfDingbats >>", 0x34},
      {"<< /Subtype /Type1 /BaseFont /ZapfDingbats /FontDescriptor << /Flags 4 >> >>", 0x34},
      {"<< /Subtype /Type1 /BaseFont /Helvetica >>", 'A'},
  };
  int32_t num = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dict);
    TPDFFontCollectionData* font = Load(objs, fonts, num++, c.dict);
    ASSERT_NE(font, nullptr);
    EXPECT_GT(DrawCode(*font, c.code), 4);
  }
  EXPECT_EQ(fonts.FontAt(3)->GlyphNames[0x34], "a20");
  EXPECT_EQ(fonts.FontAt(3)->GlyphNames[0x80], "a89");
  EXPECT_EQ(fonts.FontAt(3)->GlyphNames[0xFE], "a191");
  EXPECT_EQ(fonts.FontAt(3)->GlyphNames[0x7F], ".notdef");
  // The dingbats face is the installed one, read with its CFF outlines.
  EXPECT_NE(dynamic_cast<TPDFType1Decoder*>(fonts.FontAt(1)->Rasterizer.get()), nullptr);
  EXPECT_NE(dynamic_cast<TPDFType1Decoder*>(fonts.FontAt(0)->Rasterizer.get()), nullptr);
}

// The outline a font draws for a code, and its right end in glyph units.
std::vector<std::string> Outline(TPDFFontCollectionData& font, int code, double& right) {
  type1test::TRecordingCanvas canvas;
  double x = 0, y = 0;
  font.Rasterizer->DrawGlyph(x, y, 0, font.GlyphNames[static_cast<size_t>(code)], TPDFMatrix{1, 0, 0, 1, 0, 0},
                             canvas);
  right = 0;
  for (const std::string& op : canvas.Ops) {
    std::istringstream values(op.substr(op.find(' ') == std::string::npos ? op.size() : op.find(' ')));
    double vx = 0, vy = 0;
    while (values >> vx >> vy) right = std::max(right, vx);
  }
  return canvas.Ops;
}

TEST(FontCollectionDrawing, FontsNamingOneInstalledFaceReadItOnce) {
  FontObjects objs;
  TPDFFontCollection fonts;
  fonts.LoadFontPrograms = true;
  objs.Add(100, "<< /Flags 32 >>");
  objs.Add(101, "<< /Flags 34 >>");
  const char* faces[] = {"ArialMT", "TimesNewRomanPSMT"};
  const std::string widths = "/FirstChar 77 /LastChar 77 /Widths [";
  for (int32_t num = 1; num <= 40; ++num) {
    // Every fourth font gives M a width far below the face's.
    const std::string m = num % 4 == 0 ? "400" : "833";
    Load(objs, fonts, num,
         std::string("<< /Subtype /TrueType /BaseFont /") + faces[num % 2] + " /FontDescriptor " +
             std::to_string(100 + num % 2) + " 0 R " + widths + m + "] >>");
  }
  ASSERT_EQ(fonts.FontCount(), 40);
  EXPECT_EQ(fonts.InstalledFacesRead(), 2);
  // Each draws what a collection holding it alone draws.
  for (int32_t num : {1, 2, 4, 39, 40}) {
    SCOPED_TRACE(num);
    FontObjects alone;
    TPDFFontCollection single;
    single.LoadFontPrograms = true;
    alone.Add(100 + num % 2, num % 2 ? "<< /Flags 34 >>" : "<< /Flags 32 >>");
    TPDFFontCollectionData* own =
        Load(alone, single, num,
             std::string("<< /Subtype /TrueType /BaseFont /") + faces[num % 2] + " /FontDescriptor " +
                 std::to_string(100 + num % 2) + " 0 R " + widths + (num % 4 == 0 ? "400" : "833") + "] >>");
    TPDFFontCollectionData* shared = fonts.FindFont(num);
    ASSERT_NE(own, nullptr);
    ASSERT_NE(shared, nullptr);
    double sharedRight = 0, ownRight = 0;
    const std::vector<std::string> drawn = Outline(*shared, 'M', sharedRight);
    EXPECT_GT(drawn.size(), 4u);
    EXPECT_EQ(drawn, Outline(*own, 'M', ownRight));
    // The narrowed M keeps within its width; the others keep theirs.
    if (num % 4 == 0)
      EXPECT_LE(sharedRight, 400);
    else
      EXPECT_GT(sharedRight, 600);
  }
}

TEST(FontCollectionDrawing, SymbolicTrueTypeKeepsItsCodeKeys) {
  // A symbolic TrueType font whose cmap is read by code takes its glyphs by
  // code; Differences without a ToUnicode map give the Unicode texts but
  // leave the keys alone. Without a cmap the codes find nothing, and the
  // Differences name the glyphs.
  for (const bool withCmap : {true, false}) {
    SCOPED_TRACE(withCmap);
    FontObjects objs;
    TPDFFontCollection fonts;
    fonts.LoadFontPrograms = true;
    // The smallest program that gives outlines: one empty glyph.
    const auto [glyf, loca] = truetypetest::GlyfAndLoca({""});
    std::vector<truetypetest::Table> tables = {{"head", truetypetest::Head(1000, 1)},
                                               {"maxp", truetypetest::Maxp(1)},
                                               {"loca", loca},
                                               {"glyf", glyf}};
    if (withCmap) tables.push_back({"cmap", truetypetest::Cmap({{1, 0, truetypetest::Format0({{66, 0}})}})});
    objs.AddStream(3, "<< >>", truetypetest::Sfnt(0x00010000, tables));
    objs.Add(2, "<< /Flags 4 /FontFile2 3 0 R >>");
    TPDFFontCollectionData* font =
        Load(objs, fonts, 1,
             "<< /Subtype /TrueType /BaseFont /ABCDEF+Arial-BoldMT /FontDescriptor 2 0 R "
             "/Encoding << /BaseEncoding /WinAnsiEncoding /Differences [66 /A /g0025] >> >>");
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->GlyphNames[66], withCmap ? "CID:66" : "A");
    EXPECT_EQ(font->GlyphNames[67], withCmap ? "CID:67" : "g0025");
    std::u16string text;
    fonts.CodeToUnicode(66, text);
    EXPECT_EQ(text, u"A");
  }
}

TEST(FontCollectionDrawing, CompressedProgramsLoadWhateverLengthTheyState) {
  // The stated length of a Flate-compressed program only sizes the buffer
  // it is inflated into: right, short, long, absent or nonsense, the same
  // glyph is drawn.
  const auto [glyf, loca] = truetypetest::GlyfAndLoca(
      {"", truetypetest::SimpleGlyph({{{0, 0, true}, {500, 0, true}, {500, 700, true}, {0, 700, true}}})});
  const std::string program = truetypetest::Sfnt(
      0x00010000, {{"head", truetypetest::Head(1000, 1)},
                   {"maxp", truetypetest::Maxp(2)},
                   {"loca", loca},
                   {"glyf", glyf},
                   {"cmap", truetypetest::Cmap({{1, 0, truetypetest::Format0({{66, 1}})}})}});
  const std::string size = std::to_string(program.size());
  for (const std::string& stated : {"/Length1 " + size, std::string("/Length1 3"), "/Length1 " + size + "0",
                                   std::string(), std::string("/Length1 -7 /Length2 (x)"),
                                   "/Length1 " + size + " /DecodeParms << >>"}) {
    SCOPED_TRACE(stated);
    FontObjects objs;
    TPDFFontCollection fonts;
    fonts.LoadFontPrograms = true;
    objs.AddStream(3, "<< /Filter /FlateDecode " + stated + " >>", EncodeFlateString(program));
    objs.Add(2, "<< /Flags 4 /FontFile2 3 0 R >>");
    TPDFFontCollectionData* font =
        Load(objs, fonts, 1, "<< /Subtype /TrueType /BaseFont /ABCDEF+Box /FontDescriptor 2 0 R >>");
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(DrawCode(*font, 66), 4);
  }
}

TEST(FontCollectionDrawing, DirectDictionariesLoadOnce) {
  FontObjects objs;
  TPDFFontCollection fonts;
  auto* a = static_cast<TPDFDictionary*>(objs.Add(1, "<< /Subtype /Type1 /BaseFont /Helvetica >>"));
  auto* b = static_cast<TPDFDictionary*>(objs.Add(2, "<< /Subtype /Type1 /BaseFont /Courier >>"));
  // Far more selections than the collection holds fonts: each dictionary is
  // loaded once, and every selection takes effect.
  for (int i = 0; i < 3 * TPDFFontCollection::kMaxFonts / 2; ++i) {
    fonts.SelectFontDictionary(i % 2 ? b : a);
    ASSERT_NE(fonts.CurrentFont, nullptr);
    ASSERT_EQ(fonts.CurrentFont->StandardFontNumber, i % 2 ? 1 : 5) << "selection " << i;
  }
  EXPECT_EQ(fonts.FontCount(), 2);
}

TEST(FontCollectionDrawing, EncryptedStreamsAreReadWithoutChangingThem) {
  // The owner's hooks turn every byte over (a stand-in cipher); the
  // collection must read the plain text and leave the stored bytes as they
  // were, without asking to encrypt them again.
  FontObjects objs;
  TPDFFontCollection fonts;
  auto flip = [](TPDFStream* s, TPDFObject*) {
    std::string data = s->Data();
    for (char& ch : data) ch = static_cast<char>(~static_cast<unsigned char>(ch));
    s->SetRawData(data);
  };
  int encrypted = 0;
  fonts.OnDecryptStream = flip;
  fonts.OnEncryptStream = [&](TPDFStream* s, TPDFObject* ref) {
    ++encrypted;
    flip(s, ref);
  };
  std::string cipher = "/CIDInit /ProcSet findresource begin 1 begincodespacerange <00> <FF> endcodespacerange "
                       "1 beginbfchar <41> <0042> endbfchar endcmap";
  for (char& ch : cipher) ch = static_cast<char>(~static_cast<unsigned char>(ch));
  TPDFStream* toUnicode = objs.AddStream(2, "<< >>", cipher);
  Load(objs, fonts, 1, "<< /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 2 0 R >>");
  std::u16string text;
  fonts.CodeToUnicode(0x41, text);
  EXPECT_EQ(text, u"B");
  EXPECT_EQ(toUnicode->Data(), cipher);
  EXPECT_EQ(encrypted, 0);
}

}  // namespace
