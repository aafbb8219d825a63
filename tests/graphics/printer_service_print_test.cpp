// The printing device against a real print service: a cupsd of our own,
// listening on 127.0.0.1 only, with its configuration, spool and logs in a
// temporary folder and one queue whose backend writes each job's document
// into a file. Skipped, saying so, when cupsd is not installed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>

#include "CorvanPDFLibraryExtra_Lists.h"
#include "CorvanPDFLibraryPrinting.h"
#include "Graphics.h"
#include "Printers.h"
#include "Printing.h"
#include "LocalPrintService.h"
#include "TestSupport.h"

namespace {

using testsupport::RunOracle;
using testsupport::ScratchDir;

constexpr const char* kQueue = "CorvanServiceQueue";

DEVMODEA Paper(int16_t size, int16_t dpi) {
  DEVMODEA dm;
  dm.dmFields = DM_PAPERSIZE | DM_YRESOLUTION;
  dm.dmPaperSize = size;
  dm.dmYResolution = dpi;
  return dm;
}

class PrinterServiceTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { service_.Start(kQueue); }
  static void TearDownTestSuite() { service_.Stop(); }
  void SetUp() override { service_.Require(); }

  // The platform printer on our queue with the given paper.
  static void Select(TPrinter& printer, const DEVMODEA& dm) {
    printer.SetPrinterName(kQueue);
    std::string device, driver, port;
    DEVMODEA* current = nullptr;
    printer.GetPrinter(device, driver, port, current);
    ASSERT_NE(current, nullptr);
    *current = dm;
  }

  static inline testsupport::SuitePrintService service_;
};


// A bottom-up 24-bit buffer: a red square on white.
std::string RedSquare(int32_t side) {
  std::string pixels(static_cast<size_t>(side) * side * 3, char(255));
  for (size_t i = 0; i < pixels.size(); i += 3) pixels[i] = pixels[i + 1] = 0;
  return pixels;
}

TEST_F(PrinterServiceTest, PrinterNamesListTheQueue) {
  TOrvelPDFStringList names;
  GetPrinterNames(names);
  EXPECT_GE(names.IndexOf(kQueue), 0) << "names: " << names.GetCount() << "\n" << service_->Log();
  TPrinter printer;
  printer.SetPrinterName(kQueue);
  EXPECT_EQ(printer.Printers().size(), static_cast<size_t>(names.GetCount()));
}

TEST_F(PrinterServiceTest, JobsArriveAsCheckedPDFs) {
  REQUIRE_PROGRAM("qpdf");
  REQUIRE_PROGRAM("pdfinfo");
  struct Case {
    bool ownDC;
    int16_t paper;
    int pages;
    const char* size;  // pdfinfo's page size
  };
  const Case cases[] = {
      {true, DMPAPER_A5, 2, "419.528 x 595.276 pts"},
      {false, DMPAPER_LETTER, 3, "612 x 792 pts"},
  };
  int32_t previous = 0;
  for (const Case& c : cases) {
    TPrinter printer;
    Select(printer, Paper(c.paper, 100));
    TOPLPrinter p(&printer, c.ownDC, u"");
    p.SetTitle("Service job");
    p.BeginDoc();
    ASSERT_TRUE(p.IsPrinting()) << service_->Log();
    const std::string square = RedSquare(40);
    for (int page = 0; page < c.pages; ++page) {
      if (page > 0) p.NewPage();
      PrintPixelBand(p.GetDC(), square.data(), 50, 50 + 10 * page, 40, 40, 0, 0, 40, 40, 2);
    }
    p.EndDoc();
    // The platform printer keeps its job id to itself; the service numbers
    // jobs in turn.
    int32_t jobId = p.JobId;
    if (c.ownDC) {
      EXPECT_EQ(p.PrinterName, kQueue);
    } else {
      jobId = previous + 1;
      EXPECT_EQ(JobControl(200, jobId + 1, kQueue), 0);
    }
    ASSERT_GT(jobId, 0);
    EXPECT_EQ(JobControl(200, jobId, kQueue), 1);
    previous = jobId;
    ASSERT_TRUE(service_->WaitForOutput(jobId)) << service_->Log();
    const std::string pdf = service_->Output(jobId).string();
    const auto check = RunOracle({"qpdf", "--check", pdf});
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
    const auto info = RunOracle({"pdfinfo", pdf});
    EXPECT_NE(info.out.find("Pages:           " + std::to_string(c.pages) + "\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find(c.size), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Service job"), std::string::npos) << info.out;
    // The service knows the job and has finished it.
    EXPECT_EQ(JobControl(201, jobId, kQueue), jobId);
    EXPECT_TRUE(testsupport::WaitUntil([&] { return JobControl(313, jobId, kQueue) == 1; }));
    EXPECT_EQ(JobControl(308, jobId, kQueue), 1);
    EXPECT_EQ(JobControl(301, jobId, kQueue), 0);
    EXPECT_GE(JobControl(206, jobId, kQueue), 0);
  }
}

