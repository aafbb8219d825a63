// Coverage masks in GDI+ mode: outlines rasterised once as 8-bit coverage
// by the rasteriser, as a fill of the graphics would cover (pictures of
// alpha values as GDI+ draws them), and painted in the fill colour as often
// as they recur: by the rasteriser straight into the page's pixels (or a
// layer's) through the clip's coverage, and where the engine cannot reach
// the pixels, as ordinary pictures of the colour that GDI+ draws.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "CorvanPDFLibraryGDIPlus.h"
#include "CorvanPDFLibraryPigmora.h"
#include "CorvanPDFLibraryRaster.h"
#include "Graphics.h"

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
  raster::PixelBox box;
  if (!raster::MaskBox(device, fast, kMaxCoverageSide, box)) return false;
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

namespace {

// How a picture drawn with the graphics' modes reads its samples at a
// device pixel; false for the modes only the general drawing gives (the
// bicubic ones).
bool SamplingOf(InterpolationMode Interpolation, raster::Sampling& Sampling) {
  switch (Interpolation) {
    case InterpolationModeNearestNeighbor:
      Sampling = raster::Sampling::Nearest;
      return true;
    case InterpolationModeHighQuality:
    case InterpolationModeHighQualityBicubic:
      return false;
    default:
      Sampling = raster::Sampling::Area;
      return true;
  }
}

// Whether the graphics cut a picture's edges by area, rather than at pixel
// centres.
bool SmoothEdges(SmoothingMode Smoothing) {
  return Smoothing == SmoothingModeAntiAlias || Smoothing == SmoothingModeHighQuality ||
         Smoothing == SmoothingModeAntiAlias + 1;
}

}  // namespace

