#include "DeviceContext.h"

#include "Graphics.h"

TBitmap* TDeviceContext::Bitmap() const { return SelectedBitmap ? SelectedBitmap->Bitmap : nullptr; }

HDC CreateCompatibleDC(HDC) { return new TDeviceContext; }

BOOL DeleteDC(HDC dc) {
  if (!dc) return FALSE;
  delete dc;
  return TRUE;
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  if (!dc) return nullptr;
  if (auto* pen = dynamic_cast<TGdiPen*>(object)) {
    TGdiPen* previous = dc->SelectedPen;
    dc->SelectedPen = pen;
    return previous;
  }
  if (auto* brush = dynamic_cast<TGdiBrush*>(object)) {
    TGdiBrush* previous = dc->SelectedBrush;
    dc->SelectedBrush = brush;
    return previous;
  }
  auto* bitmap = dynamic_cast<TGdiBitmap*>(object);
  if (!dc || !bitmap || !bitmap->Bitmap) return nullptr;
  const TPixelFormat format = bitmap->Bitmap->PixelFormat();
  if (format != TPixelFormat::pf24bit && format != TPixelFormat::pf32bit) return nullptr;
  TGdiBitmap* previous = dc->SelectedBitmap;
  dc->SelectedBitmap = bitmap;
  return previous;
}

HBITMAP CreateBitmapObject(TBitmap* bitmap) { return bitmap ? new TGdiBitmap(bitmap) : nullptr; }

BOOL DeleteObject(HGDIOBJ object) {
  if (!object) return FALSE;
  delete object;
  return TRUE;
}

INT GetDeviceCaps(HDC dc, INT index) {
  if (!dc) return 0;
  const TBitmap* b = dc->Bitmap();
  switch (index) {
    case HORZRES: return b ? b->Width() : 0;
    case VERTRES: return b ? b->Height() : 0;
    case BITSPIXEL: return b ? TBitmap::BitsPerPixel(b->PixelFormat()) : 0;
    case LOGPIXELSX: return dc->LogPixelsX;
    case LOGPIXELSY: return dc->LogPixelsY;
    default: return 0;
  }
}
