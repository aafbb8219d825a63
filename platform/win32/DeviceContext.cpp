/*
 * Implements the memory device context functions over TDeviceContext: creating and deleting
 * contexts, selecting objects into them, palettes, device capabilities and path bounds.
 * SelectObject tells object kinds apart by dynamic_cast and passes pen and brush selections on to
 * the context's metafile recorder when it has one. GetDeviceCaps asks the context's
 * DeviceCapsOverride first, so printer contexts answer for themselves; otherwise it reads size and
 * depth from the selected bitmap.
 */
#include "DeviceContext.h"

#include <algorithm>
#include <limits>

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
  // A font selection is not passed to the recorder; only pens and brushes are, each with a flag
  // telling whether it is the context's stock object.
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
  // A refused bitmap leaves the previous selection in place and returns null.
  if (format != TPixelFormat::pf24bit && format != TPixelFormat::pf32bit) return nullptr;
  TGdiBitmap* previous = dc->SelectedBitmap;
  dc->SelectedBitmap = bitmap;
  return previous;
}

HBITMAP CreateBitmapObject(TBitmap* bitmap) { return bitmap ? new TGdiBitmap(bitmap) : nullptr; }

HBITMAP CreateBitmapCopy(const TBitmap& bitmap) { return new TGdiBitmap(std::make_shared<TBitmap>(bitmap)); }

TBitmap* BitmapOfObject(HGDIOBJ object) {
  auto* bitmap = dynamic_cast<TGdiBitmap*>(object);
  return bitmap ? bitmap->Bitmap : nullptr;
}

HPALETTE CreatePalette(const PALETTEENTRY* entries, UINT count) {
  if (!entries || count == 0 || count > 65535) return nullptr;
  auto* palette = new TGdiPalette;
  palette->Entries.assign(entries, entries + count);
  return palette;
}

UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* entries) {
  auto* p = dynamic_cast<TGdiPalette*>(palette);
  if (!p) return 0;
  const auto size = static_cast<UINT>(p->Entries.size());
  // With no buffer the full palette size is returned, whatever start and count are.
  if (!entries) return size;
  if (start >= size) return 0;
  // Copies are clamped to the palette's end: a 16-entry palette read from start 10 with count 10
  // yields 6 entries.
  const UINT n = std::min(count, size - start);
  std::copy_n(p->Entries.begin() + start, n, entries);
  return n;
}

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
    case TECHNOLOGY: {
      INT width = 0, height = 0;
      // Only the width and height out-parameters are discarded here; the device is a printer only
      // while it holds a vector surface.
      return dc->VectorSurface(width, height) ? DT_RASPRINTER : DT_RASDISPLAY;
    }
    default: return 0;
  }
}

TGdiPathBox PathBounds(const std::vector<TGdiPathPoint>& Path) {
  const double most = std::numeric_limits<double>::max();
  // The box starts inverted so that the first point sets all four edges; an empty path keeps X1
  // above X2.
  TGdiPathBox box{most, most, -most, -most};
  for (const TGdiPathPoint& p : Path) {
    box.X1 = std::min<double>(box.X1, p.X);
    box.Y1 = std::min<double>(box.Y1, p.Y);
    box.X2 = std::max<double>(box.X2, p.X);
    box.Y2 = std::max<double>(box.Y2, p.Y);
  }
  return box;
}