bool TPDFPigmora::UprightCoverage(const uint8_t* Alpha, int32_t Width, int32_t Height, int32_t AlphaStride,
                                  const GpPointF Points[3], GpRect& Bounds, std::vector<uint8_t>& Data,
                                  int32_t& Stride, bool& Made) {
  // Upright, or mirrored either way: one column of samples to each column
  // of pixels' taps.
  if (Points[1].Y != Points[0].Y || Points[2].X != Points[0].X) return false;
  SmoothingMode smoothing = SmoothingModeNone;
  PixelOffsetMode offset = PixelOffsetModeNone;
  InterpolationMode interpolation = InterpolationModeDefault;
  raster::Sampling sampling = raster::Sampling::Area;
  if (GDIPlus->GdipGetSmoothingMode(Graphics, &smoothing) != Ok ||
      GDIPlus->GdipGetPixelOffsetMode(Graphics, &offset) != Ok ||
      GDIPlus->GdipGetInterpolationMode(Graphics, &interpolation) != Ok || !SamplingOf(interpolation, sampling))
    return false;
  // Pixel units; without a half-pixel offset, pixel centres lie on whole
  // coordinates.
  const double shift = offset == PixelOffsetModeHalf || offset == PixelOffsetModeHighQuality ? 0 : 0.5;
  const raster::UprightPlace place{Points[0].X + shift, Points[0].Y + shift, Points[1].X + shift,
                                   Points[2].Y + shift};
  raster::PixelBox box;
  Made = raster::ResampleCoverage(Alpha, Width, Height, AlphaStride, place, sampling, SmoothEdges(smoothing),
                                  kMaxCoverageSide, box, Data, Stride);
  if (Made) Bounds = GpRect{box.left, box.top, box.width, box.height};
  return true;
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
  bool ok = false;
  if (!UprightCoverage(Alpha, Width, Height, AlphaStride, points, Bounds, Data, Stride, ok))
    ok = DrawnCoverage(Alpha, Width, Height, AlphaStride, points, Bounds, Data, Stride);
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

namespace {

// The most bytes of a mask.
constexpr int64_t kMaxCoverageBytes = int64_t{1} << 24;
// Masks of a run share one picture while it covers no more than this many
// times their own pixels and this many more (the rest of it is painted as
// no coverage), and no more pixels than this in all.
constexpr int64_t kSpareShare = 3, kSparePixels = 4096, kMaxPicturePixels = int64_t{1} << 20;
// Masks that would ink a pixel twice are laid into pictures stacked down,
// painted in turn: at most so many.
constexpr int32_t kMaxPictures = 4;

// The farthest a mask may lie from the device's origin.
constexpr int32_t kMaxCoverageOffset = 1 << 30;

bool ValidMask(const TCoverageMask& M) {
  return M.Data && M.Width > 0 && M.Height > 0 && M.Width <= kMaxCoverageSide && M.Height <= kMaxCoverageSide &&
         M.Stride % 4 == 0 && M.Stride >= M.Width && int64_t{M.Stride} * M.Height <= kMaxCoverageBytes &&
         M.X > -kMaxCoverageOffset && M.X < kMaxCoverageOffset && M.Y > -kMaxCoverageOffset &&
         M.Y < kMaxCoverageOffset;
}

// A box of device pixels, edges included on the left and top.
struct TPixelSpan {
  int64_t X1, Y1, X2, Y2;
  bool Empty() const { return X2 <= X1 || Y2 <= Y1; }
  TPixelSpan Within(const TPixelSpan& O) const {
    return TPixelSpan{std::max(X1, O.X1), std::max(Y1, O.Y1), std::min(X2, O.X2), std::min(Y2, O.Y2)};
  }
};

// A picture over Box being laid: its rows (Stride bytes apart), and for
// each row the last column that may hold ink (-1: none), which the masks
// laid so far reach.
struct TPictureRows {
  uint8_t* Rows;
  int32_t* Inked;
  int64_t Stride;
};

// Masks are laid eight bytes at a time. Eight bytes from a column of a
// mask's row that is not its last row lie within the mask (on into the next
// row); a picture's rows have room for eight bytes from any of their
// columns. Bytes past what is wanted count as none.
uint64_t Word(const uint8_t* At, int32_t Wanted) {
  uint64_t word;
  std::memcpy(&word, At, 8);
  return Wanted >= 8 ? word : word & ((uint64_t{1} << (8 * Wanted)) - 1);
}

// The top bit of each byte of the word that is not none.
uint64_t Inks(uint64_t Word) {
  constexpr uint64_t kLow = 0x7F7F7F7F7F7F7F7Full;
  return (((Word & kLow) + kLow) | Word) & ~kLow;
}

// Whether the mask inks a pixel the picture inks already: only columns up
// to the last inked one of each row are read.
bool InksTwice(const TPictureRows& P, const TCoverageMask& M, const GpRect& Box) {
  const int32_t left = M.X - Box.X, top = M.Y - Box.Y;
  for (int32_t y = 0; y < M.Height; ++y) {
    const int32_t columns = std::min(P.Inked[top + y] - left + 1, M.Width);
    const uint8_t* from = M.Data + int64_t{y} * M.Stride;
    const uint8_t* to = P.Rows + (top + y) * P.Stride + left;
    if (y + 1 < M.Height) {
      for (int32_t x = 0; x < columns; x += 8)
        if (Inks(Word(from + x, columns - x)) & Inks(Word(to + x, 8))) return true;
    } else {
      for (int32_t x = 0; x < columns; ++x)
        if (from[x] != 0 && to[x] != 0) return true;
    }
  }
  return false;
}

// Lays the mask into the picture where it inks nothing yet.
void LayMask(const TPictureRows& P, const TCoverageMask& M, const GpRect& Box) {
  const int32_t left = M.X - Box.X, top = M.Y - Box.Y;
  for (int32_t y = 0; y < M.Height; ++y) {
    const uint8_t* from = M.Data + int64_t{y} * M.Stride;
    uint8_t* to = P.Rows + (top + y) * P.Stride + left;
    if (y + 1 < M.Height) {
      for (int32_t x = 0; x < M.Width; x += 8) {
        const uint64_t word = Word(from + x, M.Width - x) | Word(to + x, 8);
        std::memcpy(to + x, &word, 8);
      }
    } else {
      for (int32_t x = 0; x < M.Width; ++x) to[x] |= from[x];
    }
    P.Inked[top + y] = std::max(P.Inked[top + y], left + M.Width - 1);
  }
}

// The masks as the rasteriser places them.
void PlaceMasks(const TCoverageMask* Masks, int32_t Count, std::vector<raster::CoverageMask>& Placed) {
  Placed.resize(static_cast<size_t>(Count));
  for (int32_t i = 0; i < Count; ++i)
    Placed[i] = raster::CoverageMask{Masks[i].Data, Masks[i].Stride, Masks[i].X, Masks[i].Y, Masks[i].Width,
                                     Masks[i].Height};
}

// The masks from First on that share one box (their union, no wider or
// taller than a mask and holding not too much more than they cover), and
// that box.
const TCoverageMask* MasksOfOneBox(const TCoverageMask* First, const TCoverageMask* Last, GpRect& Box) {
  int64_t x1 = First->X, y1 = First->Y, x2 = x1 + First->Width, y2 = y1 + First->Height;
  int64_t area = int64_t{First->Width} * First->Height;
  const TCoverageMask* m = First + 1;
  for (; m != Last; ++m) {
    const int64_t nx1 = std::min<int64_t>(x1, m->X), ny1 = std::min<int64_t>(y1, m->Y);
    const int64_t nx2 = std::max<int64_t>(x2, int64_t{m->X} + m->Width);
    const int64_t ny2 = std::max<int64_t>(y2, int64_t{m->Y} + m->Height);
    const int64_t pixels = (nx2 - nx1) * (ny2 - ny1), covered = area + int64_t{m->Width} * m->Height;
    if (nx2 - nx1 > kMaxCoverageSide || ny2 - ny1 > kMaxCoverageSide || pixels > kMaxPicturePixels ||
        pixels > kSpareShare * covered + kSparePixels)
      break;
    x1 = nx1, y1 = ny1, x2 = nx2, y2 = ny2, area = covered;
  }
  Box = GpRect{static_cast<INT>(x1), static_cast<INT>(y1), static_cast<INT>(x2 - x1), static_cast<INT>(y2 - y1)};
  return m;
}

}  // namespace

bool TPDFPigmora::ReadyCoveragePicture(int32_t Width, int32_t Height) {
  if (CoveragePicture && CoverageSize[0] >= Width + 8 && CoverageSize[1] >= Height) return true;
  if (CoveragePicture) GDIPlus->GdipDisposeImage(CoveragePicture);
  CoveragePicture = nullptr;
  // Grown by half again, so that runs a little larger each time do not
  // make a picture each.
  // (Eight bytes more than the widest picture and at the end: masks are
  // laid eight bytes at a time.)
  const int32_t width = (std::max(Width + 8, CoverageSize[0] + CoverageSize[0] / 2) + 3) & ~3;
  const int32_t height = std::max(Height, CoverageSize[1] + CoverageSize[1] / 2);
  CoverageSize[0] = CoverageSize[1] = 0;
  CoverageIndices.assign(static_cast<size_t>(width) * static_cast<size_t>(height) + 8, 0);
  if (GDIPlus->GdipCreateBitmapFromScan0(width, height, 0, PixelFormat32bppPARGB, nullptr, &CoveragePicture) != Ok ||
      !CoveragePicture) {
    CoveragePicture = nullptr;
    return false;
  }
  CoverageSize[0] = width, CoverageSize[1] = height;
  return true;
}

int32_t TPDFPigmora::PaintCoveragePictures(const TCoverageMask* First, const TCoverageMask* Last, const GpRect& Box) {
  const int32_t pictures = static_cast<int32_t>(std::min<int64_t>(kMaxPictures, Last - First));
  if (!ReadyCoveragePicture(Box.Width, Box.Height * pictures)) return 0;
  const int64_t stride = CoverageSize[0];
  const int64_t pictureBytes = stride * Box.Height;
  CoverageInked.resize(static_cast<size_t>(pictures) * static_cast<size_t>(Box.Height));
  auto picture = [&](int32_t k) {
    return TPictureRows{CoverageIndices.data() + k * pictureBytes, CoverageInked.data() + k * Box.Height, stride};
  };
  // What each picture holds, within the box.
  struct TExtent {
    int32_t x1, y1, x2, y2;
  } extents[kMaxPictures];
  int32_t used = 0;
  const TCoverageMask* m = First;
  for (; m != Last; ++m) {
    // Below the last picture it would ink twice.
    int32_t target = 0;
    const int32_t left = m->X - Box.X, top = m->Y - Box.Y;
    for (int32_t k = used - 1; k >= 0 && target == 0; --k) {
      const TExtent& e = extents[k];
      const bool apart = left >= e.x2 || top >= e.y2 || left + m->Width <= e.x1 || top + m->Height <= e.y1;
      if (!apart && InksTwice(picture(k), *m, Box)) target = k + 1;
    }
    if (target == pictures) break;
    const TPictureRows rows = picture(target);
    if (target == used) {
      for (int32_t y = 0; y < Box.Height; ++y) std::memset(rows.Rows + y * stride, 0, static_cast<size_t>(Box.Width));
      std::fill(rows.Inked, rows.Inked + Box.Height, -1);
      extents[used++] = TExtent{Box.Width, Box.Height, 0, 0};
    }
    LayMask(rows, *m, Box);
    TExtent& e = extents[target];
    e = TExtent{std::min(e.x1, m->X - Box.X), std::min(e.y1, m->Y - Box.Y), std::max(e.x2, m->X - Box.X + m->Width),
                std::max(e.y2, m->Y - Box.Y + m->Height)};
  }
  // Each picture is the fill colour through its coverage, premultiplied as
  // a colour through coverage is composited, drawn pixel for pixel over
  // what is there.
  uint32_t covered[256];
  raster::CoverageLevels(raster::SolidPixel(FillARGB()), covered);
  for (int32_t k = 0; k < used; ++k) {
    const TExtent& e = extents[k];
    const INT width = e.x2 - e.x1, height = e.y2 - e.y1;
    const GpRect rect{e.x1, k * Box.Height + e.y1, width, height};
    BitmapData bits;
    if (GDIPlus->GdipBitmapLockBits(CoveragePicture, &rect, ImageLockModeWrite, PixelFormat32bppPARGB, &bits) != Ok)
      return 0;
    for (INT y = 0; y < height; ++y) {
      const uint8_t* from = picture(k).Rows + (e.y1 + y) * stride + e.x1;
      auto* to = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(bits.Scan0) + int64_t{y} * bits.Stride);
      for (INT x = 0; x < width; ++x) to[x] = covered[from[x]];
    }
    if (GDIPlus->GdipBitmapUnlockBits(CoveragePicture, &bits) != Ok ||
        GDIPlus->GdipDrawImageRectRectI(Graphics, CoveragePicture, Box.X + e.x1, Box.Y + e.y1, width, height, e.x1,
                                        k * Box.Height + e.y1, width, height, UnitPixel, nullptr, nullptr,
                                        nullptr) != Ok)
      return 0;
  }
  return static_cast<int32_t>(m - First);
}