TEST_F(PrinterServiceTest, PassedThroughJPEGArrivesUnchanged) {
  REQUIRE_PROGRAM("pdfimages");
  REQUIRE_PROGRAM("cjpeg");
  std::string ppm = "P6\n24 12\n255\n";
  for (int i = 0; i < 24 * 12; ++i) ppm += std::string{char(30), char(i % 256), char(220)};
  const auto made = RunOracle({"cjpeg", "-quality", "85"}, ppm);
  ASSERT_EQ(made.exitCode, 0) << made.err;
  const std::string jpeg = made.out;

  TPrinter printer;
  Select(printer, Paper(DMPAPER_A4, 100));
  TOPLPrinter p(&printer, true, u"");
  p.BeginDoc();
  ASSERT_TRUE(p.IsPrinting()) << service_->Log();
  SetPassThroughJPEGEncoder([&](const TBitmap&) { return jpeg; });
  TBitmap picture(24, 12, TPixelFormat::pf24bit);
  const bool sent = PrintBitmapPassThrough(p.GetDC(), picture, 40, 40, 240, 120, 0);
  SetPassThroughJPEGEncoder(nullptr);
  EXPECT_TRUE(sent);
  p.EndDoc();
  ASSERT_GT(p.JobId, 0);
  ASSERT_TRUE(service_->WaitForOutput(p.JobId)) << service_->Log();
  const std::string pdf = service_->Output(p.JobId).string();
  const auto list = RunOracle({"pdfimages", "-list", pdf});
  EXPECT_NE(list.out.find(" jpeg "), std::string::npos) << list.out;
  ScratchDir dir;
  const auto extract = RunOracle({"pdfimages", "-j", pdf, (dir / "img").string()});
  ASSERT_EQ(extract.exitCode, 0) << extract.err;
  EXPECT_EQ(testsupport::ReadFileBytes(dir / "img-000.jpg"), jpeg);
}

TEST_F(PrinterServiceTest, JobControlReadsBackFromTheService) {
  TPrinter printer;
  Select(printer, Paper(DMPAPER_A4, 100));

  // A job started paused is held until it is resumed.
  int32_t resumed = 0;
  {
    TOPLPrinter p(&printer, true, u"");
    p.SetStartPaused(true);
    p.BeginDoc();
    ASSERT_TRUE(p.IsPrinting()) << service_->Log();
    p.EndDoc();
    resumed = p.JobId;
  }
  ASSERT_GT(resumed, 0);
  EXPECT_EQ(JobControl(200, resumed, kQueue), 1);
  EXPECT_EQ(JobControl(201, resumed, kQueue), resumed);
  EXPECT_EQ(JobControl(301, resumed, kQueue), 1) << service_->Log();
  EXPECT_EQ(JobControl(300, resumed, kQueue) & JOB_STATUS_PAUSED, JOB_STATUS_PAUSED);
  EXPECT_EQ(JobControl(203, resumed, kQueue), 1);
  EXPECT_GT(JobControl(202, resumed, kQueue), 0);
  // A job sent after it comes out while it is held.
  const auto printAfter = [&] {
    TOPLPrinter p(&printer, true, u"");
    p.BeginDoc();
    EXPECT_TRUE(p.IsPrinting()) << service_->Log();
    p.EndDoc();
    EXPECT_TRUE(service_->WaitForOutput(p.JobId)) << service_->Log();
  };
  printAfter();
  EXPECT_FALSE(std::filesystem::exists(service_->Output(resumed)));
  EXPECT_EQ(JobControl(402, resumed, kQueue), 1);
  EXPECT_EQ(JobControl(301, resumed, kQueue), 0);
  ASSERT_TRUE(service_->WaitForOutput(resumed)) << service_->Log();

  // Paused by code while its pages are being made, then deleted: it never
  // prints.
  int32_t deleted = 0;
  {
    TOPLPrinter p(&printer, true, u"");
    p.BeginDoc();
    ASSERT_TRUE(p.IsPrinting());
    EXPECT_EQ(JobControl(401, p.JobId, kQueue), 1);
    p.EndDoc();
    deleted = p.JobId;
  }
  ASSERT_GT(deleted, resumed);
  EXPECT_EQ(JobControl(301, deleted, kQueue), 1);
  EXPECT_EQ(JobControl(403, deleted, kQueue), 1);
  EXPECT_EQ(JobControl(309, deleted, kQueue), 1);
  EXPECT_EQ(JobControl(301, deleted, kQueue), 0);
  // A deleted job cannot be resumed or deleted again.
  EXPECT_EQ(JobControl(402, deleted, kQueue), 0);
  EXPECT_EQ(JobControl(403, deleted, kQueue), 0);
  printAfter();
  EXPECT_FALSE(std::filesystem::exists(service_->Output(deleted)));

  // An unknown job, an unknown printer, an unknown code: failure.
  const int32_t unknown = deleted + 1000;
  for (int32_t code : {200, 201, 300, 401, 402, 403}) {
    EXPECT_EQ(JobControl(code, unknown, kQueue), 0) << code;
    EXPECT_EQ(JobControl(code, resumed, "No Such Queue"), 0) << code;
  }
  EXPECT_EQ(JobControl(999, resumed, kQueue), 0);
}

}  // namespace
