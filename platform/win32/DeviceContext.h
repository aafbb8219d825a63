// Device contexts and bitmap objects of the GDI layer: a memory device
// context with a selected bitmap object that refers to a class-library
// TBitmap (24 or 32 bits per pixel), its size and resolution.
#pragma once

#include "WinTypes.h"

class TBitmap;

class TGdiObject {
public:
  virtual ~TGdiObject() = default;
};

// A bitmap object over a TBitmap that the caller keeps alive.
class TGdiBitmap : public TGdiObject {
public:
  explicit TGdiBitmap(TBitmap* bitmap) : Bitmap(bitmap) {}
  TBitmap* Bitmap;
};

class TDeviceContext {
public:
  TGdiBitmap* SelectedBitmap = nullptr;
  TGdiObject* SelectedFont = nullptr;  // a logical font (Fonts.h), null for the default
  INT LogPixelsX = 96;
  INT LogPixelsY = 96;
  // The TBitmap a raster device context paints into, or null.
  TBitmap* Bitmap() const;
};

// GetDeviceCaps indexes.
constexpr INT HORZRES = 8;
constexpr INT VERTRES = 10;
constexpr INT BITSPIXEL = 12;
constexpr INT LOGPIXELSX = 88;
constexpr INT LOGPIXELSY = 90;

// A memory device context; dc is only a model (null: the screen). It has no
// bitmap until one is selected.
HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);
// Selects a bitmap object or a logical font; returns the previously selected
// object of that kind (null for the default font), or null when the object
// is neither a font nor a bitmap of 24 or 32 bits per pixel.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
// A bitmap object over bitmap; the caller keeps the TBitmap and frees the
// object with DeleteObject once no device context selects it.
HBITMAP CreateBitmapObject(TBitmap* bitmap);
BOOL DeleteObject(HGDIOBJ object);
INT GetDeviceCaps(HDC dc, INT index);