bool TPDFPigmora::CoveragePixels(TCoveragePixels& Pixels) {
  // A layer's pixels (or the page group's, which lie in the page's rows)
  // are its bitmap's, locked while they are painted.
  if (!Layers.empty()) {
    const TLayer& layer = Layers.back();
    if (layer.Empty() || layer.Bitmap == nullptr) return false;
    Pixels = TCoveragePixels{nullptr, 0, {layer.Box[0], layer.Box[1], layer.Box[2], layer.Box[3]}, layer.Bitmap};
    return true;
  }
  // The page's rows, wide while GDI+ paints them; the rows painted here are
  // readied before they are painted.
  if (LayerPage == nullptr || DCTarget || EMFPlusTarget || Canvas == nullptr || !LayerPage->RowsAreWide() ||
      !LayerPage->HasWriter())
    return false;
  Pixels = TCoveragePixels{LayerPage->WidenRowsPending(), LayerPage->WideRowStride(),
                           {0, 0, LayerPage->Width(), LayerPage->Height()}};
  return Pixels.Top != nullptr;
}

bool TPDFPigmora::CoverageClip(int64_t Inner[4], int64_t Outer[4], bool* Cut) {
  if (Cut) *Cut = false;
  if (ClipScan == nullptr && (GDIPlus->GdipCreateRegion(&ClipScan) != Ok || ClipScan == nullptr)) {
    ClipScan = nullptr;
    return false;
  }
  // The clip in page pixels (the world moves a layer's pixels onto the
  // page's).
  BOOL infinite = FALSE;
  if (GDIPlus->GdipGetClip(Graphics, ClipScan) != Ok ||
      GDIPlus->GdipIsInfiniteRegion(ClipScan, Graphics, &infinite) != Ok)
    return false;
  constexpr int64_t kFar = int64_t{1} << 31;
  if (infinite) {
    for (int32_t i = 0; i < 4; ++i) Inner[i] = Outer[i] = i < 2 ? -kFar : kFar;
    return true;
  }
  UINT count = 0;
  GpRectF rect;
  INT given = 0;
  if (GDIPlus->GdipGetRegionScansCount(ClipScan, &count, nullptr) != Ok || count > 1 ||
      (count == 1 && (GDIPlus->GdipGetRegionScans(ClipScan, &rect, &given, nullptr) != Ok || given != 1))) {
    // No rectangle: it holds no pixel whole for all that is known here.
    if (Cut == nullptr) return false;
    *Cut = true;
    for (int32_t i = 0; i < 4; ++i) Inner[i] = 0, Outer[i] = i < 2 ? -kFar : kFar;
    return true;
  }
  if (count == 0) {
    std::fill(Inner, Inner + 4, 0);
    std::fill(Outer, Outer + 4, 0);
    return true;
  }
  const double edges[4] = {rect.X, rect.Y, double{rect.X} + rect.Width, double{rect.Y} + rect.Height};
  for (int32_t i = 0; i < 4; ++i) {
    const double e = std::clamp(edges[i], -double(kFar), double(kFar));
    Inner[i] = static_cast<int64_t>(i < 2 ? std::ceil(e) : std::floor(e));
    Outer[i] = static_cast<int64_t>(i < 2 ? std::floor(e) : std::ceil(e));
  }
  return true;
}

