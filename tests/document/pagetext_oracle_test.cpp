// Page text of small made files taken the way the program takes it (the
// document, its page tree, a font collection and the page text by type, and
// the engine interface over them) against pdftotext's words for the same file: content streams whose
// operators touch or use unusual number forms, and an embedded Type 1 font
// whose own encoding places glyphs at unusual codes.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "../fonts/type1_support.h"
#include "../graphics/pigmora_test_helpers.h"
#include "Classes.h"
#include "CorvanPDFLibrary1111.h"
#include "CorvanPDFLibraryDocument.h"
#include "CorvanPDFLibraryFontRasterizer.h"
#include "CorvanPDFLibraryPageText.h"
#include "CorvanPDFLibraryPageTree.h"
#include "CorvanPDFLibraryText.h"
#include "CorvanPDFLibraryTextFunnel.h"
#include "Rtl.h"
#include "TestSupport.h"

namespace {

using testsupport::Words;

std::string Joined(const std::vector<std::string>& words) {
  std::string s;
  for (const std::string& w : words) s += (s.empty() ? "" : " ") + w;
  return s;
}

// The words of page 1 by pdftotext.
std::string TheirWords(const std::string& file) {
  const auto poppler = testsupport::RunOracle({"pdftotext", "-q", "-f", "1", "-l", "1", file, "-"}, {}, 30);
  EXPECT_EQ(poppler.exitCode, 0);
  return Joined(Words(poppler.out));
}

// The words of page 1 by extraction type 0 (the simple extractor) or 8 (the
// funnel's plain text), the latter also with the whole page as capture area,
// as the copy command takes it.
std::string OurWords(const std::string& pdf, int32_t type, bool pageArea = false) {
  TPDFDocument doc;
  TMemoryStream stream(pdf);
  if (doc.LoadFromStream(stream, u"") != 0 || !doc.PageTree) return "<not loaded>";
  TPDFFontCollection fonts;
  fonts.LoadFontPrograms = true;
  TPDFPageTextSource source;
  source.Page = doc.PageTree->PageByNumber(1);
  source.Fonts = &fonts;
  if (source.Page == nullptr) return "<no page>";
  TPDFTextFunnel funnel;
  funnel.MediaWidth = 612;
  funnel.MediaHeight = 792;
  TPDFTextExtractionSettings settings;
  if (pageArea) {
    settings.CaptureAreaOn = 1;
    settings.AreaTop = funnel.MediaHeight;
    settings.AreaWidth = funnel.MediaWidth;
    settings.AreaHeight = funnel.MediaHeight;
  }
  if (type == 8) ApplyTextExtractionSettings(funnel, settings, type, true);
  std::u16string text;
  PageTextByType(source, type, type == 8 ? &funnel : nullptr, text);
  return Joined(Words(Utf16ToUtf8(text)));
}

// Page 1 of pdf by pdftotext, checked against the words expected of it;
// then ours of each type, by the document layer and by the engine interface
// (the open document's page, and the page read straight from the file),
// against `ours` (type 0) and `onPage` (type 8, which leaves out text off
// the page as the drawing does), and type 8 with the page as capture area
// against `onPage`.
void Check(const std::string& name, const std::string& pdf, const std::string& theirs, const std::string& ours,
           const std::string& onPage) {
  testsupport::ScratchDir dir;
  const std::string file = (dir / "t.pdf").string();
  testsupport::WriteFileBytes(file, pdf);
  EXPECT_EQ(TheirWords(file), theirs) << name;
  const std::u16string wideFile(file.begin(), file.end());
  TCorvanPDFLibrary1111 engine;
  ASSERT_EQ(engine.OpenDocumentFile(wideFile, u""), 1) << name;
  for (const int32_t type : {0, 8}) {
    const std::string what = name + " (type " + std::to_string(type) + ")";
    const std::string& want = type == 8 ? onPage : ours;
    EXPECT_EQ(OurWords(pdf, type), want) << what;
    EXPECT_EQ(Joined(Words(Utf16ToUtf8(engine.ExtractPageText(type)))), want) << what << " by the engine";
    EXPECT_EQ(Joined(Words(Utf16ToUtf8(engine.ReadFilePageText(wideFile, u"", 1, type)))), want)
        << what << " from the file";
  }
  EXPECT_EQ(OurWords(pdf, 8, true), onPage) << name << " (type 8, page area)";
}

const std::vector<std::string> kHelvetica = {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};

TEST(PageTextOracle, ContentStreamForms) {
  REQUIRE_PROGRAM("pdftotext");
  struct Case {
    const char* name;
    const char* content;
    const char* theirs;  // pdftotext's words, as a check of the fixture
    const char* ours;    // null: the same as pdftotext's
    bool offPage;        // ours differs only by text off the page
  } cases[] = {
      {"blank between ET and BT", "BT /F1 12 Tf 100 700 Td (First) Tj ET BT /F1 12 Tf 100 650 Td (Second) Tj ET",
       "First Second", nullptr, false},
      {"line feed between ET and BT", "BT /F1 12 Tf 100 700 Td (First) Tj ET\nBT /F1 12 Tf 100 650 Td (Second) Tj ET",
       "First Second", nullptr, false},
      {"carriage return between ET and BT",
       "BT /F1 12 Tf 100 700 Td (First) Tj ET\rBT /F1 12 Tf 100 650 Td (Second) Tj ET", "First Second", nullptr, false},
      {"delimiters only", "BT/F1 12 Tf 100 700 Td(First)Tj ET BT/F1 12 Tf 100 650 Td(Second)Tj ET", "First Second",
       nullptr, false},
      // "ETBT" is one word of regular characters, so one unknown operator:
      // the text state goes on and the second text is placed from the first.
      {"ETBT placed by Tm",
       "BT /F1 12 Tf 1 0 0 1 100 700 Tm (First) Tj ETBT /F1 12 Tf 1 0 0 1 100 650 Tm (Second) Tj ET",
       "First Second", nullptr, false},
      {"ETBT placed by Td", "BT /F1 12 Tf 100 700 Td (First) Tj ETBT /F1 12 Tf 0 -50 Td (Second) Tj ET",
       "First Second", nullptr, false},
      // Without a BT the second Td moves on from the first line, off the
      // page; pdftotext keeps only what lies on the page, and so does the
      // rendered page text; the simple extractor takes all text of the
      // content.
      {"ETBT moved off the page", "BT /F1 12 Tf 100 700 Td (First) Tj ETBT /F1 12 Tf 100 650 Td (Second) Tj ET",
       "First", "First Second", true},
      // A font size with an exponent: pdftotext drops the Tf and all text
      // after it; the text is kept here (in the previous size, or 12).
      {"font size 1e2 alone", "BT /F1 1e2 Tf 100 500 Td (Big) Tj ET", "", "Big", false},
      {"font size 1e2 after a text",
       "BT /F1 12 Tf 100 700 Td (First) Tj ET BT /F1 1e2 Tf 100 500 Td (Big) Tj ET BT /F1 12 Tf 100 300 Td (End) Tj ET",
       "First", "First Big End", false},
      // pdftotext drops a Tm or cm with such numbers, and the text after
      // them; here their plain-decimal part is read and the text kept.
      {"text matrix with 1.2e1", "BT /F1 1 Tf 1.2e1 0 0 1.2e1 100 700 Tm (Scaled) Tj ET", "", "Scaled", false},
      {"cm with 1e0", "q 1e0 0 0 1e0 0 0 cm BT /F1 12 Tf 100 700 Td (Inside) Tj ET Q", "", "Inside", false},
      {"TJ adjustment -1e3", "BT /F1 12 Tf 100 700 Td [(Kern) -1e3 (Next)] TJ ET", "KernNext", nullptr, false},
  };
  for (const Case& c : cases) {
    const std::string pdf = pigmoratest::MakePdf(612, 792, "/Font << /F1 5 0 R >>", c.content, kHelvetica);
    const std::string ours = c.ours != nullptr ? c.ours : c.theirs;
    // With the page as capture area the off-page text goes, and the text
    // before "ETBT" stays put: had it been read as ET BT, the next text
    // would start afresh on the page.
    Check(c.name, pdf, c.theirs, ours, c.offPage ? c.theirs : ours);
  }
}

// A Type 1 program whose own encoding puts H, i, space, t, h, e, r, o and w
// at codes 65 to 73 ("A" to "I"), each glyph a box. Hex writes the encrypted
// portion in hexadecimal; Compact writes the encoding entries without blanks
// around the names.
std::string CustomEncodedType1(bool hex, bool compact) {
  const char* names[] = {"H", "i", "space", "t", "h", "e", "r", "o", "w"};
  std::string clear =
      "%!PS-AdobeFont-1.0: Boxes 001\n"
      "11 dict begin\n/FontName /Boxes def\n/PaintType 0 def\n/FontType 1 def\n"
      "/FontMatrix [0.001 0 0 0.001 0 0] readonly def\n/FontBBox {0 0 500 700} readonly def\n"
      "/Encoding 256 array\n0 1 255 {1 index exch /.notdef put} for\n";
  for (int k = 0; k < 9; ++k)
    clear += "dup " + std::to_string(65 + k) + (compact ? "/" : " /") + names[k] + (compact ? " put " : " put\n");
  clear += "readonly def\ncurrentdict end\ncurrentfile eexec\n";
  std::string priv =
      "dup /Private 8 dict dup begin\n/RD{string currentfile exch readstring pop}executeonly def\n"
      "/ND{noaccess def}executeonly def\n/NP{noaccess put}executeonly def\n/MinFeature{16 16}def\n"
      "/password 5839 def\n2 index /CharStrings 10 dict dup begin\n";
  auto glyph = [&](const std::string& name, const std::string& plain) {
    const std::string bytes = type1test::Encrypt(type1test::T1(plain), 4330, 4);
    priv += "/" + name + " " + std::to_string(bytes.size()) + " RD " + bytes + " ND\n";
  };
  glyph(".notdef", "0 500 hsbw endchar");
  for (const char* name : names) {
    if (std::string(name) == "space")
      glyph(name, "0 250 hsbw endchar");
    else
      glyph(name, "0 500 hsbw 50 0 rmoveto 400 hlineto 600 vlineto -400 hlineto closepath endchar");
  }
  priv += "end\nend\nreadonly put\nnoaccess put\ndup/FontName get exch definefont pop\nmark currentfile closefile\n";
  std::string binary = type1test::Encrypt(priv, 55665, 4);
  if (hex) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < binary.size(); ++i) {
      const auto byte = static_cast<uint8_t>(binary[i]);
      text += kDigits[byte >> 4];
      text += kDigits[byte & 15];
      if (i % 32 == 31) text += '\n';
    }
    binary = text + "\n";
  }
  std::string trailer;
  for (int k = 0; k < 8; ++k) trailer += std::string(64, '0') + "\n";
  trailer += "cleartomark\n";
  return "<< /Length " + std::to_string(clear.size() + binary.size() + trailer.size()) + " /Length1 " +
         std::to_string(clear.size()) + " /Length2 " + std::to_string(binary.size()) + " /Length3 " +
         std::to_string(trailer.size()) + " >>\nstream\n" + clear + binary + trailer + "\nendstream";
}

