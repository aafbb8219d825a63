// Drawing a tiling pattern's cells into a tile: the tile's pixels and the
// resolution it is drawn at, the page's pixel budget for cells, an
// offscreen canvas over the tile's pixels with each copy of the cell
// clipped to its BBox, and the pixels read back premultiplied with their
// coverage. The cell's content itself is drawn by the renderer through
// TPDFCellDrawer.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Canvas.h"
#include "Classes.h"
#include "CorvanPDFLibraryPNG.h"
#include "CorvanPDFLibraryPatternTiler.h"
#include "CorvanPDFLibraryPatterns.h"
#include "CorvanPDFLibraryPigmora.h"
#include "Graphics.h"
#include "Rtl.h"

namespace {

// The background of a drawing of cells over transparent pixels (GDI+
// only), rather than over a grey level.
constexpr int32_t kCellOverNothing = -1;

// Pixels of a side Extent units long at Dpi, rounded up where rounding
// would lose part of a pixel.
int32_t CellSide(double Extent, double Dpi) {
  const double exact = Extent * Dpi / 72;
  if (!std::isfinite(exact) || std::fabs(exact) > 1e9) throw EInvalidOperation("Page too large to render");
  int64_t size = Round(Extent * (Dpi / 72));
  if (static_cast<double>(size) * 72 < Extent * Dpi) ++size;
  return static_cast<int32_t>(size);
}

TPDFPoint Placed(double X, double Y, const TPDFMatrix& M) {
  return TPDFPoint{M.A * X + M.C * Y + M.E, M.B * X + M.D * Y + M.F};
}

// Draws the copies of the cell (offsets in pattern space, CellMatrix from
// the cell's space to the Width x Height pixels) over a background of one
// grey level (0..255), and gives the bitmap drawn. Over kCellOverNothing
// the cells are drawn over transparent pixels, which go into Tile
// premultiplied, with their coverage; null, and Tile as it was, where that
// cannot be done.
std::unique_ptr<TBitmap> DrawCopies(TPDFCellDrawer& Drawer, TPDFObject* Content, TPDFObject* Reference,
                                    const TOPLPattern* Pattern, int32_t Color, const TPDFMatrix& CellMatrix,
                                    const std::vector<TPDFPoint>& Copies, int32_t Width, int32_t Height, double Dpi,
                                    double CellHeight, int64_t* Budget, int32_t Background, TPDFCellPixels* Tile) {
  const TGDIPlusSettings& settings = Drawer.CellSettings();
  const bool overNothing = Background == kCellOverNothing;
  if (overNothing && (!settings.UseGDIPlus || Tile == nullptr)) return nullptr;
  const std::unique_ptr<TPDFCellContent> cells =
      Drawer.CellContent(Content, Reference, Pattern, Color, Dpi, Width, Height, Budget);
  TBitmap& page = cells->Page();
  page.SetSize(Width, Height);
  // Each row is filled once, with the background, and not cleared first.
  if (!overNothing)
    for (int32_t y = 0; y < Height; ++y)
      std::memset(page.ScanLineToFill(y), std::clamp(Background, 0, 255), static_cast<size_t>(Width) * 3);
  TBitmapCanvas bitmapCanvas(page);
  bitmapCanvas.Lock();
  auto backend = std::make_unique<TPDFPigmora>();
  struct TFinish {
    TPDFCellContent& Cells;
    std::unique_ptr<TPDFPigmora>& Backend;
    TBitmapCanvas& Canvas;
    ~TFinish() {
      Cells.SetCanvas(nullptr);
      Backend.reset();
      Canvas.Unlock();
    }
  } finish{*cells, backend, bitmapCanvas};
  // Over nothing, the cells paint the bitmap's rows widened and cleared, as
  // the group of a page that is never put onto white.
  if (overNothing && page.ClearWideRows() == nullptr) return nullptr;
  cells->SetCanvas(backend.get());
  backend->TileFlipHeight = CellHeight;
  if (settings.UseGDIPlus)
    backend->StartGDIPlus(&bitmapCanvas, settings, Drawer.PageCanvas());
  else
    backend->StartGDI(&bitmapCanvas);
  backend->EnableLayers(&page);
  if (overNothing && !backend->BeginPageGroup()) return nullptr;
  for (const TPDFPoint& offset : Copies) {
    TPDFMatrix matrix = CellMatrix;
    MatrixMultiply(matrix, TPDFMatrix{1, 0, 0, 1, offset.X, offset.Y}, matrix);
    // Each cell paints only within its own BBox.
    const bool clipped = Pattern != nullptr;
    GpRegion* const region = clipped ? backend->SaveClipRegion() : nullptr;
    if (clipped) {
      const double box[4] = {Pattern->GetBBox(0), Pattern->GetBBox(1), Pattern->GetBBox(2), Pattern->GetBBox(3)};
      backend->NewPath();
      for (int32_t corner = 0; corner < 4; ++corner) {
        const TPDFPoint p = Placed(box[corner == 1 || corner == 2 ? 2 : 0], box[corner >= 2 ? 3 : 1], matrix);
        if (corner == 0)
          backend->MoveTo(p.X, p.Y);
        else
          backend->LineTo(p.X, p.Y);
      }
      backend->ClosePath();
      backend->ClipPath(1);
      backend->EndPath();
    }
    cells->Draw(matrix);
    if (clipped) backend->RestoreClipRegion(region);
  }
  if (overNothing) {
    // The group's pixels are the tile's as they are, read before the
    // graphics over them go.
    if (!backend->EndPageGroupAsPainted() || !page.RowsAreWide()) return nullptr;
    const uint8_t* top = page.WidenRows();
    if (top == nullptr) return nullptr;
    const ptrdiff_t stride = page.WideRowStride();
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
  return cells->TakePage();
}

}  // namespace

double CellResolution(double Dpi, double Width, double Height, double PatternScale) {
  double e = Dpi;
  // (A cell shrunk to nothing is still drawn a pixel long.)
  if (std::isfinite(PatternScale) && PatternScale > 0 && PatternScale < 1)
    e = std::max(Dpi * PatternScale, 72 / std::max(Width, Height));
  double limit = e;
  if (Width * e / 72 > kRendererMaxCellSide) limit = std::min(limit, e * kRendererMaxCellSide / (Width * e / 72));
  if (Height * e / 72 > kRendererMaxCellSide) limit = std::min(limit, e * kRendererMaxCellSide / (Height * e / 72));
  return limit;
}

double CellPixels(double Dpi, double Width, double Height, double PatternScale, const TPDFCellLayout& Layout,
                  int32_t& PixelWidth, int32_t& PixelHeight) {
  if (Layout.PixelWidth > 0 && Layout.PixelHeight > 0 && Layout.PixelWidth <= kRendererMaxCellSide &&
      Layout.PixelHeight <= kRendererMaxCellSide && Width > 0 && Height > 0) {
    PixelWidth = Layout.PixelWidth;
    PixelHeight = Layout.PixelHeight;
    return Layout.Resolution > 0 ? Layout.Resolution : PixelWidth * 72 / Width;
  }
  const double e = CellResolution(Dpi, Width, Height, PatternScale);
  const double dpi = e == 0 ? 1.0 : e;
  PixelWidth = CellSide(Width, dpi);
  PixelHeight = CellSide(Height, dpi);
  return e;
}

void DrawTileCells(TPDFCellDrawer& Drawer, TPDFObject* Content, TPDFObject* Reference, const TOPLPattern* Pattern,
                   int32_t Color, double Width, double Height, double X0, double Y0, double PatternScale,
                   const TPDFCellLayout& Layout, TPDFCellPixels& Tile, double& Scale) {
  // Cells inside cells multiply the work: they nest only so deep, and the
  // cells of one page share one pixel budget.
  int64_t& budget = Drawer.CellBudget();
  int32_t width = 0, height = 0;
  const double pageDpi = Drawer.PageDpi();
  const double e = CellPixels(pageDpi, Width, Height, PatternScale, Layout, width, height);
  Scale = pageDpi / e;
  if (width < 0 || height < 0) throw EInvalidOperation("Empty page box");
  const int64_t cost = 2 * static_cast<int64_t>(width) * height;
  if (cost > budget) throw EInvalidOperation("Tiling patterns too large to draw");
  budget -= cost;

  const std::vector<TPDFPoint> copies = TPDFPatternTiler::CellCopies(Pattern, Layout);
  TPDFMatrix cellMatrix{1, 0, 0, 1, 0, 0};
  MatrixMultiply(cellMatrix, TPDFMatrix{width / Width, 0, 0, -height / Height, 0, static_cast<double>(height)},
                 cellMatrix);
  MatrixMultiply(cellMatrix, TPDFMatrix{1, 0, 0, 1, -X0, -Y0}, cellMatrix);
  const double dpi = e == 0 ? 1.0 : e;
  // The cell drawn over nothing gives its colours premultiplied and its
  // coverage at once.
  if (DrawCopies(Drawer, Content, Reference, Pattern, Color, cellMatrix, copies, width, height, dpi, Height, &budget,
                 kCellOverNothing, &Tile))
    return;
  // Where that cannot be done, the cell drawn on white and on black: where
  // both agree the cell is opaque; where they differ it lets the background
  // through, and the difference gives its coverage. Drawn on black, the
  // colours are already those of premultiplied pixels.
  const std::unique_ptr<TBitmap> onWhite = DrawCopies(Drawer, Content, Reference, Pattern, Color, cellMatrix, copies,
                                                      width, height, dpi, Height, &budget, 255, nullptr);
  const std::unique_ptr<TBitmap> onBlack = DrawCopies(Drawer, Content, Reference, Pattern, Color, cellMatrix, copies,
                                                      width, height, dpi, Height, &budget, 0, nullptr);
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

void WriteTileImage(const TPDFCellPixels& Tile, TStream& Stream) {
  TBitmap colours(Tile.Width, Tile.Height, TPixelFormat::pf24bit);
  TBitmap alpha(Tile.Width, Tile.Height, TPixelFormat::pf24bit);
  for (int32_t y = 0; y < Tile.Height; ++y) {
    uint8_t* c = colours.ScanLine(y);
    uint8_t* a = alpha.ScanLine(y);
    const uint32_t* in = Tile.Pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(Tile.Width);
    for (int32_t x = 0; x < Tile.Width; ++x) {
      const uint32_t coverage = in[x] >> 24;
      for (int32_t k = 0; k < 3; ++k) {
        // The colour before it was laid over black.
        const uint32_t premultiplied = in[x] >> (8 * k) & 0xFF;
        c[3 * x + k] = static_cast<uint8_t>(coverage == 0 ? 0 : std::min<uint32_t>(255, premultiplied * 255 / coverage));
        a[3 * x + k] = static_cast<uint8_t>(coverage);
      }
    }
  }
  if (Tile.Opaque) {
    colours.SaveToStream(Stream);
  } else {
    TPNGWriter png(colours);
    png.SetMask(&alpha, false);
    png.SaveToStream(Stream);
  }
  Stream.SetPosition(0);
}