bool TPDFPigmora::ClipCoverage(const GpRect& Box, std::vector<uint8_t>& Data) {
  // The clip (in ClipScan, as CoverageClip read it) cuts a picture of the
  // box that is white wherever it lets a fill through: the alpha left is
  // the share of each pixel the clip lets through, cut with the smoothing
  // the graphics paint with.
  const size_t pixels = static_cast<size_t>(Box.Width) * static_cast<size_t>(Box.Height);
  ClipCoverageRows.assign(pixels, 0);
  SmoothingMode smoothing = SmoothingModeNone;
  GpBitmap* bitmap = nullptr;
  GpGraphics* inside = nullptr;
  GpBrush* white = nullptr;
  GpPath* path = nullptr;
  const REAL x1 = static_cast<REAL>(Box.X - 1), y1 = static_cast<REAL>(Box.Y - 1);
  const REAL x2 = static_cast<REAL>(Box.X + Box.Width + 1), y2 = static_cast<REAL>(Box.Y + Box.Height + 1);
  const GpPointF corners[4] = {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}};
  const BYTE types[4] = {0, 1, 1, 0x81};
  bool ok = ClipScan != nullptr && GDIPlus->GdipGetSmoothingMode(Graphics, &smoothing) == Ok &&
            GDIPlus->GdipCreateBitmapFromScan0(Box.Width, Box.Height, Box.Width * 4, PixelFormat32bppPARGB,
                                               reinterpret_cast<BYTE*>(ClipCoverageRows.data()), &bitmap) == Ok &&
            GDIPlus->GdipGetImageGraphicsContext(bitmap, &inside) == Ok && inside &&
            GDIPlus->GdipCreateSolidFill(0xFFFFFFFFu, &white) == Ok && white &&
            GDIPlus->GdipCreatePath2(corners, types, 4, FillModeWinding, &path) == Ok && path;
  ok = ok && GDIPlus->GdipSetPageUnit(inside, UnitPixel) == Ok &&
       GDIPlus->GdipSetSmoothingMode(inside, smoothing) == Ok &&
       GDIPlus->GdipSetPixelOffsetMode(inside, PixelOffsetModeHalf) == Ok &&
       GDIPlus->GdipTranslateWorldTransform(inside, static_cast<REAL>(-Box.X), static_cast<REAL>(-Box.Y),
                                            MatrixOrderAppend) == Ok &&
       GDIPlus->GdipSetClipRegion(inside, ClipScan, CombineModeReplace) == Ok &&
       GDIPlus->GdipFillPath(inside, white, path) == Ok && GDIPlus->GdipFlush(inside, FlushIntentionSync) == Ok;
  if (path) GDIPlus->GdipDeletePath(path);
  if (white) GDIPlus->GdipDeleteBrush(white);
  if (inside) GDIPlus->GdipDeleteGraphics(inside);
  if (bitmap) GDIPlus->GdipDisposeImage(bitmap);
  if (!ok) return false;
  Data.resize(pixels);
  for (size_t i = 0; i < pixels; ++i) Data[i] = static_cast<uint8_t>(ClipCoverageRows[i] >> 24);
  return true;
}

