// Words of page text through the engine interface where pdftotext (and
// mutool) place them: the strings of a Type 3 font whose glyph space is not
// a thousandth of text space, followed by strings shown without a new
// position; blanks that take no room on the page; labels set at one point
// on different baselines; the symbols of the AMS fonts, accents over their
// letters and glyphs that name no character.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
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

std::string Joined(const std::vector<std::string>& words) {
  std::string s;
  for (const std::string& w : words) s += (s.empty() ? "" : " ") + w;
  return s;
}

// A word of pdftotext -bbox: its box in points from the page's top left.
struct TBoxWord {
  std::string Text;
  double XMin = 0, YMin = 0, XMax = 0, YMax = 0;
};

std::vector<TBoxWord> TheirBoxes(const std::string& file) {
  const auto poppler = testsupport::RunOracle({"pdftotext", "-q", "-bbox", file, "-"}, {}, 30);
  EXPECT_EQ(poppler.exitCode, 0);
  std::vector<TBoxWord> words;
  const std::string& out = poppler.out;
  for (size_t at = out.find("<word "); at != std::string::npos; at = out.find("<word ", at + 1)) {
    TBoxWord w;
    const auto number = [&](const char* key) {
      const size_t k = out.find(key, at);
      return k == std::string::npos ? 0.0 : std::strtod(out.c_str() + k + std::char_traits<char>::length(key), nullptr);
    };
    w.XMin = number("xMin=\""), w.YMin = number("yMin=\""), w.XMax = number("xMax=\""), w.YMax = number("yMax=\"");
    const size_t open = out.find('>', at), close = out.find("</word>", at);
    if (open == std::string::npos || close == std::string::npos) break;
    w.Text = out.substr(open + 1, close - open - 1);
    words.push_back(w);
  }
  return words;
}

// The numbers of a listing line (types 2 and 3), in order, up to its quoted
// text.
std::vector<double> ListingNumbers(const std::string& line) {
  std::vector<double> numbers;
  size_t at = 0;
  // Type 3 starts with the quoted font name.
  if (!line.empty() && line[0] == '"') at = line.find('"', 1) + 2;
  while (at < line.size() && line[at] != '"') {
    if (line[at] == '#') {
      at = line.find(',', at) + 1;
      continue;
    }
    char* end = nullptr;
    numbers.push_back(std::strtod(line.c_str() + at, &end));
    at = static_cast<size_t>(end - line.c_str()) + 1;
  }
  return numbers;
}

std::string ListingText(const std::string& line) {
  const size_t close = line.rfind('"');
  const size_t open = close == std::string::npos || close == 0 ? std::string::npos : line.rfind('"', close - 1);
  return open == std::string::npos ? std::string() : line.substr(open + 1, close - open - 1);
}

// A Type 3 font whose glyph space is a hundredth of text space: every glyph
// a box 50 units wide (half the size), codes a to h.
std::string Type3Boxes() {
  return "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 50 70] /FontMatrix [0.01 0 0 0.01 0 0] /CharProcs 7 0 R "
         "/Encoding << /Type /Encoding /Differences [97 /a /b /c /d /e /f /g /h] >> /FirstChar 97 /LastChar 104 "
         "/Widths [50 50 50 50 50 50 50 50] /Resources << >> >>";
}

std::vector<std::string> Type3BoxObjects() {
  return {Obj(7, "<< /a 8 0 R /b 8 0 R /c 8 0 R /d 8 0 R /e 8 0 R /f 8 0 R /g 8 0 R /h 8 0 R >>"),
          StreamObj(8, "", "50 0 0 0 45 70 d1 5 0 40 70 re f")};
}

}  // namespace

