// Image attributes: colour keys and colour matrices applied when an image is
// drawn.
#include "GdiPlusObjects.h"

// The colour-adjust type is ignored, so one key range serves every kind of drawing. Drawing keys
// out a pixel when each of its red, green and blue bytes lies between those of low and high; alpha
// is not compared.
GpStatus GdipSetImageAttributesColorKeys(GpImageAttributes* a, ColorAdjustType, BOOL enable, ARGB low, ARGB high) {
  GDIP_CHECK(a);
  a->colorKeyEnabled = enable != FALSE;
  a->keyLow = low;
  a->keyHigh = high;
  return Ok;
}
GpStatus GdipCreateImageAttributes(GpImageAttributes** a) {
  GDIP_CHECK(a);
  return Guarded([&] {
    *a = new GpImageAttributes;
    return Ok;
  });
}
GpStatus GdipDisposeImageAttributes(GpImageAttributes* a) {
  GDIP_CHECK(a);
  delete a;
  return Ok;
}
GpStatus GdipSetImageAttributesColorMatrix(GpImageAttributes* a, ColorAdjustType, BOOL enable, const ColorMatrix* m,
                                           const ColorMatrix*, ColorMatrixFlags) {
  // A matrix is required only when enabling. Disabling may pass null, and the stored matrix then
  // stays as it was. The grey matrix and the flags are ignored.
  GDIP_CHECK(a && (m || !enable));
  a->matrixEnabled = enable != FALSE;
  if (m) a->matrix = *m;
  return Ok;
}
