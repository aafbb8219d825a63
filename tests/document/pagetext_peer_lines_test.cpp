// Lines of page text that the engine interface gives as pdftotext gives
// them: words of a tightly justified line kept apart however the line was
// set, and glyphs that no Unicode mapping names giving no text.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "CorvanPDFLibrary1111.h"
#include "Rtl.h"
#include "TestSupport.h"
#include "document_test_helpers.h"
#include "engine_test_helpers.h"

using doctest::MakePdf;
using doctest::Obj;
using doctest::StreamObj;
using enginetest::Put;
using enginetest::Wide;

namespace {

const char* const kHelvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";

// One page whose content shows with the fonts F1 (Helvetica) and, when
// given, F2.
std::string OnePage(const std::string& content, const std::string& secondFont = "",
                    const std::vector<std::string>& more = {}) {
  std::vector<std::string> objects = {
      Obj(1, "<< /Type /Catalog /Pages 2 0 R >>"), Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"),
      Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R" +
                 std::string(secondFont.empty() ? "" : " /F2 6 0 R") + " >> >> /Contents 4 0 R >>"),
      StreamObj(4, "", content), Obj(5, kHelvetica)};
  if (!secondFont.empty()) objects.push_back(Obj(6, secondFont));
  objects.insert(objects.end(), more.begin(), more.end());
  return MakePdf(objects).bytes;
}

// The text's lines with their blanks folded, empty lines and the marks of
// writing direction left out.
std::vector<std::string> Lines(const std::u16string& text) {
  std::vector<std::string> lines;
  std::u16string line;
  const auto flush = [&] {
    std::u16string folded;
    for (char16_t c : line) {
      if (c == u' ' && (folded.empty() || folded.back() == u' ')) continue;
      folded += c;
    }
    while (!folded.empty() && folded.back() == u' ') folded.pop_back();
    if (!folded.empty()) lines.push_back(Utf16ToUtf8(folded));
    line.clear();
  };
  for (char16_t c : text) {
    if (c == u'\n' || c == u'\r' || c == u'\f') {
      flush();
    } else if (!(c >= 0x202A && c <= 0x202E) && c != 0x200E && c != 0x200F) {
      line += c == u'\t' ? u' ' : c;
    }
  }
  flush();
  return lines;
}

// The words of a text, U+FFFD (a character no mapping names) counting as a
// blank between them, joined by single blanks.
std::string JoinedWords(std::string text) {
  for (size_t at = text.find("\xEF\xBF\xBD"); at != std::string::npos; at = text.find("\xEF\xBF\xBD", at))
    text.replace(at, 3, " ");
  std::string joined;
  for (const std::string& w : testsupport::Words(text)) joined += (joined.empty() ? "" : " ") + w;
  return joined;
}

std::vector<std::string> TheirLines(const std::string& file) {
  const auto poppler = testsupport::RunOracle({"pdftotext", "-q", file, "-"}, {}, 30);
  EXPECT_EQ(poppler.exitCode, 0);
  return Lines(Utf8ToUtf16(poppler.out));
}

// The page's lines through the engine interface: the open document's page
// text, which the page read straight from the file gives as well.
std::vector<std::string> OurLines(const std::string& file) {
  TCorvanPDFLibrary1111 engine;
  if (engine.OpenDocumentFile(Wide(file), u"") != 1) return {"<not opened>"};
  const std::u16string text = engine.ExtractPageText(8);
  EXPECT_EQ(engine.ReadFilePageText(Wide(file), u"", 1, 8), text);
  return Lines(text);
}

}  // namespace

