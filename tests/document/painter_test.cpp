// Writing fonts and the content painter: the standard fonts' codes and
// widths, the operators the painter writes, and text drawn on a page read
// back by pdftotext.
#include <gtest/gtest.h>

#include <sstream>

#include "CorvanPDFLibraryFont.h"
#include "CorvanPDFLibraryPageTree.h"
#include "CorvanPDFLibraryPainter.h"
#include "Rtl.h"
#include "TestSupport.h"
#include "document_test_helpers.h"

using namespace doctest;

namespace {

using testsupport::kPython;

// Indices passed to AddStandardFont, which rejects -1 and 14.
constexpr int kCourier = 0, kHelvetica = 4, kTimesBold = 9, kSymbol = 12, kZapfDingbats = 13;

// Returns the stream's bytes even when SaveToStream fails; EXPECT_TRUE only records the failure.
std::string Saved(TPDFDocument& doc) {
  TMemoryStream stream;
  EXPECT_TRUE(doc.SaveToStream(stream));
  return stream.DataString();
}

}  // namespace

TEST(WritingFont, LatinFontsEncodeLikeWindows1252) {
  REQUIRE_PROGRAM(kPython);
  // Python's cp1252 codec: one line "code unicode" per defined code 32..255.
  const auto table = testsupport::RunOracle(
      {kPython, "-c",
       "import sys\n"
       "for b in range(32, 256):\n"
       "  try: print(b, ord(bytes([b]).decode('cp1252')))\n"
       "  except UnicodeDecodeError: pass\n"});
  ASSERT_EQ(table.exitCode, 0) << table.err;
  for (int index : {kCourier, kHelvetica, kTimesBold}) {
    SCOPED_TRACE(index);
    TPDFDocument doc;
    doc.NewDocument();
    TPDFFont* font = doc.AddStandardFont(index);
    std::istringstream in(table.out);
    int compared = 0;
    for (int code, unicode; in >> code >> unicode;) {
      const char16_t c = static_cast<char16_t>(unicode);
      // The no-break space and the soft hyphen share glyphs with the space
      // and the hyphen, which take the lower codes.
      if (code == 160 || code == 173 || code == 127) continue;
      EXPECT_TRUE(font->CanShow(c)) << code;
      EXPECT_EQ(font->EncodeText(std::u16string(1, c)), std::string(1, static_cast<char>(code))) << code;
      ++compared;
    }
    // The lower bound leaves room for the codes the codec lacks and the three skipped above.
    EXPECT_GE(compared, 215);
    EXPECT_EQ(font->EncodeText(u"caf\u00e9"), "caf\xe9");
    // FilterText drops what the font cannot show, here U+4E2D, but keeps the no-break space;
    // EncodeText drops it too, and its width is 0.
    EXPECT_EQ(font->FilterText(u"a\u4e2db\u00a0c"), u"ab\u00a0c");
    EXPECT_EQ(font->EncodeText(u"a\u4e2db"), "ab");
    EXPECT_FALSE(font->CanShow(u'\u4e2d'));
    EXPECT_EQ(font->CharWidth(u'\u00a0'), font->CharWidth(u' '));
    EXPECT_EQ(font->CharWidth(u'\u4e2d'), 0);
    // The fonts' code range runs from 24 to 255.
    EXPECT_EQ(font->FirstCode(), 24);
    EXPECT_EQ(font->LastCode(), 255);
  }
}

