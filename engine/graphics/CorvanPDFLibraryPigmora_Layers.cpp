// Transparency layers in GDI+ mode: painting captured on a transparent
// picture of the page's size and put onto what lies below with a constant
// alpha, a separable blend mode and a soft mask; and soft masks made from
// such a picture.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "CorvanPDFLibraryColorManagement.h"
#include "CorvanPDFLibraryGDIPlus.h"
#include "CorvanPDFLibraryPigmora.h"
#include "Graphics.h"

namespace {

// Layers nest no deeper than this, and all open layers together hold no
// more than this many bytes of pixels.
constexpr size_t kMaxLayerDepth = 16;
constexpr int64_t kMaxLayerBytes = int64_t{1} << 29;

// A straight colour channel of a premultiplied pixel, 0..1.
double Straight(uint32_t pixel, int shift) {
  const uint32_t a = pixel >> 24;
  if (a == 0) return 0;
  return std::min(1.0, static_cast<double>((pixel >> shift) & 0xFF) / a);
}

double Lum(const double c[3]) { return 0.3 * c[0] + 0.59 * c[1] + 0.11 * c[2]; }

// c moved to luminosity l, clipped back into 0..1 around it.
void SetLum(double c[3], double l) {
  const double d = l - Lum(c);
  for (int i = 0; i < 3; ++i) c[i] += d;
  const double lum = Lum(c);
  const double lo = std::min({c[0], c[1], c[2]}), hi = std::max({c[0], c[1], c[2]});
  for (int i = 0; i < 3; ++i) {
    if (lo < 0 && lum - lo > 0) c[i] = lum + (c[i] - lum) * lum / (lum - lo);
    if (hi > 1 && hi - lum > 0) c[i] = lum + (c[i] - lum) * (1 - lum) / (hi - lum);
  }
}

double Sat(const double c[3]) { return std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]}); }

// c with saturation s, keeping which channel is largest and smallest.
void SetSat(double c[3], double s) {
  int order[3] = {0, 1, 2};
  std::sort(order, order + 3, [&](int a, int b) { return c[a] < c[b]; });
  double& lo = c[order[0]];
  double& mid = c[order[1]];
  double& hi = c[order[2]];
  if (hi > lo) {
    mid = (mid - lo) * s / (hi - lo);
    hi = s;
  } else {
    mid = hi = 0;
  }
  lo = 0;
}

}  // namespace

void TPDFPigmora::BlendColor(uint8_t Mode, const double B[3], double S[3]) {
  if (Mode < 12 || Mode > 15) {
    for (int i = 0; i < 3; ++i) S[i] = BlendChannel(Mode, B[i], S[i]);
    return;
  }
  double c[3] = {S[0], S[1], S[2]};
  const double b[3] = {B[0], B[1], B[2]};
  if (Mode == 12) {  // Hue: the source's hue, the backdrop's saturation and luminosity
    SetSat(c, Sat(b));
    SetLum(c, Lum(b));
  } else if (Mode == 13) {  // Saturation
    c[0] = b[0], c[1] = b[1], c[2] = b[2];
    SetSat(c, Sat(S));
    SetLum(c, Lum(b));
  } else if (Mode == 14) {  // Color
    SetLum(c, Lum(b));
  } else {  // Luminosity
    c[0] = b[0], c[1] = b[1], c[2] = b[2];
    SetLum(c, Lum(S));
  }
  for (int i = 0; i < 3; ++i) S[i] = c[i];
}

double TPDFPigmora::BlendChannel(uint8_t Mode, double B, double S) {
  switch (Mode) {
    case 1:  // Multiply
      return B * S;
    case 2:  // Screen
      return B + S - B * S;
    case 3:  // Overlay: hard light with the roles swapped
      return BlendChannel(8, S, B);
    case 4:  // Darken
      return std::min(B, S);
    case 5:  // Lighten
      return std::max(B, S);
    case 6:  // ColorDodge
      if (B <= 0) return 0;
      if (S >= 1) return 1;
      return std::min(1.0, B / (1 - S));
    case 7:  // ColorBurn
      if (B >= 1) return 1;
      if (S <= 0) return 0;
      return 1 - std::min(1.0, (1 - B) / S);
    case 8:  // HardLight
      if (S <= 0.5) return B * 2 * S;
      return BlendChannel(2, B, 2 * S - 1);
    case 9: {  // SoftLight
      if (S <= 0.5) return B - (1 - 2 * S) * B * (1 - B);
      const double d = B <= 0.25 ? ((16 * B - 12) * B + 4) * B : std::sqrt(B);
      return B + (2 * S - 1) * (d - B);
    }
    case 10:  // Difference
      return std::fabs(B - S);
    case 11:  // Exclusion
      return B + S - 2 * B * S;
    default:
      return S;
  }
}

