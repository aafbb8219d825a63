// Page set-up: the rendered box, rotation, device size and base matrix of
// each output kind, the start of the painting backend, and tiling-pattern
// cells rendered offscreen.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Classes.h"
#include "CorvanPDFLibraryColorManagement.h"
#include "CorvanPDFLibraryEPS.h"
#include "CorvanPDFLibraryFontRasterizer.h"
#include "CorvanPDFLibraryPNG.h"
#include "CorvanPDFLibraryPatterns.h"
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

double TPDFRenderer::CellResolution(double Width, double Height, double PatternScale) const {
  double e = Dpi;
  // (A cell shrunk to nothing is still drawn a pixel long.)
  if (std::isfinite(PatternScale) && PatternScale > 0 && PatternScale < 1)
    e = std::max(Dpi * PatternScale, 72 / std::max(Width, Height));
  double limit = e;
  if (Width * e / 72 > kRendererMaxCellSide) limit = std::min(limit, e * kRendererMaxCellSide / (Width * e / 72));
  if (Height * e / 72 > kRendererMaxCellSide) limit = std::min(limit, e * kRendererMaxCellSide / (Height * e / 72));
  return limit;
}

double TPDFRenderer::CellPixels(double Width, double Height, double PatternScale, const TPDFCellLayout& Layout,
                                int32_t& PixelWidth, int32_t& PixelHeight) const {
  if (Layout.PixelWidth > 0 && Layout.PixelHeight > 0 && Layout.PixelWidth <= kRendererMaxCellSide &&
      Layout.PixelHeight <= kRendererMaxCellSide && Width > 0 && Height > 0) {
    PixelWidth = Layout.PixelWidth;
    PixelHeight = Layout.PixelHeight;
    return Layout.Resolution > 0 ? Layout.Resolution : PixelWidth * 72 / Width;
  }
  const double e = CellResolution(Width, Height, PatternScale);
  const double dpi = e == 0 ? 1.0 : e;
  PixelWidth = DeviceSize(Width, dpi, true);
  PixelHeight = DeviceSize(Height, dpi, true);
  return e;
}

