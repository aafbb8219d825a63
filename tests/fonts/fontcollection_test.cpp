// The font collection on font dictionaries built here: loading once per
// object number, metrics, widths, glyph names, Unicode texts, CID widths,
// ToUnicode entries and composite codes, and hostile dictionaries.
#include <gtest/gtest.h>

#include "CorvanPDFLibraryExtra_Lists.h"
#include "CorvanPDFLibraryFontConst.h"
#include "CorvanPDFLibraryFontRasterizer.h"
#include "fontcollection_fixture.h"
#include "truetype_font_builder.h"

namespace {

std::u16string Unicode(TPDFFontCollection& fonts, int32_t code) {
  std::u16string text;
  fonts.CodeToUnicode(code, text);
  return text;
}

TPDFFontCollectionData* Load(FontObjects& objs, TPDFFontCollection& fonts, int32_t num, const std::string& text) {
  objs.Add(num, text);
  fonts.SelectFontByRef(objs.Ref(num));
  return fonts.CurrentFont;
}

TEST(FontCollection, FontsLoadOncePerObjectNumberAndAreFoundInAnyOrder) {
  FontObjects objs;
  TPDFFontCollection fonts;
  objs.Add(20, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  objs.Add(10, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>");
  fonts.SelectFontByRef(objs.Ref(20));
  fonts.SelectFontByRef(objs.Ref(20));
  EXPECT_EQ(fonts.FontCount(), 1);
  fonts.SelectFontByRef(objs.Ref(10));
  ASSERT_EQ(fonts.FontCount(), 2);
  fonts.SelectFontByObjNum(20);
  EXPECT_EQ(fonts.CurrentFont->FontName, "Helvetica");
  fonts.SelectFontByObjNum(10);
  EXPECT_EQ(fonts.CurrentFont->FontName, "Courier");
  fonts.SelectFontByObjNum(99);  // unknown: nothing changes
  EXPECT_EQ(fonts.CurrentFont->FontName, "Courier");
  // Many fonts in falling order are all found.
  for (int32_t num = 200; num > 100; --num) Load(objs, fonts, num, "<< /Subtype /Type1 /BaseFont /F" + std::to_string(num) + " >>");
  for (int32_t num = 101; num <= 200; ++num) {
    ASSERT_NE(fonts.FindFont(num), nullptr) << num;
    EXPECT_EQ(fonts.FindFont(num)->FontName, "F" + std::to_string(num));
  }
  // A direct dictionary is loaded once, however often it is selected.
  TPDFObject* direct = objs.store.ParseText("<< /Subtype /Type1 /BaseFont /Symbol >>");
  fonts.SelectFontDictionary(static_cast<TPDFDictionary*>(direct));
  fonts.SelectFontDictionary(static_cast<TPDFDictionary*>(direct));
  EXPECT_EQ(fonts.FontCount(), 103);
  EXPECT_EQ(fonts.CurrentFont->FontName, "Symbol");
}

TEST(FontCollection, DescriptorMetricsAreRepairedForTrueType) {
  struct Case {
    const char* descriptor;
    double ascent, descent;
  } cases[] = {
      {"/Ascent 0 /Descent 0 /CapHeight 700", 700, 0},
      {"/Ascent 0.9 /Descent -0.2", 900, -200},
      {"/Ascent 891 /Descent -216 /CapHeight 700", 891, -216},
      {"/Ascent -200 /Descent 800 /CapHeight 700", 900, -800},
  };
  int32_t num = 1;
  for (const Case& c : cases) {
    FontObjects objs;
    TPDFFontCollection fonts;
    objs.Add(2, std::string("<< /Type /FontDescriptor ") + c.descriptor + " >>");
    TPDFFontCollectionData* font = Load(objs, fonts, num, "<< /Subtype /TrueType /BaseFont /Foo /FontDescriptor 2 0 R >>");
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->Ascent, c.ascent) << c.descriptor;
    EXPECT_EQ(font->Descent, c.descent) << c.descriptor;
  }
}

TEST(FontCollection, SimpleFontWidths) {
  FontObjects objs;
  TPDFFontCollection fonts;
  objs.Add(2, "<< /Type /FontDescriptor /MissingWidth 111 /Flags 32 >>");
  TPDFFontCollectionData* font = Load(
      objs, fonts, 1,
      "<< /Subtype /TrueType /BaseFont /Foo /FirstChar 32 /LastChar 34 /Widths [250 300] /FontDescriptor 2 0 R >>");
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->CodeWidths[32], 250);
  EXPECT_EQ(font->CodeWidths[33], 300);
  EXPECT_EQ(font->CodeWidths[34], 111);
  EXPECT_EQ(font->CodeWidths[0], 111);
  EXPECT_EQ(font->CodeWidths[255], 111);
  EXPECT_EQ(font->FirstCode, 32);
  EXPECT_EQ(font->LastCode, 34);

  // Codes outside 0..255 are passed over; LastChar is cut to 255; an item
  // that is not a number gives 0.
  font = Load(objs, fonts, 3, "<< /Subtype /Type1 /BaseFont /Bar /FirstChar -2 /LastChar 900 /Widths [1 2 3 /x 5] >>");
  EXPECT_EQ(font->CodeWidths[0], 3);
  EXPECT_EQ(font->CodeWidths[1], 0);
  EXPECT_EQ(font->CodeWidths[2], 5);
  EXPECT_EQ(font->LastCode, 255);
  font = Load(objs, fonts, 4, "<< /Subtype /Type1 /BaseFont /Baz /FirstChar 254 /LastChar 300 /Widths [7 8 9 10] >>");
  EXPECT_EQ(font->CodeWidths[254], 7);
  EXPECT_EQ(font->CodeWidths[255], 8);
}

TEST(FontCollection, StandardFontsWithoutDescriptor) {
  FontObjects objs;
  TPDFFontCollection fonts;
  TPDFFontCollectionData* font = Load(objs, fonts, 1, "<< /Subtype /Type1 /BaseFont /Helvetica >>");
  EXPECT_EQ(font->StandardFontNumber, 5);
  EXPECT_EQ(font->Ascent, 718);
  EXPECT_EQ(font->Descent, -207);
  EXPECT_FALSE(font->IsSubset);
  EXPECT_EQ(font->CodeWidths[65], 667);  // A
  EXPECT_EQ(font->CodeWidths[32], 278);  // space

  font = Load(objs, fonts, 2, "<< /Subtype /Type1 /BaseFont /Symbol >>");
  EXPECT_EQ(font->StandardFontNumber, 13);
  EXPECT_EQ(font->CodeWidths[65], 722);  // Alpha
  EXPECT_EQ(Unicode(fonts, 65), u"\u0391");
  EXPECT_EQ(Unicode(fonts, 97), u"\u03B1");
  // Codes the Differences name take the widths of the glyphs they name.
  font = Load(objs, fonts, 5,
              "<< /Subtype /Type1 /BaseFont /Symbol /Encoding << /Differences [1 /degree /mu 65 /Beta] >> >>");
  EXPECT_EQ(font->CodeWidths[1], 400);   // degree
  EXPECT_EQ(font->CodeWidths[2], 576);   // mu
  EXPECT_EQ(font->CodeWidths[65], 667);  // Beta
  EXPECT_EQ(font->CodeWidths[97], 631);  // alpha, as the font's own encoding has it

  font = Load(objs, fonts, 3, "<< /Subtype /Type1 /BaseFont /ABCDEF+Helvetica /FontDescriptor << /Flags 32 >> >>");
  EXPECT_TRUE(font->IsSubset);
  EXPECT_EQ(font->StandardFontNumber, 0);

  font = Load(objs, fonts, 4, "<< /Subtype /Type1 /BaseFont /Arial,BoldMT >>");
  EXPECT_EQ(font->StandardFontNumber, 6);
  EXPECT_EQ(font->CodeWidths[65], 722);  // Helvetica-Bold A
}

TEST(FontCollection, UnicodeOfSimpleFontsFromNamesAndToUnicode) {
  FontObjects objs;
  TPDFFontCollection fonts;
  objs.Add(5, "<< /Type /Encoding /BaseEncoding /WinAnsiEncoding /Differences [65 /B /unknownglyph 200 /eacute] >>");
  Load(objs, fonts, 1, "<< /Subtype /Type1 /BaseFont /Foo /Encoding 5 0 R /FontDescriptor << /Flags 32 >> >>");
  EXPECT_EQ(Unicode(fonts, 65), u"B");
  EXPECT_EQ(Unicode(fonts, 66), u"B");    // unknown glyph name: the code itself
  EXPECT_EQ(Unicode(fonts, 67), u"C");
  EXPECT_EQ(Unicode(fonts, 200), u"\u00E9");
  EXPECT_EQ(Unicode(fonts, 0x80), u"\u20AC");  // WinAnsi Euro
  EXPECT_EQ(Unicode(fonts, 300), u"");

  objs.AddStream(7, "<< >>",
                 "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                 "1 begincodespacerange <00> <FF> endcodespacerange\n"
                 "1 beginbfrange <20> <22> <0041> endbfrange\n"
                 "2 beginbfchar <41> <00660069> <42> <D835DC00> endbfchar\n"
                 "1 beginbfrange <50> <52> [<0078> <0079> <007A>] endbfrange\n"
                 "endcmap CMapName currentdict /CMap defineresource pop end end");
  TPDFFontCollectionData* font =
      Load(objs, fonts, 6, "<< /Subtype /Type1 /BaseFont /Times-Roman /ToUnicode 7 0 R >>");
  EXPECT_EQ(Unicode(fonts, 0x20), u"A");
  EXPECT_EQ(Unicode(fonts, 0x21), u"B");
  EXPECT_EQ(Unicode(fonts, 0x22), u"C");
  EXPECT_EQ(Unicode(fonts, 0x41), u"fi");
  EXPECT_EQ(Unicode(fonts, 0x42), u"\U0001D400");
  EXPECT_EQ(Unicode(fonts, 0x51), u"y");
  EXPECT_EQ(Unicode(fonts, 0x60), u"\u2018");  // StandardEncoding quoteleft
  EXPECT_TRUE(font->SingleByteCodes);
  EXPECT_NE(font->UnicodeCMap, nullptr);
}

TEST(FontCollection, ToUnicodeEntriesReadByKeywords) {
  struct Case {
    const char* text;
    size_t entries;
    bool singleByte;
  } cases[] = {
      {"begincodespacerange <0000> <FFFF> endcodespacerange beginbfchar <0003> <0020> endbfchar", 1, false},
      {"begincodespacerange <00> <FF> endcodespacerange beginbfrange <01> <05> <0041> endbfrange", 1, true},
      // Entries are read without a codespace, and before it.
      {"beginbfchar <0003> <0020> endbfchar", 1, false},
      {"begincodespacerange <zz> <FF> endcodespacerange beginbfchar <03> <0020> endbfchar", 1, false},
      {"beginbfchar <03> <0020> endbfchar begincodespacerange <00> <FF> endcodespacerange", 1, true},
      // CID sections close with their own keywords.
      {"begincidrange <01> <05> 34 endcidrange begincidchar <07> 40 endcidchar beginbfchar <08> <41> endbfchar", 3,
       false},
      // A missing endbfchar: endcmap closes the section.
      {"begincodespacerange <00> <FF> endcodespacerange beginbfchar <03> <0020> <04> <0021> endcmap", 2, true},
      // Codes over 0xFFFF are not added; a negative target ends nothing.
      {"begincodespacerange <0000> <FFFF> endcodespacerange beginbfrange <10000> <10001> <0041> <05> <06> <0042> "
       "endbfrange",
       1, false},
      // Sections in both orders, the later one read too.
      {"begincodespacerange <0000> <FFFF> endcodespacerange beginbfchar <01> <41> endbfchar beginbfrange <02> <03> "
       "<42> endbfrange beginbfchar <04> <43> endbfchar",
       3, false},
      // Broken text ends a section early.
      {"begincodespacerange <0000> <FFFF> endcodespacerange beginbfchar <01> /space <02> <41> endbfchar", 0, false},
  };
  for (const Case& c : cases) {
    TPDFCMap entries;
    bool single = false;
    TPDFFontCollection::ParseToUnicodeEntries(c.text, entries, single);
    EXPECT_EQ(entries.size(), c.entries) << c.text;
    EXPECT_EQ(single, c.singleByte) << c.text;
  }
}

TEST(FontCollection, CIDWidthsAndVerticalMetrics) {
  FontObjects objs;
  TPDFFontCollection fonts;
  objs.Add(2, "<< /Subtype /CIDFontType2 /BaseFont /Foo /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) "
              "/Supplement 0 >> /DW 900 /W [1 [500 600] 10 12 700] /DW2 [800 -900] "
              "/W2 [20 [-1000 250 880 -500 200 800] 30 31 -900 300 700] /FontDescriptor << /Flags 4 >> >>");
  Load(objs, fonts, 1, "<< /Subtype /Type0 /BaseFont /Foo /Encoding /Identity-H /DescendantFonts [2 0 R] >>");
  TPDFFontCollectionData* font = fonts.CurrentFont;
  ASSERT_NE(font, nullptr);
  EXPECT_TRUE(font->Composite);
  EXPECT_EQ(font->CIDOrdering, "Adobe-Identity-0");
  // Each part may be a string, a name or a number; an absent one is empty.
  auto* info = static_cast<TPDFDictionary*>(objs.store.ParseText("<< /Registry /Adobe /Supplement 6.0 >>"));
  EXPECT_EQ(fonts.CIDSystemInfoText(info), "Adobe--6");
  EXPECT_EQ(fonts.CIDSystemInfoText(nullptr), "--");
  EXPECT_EQ(font->CIDWidth(1), 500);
  EXPECT_EQ(font->CIDWidth(2), 600);
  EXPECT_EQ(font->CIDWidth(3), 900);
  for (int32_t cid = 10; cid <= 12; ++cid) EXPECT_EQ(font->CIDWidth(cid), 700);
  EXPECT_EQ(font->CIDWidth(13), 900);
  EXPECT_EQ(font->VertDefault[0], 800);
  EXPECT_EQ(font->VertDefault[1], -900);
  ASSERT_EQ(font->VertMetrics.size(), 3u);
  EXPECT_EQ(font->VertMetrics[0].FirstCID, 20);
  EXPECT_EQ(font->VertMetrics[1].FirstCID, 21);
  EXPECT_EQ(font->VertMetrics[1].Advance, -500);
  EXPECT_EQ(font->VertMetrics[2].LastCID, 31);
  EXPECT_EQ(font->VertMetrics[2].VY, 700);

  // Reading stops at the first malformed item.
  TPDFCIDWidths list;
  auto* w = static_cast<TPDFArray*>(objs.store.ParseText("[5 [100] 7 /x 300 9 9 400]"));
  TPDFFontCollection::ParseCIDWidths(w, 1000, list, nullptr);
  EXPECT_EQ(list.RangeCount(), 1u);  // CID 5 only
  int32_t width = 0;
  EXPECT_TRUE(list.FindDefault(width));
  EXPECT_EQ(width, 1000);

  // Ranges: neighbouring CIDs of one width are one range, and a later
  // entry wins over the part of an earlier one it covers.
  w = static_cast<TPDFArray*>(
      objs.store.ParseText("[0 [500 500 500 600] 10 20 700 15 [800 /x 900] 18 25 300 100 [1 (no) 1]]"));
  TPDFFontCollection::ParseCIDWidths(w, 1000, list, nullptr);
  struct Case {
    int32_t cid;
    int32_t width;  // -1: no range holds it
  } cases[] = {{0, 500},  {2, 500},  {3, 600}, {4, -1},  {10, 700},  {14, 700},  {15, 800}, {16, 700},
               {17, 900}, {18, 300}, {25, 300}, {26, -1}, {100, 1}, {101, -1}, {102, 1}};
  for (const Case& c : cases) {
    width = -1;
    list.Find(c.cid, width);
    EXPECT_EQ(width, c.width) << "CID " << c.cid;
  }
}

TEST(FontCollection, CompositeCodesAndUnicode) {
  FontObjects objs;
  TPDFFontCollection fonts;
  objs.Add(2, "<< /Subtype /CIDFontType0 /BaseFont /Foo /CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) "
              "/Supplement 6 >> >>");
  objs.AddStream(3, "<< >>",
                 "begincmap 1 begincodespacerange <0000> <FFFF> endcodespacerange "
                 "1 beginbfrange <0010> <0012> <3042> endbfrange endcmap");
  Load(objs, fonts, 1, "<< /Subtype /Type0 /BaseFont /Foo /Encoding /Identity-H /DescendantFonts [2 0 R] "
                       "/ToUnicode 3 0 R >>");
  std::vector<uint32_t> codes;
  ASSERT_EQ(fonts.StringToCodes(std::string("\x00\x10\x00\x12\x01", 5), codes), 2);
  EXPECT_EQ(codes, (std::vector<uint32_t>{0x10, 0x12}));
  EXPECT_EQ(Unicode(fonts, 0x10), u"\u3042");
  EXPECT_EQ(Unicode(fonts, 0x12), u"\u3044");
  EXPECT_EQ(Unicode(fonts, 0x13), u"");
  EXPECT_EQ(fonts.StringToCodes("", codes), 0);

  // Without ToUnicode the CID of a known character collection gives its
  // character from the collection's table (Japan1: CID 34 is "A", 843 is
  // hiragana A); a CID of any other ordering gives itself.
  objs.Add(5, "<< /Subtype /CIDFontType0 /BaseFont /Bar /CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) "
              "/Supplement 6 >> >>");
  Load(objs, fonts, 4, "<< /Subtype /Type0 /BaseFont /Bar /Encoding /UniJIS-UCS2-H /DescendantFonts [5 0 R] >>");
  EXPECT_GE(fonts.CurrentFont->EncodingCMapIndex, 0);
  EXPECT_EQ(Unicode(fonts, 34), u"A");
  EXPECT_EQ(Unicode(fonts, 843), u"\u3042");
  EXPECT_EQ(Unicode(fonts, 7891), u"\u30FC");  // the vertical form of the long vowel mark
  objs.Add(7, "<< /Subtype /CIDFontType2 /BaseFont /Baz /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) "
              "/Supplement 0 >> >>");
  Load(objs, fonts, 6, "<< /Subtype /Type0 /BaseFont /Baz /Encoding /Identity-H /DescendantFonts [7 0 R] >>");
  EXPECT_EQ(Unicode(fonts, 0x41), u"A");
}

TEST(FontCollection, SubstitutesAreChosenWhenProgramsAreWanted) {
  FontObjects objs;
  TPDFFontCollection fonts;
  fonts.LoadFontPrograms = true;
  TPDFFontCollectionData* font = Load(objs, fonts, 1, "<< /Subtype /Type1 /BaseFont /Helvetica-Bold >>");
  EXPECT_EQ(font->FontName, "Arial,Bold");
  // The face made to the standard metrics where it is installed.
  EXPECT_EQ(font->InstalledFont.Name, InstalledFontFamilies(1)->IndexOf("Helvetica") >= 0 ? "Helvetica" : "Arial");
  EXPECT_EQ(font->InstalledFont.Style, InstalledStyleBold);
  EXPECT_NE(font->Rasterizer, nullptr);
  // ZapfDingbats draws with the installed dingbats face, not a text face.
  font = Load(objs, fonts, 2, "<< /Subtype /TrueType /BaseFont /ZapfDingbats /FontDescriptor << /Flags 4 >> >>");
  EXPECT_TRUE(font->InstalledFont.Name.empty());
  EXPECT_NE(font->Rasterizer, nullptr);
  font = Load(objs, fonts, 3,
              "<< /Subtype /TrueType /BaseFont /MyriadPro-Regular /FontDescriptor << /Flags 34 >> >>");
  EXPECT_EQ(font->InstalledFont.Name, "Times New Roman");
  // Without Widths the installed face gives them: Times metrics, A is 722.
  ASSERT_NE(font->Rasterizer, nullptr);
  EXPECT_NEAR(font->CodeWidths[65], 722, 1);
  EXPECT_NEAR(font->CodeWidths[66], 667, 1);
  // A Type 3 font gets its glyph procedures.
  font = Load(objs, fonts, 4, "<< /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /CharProcs << >> "
                              "/Encoding << /Differences [65 /a] >> >>");
  ASSERT_NE(font->Rasterizer, nullptr);
  EXPECT_EQ(font->GlyphNames[65], "a");
  EXPECT_TRUE(font->InstalledFont.Name.empty());
  // A Japanese font without a program takes the Japanese CID-to-Unicode table.
  objs.Add(6, "<< /Subtype /CIDFontType0 /BaseFont /KozMinPr6N-Regular /CIDSystemInfo << /Registry (Adobe) "
              "/Ordering (Japan1) /Supplement 6 >> /FontDescriptor << /Flags 4 >> >>");
  font = Load(objs, fonts, 5, "<< /Subtype /Type0 /BaseFont /KozMinPr6N-Regular /Encoding /UniJIS-UCS2-H "
                              "/DescendantFonts [6 0 R] >>");
  EXPECT_NE(font->GlyphMap, nullptr);
  EXPECT_EQ(font->InstalledFont.CharSet, 128);
}

TEST(FontCollection, HostileDictionariesStayBounded) {
  FontObjects objs;
  TPDFFontCollection fonts;
  // A Type0 font whose descendant is itself, and one with two descendants.
  objs.Add(1, "<< /Subtype /Type0 /BaseFont /Loop /DescendantFonts [1 0 R] >>");
  fonts.SelectFontByRef(objs.Ref(1));
  objs.Add(2, "<< /Subtype /Type0 /DescendantFonts [3 0 R 3 0 R] >>");
  fonts.SelectFontByRef(objs.Ref(2));
  fonts.SelectFontByRef(objs.Ref(77));  // does not resolve
  objs.Add(4, "(not a dictionary)");
  fonts.SelectFontByRef(objs.Ref(4));
  EXPECT_EQ(fonts.FontCount(), 0);
  EXPECT_EQ(fonts.CurrentFont, nullptr);
  // A huge CID range is cut to 16-bit CIDs.
  objs.Add(6, "<< /Subtype /CIDFontType2 /W [0 2147483647 500 -5 [1]] /DW2 [1] /W2 [1 [2 3]] "
              "/CIDToGIDMap /Foo >>");
  Load(objs, fonts, 5, "<< /Subtype /Type0 /DescendantFonts [6 0 R] /Encoding /NoSuchCMap >>");
  ASSERT_NE(fonts.CurrentFont, nullptr);
  EXPECT_EQ(fonts.CurrentFont->CIDWidth(65535), 500);
  // The range is kept as one entry, not one per CID.
  EXPECT_EQ(fonts.CurrentFont->CIDWidthList->RangeCount(), 1u);
  EXPECT_EQ(fonts.CurrentFont->EncodingCMapIndex, -1);
  EXPECT_EQ(fonts.CurrentFont->EncodingCMapName, "NoSuchCMap");
  std::vector<uint32_t> codes;
  EXPECT_EQ(fonts.StringToCodes("ab", codes), 1);  // two bytes per code without a CMap
  // A CMap entry that does not parse is dropped; the font loads with the
  // rest of its CMap.
  objs.AddStream(8, "<< /CMapName /Bad >>",
                 "/CMapType 1 def begincmap 2 begincidrange <00> <7F> xyz <80> <FF> 5 endcidrange endcmap");
  objs.Add(9, "<< /Subtype /CIDFontType0 >>");
  objs.Add(7, "<< /Subtype /Type0 /Encoding 8 0 R /DescendantFonts [9 0 R] >>");
  const int32_t before = fonts.FontCount();
  fonts.SelectFontByRef(objs.Ref(7));
  EXPECT_EQ(fonts.FontCount(), before + 1);
  EXPECT_EQ(fonts.MapCodeThroughCMap(fonts.CurrentFont->EncodingCMapIndex, 0x81), 6);
  EXPECT_EQ(fonts.MapCodeThroughCMap(fonts.CurrentFont->EncodingCMapIndex, 0x01), -1);
}

}  // namespace

