// The printing device without a print service: preview metrics, the
// print-to-file target (checked by qpdf and poppler), band extraction,
// pass-through and the settings tables.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

#include "Canvas.h"
#include "CorvanPDFLibraryExtra_Lists.h"
#include "CorvanPDFLibraryJPEG.h"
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
  // A fatal assertion here returns only from Select, not from the calling test, so a failed check
  // leaves the caller running with whatever DEVMODE the printer already had.
  ASSERT_TRUE(kNoService);
  // Each caller gets the same printer name before its settings are written, so every test in this
  // file that calls Select targets the file printer.
  printer.SetPrinterName("Corvan File Printer");
  std::string device, driver, port;
  DEVMODEA* current = nullptr;
  // GetPrinter hands back a pointer to the printer's own DEVMODE, so assigning through it changes
  // the settings the printer uses afterwards.
  printer.GetPrinter(device, driver, port, current);
  ASSERT_NE(current, nullptr);
  *current = dm;
}

// With a null printer, every call must be a harmless no-op, and preview mode must refuse to switch
// on.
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
  // JobControl answers 0 both for an empty printer name and for an unknown one.
  EXPECT_EQ(JobControl(200, 1, ""), 0);
  EXPECT_EQ(JobControl(200, 1, "No Such Printer"), 0);
}

// The preview is scaled so that its longer side equals maxPixels. For example, A4 at 600 dpi has
// 7015 rows, which become 1000, so the 4960 columns become 4960 × 1000 / 7015 ≈ 707. Letter
// portrait at 300 dpi with a limit of 330 gives 2550 × 330 / 3300 = 255 across and 30 dpi.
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
  // Each case builds a fresh printer, so no preview state carries over from one case to the next.
  for (const Case& c : cases) {
    TPrinter printer;
    Select(printer, Paper(c.paper, c.dpi, c.orientation));
    // Cases one and two differ only in ownDC and expect identical results, so the preview does not
    // depend on that flag.
    TOPLPrinter p(&printer, c.ownDC, u"");
    p.SetPreviewMode(c.maxPixels);
    // Streaming the paper code into each expectation labels a failure with the case it came from.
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
    // Previewing a whole document never starts a job on the platform printer.
    EXPECT_FALSE(printer.Printing());
    std::string bmp;
    // The preview comes back as BMP file bytes, which is why it begins with the "BM" signature.
    p.GetPreviewBitmapData(bmp);
    EXPECT_EQ(bmp.substr(0, 2), "BM");
  }
  TPrinter printer;
  Select(printer, Paper(DMPAPER_A4, 600));
  TOPLPrinter p(&printer, false, u"");
  // The string is seeded with "x" to prove that GetPreviewBitmapData clears it when no preview
  // exists, rather than leaving it alone.
  std::string bmp = "x";
  p.GetPreviewBitmapData(bmp);
  EXPECT_EQ(bmp, "");
  // Outside preview mode, GetDPI reports the device's own resolution instead of a scaled one.
  EXPECT_EQ(p.GetDPI(), 600);
  // A limit of zero does not turn preview mode on.
  p.SetPreviewMode(0);
  EXPECT_FALSE(p.IsPreview());
}

// With ownDC set and an empty output path, the job is sent to the print service, which refuses at
// once because of kNoService.
TEST(PrinterDeviceTest, FailedJobStartIsDetected) {
  TPrinter printer;
  Select(printer, Paper(DMPAPER_A4, 150));
  TOPLPrinter p(&printer, true, u"");  // to the print service, which is not there
  p.BeginDoc();
  // A refused start leaves no positive job id and no own device context, but the printer name is
  // kept.
  EXPECT_LE(p.JobId, 0);
  EXPECT_EQ(p.OwnDC, nullptr);
  EXPECT_FALSE(p.IsPrinting());
  EXPECT_EQ(p.PrinterName, "Corvan File Printer");
  // NewPage and EndDoc after a failed start must return quietly.
  p.NewPage();
  p.EndDoc();
  // The platform printer itself reports the same refusal by throwing EPrinter.
  EXPECT_THROW(printer.BeginDoc(), EPrinter);
  EXPECT_THROW(printer.NewPage(), EPrinter);
}

