// Loading the many fonts of a set of letters joined into one document
// through the engine interface: each letter brings its own font objects,
// but they share a few encodings, whose glyph names are read once each.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "CorvanPDFLibraryFontConst.h"
#include "Rtl.h"
#include "engine_test_helpers.h"

namespace {

using enginetest::Exported;
using enginetest::Put;
using enginetest::Wide;

constexpr int kLetters = 4;
constexpr int kFontsPerLetter = 12;

// The faces a letter uses, each a font object of its own on every page.
const char* const kFaces[] = {"Helvetica",       "Helvetica-Bold",        "Helvetica-Oblique", "Times-Roman",
                              "Times-Bold",      "Times-Italic",          "Courier",           "Courier-Bold",
                              "Courier-Oblique", "Helvetica-BoldOblique", "Times-BoldItalic",  "Courier-BoldOblique"};

// Three encodings among a letter's fonts: WinAnsi, WinAnsi with the
// quotes of the standard encoding in place, and the font's own.
std::string EncodingOf(int font) {
  switch (font % 3) {
    case 0: return " /Encoding /WinAnsiEncoding";
    case 1: return " /Encoding << /BaseEncoding /WinAnsiEncoding /Differences [39 /quoteright 96 /quoteleft] >>";
    default: return "";
  }
}

// kLetters pages of kFontsPerLetter fonts each, every font showing a line
// of its own that tells the letter and the font.
std::string Letters() {
  std::vector<std::string> objects;
  std::string kids;
  int next = 3;
  for (int letter = 1; letter <= kLetters; ++letter) {
    std::string fonts, content;
    for (int font = 0; font < kFontsPerLetter; ++font) {
      const int number = next++;
      objects.push_back(doctest::Obj(number, "<< /Type /Font /Subtype /Type1 /BaseFont /" +
                                                 std::string(kFaces[font]) + EncodingOf(font) + " >>"));
      fonts += "/F" + std::to_string(font) + " " + std::to_string(number) + " 0 R ";
      content += "BT /F" + std::to_string(font) + " 11 Tf 40 " + std::to_string(740 - 50 * font) +
                 " Td (Letter " + std::to_string(letter) + " line " + std::to_string(font + 1) +
                 ": it's a \\(caf\\351\\) order) Tj ET\n";
    }
    const int contents = next++;
    objects.push_back(doctest::StreamObj(contents, "", content));
    const int page = next++;
    objects.push_back(doctest::Obj(page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << " +
                                             fonts + ">> >> /Contents " + std::to_string(contents) + " 0 R >>"));
    kids += std::to_string(page) + " 0 R ";
  }
  objects.insert(objects.begin(), {doctest::Obj(1, "<< /Type /Catalog /Pages 2 0 R >>"),
                                   doctest::Obj(2, "<< /Type /Pages /Kids [" + kids + "] /Count " +
                                                       std::to_string(kLetters) + " >>")});
  return doctest::MakePdf(objects).bytes;
}

std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// Each letter is drawn and its text read through the engine interface as
// the program shows a page: the glyph names of the three encodings are
// looked up a few times in all, not once for each of the 48 fonts; every
// page is drawn as an engine of its own draws it alone, and its words are
// pdftotext's (the quotes and the accented letter come from the encodings).
TEST(EngineFontLoading, FontsSharingAnEncodingReadItsGlyphNamesOnce) {
  REQUIRE_PROGRAM("pdftotext");
  testsupport::ScratchDir dir;
  const std::string file = Put(dir, "letters.pdf", Letters());
  TOrvelPDF engine;
  ASSERT_EQ(engine.OpenDocumentFile(Wide(file), u""), 1);
  ASSERT_EQ(engine.GetPageTotal(), kLetters);
  const int64_t before = GlyphNameTablesLookedUp();
  std::vector<std::string> drawn, texts;
  for (int page = 1; page <= kLetters; ++page) {
    engine.SetCurrentPage(page);
    drawn.push_back(Exported(engine, 72, page, kExportBMP));
    texts.push_back(Utf16ToUtf8(engine.ExtractPageText(8)));
  }
  // Three encodings, each read once by the drawing and at most once more
  // by the text (against four for every font before).
  EXPECT_LE(GlyphNameTablesLookedUp() - before, 6) << "glyph name tables looked up for " << kLetters * kFontsPerLetter
                                                   << " fonts";
  for (int page = 1; page <= kLetters; ++page) {
    SCOPED_TRACE(page);
    TOrvelPDF alone;
    ASSERT_EQ(alone.OpenDocumentFile(Wide(file), u""), 1);
    alone.SetCurrentPage(page);
    EXPECT_TRUE(drawn[static_cast<size_t>(page - 1)] == Exported(alone, 72, page, kExportBMP));
    const auto peer = testsupport::RunOracle(
        {"pdftotext", "-q", "-enc", "UTF-8", "-f", std::to_string(page), "-l", std::to_string(page), file, "-"});
    ASSERT_EQ(peer.exitCode, 0);
    const std::vector<std::string> ours = Words(texts[static_cast<size_t>(page - 1)]), theirs = Words(peer.out);
    EXPECT_EQ(ours, theirs);
    EXPECT_NE(texts[static_cast<size_t>(page - 1)].find("it\xE2\x80\x99s a (caf\xC3\xA9)"), std::string::npos);
  }
}

}  // namespace
