// Graphics through the flat interface over a bitmap, for the GDI+ tests.
#pragma once

#include <gtest/gtest.h>

#include "CorvanPDFLibraryGDIPlus.h"
#include "DeviceContext.h"
#include "Graphics.h"

// Graphics in pixels over a bitmap's own device context; declared after
// the bitmap, so that they go first.
struct GraphicsOver {
  GraphicsOver(TCOPLGDIPlus& library, TBitmap& target) : gdip(library) {
    dc = CreateCompatibleDC(nullptr);
    object = CreateBitmapObject(&target);
    SelectObject(dc, object);
    EXPECT_EQ(gdip.GdipCreateFromHDC(dc, &graphics), Ok);
    if (graphics) gdip.GdipSetPageUnit(graphics, UnitPixel);
  }
  ~GraphicsOver() {
    End();
    DeleteDC(dc);
    DeleteObject(object);
  }
  GraphicsOver(const GraphicsOver&) = delete;
  GraphicsOver& operator=(const GraphicsOver&) = delete;
  // Deletes the graphics, which leaves everything drawn in the bitmap.
  void End() {
    if (graphics) gdip.GdipDeleteGraphics(graphics);
    graphics = nullptr;
  }
  TCOPLGDIPlus& gdip;
  HDC dc = nullptr;
  HBITMAP object = nullptr;
  GpGraphics* graphics = nullptr;
};
