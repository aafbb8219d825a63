// Transparency layers in GDI+ mode: painting captured on a transparent
// picture of the part of the page it can reach and put onto what lies
// below with a constant alpha, a separable blend mode and a soft mask; and
// soft masks made from such a picture.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "CorvanPDFLibraryColorManagement.h"
#include "CorvanPDFLibraryGDIPlus.h"
#include "CorvanPDFLibraryPigmora.h"
#include "CorvanPDFLibraryPigmora_Blend.h"
#include "CorvanPDFLibraryPigmora_Fade.h"
#include "Graphics.h"

namespace {

// Layers nest no deeper than this, and all open layers together hold no
// more than this many bytes of pixels.
constexpr size_t kMaxLayerDepth = 16;
constexpr int64_t kMaxLayerBytes = int64_t{1} << 29;

}  // namespace

void TPDFPigmora::EnableLayers(TBitmap* Page) {
  LayerPage = Page != nullptr && !Page->Empty() && Page->PixelFormat() == TPixelFormat::pf24bit ? Page : nullptr;
}

TPDFPigmora::TBackdrop TPDFPigmora::PageBackdrop() const {
  TBackdrop backdrop;
  backdrop.Page = std::as_const(*LayerPage).ScanLine(0);
  backdrop.PageRowBytes = LayerPage->RowBytes();
  return backdrop;
}

bool TPDFPigmora::LockBackdrop(size_t Index, TBackdrop& Backdrop, BitmapData& Bits) {
  if (Index == 0) {
    Backdrop = PageBackdrop();
    return true;
  }
  Backdrop = TBackdrop{};
  const TLayer& below = Layers[Index - 1];
  if (below.Empty()) {
    Backdrop.Below = &Bits;  // an empty box: transparent everywhere
    return true;
  }
  if (GDIPlus->GdipBitmapLockBits(below.Bitmap, nullptr, ImageLockModeRead, PixelFormat32bppPARGB, &Bits) != Ok)
    return false;
  Backdrop.Below = &Bits;
  std::copy(below.Box, below.Box + 4, Backdrop.Box);
  return true;
}

void TPDFPigmora::UnlockBackdrop(size_t Index, const TBackdrop& Backdrop, BitmapData& Bits) {
  if (Index > 0 && Backdrop.Box[2] > Backdrop.Box[0]) GDIPlus->GdipBitmapUnlockBits(Layers[Index - 1].Bitmap, &Bits);
}

uint32_t TPDFPigmora::BackdropPixel(const TBackdrop& Backdrop, int32_t X, int32_t Y) {
  if (Backdrop.Page != nullptr) {
    const uint8_t* p = Backdrop.Page + int64_t{Y} * Backdrop.PageRowBytes + int64_t{3} * X;
    return 0xFF000000u | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
  }
  if (X < Backdrop.Box[0] || Y < Backdrop.Box[1] || X >= Backdrop.Box[2] || Y >= Backdrop.Box[3]) return 0;
  uint32_t v;
  std::memcpy(&v,
              static_cast<const uint8_t*>(Backdrop.Below->Scan0) + int64_t{Y - Backdrop.Box[1]} * Backdrop.Below->Stride +
                  int64_t{4} * (X - Backdrop.Box[0]),
              4);
  return v;
}

