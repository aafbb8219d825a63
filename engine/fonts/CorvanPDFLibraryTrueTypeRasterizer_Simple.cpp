// Glyphs of installed fonts drawn from the system's character outlines.
#include <cmath>
#include <string>

#include "Canvas.h"
#include "CorvanPDFLibraryExtra.h"
#include "CorvanPDFLibraryGDIPlus.h"
#include "CorvanPDFLibraryPigmora.h"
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

namespace {

// The character a "CID:" or "GID:" key names; 0 for other keys and for
// numbers that are no character.
int32_t KeyCharacter(const std::string& Key) {
  if (Key.rfind("CID:", 0) != 0 && Key.rfind("GID:", 0) != 0) return 0;
  const int64_t value = TextToInt64Def(Key.substr(4), 0);
  return value > 0 && value <= 0x10FFFF ? static_cast<int32_t>(value) : 0;
}

}  // namespace

void TPDFSimpleTrueTypeRasterizer::AttachCanvas(TPDFGenericCanvas* Canvas) {
  TPDFFontRasterizer::AttachCanvas(Canvas);
  auto* pigmora = dynamic_cast<TPDFPigmora*>(Canvas);
  if (!pigmora || pigmora->Mode != TPDFPigmora::kModeGDIPlus || !pigmora->GDIPlus) return;
  TCOPLGDIPlus* binding = pigmora->GDIPlus.get();
  if (GDIPlusFont && binding == GDIPlusBinding) return;
  if (!binding->GdipCreateFontFromDC || selectorCanvas_->Font.Name.empty()) return;
  // An em of kGDIPlusEmPixels pixels, as the outlines are made: glyph units
  // and the font's units are then the same.
  selectorCanvas_->Font.SetHeight(-kGDIPlusEmPixels);
  HDC dc = selectorCanvas_->Handle();
  GpFont* font = nullptr;
  if (!dc || binding->GdipCreateFontFromDC(dc, &font) != Ok || !font) return;
  GDIPlusFont = font;
  GDIPlusBinding = binding;
  GDIPlusFontDC = dc;
}

bool TPDFSimpleTrueTypeRasterizer::DrawGlyph(double& X, double& Y, uint8_t Mode, const std::string& Key,
                                             const TPDFMatrix& Matrix, TPDFGenericCanvas& Canvas) {
  (void)Mode;
  // Translation by (X, Y) first, then Matrix.
  const TPDFMatrix m{Matrix.A, Matrix.B, Matrix.C, Matrix.D, X * Matrix.A + Y * Matrix.C + Matrix.E,
                     X * Matrix.B + Y * Matrix.D + Matrix.F};

  // Through GDI+ on the canvas whose binding made the font. Keys of one
  // character are drawn as that byte; "CID:" and "GID:" keys as the
  // character they name, as the outlines below are.
  if (GDIPlusFont) {
    auto* pigmora = dynamic_cast<TPDFPigmora*>(&Canvas);
    if (pigmora && pigmora->Mode == TPDFPigmora::kModeGDIPlus && pigmora->GDIPlus.get() == GDIPlusBinding) {
      const int32_t ch = Key.size() == 1 ? static_cast<uint8_t>(Key[0]) : KeyCharacter(Key);
      if (ch > 0 && ch <= 0xFFFF) pigmora->DrawGlyphWithGDIPlusFont(GDIPlusFont, static_cast<char16_t>(ch), m);
      return Key.size() == 1 || ch > 0;
    }
  }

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

  const int32_t code = KeyCharacter(Key);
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