TEST(PageTextPeerLines, TightlyJustifiedWordsStayApart) {
  REQUIRE_PROGRAM("pdftotext");
  // Words 0.12 and 0.14 of the font size apart are words, whether a TJ
  // adjustment or a text position put them there; 0.08
  // is a kerning gap that pdftotext does not break either.
  const std::vector<std::string> words = {"Tous", "les", "\xEAtres", "humains", "naissent", "libres"};
  const auto adjusted = [&](int gap) {
    std::string shown = "[";
    for (size_t i = 0; i < words.size(); ++i) shown += (i ? " -" + std::to_string(gap) + " " : "") + "(" + words[i] + ")";
    return "BT /F1 12 Tf 72 700 Td " + shown + "] TJ ET";
  };
  // Each word shown on its own, at a position 0.12 of the size after the
  // end of the one before (Helvetica widths: T 611, o 556, u 556, s 500,
  // l 222, e 556).
  const std::string placed =
      "BT /F1 12 Tf 72 700 Td (Tous) Tj ET BT /F1 12 Tf 100.116 700 Td (les) Tj ET "
      "BT /F1 12 Tf 116.892 700 Td (\xEAtres) Tj ET";
  const std::string tous = "Tous les \xC3\xAAtres humains naissent libres";
  struct Case {
    const char* name;
    std::string content;
    std::vector<std::string> expected;
  } cases[] = {
      {"TJ gaps of 0.12 em", adjusted(120), {tous}},
      {"TJ gaps of 0.14 em", adjusted(140), {tous}},
      {"TJ gaps of 0.08 em", adjusted(80), {"Touslesêtreshumainsnaissentlibres"}},
      {"words placed 0.12 em apart", placed, {"Tous les \xC3\xAAtres"}},
  };
  testsupport::ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = Put(dir, "justified.pdf", OnePage(c.content));
    EXPECT_EQ(TheirLines(file), c.expected);
    EXPECT_EQ(OurLines(file), c.expected);
  }
}

TEST(PageTextPeerLines, GlyphsWithoutUnicodeGiveNoControlCharacters) {
  REQUIRE_PROGRAM("pdftotext");
  // A symbolic TrueType font without encoding or ToUnicode, not embedded:
  // its codes 1 to 5 name no character. pdftotext gives nothing for them,
  // the engine U+FFFD; the words are the same. A ToUnicode entry that maps
  // a code to a tab is a blank between words.
  const std::string font =
      "<< /Type /Font /Subtype /TrueType /BaseFont /Unnamed /FirstChar 1 /LastChar 5 /Widths [500 500 500 500 500] "
      "/FontDescriptor 7 0 R >>";
  const std::string descriptor =
      Obj(7, "<< /Type /FontDescriptor /FontName /Unnamed /Flags 4 /FontBBox [0 0 1000 1000] /ItalicAngle 0 "
             "/Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 >>");
  const std::string tab = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 8 0 R >>";
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /T def 1 begincodespacerange <00> <FF> "
      "endcodespacerange 3 beginbfchar <25> <0009> <61> <0061> <62> <0062> endbfchar endcmap CMapName currentdict "
      "/CMap defineresource pop end end";
  struct Case {
    const char* name;
    std::string content, secondFont;
    std::vector<std::string> more;
    std::string words;
  } cases[] = {
      {"no mapping", "BT /F1 12 Tf 72 700 Td (Before ) Tj /F2 12 Tf <0102030405> Tj /F1 12 Tf ( after) Tj ET", font,
       {descriptor}, "Before after"},
      {"a tab for a blank", "BT /F2 12 Tf 72 700 Td (a%b) Tj ET", tab, {StreamObj(8, "", cmap)}, "a b"},
  };
  testsupport::ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = Put(dir, "unmapped.pdf", OnePage(c.content, c.secondFont, c.more));
    const auto poppler = testsupport::RunOracle({"pdftotext", "-q", file, "-"}, {}, 30);
    EXPECT_EQ(JoinedWords(poppler.out), c.words);
    TCorvanPDFLibrary1111 engine;
    ASSERT_EQ(engine.OpenDocumentFile(Wide(file), u""), 1);
    const std::u16string text = engine.ExtractPageText(8);
    EXPECT_EQ(JoinedWords(Utf16ToUtf8(text)), c.words);
    for (char16_t ch : text) EXPECT_TRUE(ch >= u' ' || ch == u'\r' || ch == u'\n') << static_cast<int>(ch);
  }
}

