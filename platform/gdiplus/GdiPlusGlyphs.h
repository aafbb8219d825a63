// Glyph outlines on devices that keep vectors (a printer's page): an
// outline is kept once, as a glyph of a font of the graphics, and shown
// wherever it recurs; the printed document then holds each outline once
// instead of once per use. Not among the entry points the binding resolves:
// callers look them up by name.
#pragma once

#include "GdiPlusFlat.h"

// Keeps the path (page units, relative to the glyph's origin) as a glyph of
// the graphics and gives its number. The glyph stands for the text given
// (length UTF-16 units, at most 32 are kept; none when text is null) and is
// one of a font whose em is emSize page units, advancing by advance ems: a
// document written from the drawing maps it to that text, at that font size
// and width. NotImplemented on a device that does not keep vectors, or a
// bitmap or metafile target.
CORVAN_GDIPLUS_API GpStatus GdipAddPathGlyph(GpGraphics* graphics, const GpPath* path, const WCHAR* text,
                                             INT length, REAL emSize, REAL advance, UINT* glyph);
// Fills count glyphs, each at its origin (page units), with the brush (a
// solid colour), within the clip. NotImplemented where GdipAddPathGlyph is;
// a count of 0 asks only that.
CORVAN_GDIPLUS_API GpStatus GdipFillPathGlyphs(GpGraphics* graphics, const GpBrush* brush, const UINT* glyphs,
                                               const GpPointF* origins, INT count);