TEST(PageTextOracle, EmbeddedType1WithItsOwnEncoding) {
  REQUIRE_PROGRAM("pdftotext");
  struct Case {
    const char* name;
    const char* encoding;  // entry of the font dictionary
    int flags;             // of the font descriptor
    bool hex, compact;     // of the program
    const char* words;     // what pdftotext gives, as a check of the fixture
  } cases[] = {
      {"the program's encoding, symbolic", "", 4, false, false, "Hi there"},
      {"the program's encoding, non-symbolic", "", 32, false, false, "Hi there"},
      {"the program's encoding, hex portion", "", 4, true, false, "Hi there"},
      {"the program's encoding, compact", "", 32, false, true, "Hi there"},
      {"differences over it", "/Encoding << /Type /Encoding /Differences [66 /o 68 /w] >>", 4, false, false,
       "Ho where"},
      {"differences over it, non-symbolic", "/Encoding << /Differences [66 /o 68 /w] >>", 32, true, true,
       "Ho where"},
  };
  for (const Case& c : cases) {
    const std::string font = std::string("<< /Type /Font /Subtype /Type1 /BaseFont /Boxes ") + c.encoding +
                             " /FirstChar 65 /LastChar 73 /Widths [500 500 250 500 500 500 500 500 500]"
                             " /FontDescriptor 6 0 R >>";
    const std::string descriptor =
        "<< /Type /FontDescriptor /FontName /Boxes /Flags " + std::to_string(c.flags) +
        " /FontBBox [0 0 500 700] /ItalicAngle 0 /Ascent 700"
        " /Descent 0 /CapHeight 600 /StemV 80 /FontFile 7 0 R >>";
    const std::string pdf = pigmoratest::MakePdf(612, 792, "/Font << /F1 5 0 R >>",
                                                 "BT /F1 12 Tf 100 700 Td (ABCDEFGF) Tj ET",
                                                 {font, descriptor, CustomEncodedType1(c.hex, c.compact)});
    Check(c.name, pdf, c.words, c.words, c.words);
  }
}