TEST(PageTextPeerWords, Type3StringsStandWhereTheyAreDrawn) {
  REQUIRE_PROGRAM("pdftotext");
  // Ten points: a glyph advances 5 points. "ab", a kerned gap of one em, "cd";
  // then "ef" and a kerned "gh" without a new position, as a table of
  // contents sets its leaders and page numbers. A gap of the font size
  // parts columns, half of it words.
  const std::string content =
      "BT /F2 10 Tf 72 700 Td [(ab)-1000(cd)]TJ (ef) Tj [-500(gh)] TJ ET "
      "BT /F1 10 Tf 72 650 Td (after) Tj ET";
  testsupport::ScratchDir dir;
  const std::string file = Put(dir, "type3.pdf", OnePage(content, Type3Boxes(), Type3BoxObjects()));
  const std::vector<TBoxWord> theirs = TheirBoxes(file);
  ASSERT_EQ(theirs.size(), 4u);
  EXPECT_EQ(theirs[0].Text, "ab");
  EXPECT_EQ(theirs[1].Text, "cdef");
  EXPECT_EQ(theirs[2].Text, "gh");
  EXPECT_NEAR(theirs[2].XMin, 117, 0.01);
  EXPECT_EQ(TheirLines(file), (std::vector<std::string>{"ab", "cdef gh", "after"}));

  TOrvelPDF engine;
  ASSERT_EQ(engine.OpenDocumentFile(Wide(file), u""), 1);
  // Whole-page text, plain and laid out (the layout keeps the two columns
  // on one row).
  EXPECT_EQ(Lines(Utf16ToUtf8(engine.ExtractPageText(8))), (std::vector<std::string>{"ab", "cdef gh", "after"}));
  EXPECT_EQ(Lines(Utf16ToUtf8(engine.ExtractPageText(7))), (std::vector<std::string>{"ab cdef gh", "after"}));
  EXPECT_EQ(Lines(Utf16ToUtf8(engine.ReadFilePageText(Wide(file), u"", 1, 8))),
            (std::vector<std::string>{"ab", "cdef gh", "after"}));
  // The funnel's listing: each word's box across the page as pdftotext's.
  const std::vector<std::string> listing = Lines(Utf16ToUtf8(engine.ExtractPageText(4)));
  std::vector<TBoxWord> ours;
  for (const std::string& line : listing) {
    const std::vector<double> n = ListingNumbers(line);
    ASSERT_GE(n.size(), 9u) << line;
    ours.push_back({ListingText(line), n[1], 0, n[3], 0});
  }
  ASSERT_EQ(ours.size(), 4u);
  for (size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(theirs[k].Text);
    EXPECT_EQ(ours[k].Text, theirs[k].Text);
    EXPECT_NEAR(ours[k].XMin, theirs[k].XMin, 0.5);
    EXPECT_NEAR(ours[k].XMax, theirs[k].XMax, 0.5);
  }
  // The simple extractor's listing: one line per shown string, at the
  // position where that string starts.
  const std::vector<std::string> simple = Lines(Utf16ToUtf8(engine.ExtractPageText(2)));
  ASSERT_EQ(simple.size(), 4u);
  const double starts[] = {72, 102, 112};
  for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(ListingNumbers(simple[k]).at(0), starts[k], 0.5) << simple[k];
  // A frame drawn around each word, and around all of them, copies exactly
  // those words.
  engine.SelectUnitSystem(0);
  engine.SelectOriginCorner(1);
  for (const TBoxWord& w : theirs) {
    SCOPED_TRACE(w.Text);
    ASSERT_EQ(engine.SetTextCaptureArea(w.XMin - 1, w.YMin - 1, w.XMax - w.XMin + 2, w.YMax - w.YMin + 2), 1);
    EXPECT_EQ(Lines(Utf16ToUtf8(engine.ExtractPageText(8))), std::vector<std::string>{w.Text});
  }
  ASSERT_EQ(engine.SetTextCaptureArea(60, 80, 200, 30), 1);
  EXPECT_EQ(Lines(Utf16ToUtf8(engine.ExtractPageText(8))), (std::vector<std::string>{"ab", "cdef gh"}));
}