int32_t TPDFPigmora::PaintCoverageInPlace(const TCoverageMask* Masks, int32_t Count) {
  TCoveragePixels pixels;
  raster::PixelClip clip;
  bool cut = false;
  if (!CoveragePixels(pixels) || !CoverageClip(clip.inner, clip.outer, &cut)) return 0;
  if (GDIPlus->GdipFlush(Graphics, FlushIntentionSync) != Ok) return 0;
  BitmapData bits;
  if (pixels.Bitmap != nullptr) {
    if (GDIPlus->GdipBitmapLockBits(pixels.Bitmap, nullptr, ImageLockModeRead | ImageLockModeWrite,
                                    PixelFormat32bppPARGB, &bits) != Ok)
      return 0;
    if (int64_t{bits.Width} != pixels.Box[2] - pixels.Box[0] || int64_t{bits.Height} != pixels.Box[3] - pixels.Box[1]) {
      GDIPlus->GdipBitmapUnlockBits(pixels.Bitmap, &bits);
      return 0;
    }
    pixels.Top = static_cast<uint8_t*>(bits.Scan0);
    pixels.Stride = bits.Stride;
  }
  const raster::PixelRows target{pixels.Top, pixels.Stride, pixels.Box[2] - pixels.Box[0],
                                 pixels.Box[3] - pixels.Box[1]};
  const uint32_t color = raster::SolidPixel(FillARGB());
  // The rows of the page that only stand for its background get it before
  // they are painted.
  raster::PixelsReady ready;
  if (pixels.Bitmap == nullptr)
    ready = raster::PixelsReady{[](void* page, int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
                                  static_cast<TBitmap*>(page)->ReadyRows(y1, y2, x1, x2);
                                },
                                LayerPage};
  thread_local std::vector<raster::CoverageMask> placed;
  PlaceMasks(Masks, Count, placed);
  int32_t painted = Count;
  // Where the clip cuts pixels the masks reach, the masks are painted
  // through its coverage of their box, run by run (up to the first run
  // whose coverage cannot be had).
  if (!raster::PaintMasks(target, pixels.Box[0], pixels.Box[1], placed.data(), Count, clip, color, ready)) {
    for (int32_t i = 0; i < Count;) {
      GpRect box;
      const int32_t next = static_cast<int32_t>(MasksOfOneBox(Masks + i, Masks + Count, box) - Masks);
      // Only what the pixels hold and the clip touches.
      const int64_t x1 = std::max<int64_t>({box.X, pixels.Box[0], clip.outer[0]});
      const int64_t y1 = std::max<int64_t>({box.Y, pixels.Box[1], clip.outer[1]});
      const int64_t x2 = std::min<int64_t>({int64_t{box.X} + box.Width, pixels.Box[2], clip.outer[2]});
      const int64_t y2 = std::min<int64_t>({int64_t{box.Y} + box.Height, pixels.Box[3], clip.outer[3]});
      if (x1 < x2 && y1 < y2) {
        const GpRect within{static_cast<INT>(x1), static_cast<INT>(y1), static_cast<INT>(x2 - x1),
                            static_cast<INT>(y2 - y1)};
        if (!ClipCoverage(within, ClipCoverageData)) {
          painted = i;
          break;
        }
        raster::PixelClip through = clip;
        through.coverage = ClipCoverageData.data();
        through.coverageStride = within.Width;
        through.covered = raster::PixelBox{within.X, within.Y, within.Width, within.Height};
        // A clip of upright rectangles is cut into what is painted; any
        // other is laid over it as a mask.
        through.over = cut;
        raster::PaintMasks(target, pixels.Box[0], pixels.Box[1], placed.data() + i, next - i, through, color, ready);
      }
      i = next;
    }
  }
  if (pixels.Bitmap != nullptr) GDIPlus->GdipBitmapUnlockBits(pixels.Bitmap, &bits);
  return painted;
}

