// Printing through the engine interface on a print service of our own: the
// page range is clamped to the document, the pages arrive in order as a PDF
// that poppler reads, the selected page stays as it was, and highlights lie
// under the text they mark.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <set>
#include <sstream>

#include "Classes.h"
#include "CorvanPDFLibrary1111.h"
#include "Graphics.h"
#include "Printers.h"
#include "Printing.h"
#include "TestSupport.h"
#include "engine_print_service.h"
#include "engine_test_helpers.h"
#include "highlight_fixture.h"

using engineprint::kQueue;
using testsupport::RunOracle;

namespace {

class EnginePrintTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { service_.Start(kQueue); }
  static void TearDownTestSuite() { service_.Stop(); }
  void SetUp() override { service_.Require(); }

  static inline testsupport::SuitePrintService service_;
};

// Whether some pixel of the picture is near colour.
bool Shows(const TBitmap& picture, pigmoratest::RGB colour) {
  for (int y = 0; y < picture.Height(); ++y)
    for (int x = 0; x < picture.Width(); ++x)
      if (pigmoratest::Near(pigmoratest::At(picture, x, y), colour, 40)) return true;
  return false;
}

}  // namespace

TEST_F(EnginePrintTest, RangesArriveClampedAndInOrder) {
  REQUIRE_PROGRAM("pdfinfo");
  REQUIRE_PROGRAM("pdftoppm");
  testsupport::ScratchDir dir;
  const std::string pdf = enginetest::Put(dir, "in.pdf", enginetest::ManyPagePdf(3));
  TCorvanPDFLibrary1111 engine;
  ASSERT_EQ(engine.OpenDocumentFile(enginetest::Wide(pdf), u""), 1);
  ASSERT_EQ(engine.SetCurrentPage(2), 1);
  EXPECT_TRUE(engine.PrinterNameExists(u"corvanenginequeue"));
  EXPECT_FALSE(engine.PrinterNameExists(u"CorvanEngineQueueX"));

  struct Case {
    int32_t first, last;
    std::vector<int> pages;  // printed, in order
  } cases[] = {
      {0, 2, {1, 2}},
      {3, 1, {3}},  // a last page below the first becomes the first
  };
  int32_t jobId = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.first << "-" << c.last);
    const int32_t options = engine.PackPrintOptions(1, 0, u"Engine job");
    EXPECT_EQ(engine.PrintPageRangeByName(u"CorvanEngineQueue", c.first, c.last, options), 1) << service_->Log();
    EXPECT_EQ(engine.GetCurrentPageNumber(), 2);
    ++jobId;  // the service numbers jobs in turn
    ASSERT_TRUE(service_->WaitForOutput(jobId)) << service_->Log();
    const std::string printed = service_->Output(jobId).string();
    const auto info = RunOracle({"pdfinfo", printed}, {}, 30);
    ASSERT_EQ(info.exitCode, 0) << info.err;
    EXPECT_NE(info.out.find("Pages:           " + std::to_string(c.pages.size()) + "\n"), std::string::npos)
        << info.out;
    for (size_t i = 0; i < c.pages.size(); ++i) {
      const TBitmap sheet = enginetest::Poppler(printed, static_cast<int>(i) + 1, 20);
      ASSERT_GT(sheet.Width(), 0);
      EXPECT_TRUE(Shows(sheet, enginetest::PageRGB(c.pages[i]))) << "sheet " << i + 1;
    }
  }
  // A range that begins past the last page prints nothing and fails; the
  // next job is the next one the service sees.
  EXPECT_EQ(engine.PrintPageRangeByName(u"CorvanEngineQueue", 5, 10, engine.PackPrintOptions(1, 0, u"None")), 0);
  EXPECT_EQ(engine.GetCurrentPageNumber(), 2);
  // Options without a registered title print under the default title.
  ASSERT_EQ(engine.PrintPageRangeByName(u"CorvanEngineQueue", 1, 1, 0), 1);
  ASSERT_TRUE(service_->WaitForOutput(++jobId)) << service_->Log();
  const std::string log = testsupport::ReadFileBytes(service_->Folder() / "log/error_log");
  EXPECT_NE(log.find("Engine job"), std::string::npos);
  EXPECT_NE(log.find("Orvel PDF Library Document"), std::string::npos);
  EXPECT_EQ(log.find("None"), std::string::npos);
}

