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

namespace {

const char* const kZapfDingbats = "<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>";

// A form whose default resources hold the dingbats font as ZaDb (object 6)
// and Helvetica as Helv (object 7), with more entries given.
std::string DingbatsForm(const std::string& entries) {
  return "/AcroForm << /Fields [5 0 R] /DR << /Font << /ZaDb 6 0 R /Helv 7 0 R >> >> /DA (/ZaDb 0 Tf 0 g) " +
         entries + " >>";
}

// A check box (or another button) of 24 points square with a dark blue
// border on grey.
std::string Button(const std::string& entries) {
  return "<< /Type /Annot /Subtype /Widget /FT /Btn /T (box) /Rect [10 8 34 32] /F 4 /BS << /W 1 >> " + entries +
         " >>";
}

// The "on" appearance of a producer that gives it no box.
const char* const kAppearanceWithoutBox =
    "<< /Resources << /Font << /ZaDb 6 0 R >> >> /Length 30 >>\nstream\nBT /ZaDb 20 Tf 2 4 Td (4) Tj ET\nendstream";

// Dark pixels inside the box of 10 8 34 32 on the page of 220 x 40, two
// points in from its sides (clear of its border).
long InkInsideTheBox(const TBitmap& page, int dpi) {
  const double scale = dpi / 72.0;
  long count = 0;
  for (int y = static_cast<int>((40 - 30) * scale); y < static_cast<int>((40 - 10) * scale); ++y)
    for (int x = static_cast<int>(12 * scale); x < static_cast<int>(32 * scale); ++x)
      if (y < page.Height() && x < page.Width() && pagecompare::Luma(pigmoratest::At(page, x, y)) < 128) ++count;
  return count;
}

}  // namespace

// A check box that is on but whose appearance cannot be drawn (the form
// asks for appearances to be made, or the state's appearance has no box,
// or there is none) shows its caption, a ZapfDingbats character, in its
// box: the picture carries the mark as pdftoppm draws it and the page text
// its character. The caption is the normal caption (/MK /CA), by default
// the check mark "4" (U+2714); pdftotext's own default is the lighter check
// mark "3" (U+2713). A box that is off shows no mark.
TEST(FormPages, CheckBoxCaptionWhereTheAppearanceCannotBeDrawn) {
  REQUIRE_PROGRAM("pdftoppm");
  REQUIRE_PROGRAM("pdftotext");
  REQUIRE_PROGRAM("qpdf");
  const std::string frame = "/MK << /BC [0 0 0.4] /BG [0.9 0.9 0.9] ";
  const struct {
    const char* Name;
    std::string Form;
    std::vector<std::string> Objects;
    std::string Theirs, Ours;  // the page's text by pdftotext and by us
  } cases[] = {
      {"appearance without a box, appearances asked for", DingbatsForm("/NeedAppearances true"),
       {Button(frame + ">> /AS /Yes /V /Yes /AP << /N << /Yes 8 0 R /Off /Off >> >>"), kZapfDingbats, kHelvetica,
        kAppearanceWithoutBox},
       "\u2713", "\u2714"},
      {"no appearance, a cross for caption", DingbatsForm(""),
       {Button(frame + "/CA (8) >> /AS /Yes /V /Yes"), kZapfDingbats, kHelvetica}, "\u2718", "\u2718"},
      {"the caption's font found among the form's fonts", DingbatsForm("/NeedAppearances true"),
       {Button(frame + ">> /DA (/Helv 0 Tf 0 g) /AS /Yes /V /Yes /AP << /N << /Yes 8 0 R /Off /Off >> >>"),
        kZapfDingbats, kHelvetica, kAppearanceWithoutBox},
       "\u2713", "\u2714"},
      {"off", DingbatsForm("/NeedAppearances true"),
       {Button(frame + ">> /AS /Off /V /Off /AP << /N << /Yes 8 0 R /Off /Off >> >>"), kZapfDingbats, kHelvetica,
        kAppearanceWithoutBox},
       "", ""},
  };
  testsupport::ScratchDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::filesystem::path file = dir / "page.pdf";
    testsupport::WriteFileBytes(file, FormPdf(c.Form, "/Annots [5 0 R]", c.Objects));
    const auto peer = testsupport::RunOracle({"pdftotext", file.string(), "-"});
    ASSERT_EQ(peer.exitCode, 0) << peer.err;
    EXPECT_EQ(testsupport::Words(peer.out), testsupport::Words(c.Theirs));
    TOrvelPDF engine;
    ASSERT_EQ(engine.OpenDocumentFile(file.u16string(), u""), 1);
    engine.SetCurrentPage(1);
    EXPECT_EQ(testsupport::Words(Utf16ToUtf8(engine.ExtractPageText(8))), testsupport::Words(c.Ours));

    pagecompare::Ours ours(file);
    ASSERT_TRUE(ours.Opened());
    for (int dpi : {72, 144}) {
      SCOPED_TRACE(dpi);
      const long theirInk = InkInsideTheBox(pagecompare::Poppler(file, 1, dpi), dpi);
      const long mineInk = InkInsideTheBox(ours.Page(1, dpi), dpi);
      if (c.Ours.empty()) {
        EXPECT_EQ(theirInk, 0);
        EXPECT_EQ(mineInk, 0);
      } else {
        // Marks of the same size: ours is the heavier check mark.
        EXPECT_GT(theirInk, 0);
        EXPECT_GE(mineInk * 10, theirInk * 6) << "ours " << mineInk << ", pdftoppm's " << theirInk;
        EXPECT_LE(mineInk, theirInk * 4) << "ours " << mineInk << ", pdftoppm's " << theirInk;
      }
    }
  }
}

