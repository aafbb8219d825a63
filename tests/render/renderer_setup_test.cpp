// The renderer object: page boxes, rotation, device sizes and base matrices
// of the output kinds, inherited page values and the handle registry.
#include <gtest/gtest.h>

#include <string>

#include "Classes.h"
#include "CorvanPDFLibraryEPS.h"
#include "CorvanPDFLibraryPNG.h"
#include "CorvanPDFLibraryRenderer.h"
#include "Graphics.h"
#include "render_test_helpers.h"

using rendertest::TestDocument;

namespace {

// A PDF whose page (object 3) has the given entries besides its /Parent,
// and whose page-tree node (object 2) has the given inherited entries.
// Objects 5 to 8 are the numbers 10, 20, 110 and 70.
std::string PagePdf(const std::string& pageEntries, const std::string& treeEntries = "") {
  std::string pdf = pigmoratest::MakePdf(10, 10, "", "", {"10", "20", "110", "70"});
  const std::string page = "<< /Type /Page /Parent 2 0 R " + pageEntries + " /Contents 4 0 R >>";
  const size_t start = pdf.find("3 0 obj\n") + 8;
  const size_t end = pdf.find("\nendobj", start);
  pdf.replace(start, end - start, page);
  const size_t tree = pdf.find("/Count 1");
  pdf.insert(tree, treeEntries + " ");
  return pdf;  // offsets are stale; the test document does not read them
}

TPDFPoint Device(const TPDFRenderer& r, double x, double y) {
  return TPDFRenderer::TransformPointBy(TPDFPoint{x, y}, r.BaseMatrix);
}

}  // namespace

TEST(RendererSetup, DeviceSizeRotationAndBaseMatrix) {
  struct Case {
    std::string page, tree;
    int32_t pageBox;
    double dpi;
    int32_t width, height;
    // The device point of the user point (ux, uy).
    double ux, uy, dx, dy;
  } cases[] = {
      {"/MediaBox [0 0 612 792]", "", 2, 96, 816, 1056, 0, 792, 0, 0},
      {"/MediaBox [0 0 612 792]", "", 2, 100, 850, 1100, 0, 0, 0, 1100},
      {"/MediaBox [0 0 612 792]", "", 2, 150, 1275, 1650, 612, 0, 1275, 1650},
      {"/MediaBox [0 0 300 300] /CropBox [0 0 200.4 100]", "", 2, 72, 201, 100, 0, 100, 0, 0},
      // Boxes are ordered and cut by the MediaBox.
      {"/MediaBox [0 0 300 300] /CropBox [250 200 -50 100]", "", 2, 72, 250, 100, 0, 200, 0, 0},
      // A missing box falls back to CropBox, then MediaBox.
      {"/MediaBox [0 0 300 300] /CropBox [10 10 110 60]", "", 4, 72, 100, 50, 10, 60, 0, 0},
      {"/MediaBox [0 0 300 300] /CropBox [10 10 110 60]", "", 1, 72, 300, 300, 0, 300, 0, 0},
      {"/MediaBox [0 0 300 300] /TrimBox [0 0 30 40]", "", 4, 72, 30, 40, 0, 40, 0, 0},
      // Rotation: 90 turns clockwise, the top-left corner goes top-right.
      {"/MediaBox [0 0 200 100] /Rotate 90", "", 2, 72, 100, 200, 0, 100, 100, 0},
      {"/MediaBox [0 0 200 100] /Rotate 450", "", 2, 72, 100, 200, 0, 100, 100, 0},
      {"/MediaBox [0 0 200 100] /Rotate 100", "", 2, 72, 100, 200, 0, 100, 100, 0},
      {"/MediaBox [0 0 200 100] /Rotate -90", "", 2, 72, 100, 200, 0, 100, 0, 200},
      {"/MediaBox [0 0 200 100] /Rotate 180", "", 2, 72, 200, 100, 0, 100, 200, 100},
      {"/MediaBox [0 0 200 100] /Rotate 45", "", 2, 72, 200, 100, 0, 100, 0, 0},
      // Inherited from the page tree; a short box counts as none.
      {"", "/MediaBox [0 0 50 60] /Rotate 270", 2, 72, 60, 50, 0, 60, 0, 50},
      {"/MediaBox [0 0 50]", "", 2, 72, 612, 792, 0, 792, 0, 0},
      // Corners may be indirect numbers; a reference to anything else
      // spoils the box.
      {"/MediaBox [5 0 R 6 0 R 7 0 R 8 0 R]", "", 2, 72, 100, 50, 10, 70, 0, 0},
      {"/MediaBox [5 0 R 6 0 R 7 0 R 4 0 R]", "", 2, 72, 612, 792, 0, 792, 0, 0},
      // A crop box beside the MediaBox, or meeting it only at an edge, is
      // no crop: the MediaBox is drawn.
      {"/MediaBox [0 0 100 100] /CropBox [200 200 300 300]", "", 2, 72, 100, 100, 0, 100, 0, 0},
      {"/MediaBox [0 0 100 100] /CropBox [100 0 200 100]", "", 2, 72, 100, 100, 0, 100, 0, 0},
      // A box without area counts as none: the page tree's box, or the
      // default page, is drawn.
      {"/MediaBox [0 0 0 0]", "", 2, 72, 612, 792, 0, 792, 0, 0},
      {"/MediaBox [0 0 0 0]", "/MediaBox [0 0 50 60]", 2, 72, 50, 60, 0, 60, 0, 0},
      {"/MediaBox [0 0 100 100] /CropBox [10 10 10 50]", "", 2, 72, 100, 100, 0, 100, 0, 0},
  };
  for (const Case& c : cases) {
    TestDocument doc(PagePdf(c.page, c.tree));
    TPDFRenderer r(nullptr);
    doc.Attach(r);
    r.Dpi = c.dpi;
    r.PageBox = c.pageBox;
    r.RenderPage();
    EXPECT_EQ(r.PixelWidth, c.width) << c.page << c.tree;
    EXPECT_EQ(r.PixelHeight, c.height) << c.page << c.tree;
    EXPECT_EQ(r.Bitmap->Width(), c.width);
    EXPECT_EQ(r.MessageText, "");
    const TPDFPoint p = Device(r, c.ux, c.uy);
    EXPECT_NEAR(p.X, c.dx, 1e-9) << c.page << c.tree;
    EXPECT_NEAR(p.Y, c.dy, 1e-9) << c.page << c.tree;
  }
}

