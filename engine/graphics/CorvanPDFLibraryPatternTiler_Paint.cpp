// Painting with a tiling pattern's tile: the tile's brush placed through
// the pattern matrix and the canvas matrix (pixel for pixel where it meets
// the device one to one), the copies of a tile of wide steps painted one by
// one, and the tiles drawn when a pattern is about to paint (the kept tiles
// of CorvanPDFLibraryPatternTiler.cpp, the cells drawn through the
// renderer's TPDFCellDrawer).
#include <algorithm>
#include <cmath>
#include <limits>

#include "Classes.h"
#include "CorvanPDFLibraryGDIPlus.h"
#include "CorvanPDFLibraryPatternTiler.h"
#include "CorvanPDFLibraryPatterns.h"
#include "CorvanPDFLibraryPigmora.h"
#include "CorvanPDFLibraryPigmora_StreamAdapter.h"

namespace {

// A tile drawn to meet the device's pixels one to one is placed as drawn:
// what rounding left of the unit scale, and of a whole-pixel offset, is
// taken away, so that it is copied, not resampled.
void SnapToPixels(TPDFMatrix& M) {
  constexpr double kScaleSlack = 1e-6, kOffsetSlack = 1e-3;
  if (std::fabs(M.A - 1) > kScaleSlack || std::fabs(M.D - 1) > kScaleSlack || std::fabs(M.B) > kScaleSlack ||
      std::fabs(M.C) > kScaleSlack)
    return;
  M.A = M.D = 1;
  M.B = M.C = 0;
  for (double* offset : {&M.E, &M.F}) {
    const double whole = std::nearbyint(*offset);
    if (std::fabs(*offset - whole) <= kOffsetSlack) *offset = whole;
  }
}

}  // namespace

void TPDFPigmora::AttachPatternTiles(TPDFKeptTiles* Tiles, TPDFCellDrawer* Drawer) {
  PatternTiles = Tiles;
  CellDrawer = Drawer;
}

void TPDFPigmora::SetFillPattern(TOPLPattern* Pattern, const double (*Reach)[4]) {
  if (Pattern != nullptr && PatternTiles != nullptr && CellDrawer != nullptr)
    PatternTiles->Paints(*Pattern, Reach, *CellDrawer);
  FillPattern = Pattern;
}

void TPDFPigmora::SetStrokePattern(TOPLPattern* Pattern) {
  if (Pattern != nullptr && PatternTiles != nullptr && CellDrawer != nullptr)
    PatternTiles->Paints(*Pattern, nullptr, *CellDrawer);
  StrokePattern = Pattern;
}

void TPDFPigmora::PreparePatternTile(TOPLPattern& Pattern, int32_t Color, const TPDFMatrix& Base) {
  if (PatternTiles != nullptr && CellDrawer != nullptr) PatternTiles->Prepare(Pattern, Color, Base, nullptr, *CellDrawer);
}

GpBrush* TPDFPigmora::CreatePatternTileBrush(TOPLPattern& Pattern, const double* Offset) {
  if (!Pattern.TileImage) return nullptr;
  double m[6];
  for (int32_t i = 0; i < 6; ++i) m[i] = Pattern.GetMatrixElement(i);
  const TPDFPatternTile& tile = Pattern.Tile;
  return tile.Pixels.empty()
             ? CreateTileBrush(*Pattern.TileImage, m, tile.Cell.data(), Pattern.Serial << 20 | (tile.Version & 0xFFFFF),
                               nullptr, 0, 0, Offset)
             : CreateTileBrush(*Pattern.TileImage, m, tile.Cell.data(), 0, tile.Pixels.data(), tile.PixelWidth,
                               tile.PixelHeight, Offset);
}

bool TPDFPigmora::FillReachInPatternSpace(const TOPLPattern& Pattern, const TPDFMatrix& Base, double (&Box)[4]) {
  GpRectF bounds{};
  return FillReach(bounds) && TPDFPatternTiler(Pattern, Base).ReachOf(bounds.X, bounds.Y, bounds.Width,
                                                                      bounds.Height, Box);
}

