// Printing through the engine interface on a print service of our own: the
// page range is clamped to the document, the pages arrive in order as a PDF
// that poppler reads, and the selected page stays as it was.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iterator>

#include "Classes.h"
#include "CorvanPDFLibrary1111.h"
#include "Graphics.h"
#include "Printers.h"
#include "TestSupport.h"
#include "engine_print_service.h"
#include "engine_test_helpers.h"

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
