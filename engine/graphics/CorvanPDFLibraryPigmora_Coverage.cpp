// Coverage masks in GDI+ mode: outlines rasterised once as 8-bit coverage
// by the rasteriser, as a fill of the graphics would cover (pictures of
// alpha values as GDI+ draws them), and painted in the fill colour as often
// as they recur.
#include <algorithm>
#include <cmath>
#include <vector>

#include "CorvanPDFLibraryGDIPlus.h"
#include "CorvanPDFLibraryPigmora.h"
#include "CorvanPDFLibraryRaster.h"

bool TPDFPigmora::CoverageMasksUsable() const {
  return Mode == kModeGDIPlus && Graphics != nullptr && GDIPlus != nullptr && Metafile == nullptr &&
         FillPattern == nullptr && !TargetKeepsVectors;
}

int32_t TPDFPigmora::CoverageQuality() const {
  return (Settings.HighQualityAll ? 1 : 0) | (Settings.AntiAlias ? 2 : 0) | ((Settings.SmoothingOverride & 0xFF) << 2) |
         ((Settings.PixelOffsetOverride & 0xFF) << 10);
}

namespace {

// The widest and tallest mask.
constexpr int32_t kMaxCoverageSide = 4096;

}  // namespace

bool TPDFPigmora::PathCoverage(const std::vector<GpPointF>& Points, const std::vector<uint8_t>& Types,
                               GpRect& Bounds, std::vector<uint8_t>& Data, int32_t& Stride) {
  Bounds = GpRect{};
  Data.clear();
  Stride = 0;
  if (!CoverageMasksUsable() || Points.size() != Types.size() || Points.size() > (1u << 20)) return false;
  // A smoothed fill is measured by area; the fast scan (all but the finest
  // mode and copies) stands for it only on outlines narrower than 64
  // columns, which it does not cut into strips. Fills that are not smoothed
  // stay fills.
  SmoothingMode smoothing = SmoothingModeNone;
  PixelOffsetMode offset = PixelOffsetModeNone;
  CompositingMode compositing = CompositingModeSourceOver;
  if (GDIPlus->GdipGetSmoothingMode(Graphics, &smoothing) != Ok ||
      GDIPlus->GdipGetPixelOffsetMode(Graphics, &offset) != Ok ||
      GDIPlus->GdipGetCompositingMode(Graphics, &compositing) != Ok)
    return false;
  if (smoothing != SmoothingModeAntiAlias && smoothing != SmoothingModeHighQuality &&
      smoothing != SmoothingModeAntiAlias + 1)
    return false;
  const bool fast = smoothing != SmoothingModeAntiAlias + 1 && compositing != CompositingModeSourceCopy;
  // Pixel units; without a half-pixel offset, pixel centres lie on whole
  // coordinates.
  const double shift = offset == PixelOffsetModeHalf || offset == PixelOffsetModeHighQuality ? 0 : 0.5;
  std::vector<raster::Pt> device(Points.size());
  for (size_t i = 0; i < Points.size(); ++i) device[i] = raster::Pt{Points[i].X + shift, Points[i].Y + shift};
  raster::Pt low, high;
  if (!raster::PointsExtent(device, low, high)) return false;
  // (Device coordinates are rounded to 1/256 of a pixel before a scan.)
  constexpr double kSlack = 1.0 / 128;
  if (fast && low.x <= high.x && std::floor(high.x + kSlack) + 1 - std::floor(low.x - kSlack) >= 64) return false;
  raster::PixelBox box;
  if (!raster::CoverageBox(low, high, kMaxCoverageSide, box)) return false;
  if (box.width <= 0 || box.height <= 0) return true;
  Stride = (box.width + 3) & ~3;
  Data.assign(static_cast<size_t>(Stride) * static_cast<size_t>(box.height), 0);
  raster::MeasureCoverage(device, Types.data(), box, false, Data.data(), Stride);
  raster::TrimCoverage(box, Data, Stride);
  Bounds = GpRect{box.left, box.top, box.width, box.height};
  return true;
}

int32_t TPDFPigmora::ImageCoverageQuality() const {
  return CoverageQuality() | (Settings.HighQualityImages ? 1 << 18 : 0) |
         ((Settings.InterpolationOverride & 0xFF) << 19);
}

bool TPDFPigmora::ImageCoverage(const uint8_t* Alpha, int32_t Width, int32_t Height, int32_t AlphaStride, double X1,
                                double Y1, double X2, double Y2, double X3, double Y3, GpRect& Bounds,
                                std::vector<uint8_t>& Data, int32_t& Stride) {
  Bounds = GpRect{};
  Data.clear();
  Stride = 0;
  if (!CoverageMasksUsable() || Alpha == nullptr || Width <= 0 || Height <= 0 || Width > kMaxCoverageSide ||
      Height > kMaxCoverageSide || AlphaStride < Width)
    return false;
  for (const double v : {X1, Y1, X2, Y2, X3, Y3})
    if (!std::isfinite(v) || std::fabs(v) > 1e9) return false;
  const GpPointF points[3] = {{static_cast<REAL>(X1), static_cast<REAL>(Y1)},
                              {static_cast<REAL>(X2), static_cast<REAL>(Y2)},
                              {static_cast<REAL>(X3), static_cast<REAL>(Y3)}};
  // The quality a picture drawn there would take.
  ApplyImageQuality(IsShrunk(points, Width, Height));
  const bool ok = DrawnCoverage(Alpha, Width, Height, AlphaStride, points, Bounds, Data, Stride);
  ApplyPathQuality();
  return ok;
}