TEST_F(EnginePrintTest, PrintedPagesShowTheirTextAndThePrintLayers) {
  REQUIRE_PROGRAM("pdftoppm");
  // A red rectangle in a group that is off, but on for printing by its
  // print usage, which the print event applies; text in Helvetica.
  const std::string content =
      "/OC /print BDC 1 0 0 rg 20 20 60 40 re f EMC 0 g BT /F1 24 Tf 20 120 Td (Printed words) Tj ET";
  const std::string pdf = doctest::MakePdf({
      doctest::Obj(1, "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [6 0 R] /D << /OFF [6 0 R] /AS [<< "
                      "/Event /Print /OCGs [6 0 R] /Category [/Print] >>] >> >> >>"),
      doctest::Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"),
      doctest::Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Resources << /Font << /F1 5 0 R >> "
                      "/Properties << /print 6 0 R >> >> /Contents 4 0 R >>"),
      doctest::StreamObj(4, "", content),
      doctest::Obj(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"),
      doctest::Obj(6, "<< /Type /OCG /Name (Printing only) /Usage << /Print << /PrintState /ON >> >> >>"),
  }).bytes;
  testsupport::ScratchDir dir;
  TCorvanPDFLibrary1111 engine;
  ASSERT_EQ(engine.OpenDocumentFile(enginetest::Wide(enginetest::Put(dir, "in.pdf", pdf)), u""), 1);
  // Viewing leaves the rectangle out.
  TMemoryStream shown;
  ASSERT_EQ(engine.ExportPageToStream(72, 1, 0, shown), 1);
  shown.SetPosition(0);
  TBitmap view;
  view.LoadFromStream(shown);
  EXPECT_FALSE(Shows(view, {255, 0, 0}));

  // Jobs are numbered by the service: find the one this test makes.
  const int32_t before = static_cast<int32_t>(std::distance(std::filesystem::directory_iterator(service_->Folder() / "out"),
                                                            std::filesystem::directory_iterator()));
  ASSERT_EQ(engine.PrintPageRangeByName(u"CorvanEngineQueue", 1, 1, engine.PackPrintOptions(0, 0, u"Text job")), 1);
  const int32_t jobId = before + 1;
  ASSERT_TRUE(service_->WaitForOutput(jobId)) << service_->Log();
  const TBitmap sheet = enginetest::Poppler(service_->Output(jobId).string(), 1, 72);
  ASSERT_GT(sheet.Width(), 0);
  EXPECT_TRUE(Shows(sheet, {255, 0, 0}));
  // The text is inked: dark pixels along its line, which is 80 points
  // below the top of the sheet's printable area at most.
  int dark = 0;
  for (int y = 0; y < sheet.Height(); ++y)
    for (int x = 0; x < sheet.Width(); ++x) {
      const pigmoratest::RGB p = pigmoratest::At(sheet, x, y);
      dark += p.r < 80 && p.g < 80 && p.b < 80;
    }
  EXPECT_GT(dark, 200);
}

namespace {

// Where a print goes: a PDF file through the file port, or the queue.
enum class TTarget { File, Queue };

// The images a PDF draws, as pdfimages lists them.
struct TListedImage {
  int width = 0, height = 0;
  std::string encoding;
  int object = 0;
};

std::vector<TListedImage> ListImages(const std::string& pdf) {
  const auto list = RunOracle({"pdfimages", "-list", pdf}, {}, 30);
  EXPECT_EQ(list.exitCode, 0) << list.err;
  std::vector<TListedImage> images;
  std::istringstream lines(list.out);
  std::string line;
  for (int skip = 0; skip < 2 && std::getline(lines, line); ++skip) {
  }
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string page, num, type, color, comp, bpc, interp;
    TListedImage image;
    if (fields >> page >> num >> type >> image.width >> image.height >> color >> comp >> bpc >> image.encoding >>
        interp >> image.object)
      images.push_back(image);
  }
  return images;
}