TEST(PageTextPeerWords, BlanksWithoutRoomDoNotSplitWords) {
  REQUIRE_PROGRAM("pdftotext");
  // Helvetica 12: a blank is 3.336 points wide, "fi" 6 points.
  const std::string ligature =
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Type /Encoding /BaseEncoding "
      "/WinAnsiEncoding /Differences [1 /fi] >> >>";
  struct Case {
    const char* name;
    std::string content;
    std::vector<std::string> expected;
  } cases[] = {
      // An invisible blank between the pieces of a word, the piece after
      // it drawn back over it.
      {"invisible blank kerned over",
       "BT /F1 12 Tf 72 700 Td (r) Tj 3 Tr ( ) Tj 0 Tr [278 (epresent)] TJ 3 Tr ( ) Tj 0 Tr (the) Tj ET",
       {"represent the"}},
      // The blank drawn back over the ligature before it.
      {"blank over a ligature", "BT /F2 12 Tf 72 700 Td [(Of\\001) 278 ( ) (cers of) 278 ( ) (\\001ce)] TJ ET",
       {"Officers office"}},
      // Blanks that take their room stay, also kerned tightly (a number
      // of a table of contents, the next piece set over its blank).
      {"blanks with room",
       "BT /F1 12 Tf 72 700 Td (two) Tj 3 Tr ( ) Tj 0 Tr (words) Tj [( ) (and) 100 ( ) (more)] TJ ET",
       {"two words and more"}},
      {"blank kerned tightly", "BT /F1 12 Tf 72 700 Td (1.3.2.1 ) Tj ET BT /F1 12 Tf 116.39 700 Td (VistA) Tj ET",
       {"1.3.2.1 VistA"}},
  };
  testsupport::ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = Put(dir, "blanks.pdf", OnePage(c.content, ligature));
    EXPECT_EQ(TheirLines(file), c.expected);
    TOrvelPDF engine;
    ASSERT_EQ(engine.OpenDocumentFile(Wide(file), u""), 1);
    for (int32_t type : {8, 7}) {
      SCOPED_TRACE(type);
      EXPECT_EQ(Lines(Utf16ToUtf8(engine.ExtractPageText(type))), c.expected);
    }
  }
}

TEST(PageTextPeerWords, LabelsOnOtherBaselinesAreOtherLines) {
  REQUIRE_PROGRAM("pdftotext");
  // Labels set at one point with different alignments: the second starts
  // where the first ends, its baseline a little more than half the size
  // lower or higher, so that the boxes still overlap. pdftotext reads them
  // as two lines from half the size on (mutool joins them still). Helvetica
  // 12: "(left)" is 24 points wide, "and line2" 48.696.
  struct Case {
    const char* name;
    std::string content;
    std::vector<std::string> expected;
  } cases[] = {
      {"lower", "BT /F1 12 Tf 100 700 Td (\\(left\\)) Tj ET BT /F1 12 Tf 124 693.5 Td (w,h) Tj ET", {"(left)", "w,h"}},
      {"higher", "BT /F1 12 Tf 100 700 Td (and line2) Tj ET BT /F1 12 Tf 148.696 706.5 Td (and line2) Tj ET",
       {"and line2", "and line2"}},
      // Less than half the size: one line, as an index or a logo's letter.
      {"a third lower", "BT /F1 12 Tf 100 700 Td (and line2) Tj ET BT /F1 12 Tf 148.696 696 Td (and line2) Tj ET",
       {"and line2and line2"}},
  };
  testsupport::ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = Put(dir, "labels.pdf", OnePage(c.content));
    std::vector<std::string> theirs = TheirLines(file);
    std::sort(theirs.begin(), theirs.end());
    EXPECT_EQ(theirs, c.expected);
    TOrvelPDF engine;
    ASSERT_EQ(engine.OpenDocumentFile(Wide(file), u""), 1);
    for (int32_t type : {8, 7}) {
      SCOPED_TRACE(type);
      std::vector<std::string> ours = Lines(Utf16ToUtf8(engine.ExtractPageText(type)));
      std::sort(ours.begin(), ours.end());
      EXPECT_EQ(ours, c.expected);
    }
  }
}

