// Fonts from a device context's logical font or from a private
// collection's family, and text drawn from glyph positions, with the faces
// opened through FreeType and drawn by cairo.
#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>

#include "DeviceContext.h"
#include "Fonts.h"
#include "GdiPlusObjects.h"
#include "Rtl.h"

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

bool HasSymbolMap(FT_Face ft) {
  for (FT_Int i = 0; i < ft->num_charmaps; ++i)
    if (ft->charmaps[i]->encoding == FT_ENCODING_MS_SYMBOL) return true;
  return false;
}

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
  face->symbol = HasSymbolMap(ft);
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

// A face added from memory: a copy of the font data (shared by the faces
// of one file) and a FreeType library of its own, so that it may be freed
// on whichever thread drops the last drawing that uses it. cairo frees it
// with its font face.
struct MemoryFace {
  FT_Library library = nullptr;
  FT_Face ft = nullptr;
  std::shared_ptr<const std::vector<FT_Byte>> data;
  ~MemoryFace() {
    if (ft) FT_Done_Face(ft);
    if (library) FT_Done_FreeType(library);
  }
};

const cairo_user_data_key_t kMemoryFaceKey{};

// The most faces one font file adds, and the largest file.
constexpr FT_Long kMaxMemoryFaces = 64;
constexpr INT kMaxMemoryFont = 64 << 20;

// Face index of the font data, and the number of faces the data holds;
// null when FreeType cannot read it or it is not scalable.
std::shared_ptr<InstalledFontFace> OpenMemoryFace(const std::shared_ptr<const std::vector<FT_Byte>>& data,
                                                  FT_Long index, FT_Long& count) {
  auto owned = std::make_unique<MemoryFace>();
  owned->data = data;
  if (FT_Init_FreeType(&owned->library) != 0) return nullptr;
  if (FT_New_Memory_Face(owned->library, data->data(), static_cast<FT_Long>(data->size()), index, &owned->ft) != 0)
    return nullptr;
  count = owned->ft->num_faces;
  if (!FT_IS_SCALABLE(owned->ft)) return nullptr;
  cairo_font_face_t* cairo = cairo_ft_font_face_create_for_ft_face(owned->ft, 0);
  if (cairo_font_face_status(cairo) != CAIRO_STATUS_SUCCESS ||
      cairo_font_face_set_user_data(cairo, &kMemoryFaceKey, owned.get(),
                                    [](void* p) { delete static_cast<MemoryFace*>(p); }) != CAIRO_STATUS_SUCCESS) {
    cairo_font_face_destroy(cairo);
    return nullptr;
  }
  const FT_Face ft = owned.release()->ft;
  auto* face = new InstalledFontFace{ft, cairo, HasSymbolMap(ft)};
  return std::shared_ptr<InstalledFontFace>(face, [](InstalledFontFace* f) {
    cairo_font_face_destroy(f->cairo);
    delete f;
  });
}

std::u16string FamilyName(FT_Face ft) {
  std::u16string name;
  for (const char* c = ft->family_name ? ft->family_name : ""; *c && name.size() < LF_FACESIZE - 1; ++c)
    name += static_cast<char16_t>(static_cast<unsigned char>(*c));
  return name;
}

// The text a glyph's name spells by the usual conventions: uniXXXX (one
// or more groups of four hexadecimal digits) and uXXXX to uXXXXXX for
// characters, parts joined by underscores, a suffix after a full stop
// left out. Empty for any other name.
std::string TextOfGlyphName(const char* name) {
  std::u16string text;
  const char* end = std::strchr(name, '.');
  if (!end) end = name + std::strlen(name);
  const auto hex = [](const char* from, size_t digits, uint32_t& value) {
    value = 0;
    for (size_t i = 0; i < digits; ++i) {
      const char c = from[i];
      if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
      value = value * 16 + static_cast<uint32_t>(c <= '9' ? c - '0' : c - 'A' + 10);
    }
    return true;
  };
  const auto add = [&](uint32_t c) {
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return false;
    if (c >= 0x10000) {
      text += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      text += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      text += static_cast<char16_t>(c);
    }
    return true;
  };
  for (const char* part = name; part < end;) {
    const char* stop = std::find(part, end, '_');
    const size_t size = static_cast<size_t>(stop - part);
    uint32_t c = 0;
    if (size > 3 && std::strncmp(part, "uni", 3) == 0 && (size - 3) % 4 == 0) {
      for (size_t at = 3; at < size; at += 4)
        if (!hex(part + at, 4, c) || !add(c)) return {};
    } else if (size >= 5 && size <= 7 && part[0] == 'u') {
      if (!hex(part + 1, size - 1, c) || !add(c)) return {};
    } else {
      return {};
    }
    part = stop == end ? end : stop + 1;
  }
  return Utf16ToUtf8(text);
}

// The text each glyph of the run stands for, by the glyph names of the
// face, and the clusters pairing each glyph with its text; false when no
// glyph stands for any.
bool GlyphTexts(cairo_scaled_font_t* scaled, const std::vector<cairo_glyph_t>& glyphs, std::string& text,
                std::vector<cairo_text_cluster_t>& clusters) {
  FT_Face ft = cairo_ft_scaled_font_lock_face(scaled);
  if (!ft) return false;
  if (FT_HAS_GLYPH_NAMES(ft)) {
    char name[128];
    for (const cairo_glyph_t& glyph : glyphs) {
      std::string part;
      if (FT_Get_Glyph_Name(ft, static_cast<FT_UInt>(glyph.index), name, sizeof name) == 0)
        part = TextOfGlyphName(name);
      text += part;
      clusters.push_back(cairo_text_cluster_t{static_cast<int>(part.size()), 1});
    }
  }
  cairo_ft_scaled_font_unlock_face(scaled);
  return !text.empty();
}

}  // namespace

