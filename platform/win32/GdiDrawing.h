// GDI drawing on a raster device context: pens, brushes, the path bracket
// (BeginPath ... EndPath, then FillPath, StrokePath or StrokeAndFillPath),
// lines outside a path and stretched copies between device contexts.
// Painting is aliased (whole pixels), as GDI paints.
#pragma once

#include "WinTypes.h"

struct POINT {
  LONG x = 0;
  LONG y = 0;
};

using HPEN = TGdiObject*;
using HBRUSH = TGdiObject*;

// Pen styles.
constexpr INT PS_SOLID = 0;
constexpr INT PS_NULL = 5;
// Brush styles.
constexpr UINT BS_SOLID = 0;
constexpr UINT BS_NULL = 1;
struct LOGBRUSH {
  UINT lbStyle = BS_SOLID;
  COLORREF lbColor = 0;
  ULONG_PTR lbHatch = 0;
};
// Polygon fill modes.
constexpr INT ALTERNATE = 1;
constexpr INT WINDING = 2;
// Path point types.
constexpr BYTE PT_CLOSEFIGURE = 0x01;
constexpr BYTE PT_LINETO = 0x02;
constexpr BYTE PT_BEZIERTO = 0x04;
constexpr BYTE PT_MOVETO = 0x06;
// Raster operation of StretchBlt.
constexpr DWORD SRCCOPY = 0x00CC0020;

// A pen of the style, width (0 and 1: one pixel) and colour 0x00BBGGRR.
// Pens wider than one pixel have round ends and joins. Free it with
// DeleteObject once no device context selects it.
HPEN CreatePen(INT style, INT width, COLORREF color);
HBRUSH CreateSolidBrush(COLORREF color);
HBRUSH CreateBrushIndirect(const LOGBRUSH* brush);

INT SetPolyFillMode(HDC dc, INT mode);
INT GetPolyFillMode(HDC dc);

// Opens a new path bracket, discarding any earlier path.
BOOL BeginPath(HDC dc);
// Closes the bracket; the path is then ready to be painted.
BOOL EndPath(HDC dc);
// Moves the current position; inside a bracket this begins a new figure.
BOOL MoveToEx(HDC dc, INT x, INT y, POINT* previous);
// Inside a bracket adds a line to the path; outside, draws it with the pen.
// Either way the point becomes the current position.
BOOL LineTo(HDC dc, INT x, INT y);
// Cubic Bezier segments from the current position: count is a multiple of
// 3 (two control points and an end point each).
BOOL PolyBezierTo(HDC dc, const POINT* points, DWORD count);
// Closes the figure being built.
BOOL CloseFigure(HDC dc);
// Paint the ready path and discard it; FALSE without one. Fills close open
// figures and use the polygon fill mode; StrokeAndFillPath closes them too.
BOOL FillPath(HDC dc);
BOOL StrokePath(HDC dc);
BOOL StrokeAndFillPath(HDC dc);

// Copies the source rectangle into the destination rectangle, stretching
// by nearest pixel; a negative width or height mirrors. Only SRCCOPY.
BOOL StretchBlt(HDC dest, INT x, INT y, INT width, INT height, HDC source, INT sx, INT sy, INT sw, INT sh,
                DWORD rop);
// What StretchBlt does with source selected into the source device context,
// for a bitmap of any pixel format (the palette of an indexed one resolved).
BOOL StretchBitmapBlt(HDC dest, INT x, INT y, INT width, INT height, const class TBitmap& source, INT sx, INT sy,
                      INT sw, INT sh, DWORD rop);