void TPDFPigmora::EnableLayers(TBitmap* Page) {
  LayerPage = Page != nullptr && !Page->Empty() && Page->PixelFormat() == TPixelFormat::pf24bit ? Page : nullptr;
}

TPDFPigmora::TBackdrop TPDFPigmora::PageBackdrop() const {
  TBackdrop backdrop;
  backdrop.Page = std::as_const(*LayerPage).ScanLine(0);
  backdrop.PageRowBytes = LayerPage->RowBytes();
  return backdrop;
}

uint32_t TPDFPigmora::BackdropPixel(const TBackdrop& Backdrop, int32_t X, int32_t Y) {
  if (Backdrop.Page != nullptr) {
    const uint8_t* p = Backdrop.Page + int64_t{Y} * Backdrop.PageRowBytes + int64_t{3} * X;
    return 0xFF000000u | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
  }
  uint32_t v;
  std::memcpy(&v,
              static_cast<const uint8_t*>(Backdrop.Below->Scan0) + int64_t{Y} * Backdrop.Below->Stride +
                  int64_t{4} * X,
              4);
  return v;
}

bool TPDFPigmora::BeginLayer(bool CopyBackdrop, bool KeepClip) {
  if (!LayersEnabled() || Layers.size() >= kMaxLayerDepth) return false;
  const int32_t w = LayerPage->Width(), h = LayerPage->Height();
  if (w <= 0 || h <= 0) return false;
  if (int64_t{w} * h * 4 * static_cast<int64_t>(Layers.size() + 1) > kMaxLayerBytes) return false;
  GpBitmap* bitmap = nullptr;
  if (GDIPlus->GdipCreateBitmapFromScan0(w, h, 0, PixelFormat32bppPARGB, nullptr, &bitmap) != Ok || !bitmap)
    return false;
  GpGraphics* inside = nullptr;
  if (GDIPlus->GdipGetImageGraphicsContext(bitmap, &inside) != Ok || !inside) {
    GDIPlus->GdipDisposeImage(bitmap);
    return false;
  }
  GDIPlus->GdipSetPageUnit(inside, UnitPixel);
  TLayer layer;
  layer.Bitmap = bitmap;
  layer.Below = Graphics;
  layer.Box[2] = w;
  layer.Box[3] = h;
  if (KeepClip) {
    GpRegion* clip = nullptr;
    if (GDIPlus->GdipCreateRegion(&clip) == Ok && clip) {
      GDIPlus->GdipGetClip(Graphics, clip);
      GDIPlus->GdipSetClipRegion(inside, clip, CombineModeReplace);
      GDIPlus->GdipDeleteRegion(clip);
    }
    GpRectF bounds;
    if (GDIPlus->GdipGetVisibleClipBounds(Graphics, &bounds) == Ok) {
      // One pixel of slack for anti-aliased edges.
      auto clampTo = [](double v, int32_t limit) {
        return static_cast<int32_t>(std::clamp(v, 0.0, static_cast<double>(limit)));
      };
      layer.Box[0] = clampTo(std::floor(bounds.X) - 1, w);
      layer.Box[1] = clampTo(std::floor(bounds.Y) - 1, h);
      layer.Box[2] = clampTo(std::ceil(double{bounds.X} + bounds.Width) + 1, w);
      layer.Box[3] = clampTo(std::ceil(double{bounds.Y} + bounds.Height) + 1, h);
    }
  }
  if (CopyBackdrop && layer.Box[2] > layer.Box[0] && layer.Box[3] > layer.Box[1]) {
    BitmapData own, below;
    const bool belowLocked =
        !Layers.empty() &&
        GDIPlus->GdipBitmapLockBits(Layers.back().Bitmap, nullptr, ImageLockModeRead, PixelFormat32bppPARGB, &below) ==
            Ok;
    if ((Layers.empty() || belowLocked) &&
        GDIPlus->GdipBitmapLockBits(bitmap, nullptr, ImageLockModeWrite, PixelFormat32bppPARGB, &own) == Ok) {
      TBackdrop backdrop;
      if (Layers.empty())
        backdrop = PageBackdrop();
      else
        backdrop.Below = &below;
      for (int32_t y = layer.Box[1]; y < layer.Box[3]; ++y) {
        auto* row = static_cast<uint8_t*>(own.Scan0) + int64_t{y} * own.Stride;
        for (int32_t x = layer.Box[0]; x < layer.Box[2]; ++x) {
          const uint32_t v = BackdropPixel(backdrop, x, y);
          std::memcpy(row + int64_t{4} * x, &v, 4);
        }
      }
      GDIPlus->GdipBitmapUnlockBits(bitmap, &own);
    }
    if (belowLocked) GDIPlus->GdipBitmapUnlockBits(Layers.back().Bitmap, &below);
  }
  Layers.push_back(layer);
  Graphics = inside;
  ApplyPathQuality();
  // The clip bookkeeping speaks of the graphics now painted.
  CurrentClipRegion = nullptr;
  ClipChanged = true;
  return true;
}

