// Fonts from a device context's logical font and text drawn from glyph
// positions, with installed faces opened through FreeType and drawn by
// cairo.
#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <cmath>
#include <map>
#include <mutex>

#include "DeviceContext.h"
#include "Fonts.h"
#include "GdiPlusObjects.h"

struct InstalledFontFace {
  FT_Face ft = nullptr;
  cairo_font_face_t* cairo = nullptr;
  bool symbol = false;  // has a symbol character map (characters at U+F020 to U+F0FF)
};

namespace {

// The most glyphs one call draws.
constexpr INT kMaxDriverGlyphs = 1 << 16;

// Faces by file and index, and the fonts made from device contexts. GDI+
// has no entry point here to delete a font, so fonts live as long as the
// library; faces are shared between fonts.
struct FontStore {
  std::mutex lock;
  FT_Library library = nullptr;
  std::map<std::pair<std::string, INT>, std::unique_ptr<InstalledFontFace>> faces;
  std::vector<std::unique_ptr<GpFont>> fonts;
  ~FontStore() {
    // cairo frees each FreeType face with its font face.
    for (auto& [key, face] : faces) cairo_font_face_destroy(face->cairo);
  }
};

FontStore& Store() {
  static FontStore store;
  return store;
}

const cairo_user_data_key_t kFaceKey{};

void DoneFace(void* face) { FT_Done_Face(static_cast<FT_Face>(face)); }

InstalledFontFace* OpenFace(FontStore& store, const TInstalledFace& installed) {
  const auto key = std::make_pair(installed.FileName, installed.Index);
  if (auto it = store.faces.find(key); it != store.faces.end()) return it->second.get();
  if (!store.library && FT_Init_FreeType(&store.library) != 0) return nullptr;
  FT_Face ft = nullptr;
  if (FT_New_Face(store.library, installed.FileName.c_str(), installed.Index, &ft) != 0) return nullptr;
  if (!FT_IS_SCALABLE(ft)) {
    FT_Done_Face(ft);
    return nullptr;
  }
  auto face = std::make_unique<InstalledFontFace>();
  face->ft = ft;
  for (FT_Int i = 0; i < ft->num_charmaps; ++i)
    if (ft->charmaps[i]->encoding == FT_ENCODING_MS_SYMBOL) face->symbol = true;
  face->cairo = cairo_ft_font_face_create_for_ft_face(ft, 0);
  if (cairo_font_face_status(face->cairo) != CAIRO_STATUS_SUCCESS ||
      cairo_font_face_set_user_data(face->cairo, &kFaceKey, ft, DoneFace) != CAIRO_STATUS_SUCCESS) {
    cairo_font_face_destroy(face->cairo);
    FT_Done_Face(ft);
    return nullptr;
  }
  InstalledFontFace* result = face.get();
  store.faces.emplace(key, std::move(face));
  return result;
}

// The em height in pixels of a logical font: a negative height is the em
// height itself, a positive one the height of the character cell (ascent
// plus descent), and 0 a default of 12 points.
double EmPixels(const LOGFONTW& lf, const InstalledFontFace& face, INT dpi) {
  if (lf.lfHeight < 0) return -static_cast<double>(lf.lfHeight);
  if (lf.lfHeight == 0) return 12.0 * (dpi > 0 ? dpi : 96) / 72.0;
  double cell = static_cast<double>(face.ft->ascender) - face.ft->descender;
  if (const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face.ft, FT_SFNT_OS2));
      os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0)
    cell = static_cast<double>(os2->usWinAscent) + os2->usWinDescent;
  if (!(cell > 0)) return lf.lfHeight;
  return lf.lfHeight * static_cast<double>(face.ft->units_per_EM) / cell;
}

FT_UInt GlyphOf(const InstalledFontFace& face, UINT16 code, bool cmapLookup) {
  if (!cmapLookup) return code;
  FT_UInt glyph = FT_Get_Char_Index(face.ft, code);
  // Symbol faces keep their characters at U+F000 plus the code.
  if (glyph == 0 && face.symbol && code < 0x100) glyph = FT_Get_Char_Index(face.ft, 0xF000u + code);
  return glyph;
}

}  // namespace