// The path construction and painting operators of every stream of the
// document, counted in qpdf's uncompressed form.
// The operators that show glyphs in the document's streams (every token:
// a content stream may hold several operators a line).
int GlyphShows(const std::string& pdf, const testsupport::ScratchDir& dir) {
  const std::string qdf = (dir / "qdf.pdf").string();
  const auto r = RunOracle({"qpdf", "--qdf", "--object-streams=disable", pdf, qdf}, {}, 60);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::istringstream tokens(testsupport::ReadFileBytes(qdf));
  int count = 0;
  for (std::string op; tokens >> op;) count += op.ends_with("Tj") || op.ends_with("TJ");
  return count;
}

// Page 1 of the file printed to a file of the folder on a sheet of 300 x
// 180 points, the job named as given; the printed file, empty when the
// engine did not print.
std::string PrintOnSmallSheet(const std::string& file, const testsupport::ScratchDir& dir, const char16_t* job) {
  TCorvanPDFLibrary1111 engine;
  if (engine.OpenDocumentFile(enginetest::Wide(file), u"") != 1) return {};
  TPrinter printer;
  printer.SelectFilePort();
  const std::string printed = (dir / "printed.pdf").string();
  printer.SetOutputFile(printed);
  DEVMODEA paper;
  paper.dmFields = DM_PAPERWIDTH | DM_PAPERLENGTH;
  paper.dmPaperWidth = 1058;
  paper.dmPaperLength = 635;
  printer.SetDevMode(paper);
  return engine.PrintPageRangeOnPrinter(printer, 1, 1, engine.PackPrintOptions(0, 0, job)) == 1 ? printed : "";
}

DEVMODEA Sheet(int16_t paper, int16_t orientation) {
  DEVMODEA dm;
  dm.dmFields = DM_PAPERSIZE | DM_ORIENTATION;
  dm.dmPaperSize = paper;
  dm.dmOrientation = orientation;
  return dm;
}

}  // namespace

