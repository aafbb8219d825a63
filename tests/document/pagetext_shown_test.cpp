// The text of a page is the text a viewer shows: text hidden by optional
// content, lying wholly outside the page's box or outside the box of the form
// that draws it is left out, and the values that form fields draw are in.
// Read through the engine interface, from the open document and straight
// from the file, against pdftotext and mutool; a file the fast reader cannot
// read gives its text all the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "CorvanPDFLibrary1111.h"
#include "Rtl.h"
#include "TestSupport.h"
#include "document_test_helpers.h"

namespace {

using doctest::Obj;
using doctest::StreamObj;
using testsupport::RunOracle;
using testsupport::ScratchDir;
using testsupport::Words;

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

std::vector<std::string> Sorted(std::vector<std::string> words) {
  std::sort(words.begin(), words.end());
  return words;
}

std::string Put(const ScratchDir& dir, const std::string& name, const std::string& bytes) {
  testsupport::WriteFileBytes(dir / name, bytes);
  return (dir / name).string();
}

const char* const kHelvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";

// The words of page 1 by pdftotext and by mutool, in order of sorting.
std::vector<std::string> PopplerWords(const std::string& file) {
  const auto r = RunOracle({"pdftotext", "-q", "-f", "1", "-l", "1", file, "-"}, {}, 60);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return Sorted(Words(r.out));
}

std::vector<std::string> MutoolWords(const std::string& file) {
  const auto r = RunOracle({"mutool", "draw", "-q", "-F", "txt", "-o", "-", file, "1"}, {}, 60);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return Sorted(Words(r.out));
}

// Page 1's words in every way the program takes the whole page: the open
// document's types 7 and 8, and type 8 read straight from the file (with
// and without the document open).
void ExpectPageWords(const std::string& file, const std::vector<std::string>& expected) {
  {
    TCorvanPDFLibrary1111 straight;
    EXPECT_EQ(Sorted(Words(Utf16ToUtf8(straight.ReadFilePageText(Wide(file), u"", 1, 8)))), expected)
        << "straight from the file";
    EXPECT_EQ(straight.TakeLastError(), 0);
  }
  TCorvanPDFLibrary1111 engine;
  ASSERT_EQ(engine.OpenDocumentFile(Wide(file), u""), 1);
  for (int32_t type : {7, 8}) EXPECT_EQ(Sorted(Words(Utf16ToUtf8(engine.ExtractPageText(type)))), expected) << type;
  EXPECT_EQ(Sorted(Words(Utf16ToUtf8(engine.ReadFilePageText(Wide(file), u"", 1, 8)))), expected)
      << "straight from the open document's file";
  EXPECT_EQ(engine.TakeLastError(), 0);
}

}  // namespace

