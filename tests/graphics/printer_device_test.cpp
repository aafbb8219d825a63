// The printing device without a print service: preview metrics, the
// print-to-file target (checked by qpdf and poppler), band extraction,
// pass-through and the settings tables.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "CorvanPDFLibraryExtra_Lists.h"
#include "CorvanPDFLibraryPrinting.h"
#include "DeviceContext.h"
#include "Graphics.h"
#include "Printers.h"
#include "Printing.h"
#include "TestSupport.h"

namespace {

using testsupport::RunOracle;
using testsupport::ScratchDir;

// No print service is reached from these tests: the only one they could
// ask refuses at once.
const bool kNoService = [] { return setenv("CUPS_SERVER", "127.0.0.1:9", 1) == 0; }();

DEVMODEA Paper(int16_t size, int16_t dpi, int16_t orientation = DMORIENT_PORTRAIT) {
  DEVMODEA dm;
  dm.dmFields = DM_PAPERSIZE | DM_YRESOLUTION | DM_ORIENTATION;
  dm.dmPaperSize = size;
  dm.dmYResolution = dpi;
  dm.dmOrientation = orientation;
  return dm;
}

void Select(TPrinter& printer, const DEVMODEA& dm) {
  ASSERT_TRUE(kNoService);
  printer.SetPrinterName("Corvan File Printer");
  std::string device, driver, port;
  DEVMODEA* current = nullptr;
  printer.GetPrinter(device, driver, port, current);
  ASSERT_NE(current, nullptr);
  *current = dm;
}

TEST(PrinterDeviceTest, WithoutAPrinterNothingHappens) {
  TOPLPrinter p(nullptr, true, u"");
  EXPECT_FALSE(p.IsPrinting());
  EXPECT_EQ(p.GetDC(), nullptr);
  EXPECT_EQ(p.GetPageWidth(), 0);
  p.BeginDoc();
  p.NewPage();
  p.EndDoc();
  p.SetPreviewMode(1000);
  EXPECT_FALSE(p.IsPreview());
  EXPECT_EQ(JobControl(200, 1, ""), 0);
  EXPECT_EQ(JobControl(200, 1, "No Such Printer"), 0);
}

TEST(PrinterDeviceTest, PreviewSizes) {
  struct Case {
    int16_t paper, dpi, orientation;
    bool ownDC;
    int32_t maxPixels, width, height, dpiOut;
  };
  // A4 at 600 dpi is 4960 x 7015 device pixels, 209 mm printable across;
  // Letter at 300 dpi is 2550 x 3300.
  const Case cases[] = {
      {DMPAPER_A4, 600, DMORIENT_PORTRAIT, false, 1000, 707, 1000, 85},
      {DMPAPER_A4, 600, DMORIENT_PORTRAIT, true, 1000, 707, 1000, 85},
      {DMPAPER_LETTER, 300, DMORIENT_LANDSCAPE, false, 1000, 1000, 772, 91},
      {DMPAPER_LETTER, 300, DMORIENT_PORTRAIT, false, 330, 255, 330, 30},
  };
  for (const Case& c : cases) {
    TPrinter printer;
    Select(printer, Paper(c.paper, c.dpi, c.orientation));
    TOPLPrinter p(&printer, c.ownDC, u"");
    p.SetPreviewMode(c.maxPixels);
    ASSERT_TRUE(p.IsPreview()) << c.paper;
    EXPECT_EQ(p.PreviewBitmap->Width(), c.width) << c.paper;
    EXPECT_EQ(p.PreviewBitmap->Height(), c.height) << c.paper;
    EXPECT_EQ(p.GetPhysicalWidth(), c.width) << c.paper;
    EXPECT_EQ(p.GetPhysicalHeight(), c.height) << c.paper;
    EXPECT_EQ(p.GetDPI(), c.dpiOut) << c.paper;
    EXPECT_TRUE(p.IsPrinting());
    // Pages after the first neither raise nor start a job.
    p.BeginDoc();
    p.NewPage();
    p.NewPage();
    p.EndDoc();
    EXPECT_FALSE(printer.Printing());
    std::string bmp;
    p.GetPreviewBitmapData(bmp);
    EXPECT_EQ(bmp.substr(0, 2), "BM");
  }
  TPrinter printer;
  Select(printer, Paper(DMPAPER_A4, 600));
  TOPLPrinter p(&printer, false, u"");
  std::string bmp = "x";
  p.GetPreviewBitmapData(bmp);
  EXPECT_EQ(bmp, "");
  EXPECT_EQ(p.GetDPI(), 600);
  p.SetPreviewMode(0);
  EXPECT_FALSE(p.IsPreview());
}

TEST(PrinterDeviceTest, FailedJobStartIsDetected) {
  TPrinter printer;
  Select(printer, Paper(DMPAPER_A4, 150));
  TOPLPrinter p(&printer, true, u"");  // to the print service, which is not there
  p.BeginDoc();
  EXPECT_LE(p.JobId, 0);
  EXPECT_EQ(p.OwnDC, nullptr);
  EXPECT_FALSE(p.IsPrinting());
  EXPECT_EQ(p.PrinterName, "Corvan File Printer");
  p.NewPage();
  p.EndDoc();
  EXPECT_THROW(printer.BeginDoc(), EPrinter);
  EXPECT_THROW(printer.NewPage(), EPrinter);
}

TEST(PrinterDeviceTest, AbortProcFindsTheOwner) {
  TPrinter printer;
  Select(printer, Paper(DMPAPER_A4, 100));
  ScratchDir dir;
  TOPLPrinter p(&printer, true, testsupport::ScratchDir().Path().u16string() + u"/never.pdf");
  p.OutputFile = (dir / "job.pdf").u16string();
  p.BeginDoc();
  ASSERT_NE(p.OwnDC, nullptr);
  EXPECT_TRUE(PrinterAbortProc(p.OwnDC, 0));
  HDC stranger = CreateCompatibleDC(nullptr);
  EXPECT_FALSE(PrinterAbortProc(stranger, 0));
  DeleteDC(stranger);
  p.EndDoc();
}

// A bottom-up 24-bit buffer whose pixel (x, y from the top) is (x, y, 7).
std::string Buffer(int w, int h) {
  std::string b(static_cast<size_t>(w) * h * 3, '\0');
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      char* p = b.data() + (static_cast<size_t>(h - 1 - y) * w + x) * 3;
      p[0] = char(x), p[1] = char(y), p[2] = 7;
    }
  return b;
}