std::unique_ptr<TBitmap> TPDFRenderer::DrawCellCopies(TPDFObject* Content, TPDFObject* Reference,
                                                      const TPDFMatrix& CellMatrix,
                                                      const std::vector<TPDFPoint>& Copies,
                                                      const TOPLPattern* Pattern, int32_t Width, int32_t Height,
                                                      double Dpi, double CellHeight, int64_t* Budget,
                                                      int32_t Background, TPDFCellPixels* Tile) {
  TPDFRenderer child(FontCollection);
  child.Settings = Settings;
  child.OnFindObject = OnFindObject;
  child.OnDecryptStream = OnDecryptStream;
  child.OnEncryptStream = OnEncryptStream;
  child.OCGStates = OCGStates;
  child.InAnnotation = InAnnotation;
  child.ColorManager->CMYKPolynomial = ColorManager->CMYKPolynomial;
  child.CellDepth = CellDepth + 1;
  child.CellPixelsLeft = Budget;
  child.SharedDecodeBudget = &DecodeBudget();
  child.Dpi = Dpi;
  child.OutputKind = 0;
  child.PageDictionary = PageDictionary;
  // A cell that paints with its own pattern nests renderers: count them.
  child.NestingDepth = NestingDepth + 1;
  child.PixelWidth = Width;
  child.PixelHeight = Height;
  // The cell's pictures come from, and go back to, this renderer's cache:
  // drawing the cell twice, or many cells of one picture, decodes it once.
  // The decoders keep the colour manager they were made with, so the cell
  // borrows this renderer's manager as well. (Nothing here holds one of
  // the cached decoders while the cell is drawn.)
  struct TLend {
    TPDFRenderer& Owner;
    TPDFRenderer& Cell;
    TLend(TPDFRenderer& owner, TPDFRenderer& cell) : Owner(owner), Cell(cell) { Swap(); }
    ~TLend() { Swap(); }
    void Swap() {
      std::swap(Owner.ImageCache, Cell.ImageCache);
      std::swap(Owner.ImageCacheBytes, Cell.ImageCacheBytes);
      std::swap(Owner.imagesDecoded_, Cell.imagesDecoded_);
      std::swap(Owner.ColorManager, Cell.ColorManager);
    }
  } lend(*this, child);
  const bool overNothing = Background == kCellOverNothing;
  if (overNothing && (!child.Settings.UseGDIPlus || Tile == nullptr)) return nullptr;
  child.Bitmap->SetSize(Width, Height);
  // Each row is filled once, with the background, and not cleared first.
  if (!overNothing)
    for (int32_t y = 0; y < Height; ++y)
      std::memset(child.Bitmap->ScanLineToFill(y), std::clamp(Background, 0, 255), static_cast<size_t>(Width) * 3);
  TBitmapCanvas bitmapCanvas(*child.Bitmap);
  bitmapCanvas.Lock();
  auto backend = std::make_unique<TPDFPigmora>();
  struct TFinish {
    TPDFRenderer& Cell;
    std::unique_ptr<TPDFPigmora>& Backend;
    TBitmapCanvas& Canvas;
    ~TFinish() {
      Cell.Canvas = nullptr;
      Backend.reset();
      Canvas.Unlock();
    }
  } finish{child, backend, bitmapCanvas};
  // Over nothing, the cells paint the bitmap's rows widened and cleared, as
  // the group of a page that is never put onto white.
  if (overNothing && child.Bitmap->ClearWideRows() == nullptr) return nullptr;
  child.Canvas = backend.get();
  backend->TileFlipHeight = CellHeight;
  if (child.Settings.UseGDIPlus)
    backend->StartGDIPlus(&bitmapCanvas, child.Settings, Canvas);
  else
    backend->StartGDI(&bitmapCanvas);
  backend->EnableLayers(child.Bitmap.get());
  if (overNothing && !backend->BeginPageGroup()) return nullptr;
  // The copies read the cell's tokens once.
  TContentTape tape;
  for (const TPDFPoint& offset : Copies) {
    child.Matrix = CellMatrix;
    MatrixMultiply(child.Matrix, MakeMatrix(1, 0, 0, 1, offset.X, offset.Y), child.Matrix);
    child.InheritState = false;
    if (CellColor >= 0) {
      // An uncoloured pattern's cell paints in the colour it is used with.
      child.SavedState = TPDFGraphicsState{};
      child.SavedState.FillColor = child.SavedState.StrokeColor = CellColor;
      child.InheritState = true;
      child.LockColors = true;
    }
    // Each cell paints only within its own BBox.
    const bool clipped = Pattern != nullptr;
    GpRegion* const region = clipped ? backend->SaveClipRegion() : nullptr;
    if (clipped) {
      const double box[4] = {Pattern->GetBBox(0), Pattern->GetBBox(1), Pattern->GetBBox(2), Pattern->GetBBox(3)};
      backend->NewPath();
      for (int32_t corner = 0; corner < 4; ++corner) {
        const TPDFPoint p = TransformPointBy(MakePoint(box[corner == 1 || corner == 2 ? 2 : 0], box[corner >= 2 ? 3 : 1]),
                                             child.Matrix);
        if (corner == 0)
          backend->MoveTo(p.X, p.Y);
        else
          backend->LineTo(p.X, p.Y);
      }
      backend->ClosePath();
      backend->ClipPath(1);
      backend->EndPath();
    }
    child.BaseMatrix = child.Matrix;
    child.NextTape = &tape;
    // The pattern holds its cell's content decoded: every copy reads that.
    child.RenderContent(backend.get(), Content, Pattern != nullptr ? Pattern->Content : std::string(), Reference);
    if (clipped) backend->RestoreClipRegion(region);
  }
  if (overNothing) {
    // The group's pixels are the tile's as they are, read before the
    // graphics over them go.
    if (!backend->EndPageGroupAsPainted() || !child.Bitmap->RowsAreWide()) return nullptr;
    const uint8_t* top = child.Bitmap->WidenRows();
    if (top == nullptr) return nullptr;
    const ptrdiff_t stride = child.Bitmap->WideRowStride();
    Tile->Width = Width;
    Tile->Height = Height;
    // The rows go straight in (a vector made to size first would be
    // cleared only to be written over).
    Tile->Pixels.clear();
    Tile->Pixels.reserve(static_cast<size_t>(Width) * static_cast<size_t>(Height));
    Tile->Opaque = true;
    for (int32_t y = 0; y < Height; ++y) {
      const auto* row = reinterpret_cast<const uint32_t*>(top + y * stride);
      Tile->Pixels.insert(Tile->Pixels.end(), row, row + Width);
      for (int32_t x = 0; x < Width && Tile->Opaque; ++x) Tile->Opaque = row[x] >> 24 == 255;
    }
  }
  return std::move(child.Bitmap);
}