TEST(PageTextPeerLines, RightToLeftRunsComeInReadingOrder) {
  REQUIRE_PROGRAM("pdftotext");
  // A composite font whose ToUnicode names Hebrew letters (the program is
  // not embedded: the text needs none); its glyphs stand on the page left
  // to right, so a line is shown from its last letter to its first.
  const std::u16string letters = u"\u05E9\u05DC\u05D5\u05DD \u05E2ABC12";  // the codes 1 to 11
  std::string map;
  for (size_t k = 0; k < letters.size(); ++k) {
    char entry[32];
    std::snprintf(entry, sizeof entry, "<%04zX> <%04X>\n", k + 1, static_cast<unsigned>(letters[k]));
    map += entry;
  }
  const std::string cmap = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /H def "
                           "1 begincodespacerange <0000> <FFFF> endcodespacerange " +
                           std::to_string(letters.size()) + " beginbfchar\n" + map +
                           "endbfchar endcmap CMapName currentdict /CMap defineresource pop end end";
  const std::string font = "<< /Type /Font /Subtype /Type0 /BaseFont /DejaVuSans /Encoding /Identity-H "
                           "/DescendantFonts [7 0 R] /ToUnicode 8 0 R >>";
  const std::vector<std::string> more = {
      Obj(7, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /DejaVuSans /CIDSystemInfo << /Registry (Adobe) "
             "/Ordering (Identity) /Supplement 0 >> /DW 600 /CIDToGIDMap /Identity >>"),
      StreamObj(8, "", cmap)};
  // Codes in the order the glyphs stand, left to right.
  const auto shown = [&](const std::u16string& visual) {
    std::string hex = "<";
    for (char16_t c : visual) {
      char code[8];
      std::snprintf(code, sizeof code, "%04zX", letters.find(c) + 1);
      hex += code;
    }
    return "BT /F2 24 Tf 72 700 Td " + hex + "> Tj ET";
  };
  struct Case {
    const char* name;
    std::u16string visual;
    std::string logical, theirs;
  } cases[] = {
      // "shalom olam": the second word stands leftmost.
      {"Hebrew words", u"\u05DD\u05DC\u05D5\u05E2 \u05DD\u05D5\u05DC\u05E9",
       "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D",
       "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D"},
      // A Latin word with a number after it keeps its own order (pdftotext
      // gives the same but for the blank after the number).
      {"Latin and digits inside", u"\u05DD\u05DC\u05D5\u05E2 ABC 12 \u05DD\u05D5\u05DC\u05E9",
       "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D ABC 12 \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D",
       "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D ABC 12\xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D"},
  };
  testsupport::ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = Put(dir, "hebrew.pdf", OnePage(shown(c.visual), font, more));
    EXPECT_EQ(TheirLines(file), std::vector<std::string>{c.theirs});
    EXPECT_EQ(OurLines(file), std::vector<std::string>{c.logical});
    // The layout text and the simple extractor give the same order, and so
    // does the listing's text field.
    TCorvanPDFLibrary1111 engine;
    ASSERT_EQ(engine.OpenDocumentFile(Wide(file), u""), 1);
    for (int32_t type : {0, 2, 5, 7}) {
      SCOPED_TRACE(type);
      const std::vector<std::string> lines = Lines(engine.ExtractPageText(type));
      ASSERT_FALSE(lines.empty());
      if (type == 0 || type == 7) EXPECT_EQ(lines, std::vector<std::string>{c.logical});
      else EXPECT_NE(lines[0].find("\"" + c.logical + "\""), std::string::npos) << lines[0];
    }
  }
}