// The ZapfDingbats font, not embedded: its own encoding names the glyphs
// a1 ... a191, each a dingbat character. A check box's appearance shows the
// check mark as "(4) Tj"; pdftotext gives the characters, never the codes
// or the glyph names. (mutool gives control characters here: the numbers
// of the names, so it is no judge of this.) The names are the dingbats'
// only in that font: another font that names its glyphs a19 or a20 keeps
// the text of its codes.
TEST(PageTextOracle, DingbatsWithoutProgram) {
  REQUIRE_PROGRAM("pdftotext");
  struct Case {
    const char* name;
    const char* font;     // the font dictionary's entries after its subtype
    const char* content;
    const char* theirs;   // what pdftotext gives
    const char* ours;     // null: the same as pdftotext's
  } cases[] = {
      {"built-in encoding", "/Type1 /BaseFont /ZapfDingbats", "BT /F1 12 Tf 100 700 Td (34%) Tj ET",
       "\u2713\u2714\u260E", nullptr},
      {"built-in encoding, several", "/Type1 /BaseFont /ZapfDingbats",
       "BT /F1 12 Tf 100 700 Td (n6H) Tj 0 -20 Td (\\254) Tj ET", "\u25A0\u2716\u2605 \u2460", nullptr},
      {"differences naming dingbats", "/Type1 /BaseFont /ZapfDingbats /Encoding << /Differences [65 /a19 /a20 /a71] >>",
       "BT /F1 12 Tf 100 700 Td (ABC) Tj ET", "\u2713\u2714\u25CF", nullptr},
      // The parenthesis ornaments (a89 ... a96): pdftotext knows no
      // character for their names and writes nothing; they are the
      // ornaments U+2768 to U+2775, which is what the glyphs draw.
      {"parenthesis ornaments", "/Type1 /BaseFont /ZapfDingbats", "BT /F1 12 Tf 100 700 Td (\\200\\207\\215) Tj ET",
       "", "\u2768\u276F\u2775"},
      // A descriptor without a program, flagged symbolic, as a form writer
      // gives its check boxes' font.
      {"descriptor without program", "/Type1 /BaseFont /ZapfDingbats /FirstChar 51 /LastChar 52 /Widths [760 760] "
       "/FontDescriptor << /Type /FontDescriptor /FontName /ZapfDingbats /Flags 4 /FontBBox [0 -143 981 820] "
       "/ItalicAngle 0 /Ascent 820 /Descent -143 /CapHeight 820 /StemV 90 >>",
       "BT /F1 12 Tf 100 700 Td (34) Tj ET", "\u2713\u2714", nullptr},
      // The font's other names, not embedded: pdftotext reads them as a
      // text font.
      {"subset tag", "/Type1 /BaseFont /ABCDEF+ZapfDingbats", "BT /F1 12 Tf 100 700 Td (34%) Tj ET", "34%",
       "\u2713\u2714\u260E"},
      {"maker's name", "/TrueType /BaseFont /ZapfDingbatsITC", "BT /F1 12 Tf 100 700 Td (34%) Tj ET", "34%",
       "\u2713\u2714\u260E"},
      {"clone's name", "/Type1 /BaseFont /Dingbats", "BT /F1 12 Tf 100 700 Td (34%) Tj ET", "34%",
       "\u2713\u2714\u260E"},
      // Another font naming its glyphs so: the codes' own text.
      {"text font naming a19", "/Type1 /BaseFont /Helvetica /Encoding << /Differences [65 /a19 /a20 /a4] >>",
       "BT /F1 12 Tf 100 700 Td (ABC) Tj ET", "ABC", nullptr},
  };
  for (const Case& c : cases) {
    const std::string font = std::string("<< /Type /Font /Subtype ") + c.font + " >>";
    const std::string pdf = pigmoratest::MakePdf(612, 792, "/Font << /F1 5 0 R >>", c.content, {font});
    const std::string ours = c.ours != nullptr ? c.ours : c.theirs;
    Check(c.name, pdf, c.theirs, ours, ours);
  }
}

}  // namespace