// Pages of text, of line art and with a JPEG picture reach a PDF file and
// the queue as vectors: glyphs shown in fonts embedded in the document
// (glyph outlines kept once), no raster of the page, tens of kilobytes,
// and the sheet looks like the page as poppler draws it.
TEST_F(EnginePrintTest, CorpusPagesArriveAsVectors) {
  REQUIRE_PROGRAM("qpdf");
  REQUIRE_PROGRAM("pdftoppm");
  REQUIRE_PROGRAM("pdfimages");
  REQUIRE_PROGRAM("pdffonts");
  const auto corpus = testsupport::CorpusDir();
  if (!corpus) {
    testsupport::CorpusMissing();
    GTEST_SKIP() << "PDF corpus not found (set PDF_CORPUS)";
  }
  struct Case {
    const char* file;
    int32_t page;
    int16_t paper, orientation;
    size_t jpegs;         // pictures drawn, as JPEG data
    uintmax_t maxBytes;   // the printed document at most
  } cases[] = {
      {"py-pdf/004-pdflatex-4-pages__pdflatex-4-pages.pdf", 1, DMPAPER_A4, DMORIENT_PORTRAIT, 0, 60000},
      {"pdfjs/issue20489.pdf", 1, DMPAPER_A3, DMORIENT_LANDSCAPE, 0, 250000},
      {"py-pdf/003-pdflatex-image__pdflatex-image.pdf", 1, DMPAPER_A4, DMORIENT_PORTRAIT, 1, 120000},
  };
  for (const TTarget target : {TTarget::File, TTarget::Queue})
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.file << (target == TTarget::File ? " to a file" : " to the queue"));
      const std::string original = (*corpus / c.file).string();
      testsupport::ScratchDir dir;
      TCorvanPDFLibrary1111 engine;
      ASSERT_EQ(engine.OpenDocumentFile(enginetest::Wide(original), u""), 1);
      TPrinter printer;
      std::string printed = (dir / "printed.pdf").string();
      if (target == TTarget::File) {
        printer.SelectFilePort();
        printer.SetOutputFile(printed);
      } else {
        printer.SetPrinterName(kQueue);
      }
      printer.SetDevMode(Sheet(c.paper, c.orientation));
      const auto before = std::distance(std::filesystem::directory_iterator(service_->Folder() / "out"),
                                        std::filesystem::directory_iterator());
      ASSERT_EQ(engine.PrintPageRangeOnPrinter(printer, c.page, c.page, engine.PackPrintOptions(0, 1, u"Vectors")), 1);
      if (target == TTarget::Queue) {
        const int32_t jobId = static_cast<int32_t>(before) + 1;
        ASSERT_TRUE(service_->WaitForOutput(jobId)) << service_->Log();
        printed = service_->Output(jobId).string();
      }
      const auto check = RunOracle({"qpdf", "--check", printed}, {}, 60);
      EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
      EXPECT_LE(std::filesystem::file_size(printed), c.maxBytes);
      EXPECT_GT(GlyphShows(printed, dir), 20);
      // Every page shows text: its glyph outlines are the glyphs of fonts
      // embedded in the document, each outline kept once.
      const auto fonts = RunOracle({"pdffonts", printed}, {}, 30);
      EXPECT_EQ(fonts.out.find("Type 3"), std::string::npos) << fonts.out;
      EXPECT_NE(fonts.out.find("CorvanGlyphs1 "), std::string::npos) << fonts.out;
      EXPECT_EQ(fonts.out.find(" no "), std::string::npos) << fonts.out;  // each embedded, as a subset, mapped
      const std::vector<TListedImage> images = ListImages(printed);
      EXPECT_EQ(images.size(), c.jpegs);
      for (const TListedImage& image : images) EXPECT_EQ(image.encoding, "jpeg");
      const TBitmap sheet = enginetest::Poppler(printed, 1, 50);
      const TBitmap page = enginetest::Poppler(original, c.page, 50);
      ASSERT_GT(sheet.Width(), 0);
      EXPECT_LE(std::abs(sheet.Width() - page.Width()), 2);
      EXPECT_LE(std::abs(sheet.Height() - page.Height()), 2);
      EXPECT_LT(pigmoratest::DifferingShare(sheet, page, 64), 0.02);
    }
}

