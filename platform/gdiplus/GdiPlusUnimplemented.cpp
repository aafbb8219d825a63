// Entry points whose work is not provided by this library yet: they report
// NotImplemented, so that callers leave that part out as with any failed
// call.
#include "GdiPlusObjects.h"

GpStatus GdipCreateFontFromDC(HDC, GpFont**) { return NotImplemented; }
GpStatus GdipDrawDriverString(GpGraphics*, const UINT16*, INT, const GpFont*, const GpBrush*, const PointF*, INT,
                              const GpMatrix*) {
  return NotImplemented;
}