GpStatus GdipCreateFontFromDC(HDC hdc, GpFont** font) {
  GDIP_CHECK(hdc && font);
  const TGdiFont* logical = SelectedFont(hdc);
  // The device context's default font is not a TrueType face.
  if (!logical) return NotTrueTypeFont;
  return Guarded([&] {
    const LOGFONTW& lf = logical->LogFont;
    std::u16string name;
    for (INT i = 0; i < LF_FACESIZE && lf.lfFaceName[i]; ++i) name += lf.lfFaceName[i];
    const bool bold = lf.lfWeight >= FW_SEMIBOLD, italic = lf.lfItalic != 0;
    TInstalledFace installed;
    if (!FindInstalledFace(name, bold, italic, installed)) return FontFamilyNotFound;
    FontStore& store = Store();
    std::lock_guard<std::mutex> guard(store.lock);
    InstalledFontFace* face = OpenFace(store, installed);
    if (!face) return FontFamilyNotFound;
    const double em = EmPixels(lf, *face, hdc->LogPixelsY);
    if (!std::isfinite(em) || em <= 0 || em > 1e5) return InvalidParameter;
    auto result = std::make_unique<GpFont>();
    result->family = installed.Family;
    result->emSize = static_cast<REAL>(em);
    result->bold = bold;
    result->italic = italic;
    result->face = face;
    *font = result.get();
    store.fonts.push_back(std::move(result));
    return Ok;
  });
}

GpStatus GdipDrawDriverString(GpGraphics* g, const UINT16* text, INT length, const GpFont* font, const GpBrush* brush,
                              const PointF* positions, INT flags, const GpMatrix* matrix) {
  GDIP_CHECK(g && text && font && font->face && brush && positions);
  if (length == -1) {
    length = 0;
    while (length <= kMaxDriverGlyphs && text[length]) ++length;
  }
  if (length < 0 || length > kMaxDriverGlyphs) return InvalidParameter;
  if (flags & ~(DriverStringOptionsCmapLookup | DriverStringOptionsVertical | DriverStringOptionsRealizedAdvance |
                DriverStringOptionsLimitSubpixel))
    return InvalidParameter;
  if (flags & DriverStringOptionsVertical) return NotImplemented;
  if (length == 0) return Ok;
  const bool realized = flags & DriverStringOptionsRealizedAdvance;
  const INT positionCount = realized ? 1 : length;
  for (INT i = 0; i < positionCount; ++i)
    if (!std::isfinite(positions[i].X) || !std::isfinite(positions[i].Y)) return InvalidParameter;
  if (matrix) {
    const double values[6] = {matrix->m11, matrix->m12, matrix->m21, matrix->m22, matrix->dx, matrix->dy};
    for (double v : values)
      if (!std::isfinite(v)) return InvalidParameter;
  }
  return Guarded([&] {
    PrepareGraphics(*g);
    cairo_t* cr = g->cr;
    if (matrix) {
      cairo_matrix_t m;
      cairo_matrix_init(&m, matrix->m11, matrix->m12, matrix->m21, matrix->m22, matrix->dx, matrix->dy);
      if (cairo_matrix_invert(&m) != CAIRO_STATUS_SUCCESS) return Ok;  // a singular transform shows nothing
      cairo_matrix_init(&m, matrix->m11, matrix->m12, matrix->m21, matrix->m22, matrix->dx, matrix->dy);
      cairo_transform(cr, &m);
    }
    cairo_set_font_face(cr, font->face->cairo);
    cairo_set_font_size(cr, font->emSize);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(options, cairo_get_antialias(cr));
    cairo_set_font_options(cr, options);
    cairo_font_options_destroy(options);
    std::vector<cairo_glyph_t> glyphs(static_cast<size_t>(length));
    double x = positions[0].X, y = positions[0].Y;
    cairo_scaled_font_t* scaled = cairo_get_scaled_font(cr);
    for (INT i = 0; i < length; ++i) {
      cairo_glyph_t& glyph = glyphs[i];
      glyph.index = GlyphOf(*font->face, text[i], flags & DriverStringOptionsCmapLookup);
      if (!realized) x = positions[i].X, y = positions[i].Y;
      glyph.x = x;
      glyph.y = y;
      if (realized) {
        cairo_text_extents_t advance;
        cairo_scaled_font_glyph_extents(scaled, &glyph, 1, &advance);
        x += advance.x_advance;
        y += advance.y_advance;
      }
    }
    // The glyphs' ink in device pixels, for the bitmap write-back; cairo
    // measures it from the first glyph's origin.
    cairo_text_extents_t ink;
    cairo_glyph_extents(cr, glyphs.data(), length, &ink);
    const double left = glyphs[0].x + ink.x_bearing, top = glyphs[0].y + ink.y_bearing;
    double xs[4] = {left - 1, left + ink.width + 1, left - 1, left + ink.width + 1};
    double ys[4] = {top - 1, top - 1, top + ink.height + 1, top + ink.height + 1};
    for (int i = 0; i < 4; ++i) cairo_user_to_device(cr, &xs[i], &ys[i]);
    if (!SetBrushSource(cr, *brush)) return InvalidParameter;
    cairo_show_glyphs(cr, glyphs.data(), length);
    FinishGraphics(*g, *std::min_element(xs, xs + 4), *std::min_element(ys, ys + 4), *std::max_element(xs, xs + 4),
                   *std::max_element(ys, ys + 4));
    return Ok;
  });
}
