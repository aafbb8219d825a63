// Glyph outlines kept once as the glyphs of a cairo user font of the
// graphics, shown as text of that font: a document written from the
// drawing holds each outline once, as a glyph of a Type 3 font.
#include "GdiPlusGlyphs.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "GdiPlusObjects.h"
#include "Rtl.h"

namespace {

// The most glyphs one graphics keeps.
constexpr size_t kMaxGlyphs = size_t{1} << 20;

// The outlines of a graphics' font, in ems of their own size relative to
// each glyph's origin. They live as long as the font face, which the
// recordings that show its glyphs keep.
struct TGlyphOutlines {
  std::vector<GpPath> Paths;
  // Each glyph's em in device pixels: the size it is shown at; and its
  // advance in ems.
  std::vector<double> Ems;
  std::vector<double> Advances;
  // The text each glyph stands for, in UTF-8.
  std::vector<std::string> Texts;
};

// The most UTF-16 units of text one glyph stands for.
constexpr INT kMaxGlyphText = 32;

// UTF-16 as UTF-8 (a lone surrogate becomes U+FFFD), NULs left out.
std::string Utf8Of(const WCHAR* text, INT length) {
  std::string out = Utf16ToUtf8(std::u16string(text, static_cast<size_t>(length)));
  std::erase(out, '\0');
  return out;
}

const cairo_user_data_key_t kOutlinesKey{};

TGlyphOutlines* OutlinesOf(cairo_font_face_t* face) {
  return static_cast<TGlyphOutlines*>(cairo_font_face_get_user_data(face, &kOutlinesKey));
}

cairo_status_t RenderGlyph(cairo_scaled_font_t* font, unsigned long glyph, cairo_t* cr, cairo_text_extents_t* extents) {
  const TGlyphOutlines* outlines = OutlinesOf(cairo_scaled_font_get_font_face(font));
  if (!outlines || glyph >= outlines->Paths.size()) return CAIRO_STATUS_SUCCESS;
  const GpPath& path = outlines->Paths[glyph];
  // Every glyph is shown at its own origin, so its advance moves nothing;
  // a document written from the drawing gives it as the glyph's width, from
  // which a reader of the text takes the characters' boxes and spacing.
  extents->x_advance = outlines->Advances[glyph];
  extents->y_advance = 0;
  AppendPath(cr, path);
  cairo_set_fill_rule(cr, FillRuleOf(path.fillMode));
  cairo_fill(cr);
  return CAIRO_STATUS_SUCCESS;
}

// The reach of the font's glyphs around their origins, in device pixels:
// cairo bounds what a run of glyphs may paint by it before it knows the
// glyphs' own extents, so it must hold every outline (a glyph as large as
// the largest sheet at the highest resolution).
constexpr double kGlyphReach = 1 << 18;

cairo_status_t InitFont(cairo_scaled_font_t*, cairo_t*, cairo_font_extents_t* extents) {
  extents->ascent = kGlyphReach;
  extents->descent = kGlyphReach;
  extents->height = 2 * kGlyphReach;
  extents->max_x_advance = kGlyphReach;
  extents->max_y_advance = kGlyphReach;
  return CAIRO_STATUS_SUCCESS;
}

// The graphics' font face, made on first use; null when it cannot be.
cairo_font_face_t* GlyphFace(GpGraphics& g) {
  if (g.glyphFace) return g.glyphFace;
  cairo_font_face_t* face = cairo_user_font_face_create();
  auto outlines = std::make_unique<TGlyphOutlines>();
  if (cairo_font_face_status(face) != CAIRO_STATUS_SUCCESS ||
      cairo_font_face_set_user_data(face, &kOutlinesKey, outlines.get(),
                                    [](void* p) { delete static_cast<TGlyphOutlines*>(p); }) != CAIRO_STATUS_SUCCESS) {
    cairo_font_face_destroy(face);
    return nullptr;
  }
  outlines.release();
  cairo_user_font_face_set_init_func(face, InitFont);
  cairo_user_font_face_set_render_glyph_func(face, RenderGlyph);
  g.glyphFace = face;
  return face;
}

bool Usable(const GpGraphics& g) { return g.vector && !g.recorder && !g.image; }

}  // namespace

