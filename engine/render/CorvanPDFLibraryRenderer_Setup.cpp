// Page set-up: the rendered box, rotation, device size and base matrix of
// each output kind, the start of the painting backend, and a tiling
// pattern's cell drawn into an image file.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Classes.h"
#include "CorvanPDFLibraryColorManagement.h"
#include "CorvanPDFLibraryEPS.h"
#include "CorvanPDFLibraryFontRasterizer.h"
#include "CorvanPDFLibraryPatternTiler.h"
#include "CorvanPDFLibraryPigmora.h"
#include "CorvanPDFLibraryPrinting.h"
#include "CorvanPDFLibraryRenderDevice.h"
#include "CorvanPDFLibraryRenderer.h"
#include "CorvanPDFLibraryStructure.h"
#include "CorvanPDFLibraryTextFunnel.h"
#include "DeviceContext.h"
#include "Graphics.h"
#include "MetafileCanvas.h"
#include "Rtl.h"

int32_t DeviceSize(double Extent, double Dpi, bool Correct) {
  const double exact = Extent * Dpi / 72;
  if (!std::isfinite(exact) || std::fabs(exact) > 1e9) throw EInvalidOperation("Page too large to render");
  int64_t size = Round(Extent * (Dpi / 72));
  if (Correct && static_cast<double>(size) * 72 < Extent * Dpi) ++size;
  return static_cast<int32_t>(size);
}

void CheckRasterSize(int32_t Width, int32_t Height) {
  if (Width < 0 || Height < 0) throw EInvalidOperation("Empty page box");
  if (static_cast<int64_t>(Width) * Height > kRendererMaxPixels) throw EInvalidOperation("Page too large to render");
}

void TPDFRenderer::InterpretPage(bool PageGroup) {
  BaseMatrix = Matrix;
  RenderContent(Canvas, PageDictionary, std::string(), nullptr);
  // (The page's own group lies on the backend set up for the page, around
  // every run of it: it ends here, on that backend, not through a run.)
  if (PageGroup) Canvas->EndLayer(1, 0, nullptr);
}

// The page's /Rotate as 0, 90, 180 or 270.
int32_t TPDFRenderer::PageRotation() {
  int32_t rotate = 0;
  if (TPDFObject* value = FindInheritedValue(PageDictionary, "Rotate"); value != nullptr && value->KindTag() == 'n')
    rotate = static_cast<TPDFNumeric*>(value)->AsInteger();
  int32_t rotation = (rotate / 90) % 4 * 90;
  if (rotation < 0) rotation += 360;
  return rotation;
}

void TPDFRenderer::SetPageMatrix(TPDFDrawingDevice& Drawing, const TPageOutput& Page, double X1, double Y1,
                                 double& Width, double& Height, int32_t& Rotation) {
  auto prepend = [this](const TPDFMatrix& X) { MatrixMultiply(Matrix, X, Matrix); };
  Drawing.PlacePage(Page, Width, Height, Rotation);
  if (Rotation == 90) prepend(MakeMatrix(0, -1, 1, 0, 0, Height));
  if (Rotation == 180) prepend(MakeMatrix(-1, 0, 0, -1, Width, Height));
  if (Rotation == 270) prepend(MakeMatrix(0, 1, -1, 0, Width, 0));
  prepend(MakeMatrix(1, 0, 0, 1, -X1, -Y1));
}