bool TPDFPigmora::BeginLayer(bool CopyBackdrop, bool KeepClip, const double* Reach) {
  if (!LayersEnabled() || Layers.size() >= kMaxLayerDepth) return false;
  const int32_t pageWidth = LayerPage->Width(), pageHeight = LayerPage->Height();
  if (pageWidth <= 0 || pageHeight <= 0) return false;
  TLayer layer;
  layer.Box[2] = pageWidth;
  layer.Box[3] = pageHeight;
  // Whole pixels around a device rectangle, with one pixel of slack for
  // anti-aliased edges, narrow the box.
  auto narrow = [&](double x0, double y0, double x1, double y1) {
    auto within = [](double v, int32_t low, int32_t high) {
      return std::isnan(v) ? low : static_cast<int32_t>(std::clamp(v, static_cast<double>(low), static_cast<double>(high)));
    };
    const int32_t bx0 = within(std::floor(std::min(x0, x1)) - 1, layer.Box[0], layer.Box[2]);
    const int32_t by0 = within(std::floor(std::min(y0, y1)) - 1, layer.Box[1], layer.Box[3]);
    const int32_t bx1 = within(std::ceil(std::max(x0, x1)) + 1, bx0, layer.Box[2]);
    const int32_t by1 = within(std::ceil(std::max(y0, y1)) + 1, by0, layer.Box[3]);
    layer.Box[0] = bx0, layer.Box[1] = by0, layer.Box[2] = bx1, layer.Box[3] = by1;
  };
  GpRectF bounds;
  if (GDIPlus->GdipGetVisibleClipBounds(Graphics, &bounds) == Ok)
    narrow(bounds.X, bounds.Y, double{bounds.X} + bounds.Width, double{bounds.Y} + bounds.Height);
  if (Reach != nullptr) {
    if (std::isnan(Reach[0]) || std::isnan(Reach[1]) || std::isnan(Reach[2]) || std::isnan(Reach[3]))
      layer.Box[2] = layer.Box[0];
    else
      narrow(Reach[0], Reach[1], Reach[2], Reach[3]);
  }
  // A layer of nothing still takes the painting that goes to it (into a
  // pixel that is never read).
  const bool empty = layer.Empty();
  const int32_t w = empty ? 1 : layer.Box[2] - layer.Box[0], h = empty ? 1 : layer.Box[3] - layer.Box[1];
  const int64_t bytes = int64_t{w} * h * 4;
  if (LayerBytes + bytes > kMaxLayerBytes) return false;
  GpBitmap* bitmap = nullptr;
  // A new bitmap for a graphics is transparent from the start (its pixels
  // are not written until painted).
  if (GDIPlus->GdipCreateBitmapFromGraphics(w, h, Graphics, &bitmap) != Ok || !bitmap) return false;
  GpGraphics* inside = LayerGraphics(bitmap, layer.Box);
  if (!inside) return false;
  if (KeepClip) {
    GpRegion* clip = nullptr;
    if (GDIPlus->GdipCreateRegion(&clip) == Ok && clip) {
      GDIPlus->GdipGetClip(Graphics, clip);
      GDIPlus->GdipSetClipRegion(inside, clip, CombineModeReplace);
      GDIPlus->GdipDeleteRegion(clip);
    }
  }
  if (CopyBackdrop && !empty) {
    BitmapData own, below;
    TBackdrop backdrop;
    const size_t index = Layers.size();
    if (LockBackdrop(index, backdrop, below)) {
      if (GDIPlus->GdipBitmapLockBits(bitmap, nullptr, ImageLockModeWrite, PixelFormat32bppPARGB, &own) == Ok) {
        for (int32_t y = layer.Box[1]; y < layer.Box[3]; ++y) {
          auto* row = static_cast<uint8_t*>(own.Scan0) + int64_t{y - layer.Box[1]} * own.Stride;
          for (int32_t x = layer.Box[0]; x < layer.Box[2]; ++x) {
            const uint32_t v = BackdropPixel(backdrop, x, y);
            std::memcpy(row + int64_t{4} * (x - layer.Box[0]), &v, 4);
          }
        }
        GDIPlus->GdipBitmapUnlockBits(bitmap, &own);
      }
      UnlockBackdrop(index, backdrop, below);
    }
  }
  PushLayer(layer, bitmap, inside, bytes);
  return true;
}

GpGraphics* TPDFPigmora::LayerGraphics(GpBitmap* Bitmap, const int32_t Box[4]) {
  GpGraphics* inside = nullptr;
  // The bitmap's first pixel is the box's: painting stays at page
  // coordinates.
  if (GDIPlus->GdipGetImageGraphicsContext(Bitmap, &inside) != Ok || !inside ||
      GDIPlus->GdipSetDeviceOrigin(inside, Box[0], Box[1]) != Ok) {
    if (inside) GDIPlus->GdipDeleteGraphics(inside);
    GDIPlus->GdipDisposeImage(Bitmap);
    return nullptr;
  }
  GDIPlus->GdipSetPageUnit(inside, UnitPixel);
  return inside;
}