TEST(PrinterDeviceTest, AbortProcFindsTheOwner) {
  TPrinter printer;
  Select(printer, Paper(DMPAPER_A4, 100));
  ScratchDir dir;
  // The ScratchDir in this expression is a temporary that lives only until the statement ends.
  // OutputFile is replaced before BeginDoc, so the job is written to job.pdf in dir.
  TOPLPrinter p(&printer, true, testsupport::ScratchDir().Path().u16string() + u"/never.pdf");
  p.OutputFile = (dir / "job.pdf").u16string();
  p.BeginDoc();
  ASSERT_NE(p.OwnDC, nullptr);
  // PrinterAbortProc returns true for a device context owned by a live TOPLPrinter and false for
  // any other one.
  EXPECT_TRUE(PrinterAbortProc(p.OwnDC, 0));
  HDC stranger = CreateCompatibleDC(nullptr);
  EXPECT_FALSE(PrinterAbortProc(stranger, 0));
  DeleteDC(stranger);
  p.EndDoc();
}

// A bottom-up 24-bit buffer whose pixel (x, y from the top) is (x, y, 7).
std::string Buffer(int w, int h) {
  // Each pixel takes three bytes with no row padding, so a 4 × 3 buffer is 36 bytes long.
  std::string b(static_cast<size_t>(w) * h * 3, '\0');
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Rows are stored bottom-up, so top row y sits at stored row h − 1 − y. For example, with w
      // = 4 and h = 3, pixel (1, 0) starts at byte ((2 × 4) + 1) × 3 = 27.
      char* p = b.data() + (static_cast<size_t>(h - 1 - y) * w + x) * 3;
      // Storing x and y in one byte each limits the pattern to images up to 256 pixels wide or
      // high, which covers the 64 × 32 buffer used later.
      p[0] = char(x), p[1] = char(y), p[2] = 7;
    }
  return b;
}

// A band is drawn only when it lies wholly inside the 4 × 3 source. Column 2 with width 3 reaches
// column 5, first row 2 with height 2 reaches row 4, and column −1 starts outside the source; each
// of these draws nothing.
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
    // Source pixel (column + k, firstRow + r) lands at (destX + column + k, destYOffset + firstRow
    // + r). For example, the second case puts source (1, 1) at target (11, 6).
    PrintPixelBand(dc, pixels.data(), c.destX, c.destYOffset, 4, 3, c.column, c.firstRow, c.bandWidth, c.bandHeight, 0);
    DeleteDC(dc);
    DeleteObject(object);
    // Putting c.drawn in the loop condition skips the placement check for cases that must draw
    // nothing.
    for (int r = 0; r < c.bandHeight && c.drawn; ++r)
      for (int k = 0; k < c.bandWidth; ++k) {
        const uint8_t* p = target.ScanLine(c.firstRow + c.destYOffset + r) + (c.destX + c.column + k) * 3;
        EXPECT_EQ(p[0], c.column + k);
        EXPECT_EQ(p[1], c.firstRow + r);
        EXPECT_EQ(p[2], 7);
      }
    // For an undrawn band, the whole 40 × 40 target, 120 bytes per row, must still hold only zero
    // bytes.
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
  // The stored blob is the raw bytes of one DEVMODEA with copies set to 7. Its length equals
  // sizeof DEVMODEA, which is what the size check in ApplyCustomPrinterSettings compares against.
  DEVMODEA storedMode;
  storedMode.dmCopies = 7;
  storedMode.dmFields = DM_COPIES;
  const std::string stored(reinterpret_cast<const char*>(&storedMode), sizeof storedMode);
  // The cases show the rules the custom entries follow. Quality 2 maps to DMRES_MEDIUM. Quality
  // 600 becomes both quality and Y resolution, while 7 is not accepted. Collate is written only
  // when its FieldMask bit is set, and copies 0 is skipped. Sixteen-bit fields are truncated, so
  // 0x10009 becomes 9, while the wider media type is kept whole. A blob of any other length is
  // ignored, and the entry is applied instead.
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
    // Every case starts from copies 3, which is how the tests can see whether a setting was
    // written or left alone.
    Select(printer, start);
    ApplyCustomPrinterSettings(c.entry, printer, c.stored);
    std::string device, driver, port;
    DEVMODEA* dm = nullptr;
    printer.GetPrinter(device, driver, port, dm);
    ASSERT_NE(dm, nullptr);
    // SCOPED_TRACE attaches the case name to every failure raised by the check that follows.
    SCOPED_TRACE(c.name);
    c.check(*dm);
  }
}