TEST(PrinterDeviceTest, PixelBandsLandAtTheirPlace) {
  struct Case {
    int32_t destX, destYOffset, column, firstRow, bandWidth, bandHeight;
    bool drawn;
  };
  const Case cases[] = {
      {0, 0, 0, 0, 4, 3, true},  {10, 5, 1, 1, 3, 2, true},  {0, 0, 2, 1, 3, 2, false},  {0, 0, 3, 0, 1, 3, true},
      {0, 0, 3, 0, 2, 1, false}, {0, 0, 0, 2, 1, 2, false}, {0, 0, -1, 0, 1, 1, false},
  };
  const std::string pixels = Buffer(4, 3);
  for (const Case& c : cases) {
    TBitmap target(40, 40, TPixelFormat::pf24bit);
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP object = CreateBitmapObject(&target);
    SelectObject(dc, object);
    PrintPixelBand(dc, pixels.data(), c.destX, c.destYOffset, 4, 3, c.column, c.firstRow, c.bandWidth, c.bandHeight, 0);
    DeleteDC(dc);
    DeleteObject(object);
    for (int r = 0; r < c.bandHeight && c.drawn; ++r)
      for (int k = 0; k < c.bandWidth; ++k) {
        const uint8_t* p = target.ScanLine(c.firstRow + c.destYOffset + r) + (c.destX + c.column + k) * 3;
        EXPECT_EQ(p[0], c.column + k);
        EXPECT_EQ(p[1], c.firstRow + r);
        EXPECT_EQ(p[2], 7);
      }
    if (!c.drawn) {
      for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 120; ++x) ASSERT_EQ(target.ScanLine(y)[x], 0);
    }
  }
}