GpStatus GdipNewPrivateFontCollection(GpFontCollection** collection) {
  GDIP_CHECK(collection);
  return Guarded([&] {
    *collection = new GpFontCollection;
    return Ok;
  });
}

GpStatus GdipDeletePrivateFontCollection(GpFontCollection** collection) {
  GDIP_CHECK(collection);
  delete *collection;
  *collection = nullptr;
  return Ok;
}

GpStatus GdipPrivateAddMemoryFont(GpFontCollection* collection, const void* memory, INT length) {
  GDIP_CHECK(collection && memory && length > 0);
  if (length > kMaxMemoryFont) return OutOfMemory;
  return Guarded([&] {
    const auto* bytes = static_cast<const FT_Byte*>(memory);
    const auto data = std::make_shared<const std::vector<FT_Byte>>(bytes, bytes + length);
    std::vector<std::shared_ptr<InstalledFontFace>> faces;
    FT_Long count = 1;
    for (FT_Long index = 0; index < std::min(count, kMaxMemoryFaces); ++index) {
      auto face = OpenMemoryFace(data, index, count);
      if (!face) return index == 0 ? FileNotFound : Ok;
      faces.push_back(std::move(face));
    }
    for (auto& face : faces) {
      const std::u16string name = FamilyName(face->ft);
      auto family = std::find_if(collection->families.begin(), collection->families.end(),
                                 [&](const auto& f) { return f->name == name; });
      if (family == collection->families.end())
        family = collection->families.insert(family, std::make_unique<GpFontFamily>(GpFontFamily{name, {}}));
      (*family)->faces.push_back(std::move(face));
    }
    return Ok;
  });
}

GpStatus GdipGetFontCollectionFamilyCount(GpFontCollection* collection, INT* numFound) {
  GDIP_CHECK(collection && numFound);
  *numFound = static_cast<INT>(collection->families.size());
  return Ok;
}

GpStatus GdipGetFontCollectionFamilyList(GpFontCollection* collection, INT numSought, GpFontFamily* families[],
                                         INT* numFound) {
  GDIP_CHECK(collection && families && numFound && numSought >= 0);
  const INT found = std::min(numSought, static_cast<INT>(collection->families.size()));
  for (INT i = 0; i < found; ++i) families[i] = collection->families[static_cast<size_t>(i)].get();
  *numFound = found;
  return Ok;
}

GpStatus GdipGetFamilyName(const GpFontFamily* family, WCHAR name[LF_FACESIZE], WORD) {
  GDIP_CHECK(family && name);
  const size_t size = std::min<size_t>(family->name.size(), LF_FACESIZE - 1);
  std::copy_n(family->name.begin(), size, name);
  name[size] = 0;
  return Ok;
}

GpStatus GdipCreateFont(const GpFontFamily* family, REAL emSize, INT style, GpUnit unit, GpFont** font) {
  GDIP_CHECK(family && font && std::isfinite(emSize) && emSize > 0 && emSize <= 1e6);
  if (style & ~(FontStyleBold | FontStyleItalic) || (unit != UnitWorld && unit != UnitPixel)) return NotImplemented;
  const bool bold = style & FontStyleBold, italic = style & FontStyleItalic;
  const auto face = std::find_if(family->faces.begin(), family->faces.end(), [&](const auto& f) {
    return ((f->ft->style_flags & FT_STYLE_FLAG_BOLD) != 0) == bold &&
           ((f->ft->style_flags & FT_STYLE_FLAG_ITALIC) != 0) == italic;
  });
  if (face == family->faces.end()) return FontStyleNotFound;
  return Guarded([&] {
    auto result = std::make_unique<GpFont>();
    result->family = Utf16ToUtf8(family->name);
    result->emSize = emSize;
    result->unit = unit;
    result->bold = bold;
    result->italic = italic;
    result->face = face->get();
    result->owner = *face;
    result->created = true;
    *font = result.release();
    return Ok;
  });
}

GpStatus GdipDeleteFont(GpFont* font) {
  GDIP_CHECK(font);
  // A font made from a device context stays with the library.
  if (font->created) delete font;
  return Ok;
}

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
    // A size in pixels is one in device pixels, the page unit apart.
    cairo_set_font_size(cr, font->unit == UnitWorld ? font->emSize : font->emSize / PageScale(*g));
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
    if (!SetBrushSource(cr, *brush)) return InvalidParameter;
    // Glyph indices on a device that keeps vectors carry the text their
    // names spell, so that a document written from the drawing maps each
    // glyph to its text.
    std::string names;
    std::vector<cairo_text_cluster_t> clusters;
    if (g->vector && !(flags & DriverStringOptionsCmapLookup) && GlyphTexts(scaled, glyphs, names, clusters) &&
        names.size() <= static_cast<size_t>(std::numeric_limits<int>::max()))
      cairo_show_text_glyphs(cr, names.data(), static_cast<int>(names.size()), glyphs.data(), length,
                             clusters.data(), static_cast<int>(clusters.size()), cairo_text_cluster_flags_t{});
    else
      cairo_show_glyphs(cr, glyphs.data(), length);
    FinishGraphics(*g);
    return Ok;
  });
}