// Paints the page onto the device's canvas (or the EMF+ or HTML5 canvas
// stream): white ground, base matrix, backend, content.
void TPDFRenderer::PaintPageOnDevice(TPDFDrawingDevice& Drawing, TPageOutput& Page, double X1, double Y1,
                                     double Width, double Height, int32_t Rotation) {
  TCanvas* outputCanvas = Page.Output;
  auto paintWhite = [&] {
    outputCanvas->Brush.Color = clWhite;
    outputCanvas->Brush.Style = TBrushStyle::bsSolid;
    outputCanvas->FillRect(TRect{0, 0, PixelWidth, PixelHeight});
  };
  // Blend modes that must act within the page's own group paint it in
  // the page bitmap's rows, transparent at first and put onto white at
  // the end; the page is white only where that group cannot be made.
  bool pageGroup = Drawing.PageGroup();
  if (outputCanvas != nullptr) {
    outputCanvas->Lock();
    if (pageGroup)
      Bitmap->ClearWideRows();
    else
      paintWhite();
  }
  struct UnlockGuard {
    TCanvas* Canvas;
    ~UnlockGuard() {
      if (Canvas) Canvas->Unlock();
    }
  } unlock{outputCanvas};

  SetPageMatrix(Drawing, Page, X1, Y1, Width, Height, Rotation);

  auto backend = std::make_unique<TPDFPigmora>();
  Canvas = backend.get();
  Drawing.PrepareBackend(*backend);
  backend->BufferPaths = Settings.BufferPaths;
  backend->TileFlipHeight = Height;
  backend->AttachPatternTiles(&Tiles, this);
  Drawing.StartBackend(*backend, outputCanvas);
  // (Page set-up: the page's own group is begun on the backend just made.)
  if (pageGroup && !backend->BeginPageGroup()) {
    pageGroup = false;
    paintWhite();  // (the rows, widened for nothing, are packed back first)
  }
  InterpretPage(pageGroup);
  Drawing.FinishBackend(*backend);
  Canvas = nullptr;
  backend.reset();
}

// Devices without a canvas (EPS, text extraction): the page's content in its
// own user space.
void TPDFRenderer::InterpretPageWithoutDevice(double X2, double Y2) {
  Matrix = MakeMatrix(1, 0, 0, 1, 0, 0);
  PixelWidth = Round32(X2) + 1;
  PixelHeight = Round32(Y2) + 1;
  auto backend = std::make_unique<TPDFPigmora>();
  Canvas = backend.get();
  InterpretPage(false);
  Canvas = nullptr;
  backend.reset();
}

void TPDFRenderer::RenderPage() {
  ContentIncomplete = false;
  struct CanvasGuard {
    TPDFRenderer* Renderer;
    ~CanvasGuard() { Renderer->Canvas = nullptr; }
  } guard{this};
  // Objects the page's drawing frees (operands parsed for a look-up, stamp
  // text) are given back when the page is done, not before: the drawing
  // keeps plain pointers into the store while it runs.
  TPDFReleaseScope releaseScope(PageDictionary != nullptr ? PageDictionary->Owner() : nullptr);

  InheritState = false;
  if (FontCollection != nullptr) {
    FontCollection->TextExtractionRun = Device().ExtractsText();
    // Programs of fonts that earlier pages used may go now, none that this
    // page uses while it is drawn.
    FontCollection->BeginPage();
  }
  ColorManager->CMYKPolynomial = Settings.ColorManagerFlag;
  if (Dpi == 0) Dpi = 1.0;

  double X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
  GetDrawnBox(X1, Y1, X2, Y2);
  double Width = X2 - X1, Height = Y2 - Y1;
  const int32_t Rotation = PageRotation();
  Matrix = MakeMatrix(1, 0, 0, 1, 0, 0);
  if (Rotation == 90 || Rotation == 270) std::swap(Width, Height);
  pageDecodeBudget_ = TPDFDecodeBudget::ForPage(Width * Height * (Dpi / 72) * (Dpi / 72));

  // (The output outlives the canvas's unlock in PaintPageOnDevice.)
  TPageOutput page;
  TPDFRenderDevice& device = Device();
  if (!device.OpenPage(Width, Height, page)) return;
  device.PaintPage(page, TPDFRenderDevice::TPageBox{X1, Y1, X2, Y2, Width, Height, Rotation});
}

void TPDFRenderer::RenderCellToStream(TPDFObject* Content, TPDFObject* Reference, double& Scale, double Width,
                                      double Height, double X0, double Y0, TStream& Stream, double PatternScale,
                                      const TOPLPattern* Pattern) {
  TPDFCellPixels tile;
  DrawTileCells(*this, Content, Reference, Pattern, -1, Width, Height, X0, Y0, PatternScale, TPDFCellLayout(), tile,
                Scale);
  WriteTileImage(tile, Stream);
}
