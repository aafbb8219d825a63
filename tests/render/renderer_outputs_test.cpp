// The output kinds besides the bitmap: WMF and EMF metafiles read back by
// wmf2svg and emf2svg, the EMF+ recording, the canvas script, and a printer
// kind without a printer.
#include <gtest/gtest.h>

#include <string>

#include <cstdlib>

#include "Classes.h"
#include "CorvanPDFLibraryEPS.h"
#include "CorvanPDFLibraryPrinting.h"
#include "Printers.h"
#include "Printing.h"
#include "CorvanPDFLibraryRenderer.h"
#include "Graphics.h"
#include "MetafileCanvas.h"
#include "TestSupport.h"
#include "render_test_helpers.h"

using pigmoratest::At;
using pigmoratest::Near;
using pigmoratest::RGB;
using rendertest::TestDocument;
using testsupport::RunOracle;
using testsupport::ScratchDir;

namespace {

// No print service is reached: the only one these tests could ask refuses
// at once.
const bool kNoService = [] { return setenv("CUPS_SERVER", "127.0.0.1:9", 1) == 0; }();

// A red rectangle (device x 20..120, y 80..140 at 72 dpi) under a blue line
// (device y 20).
const std::string kScene = "1 0 0 rg 20 20 100 60 re f 0 0 1 RG 4 w 10 140 m 190 140 l S";

struct Rendered {
  explicit Rendered(uint8_t kind) : doc(pigmoratest::MakePdf(200, 160, "", kScene)), renderer(nullptr) {
    doc.Attach(renderer);
    renderer.OutputKind = kind;
    renderer.Dpi = 72;
    renderer.SetEMFPlusStream(&stream);
    renderer.SetHTMLCanvasStream(&stream);
    renderer.RenderPage();
  }
  TestDocument doc;
  TPDFRenderer renderer;
  TMemoryStream stream;
};

void ExpectScene(const TBitmap& b, const std::string& what) {
  ASSERT_GE(b.Width(), 199) << what;
  ASSERT_GE(b.Height(), 159) << what;
  EXPECT_TRUE(Near(At(b, 70, 110), RGB{255, 0, 0}, 64)) << what << At(b, 70, 110);
  EXPECT_TRUE(Near(At(b, 100, 20), RGB{0, 0, 255}, 64)) << what << At(b, 100, 20);
  EXPECT_TRUE(Near(At(b, 160, 80), RGB{255, 255, 255}, 64)) << what << At(b, 160, 80);
}

}  // namespace

TEST(RendererOutputs, MetafilesShowThePage) {
  REQUIRE_PROGRAM("rsvg-convert");
  for (uint8_t kind : {1, 2}) {
    Rendered r(kind);
    SCOPED_TRACE(kind == 2 ? "EMF" : "WMF");
    EXPECT_EQ(r.renderer.PixelWidth, 200);
    EXPECT_EQ(r.renderer.PixelHeight, 160);
    ASSERT_FALSE(r.renderer.Metafile->Empty());
    EXPECT_EQ(r.renderer.Metafile->Enhanced, kind == 2);
    TMemoryStream saved;
    r.renderer.Metafile->SaveToStream(saved);
    ScratchDir dir;
    const std::string name = kind == 2 ? "page.emf" : "page.wmf";
    testsupport::WriteFileBytes(dir / name, saved.DataString());
    const std::string tool = kind == 2 ? "emf2svg-conv" : "wmf2svg";
    if (!testsupport::HaveProgram(tool)) continue;
    const auto result = kind == 2 ? RunOracle({tool, "-i", (dir / name).string(), "-o", (dir / "page.svg").string()}, {}, 30)
                                  : RunOracle({tool, "-o", (dir / "page.svg").string(), (dir / name).string()}, {}, 30);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    ExpectScene(pigmoratest::RasterisePicture((dir / "page.svg").string()), name);
  }
}

TEST(RendererOutputs, EmfPlusRecordingHoldsTheScene) {
  REQUIRE_PROGRAM("emf2svg-conv");
  Rendered r(7);
  EXPECT_EQ(r.renderer.PixelWidth, 200);
  const std::string emf = r.stream.DataString();
  ASSERT_GT(emf.size(), 100u);
  EXPECT_EQ(emf.substr(40, 4), " EMF");
  ScratchDir dir;
  testsupport::WriteFileBytes(dir / "page.emf", emf);
  const auto result =
      RunOracle({"emf2svg-conv", "-p", "-v", "-i", (dir / "page.emf").string(), "-o", (dir / "page.svg").string()}, {}, 30);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const std::string listing = result.out + result.err;
  EXPECT_NE(listing.find("U_PMR_FillPath"), std::string::npos);
  EXPECT_NE(listing.find("U_PMR_DrawPath"), std::string::npos);
  EXPECT_NE(listing.find("Color: RGBA{FF,00,00,FF}"), std::string::npos) << listing.substr(0, 2000);
  EXPECT_NE(listing.find("RGBA{00,00,FF,FF}"), std::string::npos);
}