namespace {

// A symbolic TrueType program whose codes 0x35 and 0x49 draw glyphs named
// "T" and "uni0068" (the way subset fonts number their codes).
std::string SymbolicProgram() {
  using namespace truetypetest;
  return Sfnt(0x00010000, {{"cmap", Cmap({{1, 0, Format0({{0x35, 1}, {0x49, 2}})}})},
                           {"head", Head(1000, 0)},
                           {"maxp", Maxp(3)},
                           {"post", Post2({0, 258, 259}, {"T", "uni0068"})}});
}

TEST(FontCollection, SymbolicTrueTypeTextComesFromTheProgramsGlyphNames) {
  FontObjects objs;
  TPDFFontCollection fonts;
  fonts.LoadFontPrograms = true;
  objs.AddStream(10, "<< >>", SymbolicProgram());
  Load(objs, fonts, 1, "<< /Subtype /TrueType /BaseFont /ABCDEF+Sym /FontDescriptor << /Flags 4 /FontFile2 10 0 R >> >>");
  EXPECT_EQ(Unicode(fonts, 0x35), u"T");
  EXPECT_EQ(Unicode(fonts, 0x49), u"h");
  EXPECT_EQ(Unicode(fonts, 0x41), u"A");  // no glyph in the program: the code's own name
  // A code the Differences name keeps the text of that name.
  Load(objs, fonts, 2,
       "<< /Subtype /TrueType /BaseFont /ABCDEF+Sym /Encoding << /Differences [73 /x] >> /FontDescriptor << /Flags 4 "
       "/FontFile2 10 0 R >> >>");
  EXPECT_EQ(Unicode(fonts, 0x35), u"T");
  EXPECT_EQ(Unicode(fonts, 0x49), u"x");
}

}  // namespace