// Only fields flagged in dmFields produce options, which is why copies 4 without DM_COPIES yields
// nothing. The vector is compared in order, so the options must also come out in this order.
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
         // Paper width and length are in tenths of a millimetre, so 1005 × 2000 gives a custom
         // media of 100.5 × 200 mm, which replaces the Letter code.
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
         // Paper code 999 produces no media option of its own, while source 4 and media type 2 map
         // to named values.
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
  // Each of the 16 × 8 pixels adds three bytes. The largest green value, 127 × 2 = 254, still fits
  // in one byte.
  for (int i = 0; i < 16 * 8; ++i) ppm += std::string{char(200), char(i * 2), char(40)};
  // cjpeg reads the PPM from standard input and writes the JPEG to standard output.
  const auto made = RunOracle({"cjpeg", "-quality", "80"}, ppm);
  ASSERT_EQ(made.exitCode, 0) << made.err;
  const std::string jpeg = made.out;

  TPrinter printer;
  // Letter landscape at 150 dpi is 11 × 150 = 1650 by 8.5 × 150 = 1275 device pixels, and 11 × 72
  // by 8.5 × 72 = 792 × 612 points in the PDF.
  Select(printer, Paper(DMPAPER_LETTER, 150, DMORIENT_LANDSCAPE));
  TOPLPrinter p(&printer, true, (dir / "out.pdf").u16string());
  p.SetTitle("Three pages");
  p.BeginDoc();
  ASSERT_TRUE(p.IsPrinting());
  // Unlike a job sent to the service, a file job gets a positive id.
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
  // With a last argument of 1 the call reports nothing printed; with 0 the JPEG is placed on the
  // page.
  EXPECT_FALSE(PrintBitmapPassThrough(p.GetDC(), picture, 10, 10, 320, 160, 1));
  EXPECT_TRUE(PrintBitmapPassThrough(p.GetDC(), picture, 10, 10, 320, 160, 0));
  // Passing nullptr puts the default encoder back, so later tests are not affected.
  SetPassThroughJPEGEncoder(nullptr);
  // The final NewPage and EndDoc leave page 3 with no content, so it holds no image.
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
  // Page 1 embeds what the band inked (not a raster of the whole page),
  // page 2 the JPEG, page 3 nothing.
  std::istringstream rows(list.out);
  // Header and separator rows from pdfimages fail the integer reads and are skipped. The columns
  // read are page, image number, type, width and height.
  std::vector<std::array<int, 3>> images;  // page, width, height
  for (std::string row; std::getline(rows, row);) {
    std::istringstream fields(row);
    int page = 0, num = 0, width = 0, height = 0;
    std::string type;
    if (fields >> page >> num >> type >> width >> height) images.push_back({page, width, height});
  }
  // The image on page 1 has the band's 64 × 32 size, not the page's 1650 × 1275.
  EXPECT_EQ(images, (std::vector<std::array<int, 3>>{{1, 64, 32}, {2, 16, 8}})) << list.out;
  // With -j, JPEG streams are saved as .jpg files. Limiting the run to page 2 makes the only
  // output file img-000.jpg.
  const auto extract = RunOracle({"pdfimages", "-j", "-f", "2", "-l", "2", pdf, (dir / "img").string()});
  ASSERT_EQ(extract.exitCode, 0) << extract.err;
  EXPECT_EQ(testsupport::ReadFileBytes(dir / "img-000.jpg"), jpeg);
}

