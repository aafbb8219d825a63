// Coverage masks in GDI+ mode: outlines rasterised once as 8-bit coverage
// and painted in the fill colour as often as they recur.
#include <cmath>
#include <vector>

#include "CorvanPDFLibraryGDIPlus.h"
#include "CorvanPDFLibraryPigmora.h"
#include "CorvanPDFLibraryRaster.h"

bool TPDFPigmora::CoverageMasksUsable() const {
  return Mode == kModeGDIPlus && Graphics != nullptr && GDIPlus != nullptr && Metafile == nullptr &&
         FillPattern == nullptr;
}

int32_t TPDFPigmora::CoverageQuality() const {
  return (Settings.HighQualityAll ? 1 : 0) | (Settings.AntiAlias ? 2 : 0) | ((Settings.SmoothingOverride & 0xFF) << 2) |
         ((Settings.PixelOffsetOverride & 0xFF) << 10);
}

namespace {

// Narrows a mask to what covers anything (the scan leaves a margin of none
// around the outline).
void TrimCoverage(GpRect& Bounds, std::vector<uint8_t>& Data, int32_t& Stride) {
  raster::PixelBox box{Bounds.X, Bounds.Y, Bounds.Width, Bounds.Height};
  raster::TrimCoverage(box, Data, Stride);
  Bounds = GpRect{box.left, box.top, box.width, box.height};
}

}  // namespace

bool TPDFPigmora::PathCoverage(const std::vector<GpPointF>& Points, const std::vector<uint8_t>& Types,
                               GpRect& Bounds, std::vector<uint8_t>& Data, int32_t& Stride) {
  if (!CoverageMasksUsable() || Points.size() != Types.size() || Points.size() > (1u << 20)) return false;
  GpPath* path = nullptr;
  if (!Points.empty()) {
    if (GDIPlus->GdipCreatePath2(Points.data(), Types.data(), static_cast<INT>(Points.size()), FillModeWinding,
                                 &path) != Ok ||
        path == nullptr)
      return false;
  } else if (GDIPlus->GdipCreatePath(FillModeWinding, &path) != Ok || path == nullptr) {
    return false;
  }
  bool ok = GDIPlus->GdipGetPathCoverageBounds(Graphics, path, &Bounds) == Ok;
  Data.clear();
  Stride = 0;
  if (ok && Bounds.Width > 0 && Bounds.Height > 0) {
    Stride = (Bounds.Width + 3) & ~3;
    Data.resize(static_cast<size_t>(Stride) * static_cast<size_t>(Bounds.Height));
    ok = GDIPlus->GdipGetPathCoverage(Graphics, path, &Bounds, Data.data(), Stride) == Ok;
    if (ok) TrimCoverage(Bounds, Data, Stride);
  }
  GDIPlus->GdipDeletePath(path);
  return ok;
}

int32_t TPDFPigmora::ImageCoverageQuality() const {
  return CoverageQuality() | (Settings.HighQualityImages ? 1 << 18 : 0) |
         ((Settings.InterpolationOverride & 0xFF) << 19);
}

bool TPDFPigmora::ImageCoverage(const uint8_t* Alpha, int32_t Width, int32_t Height, int32_t AlphaStride, double X1,
                                double Y1, double X2, double Y2, double X3, double Y3, GpRect& Bounds,
                                std::vector<uint8_t>& Data, int32_t& Stride) {
  Data.clear();
  Stride = 0;
  if (!CoverageMasksUsable() || Alpha == nullptr || Width <= 0 || Height <= 0) return false;
  for (const double v : {X1, Y1, X2, Y2, X3, Y3})
    if (!std::isfinite(v) || std::fabs(v) > 1e9) return false;
  const GpPointF points[3] = {{static_cast<REAL>(X1), static_cast<REAL>(Y1)},
                              {static_cast<REAL>(X2), static_cast<REAL>(Y2)},
                              {static_cast<REAL>(X3), static_cast<REAL>(Y3)}};
  // The quality a picture drawn there would take.
  ApplyImageQuality(IsShrunk(points, Width, Height));
  bool ok = GDIPlus->GdipGetImageCoverageBounds(Graphics, points, Width, Height, &Bounds) == Ok;
  if (ok && Bounds.Width > 0 && Bounds.Height > 0) {
    Stride = (Bounds.Width + 3) & ~3;
    Data.resize(static_cast<size_t>(Stride) * static_cast<size_t>(Bounds.Height));
    ok = GDIPlus->GdipGetImageCoverage(Graphics, Alpha, Width, Height, AlphaStride, points, &Bounds, Data.data(),
                                       Stride) == Ok;
    if (ok) TrimCoverage(Bounds, Data, Stride);
  }
  ApplyPathQuality();
  return ok;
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