// Printed text stays text: the glyphs first drawn in a run are one font of
// the printed document, embedded, and a later run of glyphs already drawn
// adds none; each glyph maps to what it was drawn for, a ligature to both
// its letters, so that poppler reads the same words from the sheet as from
// the page.
TEST_F(EnginePrintTest, PrintedGlyphsAreFontsWhoseTextCanBeRead) {
  REQUIRE_PROGRAM("pdffonts");
  REQUIRE_PROGRAM("pdftotext");
  // "fi" is code 256 (octal) of the standard encoding.
  const std::string content =
      "BT /F1 24 Tf 20 140 Td (Office fish) Tj ET BT /F1 12 Tf 20 100 Td (Office \\256sh) Tj ET "
      "BT /F1 24 Tf 20 40 Td (fish Office) Tj ET";
  const std::string pdf = doctest::MakePdf({
      doctest::Obj(1, "<< /Type /Catalog /Pages 2 0 R >>"),
      doctest::Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"),
      doctest::Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 180] /Resources << /Font << /F1 5 0 R >> "
                      ">> /Contents 4 0 R >>"),
      doctest::StreamObj(4, "", content),
      doctest::Obj(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"),
  }).bytes;
  testsupport::ScratchDir dir;
  const std::string original = enginetest::Put(dir, "in.pdf", pdf);
  const std::string printed = PrintOnSmallSheet(original, dir, u"Text");
  ASSERT_FALSE(printed.empty());

  // Two fonts, one a size: the third run's glyphs are the first's.
  const auto fonts = RunOracle({"pdffonts", printed}, {}, 30);
  ASSERT_EQ(fonts.exitCode, 0) << fonts.err;
  std::istringstream lines(fonts.out);
  std::set<std::string> programs;
  for (std::string line; std::getline(lines, line);)
    if (const size_t at = line.find("CorvanGlyphs"); at != std::string::npos) {
      programs.insert(line.substr(at, line.find(' ', at) - at));
      EXPECT_NE(line.find("yes yes yes"), std::string::npos) << line;  // embedded, as a subset, mapped
    }
  EXPECT_EQ(programs, (std::set<std::string>{"CorvanGlyphs1", "CorvanGlyphs2"})) << fonts.out;
  const auto text = [](const std::string& file) {
    const auto r = RunOracle({"pdftotext", "-raw", file, "-"}, {}, 30);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
  };
  const std::string sheet = text(printed);
  EXPECT_EQ(sheet, text(original));
  EXPECT_NE(sheet.find("Office fish"), std::string::npos) << sheet;
}

// A picture passed through to the printer as JPEG data lies in its place
// among the rest of the page: beneath text drawn over it. Drawn twice, it
// is embedded once.
TEST_F(EnginePrintTest, PassedThroughPictureLiesBeneathTheTextOverIt) {
  REQUIRE_PROGRAM("pdftoppm");
  REQUIRE_PROGRAM("pdfimages");
  REQUIRE_PROGRAM("cjpeg");
  std::string ppm = "P6\n64 32\n255\n";
  for (int i = 0; i < 64 * 32; ++i) ppm += std::string{char(40), char(120 + i % 64), char(220)};
  const auto made = RunOracle({"cjpeg", "-quality", "90"}, ppm);
  ASSERT_EQ(made.exitCode, 0) << made.err;
  // The picture over the left half, again smaller at the right, and text
  // in black across the first one.
  const std::string content =
      "q 200 0 0 100 20 40 cm /Im1 Do Q q 60 0 0 30 230 40 cm /Im1 Do Q "
      "BT /F1 40 Tf 0 g 30 70 Td (HHHH) Tj ET";
  const std::string pdf = doctest::MakePdf({
      doctest::Obj(1, "<< /Type /Catalog /Pages 2 0 R >>"),
      doctest::Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"),
      doctest::Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 180] /Resources << /Font << /F1 5 0 R >> "
                      "/XObject << /Im1 6 0 R >> >> /Contents 4 0 R >>"),
      doctest::StreamObj(4, "", content),
      doctest::Obj(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"),
      doctest::StreamObj(6, "/Type /XObject /Subtype /Image /Width 64 /Height 32 /ColorSpace /DeviceRGB "
                            "/BitsPerComponent 8 /Filter /DCTDecode", made.out),
  }).bytes;
  testsupport::ScratchDir dir;
  const std::string printed = PrintOnSmallSheet(enginetest::Put(dir, "in.pdf", pdf), dir, u"Picture");
  ASSERT_FALSE(printed.empty());

  const std::vector<TListedImage> images = ListImages(printed);
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[0].encoding, "jpeg");
  EXPECT_EQ(images[0].object, images[1].object);
  EXPECT_EQ(images[0].width, 64);
  // Dark text pixels inside the picture's rectangle, and the picture's
  // blue around them.
  const TBitmap sheet = enginetest::Poppler(printed, 1, 72);
  ASSERT_GT(sheet.Width(), 0);
  int dark = 0, blue = 0;
  for (int y = 180 - 140; y < 180 - 40; ++y)
    for (int x = 20; x < 220; ++x) {
      const pigmoratest::RGB p = pigmoratest::At(sheet, x, y);
      dark += p.r < 60 && p.g < 60 && p.b < 60;
      blue += p.b > 180 && p.r < 90;
    }
  EXPECT_GT(dark, 500);
  EXPECT_GT(blue, 5000);
}