void TPDFPigmora::DiscardLayer() {
  if (Layers.empty()) return;
  const TLayer layer = Layers.back();
  Layers.pop_back();
  if (Graphics) GDIPlus->GdipDeleteGraphics(Graphics);
  GDIPlus->GdipDisposeImage(layer.Bitmap);
  Graphics = layer.Below;
  CurrentClipRegion = nullptr;
  ClipChanged = true;
}

void TPDFPigmora::FillLayer(uint8_t R, uint8_t G, uint8_t B) {
  if (Layers.empty()) return;
  GDIPlus->GdipGraphicsClear(Graphics, 0xFF000000u | (uint32_t{R} << 16) | (uint32_t{G} << 8) | B);
}

void TPDFPigmora::EndLayer(double Alpha, uint8_t Blend, const std::vector<uint8_t>* Mask) {
  if (Layers.empty()) return;
  const TLayer layer = Layers.back();
  const int32_t w = LayerPage->Width(), h = LayerPage->Height();
  if (Mask != nullptr && Mask->size() != static_cast<size_t>(w) * h) Mask = nullptr;
  if (!(Alpha > 0)) Alpha = 0;
  if (Alpha > 1) Alpha = 1;
  // The clip in force inside goes on below.
  GpRegion* clip = nullptr;
  if (GDIPlus->GdipCreateRegion(&clip) != Ok) clip = nullptr;
  if (clip) GDIPlus->GdipGetClip(Graphics, clip);

  std::vector<uint8_t> out;
  int32_t x0 = layer.Box[2], y0 = layer.Box[3], x1 = layer.Box[0], y1 = layer.Box[1];
  BitmapData own;
  if (Alpha > 0 &&
      GDIPlus->GdipBitmapLockBits(layer.Bitmap, nullptr, ImageLockModeRead, PixelFormat32bppPARGB, &own) == Ok) {
    auto pixelAt = [&](int32_t x, int32_t y) {
      uint32_t v;
      std::memcpy(&v, static_cast<const uint8_t*>(own.Scan0) + int64_t{y} * own.Stride + int64_t{4} * x, 4);
      return v;
    };
    auto coverage = [&](int32_t x, int32_t y) {
      return Mask != nullptr ? (*Mask)[static_cast<size_t>(y) * w + x] : 255;
    };
    // The part that holds paint.
    for (int32_t y = layer.Box[1]; y < layer.Box[3]; ++y)
      for (int32_t x = layer.Box[0]; x < layer.Box[2]; ++x)
        if ((pixelAt(x, y) >> 24) != 0 && coverage(x, y) != 0) {
          x0 = std::min(x0, x), x1 = std::max(x1, x + 1);
          y0 = std::min(y0, y), y1 = std::max(y1, y + 1);
        }
    if (x1 > x0 && y1 > y0) {
      const size_t index = Layers.size() - 1;  // what lies below: the page or layer index - 1
      BitmapData below;
      const bool needBelow = Blend != 0;
      const bool belowLocked = needBelow && index > 0 &&
                               GDIPlus->GdipBitmapLockBits(Layers[index - 1].Bitmap, nullptr, ImageLockModeRead,
                                                           PixelFormat32bppPARGB, &below) == Ok;
      const bool blend = needBelow && (index == 0 || belowLocked);
      TBackdrop backdrop;
      if (blend && index == 0)
        backdrop = PageBackdrop();
      else
        backdrop.Below = &below;
      const int32_t bw = x1 - x0, bh = y1 - y0;
      out.assign(static_cast<size_t>(bw) * bh * 4, 0);
      for (int32_t y = y0; y < y1; ++y) {
        uint8_t* o = out.data() + static_cast<size_t>(y - y0) * bw * 4;
        for (int32_t x = x0; x < x1; ++x, o += 4) {
          const uint32_t p = pixelAt(x, y);
          const double as = (p >> 24) / 255.0 * Alpha * coverage(x, y) / 255.0;
          if (!(as > 0)) continue;
          double c[3] = {Straight(p, 16), Straight(p, 8), Straight(p, 0)};
          if (blend) {
            const uint32_t b = BackdropPixel(backdrop, x, y);
            const double ab = (b >> 24) / 255.0;
            const double cb[3] = {Straight(b, 16), Straight(b, 8), Straight(b, 0)};
            double blended[3] = {c[0], c[1], c[2]};
            BlendColor(Blend, cb, blended);
            for (int i = 0; i < 3; ++i) c[i] = (1 - ab) * c[i] + ab * blended[i];
          }
          o[0] = UnitToByte(c[2]);
          o[1] = UnitToByte(c[1]);
          o[2] = UnitToByte(c[0]);
          o[3] = UnitToByte(as);
        }
      }
      if (belowLocked) GDIPlus->GdipBitmapUnlockBits(Layers[index - 1].Bitmap, &below);
    }
    GDIPlus->GdipBitmapUnlockBits(layer.Bitmap, &own);
  }
  DiscardLayer();
  if (!out.empty()) {
    // One layer pixel onto one device pixel; the alpha is in the pixels.
    const double fillAlpha = std::exchange(FillAlpha, 1.0);
    DrawScan0OnPoints(out.data(), x1 - x0, y1 - y0, int64_t{x1 - x0} * 4, PixelFormat32bppARGB, x0, y0, x1, y0, x0,
                      y1);
    FillAlpha = fillAlpha;
  }
  if (clip) {
    GDIPlus->GdipSetClipRegion(Graphics, clip, CombineModeReplace);
    GDIPlus->GdipDeleteRegion(clip);
  }
}