void TPDFPigmora::PushLayer(TLayer Layer, GpBitmap* Bitmap, GpGraphics* Inside, int64_t Bytes) {
  Layer.Bitmap = Bitmap;
  Layer.Below = Graphics;
  Layers.push_back(Layer);
  LayerBytes += Bytes;
  Graphics = Inside;
  ApplyPathQuality();
  // The clip bookkeeping speaks of the graphics now painted.
  CurrentClipRegion = nullptr;
  ClipChanged = true;
}

bool TPDFPigmora::BeginPageGroup() {
  if (!LayersEnabled() || !Layers.empty() || !LayerPage->RowsAreWide()) return false;
  TLayer layer;
  layer.Box[2] = LayerPage->Width();
  layer.Box[3] = LayerPage->Height();
  layer.OnPage = true;
  const int64_t bytes = int64_t{layer.Box[2]} * layer.Box[3] * 4;
  if (LayerBytes + bytes > kMaxLayerBytes) return false;
  // The page's own rows, already wide and cleared, hold the group: GDI+
  // paints them where they lie.
  GpBitmap* bitmap = nullptr;
  uint8_t* top = LayerPage->WidenRows();
  if (GDIPlus->GdipCreateBitmapFromScan0(layer.Box[2], layer.Box[3], static_cast<INT>(LayerPage->WideRowStride()),
                                         PixelFormat32bppPARGB, top, &bitmap) != Ok ||
      !bitmap)
    return false;
  GpGraphics* inside = LayerGraphics(bitmap, layer.Box);
  if (!inside) return false;
  PushLayer(layer, bitmap, inside, bytes);
  return true;
}

void TPDFPigmora::EndPageGroup(bool Paint) {
  const TLayer layer = Layers.back();
  CloseLayer();
  GDIPlus->GdipDisposeImage(layer.Bitmap);
  // The group goes onto white where it lies (what is left out of it is
  // white): each premultiplied channel plus the white its alpha leaves.
  // The rows go on as the page's graphics holds them, opaque.
  if (!LayerPage->RowsAreWide()) return;
  // Every pixel is treated alike: the rows go from the lowest in memory,
  // whichever way up they lie.
  uint8_t* top = LayerPage->WidenRows();
  const ptrdiff_t stride = LayerPage->WideRowStride();
  auto* pixels = reinterpret_cast<uint32_t*>(stride < 0 ? top + (LayerPage->Height() - 1) * stride : top);
  const size_t count = static_cast<size_t>(LayerPage->Width()) * static_cast<size_t>(LayerPage->Height());
  for (size_t i = 0; i < count; ++i) {
    const uint32_t p = Paint ? pixels[i] : 0;
    const uint32_t white = 255 - (p >> 24);
    auto channel = [&](int shift) { return std::min<uint32_t>(((p >> shift) & 0xFF) + white, 255) << shift; };
    pixels[i] = 0xFF000000u | channel(16) | channel(8) | channel(0);
  }
}

bool TPDFPigmora::CurrentPathReach(bool Stroked, double Box[4]) {
  if (Mode != kModeGDIPlus) return false;
  GpRectF bounds;
  if (BufferPaths && BufferedCount > 0) {
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    const size_t count = std::min(BufferedPoints.size(), static_cast<size_t>(BufferedCount));
    for (size_t i = 0; i < count; ++i) {
      x0 = std::min<double>(x0, BufferedPoints[i].X), y0 = std::min<double>(y0, BufferedPoints[i].Y);
      x1 = std::max<double>(x1, BufferedPoints[i].X), y1 = std::max<double>(y1, BufferedPoints[i].Y);
    }
    bounds = GpRectF{static_cast<REAL>(x0), static_cast<REAL>(y0), static_cast<REAL>(x1 - x0),
                     static_cast<REAL>(y1 - y0)};
  } else if (!Path || GDIPlus->GdipGetPathWorldBounds(Path, &bounds, nullptr, nullptr) != Ok) {
    return false;
  }
  // Joins reach out to half the miter limit times the width, square caps
  // and the one-pixel pen's spread less; anti-aliasing a pixel more.
  const double pad = (Stroked ? std::max(LineWidth, 1.0) * std::max(MiterLimit, 1.5) / 2 : 0) + 2;
  Box[0] = bounds.X - pad, Box[1] = bounds.Y - pad;
  Box[2] = double{bounds.X} + bounds.Width + pad, Box[3] = double{bounds.Y} + bounds.Height + pad;
  return std::isfinite(Box[0]) && std::isfinite(Box[1]) && std::isfinite(Box[2]) && std::isfinite(Box[3]);
}