TEST(RendererSetup, WithoutPageAWhiteLetterPage) {
  TPDFRenderer r(nullptr);
  r.Dpi = 0;  // read as 1 dot per inch
  r.RenderPage();
  EXPECT_EQ(r.PixelWidth, 9);   // 612 / 72 = 8.5 rounds to 8, then one more
  EXPECT_EQ(r.PixelHeight, 11);
  const TRGBQuad corner = r.Bitmap->Pixel(0, 0);
  EXPECT_EQ(corner.rgbRed + corner.rgbGreen + corner.rgbBlue, 3 * 255);
}

TEST(RendererSetup, EpsAndTextKindsStayInUserSpace) {
  TestDocument doc(PagePdf("/MediaBox [0 0 200 100] /Rotate 90"));
  for (uint8_t kind : {3, 5}) {
    TPDFRenderer r(nullptr);
    doc.Attach(r);
    r.OutputKind = kind;
    r.Dpi = 300;
    r.RenderPage();
    EXPECT_EQ(r.PixelWidth, 201);
    EXPECT_EQ(r.PixelHeight, 101);
    EXPECT_EQ(r.BaseMatrix.A, 1);
    EXPECT_EQ(r.BaseMatrix.D, 1);
    EXPECT_EQ(r.BaseMatrix.F, 0);
    if (kind == 3) {
      EXPECT_NE(r.EPSWriter->Lines.GetAllText().find("%%BoundingBox: 0 0 200 100"), std::string::npos)
          << r.EPSWriter->Lines.GetAllText();
    }
    if (kind == 5) {
      EXPECT_EQ(r.Dpi, 72);
    }
  }
}

TEST(RendererSetup, HostilePageGeometryIsRefused) {
  struct Case {
    const char* page;
    double dpi;
  } cases[] = {
      {"/MediaBox [0 0 1000000000 1000000000]", 72},
      {"/MediaBox [0 0 612 792]", 1e7},
  };
  for (const Case& c : cases) {
    TestDocument doc(PagePdf(c.page));
    TPDFRenderer r(nullptr);
    doc.Attach(r);
    r.Dpi = c.dpi;
    EXPECT_THROW(r.RenderPage(), Exception) << c.page;
    EXPECT_EQ(r.Canvas, nullptr);
  }
}