std::vector<uint8_t> TPDFPigmora::EndLayerAsMask(bool Luminosity, const std::array<uint8_t, 256>& Transfer) {
  std::vector<uint8_t> mask;
  if (Layers.empty()) return mask;
  const TLayer layer = Layers.back();
  const int32_t w = LayerPage->Width(), h = LayerPage->Height();
  BitmapData own;
  if (GDIPlus->GdipBitmapLockBits(layer.Bitmap, nullptr, ImageLockModeRead, PixelFormat32bppPARGB, &own) == Ok) {
    mask.resize(static_cast<size_t>(w) * h);
    for (int32_t y = 0; y < h; ++y) {
      const uint8_t* row = static_cast<const uint8_t*>(own.Scan0) + int64_t{y} * own.Stride;
      uint8_t* m = mask.data() + static_cast<size_t>(y) * w;
      for (int32_t x = 0; x < w; ++x) {
        uint32_t p;
        std::memcpy(&p, row + int64_t{4} * x, 4);
        uint32_t v;
        if (Luminosity) {
          // Premultiplied channels: where the group left the backdrop
          // uncovered this is its colour, elsewhere the colour over it.
          v = (30 * ((p >> 16) & 0xFF) + 59 * ((p >> 8) & 0xFF) + 11 * (p & 0xFF) + 50) / 100;
        } else {
          v = p >> 24;
        }
        m[x] = Transfer[std::min<uint32_t>(v, 255)];
      }
    }
    GDIPlus->GdipBitmapUnlockBits(layer.Bitmap, &own);
  }
  DiscardLayer();
  return mask;
}