GpStatus GdipAddPathGlyph(GpGraphics* g, const GpPath* path, const WCHAR* text, INT length, REAL emSize,
                          REAL advance, UINT* glyph) {
  GDIP_CHECK(g && path && glyph && length >= 0 && (text || length == 0));
  if (!std::isfinite(emSize) || emSize <= 0 || !std::isfinite(advance) || std::fabs(advance) > 1000)
    return InvalidParameter;
  if (!Usable(*g)) return NotImplemented;
  for (const GpPointF& p : path->points)
    if (!std::isfinite(p.X) || !std::isfinite(p.Y)) return InvalidParameter;
  return Guarded([&] {
    cairo_font_face_t* face = GlyphFace(*g);
    if (!face) return OutOfMemory;
    TGlyphOutlines& outlines = *OutlinesOf(face);
    if (outlines.Paths.size() >= kMaxGlyphs) return ValueOverflow;
    // Kept in ems of a size in device pixels: the page unit may change
    // before the glyph is shown again.
    const double scale = PageScale(*g);
    const double em = emSize * scale;
    if (!std::isfinite(em) || em <= 0) return InvalidParameter;
    GpPath device = *path;
    for (GpPointF& p : device.points)
      p = GpPointF{static_cast<REAL>(p.X * scale / em), static_cast<REAL>(p.Y * scale / em)};
    outlines.Paths.push_back(std::move(device));
    outlines.Ems.push_back(em);
    outlines.Advances.push_back(advance);
    outlines.Texts.push_back(text ? Utf8Of(text, std::min(length, kMaxGlyphText)) : std::string());
    *glyph = static_cast<UINT>(outlines.Paths.size() - 1);
    return Ok;
  });
}

GpStatus GdipFillPathGlyphs(GpGraphics* g, const GpBrush* brush, const UINT* glyphs, const GpPointF* origins,
                            INT count) {
  GDIP_CHECK(g && brush && count >= 0 && (count == 0 || (glyphs && origins)));
  if (!Usable(*g)) return NotImplemented;
  if (count == 0) return Ok;
  if (brush->kind != BrushKind::Solid || g->compositing != CompositingModeSourceOver) return InvalidParameter;
  cairo_font_face_t* face = g->glyphFace;
  if (!face) return InvalidParameter;
  const TGlyphOutlines& outlines = *OutlinesOf(face);
  const size_t known = outlines.Paths.size();
  for (INT i = 0; i < count; ++i)
    if (glyphs[i] >= known || !std::isfinite(origins[i].X) || !std::isfinite(origins[i].Y)) return InvalidParameter;
  return Guarded([&] {
    PrepareGraphics(*g);
    cairo_t* cr = g->cr;
    if (!SetBrushSource(cr, *brush)) return InvalidParameter;
    // The glyphs' origins through the device matrix; their outlines are
    // in ems of a size in device pixels.
    const cairo_matrix_t device = DeviceMatrix(*g);
    cairo_identity_matrix(cr);
    cairo_set_font_face(cr, face);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_set_font_options(cr, options);
    cairo_font_options_destroy(options);
    std::vector<cairo_glyph_t> shown(static_cast<size_t>(count));
    TDeviceBox box{INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (INT i = 0; i < count; ++i) {
      double x = origins[i].X, y = origins[i].Y;
      cairo_matrix_transform_point(&device, &x, &y);
      shown[static_cast<size_t>(i)] = cairo_glyph_t{glyphs[i], x, y};
      box.x1 = std::min(box.x1, x), box.y1 = std::min(box.y1, y);
      box.x2 = std::max(box.x2, x), box.y2 = std::max(box.y2, y);
    }
    // Each stretch of glyphs of one size at that font size, each glyph with
    // the text it stands for as a cluster of its own, so that a document
    // written from the drawing maps its glyphs to their text.
    std::string text;
    std::vector<cairo_text_cluster_t> clusters;
    for (INT first = 0; first < count;) {
      const double em = outlines.Ems[glyphs[first]];
      INT last = first + 1;
      while (last < count && outlines.Ems[glyphs[last]] == em) ++last;
      cairo_matrix_t size;
      cairo_matrix_init_scale(&size, em, em);
      cairo_set_font_matrix(cr, &size);
      text.clear();
      clusters.clear();
      for (INT i = first; i < last; ++i) {
        const std::string& t = outlines.Texts[glyphs[i]];
        text += t;
        clusters.push_back(cairo_text_cluster_t{static_cast<int>(t.size()), 1});
      }
      if (text.empty() || text.size() > static_cast<size_t>(std::numeric_limits<int>::max()))
        cairo_show_glyphs(cr, shown.data() + first, last - first);
      else
        cairo_show_text_glyphs(cr, text.data(), static_cast<int>(text.size()), shown.data() + first, last - first,
                               clusters.data(), static_cast<int>(clusters.size()), cairo_text_cluster_flags_t{});
      first = last;
    }
    FinishGraphics(*g, box);
    return cairo_status(cr) == CAIRO_STATUS_SUCCESS ? Ok : GenericError;
  });
}
