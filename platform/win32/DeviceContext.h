// Device contexts and bitmap objects of the GDI layer: a memory device
// context with a selected bitmap object that refers to a class-library
// TBitmap (24 or 32 bits per pixel), its size and resolution.
#pragma once

#include <memory>
#include <vector>

#include "WinTypes.h"

class TBitmap;
class TMetafileRecorder;
struct _cairo_surface;  // cairo's surface (cairo_surface_t)

class TGdiObject {
public:
  virtual ~TGdiObject() = default;
};

// A bitmap object over a TBitmap that the caller keeps alive, or over a
// copy that the object itself holds (CreateBitmapCopy).
class TGdiBitmap : public TGdiObject {
public:
  explicit TGdiBitmap(TBitmap* bitmap) : Bitmap(bitmap) {}
  explicit TGdiBitmap(std::shared_ptr<TBitmap> own) : Bitmap(own.get()), Own(std::move(own)) {}
  TBitmap* Bitmap;

private:
  std::shared_ptr<TBitmap> Own;
};

// A logical palette.
class TGdiPalette : public TGdiObject {
public:
  std::vector<PALETTEENTRY> Entries;
};

// A pen: style (PS_SOLID, PS_NULL ...), width in pixels (0 draws one pixel
// wide) and colour.
class TGdiPen : public TGdiObject {
public:
  TGdiPen(INT style, INT width, COLORREF color) : Style(style), Width(width), Color(color) {}
  INT Style;
  INT Width;
  COLORREF Color;
};

// A brush: style (BS_SOLID, BS_NULL) and colour.
class TGdiBrush : public TGdiObject {
public:
  TGdiBrush(UINT style, COLORREF color) : Style(style), Color(color) {}
  UINT Style;
  COLORREF Color;
};

// One point of a device context's path, with its PT_* type.
struct TGdiPathPoint {
  LONG X = 0, Y = 0;
  BYTE Type = 0;
};

// The box around a path's points (around none: X1 above X2, Y1 above Y2).
struct TGdiPathBox {
  double X1, Y1, X2, Y2;
};
TGdiPathBox PathBounds(const std::vector<TGdiPathPoint>& Path);

class TDeviceContext {
public:
  TGdiBitmap* SelectedBitmap = nullptr;
  TGdiObject* SelectedFont = nullptr;  // a logical font (Fonts.h), null for the default
  // Every device context starts with a black one-pixel pen and a white
  // brush; they belong to it and are never deleted.
  TGdiPen StockPen{0, 0, 0x000000};
  TGdiBrush StockBrush{0, 0xFFFFFF};
  TGdiPen* SelectedPen = &StockPen;
  TGdiBrush* SelectedBrush = &StockBrush;
  INT PolyFillMode = 1;  // ALTERNATE
  LONG CurrentX = 0, CurrentY = 0;
  // The path bracket: open between BeginPath and EndPath, then ready for
  // one FillPath, StrokePath or StrokeAndFillPath.
  bool PathOpen = false;
  bool PathReady = false;
  std::vector<TGdiPathPoint> Path;
  // A metafile device context records what is drawn on it here.
  std::shared_ptr<TMetafileRecorder> Recorder;
  INT LogPixelsX = 96;
  INT LogPixelsY = 96;
  // The TBitmap a raster device context paints into, or null.
  TBitmap* Bitmap() const;

  virtual ~TDeviceContext() = default;
  // Device contexts of other devices (printers) answer GetDeviceCaps here:
  // true with value set for an index they know.
  virtual bool DeviceCapsOverride(INT index, INT& value) const {
    (void)index, (void)value;
    return false;
  }
  // A device that keeps what is drawn on it as vectors (a printer during a
  // page of a job) gives the surface that records the page, in device
  // pixels, with its size in pixels; null for every other device. What the
  // GDI functions draw stays on the device's bitmap.
  virtual _cairo_surface* VectorSurface(INT& width, INT& height) const {
    (void)width, (void)height;
    return nullptr;
  }
};

// GetDeviceCaps indexes.
constexpr INT TECHNOLOGY = 2;
constexpr INT HORZRES = 8;
constexpr INT VERTRES = 10;
constexpr INT BITSPIXEL = 12;
constexpr INT LOGPIXELSX = 88;
constexpr INT LOGPIXELSY = 90;
// Technologies: a device that keeps what is drawn as vectors (a printer
// during a page) answers DT_RASPRINTER, every other one DT_RASDISPLAY.
constexpr INT DT_RASDISPLAY = 1, DT_RASPRINTER = 2;

// A memory device context; dc is only a model (null: the screen). It has no
// bitmap until one is selected.
HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);
// Selects a bitmap, pen, brush or logical font object; returns the
// previously selected object of that kind (null for the default font), or
// null when the object is none of these or is a bitmap of other than 24 or
// 32 bits per pixel.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
// A bitmap object over bitmap; the caller keeps the TBitmap and frees the
// object with DeleteObject once no device context selects it.
HBITMAP CreateBitmapObject(TBitmap* bitmap);
// A bitmap object holding its own copy of bitmap (any pixel format), as the
// clipboard hands bitmaps over; freed with DeleteObject.
HBITMAP CreateBitmapCopy(const TBitmap& bitmap);
// The bitmap a bitmap object refers to; null for anything else.
TBitmap* BitmapOfObject(HGDIOBJ object);
// A palette of count entries; null for no entries or more than 65535.
HPALETTE CreatePalette(const PALETTEENTRY* entries, UINT count);
// Copies up to count entries from start into entries and returns how many it
// copied; with entries null, returns the palette's size. 0 for anything but a
// palette.
UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* entries);
BOOL DeleteObject(HGDIOBJ object);
INT GetDeviceCaps(HDC dc, INT index);