TEST(PrinterDeviceTest, MissingPrintServiceLibraryIsReported) {
  REQUIRE_PROGRAM("qpdf");
  ScratchDir dir;
  const std::string missing = "libcorvan-no-print-service.so.2";
  // Restore's destructor reinstates the real library name even when an assertion ends the test
  // early.
  SetPrintServiceLibrary(missing);
  struct Restore {
    ~Restore() { SetPrintServiceLibrary(kPrintServiceLibrary); }
  } restore;
  // Using rfind at position 0 checks that the error message starts with this text.
  EXPECT_EQ(PrintServiceError().rfind("The print service library cannot be loaded: " + missing, 0), 0u)
      << PrintServiceError();

  // What needs the service fails, saying why.
  std::vector<std::u16string> names;
  // The last error is reset before each call so that ERROR_MOD_NOT_FOUND can only have come from
  // that call.
  SetLastError(0);
  EXPECT_FALSE(EnumPrintersW(PRINTER_ENUM_LOCAL, names));
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(GetDefaultPrinterName(), "");
  // The handle is seeded with a non-null value to prove that OpenPrinterA clears it on failure.
  HANDLE handle = reinterpret_cast<HANDLE>(1);
  SetLastError(0);
  EXPECT_FALSE(OpenPrinterA("Corvan Queue", &handle, nullptr));
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  // Creating a device context does not need the library; only starting a job on the service does.
  HDC dc = CreateDCA(nullptr, "Corvan Queue", nullptr, nullptr);
  ASSERT_NE(dc, nullptr);
  DOCINFOW toService;
  SetLastError(0);
  // Without an output path, StartDocW needs the service, so it fails with SP_ERROR.
  EXPECT_EQ(StartDocW(dc, &toService), SP_ERROR);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  TPrinter printer;
  printer.SetPrinterName("Corvan Queue");
  // BeginDoc must throw, and the EPrinter message must name the library that could not be loaded.
  try {
    printer.BeginDoc();
    ADD_FAILURE() << "the job started";
  } catch (const EPrinter& e) {
    EXPECT_NE(std::string(e.what()).find(missing), std::string::npos) << e.what();
  }

  // The print-to-file target does without it.
  const std::u16string output = (dir / "out.pdf").u16string();
  DOCINFOW toFile;
  toFile.lpszOutput = output.c_str();
  // The same device context, given an output file, runs a whole one-page job without the service.
  EXPECT_GT(StartDocW(dc, &toFile), 0);
  EXPECT_GT(StartPage(dc), 0);
  EXPECT_GT(EndPage(dc), 0);
  EXPECT_GT(EndDoc(dc), 0);
  DeleteDC(dc);
  const auto check = RunOracle({"qpdf", "--check", (dir / "out.pdf").string()});
  EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
}