TEST(PageTextPeerWords, SymbolsAccentsAndGlyphsWithoutCharacters) {
  REQUIRE_PROGRAM("pdftotext");
  REQUIRE_PROGRAM("mutool");
  // An AMS symbol font without ToUnicode whose glyph names stand at the
  // codes of ASCII characters: "greaterorequalslant" at ">".
  const std::string ams =
      "<< /Type /Font /Subtype /Type1 /BaseFont /MSAM10 /FirstChar 54 /LastChar 62 /Widths [778 778 778 778 778 "
      "778 778 778 778] /Encoding << /Type /Encoding /Differences [54 /lessorequalslant 62 /greaterorequalslant] >> >>";
  testsupport::ScratchDir dir;
  {
    const std::string file =
        Put(dir, "ams.pdf", OnePage("BT /F1 12 Tf 72 700 Td (n ) Tj /F2 12 Tf (>) Tj /F1 12 Tf ( 1 and m ) Tj "
                                    "/F2 12 Tf (6) Tj /F1 12 Tf ( 2) Tj ET",
                                    ams));
    const std::vector<std::string> expected = {"n \xE2\xA9\xBE 1 and m \xE2\xA9\xBD 2"};
    EXPECT_EQ(TheirLines(file), expected);
    EXPECT_EQ(MutoolLines(file), expected);
    TOrvelPDF engine;
    ASSERT_EQ(engine.OpenDocumentFile(Wide(file), u""), 1);
    for (int32_t type : {8, 7, 0}) EXPECT_EQ(Lines(Utf16ToUtf8(engine.ExtractPageText(type))), expected) << type;
  }
  {
    // More names of the two AMS fonts, one per line, as mutool reads them.
    const char* names[] = {"lessorsimilar", "greaterorsimilar", "measuredangle", "squaresolid", "square",
                           "maltesecross",  "trianglesolid",    "notlessequal"};
    std::string differences = "[65", widths, content = "BT /F1 12 Tf 72 700 Td 14 TL";
    for (size_t k = 0; k < std::size(names); ++k) {
      differences += std::string(" /") + names[k];
      widths += " 778";
      content += std::string(" (") + names[k] + " ) Tj /F2 12 Tf (" + static_cast<char>('A' + k) + ") Tj /F1 12 Tf T*";
    }
    const std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /MSBM10 /FirstChar 65 /LastChar " +
                             std::to_string(65 + std::size(names) - 1) + " /Widths [" + widths +
                             "] /Encoding << /Type /Encoding /Differences " + differences + "] >> >>";
    const std::string file = Put(dir, "amsnames.pdf", OnePage(content + " ET", font));
    TOrvelPDF engine;
    ASSERT_EQ(engine.OpenDocumentFile(Wide(file), u""), 1);
    EXPECT_EQ(Lines(Utf16ToUtf8(engine.ExtractPageText(8))), MutoolLines(file));
  }
  {
    // A grave accent kerned back over its letter, as acute and circumflex
    // are: one accented letter.
    const std::string file = Put(
        dir, "grave.pdf",
        OnePage("BT /F1 12 Tf 72 700 Td (voil) Tj [(`) 444 (a) ( et d) (\\264) 444 (e) (j) (\\210) 444 (a)] TJ ET"));
    // pdftotext writes each letter and its accent as two characters.
    EXPECT_EQ(TheirLines(file), std::vector<std::string>{"voila\xCC\x80 et de\xCC\x81ja\xCC\x82"});
    const std::vector<std::string> expected = {"voil\xC3\xA0 et d\xC3\xA9j\xC3\xA2"};
    TOrvelPDF engine;
    ASSERT_EQ(engine.OpenDocumentFile(Wide(file), u""), 1);
    for (int32_t type : {8, 7}) EXPECT_EQ(Lines(Utf16ToUtf8(engine.ExtractPageText(type))), expected) << type;
  }
  {
    // Glyphs whose names map to no character, at codes below the blank (a
    // circle font's arcs): a line of them is no text, and between words
    // they part them by the room they take.
    const std::string circles =
        "<< /Type /Font /Subtype /Type1 /BaseFont /LCIRCLE10 /FirstChar 1 /LastChar 4 /Widths [250 250 250 250] "
        "/Encoding << /Type /Encoding /Differences [1 /arcone /arctwo /arcthree /arcfour] >> >>";
    const std::string file =
        Put(dir, "circles.pdf",
            OnePage("BT /F2 12 Tf 72 700 Td <01020304> Tj ET BT /F1 12 Tf 72 650 Td (left) Tj /F2 12 Tf <0102> Tj "
                    "/F1 12 Tf (right) Tj ET",
                    circles));
    // pdftotext gives the codes as control characters: no words.
    auto poppler = testsupport::RunOracle({"pdftotext", "-q", file, "-"}, {}, 30);
    for (char& c : poppler.out)
      if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    EXPECT_EQ(Joined(testsupport::Words(poppler.out)), "left right");
    TOrvelPDF engine;
    ASSERT_EQ(engine.OpenDocumentFile(Wide(file), u""), 1);
    for (int32_t type : {8, 7}) {
      SCOPED_TRACE(type);
      const std::u16string text = engine.ExtractPageText(type);
      EXPECT_EQ(Lines(Utf16ToUtf8(text)), std::vector<std::string>{"left right"});
      for (char16_t ch : text) EXPECT_TRUE((ch >= u' ' && ch != 0xFFFD) || ch == u'\r' || ch == u'\n') << int(ch);
    }
  }
}
