// Coverage masks in GDI+ mode: outlines rasterised once as 8-bit coverage
// and painted in the fill colour as often as they recur.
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
  }
  GDIPlus->GdipDeletePath(path);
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