// Each standard font must encode its sample to the listed bytes, give the listed width per
// character and own a Type1 dictionary without /Widths, with /WinAnsiEncoding only for the Latin
// fonts.
TEST(WritingFont, StandardFontsWidthsAndDictionaries) {
  struct Case {
    int index;
    std::string baseFont;
    std::u16string text;
    std::string codes;
    std::vector<int> widths;
    bool winAnsi;
  };
  const std::vector<Case> cases = {
      {kHelvetica, "Helvetica", u" AW\u00e9\u00a0", "\x20\x41\x57\xe9", {278, 667, 944, 556, 278}, true},
      {kCourier, "Courier", u"iM", "iM", {600, 600}, true},
      {kTimesBold, "Times-Bold", u"Wi", "Wi", {1000, 278}, true},
      {kSymbol, "Symbol", u"\u03b1\u2211 ", "\x61\xe5\x20", {631, 713, 250}, false},
      {kZapfDingbats, "ZapfDingbats", u"A\u00fe", "\x41\xfe", {692, 918}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.baseFont);
    TPDFDocument doc;
    doc.NewDocument();
    TPDFFont* font = doc.AddStandardFont(c.index);
    EXPECT_EQ(font->BaseFont(), c.baseFont);
    EXPECT_EQ(font->Kind(), 1);
    // Resource names are a fixed nine-character prefix and eight lowercase hexadecimal digits, 17
    // characters in all.
    EXPECT_EQ(font->ResourceName().substr(0, 9), "OrvelPDFF");
    EXPECT_EQ(font->ResourceName().size(), 17u);
    EXPECT_EQ(font->ResourceName().find_first_not_of("0123456789abcdef", 9), std::string::npos);
    EXPECT_EQ(font->EncodeText(c.text), c.codes);
    for (size_t i = 0; i < c.text.size(); ++i) EXPECT_EQ(font->CharWidth(c.text[i]), c.widths[i]) << i;
    ASSERT_NE(font->Reference(), nullptr);
    // The font's reference resolves to its own dictionary.
    EXPECT_EQ(doc.LookupIndirectObject(font->Reference()->RefObjectNumber()), font->FontDictionary());
    const std::string dict = Text(font->FontDictionary());
    EXPECT_NE(dict.find("/BaseFont /" + c.baseFont), std::string::npos) << dict;
    EXPECT_NE(dict.find("/Subtype /Type1"), std::string::npos) << dict;
    EXPECT_EQ(dict.find("/Encoding /WinAnsiEncoding") != std::string::npos, c.winAnsi) << dict;
    EXPECT_EQ(dict.find("/Widths"), std::string::npos);
    EXPECT_TRUE(doc.OwnsFont(font));
  }
  TPDFDocument doc;
  doc.NewDocument();
  // Out-of-range indices throw and add no font, as the count of 0 shows.
  for (int index : {-1, 14}) EXPECT_THROW(doc.AddStandardFont(index), ERangeError);
  EXPECT_EQ(doc.FontCount(), 0);
  TPDFFont* first = doc.AddStandardFont(kHelvetica);
  // Two Helvetica fonts are separate entries with different names; FontByIndex counts from 0, so 1
  // is the second and 2 is past the end.
  TPDFFont* second = doc.AddStandardFont(kHelvetica);
  EXPECT_NE(first->ResourceName(), second->ResourceName());
  EXPECT_EQ(doc.FontByIndex(1), second);
  EXPECT_EQ(doc.FontByIndex(2), nullptr);
  // Fonts are not counted among the document's resources.
  EXPECT_EQ(doc.ResourceCount(), 0);
  EXPECT_EQ(doc.ResourceByIndex(0), nullptr);
}

TEST(Painter, WritesTextOperatorsIntoTheSelectedPagesStream) {
  TPDFDocument doc;
  doc.NewDocument();
  TPDFFont* font = doc.AddStandardFont(kHelvetica);
  TPDFPageTree& tree = *doc.PageTree;
  TPDFPainter& painter = *tree.Painter();
  const std::string n = font->ResourceName();

  // The first text writes the full state (render mode, font, fill colour, scaling, rise, spacing)
  // before its BT ... ET.
  painter.SetFont(font, 12);
  painter.DrawText(u"Hi", 200, 660);
  EXPECT_EQ(tree.ContentStreamText(),
            "0 Tr\n/" + n + " 12 Tf\n0 0 0 rg\n100 Tz\n0 Ts\n0 Tw 0 Tc\nBT\n1 0 0 1 200 660 Tm\n(Hi)Tj\nET\n");
  // H 722 + i 222 at 12 points.
  EXPECT_DOUBLE_EQ(painter.CurrentX(), 200 + (722 + 222) * 12 / 1000.0);
  EXPECT_DOUBLE_EQ(painter.CurrentY(), 660);

  // A second text joins the text object; escapes and the no-break space.
  painter.DrawText(u"a(b)\\c\u00a0\td\u4e2d", 72.5, 1.0 / 3);
  EXPECT_EQ(tree.ContentStreamText(),
            "0 Tr\n/" + n + " 12 Tf\n0 0 0 rg\n100 Tz\n0 Ts\n0 Tw 0 Tc\nBT\n1 0 0 1 200 660 Tm\n(Hi)Tj\n"
            "1 0 0 1 72.5 0.3333 Tm\n(a\\(b\\)\\\\c d)Tj\nET\n");

  // A new size writes the font and colour again; size 0 becomes 1, no font
  // changes nothing.
  painter.SetFont(font, 0);
  EXPECT_DOUBLE_EQ(painter.FontSize(), 1);
  painter.SetFont(nullptr, 9);
  EXPECT_DOUBLE_EQ(painter.FontSize(), 1);
  // After the size change only Tf and rg are written again, between the previous ET and a new BT.
  painter.DrawText(u"x", 1, 2);
  EXPECT_NE(tree.ContentStreamText().find("ET\n/" + n + " 1 Tf\n0 0 0 rg\nBT\n1 0 0 1 1 2 Tm\n(x)Tj\nET\n"),
            std::string::npos)
      << tree.ContentStreamText();

  // Selecting the page again loads the content followed by a blank: the
  // next text starts its own text object.
  tree.SelectPage(1);
  painter.SetFont(font, 10);
  painter.DrawText(u"y", 3, 4);
  const std::string content = tree.ContentStreamText();
  EXPECT_NE(content.find("(x)Tj\nET\n 0 Tr\n/" + n + " 10 Tf\n"), std::string::npos) << content;
  EXPECT_NE(content.find("BT\n1 0 0 1 3 4 Tm\n(y)Tj\nET\n"), std::string::npos) << content;
  EXPECT_EQ(tree.ContentStreams().size(), 1u);
}

