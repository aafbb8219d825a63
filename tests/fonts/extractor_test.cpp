// The simple text extractor on content written here: blanks and line breaks
// guessed from the text positions, TJ gaps, the listing lines, colours,
// inline images and the finishing of the text.
#include <gtest/gtest.h>

#include "CorvanPDFLibraryExtractor.h"
#include "CorvanPDFLibraryFontRasterizer.h"
#include "fontcollection_fixture.h"

namespace {

class ExtractorTest : public ::testing::Test {
protected:
  ExtractorTest() {
    objs.Add(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    objs.Add(6, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>");
    resources = objs.store.ParseText(
        "<< /Font << /F1 5 0 R /F2 6 0 R /FD << /Subtype /Type1 /BaseFont /Times-Roman >> >> >>");
  }
  std::u16string Extract(const std::string& content, int32_t mode = 0) {
    TPDFExtractor extractor(resources, &fonts);
    std::u16string text;
    extractor.ExtractText(content, mode, text);
    return text;
  }

  FontObjects objs;
  TPDFFontCollection fonts;
  TPDFObject* resources = nullptr;
};

TEST_F(ExtractorTest, PlainTextGuessesBlanksAndLineBreaks) {
  struct Case {
    const char* content;
    const char16_t* text;
  } cases[] = {
      {"BT /F1 12 Tf 0 0 Td (Hello) Tj 0 -14 Td (World) Tj ET", u"Hello \r\nWorld"},
      {"BT /F1 12 Tf 0 0 Td (Hello) Tj 0 -30 Td (World) Tj ET", u"Hello \r\n\r\nWorld"},
      {"BT /F1 12 Tf 0 0 Td (Hello) Tj 0 30 Td (World) Tj ET", u"Hello \r\n\r\nWorld"},
      // A move along the line that stays below half a space adds nothing.
      {"BT /F1 12 Tf (ab) Tj 13 0 Td (cd) Tj ET", u"abcd"},
      {"BT /F1 12 Tf (ab) Tj 1 0 Td (cd) Tj ET", u"ab cd"},
      {"BT /F1 12 Tf [(A) -300 (B)] TJ ET", u"A B"},
      {"BT /F1 12 Tf [(A) -100 (B)] TJ ET", u"AB"},
      // A character spacing wider than a space spreads the string.
      {"BT /F1 12 Tf 4 Tc [(ABC)] TJ ET", u"A B C"},
      {"BT /F1 12 Tf 14 TL (A) Tj T* (B) Tj ET", u"A\r\nB"},
      {"BT /F1 12 Tf (A) Tj (B) ' ET", u"A\r\nB"},
      {"BT /F1 12 Tf (A) Tj 1 2 (B) \" ET", u"A\r\nB"},
      // The scale of a uniform text matrix scales the thresholds.
      {"BT /F1 12 Tf (A) Tj 0.5 0 0 0.5 0 -14 Tm (B) Tj ET", u"A \r\n\r\nB"},
      {"BT /F1 12 Tf (A) Tj 0.5 0.1 0 0.5 0 -14 Tm (B) Tj ET", u"A \r\nB"},
      // TD sets the leading for T*.
      {"BT /F1 12 Tf (A) Tj 0 -14 TD (B) Tj T* (C) Tj ET", u"A \r\nB\r\nC"},
      // Finishing: CR LF, blank, CR LF and runs of three breaks shrink.
      {"BT /F1 12 Tf (A) Tj T* ( ) Tj T* (B) Tj ET", u"A\r\nB"},
      {"BT /F1 12 Tf (A) Tj T* T* T* (B) Tj ET", u"A\r\nB"},
      {"BT /F1 12 Tf (A) Tj T* T* T* T* (B) Tj ET", u"A\r\n\r\nB"},
      {"BT /F1 12 Tf (  A\\000B  ) Tj ET", u"A B"},
      // Hex strings and escapes.
      {"BT /F1 12 Tf <48 69> Tj (\\(x\\)) Tj ET", u"Hi(x)"},
  };
  for (const Case& c : cases) EXPECT_EQ(Extract(c.content), c.text) << c.content;
}

TEST_F(ExtractorTest, FailingStepsLoseOnlyTheirOwnEffect) {
  struct Case {
    const char* content;
    const char16_t* text;
  } cases[] = {
      // Text before any font, a font that is not an indirect reference, a
      // font that is not in the resources.
      {"BT (lost) Tj /F1 10 Tf (kept) Tj ET", u"kept"},
      {"BT /FD 10 Tf (lost) Tj ET", u""},
      {"BT /F1 10 Tf (A) Tj /Nope 10 Tf (B) Tj ET", u"AB"},
      // An unreadable size falls back to 12; junk operands count as 0, so
      // the move goes back to the line start.
      {"BT /F1 x Tf (A) Tj x y Td (B) Tj ET", u"A B"},
      // The bytes of an inline image are never read as operators.
      {"BT /F1 12 Tf (A) Tj ET BI /W 1 /H 1 ID (Tj) Tj T* EI BT (B) Tj ET", u"AB"},
      {"BT /F1 12 Tf (A) Tj ET BI /W 1 ID (no end) Tj", u"A"},
      // "EI" inside the data that runs on into more bytes does not end it.
      {"BT /F1 12 Tf (A) Tj ET BI /W 1 ID xEIx (C) Tj EI BT /F1 12 Tf (B) Tj ET", u"AB"},
      // Unbalanced tokens at the end.
      {"BT /F1 12 Tf (A) Tj (unclosed", u"A"},
      {"BT /F1 12 Tf [(A) (B)", u""},
      {"", u""},
  };
  for (const Case& c : cases) EXPECT_EQ(Extract(c.content), c.text) << c.content;
}

TEST_F(ExtractorTest, ArrayBlanksKeepTwoByteCodesWhole) {
  objs.Add(7, "<< /Type /Font /Subtype /Type0 /BaseFont /W /Encoding /Identity-H /DescendantFonts [8 0 R] "
              "/ToUnicode 9 0 R >>");
  objs.Add(8, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /W /CIDSystemInfo << /Registry (Adobe) /Ordering "
              "(Identity) /Supplement 0 >> >>");
  objs.AddStream(9, "<< >>", "begincmap 1 begincodespacerange <0000> <FFFF> endcodespacerange "
                             "1 beginbfrange <0001> <0003> <0041> endbfrange endcmap");
  TPDFObject* wide = objs.store.ParseText("<< /Font << /F7 7 0 R >> >>");
  TPDFExtractor extractor(wide, &fonts);
  std::u16string text;
  extractor.ExtractText("BT /F7 12 Tf [<00010002> -500 <0003>] TJ ET", 0, text);
  EXPECT_EQ(text, u"AB C");
  extractor.ExtractText("BT /F7 12 Tf 5 Tc [<00010002>] TJ ET", 0, text);
  EXPECT_EQ(text, u"A B");
}

TEST_F(ExtractorTest, ListingHasOneLinePerShownString) {
  const std::u16string listing = Extract(
      "1 0 0 rg BT /F1 12 Tf 10 20 Td (Hi) Tj 0.5 g /F2 9.5 Tf 0 -20 Td [(say) -500 (\"x\")] TJ ET", 2);
  EXPECT_EQ(listing,
            u"10,20,#0000FF,12,\"Helvetica\",\"Hi\"\r\n"
            u"10,0,#808080,9.5,\"Courier\",\"say \\\"x\\\"\"\r\n");
  // The x of a line follows the widths of what was shown before it.
  const std::u16string second = Extract("BT /F2 10 Tf (abc) Tj (d) Tj ET", 2);
  EXPECT_EQ(second, u"0,0,#000000,10,\"Courier\",\"abc\"\r\n18,0,#000000,10,\"Courier\",\"d\"\r\n");
}

TEST_F(ExtractorTest, NoResourcesOrOtherModesGiveNothing) {
  TPDFExtractor none(nullptr, &fonts);
  std::u16string text = u"x";
  none.ExtractText("BT /F1 12 Tf (A) Tj ET", 0, text);
  EXPECT_EQ(text, u"");
  EXPECT_EQ(Extract("BT /F1 12 Tf (A) Tj ET", 1), u"");
  EXPECT_EQ(Extract("BT /F1 12 Tf (A) Tj ET", 3), u"");
  TPDFExtractor extractor(resources, &fonts);
  extractor.ExtractText("", 0, text);
  EXPECT_EQ(extractor.BaseFontOf("F1"), "Helvetica");
  EXPECT_EQ(extractor.BaseFontOf("FD"), "Times-Roman");
  EXPECT_EQ(extractor.BaseFontOf("Nope"), "");
  EXPECT_NE(extractor.FontRefOf("F2"), nullptr);
  EXPECT_EQ(extractor.FontRefOf("FD"), nullptr);
}

}  // namespace
