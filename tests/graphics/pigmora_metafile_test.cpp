// EMF+ output: the backend records its GDI+ painting into the caller's
// stream, complete once the backend is freed, and an independent converter
// draws the same picture as the backend paints on a bitmap.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "Canvas.h"
#include "CorvanPDFLibraryGDIPlus.h"
#include "CorvanPDFLibraryPigmora.h"
#include "DeviceContext.h"
#include "MetafileCanvas.h"
#include "pigmora_test_helpers.h"

namespace {

using namespace pigmoratest;

uint32_t Get32(const std::string& s, size_t at) {
  uint32_t v = 0;
  std::memcpy(&v, s.data() + at, 4);
  return v;
}

// A filled star, a thick stroked curve and a filled and stroked rectangle
// on a 120 x 80 device.
void PaintScene(TPDFPigmora& p) {
  p.SetFillColor(0x0000FF);  // red
  p.NewPath();
  for (int i = 0; i < 5; ++i) {
    const double a = -M_PI / 2 + i * 4 * M_PI / 5;
    const double x = 40 + 30 * std::cos(a), y = 40 + 30 * std::sin(a);
    if (i == 0)
      p.MoveTo(x, y);
    else
      p.LineTo(x, y);
  }
  p.ClosePath();
  p.SetFillRule(1);
  p.Fill();
  p.SetStrokeColor(0xFF0000);  // blue
  p.SetLineWidth(5);
  p.NewPath();
  p.MoveTo(10, 70);
  p.CurveTo(40, 40, 70, 90, 110, 20);
  p.Stroke();
  p.SetFillColor(0x00C000);
  p.SetStrokeColor(0x000000);
  p.SetLineWidth(2);
  p.NewPath();
  p.MoveTo(80, 50);
  p.LineTo(110, 50);
  p.LineTo(110, 75);
  p.LineTo(80, 75);
  p.ClosePath();
  p.FillAndStroke();
}

TGDIPlusSettings Settings() {
  TGDIPlusSettings s;
  InitGDIPlusSettings(s);
  s.AntiAlias = false;
  return s;
}

TEST(PigmoraMetafileTest, RecordsIntoTheStreamCompleteWhenFreed) {
  TMemoryStream stream;
  {
    TPDFPigmora p;
    p.SetEMFPlusTarget(120, 80, &stream);
    p.StartGDIPlus(nullptr, Settings());
    ASSERT_EQ(p.Mode, TPDFPigmora::kModeGDIPlus);
    ASSERT_NE(p.Metafile, nullptr);
    ASSERT_NE(p.Graphics, nullptr);
    PaintScene(p);
    EXPECT_EQ(stream.Size(), 0);  // written when the recording ends
  }
  const std::string emf = stream.DataString();
  ASSERT_GE(emf.size(), 108u);
  EXPECT_EQ(Get32(emf, 0), 1u);            // EMR_HEADER
  EXPECT_EQ(Get32(emf, 40), 0x464D4520u);  // " EMF"
  EXPECT_EQ(Get32(emf, 48), emf.size());   // nBytes: the whole metafile
  size_t at = 0, fills = 0, draws = 0;
  uint32_t last = 0;
  while (at + 8 <= emf.size()) {
    const uint32_t type = Get32(emf, at), size = Get32(emf, at + 4);
    ASSERT_GE(size, 8u);
    ASSERT_LE(at + size, emf.size());
    if (type == 70 && size >= 16 && Get32(emf, at + 12) == 0x2B464D45) {  // EMF+ in a comment
      for (size_t r = at + 16; r + 12 <= at + size;) {
        const uint32_t kind = Get32(emf, r) & 0xFFFF, recordSize = Get32(emf, r + 4);
        fills += kind == 0x4014;  // FillPath
        draws += kind == 0x4015;  // DrawPath
        if (recordSize < 12) break;
        r += recordSize;
      }
    }
    last = type;
    at += size;
  }
  EXPECT_EQ(at, emf.size());
  EXPECT_EQ(last, 14u);  // EMR_EOF
  EXPECT_EQ(fills, 2u);
  EXPECT_EQ(draws, 2u);
}

TEST(PigmoraMetafileTest, WithoutAStreamOrASizeItFallsBack) {
  TPDFPigmora noStream;
  noStream.SetEMFPlusTarget(120, 80, nullptr);
  noStream.StartGDIPlus(nullptr, Settings());
  EXPECT_EQ(noStream.Mode, TPDFPigmora::kModeGDI);
  PaintScene(noStream);  // no canvas: nothing happens

  TMemoryStream stream;
  TPDFPigmora noSize;
  noSize.SetEMFPlusTarget(0, 80, &stream);
  noSize.StartGDIPlus(nullptr, Settings());
  EXPECT_EQ(noSize.Mode, TPDFPigmora::kModeGDI);
  EXPECT_EQ(noSize.Metafile, nullptr);
}

// emf2svg reads every record of the recording (it draws no EMF+ records,
// so its verbose listing is what is compared): the fills with their
// colours, the stroke with its pen, and the paths' points.
TEST(PigmoraMetafileTest, Emf2svgReadsTheRecordedScene) {
  REQUIRE_PROGRAM("emf2svg-conv");
  TMemoryStream stream;
  {
    TPDFPigmora p;
    p.SetEMFPlusTarget(120, 80, &stream);
    p.StartGDIPlus(nullptr, Settings());
    ASSERT_EQ(p.Mode, TPDFPigmora::kModeGDIPlus);
    PaintScene(p);
  }
  testsupport::ScratchDir dir;
  testsupport::WriteFileBytes(dir / "scene.emf", stream.DataString());
  const auto r = testsupport::RunOracle(
      {"emf2svg-conv", "-p", "-v", "-i", (dir / "scene.emf").string(), "-o", (dir / "scene.svg").string()}, {}, 30);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string& listing = r.out + r.err;
  auto count = [&](const std::string& what) {
    size_t n = 0;
    for (size_t at = listing.find(what); at != std::string::npos; at = listing.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("U_PMR_Header"), 1u);
  EXPECT_EQ(count("U_PMR_FillPath"), 2u);
  EXPECT_EQ(count("U_PMR_DrawPath"), 2u);
  EXPECT_EQ(count("U_PMR_EndOfFile"), 1u);
  EXPECT_EQ(count("Color: RGBA{FF,00,00,FF}"), 1u) << listing;  // the star
  EXPECT_EQ(count("Color: RGBA{00,C0,00,FF}"), 1u);              // the rectangle
  EXPECT_NE(listing.find("Width:5.000000"), std::string::npos);    // the curve's pen
  EXPECT_NE(listing.find("RGBA{00,00,FF,FF}"), std::string::npos);
  EXPECT_NE(listing.find("0:{40.000000,10.000000}"), std::string::npos);  // the star's tip
  EXPECT_NE(listing.find("3:{110.000000,20.000000}"), std::string::npos);  // the curve's end
  EXPECT_NE(listing.find("szlDevice:      {120,80}"), std::string::npos);
}

// A backend started on a metafile canvas: GDI+ cannot paint on a recording
// device context here, so the backend paints it with GDI, and the saved
// WMF and EMF show the scene.
TEST(PigmoraMetafileTest, GdiOnAMetafileCanvasSavesWmfAndEmf) {
  TMetafile metafile;
  metafile.Width = 120;
  metafile.Height = 80;
  HDC reference = CreateCompatibleDC(nullptr);
  {
    TMetafileCanvas canvas(metafile, reference);
    TPDFPigmora p;
    p.StartGDIPlus(&canvas, Settings());
    EXPECT_EQ(p.Mode, TPDFPigmora::kModeGDI);
    PaintScene(p);
  }
  DeleteDC(reference);
  ASSERT_FALSE(metafile.Empty());
  testsupport::ScratchDir dir;
  for (bool enhanced : {true, false}) {
    SCOPED_TRACE(enhanced ? "EMF" : "WMF");
    metafile.Enhanced = enhanced;
    TMemoryStream saved;
    metafile.SaveToStream(saved);
    const std::string name = enhanced ? "page.emf" : "page.wmf";
    testsupport::WriteFileBytes(dir / name, saved.DataString());
    const std::string tool = enhanced ? "emf2svg-conv" : "wmf2svg";
    if (!testsupport::HaveProgram(tool) || !testsupport::HaveProgram("rsvg-convert")) continue;
    const auto r = enhanced ? testsupport::RunOracle({tool, "-i", (dir / name).string(), "-o", (dir / "page.svg").string()},
                                                     {}, 30)
                            : testsupport::RunOracle({tool, "-o", (dir / "page.svg").string(), (dir / name).string()},
                                                     {}, 30);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const TBitmap converted = RasterisePicture((dir / "page.svg").string());
    ASSERT_GE(converted.Width(), 119);
    ASSERT_GE(converted.Height(), 79);
    // GDI fills with the device context's alternate rule: an arm of the
    // star, not its middle.
    EXPECT_TRUE(Near(At(converted, 40, 20), RGB{255, 0, 0}, 64)) << At(converted, 40, 20);
    EXPECT_TRUE(Near(At(converted, 95, 62), RGB{0, 192, 0}, 64)) << At(converted, 95, 62);
    bool outline = false;  // within a pixel or two of x = 80
    for (int x = 77; x <= 82; ++x) outline = outline || Near(At(converted, x, 62), RGB{0, 0, 0}, 64);
    EXPECT_TRUE(outline);
    EXPECT_TRUE(Near(At(converted, 60, 5), RGB{255, 255, 255}, 64)) << At(converted, 60, 5);
  }
}

}  // namespace