bool TPDFPigmora::FillCoverage(const TCoverageMask* Masks, int32_t Count) {
  if (!CoverageMasksUsable()) return false;
  if (Count <= 0) return true;
  CompositingMode compositing = CompositingModeSourceOver;
  PixelOffsetMode offset = PixelOffsetModeNone;
  if (GDIPlus->GdipGetCompositingMode(Graphics, &compositing) != Ok || compositing != CompositingModeSourceOver ||
      GDIPlus->GdipGetPixelOffsetMode(Graphics, &offset) != Ok)
    return false;
  for (int32_t i = 0; i < Count; ++i)
    if (!ValidMask(Masks[i])) return false;
  if ((FillARGB() >> 24) == 0) return true;  // a colour of no alpha paints nothing
  // Straight into the pixels where the engine holds them; else (or what
  // is left) as pictures GDI+ draws.
  const int32_t done = PaintCoverageInPlace(Masks, Count);
  if (done >= Count) return true;
  Masks += done;
  Count -= done;
  // The masks are device pixels: their pictures are laid where pixel
  // centres lie on halves.
  const bool shifted = offset != PixelOffsetModeHalf && offset != PixelOffsetModeHighQuality;
  if (shifted) GDIPlus->GdipSetPixelOffsetMode(Graphics, PixelOffsetModeHalf);
  bool ok = true;
  for (int32_t i = 0; ok && i < Count;) {
    GpRect box;
    const TCoverageMask* last = MasksOfOneBox(Masks + i, Masks + Count, box);
    const int32_t painted = PaintCoveragePictures(Masks + i, last, box);
    ok = painted > 0;
    i += painted;
  }
  if (shifted) GDIPlus->GdipSetPixelOffsetMode(Graphics, offset);
  return ok;
}