TEST(PrinterDeviceTest, DefaultPassThroughEncoderIsTheJPEGImage) {
  REQUIRE_PROGRAM("pdfimages");
  REQUIRE_PROGRAM("djpeg");
  ScratchDir dir;
  // An orange picture, encoded as the JPEG image unit saves it.
  TBitmap picture(32, 16, TPixelFormat::pf24bit);
  for (int32_t y = 0; y < picture.Height(); ++y)
    for (int32_t x = 0; x < picture.Width(); ++x) {
      uint8_t* px = picture.ScanLine(y) + x * 3;
      // Bytes are stored in blue-green-red order, so a decoder should return 240, 140, 20 as red,
      // green and blue.
      px[0] = 20, px[1] = 140, px[2] = 240;  // blue, green, red
    }
  TPDFJPEGImage reference;
  reference.AssignBitmap(picture);
  TMemoryStream stream;
  reference.SaveToStream(stream);
  // The expected bytes are what TPDFJPEGImage writes for this bitmap, so the default pass-through
  // must produce exactly that stream.
  const std::string expected = stream.DataString();
  ASSERT_FALSE(expected.empty());

  TPrinter printer;
  Select(printer, Paper(DMPAPER_A4, 100));
  TOPLPrinter p(&printer, true, (dir / "out.pdf").u16string());
  p.BeginDoc();
  ASSERT_TRUE(p.IsPrinting());
  // Nothing was set: the default encoder is at work.
  EXPECT_TRUE(PrintBitmapPassThrough(p.GetDC(), picture, 50, 50, 320, 160, 0));
  // An empty encoder brings the default back; a bitmap that cannot be
  // encoded is not reported as printed.
  SetPassThroughJPEGEncoder([](const TBitmap&) { return std::string(); });
  EXPECT_FALSE(PrintBitmapPassThrough(p.GetDC(), picture, 50, 50, 320, 160, 0));
  SetPassThroughJPEGEncoder(nullptr);
  TBitmap empty(0, 0, TPixelFormat::pf24bit);
  // A 0 × 0 bitmap is refused rather than placed on the page.
  EXPECT_FALSE(PrintBitmapPassThrough(p.GetDC(), empty, 50, 300, 320, 160, 0));
  // This second successful call produces the second extracted file, img-001.jpg.
  EXPECT_TRUE(PrintBitmapPassThrough(p.GetDC(), picture, 50, 300, 320, 160, 0));
  p.EndDoc();

  const std::string pdf = (dir / "out.pdf").string();
  const auto list = RunOracle({"pdfimages", "-list", pdf});
  // The spaces around "jpeg" match the type column of the list.
  EXPECT_NE(list.out.find(" jpeg "), std::string::npos) << list.out;
  const auto extract = RunOracle({"pdfimages", "-j", pdf, (dir / "img").string()});
  ASSERT_EQ(extract.exitCode, 0) << extract.err;
  for (const char* name : {"img-000.jpg", "img-001.jpg"}) {
    const std::string jpeg = testsupport::ReadFileBytes(dir / name);
    EXPECT_EQ(jpeg, expected) << name;
    // An independent decoder sees the orange.
    const auto decoded = RunOracle({"djpeg", "-pnm"}, jpeg);
    ASSERT_EQ(decoded.exitCode, 0) << decoded.err;
    const std::string& ppm = decoded.out;
    ASSERT_GT(ppm.size(), 3u);
    // The last three bytes of the PPM are the bottom-right pixel. The picture is a single colour,
    // so any pixel would do.
    const auto* rgb = reinterpret_cast<const uint8_t*>(ppm.data() + ppm.size() - 3);
    // A tolerance of 6 allows for lossy JPEG decoding.
    EXPECT_NEAR(rgb[0], 240, 6) << name;
    EXPECT_NEAR(rgb[1], 140, 6) << name;
    EXPECT_NEAR(rgb[2], 20, 6) << name;
  }
}

// The colour (red, green, blue) at x, y of page `page` rendered by pdftoppm
// at 72 dpi; -1s when it cannot be read.
std::array<int, 3> RenderedPixel(const std::string& pdf, int page, int x, int y) {
  ScratchDir dir;
  // With -singlefile, the output is written to page.ppm with no page number in the name.
  const auto result = RunOracle({"pdftoppm", "-r", "72", "-f", std::to_string(page), "-l", std::to_string(page),
                                 "-singlefile", pdf, (dir / "page").string()});
  const std::string ppm = testsupport::ReadFileBytes(dir / "page.ppm");
  int w = 0, h = 0, maxval = 0, used = 0;
  // %n stores how many characters the header took. One whitespace byte follows the header, hence
  // the + 1 below. For example, pixel (150, 150) on a 612-pixel-wide page starts at used + 1 +
  // (150 × 612 + 150) × 3.
  if (result.exitCode != 0 || sscanf(ppm.c_str(), "P6 %d %d %d%n", &w, &h, &maxval, &used) != 3 || maxval != 255 ||
      x < 0 || y < 0 || x >= w || y >= h)
    return {-1, -1, -1};
  const size_t at = static_cast<size_t>(used) + 1 + (static_cast<size_t>(y) * w + x) * 3;
  // A short or truncated file yields −1s instead of a read past the end.
  if (at + 3 > ppm.size()) return {-1, -1, -1};
  return {uint8_t(ppm[at]), uint8_t(ppm[at + 1]), uint8_t(ppm[at + 2])};
}

