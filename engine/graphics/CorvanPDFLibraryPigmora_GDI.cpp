// GDI painting (mode 1): solid, opaque paths in whole device pixels through
// the device context's path bracket, and bitmaps copied by rectangle.
#include "Canvas.h"
#include "CorvanPDFLibraryPigmora.h"
#include "GdiDrawing.h"
#include "Graphics.h"
#include "Rtl.h"

void TPDFPigmora::GdiNewPath() {
  if (Canvas) BeginPath(Canvas->Handle());
}

void TPDFPigmora::GdiMoveTo(double X, double Y) {
  if (Canvas) MoveToEx(Canvas->Handle(), Round32(X), Round32(Y), nullptr);
}

void TPDFPigmora::GdiLineTo(double X, double Y) {
  if (Canvas) ::LineTo(Canvas->Handle(), Round32(X), Round32(Y));
}

void TPDFPigmora::GdiCurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3) {
  if (!Canvas) return;
  const POINT points[3] = {{Round32(X1), Round32(Y1)}, {Round32(X2), Round32(Y2)}, {Round32(X3), Round32(Y3)}};
  PolyBezierTo(Canvas->Handle(), points, 3);
}

void TPDFPigmora::GdiClosePath() {
  if (Canvas) CloseFigure(Canvas->Handle());
}

void TPDFPigmora::GdiPaint(bool fill, bool stroke) {
  if (!Canvas) return;
  if (fill) {
    Canvas->Brush.Color = FillColor;
    Canvas->Brush.Style = TBrushStyle::bsSolid;
  } else {
    Canvas->Brush.Style = TBrushStyle::bsClear;
  }
  if (stroke) {
    Canvas->Pen.Color = StrokeColor;
    Canvas->Pen.Width = Round32(LineWidth);
    Canvas->Pen.Style = TPenStyle::psSolid;
  } else {
    Canvas->Pen.Style = TPenStyle::psClear;
  }
  HDC dc = Canvas->Handle();
  ::EndPath(dc);
  if (fill && stroke)
    StrokeAndFillPath(dc);
  else if (fill)
    FillPath(dc);
  else
    StrokePath(dc);
}

void TPDFPigmora::GdiDrawBitmapRect(TBitmap& Bitmap, double X, double Y, double W, double H) {
  if (!Canvas) return;
  const TRect dest{Round32(X), Round32(Y), Round32(X + W), Round32(Y + H)};
  Canvas->Lock();
  try {
    TBitmapCanvas source(Bitmap);
    Canvas->CopyRect(dest, source, TRect{0, 0, Bitmap.Width(), Bitmap.Height()});
  } catch (...) {
    Canvas->Unlock();
    throw;
  }
  Canvas->Unlock();
}
