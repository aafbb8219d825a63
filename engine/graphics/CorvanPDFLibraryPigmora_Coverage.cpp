// Coverage masks in GDI+ mode: outlines rasterised once as 8-bit coverage
// and painted in the fill colour as often as they recur.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "CorvanPDFLibraryGDIPlus.h"
#include "CorvanPDFLibraryPigmora.h"

bool TPDFPigmora::CoverageMasksUsable() const {
  return Mode == kModeGDIPlus && Graphics != nullptr && GDIPlus != nullptr && Metafile == nullptr &&
         FillPattern == nullptr;
}

int32_t TPDFPigmora::CoverageQuality() const {
  return (Settings.HighQualityAll ? 1 : 0) | (Settings.AntiAlias ? 2 : 0) | ((Settings.SmoothingOverride & 0xFF) << 2) |
         ((Settings.PixelOffsetOverride & 0xFF) << 10);
}

namespace {

// Narrows a mask to the rows and columns that cover anything (the scan
// leaves a margin of none around the outline): less to keep and to paint.
void TrimCoverage(GpRect& Bounds, std::vector<uint8_t>& Data, int32_t& Stride) {
  int32_t top = Bounds.Height, bottom = -1, left = Bounds.Width, right = -1;
  for (int32_t y = 0; y < Bounds.Height; ++y) {
    const uint8_t* row = Data.data() + static_cast<size_t>(y) * static_cast<size_t>(Stride);
    int32_t first = 0;
    while (first < Bounds.Width && row[first] == 0) ++first;
    if (first == Bounds.Width) continue;
    int32_t last = Bounds.Width - 1;
    while (row[last] == 0) --last;
    top = std::min(top, y), bottom = y;
    left = std::min(left, first), right = std::max(right, last);
  }
  if (bottom < 0) {
    // Covers nothing.
    Bounds.Width = Bounds.Height = 0;
    Data.clear();
    Stride = 0;
    return;
  }
  const int32_t width = right - left + 1, height = bottom - top + 1;
  if (width == Bounds.Width && height == Bounds.Height) return;
  const int32_t stride = (width + 3) & ~3;
  std::vector<uint8_t> trimmed(static_cast<size_t>(stride) * static_cast<size_t>(height));
  for (int32_t y = 0; y < height; ++y)
    std::memcpy(trimmed.data() + static_cast<size_t>(y) * static_cast<size_t>(stride),
                Data.data() + static_cast<size_t>(top + y) * static_cast<size_t>(Stride) + left,
                static_cast<size_t>(width));
  Data = std::move(trimmed);
  Stride = stride;
  Bounds = GpRect{Bounds.X + left, Bounds.Y + top, width, height};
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