TEST(PrinterDeviceTest, LocalCanvasDrawsOnThePrintedPages) {
  REQUIRE_PROGRAM("pdftoppm");
  ScratchDir dir;
  TPrinter printer;
  Select(printer, Paper(DMPAPER_LETTER, 72));
  TOPLPrinter p(&printer, true, (dir / "out.pdf").u16string());
  // GetCanvas creates the canvas on first use and returns the same object afterwards.
  TCanvas* canvas = p.GetCanvas();
  ASSERT_NE(canvas, nullptr);
  EXPECT_EQ(canvas, p.Canvas.get());
  EXPECT_EQ(p.GetCanvas(), canvas);
  // Before the job the canvas stands on an information context of the
  // printer; its 8-point font is then measured at 72 pixels per inch.
  EXPECT_EQ(canvas->Font.Size(), 8);
  EXPECT_EQ(canvas->Font.Height(), -11);
  // Calling Handle() sets up the information context, after which the font is measured at 72
  // pixels per inch: 8 points × 72 / 72 gives a height of −8 instead of −11.
  ASSERT_NE(canvas->Handle(), nullptr);
  EXPECT_EQ(canvas->Font.PixelsPerInch, 72);
  EXPECT_EQ(canvas->Font.Size(), 8);
  EXPECT_EQ(canvas->Font.Height(), -8);

  p.BeginDoc();
  ASSERT_TRUE(p.IsPrinting());
  // From BeginDoc on, the canvas draws on the job's device context.
  EXPECT_EQ(canvas->Handle(), p.GetDC());
  EXPECT_EQ(p.Canvas->DC, p.GetDC());
  canvas->Brush.Color = 0x0000FF;  // red
  canvas->FillRect({100, 100, 200, 200});
  p.NewPage();
  // After NewPage the canvas still uses the job's device context.
  EXPECT_EQ(canvas->Handle(), p.GetDC());
  canvas->Brush.Color = 0xFF0000;  // blue
  canvas->FillRect({300, 400, 400, 500});
  p.EndDoc();

  const std::string pdf = (dir / "out.pdf").string();
  using Colour = std::array<int, 3>;
  // The device resolution is 72 dpi and pdftoppm renders at 72, so device and rendered pixels
  // coincide. The point (150, 150) lies inside the red square on page 1 and on blank paper on page
  // 2.
  EXPECT_EQ(RenderedPixel(pdf, 1, 150, 150), (Colour{255, 0, 0}));
  EXPECT_EQ(RenderedPixel(pdf, 1, 350, 450), (Colour{255, 255, 255}));
  EXPECT_EQ(RenderedPixel(pdf, 2, 350, 450), (Colour{0, 0, 255}));
  EXPECT_EQ(RenderedPixel(pdf, 2, 150, 150), (Colour{255, 255, 255}));
}

TEST(PrinterDeviceTest, CanvasOfEachMode) {
  TOPLPrinter none(nullptr, true, u"");
  EXPECT_EQ(none.GetCanvas(), nullptr);

  TPrinter printer;
  Select(printer, Paper(DMPAPER_A4, 100));
  {
    // Through the platform printer: its own canvas, on its handle.
    TOPLPrinter p(&printer, false, u"");
    // Without ownDC, the printer's own canvas is returned and p.Canvas stays empty.
    ASSERT_EQ(p.GetCanvas(), &printer.Canvas());
    EXPECT_EQ(p.GetCanvas()->Handle(), printer.Handle());
    EXPECT_EQ(p.GetCanvas()->Font.PixelsPerInch, 100);
    EXPECT_EQ(p.Canvas, nullptr);
  }
  {
    // In preview mode: the preview bitmap's canvas.
    TOPLPrinter p(&printer, true, u"");
    // In preview mode, drawing goes to the preview bitmap, and p.Canvas stays empty here too.
    p.SetPreviewMode(100);
    ASSERT_TRUE(p.IsPreview());
    TCanvas* canvas = p.GetCanvas();
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(p.Canvas, nullptr);
    canvas->Brush.Color = 0x00FF00;  // green
    canvas->FillRect({0, 0, p.PreviewBitmap->Width(), p.PreviewBitmap->Height()});
    // Row 50 and column 30 lie inside the filled area. The bytes are blue, green, red, so green
    // shows as 0, 255, 0.
    const uint8_t* px = p.PreviewBitmap->ScanLine(50) + 30 * 3;
    EXPECT_EQ(px[0], 0);
    EXPECT_EQ(px[1], 255);
    EXPECT_EQ(px[2], 0);
    std::string bmp;
    p.GetPreviewBitmapData(bmp);
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    // The canvas is left unlocked after FillRect and GetPreviewBitmapData.
    EXPECT_EQ(canvas->LockCount(), 0);
  }
}

}  // namespace
