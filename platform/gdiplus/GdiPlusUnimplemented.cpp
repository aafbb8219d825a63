// Entry points whose work is not provided by this library yet: they report
// NotImplemented, so that callers leave that part out as with any failed
// call.
#include "GdiPlusObjects.h"

GpStatus GdipLoadImageFromStream(IStream*, GpImage**) { return NotImplemented; }
GpStatus GdipLoadImageFromStreamICM(IStream*, GpImage**) { return NotImplemented; }
GpStatus GdipSaveImageToStream(GpImage*, IStream*, const CLSID*, const EncoderParameters*) { return NotImplemented; }
GpStatus GdipLoadImageFromFile(const WCHAR*, GpImage**) { return NotImplemented; }
GpStatus GdipSaveImageToFile(GpImage*, const WCHAR*, const CLSID*, const EncoderParameters*) { return NotImplemented; }
GpStatus GdipDisposeImage(GpImage*) { return NotImplemented; }
GpStatus GdipDrawImageRect(GpGraphics*, GpImage*, REAL, REAL, REAL, REAL) { return NotImplemented; }
GpStatus GdipDrawImagePoints(GpGraphics*, GpImage*, const GpPointF*, INT) { return NotImplemented; }
GpStatus GdipDrawImagePointsRect(GpGraphics*, GpImage*, const GpPointF*, INT, REAL, REAL, REAL, REAL, GpUnit,
                                 const GpImageAttributes*, DrawImageAbort, void*) {
  return NotImplemented;
}
GpStatus GdipDrawImageI(GpGraphics*, GpImage*, INT, INT) { return NotImplemented; }
GpStatus GdipDrawImageRectI(GpGraphics*, GpImage*, INT, INT, INT, INT) { return NotImplemented; }
GpStatus GdipDrawImagePointRectI(GpGraphics*, GpImage*, INT, INT, INT, INT, INT, INT, GpUnit) { return NotImplemented; }
GpStatus GdipGetImageDimension(GpImage*, REAL*, REAL*) { return NotImplemented; }
GpStatus GdipGetImageWidth(GpImage*, UINT*) { return NotImplemented; }
GpStatus GdipGetImageHeight(GpImage*, UINT*) { return NotImplemented; }
GpStatus GdipGetImageHorizontalResolution(GpImage*, REAL*) { return NotImplemented; }
GpStatus GdipGetImageVerticalResolution(GpImage*, REAL*) { return NotImplemented; }
GpStatus GdipGetImagePixelFormat(GpImage*, PixelFormat*) { return NotImplemented; }
GpStatus GdipImageGetFrameDimensionsCount(GpImage*, UINT*) { return NotImplemented; }
GpStatus GdipImageGetFrameDimensionsList(GpImage*, GUID*, UINT) { return NotImplemented; }
GpStatus GdipImageGetFrameCount(GpImage*, const GUID*, UINT*) { return NotImplemented; }
GpStatus GdipImageSelectActiveFrame(GpImage*, const GUID*, UINT) { return NotImplemented; }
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
  GDIP_CHECK(a && (m || !enable));
  a->matrixEnabled = enable != FALSE;
  if (m) a->matrix = *m;
  return Ok;
}
GpStatus GdipGetEncoderParameterListSize(GpImage*, const CLSID*, UINT*) { return NotImplemented; }
GpStatus GdipGetEncoderParameterList(GpImage*, const CLSID*, UINT, EncoderParameters*) { return NotImplemented; }
GpStatus GdipGetPropertyItem(GpImage*, PROPID, UINT, PropertyItem*) { return NotImplemented; }
GpStatus GdipSetPropertyItem(GpImage*, const PropertyItem*) { return NotImplemented; }
GpStatus GdipGetPropertyCount(GpImage*, UINT*) { return NotImplemented; }
GpStatus GdipGetAllPropertyItems(GpImage*, UINT, UINT, PropertyItem*) { return NotImplemented; }
GpStatus GdipRecordMetafileFileName(const WCHAR*, HDC, EmfType, const GpRectF*, MetafileFrameUnit, const WCHAR*,
                                    GpMetafile**) {
  return NotImplemented;
}
GpStatus GdipRecordMetafileStream(IStream*, HDC, EmfType, const GpRectF*, MetafileFrameUnit, const WCHAR*,
                                  GpMetafile**) {
  return NotImplemented;
}
GpStatus GdipCreateBitmapFromGraphics(INT, INT, GpGraphics*, GpBitmap**) { return NotImplemented; }
GpStatus GdipCreateBitmapFromScan0(INT, INT, INT, PixelFormat, BYTE*, GpBitmap**) { return NotImplemented; }
GpStatus GdipCreateBitmapFromGdiDib(const BITMAPINFO*, void*, GpBitmap**) { return NotImplemented; }
GpStatus GdipCreateBitmapFromHBITMAP(HBITMAP, HPALETTE, GpBitmap**) { return NotImplemented; }
GpStatus GdipBitmapSetResolution(GpBitmap*, REAL, REAL) { return NotImplemented; }
GpStatus GdipCreateFontFromDC(HDC, GpFont**) { return NotImplemented; }
GpStatus GdipDrawDriverString(GpGraphics*, const UINT16*, INT, const GpFont*, const GpBrush*, const PointF*, INT,
                              const GpMatrix*) {
  return NotImplemented;
}
GpStatus GdipGetImageGraphicsContext(GpImage*, GpGraphics**) { return NotImplemented; }
GpStatus GdipCreateTexture2(GpImage*, GpWrapMode, REAL, REAL, REAL, REAL, GpTexture**) { return NotImplemented; }
