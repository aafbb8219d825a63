// Printing through the engine interface on a print service of our own: the
// page range is clamped to the document, the pages arrive in order as a PDF
// that poppler reads, and the selected page stays as it was.
#include <gtest/gtest.h>

#include <cstdlib>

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
  static void SetUpTestSuite() {
    const std::string cupsd = engineprint::FindCupsd();
    if (cupsd.empty()) {
      skipReason_ = new std::string("cupsd is not installed (Debian package cups-daemon)");
      return;
    }
    service_ = new engineprint::LocalPrintService(cupsd);
    std::string why;
    if (!service_->Start(why)) {
      failReason_ = new std::string(why);
      return;
    }
    setenv("CUPS_SERVER", service_->Server().c_str(), 1);
  }
  static void TearDownTestSuite() {
    delete service_;
    service_ = nullptr;
    delete skipReason_;
    skipReason_ = nullptr;
    delete failReason_;
    failReason_ = nullptr;
  }
  void SetUp() override {
    if (skipReason_) GTEST_SKIP() << *skipReason_;
    ASSERT_EQ(failReason_, nullptr) << *failReason_;
  }

  static engineprint::LocalPrintService* service_;
  static std::string* skipReason_;
  static std::string* failReason_;
};

engineprint::LocalPrintService* EnginePrintTest::service_ = nullptr;
std::string* EnginePrintTest::skipReason_ = nullptr;
std::string* EnginePrintTest::failReason_ = nullptr;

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
      {5, 10, {3}},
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
  // Options without a registered title print under the default title.
  ASSERT_EQ(engine.PrintPageRangeByName(u"CorvanEngineQueue", 1, 1, 0), 1);
  ASSERT_TRUE(service_->WaitForOutput(++jobId)) << service_->Log();
  const std::string log = testsupport::ReadFileBytes(service_->Folder() / "log/error_log");
  EXPECT_NE(log.find("Engine job"), std::string::npos);
  EXPECT_NE(log.find("Orvel PDF Library Document"), std::string::npos);
}
