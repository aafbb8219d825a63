// Glyphs of installed fonts drawn from the system's character outlines.
#include <cmath>
#include <string>
#include <unordered_map>

#include "Canvas.h"
#include "CorvanPDFLibraryExtra.h"
#include "CorvanPDFLibraryGDIPlus.h"
#include "CorvanPDFLibraryPigmora.h"
#include "CorvanPDFLibraryTTFVector.h"
#include "CorvanPDFLibraryTrueTypeParser.h"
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

struct TPDFSimpleTrueTypeRasterizer::TVerticalForms {
  std::unordered_map<uint32_t, uint16_t> Glyphs;  // character -> glyph
  std::unordered_map<uint16_t, uint16_t> Forms;   // glyph -> its vertical form
};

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

// The ordinary character of a vertical presentation form (the fullwidth
// one where there is one, whose vertical form a CJK face carries); 0 for
// other characters.
int32_t OrdinaryOfVerticalForm(int32_t Character) {
  static constexpr char16_t kVerticalForms[] = {
      // U+FE10 .. U+FE19
      u'\uFF0C', u'\u3001', u'\u3002', u'\uFF1A', u'\uFF1B', u'\uFF01', u'\uFF1F', u'\u3016', u'\u3017',
      u'\u2026',
  };
  static constexpr char16_t kCompatibilityForms[] = {
      // U+FE30 .. U+FE48
      u'\u2025', u'\u2014', u'\u2013', u'\uFF3F', u'\uFF3F', u'\uFF08', u'\uFF09', u'\uFF5B', u'\uFF5D',
      u'\u3014', u'\u3015', u'\u3010', u'\u3011', u'\u300A', u'\u300B', u'\u3008', u'\u3009', u'\u300C',
      u'\u300D', u'\u300E', u'\u300F', 0, 0, u'\uFF3B', u'\uFF3D',
  };
  if (Character >= 0xFE10 && Character <= 0xFE19) return kVerticalForms[Character - 0xFE10];
  if (Character >= 0xFE30 && Character <= 0xFE48) return kCompatibilityForms[Character - 0xFE30];
  return 0;
}

}  // namespace

int32_t TPDFSimpleTrueTypeRasterizer::VerticalGlyph(int32_t Character) {
  if (!Vertical || Character <= 0) return -1;
  if (!verticalForms_) {
    verticalForms_ = std::make_unique<TVerticalForms>();
    TPDFTrueTypeParser face;
    selectorCanvas_->Lock();
    const TPDFInstalledFaceBytes bytes = SelectedFaceBytes(selectorCanvas_->Handle());
    selectorCanvas_->Unlock();
    face.BaseOffset = bytes.BaseOffset;
    // A face that cannot be read keeps its characters as they are.
    try {
      face.LoadFromBytes(bytes.Keeper, bytes.Data, bytes.Size);
    } catch (const std::exception&) {
      return -1;
    }
    if (const TPDFTTEncodingRecord* unicode = face.EncodingRecordAt(face.FindUnicodeRecord())) {
      for (size_t i = 0; i < unicode->Codes.size() && i < unicode->GlyphIDs.size(); ++i)
        if (unicode->GlyphIDs[i] != 0) verticalForms_->Glyphs.emplace(unicode->Codes[i], unicode->GlyphIDs[i]);
    }
    verticalForms_->Forms = std::move(face.VerticalForms);
  }
  const TVerticalForms& forms = *verticalForms_;
  auto glyph = forms.Glyphs.find(static_cast<uint32_t>(Character));
  const bool own = glyph != forms.Glyphs.end();
  // A presentation form the face lacks: its ordinary character, turned.
  if (!own) {
    const int32_t ordinary = OrdinaryOfVerticalForm(Character);
    if (ordinary == 0) return -1;
    glyph = forms.Glyphs.find(static_cast<uint32_t>(ordinary));
  }
  if (glyph == forms.Glyphs.end()) return -1;
  const auto form = forms.Forms.find(glyph->second);
  if (form != forms.Forms.end()) return form->second;
  return own ? -1 : glyph->second;
}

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
      // (A character turned for a vertical line is drawn as an outline.)
      if (VerticalGlyph(ch) < 0) {
        if (ch > 0 && ch <= 0xFFFF) pigmora->DrawGlyphWithGDIPlusFont(GDIPlusFont, static_cast<char16_t>(ch), m);
        return Key.size() == 1 || ch > 0;
      }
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
  if (const int32_t glyph = VerticalGlyph(code); glyph >= 0)
    converter.GetOutline(glyph, true);
  else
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