void TPDFPigmora::CloseLayer() {
  const TLayer layer = Layers.back();
  Layers.pop_back();
  LayerBytes -= layer.Empty() ? 4 : int64_t{layer.Box[2] - layer.Box[0]} * (layer.Box[3] - layer.Box[1]) * 4;
  if (Graphics) GDIPlus->GdipDeleteGraphics(Graphics);
  Graphics = layer.Below;
  CurrentClipRegion = nullptr;
  ClipChanged = true;
}

void TPDFPigmora::DiscardLayer() {
  if (Layers.empty()) return;
  if (Layers.back().OnPage) {
    EndPageGroup(false);
    return;
  }
  GpBitmap* bitmap = Layers.back().Bitmap;
  CloseLayer();
  GDIPlus->GdipDisposeImage(bitmap);
}

void TPDFPigmora::FillLayer(uint8_t R, uint8_t G, uint8_t B) {
  if (Layers.empty()) return;
  Layers.back().Fill = (uint32_t{R} << 16) | (uint32_t{G} << 8) | B;
  GDIPlus->GdipGraphicsClear(Graphics, 0xFF000000u | Layers.back().Fill);
}

void TPDFPigmora::EndLayer(double Alpha, uint8_t Blend, const TPDFLayerMask* Mask) {
  if (Layers.empty()) return;
  const TLayer layer = Layers.back();
  if (layer.OnPage) {
    EndPageGroup(true);
    return;
  }
  if (Mask != nullptr &&
      (Mask->Box[2] < Mask->Box[0] || Mask->Box[3] < Mask->Box[1] ||
       Mask->Coverage.size() != static_cast<size_t>(Mask->Box[2] - Mask->Box[0]) * (Mask->Box[3] - Mask->Box[1])))
    Mask = nullptr;
  if (!(Alpha > 0)) Alpha = 0;
  if (Alpha > 1) Alpha = 1;
  // The clip in force inside goes on below.
  GpRegion* clip = nullptr;
  if (GDIPlus->GdipCreateRegion(&clip) != Ok) clip = nullptr;
  if (clip) GDIPlus->GdipGetClip(Graphics, clip);

  // The rows that hold paint once composited.
  int32_t y0 = layer.Box[3], y1 = layer.Box[1];
  BitmapData own;
  const bool locked =
      Alpha > 0 && !layer.Empty() &&
      GDIPlus->GdipBitmapLockBits(layer.Bitmap, nullptr, ImageLockModeRead | ImageLockModeWrite,
                                  PixelFormat32bppPARGB, &own) == Ok;
  auto* const rows = locked ? static_cast<uint8_t*>(own.Scan0) : nullptr;
  if (locked) {
    const size_t index = Layers.size() - 1;  // what lies below: the page or layer index - 1
    BitmapData below;
    TBackdrop backdrop;
    const bool blend = Blend != 0 && LockBackdrop(index, backdrop, below);
    const bool plain = !blend && Mask == nullptr && Alpha >= 1;
    const uint64_t alpha16 = static_cast<uint64_t>(std::lround(Alpha * 65536));
    // The last blended pixel: its source, backdrop and cover, and result
    // (a source pixel is never 0 here, so the first pixel always blends).
    uint32_t lastSource = 0, lastBackdrop = 0, lastCover = 0, lastResult = 0;
    // The result goes over the layer's own pixels, premultiplied.
    for (int32_t y = layer.Box[1]; y < layer.Box[3]; ++y) {
      auto* const pixels = reinterpret_cast<uint32_t*>(rows + int64_t{y - layer.Box[1]} * own.Stride);
      bool painted = false;
      for (int32_t x = layer.Box[0]; x < layer.Box[2]; ++x) {
        uint32_t& pixel = pixels[x - layer.Box[0]];
        const uint32_t p = pixel;
        if ((p >> 24) == 0) {
          if (p != 0) pixel = 0;  // (pixels never painted stay untouched)
          continue;
        }
        if (plain) {
          painted = true;
          continue;
        }
        const uint32_t cover = Mask != nullptr ? Mask->At(x, y) : 255;
        if (!blend) {
          pixel = FadePremultipliedPixel(p, alpha16, cover);
          painted = painted || pixel != 0;
          continue;
        }
        // Runs of one colour over one backdrop blend once.
        const uint32_t b = BackdropPixel(backdrop, x, y);
        if (p != lastSource || b != lastBackdrop || cover != lastCover) {
          lastSource = p, lastBackdrop = b, lastCover = cover;
          lastResult = BlendPremultipliedPixel(p, alpha16, cover, b, Blend);
        }
        pixel = lastResult;
        painted = painted || pixel != 0;
      }
      if (painted) y0 = std::min(y0, y), y1 = y + 1;
    }
    if (blend) UnlockBackdrop(index, backdrop, below);
  }
  CloseLayer();
  if (y1 > y0) {
    // One layer pixel onto one device pixel, drawn from where they lie
    // (whole rows of the layer); the alpha is in the pixels.
    const double fillAlpha = std::exchange(FillAlpha, 1.0);
    const int32_t width = layer.Box[2] - layer.Box[0];
    DrawScan0OnPoints(rows + int64_t{y0 - layer.Box[1]} * own.Stride, width, y1 - y0, own.Stride,
                      PixelFormat32bppPARGB, layer.Box[0], y0, layer.Box[2], y0, layer.Box[0], y1);
    FillAlpha = fillAlpha;
  }
  if (locked) GDIPlus->GdipBitmapUnlockBits(layer.Bitmap, &own);
  GDIPlus->GdipDisposeImage(layer.Bitmap);
  if (clip) {
    GDIPlus->GdipSetClipRegion(Graphics, clip, CombineModeReplace);
    GDIPlus->GdipDeleteRegion(clip);
  }
}