void TPDFRenderer::RenderCell(TPDFObject* Content, TPDFObject* Reference, double& Scale, double Width, double Height,
                              double X0, double Y0, TPDFCellPixels& Tile, double PatternScale, const TOPLPattern* Pattern,
                              const TPDFCellLayout& Layout) {
  // Cells inside cells multiply the work: they nest only so deep, and the
  // cells of one page share one pixel budget.
  if (CellDepth >= kRendererMaxCellDepth) throw EInvalidOperation("Tiling patterns nested too deeply");
  int32_t width = 0, height = 0;
  const double e = CellPixels(Width, Height, PatternScale, Layout, width, height);
  Scale = Dpi / e;
  CheckRasterSize(width, height);
  int64_t* const budget = CellPixelsLeft != nullptr ? CellPixelsLeft : &OwnCellPixelsLeft;
  const int64_t cost = 2 * static_cast<int64_t>(width) * height;
  if (cost > *budget) throw EInvalidOperation("Tiling patterns too large to draw");
  *budget -= cost;

  const std::vector<TPDFPoint> copies = TPDFPatternTiler::CellCopies(Pattern, Layout);
  TPDFMatrix cellMatrix = MakeMatrix(1, 0, 0, 1, 0, 0);
  MatrixMultiply(cellMatrix, MakeMatrix(width / Width, 0, 0, -height / Height, 0, height), cellMatrix);
  MatrixMultiply(cellMatrix, MakeMatrix(1, 0, 0, 1, -X0, -Y0), cellMatrix);
  const double dpi = e == 0 ? 1.0 : e;
  // The cell drawn over nothing gives its colours premultiplied and its
  // coverage at once.
  if (DrawCellCopies(Content, Reference, cellMatrix, copies, Pattern, width, height, dpi, Height, budget,
                     kCellOverNothing, &Tile))
    return;
  // Where that cannot be done, the cell drawn on white and on black: where
  // both agree the cell is opaque; where they differ it lets the background
  // through, and the difference gives its coverage. Drawn on black, the
  // colours are already those of premultiplied pixels.
  const std::unique_ptr<TBitmap> onWhite =
      DrawCellCopies(Content, Reference, cellMatrix, copies, Pattern, width, height, dpi, Height, budget, 255);
  const std::unique_ptr<TBitmap> onBlack =
      DrawCellCopies(Content, Reference, cellMatrix, copies, Pattern, width, height, dpi, Height, budget, 0);
  Tile.Width = width;
  Tile.Height = height;
  Tile.Opaque = true;
  Tile.Pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* w = onWhite->ScanLine(y);
    const uint8_t* b = onBlack->ScanLine(y);
    uint32_t* out = Tile.Pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
    for (int32_t x = 0; x < width; ++x, w += 3, b += 3) {
      int32_t spread = 0;
      for (int32_t c = 0; c < 3; ++c) spread = std::max(spread, w[c] - b[c]);
      const uint32_t alpha = static_cast<uint32_t>(std::clamp(255 - spread, 0, 255));
      if (alpha != 255) Tile.Opaque = false;
      uint32_t pixel = alpha << 24;
      for (int32_t c = 0; c < 3; ++c) pixel |= std::min<uint32_t>(alpha, b[c]) << (8 * c);
      out[x] = pixel;
    }
  }
}

void TPDFRenderer::RenderCellToStream(TPDFObject* Content, TPDFObject* Reference, double& Scale, double Width,
                                      double Height, double X0, double Y0, TStream& Stream, double PatternScale,
                                      const TOPLPattern* Pattern) {
  TPDFCellPixels tile;
  RenderCell(Content, Reference, Scale, Width, Height, X0, Y0, tile, PatternScale, Pattern);
  // An opaque tile is a BMP; one that lets the page through a PNG with an
  // alpha channel.
  TBitmap colours(tile.Width, tile.Height, TPixelFormat::pf24bit);
  TBitmap alpha(tile.Width, tile.Height, TPixelFormat::pf24bit);
  for (int32_t y = 0; y < tile.Height; ++y) {
    uint8_t* c = colours.ScanLine(y);
    uint8_t* a = alpha.ScanLine(y);
    const uint32_t* in = tile.Pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(tile.Width);
    for (int32_t x = 0; x < tile.Width; ++x) {
      const uint32_t coverage = in[x] >> 24;
      for (int32_t k = 0; k < 3; ++k) {
        // The colour before it was laid over black.
        const uint32_t premultiplied = in[x] >> (8 * k) & 0xFF;
        c[3 * x + k] = static_cast<uint8_t>(coverage == 0 ? 0 : std::min<uint32_t>(255, premultiplied * 255 / coverage));
        a[3 * x + k] = static_cast<uint8_t>(coverage);
      }
    }
  }
  if (tile.Opaque) {
    colours.SaveToStream(Stream);
  } else {
    TPNGWriter png(colours);
    png.SetMask(&alpha, false);
    png.SaveToStream(Stream);
  }
  Stream.SetPosition(0);
}