// Page 1 has its own /Resources whose /Font is a number; page 2 inherits the Pages node's
// /Resources, whose /Font is indirect.
TEST(Painter, FontResourcesOfTheSelectedPage) {
  TPDFDocument doc;
  ASSERT_EQ(Load(doc, MakePdf({Obj(1, "<< /Type /Catalog /Pages 2 0 R >>"),
                               Obj(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /Resources << /Font 6 0 R >> >>"),
                               Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Resources 5 0 R >>"),
                               Obj(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>"),
                               Obj(5, "<< /Font 7 >>"), Obj(6, "<< /F1 8 0 R >>")})
                        .bytes),
            0);
  TPDFFont* font = doc.AddStandardFont(kHelvetica);
  const std::string ref = std::to_string(font->Reference()->RefObjectNumber()) + " 0 R";
  TPDFPageTree& tree = *doc.PageTree;

  // Page 1: its own resources, whose /Font is no dictionary.
  tree.AddFontResource(font);
  EXPECT_EQ(Text(doc.LookupIndirectObject(5)).find("/Font 7"), std::string::npos);
  EXPECT_NE(Text(doc.LookupIndirectObject(5)).find("/" + font->ResourceName() + " " + ref), std::string::npos)
      << Text(doc.LookupIndirectObject(5));

  // Page 2: the Pages node's resources, whose /Font is indirect. A stale
  // reference under the font's name is corrected; another value is kept.
  tree.SelectPage(2);
  auto* fonts = static_cast<TPDFDictionary*>(doc.LookupIndirectObject(6));
  // Plants a reference to object 99 under the font's name; AddFontResource must point it at the
  // font and leave F1 alone.
  fonts->SetValue(font->ResourceName(), doc.Store->NewIndRef(99, 0));
  tree.AddFontResource(font);
  EXPECT_EQ(Text(fonts->FindValue(font->ResourceName(), false)), ref);
  EXPECT_EQ(Text(fonts->FindValue("F1", false)), "8 0 R");
  // A value under that name that is no reference is left as it is.
  fonts->SetValue(font->ResourceName(), doc.Store->NewName("Kept"));
  tree.AddFontResource(font);
  EXPECT_EQ(Text(fonts->FindValue(font->ResourceName(), false)), "/Kept");
  // The entry goes into the inherited dictionary, so page 2 gets no /Resources of its own.
  EXPECT_EQ(tree.SelectedPage()->IndexOfKey("Resources"), -1);
}

// Each font draws a filtered sample and a second line; the saved file must pass qpdf --check and
// be read back by pdftotext in drawing order.
TEST(Painter, DrawnTextIsReadBackByPdftotext) {
  REQUIRE_PROGRAM("pdftotext");
  REQUIRE_PROGRAM("qpdf");
  struct Case {
    int font;
    std::u16string text;
    std::string expected;  // UTF-8
  };
  const std::vector<Case> cases = {
      {kHelvetica, u"Hello (world) \\ caf\u00e9 \u20ac5", "Hello (world) \\ caf\xc3\xa9 \xe2\x82\xac" "5"},
      {kTimesBold, u"Times \u00bd", "Times \xc2\xbd"},
      {kCourier, u"Courier\u00a0text", "Courier text"},
  };
  testsupport::ScratchDir dir;
  for (const Case& c : cases) {
    TPDFDocument doc;
    doc.NewDocument();
    TPDFFont* font = doc.AddStandardFont(c.font);
    doc.PageTree->AddFontResource(font);
    doc.PageTree->Painter()->SetFont(font, 14);
    // FilterText removes what the font cannot show before drawing; the second line is drawn 20
    // points lower.
    doc.PageTree->Painter()->DrawText(font->FilterText(c.text), 72, 700);
    doc.PageTree->Painter()->DrawText(u"Second line", 72, 680);
    const std::string bytes = Saved(doc);
    testsupport::WriteFileBytes(dir / "drawn.pdf", bytes);
    const auto check = testsupport::RunOracle({"qpdf", "--check", (dir / "drawn.pdf").string()});
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
    const auto text = testsupport::RunOracle({"pdftotext", "-layout", (dir / "drawn.pdf").string(), "-"});
    EXPECT_NE(text.out.find(c.expected), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("Second line"), std::string::npos) << text.out;
    // The line at y 700 must appear before the one at y 680.
    EXPECT_LT(text.out.find(c.expected), text.out.find("Second line"));
  }
}
