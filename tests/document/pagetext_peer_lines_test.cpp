// Lines of page text that the engine interface gives as pdftotext (and
// mutool) give them: words of a tightly justified line kept apart however
// the line was set, glyphs that no Unicode mapping names giving no text,
// right-to-left text in reading order in every text type, words kept whole
// across changes of font, colour and size, the characters of a capture
// area, spaces made by character spacing whatever sets the size, the
// symbols of TeX's fonts and ligatures known by their glyph names.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "CorvanPDFLibrary1111.h"
#include "Rtl.h"
#include "TestSupport.h"
#include "document_test_helpers.h"
#include "engine_test_helpers.h"
#include "pagetext_peers.h"

using doctest::MakePdf;
using doctest::Obj;
using doctest::StreamObj;
using enginetest::Put;
using enginetest::Wide;
using peertext::Lines;
using peertext::MutoolLines;
using peertext::OnePage;
using peertext::TheirLines;

namespace {

const char* const kTimes = "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding >>";

// The words of a text, U+FFFD (a character no mapping names) counting as a
// blank between them, joined by single blanks.
std::string JoinedWords(std::string text) {
  for (size_t at = text.find("\xEF\xBF\xBD"); at != std::string::npos; at = text.find("\xEF\xBF\xBD", at))
    text.replace(at, 3, " ");
  std::string joined;
  for (const std::string& w : testsupport::Words(text)) joined += (joined.empty() ? "" : " ") + w;
  return joined;
}

// The page's lines of a text type through the engine interface: the open
// document's page text, which the page read straight from the file gives
// as well.
std::vector<std::string> OurLines(const std::string& file, int32_t type = 8) {
  TCorvanPDFLibrary1111 engine;
  if (engine.OpenDocumentFile(Wide(file), u"") != 1) return {"<not opened>"};
  const std::u16string text = engine.ExtractPageText(type);
  EXPECT_EQ(engine.ReadFilePageText(Wide(file), u"", 1, type), text);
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

TEST(PageTextPeerLines, WordsStayWholeAcrossFontColourAndSize) {
  REQUIRE_PROGRAM("pdftotext");
  REQUIRE_PROGRAM("mutool");
  struct Case {
    const char* name;
    std::string content;
    std::vector<std::string> expected;
  } cases[] = {
      {"two fonts", "BT /F1 12 Tf 72 700 Td (ab) Tj /F2 12 Tf (cd) Tj ET", {"abcd"}},
      {"small capitals", "BT /F2 12 Tf 72 700 Td (T) Tj /F2 9.6 Tf (HE ) Tj /F2 12 Tf (T) Tj /F2 9.6 Tf (ITLE) Tj ET",
       {"THE TITLE"}},
      {"small capitals by the text matrix",
       "BT /F2 1 Tf 12 0 0 12 72 700 Tm (T) Tj 9.6 0 0 9.6 79.33 700 Tm (HE) Tj ET", {"THE"}},
      {"coloured code", "BT /F1 12 Tf 72 700 Td 0 0 1 rg (int) Tj 0 g ( x = ) Tj 1 0 0 rg (42) Tj 0 g (;) Tj ET",
       {"int x = 42;"}},
      {"linked page numbers",
       "BT /F2 12 Tf 72 700 Td (see pages ) Tj 0 0 1 rg (12) Tj 0 g (, ) Tj 0 0 1 rg (15) Tj 0 g ( and ) Tj "
       "0 0 1 rg (189) Tj 0 g (.) Tj ET",
       {"see pages 12, 15 and 189."}},
      {"raised index", "BT /F2 12 Tf 72 700 Td (E = mc) Tj /F2 8 Tf 4 Ts (2) Tj /F2 12 Tf 0 Ts ( holds) Tj ET",
       {"E = mc2 holds"}},
      {"lowered index",
       "BT /F2 12 Tf 72 700 Td (water is H) Tj /F2 8 Tf -3 Ts (2) Tj /F2 12 Tf 0 Ts (O here) Tj ET",
       {"water is H2O here"}},
      {"digit groups", "BT /F1 12 Tf 72 700 Td (costs 4) Tj /F2 12 Tf (,) Tj /F1 12 Tf (000 now) Tj ET",
       {"costs 4,000 now"}},
      {"two lines", "BT /F1 12 Tf 72 700 Td (first) Tj /F2 12 Tf 0 -14 Td (second) Tj ET", {"first", "second"}},
  };
  testsupport::ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = Put(dir, "runs.pdf", OnePage(c.content, kTimes));
    EXPECT_EQ(TheirLines(file), c.expected);
    EXPECT_EQ(MutoolLines(file), c.expected);
    EXPECT_EQ(OurLines(file, 8), c.expected);
    EXPECT_EQ(OurLines(file, 7), c.expected);
  }
  // The listings keep one entry per run of font.
  const std::string file = Put(dir, "runs.pdf", OnePage(cases[0].content, kTimes));
  for (int32_t type : {3, 4, 5}) {
    SCOPED_TRACE(type);
    const std::vector<std::string> listing = OurLines(file, type);
    ASSERT_EQ(listing.size(), type == 5 ? 4u : 2u);
    EXPECT_EQ(listing[0].substr(listing[0].size() - 5), ",\"ab\"");
    EXPECT_EQ(listing[type == 5 ? 2 : 1].substr(listing[type == 5 ? 2 : 1].size() - 5), ",\"cd\"");
  }
}

TEST(PageTextPeerLines, CaptureAreaTakesTheWordsMostlyInside) {
  REQUIRE_PROGRAM("pdftotext");
  using testsupport::RunOracle;
  using testsupport::Words;
  // Three rows of Helvetica 12 on baselines 700, 686 and 672. The frame's
  // top edge lies a point below the first baseline, across the descenders
  // of the first row only; its left edge runs through "alpha", leaving
  // less than a third of it inside, its right edge through "gamma", leaving
  // more than two thirds inside, and its bottom edge a point above the
  // third baseline. The copy takes the words of which at least half the
  // box (pdftotext's word boxes) lies inside, whole, on the page upright
  // and turned.
  const std::string content =
      "BT /F1 12 Tf 100 700 Td (alpha beta gamma delta) Tj 0 -14 Td (alpha beta gamma delta) Tj "
      "0 -14 Td (alpha beta gamma delta) Tj ET";
  const double left = 120.5, right = 189, top = 699, bottom = 671;
  testsupport::ScratchDir dir;
  // pdftotext's words of the upright page with the share of their box
  // inside the frame.
  const std::string upright = Put(dir, "upright.pdf", OnePage(content));
  const auto listing = RunOracle({"pdftotext", "-bbox", upright, "-"});
  ASSERT_EQ(listing.exitCode, 0) << listing.err;
  std::vector<std::string> expected;
  int cut = 0;
  for (size_t at = listing.out.find("<word "); at != std::string::npos; at = listing.out.find("<word ", at + 1)) {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    char word[64] = {};
    ASSERT_EQ(std::sscanf(listing.out.c_str() + at, "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\">%63[^<]",
                          &x0, &y0, &x1, &y1, word),
              5);
    // Up the page, as the frame is given.
    const double b0 = 792 - y1, b1 = 792 - y0;
    const double w = std::max(0.0, std::min(x1, right) - std::max(x0, left));
    const double h = std::max(0.0, std::min(b1, top) - std::max(b0, bottom));
    const double share = w * h / ((x1 - x0) * (b1 - b0));
    // No word lies so near half inside that the boxes' fine differences
    // could decide it.
    EXPECT_TRUE(share < 0.4 || share > 0.6) << word << " " << share;
    if (share > 0 && share < 1) ++cut;
    if (share >= 0.5) expected.push_back(word);
  }
  EXPECT_GE(cut, 8);
  EXPECT_EQ(expected, Words("beta gamma beta gamma"));
  for (int rotate : {0, 90, 180, 270}) {
    SCOPED_TRACE(rotate);
    const std::string file = Put(dir, "rows.pdf", OnePage(content, "", {}, "/Rotate " + std::to_string(rotate)));
    // The frame on the page as shown, from its top-left corner.
    double x0 = left, y0 = 792 - top, x1 = right, y1 = 792 - bottom;
    if (rotate == 90) x0 = bottom, y0 = left, x1 = top, y1 = right;
    if (rotate == 180) x0 = 612 - right, y0 = bottom, x1 = 612 - left, y1 = top;
    if (rotate == 270) x0 = 792 - top, y0 = 612 - right, x1 = 792 - bottom, y1 = 612 - left;
    TCorvanPDFLibrary1111 engine;
    ASSERT_EQ(engine.OpenDocumentFile(Wide(file), u""), 1);
    engine.SelectUnitSystem(0);
    engine.SelectOriginCorner(1);
    ASSERT_EQ(engine.SetTextCaptureArea(x0, y0, x1 - x0, y1 - y0), 1);
    EXPECT_EQ(Lines(engine.ExtractPageText(8)), (std::vector<std::string>{"beta gamma", "beta gamma"}));
    EXPECT_EQ(Words(Utf16ToUtf8(engine.ExtractPageText(7))), expected);
    // The listing keeps the characters whose middle lies inside.
    const std::string listed = Utf16ToUtf8(engine.ExtractPageText(3));
    EXPECT_NE(listed.find("\"a beta gamm\""), std::string::npos) << listed;
  }
}

TEST(PageTextPeerLines, CharacterSpacingMakesSpacesWhateverSetsTheSize) {
  REQUIRE_PROGRAM("pdftotext");
  REQUIRE_PROGRAM("mutool");
  // 3 points of character spacing after each character of "75,", the size
  // set by Tf or by the text matrix with a size of 1.
  const std::string cases[] = {
      "BT /F1 12 Tf 72 700 Td 3 Tc (75,) Tj 0 Tc (255) Tj ET",
      "BT /F1 1 Tf 12 0 0 12 72 700 Tm 0.25 Tc (75,) Tj 0 Tc (255) Tj ET",
      "BT /F1 1 Tf 0.5 0 0 0.5 0 0 cm 24 0 0 24 144 1400 Tm 0.25 Tc (75,) Tj 0 Tc (255) Tj ET",
  };
  testsupport::ScratchDir dir;
  for (const std::string& content : cases) {
    SCOPED_TRACE(content);
    const std::string file = Put(dir, "spacing.pdf", OnePage(content));
    const std::vector<std::string> expected = {"7 5 , 255"};
    EXPECT_EQ(TheirLines(file), expected);
    EXPECT_EQ(testsupport::Words(MutoolLines(file).at(0)), testsupport::Words(expected[0]));
    EXPECT_EQ(OurLines(file), expected);
  }
}

TEST(PageTextPeerLines, TeXSymbolNamesAndLigatureNames) {
  REQUIRE_PROGRAM("pdftotext");
  REQUIRE_PROGRAM("mutool");
  // Codes 1 to 5 named by /Differences: TeX's angle brackets and three
  // ligatures. F2 maps code A to U+FB01 by its ToUnicode map, which stays.
  const std::string f1 =
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Type /Encoding /BaseEncoding "
      "/WinAnsiEncoding /Differences [1 /angbracketleft /angbracketright /fi /fl /ffi] >> >>";
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /T def 1 begincodespacerange <00> <FF> "
      "endcodespacerange 2 beginbfchar <41> <FB01> <42> <0061> endbfchar endcmap CMapName currentdict /CMap "
      "defineresource pop end end";
  const std::string content =
      "BT /F1 12 Tf 72 700 Td <01> Tj (x) Tj <02> Tj ( ) Tj <03> Tj (nd the ) Tj <04> Tj (ow ) Tj <05> Tj (ce) Tj ET "
      "BT /F2 12 Tf 72 650 Td (AB) Tj ET";
  testsupport::ScratchDir dir;
  const std::string pdf = MakePdf({Obj(1, "<< /Type /Catalog /Pages 2 0 R >>"),
                                   Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"),
                                   Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font "
                                          "<< /F1 5 0 R /F2 6 0 R >> >> /Contents 4 0 R >>"),
                                   StreamObj(4, "", content), Obj(5, f1),
                                   Obj(6, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 7 0 R >>"),
                                   StreamObj(7, "", cmap)})
                            .bytes;
  const std::string file = Put(dir, "names.pdf", pdf);
  // mutool names the brackets (pdftotext gives control characters); both
  // write the ligatures as letters; pdftotext keeps what the ToUnicode map
  // says.
  EXPECT_EQ(MutoolLines(file).at(0), "\xE2\x9F\xA8x\xE2\x9F\xA9 find the flow ffice");
  std::vector<std::string> theirs = TheirLines(file);
  ASSERT_EQ(theirs.size(), 2u);
  EXPECT_EQ(theirs[0], "\x01x\x02 find the flow ffice");
  EXPECT_EQ(theirs[1], "\xEF\xAC\x81" "a");
  EXPECT_EQ(OurLines(file), (std::vector<std::string>{"\xE2\x9F\xA8x\xE2\x9F\xA9 find the flow ffice",
                                                      "\xEF\xAC\x81" "a"}));
}