TEST(PrinterDeviceTest, CustomSettingsReachTheDevMode) {
  struct Case {
    const char* name;
    TCustomPrinterEntry entry;
    std::string stored;
    std::function<void(const DEVMODEA&)> check;
  };
  DEVMODEA storedMode;
  storedMode.dmCopies = 7;
  storedMode.dmFields = DM_COPIES;
  const std::string stored(reinterpret_cast<const char*>(&storedMode), sizeof storedMode);
  const std::vector<Case> cases = {
      {"quality 2", [] { TCustomPrinterEntry e; e.Quality = 2; return e; }(), "",
       [](const DEVMODEA& d) { EXPECT_EQ(d.dmPrintQuality, DMRES_MEDIUM); EXPECT_EQ(d.dmFields & DM_YRESOLUTION, 0u); }},
      {"quality 600", [] { TCustomPrinterEntry e; e.Quality = 600; return e; }(), "",
       [](const DEVMODEA& d) {
         EXPECT_EQ(d.dmPrintQuality, 600);
         EXPECT_EQ(d.dmYResolution, 600);
         EXPECT_NE(d.dmFields & DM_YRESOLUTION, 0u);
       }},
      {"quality 7 changes nothing", [] { TCustomPrinterEntry e; e.Quality = 7; return e; }(), "",
       [](const DEVMODEA& d) { EXPECT_EQ(d.dmPrintQuality, 0); }},
      {"collate 0 written, copies 0 not",
       [] { TCustomPrinterEntry e; e.Collate = 0; e.Copies = 0; e.FieldMask = DM_COLLATE; return e; }(), "",
       [](const DEVMODEA& d) { EXPECT_EQ(d.dmCollate, 0); EXPECT_EQ(d.dmCopies, 3); EXPECT_NE(d.dmFields & DM_COLLATE, 0u); }},
      {"fields cut to 16 bits, media type whole",
       [] { TCustomPrinterEntry e; e.PaperSize = 0x10009; e.MediaType = 0x12345; e.Orientation = 2; return e; }(), "",
       [](const DEVMODEA& d) { EXPECT_EQ(d.dmPaperSize, 9); EXPECT_EQ(d.dmMediaType, 0x12345u); EXPECT_EQ(d.dmOrientation, 2); }},
      {"stored DEVMODE of the right size", TCustomPrinterEntry{}, stored,
       [](const DEVMODEA& d) { EXPECT_EQ(d.dmCopies, 7); EXPECT_EQ(d.dmSize, 156); }},
      {"stored DEVMODE of another size is ignored", [] { TCustomPrinterEntry e; e.Duplex = 2; return e; }(),
       stored + "x", [](const DEVMODEA& d) { EXPECT_EQ(d.dmCopies, 3); EXPECT_EQ(d.dmDuplex, 2); }},
  };
  for (const Case& c : cases) {
    TPrinter printer;
    DEVMODEA start;
    start.dmCopies = 3;
    Select(printer, start);
    ApplyCustomPrinterSettings(c.entry, printer, c.stored);
    std::string device, driver, port;
    DEVMODEA* dm = nullptr;
    printer.GetPrinter(device, driver, port, dm);
    ASSERT_NE(dm, nullptr);
    SCOPED_TRACE(c.name);
    c.check(*dm);
  }
}

TEST(PrinterDeviceTest, DevModeBecomesJobAttributes) {
  using Options = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const char* name;
    std::function<void(DEVMODEA&)> set;
    Options options;
  };
  const std::vector<Case> cases = {
      {"nothing set", [](DEVMODEA& d) { d.dmCopies = 4; }, {}},
      {"A4 landscape, two copies",
       [](DEVMODEA& d) {
         d.dmFields = DM_PAPERSIZE | DM_ORIENTATION | DM_COPIES;
         d.dmPaperSize = DMPAPER_A4, d.dmOrientation = DMORIENT_LANDSCAPE, d.dmCopies = 2;
       },
       {{"media", "iso_a4_210x297mm"}, {"orientation-requested", "4"}, {"copies", "2"}}},
      {"custom size wins over the paper code",
       [](DEVMODEA& d) {
         d.dmFields = DM_PAPERSIZE | DM_PAPERWIDTH | DM_PAPERLENGTH;
         d.dmPaperSize = DMPAPER_LETTER, d.dmPaperWidth = 1005, d.dmPaperLength = 2000;
       },
       {{"media", "custom_100.5x200mm_100.5x200mm"}}},
      {"quality, resolution, colour, duplex, collate",
       [](DEVMODEA& d) {
         d.dmFields = DM_PRINTQUALITY | DM_YRESOLUTION | DM_COLOR | DM_DUPLEX | DM_COLLATE;
         d.dmPrintQuality = DMRES_HIGH, d.dmYResolution = 600, d.dmColor = 1, d.dmDuplex = 2, d.dmCollate = 1;
       },
       {{"print-quality", "5"}, {"printer-resolution", "600dpi"}, {"print-color-mode", "monochrome"},
        {"sides", "two-sided-long-edge"}, {"multiple-document-handling", "separate-documents-collated-copies"}}},
      {"source and media type",
       [](DEVMODEA& d) {
         d.dmFields = DM_DEFAULTSOURCE | DM_MEDIATYPE | DM_PAPERSIZE;
         d.dmDefaultSource = 4, d.dmMediaType = 2, d.dmPaperSize = 999;
       },
       {{"media-source", "manual"}, {"media-type", "transparency"}}},
  };
  for (const Case& c : cases) {
    DEVMODEA dm;
    c.set(dm);
    EXPECT_EQ(DevModeToJobOptions(dm), c.options) << c.name;
  }
}

