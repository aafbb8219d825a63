// Transparency layers in GDI+ mode: painting captured on a transparent
// picture of the part of the page it can reach and put onto what lies
// below with a constant alpha, a separable blend mode and a soft mask; and
// soft masks made from such a picture.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "CorvanPDFLibraryColorManagement.h"
#include "CorvanPDFLibraryGDIPlus.h"
#include "CorvanPDFLibraryPigmora.h"
#include "CorvanPDFLibraryRaster.h"
#include "Graphics.h"
#include "LargeBlocks.h"
#include "Memory.h"

namespace {
// Layers nest no deeper than this, and all open layers together hold no
// more than this many bytes of pixels.
constexpr size_t kMaxLayerDepth = 16;
constexpr int64_t kMaxLayerBytes = int64_t{1} << 29;
// Pixel memory that closed layers held is kept for the next layers up to
// this many bytes.
constexpr size_t kMaxSpareLayerBytes = size_t{1} << 27;
// Layers of this many bytes and more, or a little short of whole large
// pages, are mapped rather than taken from the heap.
constexpr size_t kMappedLayerBytes = size_t{4} << 20;

// The blended results of the last pixels seen, by their source, backdrop
// and cover: runs of one colour over one backdrop, and the few colours of
// the edges and overlaps, blend once. A source pixel is never 0 where it is
// blended, so an empty entry never matches.
class TBlendMemo {
 public:
  uint32_t Blend(uint32_t Source, uint32_t Backdrop, uint32_t Cover, uint64_t Alpha16, uint8_t Mode) {
    if (Source == Last.Source && Backdrop == Last.Backdrop && Cover == Last.Cover) return Last.Result;
    const uint32_t slot = ((Source * 0x9E3779B1u) ^ (Backdrop * 0x85EBCA6Bu) ^ (Cover * 0xC2B2AE35u)) >> (32 - kBits);
    TEntry& entry = Entries[slot];
    if (entry.Source != Source || entry.Backdrop != Backdrop || entry.Cover != Cover)
      entry = TEntry{Source, Backdrop, Cover, BlendPremultipliedPixel(Source, Alpha16, Cover, Backdrop, Mode)};
    Last = entry;
    return entry.Result;
  }

 private:
  static constexpr int kBits = 8;
  struct TEntry {
    uint32_t Source = 0, Backdrop = 0, Cover = 0, Result = 0;
  };
  TEntry Last;
  TEntry Entries[size_t{1} << kBits];
};

}  // namespace

void TPDFPigmora::TakeLayerMemory(TLayer& Layer, bool Cleared) {
  const size_t count = Layer.PixelCount;
  // The smallest kept block that holds the pixels and is not far larger.
  size_t best = SpareLayerMemory.size();
  for (size_t i = 0; i < SpareLayerMemory.size(); ++i) {
    const size_t held = SpareLayerMemory[i].Count;
    if (held >= count && held <= 4 * count + 262144 &&
        (best == SpareLayerMemory.size() || held < SpareLayerMemory[best].Count))
      best = i;
  }
  if (best < SpareLayerMemory.size()) {
    const TLayerMemory memory = SpareLayerMemory[best];
    SpareLayerMemory.erase(SpareLayerMemory.begin() + static_cast<std::ptrdiff_t>(best));
    if (Cleared) std::memset(memory.Pixels, 0, count * 4);
    Layer.Pixels = memory.Pixels;
    Layer.PixelCount = memory.Count;
    Layer.Mapped = memory.Mapped;
    return;
  }
  // None fits: the kept blocks smaller than this one are let go before a
  // new one is taken, so that what is held grows little beyond what the
  // open layers need. Fresh memory is clear without being written; blocks
  // of a page's size are mapped in large pages where the system has them,
  // smaller ones come from the heap.
  for (size_t i = SpareLayerMemory.size(); i-- > 0;)
    if (SpareLayerMemory[i].Count < count) {
      FreeLayerMemory(SpareLayerMemory[i]);
      SpareLayerMemory.erase(SpareLayerMemory.begin() + static_cast<std::ptrdiff_t>(i));
    }
  Layer.Mapped = count * 4 >= kMappedLayerBytes || WholeLargePagesFor(count * 4) != 0;
  void* pixels = Layer.Mapped ? VirtualAlloc(nullptr, count * 4, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE)
                 : Cleared    ? std::calloc(count, 4)
                              : std::malloc(count * 4);
  // Every pixel of a layer is read or written: its memory is mapped in at
  // once.
  if (pixels != nullptr && !Layer.Mapped) FaultInForWriting(pixels, count * 4);
  Layer.Pixels = static_cast<uint32_t*>(pixels);
}

void TPDFPigmora::FreeLayerMemory(const TLayerMemory& Memory) {
  if (Memory.Mapped)
    VirtualFree(Memory.Pixels, 0, MEM_RELEASE);
  else
    std::free(Memory.Pixels);
}

