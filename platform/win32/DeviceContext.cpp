#include "DeviceContext.h"

#include "Fonts.h"
#include "Graphics.h"
#include "Metafile.h"

TBitmap* TDeviceContext::Bitmap() const { return SelectedBitmap ? SelectedBitmap->Bitmap : nullptr; }

HDC CreateCompatibleDC(HDC) { return new TDeviceContext; }

BOOL DeleteDC(HDC dc) {
  if (!dc) return FALSE;
  delete dc;
  return TRUE;
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  if (!dc) return nullptr;
  if (dynamic_cast<TGdiFont*>(object)) {
    TGdiObject* previous = dc->SelectedFont;
    dc->SelectedFont = object;
    return previous;
  }
  if (auto* pen = dynamic_cast<TGdiPen*>(object)) {
    TGdiPen* previous = dc->SelectedPen;
    dc->SelectedPen = pen;
    if (dc->Recorder) dc->Recorder->SelectPen(*pen, pen == &dc->StockPen);
    return previous;
  }
  if (auto* brush = dynamic_cast<TGdiBrush*>(object)) {
    TGdiBrush* previous = dc->SelectedBrush;
    dc->SelectedBrush = brush;
    if (dc->Recorder) dc->Recorder->SelectBrush(*brush, brush == &dc->StockBrush);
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
  if (INT value = 0; dc->DeviceCapsOverride(index, value)) return value;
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