TEST(RendererSetup, InheritedValuesSurviveParentCycles) {
  TestDocument doc(PagePdf("/Parent 3 0 R /MediaBox [0 0 10 10]"));
  TPDFRenderer r(nullptr);
  doc.Attach(r);
  EXPECT_EQ(r.FindInheritedValue(doc.Page(), "Rotate"), nullptr);
  EXPECT_EQ(r.FindInheritedValue(nullptr, "Rotate"), nullptr);
  TestDocument tree(PagePdf("/MediaBox [0 0 10 10]", "/Rotate 90"));
  TPDFRenderer r2(nullptr);
  tree.Attach(r2);
  TPDFObject* rotate = r2.FindInheritedValue(tree.Page(), "Rotate");
  ASSERT_NE(rotate, nullptr);
  EXPECT_EQ(static_cast<TPDFNumeric*>(rotate)->AsInteger(), 90);
}

TEST(RendererSetup, HandleRegistry) {
  TPDFRenderer r(nullptr);
  int a = 0, b = 0;
  EXPECT_EQ(r.RegisterObject(nullptr), 0);
  EXPECT_EQ(r.RegisterObject(&a), 0x58000000);
  EXPECT_EQ(r.RegisterObject(&b), 0x58000001);
  EXPECT_EQ(r.RegisterObject(&a), 0x58000000);
  EXPECT_EQ(r.ObjectFromHandle(0x58000001), &b);
  EXPECT_EQ(r.ObjectFromHandle(0x58000002), nullptr);
  EXPECT_EQ(r.ObjectFromHandle(0x18000000), nullptr);
  EXPECT_EQ(r.ObjectFromHandle(0), nullptr);
}

TEST(RendererSetup, TilingCellsRenderIntoABmpStream) {
  TestDocument doc(pigmoratest::MakePdf(
      200, 200, "", "", {"<< /Length 23 >>\nstream\n1 0 0 rg 0 0 5 10 re f\nendstream"}));
  struct Case {
    double width, height;
    int pixelsWide, pixelsHigh;
    double scale;
    double patternScale = 1;
  } cases[] = {
      {9, 9, 9, 9, 1},  // small cells too are drawn at the page's resolution
      {10000, 10, 3000, 3, 72 / 21.6},  // each side is held to 3000 pixels
      // A cell that the pattern matrix shrinks is drawn at the size it
      // shows at; one that it enlarges as before.
      {9, 9, 5, 5, 2, 0.5},
      {9, 9, 9, 9, 1, 4},
      {12000, 12, 3000, 3, 4, 0.5},  // still held to 3000 pixels
      {9, 9, 1, 1, 9, 1e-30},        // never below a pixel
  };
  for (const Case& c : cases) {
    TPDFRenderer r(nullptr);
    doc.Attach(r);
    r.Dpi = 72;
    TMemoryStream stream;
    double scale = 0;
    r.RenderCellToStream(doc.Find(5), doc.store.NewIndRef(5, 0), scale, c.width, c.height, 0, 0, stream,
                         c.patternScale);
    EXPECT_NEAR(scale, c.scale, 1e-9);
    EXPECT_EQ(stream.Position(), 0);
    // The content covers part of the cell: the rest is transparent, so the
    // cell is a PNG with an alpha channel.
    TPNGReader png;
    png.ReadFromStream(stream);
    const std::unique_ptr<TBitmap> cell = png.ToBitmap();
    ASSERT_NE(cell, nullptr);
    ASSERT_EQ(cell->Width(), c.pixelsWide);
    ASSERT_EQ(cell->Height(), c.pixelsHigh);
    const TRGBQuad inside = cell->Pixel(0, c.pixelsHigh / 2);
    if (c.pixelsWide == 1) {
      // One pixel for the whole cell: the content covers part of it.
      EXPECT_EQ(inside.rgbRed, 255);
      EXPECT_GT(inside.rgbReserved, 0);
      EXPECT_LT(inside.rgbReserved, 255);
      continue;
    }
    EXPECT_EQ(inside.rgbRed, 255);
    EXPECT_EQ(inside.rgbGreen, 0);
    EXPECT_EQ(inside.rgbReserved, 255);
    EXPECT_EQ(cell->Pixel(c.pixelsWide - 1, c.pixelsHigh / 2).rgbReserved, 0);
  }
}