TEST(PrinterDeviceTest, PrintToFileGivesACheckedPDF) {
  REQUIRE_PROGRAM("qpdf");
  REQUIRE_PROGRAM("pdfinfo");
  REQUIRE_PROGRAM("pdfimages");
  REQUIRE_PROGRAM("cjpeg");
  ScratchDir dir;
  // A JPEG made by an independent encoder, passed through unchanged.
  std::string ppm = "P6\n16 8\n255\n";
  for (int i = 0; i < 16 * 8; ++i) ppm += std::string{char(200), char(i * 2), char(40)};
  const auto made = RunOracle({"cjpeg", "-quality", "80"}, ppm);
  ASSERT_EQ(made.exitCode, 0) << made.err;
  const std::string jpeg = made.out;

  TPrinter printer;
  Select(printer, Paper(DMPAPER_LETTER, 150, DMORIENT_LANDSCAPE));
  TOPLPrinter p(&printer, true, (dir / "out.pdf").u16string());
  p.SetTitle("Three pages");
  p.BeginDoc();
  ASSERT_TRUE(p.IsPrinting());
  EXPECT_GT(p.JobId, 0);
  EXPECT_EQ(p.GetDPI(), 150);
  EXPECT_EQ(p.GetPhysicalWidth(), 1650);
  EXPECT_EQ(p.GetPhysicalHeight(), 1275);
  EXPECT_TRUE(PrinterSupportsJPEG(p.GetDC()));
  EXPECT_FALSE(PrinterSupportsPNG(p.GetDC()));
  // Page 1: a pixel band copied into the page.
  const std::string pixels = Buffer(64, 32);
  PrintPixelBand(p.GetDC(), pixels.data(), 100, 100, 64, 32, 0, 0, 64, 32, 2);
  p.NewPage();
  // Page 2: the JPEG through the pass-through, as the encoder hands it over.
  SetPassThroughJPEGEncoder([&](const TBitmap&) { return jpeg; });
  TBitmap picture(16, 8, TPixelFormat::pf24bit);
  EXPECT_FALSE(PrintBitmapPassThrough(p.GetDC(), picture, 10, 10, 320, 160, 1));
  EXPECT_TRUE(PrintBitmapPassThrough(p.GetDC(), picture, 10, 10, 320, 160, 0));
  SetPassThroughJPEGEncoder(nullptr);
  p.NewPage();
  p.EndDoc();

  const std::string pdf = (dir / "out.pdf").string();
  const auto check = RunOracle({"qpdf", "--check", pdf});
  EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
  const auto info = RunOracle({"pdfinfo", pdf});
  EXPECT_NE(info.out.find("Pages:           3"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("Page size:       792 x 612 pts"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("Three pages"), std::string::npos) << info.out;
  const auto list = RunOracle({"pdfimages", "-list", pdf});
  EXPECT_NE(list.out.find("jpeg"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("\n   1     0 image    1650  1275"), std::string::npos) << list.out;  // the page raster
  const auto extract = RunOracle({"pdfimages", "-j", "-f", "2", "-l", "2", pdf, (dir / "img").string()});
  ASSERT_EQ(extract.exitCode, 0) << extract.err;
  EXPECT_EQ(testsupport::ReadFileBytes(dir / "img-000.jpg"), jpeg);
}

}  // namespace