void TPDFPigmora::GiveBackLayerMemory(const TLayer& Layer) {
  if (Layer.Pixels == nullptr) return;
  const TLayerMemory memory{Layer.Pixels, Layer.PixelCount, Layer.Mapped};
  size_t held = memory.Count * 4;
  for (const TLayerMemory& kept : SpareLayerMemory) held += kept.Count * 4;
  if (held > kMaxSpareLayerBytes) {
    FreeLayerMemory(memory);
    return;
  }
  SpareLayerMemory.push_back(memory);
}

void TPDFPigmora::ReleaseLayerMemory() {
  for (const TLayerMemory& memory : SpareLayerMemory) FreeLayerMemory(memory);
  SpareLayerMemory.clear();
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

void TPDFPigmora::BackdropRow(const TBackdrop& Backdrop, int32_t Y, int32_t X0, int32_t X1, uint32_t* Out) {
  if (X1 <= X0) return;
  if (Backdrop.Page != nullptr) {
    WidenOpaqueRow(Backdrop.Page + int64_t{Y} * Backdrop.PageRowBytes + int64_t{3} * X0, static_cast<size_t>(X1 - X0),
                   Out);
    return;
  }
  // The layer below is transparent beyond its box.
  const int32_t from = std::clamp(Backdrop.Box[0], X0, X1), to = std::clamp(Backdrop.Box[2], from, X1);
  if (Y < Backdrop.Box[1] || Y >= Backdrop.Box[3] || to <= from) {
    std::fill(Out, Out + (X1 - X0), 0u);
    return;
  }
  std::fill(Out, Out + (from - X0), 0u);
  std::memcpy(Out + (from - X0),
              static_cast<const uint8_t*>(Backdrop.Below->Scan0) + int64_t{Y - Backdrop.Box[1]} * Backdrop.Below->Stride +
                  int64_t{4} * (from - Backdrop.Box[0]),
              static_cast<size_t>(to - from) * 4);
  std::fill(Out + (to - X0), Out + (X1 - X0), 0u);
}

const uint8_t* TPDFLayerMask::Row(int32_t Y, int32_t X0, int32_t X1, uint8_t* Scratch) const {
  const int32_t width = Box[2] - Box[0];
  if (Y >= Box[1] && Y < Box[3] && X0 >= Box[0] && X1 <= Box[2])
    return Coverage.data() + static_cast<size_t>(Y - Box[1]) * static_cast<size_t>(width) + static_cast<size_t>(X0 - Box[0]);
  std::fill(Scratch, Scratch + (X1 - X0), Outside);
  if (Y < Box[1] || Y >= Box[3]) return Scratch;
  const int32_t from = std::clamp(Box[0], X0, X1), to = std::clamp(Box[2], from, X1);
  if (to > from)
    std::memcpy(Scratch + (from - X0),
                Coverage.data() + static_cast<size_t>(Y - Box[1]) * static_cast<size_t>(width) +
                    static_cast<size_t>(from - Box[0]),
                static_cast<size_t>(to - from));
  return Scratch;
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
  // The layer's rows are memory of our own, painted where they lie. A
  // layer that starts as a copy of its backdrop is wholly written by it;
  // any other starts transparent.
  const bool copied = CopyBackdrop && !empty;
  layer.PixelCount = static_cast<size_t>(w) * static_cast<size_t>(h);
  TakeLayerMemory(layer, !copied);
  if (layer.Pixels == nullptr) return false;
  GpBitmap* bitmap = nullptr;
  if (GDIPlus->GdipCreateBitmapFromScan0(w, h, w * 4, PixelFormat32bppPARGB, reinterpret_cast<BYTE*>(layer.Pixels),
                                         &bitmap) != Ok ||
      !bitmap) {
    GiveBackLayerMemory(layer);
    return false;
  }
  GpGraphics* inside = LayerGraphics(bitmap, layer.Box);
  if (!inside) {
    GiveBackLayerMemory(layer);
    return false;
  }
  if (KeepClip) {
    GpRegion* clip = nullptr;
    if (GDIPlus->GdipCreateRegion(&clip) == Ok && clip) {
      GDIPlus->GdipGetClip(Graphics, clip);
      GDIPlus->GdipSetClipRegion(inside, clip, CombineModeReplace);
      GDIPlus->GdipDeleteRegion(clip);
    }
  }
  if (copied) {
    BitmapData own, below;
    TBackdrop backdrop;
    const size_t index = Layers.size();
    bool written = false;
    if (GDIPlus->GdipBitmapLockBits(bitmap, nullptr, ImageLockModeWrite, PixelFormat32bppPARGB, &own) == Ok) {
      if (LockBackdrop(index, backdrop, below)) {
        for (int32_t y = layer.Box[1]; y < layer.Box[3]; ++y)
          BackdropRow(backdrop, y, layer.Box[0], layer.Box[2],
                      reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(own.Scan0) + int64_t{y - layer.Box[1]} * own.Stride));
        UnlockBackdrop(index, backdrop, below);
        written = true;
      } else {
        // (A backdrop that cannot be read leaves the layer transparent.)
        for (int32_t y = 0; y < h; ++y)
          std::memset(static_cast<uint8_t*>(own.Scan0) + int64_t{y} * own.Stride, 0, static_cast<size_t>(w) * 4);
        written = true;
      }
      GDIPlus->GdipBitmapUnlockBits(bitmap, &own);
    }
    if (!written) std::memset(layer.Pixels, 0, static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
  }
  PushLayer(layer, bitmap, inside, bytes);
  return true;
}

bool TPDFPigmora::DeviceTransform() { return DeviceTransform(Graphics, Layers.empty() ? nullptr : Layers.back().Box); }

bool TPDFPigmora::DeviceTransform(GpGraphics* Target, const int32_t* Box) {
  if (GDIPlus->GdipResetWorldTransform(Target) != Ok) return false;
  if (Box == nullptr || (Box[0] == 0 && Box[1] == 0)) return true;
  // (Whole pixels of a page: floats hold them exactly.)
  return GDIPlus->GdipTranslateWorldTransform(Target, static_cast<REAL>(-Box[0]), static_cast<REAL>(-Box[1]),
                                              MatrixOrderAppend) == Ok;
}

GpGraphics* TPDFPigmora::LayerGraphics(GpBitmap* Bitmap, const int32_t Box[4]) {
  GpGraphics* inside = nullptr;
  // The bitmap's first pixel is the box's: painting stays at page
  // coordinates.
  if (GDIPlus->GdipGetImageGraphicsContext(Bitmap, &inside) != Ok || !inside || !DeviceTransform(inside, Box)) {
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
  if (Paint)
    PutPremultipliedOnWhite(pixels, count);
  else
    std::fill(pixels, pixels + count, 0xFFFFFFFFu);
}

bool TPDFPigmora::EndPageGroupAsPainted() {
  if (Layers.empty() || !Layers.back().OnPage) return false;
  const TLayer layer = Layers.back();
  CloseLayer();
  GDIPlus->GdipDisposeImage(layer.Bitmap);
  return true;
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
  const TLayer layer = Layers.back();
  CloseLayer();
  GDIPlus->GdipDisposeImage(layer.Bitmap);
  GiveBackLayerMemory(layer);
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
    const uint64_t alpha16 = static_cast<uint64_t>(std::lround(Alpha * 65536));
    const uint32_t factor = FadeFactor(alpha16, 255);
    const int32_t width = layer.Box[2] - layer.Box[0];
    // A row of the mask's cover and of the backdrop, where they are not
    // used where they lie.
    std::vector<uint8_t> coverRow(Mask != nullptr ? static_cast<size_t>(width) : 0);
    std::vector<uint32_t> backdropRow(blend ? static_cast<size_t>(width) : 0);
    // Pixels already blended: a layer holds few colours over few backdrops.
    TBlendMemo memo;
    // The result goes over the layer's own pixels, premultiplied.
    for (int32_t y = layer.Box[1]; y < layer.Box[3]; ++y) {
      auto* const pixels = reinterpret_cast<uint32_t*>(rows + int64_t{y - layer.Box[1]} * own.Stride);
      const uint8_t* const covers = Mask != nullptr ? Mask->Row(y, layer.Box[0], layer.Box[2], coverRow.data()) : nullptr;
      bool painted = false;
      if (!blend) {
        // (A layer put on as it is keeps its pixels.)
        painted = covers != nullptr  ? FadePremultipliedRow(pixels, static_cast<size_t>(width), alpha16, covers)
                  : factor >= 65535 ? ClearUnpaintedPixels(pixels, static_cast<size_t>(width))
                                    : ScalePremultipliedRow(pixels, static_cast<size_t>(width), factor);
      } else {
        BackdropRow(backdrop, y, layer.Box[0], layer.Box[2], backdropRow.data());
        for (int32_t i = 0; i < width; ++i) {
          uint32_t& pixel = pixels[i];
          const uint32_t p = pixel;
          if ((p >> 24) == 0) {
            if (p != 0) pixel = 0;  // (pixels never painted stay untouched)
            continue;
          }
          const uint32_t cover = covers != nullptr ? covers[i] : 255;
          pixel = memo.Blend(p, backdropRow[static_cast<size_t>(i)], cover, alpha16, Blend);
          painted = painted || pixel != 0;
        }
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
  GiveBackLayerMemory(layer);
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
      for (int32_t y = 0; y < h; ++y)
        LayerMaskRow(reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(own.Scan0) + int64_t{y} * own.Stride),
                     static_cast<size_t>(w), Luminosity, Transfer.data(), Mask.Coverage.data() + static_cast<size_t>(y) * w);
      GDIPlus->GdipBitmapUnlockBits(layer.Bitmap, &own);
    }
  }
  DiscardLayer();
  return read;
}