// A page whose text is partly hidden: a marked-content section of a group
// that is off, a form whose own group is off, a line above the page's box and
// a line its form's box clips away. pdftotext and mutool leave out the first
// three; both still give the clipped line, which their drawing leaves out as
// ours does: pdftoppm paints nothing where it would stand.
TEST(PageTextShown, TextTheDrawingLeavesOutIsLeftOut) {
  REQUIRE_PROGRAM("pdftotext");
  REQUIRE_PROGRAM("mutool");
  REQUIRE_PROGRAM("pdftoppm");
  ScratchDir dir;
  const std::string content =
      "BT /F1 12 Tf 72 700 Td (Visible words here) Tj ET\n"
      "BT /F1 12 Tf 72 820 Td (Above the page box) Tj ET\n"
      "/OC /L1 BDC BT /F1 12 Tf 72 650 Td (This text is not visible) Tj ET EMC\n"
      "BT /F1 12 Tf 72 600 Td (Shown again after the section) Tj ET\n"
      "q 1 0 0 1 72 500 cm /Fm1 Do Q\n"
      "/Fm2 Do\n";
  const std::string pdf =
      doctest::MakePdf(
          {Obj(1,
               "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [6 0 R 9 0 R] /D << /OFF [6 0 R 9 0 R] >> >> >>"),
           Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"),
           Obj(3,
               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> "
               "/Properties << /L1 6 0 R >> /XObject << /Fm1 7 0 R /Fm2 8 0 R >> >> /Contents 4 0 R >>"),
           StreamObj(4, "", content), Obj(5, kHelvetica), Obj(6, "<< /Type /OCG /Name (Hidden) >>"),
           StreamObj(7, "/Type /XObject /Subtype /Form /BBox [0 0 100 20] /Resources << /Font << /F1 5 0 R >> >>",
                     "BT /F1 12 Tf 2 5 Td (Inside) Tj ET BT /F1 12 Tf 2 -100 Td (Clipped away by the box) Tj ET"),
           StreamObj(8,
                     "/Type /XObject /Subtype /Form /BBox [0 0 612 792] /OC 9 0 R /Resources << /Font << /F1 5 0 R "
                     ">> >>",
                     "BT /F1 12 Tf 72 300 Td (Hidden form text) Tj ET"),
           Obj(9, "<< /Type /OCG /Name (HiddenForm) >>")})
          .bytes;
  const std::string file = Put(dir, "hidden.pdf", pdf);
  const std::vector<std::string> shown =
      Sorted(Words("Visible words here Shown again after the section Inside"));
  const std::vector<std::string> clipped = Words("Clipped away by the box");
  std::vector<std::string> poppler = PopplerWords(file);
  // The peers' text keeps the clipped line; without it, it is the text shown.
  for (const std::string& w : clipped) {
    const auto at = std::find(poppler.begin(), poppler.end(), w);
    ASSERT_NE(at, poppler.end()) << w;
    poppler.erase(at);
  }
  EXPECT_EQ(poppler, shown);
  std::vector<std::string> mutool = MutoolWords(file);
  for (const std::string& w : clipped) {
    const auto at = std::find(mutool.begin(), mutool.end(), w);
    if (at != mutool.end()) mutool.erase(at);
  }
  EXPECT_EQ(mutool, shown);
  // Where the clipped line would stand (x 74 to 200, y 400 to 412 of the
  // page), pdftoppm draws nothing; at "Inside" it draws the glyphs.
  const auto inked = [&](int x, int y, int w, int h) {
    const auto r = RunOracle({"pdftoppm", "-r", "72", "-gray", "-f", "1", "-l", "1", "-x", std::to_string(x), "-y",
                              std::to_string(792 - y - h), "-W", std::to_string(w), "-H", std::to_string(h), file});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // A binary PGM: the samples follow the header's last line.
    size_t at = 0;
    for (int lines = 0; lines < 3 && at != std::string::npos; ++lines) at = r.out.find('\n', at) + 1;
    return std::count_if(r.out.begin() + static_cast<std::ptrdiff_t>(at), r.out.end(),
                         [](char c) { return static_cast<unsigned char>(c) < 128; });
  };
  EXPECT_EQ(inked(70, 396, 140, 20), 0);
  EXPECT_GT(inked(70, 500, 60, 20), 10);
  ExpectPageWords(file, shown);
}