bool TPDFPigmora::FillTileCopies(TOPLPattern& Pattern) {
  const std::array<double, 4>& cell = Pattern.Tile.Cell;
  const double xStep = Pattern.GetStep(0), yStep = Pattern.GetStep(1);
  if (Pattern.Kind != 3 || !Path || !(xStep > 0) || !(yStep > 0) ||
      (cell[2] >= xStep * (1 - 1e-9) && cell[3] >= yStep * (1 - 1e-9)))
    return false;
  // The part of the device the fill reaches, taken back into pattern space.
  double box[4];
  if (!FillReachInPatternSpace(Pattern, Matrix, box)) return true;
  TPDFCellRange copies;
  // Such steps leave few cells in sight; far more means a pattern that
  // could not be drawn anyway.
  constexpr double kMostCopies = 4096;
  if (!TPDFPatternTiler(Pattern, Matrix).TileCopies(cell, box, copies) || copies.Count() > kMostCopies) return true;
  for (double j = copies.JFirst; j <= copies.JLast; ++j)
    for (double i = copies.IFirst; i <= copies.ILast; ++i) {
      const double offset[2] = {i * xStep, j * yStep};
      GpBrush* brush = CreatePatternTileBrush(Pattern, offset);
      if (!brush) return true;
      GDIPlus->GdipFillPath(Graphics, brush, Path);
      GDIPlus->GdipDeleteBrush(brush);
    }
  return true;
}

GpBrush* TPDFPigmora::CreateTileBrush(TStream& TileImage, const double M[6], const double Cell[4],
                                      uint64_t TileSerial, const uint32_t* Pixels, int32_t PixelWidth,
                                      int32_t PixelHeight, const double* Offset) {
  if (Mode != kModeGDIPlus) return nullptr;
  GpImage* image = nullptr;
  if (Pixels != nullptr) {
    // The bitmap is made on the pixels without a copy; the brush copies
    // them before the bitmap goes.
    GpBitmap* bitmap = nullptr;
    if (PixelWidth <= 0 || PixelHeight <= 0 || PixelWidth > std::numeric_limits<int32_t>::max() / 4 ||
        GDIPlus->GdipCreateBitmapFromScan0(PixelWidth, PixelHeight, PixelWidth * 4, PixelFormat32bppPARGB,
                                           reinterpret_cast<BYTE*>(const_cast<uint32_t*>(Pixels)), &bitmap) != Ok ||
        !bitmap)
      return nullptr;
    image = bitmap;
  } else if (TileSerial != 0 && TileSerial == TileCacheSerial) {
    image = TileCacheImage;
  } else {
    TImageBytesStreamAdapter* adapter = new TImageBytesStreamAdapter(&TileImage);
    adapter->AddRef();
    const GpStatus loaded = GDIPlus->GdipLoadImageFromStream(static_cast<IStream*>(adapter), &image);
    adapter->Release();
    if (loaded != Ok || !image) return nullptr;
    if (TileSerial != 0) {
      if (TileCacheImage) GDIPlus->GdipDisposeImage(TileCacheImage);
      TileCacheImage = image;
      TileCacheSerial = TileSerial;
    }
  }
  UINT w = 0, h = 0;
  GDIPlus->GdipGetImageWidth(image, &w);
  GDIPlus->GdipGetImageHeight(image, &h);
  GpBrush* brush = nullptr;
  if (GDIPlus->GdipCreateTexture2(image, Offset ? WrapModeClamp : WrapModeTile, 0, 0, static_cast<REAL>(w),
                                  static_cast<REAL>(h), &brush) == Ok &&
      brush) {
    // The tile's pixels cover the cell from its top left corner down (pattern
    // space has y upwards), then pattern space maps through the pattern
    // matrix and the canvas matrix to device space.
    const double dx = Offset ? Offset[0] : 0, dy = Offset ? Offset[1] : 0;
    TPDFMatrix transform{Cell[2] / w, 0, 0, -Cell[3] / h, Cell[0] + dx, Cell[1] + Cell[3] + dy};
    MatrixMultiply(transform, transform, TPDFMatrix{M[0], M[1], M[2], M[3], M[4], M[5]});
    MatrixMultiply(transform, transform, Matrix);
    SnapToPixels(transform);
    GpMatrix* matrix = nullptr;
    const double determinant = transform.A * transform.D - transform.B * transform.C;
    if (std::isfinite(determinant) && std::fabs(determinant) > 1e-12 && std::isfinite(transform.E) &&
        std::isfinite(transform.F) &&
        GDIPlus->GdipCreateMatrix2(static_cast<REAL>(transform.A), static_cast<REAL>(transform.B),
                                   static_cast<REAL>(transform.C), static_cast<REAL>(transform.D),
                                   static_cast<REAL>(transform.E), static_cast<REAL>(transform.F), &matrix) == Ok &&
        matrix) {
      // The brush keeps a copy of the transform; the matrix is ours.
      GDIPlus->GdipSetTextureTransform(brush, matrix);
      DeleteGdiPlusMatrix(matrix);
    } else {
      // A tile that cannot be placed paints nothing.
      GDIPlus->GdipDeleteBrush(brush);
      brush = nullptr;
    }
  } else {
    brush = nullptr;
  }
  if (image != TileCacheImage) GDIPlus->GdipDisposeImage(image);
  return brush;
}