// Pages the engine cannot draw whole (a resource bomb, damaged producers'
// files) print what they can: the job ends, and what reaches the file is a
// document qpdf accepts.
TEST_F(EnginePrintTest, DamagedPagesPrintWithoutHarm) {
  REQUIRE_PROGRAM("qpdf");
  const auto corpus = testsupport::CorpusDir();
  if (!corpus) {
    testsupport::CorpusMissing();
    GTEST_SKIP() << "PDF corpus not found (set PDF_CORPUS)";
  }
  for (const char* file : {"pdfjs/bomb_giant.pdf", "format-corpus/govdocs1-error-pdfs__error_set_1__032270.pdf",
                           "format-corpus/govdocs1-error-pdfs__error_set_1__160721.pdf"}) {
    SCOPED_TRACE(file);
    testsupport::ScratchDir dir;
    TCorvanPDFLibrary1111 engine;
    if (engine.OpenDocumentFile(enginetest::Wide((*corpus / file).string()), u"") != 1) continue;
    TPrinter printer;
    printer.SelectFilePort();
    const std::string printed = (dir / "printed.pdf").string();
    printer.SetOutputFile(printed);
    if (engine.PrintPageRangeOnPrinter(printer, 1, 1, engine.PackPrintOptions(1, 1, u"Damaged")) != 1) continue;
    const auto check = RunOracle({"qpdf", "--check", printed}, {}, 60);
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
  }
}

// Black text under a yellow Highlight annotation, printed on the queue and
// read back by pdftoppm: the printer paints every fill opaque, so the
// highlight must lie under the text, which stays as dark as it prints
// without the highlight.
TEST_F(EnginePrintTest, TextStaysReadableUnderHighlights) {
  REQUIRE_PROGRAM("pdftoppm");
  // The page of the variant printed fitted to the sheet, as pdftoppm draws
  // the sheet at 72 dpi (empty when nothing was printed).
  auto printed = [](highlightfixture::Variant variant) {
    testsupport::ScratchDir dir;
    TCorvanPDFLibrary1111 engine;
    EXPECT_EQ(engine.OpenDocumentFile(enginetest::Wide(enginetest::Put(dir, "in.pdf", highlightfixture::Page(variant))),
                                      u""),
              1);
    // Jobs are numbered by the service in turn.
    const int32_t jobId = static_cast<int32_t>(std::distance(
                              std::filesystem::directory_iterator(service_->Folder() / "out"),
                              std::filesystem::directory_iterator())) +
                          1;
    if (engine.PrintPageRangeByName(u"CorvanEngineQueue", 1, 1, engine.PackPrintOptions(1, 0, u"Highlight")) != 1 ||
        !service_->WaitForOutput(jobId)) {
      ADD_FAILURE() << "job " << jobId << " not printed: " << service_->Log();
      return TBitmap();
    }
    return enginetest::Poppler(service_->Output(jobId).string(), 1, 72);
  };
  const TBitmap plainSheet = printed(highlightfixture::kNone);
  ASSERT_GT(plainSheet.Width(), 0);
  const highlightfixture::Ink plain = highlightfixture::Count(plainSheet);
  ASSERT_GT(plain.dark, 100);
  std::string failures;
  for (const highlightfixture::Variant variant : {highlightfixture::kAppearance, highlightfixture::kNoAppearance}) {
    const TBitmap sheet = printed(variant);
    ASSERT_GT(sheet.Width(), 0);
    failures += highlightfixture::TextUnder(std::string("printed, ") + highlightfixture::Name(variant), plain,
                                            highlightfixture::Count(sheet), variant);
  }
  EXPECT_EQ(failures, "");
}