// A list box without an appearance shows its options from its top index
// on, the selected ones (by /I, else by /V) on a highlight, and a combo box
// its value: both in the picture and in the page's text, whose words are
// pdftotext's.
TEST(FormPages, ListAndComboBoxValuesWithoutAppearance) {
  REQUIRE_PROGRAM("pdftoppm");
  REQUIRE_PROGRAM("pdftotext");
  REQUIRE_PROGRAM("qpdf");
  const std::string form = "/AcroForm << /Fields [5 0 R] /DR << /Font << /Helv 6 0 R >> >> /DA (/Helv 0 Tf 0 g) >>";
  const auto choice = [](const std::string& entries) {
    return "<< /Type /Annot /Subtype /Widget /FT /Ch /T (choice) /Rect [10 2 210 38] /F 4 /DA (/Helv 10 Tf 0 g) " +
           entries + " >>";
  };
  const struct {
    const char* Name;
    std::string Widget;
    std::string Words;  // pdftotext's, in its order
  } cases[] = {
      {"options", choice("/Opt [(Dog) (Elephant) (Frog)]"), "Dog Elephant Frog"},
      {"pairs of value and text, one chosen by value", choice("/Opt [[(d) (Dog)] [(e) (Elephant)]] /V (e)"),
       "Dog Elephant"},
      {"from the top index", choice("/Opt [(Alberta) (Manitoba) (Quebec) (Yukon)] /TI 2 /I [3]"), "Quebec Yukon"},
      {"combo box", choice("/Ff 131072 /Opt [[(s) (Strawberry)] [(t) (Tamarind)]] /V (t)"), "Tamarind"},
  };
  testsupport::ScratchDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::filesystem::path file = dir / "page.pdf";
    testsupport::WriteFileBytes(file, FormPdf(form, "/Annots [5 0 R]", {c.Widget, kHelvetica}));
    const auto peer = testsupport::RunOracle({"pdftotext", file.string(), "-"});
    ASSERT_EQ(peer.exitCode, 0) << peer.err;
    const std::vector<std::string> words = testsupport::Words(c.Words);
    EXPECT_EQ(testsupport::Words(peer.out), words);
    TOrvelPDF engine;
    ASSERT_EQ(engine.OpenDocumentFile(file.u16string(), u""), 1);
    engine.SetCurrentPage(1);
    EXPECT_EQ(testsupport::Words(Utf16ToUtf8(engine.ExtractPageText(8))), words);
    pagecompare::Ours ours(file);
    ASSERT_TRUE(ours.Opened());
    // Pixels that are not white: the letters and the highlight, which
    // pdftoppm paints black under white letters and ours light blue under
    // black ones.
    const auto marked = [](const TBitmap& page) {
      long count = 0;
      for (int y = 0; y < page.Height(); ++y)
        for (int x = 0; x < page.Width(); ++x) count += pagecompare::Luma(pigmoratest::At(page, x, y)) < 240;
      return count;
    };
    const long theirs = marked(pagecompare::Poppler(file, 1, 144)), mine = marked(ours.Page(1, 144));
    EXPECT_GT(theirs, 0);
    EXPECT_GE(mine * 10, theirs * 7) << "ours " << mine << ", pdftoppm's " << theirs;
    EXPECT_LE(mine * 10, theirs * 13) << "ours " << mine << ", pdftoppm's " << theirs;
  }
}

// A list box of very many options, each a very long text (one string named
// many times over), shows as many lines as a list box can and as much of
// each as a line can hold: its text stays bounded however large the
// options are.
TEST(FormPages, ListBoxOfVeryManyLongOptionsIsBounded) {
  REQUIRE_PROGRAM("qpdf");
  std::string options = "[";
  for (int i = 0; i < 5000; ++i) options += "7 0 R ";
  options += "]";
  const std::string form = "/AcroForm << /Fields [5 0 R] /DR << /Font << /Helv 6 0 R >> >> /DA (/Helv 0 Tf 0 g) >>";
  const std::string widget = "<< /Type /Annot /Subtype /Widget /FT /Ch /T (choice) /Rect [10 2 210 38] /F 4 "
                             "/DA (/Helv 10 Tf 0 g) /Opt " + options + " /V 7 0 R >>";
  testsupport::ScratchDir dir;
  const std::filesystem::path file = dir / "page.pdf";
  testsupport::WriteFileBytes(
      file, FormPdf(form, "/Annots [5 0 R]", {widget, kHelvetica, "(" + std::string(200000, 'x') + ")"}));
  TOrvelPDF engine;
  ASSERT_EQ(engine.OpenDocumentFile(file.u16string(), u""), 1);
  engine.SetCurrentPage(1);
  const std::vector<std::string> words = testsupport::Words(Utf16ToUtf8(engine.ExtractPageText(8)));
  // Lines of 512 characters at most (cut further by the page's edge), the
  // lines on the page (500 at most).
  EXPECT_GE(words.size(), 2u);
  EXPECT_LE(words.size(), 500u);
  for (const std::string& word : words) {
    EXPECT_FALSE(word.empty());
    EXPECT_LE(word.size(), 512u);
    EXPECT_EQ(word, std::string(word.size(), 'x'));
  }
}