TEST(RendererOutputs, CanvasScriptDrawsThePage) {
  Rendered r(9);
  const std::string script = r.stream.DataString();
  EXPECT_EQ(r.renderer.PixelWidth, 200);
  EXPECT_EQ(r.renderer.PixelHeight, 160);
  EXPECT_NE(script.find("#FF0000"), std::string::npos) << script;
  EXPECT_NE(script.find("#0000FF"), std::string::npos) << script;
  EXPECT_NE(script.find("200"), std::string::npos);
  EXPECT_NE(script.find("160"), std::string::npos);
}

TEST(RendererOutputs, UnusedKindsAndAMissingPrinterDrawNothing) {
  for (uint8_t kind : {4, 6, 8, 15}) {
    Rendered r(kind);
    EXPECT_EQ(r.renderer.MessageText, "") << int(kind);
    EXPECT_EQ(r.renderer.Canvas, nullptr);
    EXPECT_EQ(r.stream.Size(), 0) << int(kind);
  }
}

// A landscape page printed on portrait Letter paper (the preview of a
// 300 dpi printer, 255 x 330 pixels at 30 dpi), fitted and turned.
TEST(RendererOutputs, PrinterPreviewFitsAndTurnsTheFirstPage) {
  ASSERT_TRUE(kNoService);
  TPrinter printer;
  printer.SetPrinterName("Corvan File Printer");
  std::string device, driver, port;
  DEVMODEA* mode = nullptr;
  printer.GetPrinter(device, driver, port, mode);
  ASSERT_NE(mode, nullptr);
  DEVMODEA letter;
  letter.dmFields = DM_PAPERSIZE | DM_YRESOLUTION | DM_ORIENTATION;
  letter.dmPaperSize = DMPAPER_LETTER;
  letter.dmYResolution = 300;
  letter.dmOrientation = DMORIENT_PORTRAIT;
  *mode = letter;
  struct Case {
    bool rotateLeft;
    int blueX, blueY;  // where the page's top-left corner lands
  } cases[] = {{false, 245, 10}, {true, 10, 320}};
  for (const Case& c : cases) {
    TOPLPrinter target(&printer, false, u"");
    target.SetPreviewMode(330);
    ASSERT_TRUE(target.IsPreview());
    TestDocument doc(pigmoratest::MakePdf(792, 612, "", "1 0 0 rg 0 0 792 612 re f 0 0 1 rg 0 492 120 120 re f"));
    TPDFRenderer r(nullptr);
    doc.Attach(r);
    r.OutputKind = 4;
    r.Printer = &target;
    r.Dpi = target.GetDPI();
    r.PrintScaling = 1;
    r.PrintAutoRotate = true;
    r.PrintRotateLeft = c.rotateLeft;
    r.RenderPage();
    EXPECT_EQ(r.MessageText, "");
    const TBitmap& sheet = *target.PreviewBitmap;
    ASSERT_EQ(sheet.Width(), 255);
    ASSERT_EQ(sheet.Height(), 330);
    EXPECT_TRUE(Near(At(sheet, 127, 165), RGB{255, 0, 0}, 64)) << At(sheet, 127, 165);
    EXPECT_TRUE(Near(At(sheet, c.blueX, c.blueY), RGB{0, 0, 255}, 64)) << c.rotateLeft << At(sheet, c.blueX, c.blueY);
  }
}

TEST(RendererOutputs, OneRendererFollowsItsOutputKindFromPageToPage) {
  // A renderer kept from page to page paints each page on the device its
  // kind names at the time: EPS text, then the bitmap, then EPS again.
  TestDocument doc(pigmoratest::MakePdf(200, 160, "", kScene));
  TPDFRenderer r(nullptr);
  doc.Attach(r);
  r.Dpi = 72;
  auto writtenEPS = [&](const std::string& what) {
    r.OutputKind = 3;
    r.RenderPage();
    EXPECT_EQ(r.MessageText, "") << what;
    TMemoryStream out;
    r.EPSWriter->SaveToStream(out);
    const std::string eps = out.DataString();
    // The fill and the stroke written in user space: the rectangle's corner
    // as the content gives it, not as device pixels.
    for (const char* line : {"f", "s"}) EXPECT_NE(eps.find("\r\n" + std::string(line) + "\r\n"), std::string::npos) << what << line;
    EXPECT_NE(eps.find("20 20 "), std::string::npos) << what;
  };
  writtenEPS("first");
  r.OutputKind = 0;
  r.RenderPage();
  EXPECT_EQ(r.MessageText, "");
  ExpectScene(*r.Bitmap, "bitmap after EPS");
  writtenEPS("after the bitmap");
}
