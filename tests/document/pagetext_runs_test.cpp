// Page text through the engine interface as pdftotext and mutool give it:
// words kept whole across changes of font, colour and size, the characters
// of a capture area, spaces made by character spacing whatever sets the
// size, the symbols of TeX's fonts and ligatures known by their glyph
// names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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

// One page of 612 x 792 points showing content with F1 (Helvetica) and F2
// (Times-Roman), or the fonts given.
std::string OnePage(const std::string& content, const std::string& pageEntries = "",
                    const std::string& f1 = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding "
                                            "/WinAnsiEncoding >>",
                    const std::vector<std::string>& more = {}) {
  std::vector<std::string> objects = {
      Obj(1, "<< /Type /Catalog /Pages 2 0 R >>"), Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"),
      Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + pageEntries +
                 " /Resources << /Font << /F1 5 0 R /F2 6 0 R >> >> /Contents 4 0 R >>"),
      StreamObj(4, "", content), Obj(5, f1),
      Obj(6, "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding >>")};
  objects.insert(objects.end(), more.begin(), more.end());
  return MakePdf(objects).bytes;
}

// The text's lines with runs of blanks folded and empty lines left out.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  const auto flush = [&] {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    if (!line.empty()) lines.push_back(line);
    line.clear();
  };
  for (char c : text) {
    if (c == '\n' || c == '\r' || c == '\f') {
      flush();
    } else if (c != ' ' || (!line.empty() && line.back() != ' ')) {
      line += c;
    }
  }
  flush();
  return lines;
}

std::vector<std::string> PopplerLines(const std::string& file, const std::vector<std::string>& options = {}) {
  std::vector<std::string> argv = {"pdftotext", "-q"};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.insert(argv.end(), {file, "-"});
  const auto result = testsupport::RunOracle(argv, {}, 30);
  EXPECT_EQ(result.exitCode, 0);
  return Lines(result.out);
}

std::vector<std::string> MutoolLines(const std::string& file) {
  const auto result = testsupport::RunOracle({"mutool", "draw", "-q", "-F", "txt", "-o", "-", file, "1"}, {}, 30);
  EXPECT_EQ(result.exitCode, 0);
  return Lines(result.out);
}

// The lines of the page's text of a type, from the open document; the page
// read straight from the file gives the same text.
std::vector<std::string> OurLines(const std::string& file, int32_t type = 8) {
  TCorvanPDFLibrary1111 engine;
  if (engine.OpenDocumentFile(Wide(file), u"") != 1) return {"<not opened>"};
  const std::u16string text = engine.ExtractPageText(type);
  EXPECT_EQ(engine.ReadFilePageText(Wide(file), u"", 1, type), text);
  return Lines(Utf16ToUtf8(text));
}

}  // namespace

TEST(PageTextRuns, WordsStayWholeAcrossFontColourAndSize) {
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
    const std::string file = Put(dir, "runs.pdf", OnePage(c.content));
    EXPECT_EQ(PopplerLines(file), c.expected);
    EXPECT_EQ(MutoolLines(file), c.expected);
    EXPECT_EQ(OurLines(file, 8), c.expected);
    EXPECT_EQ(OurLines(file, 7), c.expected);
  }
  // The listings keep one entry per run of font.
  const std::string file = Put(dir, "runs.pdf", OnePage(cases[0].content));
  for (int32_t type : {3, 4, 5}) {
    SCOPED_TRACE(type);
    const std::vector<std::string> listing = OurLines(file, type);
    ASSERT_EQ(listing.size(), type == 5 ? 4u : 2u);
    EXPECT_EQ(listing[0].substr(listing[0].size() - 5), ",\"ab\"");
    EXPECT_EQ(listing[type == 5 ? 2 : 1].substr(listing[type == 5 ? 2 : 1].size() - 5), ",\"cd\"");
  }
}

TEST(PageTextRuns, CaptureAreaTakesTheCharactersMostlyInside) {
  REQUIRE_PROGRAM("pdftotext");
  // Three rows of Helvetica 12 on baselines 700, 686 and 672. The frame's
  // top edge lies a point below the first baseline, across the descenders
  // of the first row only; its left edge cuts a tenth off the first letter
  // of each row, its right edge stops most of the way into a letter (the
  // first m of "gamma", 10 points wide, from x 172.72). pdftotext takes the
  // characters of the second and third rows from the first letter to that
  // m on the page upright or turned a quarter; turned further it keeps
  // only the letters wholly inside at the page's left and right edges
  // ("lpha beta ga"), while ours stays the same at every turn.
  const std::string content =
      "BT /F1 12 Tf 100 700 Td (alpha beta gamma delta) Tj 0 -14 Td (alpha beta gamma delta) Tj "
      "0 -14 Td (alpha beta gamma delta) Tj ET";
  const double left = 100.7, right = 181.3, top = 699, bottom = 660;
  testsupport::ScratchDir dir;
  for (int rotate : {0, 90, 180, 270}) {
    SCOPED_TRACE(rotate);
    const std::string file = Put(dir, "rows.pdf", OnePage(content, "/Rotate " + std::to_string(rotate)));
    // The frame on the page as shown, from its top-left corner.
    double x0 = left, y0 = 792 - top, x1 = right, y1 = 792 - bottom;
    if (rotate == 90) x0 = bottom, y0 = left, x1 = top, y1 = right;
    if (rotate == 180) x0 = 612 - right, y0 = bottom, x1 = 612 - left, y1 = top;
    if (rotate == 270) x0 = 792 - top, y0 = 612 - right, x1 = 792 - bottom, y1 = 612 - left;
    const auto tenths = [](double v) { return std::to_string(static_cast<int>(std::lround(v * 10))); };
    const std::vector<std::string> theirs = PopplerLines(
        file, {"-r", "720", "-x", tenths(x0), "-y", tenths(y0), "-W", tenths(x1 - x0), "-H", tenths(y1 - y0)});
    const std::vector<std::string> expected = {"alpha beta gam", "alpha beta gam"};
    const std::vector<std::string> cut = {"lpha beta ga", "lpha beta ga"};
    EXPECT_EQ(theirs, rotate < 180 ? expected : cut);
    TCorvanPDFLibrary1111 engine;
    ASSERT_EQ(engine.OpenDocumentFile(Wide(file), u""), 1);
    engine.SelectUnitSystem(0);
    engine.SelectOriginCorner(1);
    ASSERT_EQ(engine.SetTextCaptureArea(x0, y0, x1 - x0, y1 - y0), 1);
    EXPECT_EQ(Lines(Utf16ToUtf8(engine.ExtractPageText(8))), expected);
  }
}

TEST(PageTextRuns, CharacterSpacingMakesSpacesWhateverSetsTheSize) {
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
    EXPECT_EQ(PopplerLines(file), expected);
    EXPECT_EQ(testsupport::Words(MutoolLines(file).at(0)), testsupport::Words(expected[0]));
    EXPECT_EQ(OurLines(file), expected);
  }
}

TEST(PageTextRuns, TeXSymbolNamesAndLigatureNames) {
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
  std::vector<std::string> theirs = PopplerLines(file);
  ASSERT_EQ(theirs.size(), 2u);
  EXPECT_EQ(theirs[0], "\x01x\x02 find the flow ffice");
  EXPECT_EQ(theirs[1], "\xEF\xAC\x81" "a");
  EXPECT_EQ(OurLines(file), (std::vector<std::string>{"\xE2\x9F\xA8x\xE2\x9F\xA9 find the flow ffice",
                                                      "\xEF\xAC\x81" "a"}));
}