bool TPDFPigmora::EndLayerAsMask(bool Luminosity, const std::array<uint8_t, 256>& Transfer, TPDFLayerMask& Mask) {
  Mask = TPDFLayerMask{};
  if (Layers.empty()) return false;
  const TLayer layer = Layers.back();
  // Premultiplied channels: where the group left the backdrop uncovered
  // this is its colour, elsewhere the colour over it.
  auto value = [&](uint32_t p) {
    const uint32_t v =
        Luminosity ? (30 * ((p >> 16) & 0xFF) + 59 * ((p >> 8) & 0xFF) + 11 * (p & 0xFF) + 50) / 100 : p >> 24;
    return Transfer[std::min<uint32_t>(v, 255)];
  };
  // Beyond the box the layer held its fill (or nothing).
  Mask.Outside = value(Luminosity ? 0xFF000000u | layer.Fill : 0);
  bool read = true;
  if (!layer.Empty()) {
    BitmapData own;
    read = GDIPlus->GdipBitmapLockBits(layer.Bitmap, nullptr, ImageLockModeRead, PixelFormat32bppPARGB, &own) == Ok;
    if (read) {
      const int32_t w = layer.Box[2] - layer.Box[0], h = layer.Box[3] - layer.Box[1];
      std::copy(layer.Box, layer.Box + 4, Mask.Box);
      Mask.Coverage.resize(static_cast<size_t>(w) * h);
      for (int32_t y = 0; y < h; ++y) {
        const uint8_t* row = static_cast<const uint8_t*>(own.Scan0) + int64_t{y} * own.Stride;
        uint8_t* m = Mask.Coverage.data() + static_cast<size_t>(y) * w;
        for (int32_t x = 0; x < w; ++x) {
          uint32_t p;
          std::memcpy(&p, row + int64_t{4} * x, 4);
          m[x] = value(p);
        }
      }
      GDIPlus->GdipBitmapUnlockBits(layer.Bitmap, &own);
    }
  }
  DiscardLayer();
  return read;
}