bool TPDFPigmora::DrawnCoverage(const uint8_t* Alpha, int32_t Width, int32_t Height, int32_t AlphaStride,
                                const GpPointF Points[3], GpRect& Bounds, std::vector<uint8_t>& Data,
                                int32_t& Stride) {
  SmoothingMode smoothing = SmoothingModeNone;
  PixelOffsetMode offset = PixelOffsetModeNone;
  InterpolationMode interpolation = InterpolationModeDefault;
  if (GDIPlus->GdipGetSmoothingMode(Graphics, &smoothing) != Ok ||
      GDIPlus->GdipGetPixelOffsetMode(Graphics, &offset) != Ok ||
      GDIPlus->GdipGetInterpolationMode(Graphics, &interpolation) != Ok)
    return false;
  // The parallelogram's corners in device pixels (pixel units; without a
  // half-pixel offset, pixel centres lie on whole coordinates).
  const double shift = offset == PixelOffsetModeHalf || offset == PixelOffsetModeHighQuality ? 0 : 0.5;
  const double ux = Points[1].X - Points[0].X, uy = Points[1].Y - Points[0].Y;
  const double vx = Points[2].X - Points[0].X, vy = Points[2].Y - Points[0].Y;
  if (ux * vy - uy * vx == 0) return true;  // a degenerate parallelogram covers nothing
  const raster::Pt origin{Points[0].X + shift, Points[0].Y + shift};
  const std::vector<raster::Pt> corners = {origin, {origin.x + ux, origin.y + uy}, {origin.x + vx, origin.y + vy},
                                           {origin.x + ux + vx, origin.y + uy + vy}};
  raster::Pt low, high;
  raster::PixelBox box;
  if (!raster::PointsExtent(corners, low, high) || !raster::CoverageBox(low, high, kMaxCoverageSide, box)) return false;
  // The alpha values as a premultiplied picture, drawn as GDI+ draws a
  // picture onto the parallelogram, band by band of rows, on pixels of no
  // alpha: the alpha it leaves is the coverage.
  std::vector<uint32_t> picture(static_cast<size_t>(Width) * static_cast<size_t>(Height));
  for (int32_t y = 0; y < Height; ++y)
    for (int32_t x = 0; x < Width; ++x)
      picture[static_cast<size_t>(y) * Width + x] = Alpha[int64_t{y} * AlphaStride + x] * 0x01010101u;
  constexpr int64_t kBandPixels = int64_t{1} << 18;
  const auto rows = static_cast<int32_t>(std::clamp<int64_t>(kBandPixels / box.width, 1, box.height));
  std::vector<uint32_t> band(static_cast<size_t>(box.width) * static_cast<size_t>(rows));
  GpBitmap* source = nullptr;
  GpBitmap* target = nullptr;
  GpGraphics* inside = nullptr;
  bool ok = GDIPlus->GdipCreateBitmapFromScan0(Width, Height, Width * 4, PixelFormat32bppPARGB,
                                               reinterpret_cast<BYTE*>(picture.data()), &source) == Ok &&
            GDIPlus->GdipCreateBitmapFromScan0(box.width, rows, box.width * 4, PixelFormat32bppPARGB,
                                               reinterpret_cast<BYTE*>(band.data()), &target) == Ok &&
            GDIPlus->GdipGetImageGraphicsContext(target, &inside) == Ok && inside;
  if (ok) {
    GDIPlus->GdipSetPageUnit(inside, UnitPixel);
    GDIPlus->GdipSetSmoothingMode(inside, smoothing);
    GDIPlus->GdipSetPixelOffsetMode(inside, offset);
    GDIPlus->GdipSetInterpolationMode(inside, interpolation);
    Stride = (box.width + 3) & ~3;
    Data.assign(static_cast<size_t>(Stride) * static_cast<size_t>(box.height), 0);
  }
  for (int32_t top = 0; ok && top < box.height; top += rows) {
    std::fill(band.begin(), band.end(), 0u);
    // The band's world is moved onto it by whole pixels; the points keep
    // their fractions as they are.
    ok = GDIPlus->GdipResetWorldTransform(inside) == Ok &&
         GDIPlus->GdipTranslateWorldTransform(inside, static_cast<REAL>(-box.left), static_cast<REAL>(-(box.top + top)),
                                              MatrixOrderAppend) == Ok &&
         GDIPlus->GdipDrawImagePoints(inside, source, Points, 3) == Ok;
    const int32_t height = std::min(rows, box.height - top);
    for (int32_t y = 0; ok && y < height; ++y)
      for (int32_t x = 0; x < box.width; ++x)
        Data[static_cast<size_t>(top + y) * Stride + x] =
            static_cast<uint8_t>(band[static_cast<size_t>(y) * box.width + x] >> 24);
  }
  if (inside) GDIPlus->GdipDeleteGraphics(inside);
  if (target) GDIPlus->GdipDisposeImage(target);
  if (source) GDIPlus->GdipDisposeImage(source);
  if (!ok) {
    Data.clear();
    Stride = 0;
    return false;
  }
  raster::TrimCoverage(box, Data, Stride);
  Bounds = GpRect{box.left, box.top, box.width, box.height};
  return true;
}

bool TPDFPigmora::FillCoverage(const GpCoverage* Masks, int32_t Count) {
  if (!CoverageMasksUsable()) return false;
  if (Count <= 0) return true;
  GpBrush* brush = nullptr;
  if (GDIPlus->GdipCreateSolidFill(FillARGB(), &brush) != Ok || brush == nullptr) return false;
  const bool ok = GDIPlus->GdipFillCoverage(Graphics, brush, Masks, Count) == Ok;
  GDIPlus->GdipDeleteBrush(brush);
  return ok;
}