bool TPDFPigmora::PaintUprightPicture(const uint8_t* Scan0, int32_t Width, int32_t Height, int64_t Stride,
                                      PixelFormat Format, const GpPointF (&Points)[3]) {
  if ((Format != PixelFormat32bppPARGB && Format != PixelFormat24bppRGB) || Scan0 == nullptr || Width <= 0 ||
      Height <= 0 || Stride < int64_t{Width} * (Format == PixelFormat24bppRGB ? 3 : 4) || FillAlpha < 1 ||
      !CoverageMasksUsable())
    return false;
  // Upright or mirrored, and either enlarged (larger than its pixels one
  // way at least and smaller neither way), laid pixel for pixel on whole
  // pixels, or reduced enough one way that GDI+ would average several
  // samples a pixel through its general composite. A slight reduction (a
  // pixel under four thirds of a sample each way) GDI+ reads bilinear by its
  // own quick path, and a picture reduced more than 16 times it averages
  // only in part: both are left to it.
  if (Points[1].Y != Points[0].Y || Points[2].X != Points[0].X) return false;
  const double across = std::fabs(double{Points[1].X} - Points[0].X), down = std::fabs(double{Points[2].Y} - Points[0].Y);
  constexpr double kLarger = 1 + 1e-6, kMostReduction = 16, kAveraged = 4.0 / 3;
  const bool enlarged = across >= Width && down >= Height && (across >= Width * kLarger || down >= Height * kLarger);
  const auto whole = [](double v) { return v == std::nearbyint(v); };
  const bool onePixelEach = across == Width && down == Height && whole(Points[0].X) && whole(Points[0].Y) &&
                            whole(Points[1].X) && whole(Points[2].Y);
  const bool averaged = across * kMostReduction >= Width && down * kMostReduction >= Height &&
                        (across * kAveraged <= Width || down * kAveraged <= Height);
  if (!enlarged && !onePixelEach && !averaged) return false;
  CompositingMode compositing = CompositingModeSourceOver;
  if (GDIPlus->GdipGetCompositingMode(Graphics, &compositing) != Ok || compositing != CompositingModeSourceOver)
    return false;
  ApplyImageQuality(IsShrunk(Points, Width, Height));
  SmoothingMode smoothing = SmoothingModeNone;
  PixelOffsetMode offset = PixelOffsetModeNone;
  InterpolationMode interpolation = InterpolationModeDefault;
  raster::Sampling sampling = raster::Sampling::Area;
  raster::AxisTaps columns, rows;
  TCoveragePixels pixels;
  int64_t inner[4], outer[4];
  // Taps for at most this many device pixels a side; a picture enlarged
  // further is left to GDI+.
  constexpr int32_t kMaxSide = 1 << 15;
  bool ok = GDIPlus->GdipGetSmoothingMode(Graphics, &smoothing) == Ok &&
            GDIPlus->GdipGetPixelOffsetMode(Graphics, &offset) == Ok &&
            GDIPlus->GdipGetInterpolationMode(Graphics, &interpolation) == Ok && SamplingOf(interpolation, sampling);
  if (ok) {
    const double shift = offset == PixelOffsetModeHalf || offset == PixelOffsetModeHighQuality ? 0 : 0.5;
    ok = raster::ResampleTaps(Points[0].X + shift, Points[1].X + shift, Width, sampling, SmoothEdges(smoothing),
                              kMaxSide, columns) &&
         raster::ResampleTaps(Points[0].Y + shift, Points[2].Y + shift, Height, sampling, SmoothEdges(smoothing),
                              kMaxSide, rows) &&
         CoveragePixels(pixels) && CoverageClip(inner, outer);
  }
  if (!ok) {
    ApplyPathQuality();
    return false;
  }
  // What the clip leaves of the picture must be pixels it holds whole.
  const TPixelSpan reach = TPixelSpan{pixels.Box[0], pixels.Box[1], pixels.Box[2], pixels.Box[3]}.Within(
      TPixelSpan{outer[0], outer[1], outer[2], outer[3]});
  const TPixelSpan v = TPixelSpan{columns.first, rows.first, int64_t{columns.first} + columns.count,
                                  int64_t{rows.first} + rows.count}
                           .Within(reach);
  if (!v.Empty() && (v.X1 < inner[0] || v.Y1 < inner[1] || v.X2 > inner[2] || v.Y2 > inner[3])) {
    ApplyPathQuality();
    return false;
  }
  if (!v.Empty()) {
    ok = GDIPlus->GdipFlush(Graphics, FlushIntentionSync) == Ok;
    BitmapData bits;
    if (ok && pixels.Bitmap != nullptr) {
      ok = GDIPlus->GdipBitmapLockBits(pixels.Bitmap, nullptr, ImageLockModeRead | ImageLockModeWrite,
                                       PixelFormat32bppPARGB, &bits) == Ok;
      if (ok && (int64_t{bits.Width} != pixels.Box[2] - pixels.Box[0] ||
                 int64_t{bits.Height} != pixels.Box[3] - pixels.Box[1])) {
        GDIPlus->GdipBitmapUnlockBits(pixels.Bitmap, &bits);
        ok = false;
      }
      if (ok) pixels.Top = static_cast<uint8_t*>(bits.Scan0), pixels.Stride = bits.Stride;
    }
    if (ok) {
      if (pixels.Bitmap == nullptr) LayerPage->ReadyRows(v.Y1, v.Y2, v.X1, v.X2);
      uint8_t* first = pixels.Top + (v.Y1 - pixels.Box[1]) * pixels.Stride + 4 * (v.X1 - pixels.Box[0]);
      const raster::SourcePicture picture{Scan0, Stride, Width, Height, Format == PixelFormat24bppRGB};
      raster::PaintResampled(first, pixels.Stride, picture, columns, rows, static_cast<int32_t>(v.X1),
                             static_cast<int32_t>(v.Y1), static_cast<int32_t>(v.X2), static_cast<int32_t>(v.Y2));
      if (pixels.Bitmap != nullptr) GDIPlus->GdipBitmapUnlockBits(pixels.Bitmap, &bits);
    }
  }
  ApplyPathQuality();
  PicturesPaintedInPlace += ok ? 1 : 0;
  return ok;
}
