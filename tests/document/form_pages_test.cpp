// Pages with form fields, exported through the engine interface against
// pdftoppm and mutool draw at 72, 144 and 288 dpi: text fields that carry a
// value but no appearance (drawn from the value in the field's default
// appearance, turned with the field), widgets written into the page's
// annotation array, and rectangles given through references. Each page is
// little more than the field, so that a line of text missing shows beyond
// the match margin; ours must match a peer and carry at least most of the
// lighter peer's ink.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../render/page_compare.h"
#include "CorvanPDFLibrary1111.h"
#include "Rtl.h"
#include "TestSupport.h"

namespace {

// A one-page document of 220 x 40 whose catalog and page take the given
// entries, its offsets made right by qpdf.
std::string FormPdf(const std::string& catalogEntries, const std::string& pageEntries,
                    const std::vector<std::string>& objects) {
  std::string pdf = pigmoratest::MakePdf(220, 40, "", "", objects);
  pdf.insert(pdf.find("/Pages 2 0 R") + 12, " " + catalogEntries);
  pdf.insert(pdf.find("/Contents 4 0 R"), pageEntries + " ");
  testsupport::ScratchDir dir;
  testsupport::WriteFileBytes(dir / "in.pdf", pdf);
  testsupport::RunOracle({"qpdf", (dir / "in.pdf").string(), (dir / "out.pdf").string()});
  return testsupport::ReadFileBytes(dir / "out.pdf");
}

const char* const kHelvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
const char* const kForm = "/AcroForm << /Fields [5 0 R] /DR << /Font << /Helv 6 0 R >> >> /DA (/Helv 0 Tf 0 g) >>";

std::string Widget(const std::string& entries) {
  return "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /Rect [10 8 210 32] /F 4 " + entries + " >>";
}

}  // namespace

TEST(FormPages, FieldTextMatchesPdftoppmAndMutoolAtEveryResolution) {
  REQUIRE_PROGRAM("pdftoppm");
  REQUIRE_PROGRAM("mutool");
  REQUIRE_PROGRAM("qpdf");
  const std::string appearance = "<< /Type /XObject /Subtype /Form /BBox [0 0 200 24] /Resources << /Font << /Helv 6 0 R "
                                 ">> >> /Length 59 >>\nstream\n/Tx BMC BT /Helv 12 Tf 0 g 2 7 Td (Written value) Tj ET EMC\n"
                                 "endstream";
  struct Case {
    const char* name;
    std::string pageEntries;
    std::vector<std::string> objects;
  };
  const std::vector<Case> cases = {
      {"value without appearance", "/Annots [5 0 R]",
       {Widget("/DA (/Helv 12 Tf 0 g) /V (Value of the field)"), kHelvetica}},
      {"centred in colour", "/Annots [5 0 R]",
       {Widget("/DA (/Helv 14 Tf 0 0.4 0 rg) /Q 1 /V (Centred value)"), kHelvetica}},
      {"right on a background", "/Annots [5 0 R]",
       {Widget("/DA (/Helv 12 Tf 0 g) /Q 2 /V <FEFF005200690067006800740020007300690064006500> "
               "/MK << /BG [0.8 0.9 1] >>"),
        kHelvetica}},
      {"value of the parent field", "/Annots [7 0 R]",
       {"<< /FT /Tx /T (parent) /DA (/Helv 12 Tf 0 0 0.6 rg) /V (Inherited value) /Kids [7 0 R] >>", kHelvetica,
        "<< /Type /Annot /Subtype /Widget /Parent 5 0 R /Rect [10 8 210 32] /F 4 >>"}},
      {"turned half a turn", "/Annots [5 0 R]",
       {Widget("/MK << /R 180 >> /DA (/Helv 12 Tf 0 g) /Q 1 /V (Upside down)"), kHelvetica}},
      {"hidden field", "/Annots [5 0 R]", {Widget("/F 6 /DA (/Helv 12 Tf 0 g) /V (Hidden value)"), kHelvetica}},
      {"widget written in the array",
       "/Annots [<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /Rect [10 8 210 32] /F 4 /AP << /N 7 0 R >> >>]",
       {"<< /FT /Tx /T (unused) >>", kHelvetica, appearance}},
      {"rectangle through a reference", "/Annots [5 0 R]",
       {"<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /Rect [10 8 210 8 0 R] /F 4 /AP << /N 7 0 R >> >>",
        kHelvetica, appearance, "32"}},
  };
  testsupport::ScratchDir dir;
  std::string differing;
  for (const Case& c : cases) {
    const std::filesystem::path file = dir / "page.pdf";
    testsupport::WriteFileBytes(file, FormPdf(kForm, c.pageEntries, c.objects));
    pagecompare::Ours ours(file);
    ASSERT_TRUE(ours.Opened()) << c.name;
    for (int dpi : {72, 144, 288}) {
      const TBitmap mine = ours.Page(1, dpi);
      const std::string label = std::string(c.name) + " at " + std::to_string(dpi) + " dpi";
      // The peers place a value a point or so apart from each other: ours
      // has to match one of them.
      const TBitmap poppler = pagecompare::Poppler(file, 1, dpi), mutool = pagecompare::Mutool(file, 1, dpi);
      const double share = std::min(pagecompare::Difference(mine, poppler), pagecompare::Difference(mine, mutool));
      if (share >= pagecompare::kMatchShare) differing += label + ": " + std::to_string(share) + "\n";
      const long leastInk = std::min(pagecompare::InkOf(poppler).Count, pagecompare::InkOf(mutool).Count);
      const long mineInk = pagecompare::InkOf(mine).Count;
      if (mineInk * 10 < leastInk * 8)
        differing += label + ": ink " + std::to_string(mineInk) + " of the peers' " + std::to_string(leastInk) + "\n";
    }
  }
  EXPECT_EQ(differing, "");
}

// The value drawn for a field without an appearance is also the page's text,
// as pdftotext gives it.
TEST(FormPages, FieldValueIsInThePageText) {
  REQUIRE_PROGRAM("pdftotext");
  REQUIRE_PROGRAM("qpdf");
  const struct {
    const char* Name;
    const char* PageEntries;
    std::vector<std::string> Objects;
  } cases[] = {
      {"value without appearance", "/Annots [5 0 R]",
       {Widget("/DA (/Helv 12 Tf 0 g) /V (Value of the field)"), kHelvetica}},
      {"value of the parent field", "/Annots [7 0 R]",
       {"<< /FT /Tx /T (parent) /DA (/Helv 12 Tf 0 0 0.6 rg) /V (Inherited value) /Kids [7 0 R] >>", kHelvetica,
        "<< /Type /Annot /Subtype /Widget /Parent 5 0 R /Rect [10 8 210 32] /F 4 >>"}},
  };
  testsupport::ScratchDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::filesystem::path file = dir / "page.pdf";
    testsupport::WriteFileBytes(file, FormPdf(kForm, c.PageEntries, c.Objects));
    const auto peer = testsupport::RunOracle({"pdftotext", file.string(), "-"});
    ASSERT_EQ(peer.exitCode, 0) << peer.err;
    TOrvelPDF engine;
    ASSERT_EQ(engine.OpenDocumentFile(file.u16string(), u""), 1);
    engine.SetCurrentPage(1);
    EXPECT_EQ(testsupport::Words(Utf16ToUtf8(engine.ExtractPageText(8))), testsupport::Words(peer.out));
    EXPECT_FALSE(testsupport::Words(peer.out).empty());
  }
}
