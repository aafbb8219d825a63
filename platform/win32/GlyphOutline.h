// Glyph outlines of the font selected into a device context
// (GetGlyphOutlineW), read from the installed face through FreeType.
#pragma once

#include "Fonts.h"
#include "GdiDrawing.h"
#include "WinTypes.h"

struct FIXED {
  WORD fract = 0;
  int16_t value = 0;
};

struct POINTFX {
  FIXED x;
  FIXED y;
};

struct MAT2 {
  FIXED eM11;
  FIXED eM12;
  FIXED eM21;
  FIXED eM22;
};

struct GLYPHMETRICS {
  UINT gmBlackBoxX = 0;
  UINT gmBlackBoxY = 0;
  POINT gmptGlyphOrigin;
  int16_t gmCellIncX = 0;
  int16_t gmCellIncY = 0;
};

// The native outline format: polygons, each a header followed by curves.
struct TTPOLYGONHEADER {
  DWORD cb = 0;  // bytes of the header and its curves
  DWORD dwType = 0;
  POINTFX pfxStart;
};

struct TTPOLYCURVE {
  WORD wType = 0;
  WORD cpfx = 0;
  POINTFX apfx[1];
};

constexpr UINT GGO_METRICS = 0, GGO_NATIVE = 2, GGO_GLYPH_INDEX = 0x80;
constexpr DWORD TT_POLYGON_TYPE = 24;
constexpr WORD TT_PRIM_LINE = 1, TT_PRIM_QSPLINE = 2, TT_PRIM_CSPLINE = 3;
constexpr DWORD GDI_ERROR = 0xFFFFFFFF;

// GGO_NATIVE: the outline of character ch of the font selected into dc, in
// device pixels with y upwards from the baseline, unhinted. With no buffer
// (or cbBuffer 0) only the size is returned; with a buffer too small,
// GDI_ERROR. GGO_METRICS returns 0 and the metrics. A dc without a
// TrueType font, an installed face that cannot be read, or another format
// give GDI_ERROR. A character the face lacks gives the outline of its
// missing-glyph symbol, a blank glyph a size of 0. With GGO_GLYPH_INDEX
// added to the format, ch is a glyph index of the face instead (one beyond
// its glyphs is GDI_ERROR). Only the identity transformation is supported.
DWORD GetGlyphOutlineW(HDC dc, UINT ch, UINT format, GLYPHMETRICS* metrics, DWORD cbBuffer, void* buffer,
                       const MAT2* transform);
