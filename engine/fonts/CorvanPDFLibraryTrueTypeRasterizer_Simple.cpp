// Glyphs of installed fonts drawn from the system's character outlines.
#include <cmath>
#include <string>

#include "Canvas.h"
#include "CorvanPDFLibraryExtra.h"
#include "CorvanPDFLibraryTTFVector.h"
#include "CorvanPDFLibraryTrueTypeRasterizer.h"
#include "DeviceContext.h"
#include "Graphics.h"
#include "Rtl.h"

TPDFSimpleTrueTypeRasterizer::TPDFSimpleTrueTypeRasterizer()
    : SelectorBitmap(std::make_unique<TBitmap>(10, 10, TPixelFormat::pf24bit)),
      selectorCanvas_(std::make_unique<TBitmapCanvas>(*SelectorBitmap)) {
  HDC screen = CreateCompatibleDC(nullptr);
  if (screen) {
    ScreenPixelsPerInch = GetDeviceCaps(screen, LOGPIXELSX);
    DeleteDC(screen);
  }
}

TPDFSimpleTrueTypeRasterizer::~TPDFSimpleTrueTypeRasterizer() = default;

double TPDFSimpleTrueTypeRasterizer::GetFontMatrixScale() { return 1.0; }

TFont& TPDFSimpleTrueTypeRasterizer::InstalledFont() { return selectorCanvas_->Font; }

bool TPDFSimpleTrueTypeRasterizer::DrawGlyph(double& X, double& Y, uint8_t Mode, const std::string& Key,
                                             const TPDFMatrix& Matrix, TPDFGenericCanvas& Canvas) {
  (void)Mode;
  // Translation by (X, Y) first, then Matrix.
  const TPDFMatrix m{Matrix.A, Matrix.B, Matrix.C, Matrix.D, X * Matrix.A + Y * Matrix.C + Matrix.E,
                     X * Matrix.B + Y * Matrix.D + Matrix.F};

  // One em of 1000 screen pixels: outline units are thousandths of an em.
  const int32_t points = ScreenPixelsPerInch < 1 ? 750 : static_cast<int32_t>(Round(72000.0 / ScreenPixelsPerInch));
  const int32_t pixelsPerInch = ScreenPixelsPerInch < 1 ? 96 : ScreenPixelsPerInch;
  const TFont& font = selectorCanvas_->Font;
  TTTFToVectorConverter converter;
  LOGFONTW logFont{};
  logFont.lfHeight = -static_cast<LONG>(Round(static_cast<double>(points) * pixelsPerInch / 72));
  logFont.lfWeight = (font.Style & fsBold) ? FW_BOLD : FW_NORMAL;
  logFont.lfItalic = (font.Style & fsItalic) ? 1 : 0;
  logFont.lfCharSet = font.Charset;
  const std::u16string face = Utf8ToUtf16(font.Name);
  for (size_t i = 0; i < face.size() && i + 1 < static_cast<size_t>(LF_FACESIZE); ++i)
    logFont.lfFaceName[i] = static_cast<WCHAR>(face[i]);
  converter.SetFont(logFont);

  int32_t code = 0;
  if (Key.rfind("CID:", 0) == 0 || Key.rfind("GID:", 0) == 0) {
    const int64_t value = TextToInt64Def(Key.substr(4), 0);
    code = value > 0 && value <= 0x10FFFF ? static_cast<int32_t>(value) : 0;
  }
  converter.GetOutline(code);

  auto map = [&m](const TFontPoint& p, double& x, double& y) {
    x = m.A * p.X + m.C * p.Y + m.E;
    y = m.B * p.X + m.D * p.Y + m.F;
  };
  const TFontCurveCollection& contours = *converter.Contours;
  for (size_t c = 0; c < contours.ContourStarts.size() && c < contours.ContourSegments.size(); ++c) {
    double x, y, x1, y1, x2, y2;
    map(contours.ContourStarts[c], x, y);
    Canvas.MoveTo(x, y);
    for (const auto& segment : contours.ContourSegments[c]) {
      if (segment->Kind() == TFontSegment::kLine) {
        map(static_cast<const TFontLine&>(*segment).Target, x, y);
        Canvas.LineTo(x, y);
      } else {
        const auto& spline = static_cast<const TFontSpline&>(*segment);
        map(spline.ControlA, x1, y1);
        map(spline.ControlB, x2, y2);
        map(spline.Target, x, y);
        Canvas.CurveTo(x1, y1, x2, y2, x, y);
      }
    }
    Canvas.ClosePath();
  }
  return code > 0;
}