// Filled form fields: a text field drawn by its appearance stream and one
// drawn from its value and the form's default appearance. pdftotext and
// mutool give both values; so does every whole-page text of ours.
TEST(PageTextShown, TheValuesFormFieldsDrawAreText) {
  REQUIRE_PROGRAM("pdftotext");
  REQUIRE_PROGRAM("mutool");
  ScratchDir dir;
  const std::string pdf =
      doctest::MakePdf(
          {Obj(1,
               "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [6 0 R 8 0 R] /DA (/Helv 0 Tf 0 g) "
               "/DR << /Font << /Helv 5 0 R >> >> >> >>"),
           Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"),
           Obj(3,
               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> "
               "/Contents 4 0 R /Annots [6 0 R 8 0 R] >>"),
           StreamObj(4, "", "BT /F1 12 Tf 72 700 Td (Status:) Tj ET BT /F1 12 Tf 72 660 Td (Licence:) Tj ET"),
           Obj(5, kHelvetica),
           Obj(6,
               "<< /Type /Annot /Subtype /Widget /FT /Tx /T (state) /V (alive) /Rect [150 690 300 715] /F 4 "
               "/DA (/Helv 12 Tf 0 g) /AP << /N 7 0 R >> >>"),
           StreamObj(7, "/Type /XObject /Subtype /Form /BBox [0 0 150 25] /Resources << /Font << /Helv 5 0 R >> >>",
                     "/Tx BMC q BT /Helv 12 Tf 0 g 2 8 Td (alive) Tj ET Q EMC"),
           Obj(8,
               "<< /Type /Annot /Subtype /Widget /FT /Tx /T (licence) /V (CC BY-SA 3.0) /Rect [150 650 300 675] "
               "/F 4 /DA (/Helv 12 Tf 0 g) >>")})
          .bytes;
  const std::string file = Put(dir, "form.pdf", pdf);
  const std::vector<std::string> expected = Sorted(Words("Status: alive Licence: CC BY-SA 3.0"));
  EXPECT_EQ(PopplerWords(file), expected);
  EXPECT_EQ(MutoolWords(file), expected);
  ExpectPageWords(file, expected);

  // A form that asks for its appearances to be made afresh, as some
  // producers write them with nothing in them: the field's value (a text
  // string in UTF-16) is drawn, and pdftotext reads it (mutool keeps the
  // empty appearance and shows nothing there).
  const std::string fresh =
      doctest::MakePdf(
          {Obj(1,
               "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [6 0 R] /NeedAppearances true "
               "/DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 5 0 R >> >> >> >>"),
           Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"),
           Obj(3,
               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> "
               "/Contents 4 0 R /Annots [6 0 R] >>"),
           StreamObj(4, "", "BT /F1 12 Tf 72 700 Td (Check:) Tj ET"), Obj(5, kHelvetica),
           Obj(6,
               "<< /Type /Annot /Subtype /Widget /FT /Tx /T (check) /V <FEFF00760065007200690066006900650064> "
               "/Rect [150 690 300 715] /F 4 /DA (/Helv 12 Tf 0 g) /AP << /N 7 0 R >> >>"),
           StreamObj(7, "/Type /XObject /Subtype /Form /BBox [0 0 150 25]", "/Tx BMC\nEMC")})
          .bytes;
  const std::string freshFile = Put(dir, "fresh.pdf", fresh);
  const std::vector<std::string> freshWords = Sorted(Words("Check: verified"));
  EXPECT_EQ(PopplerWords(freshFile), freshWords);
  ExpectPageWords(freshFile, freshWords);
}

// Files whose cross-reference data the fast reader cannot follow (it does
// not repair) while the loader can: the page read straight from the file
// gives the text pdftotext and mutool find, not nothing.
TEST(PageTextShown, APageTheFastReaderCannotReadIsReadAsTheDocumentReadsIt) {
  REQUIRE_PROGRAM("pdftotext");
  REQUIRE_PROGRAM("mutool");
  ScratchDir dir;
  const std::vector<std::string> objects = {
      Obj(1, "<< /Type /Catalog /Pages 2 0 R >>"), Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"),
      Obj(3,
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> "
          "/Contents 4 0 R >>"),
      StreamObj(4, "", "BT /F1 12 Tf 72 700 Td (Words of a damaged file) Tj 0 -20 Td (and a second line) Tj ET"),
      Obj(5, kHelvetica)};
  const doctest::PdfFile good = doctest::MakePdf(objects, "", "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n");
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      // The table's offsets all point a few bytes too far.
      {"offsets shifted", doctest::MakePdf(objects, "", "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n",
                                           {{1, 9}, {2, 9}, {3, 9}, {4, 9}, {5, 9}})
                              .bytes},
      // startxref points into the middle of an object.
      {"startxref astray",
       [&] {
         std::string b = good.bytes;
         const std::string from = "startxref\n" + std::to_string(good.xref);
         b.replace(b.find(from), from.size(), "startxref\n" + std::to_string(good.offsets.at(3) + 5));
         return b;
       }()},
      // No cross-reference table at all.
      {"no table", good.bytes.substr(0, good.xref) + "trailer\n<< /Size 6 /Root 1 0 R >>\n%%EOF\n"},
  };
  const std::vector<std::string> expected = Sorted(Words("Words of a damaged file and a second line"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = Put(dir, std::string(c.name) + ".pdf", c.bytes);
    EXPECT_EQ(PopplerWords(file), expected);
    EXPECT_EQ(MutoolWords(file), expected);
    {
      TCorvanPDFLibrary1111 straight;
      for (int32_t type : {0, 8})
        EXPECT_EQ(Sorted(Words(Utf16ToUtf8(straight.ReadFilePageText(Wide(file), u"", 1, type)))), expected)
            << type;
      EXPECT_EQ(straight.TakeLastError(), 0);
      // A page beyond the document still has no text.
      EXPECT_EQ(straight.ReadFilePageText(Wide(file), u"", 2, 8), u"");
    }
    ExpectPageWords(file, expected);
  }
}
