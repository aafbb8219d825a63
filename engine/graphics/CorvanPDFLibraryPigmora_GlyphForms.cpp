// Glyph outlines kept once in GDI+ mode on a device that keeps vectors (a
// printer): each outline is handed to GDI+ once and shown wherever it
// recurs, so that the printed document holds it once.
#include <algorithm>
#include <cmath>
#include <limits>

#include "CorvanPDFLibraryGDIPlus.h"
#include "CorvanPDFLibraryPigmora.h"
#include "GdiPlusGlyphs.h"
#include "Modules.h"

namespace {

// The entries are not among those the binding resolves: they are looked up
// beside it.
using TAddPathGlyph = decltype(&GdipAddPathGlyph);
using TFillPathGlyphs = decltype(&GdipFillPathGlyphs);

template <class Fn>
Fn Entry(const TCOPLGDIPlus& binding, const char* name) {
  return binding.Module ? reinterpret_cast<Fn>(GetProcAddress(binding.Module, name)) : nullptr;
}

}  // namespace

bool TPDFPigmora::GlyphFormsUsable() {
  if (Mode != kModeGDIPlus || Graphics == nullptr || GDIPlus == nullptr || Metafile != nullptr ||
      FillPattern != nullptr)
    return false;
  if (GlyphFormsOf != Graphics) {
    // Another graphics (a layer, or a new page): its outlines are its own.
    GlyphFormsOf = Graphics;
    GlyphForms.clear();
    GlyphFormsOk = false;
    const auto fill = Entry<TFillPathGlyphs>(*GDIPlus, "GdipFillPathGlyphs");
    GpBrush* brush = nullptr;
    if (fill && GDIPlus->GdipCreateSolidFill(0xFF000000u, &brush) == Ok && brush != nullptr) {
      GlyphFormsOk = fill(Graphics, brush, nullptr, nullptr, 0) == Ok &&
                     Entry<TAddPathGlyph>(*GDIPlus, "GdipAddPathGlyph") != nullptr;
      GDIPlus->GdipDeleteBrush(brush);
    }
  }
  return GlyphFormsOk;
}

int32_t TPDFPigmora::FindGlyphForm(const std::string& Key) const {
  if (GlyphFormsOf != Graphics) return -1;
  const auto found = GlyphForms.find(Key);
  return found == GlyphForms.end() ? -1 : found->second;
}

int32_t TPDFPigmora::AddGlyphForm(const std::string& Key, const std::vector<GpPointF>& Points,
                                  const std::vector<uint8_t>& Types, const std::u16string& Text, double EmSize,
                                  double Advance) {
  if (!GlyphFormsUsable() || Points.size() != Types.size() || Points.size() > (1u << 20)) return -1;
  const auto add = Entry<TAddPathGlyph>(*GDIPlus, "GdipAddPathGlyph");
  GpPath* path = nullptr;
  const GpStatus made = Points.empty() ? GDIPlus->GdipCreatePath(FillModeWinding, &path)
                                       : GDIPlus->GdipCreatePath2(Points.data(), Types.data(),
                                                                  static_cast<INT>(Points.size()), FillModeWinding, &path);
  if (made != Ok || path == nullptr) return -1;
  UINT glyph = 0;
  const INT length = static_cast<INT>(std::min<size_t>(Text.size(), 32));
  const REAL em = std::isfinite(EmSize) && EmSize > 0 && EmSize < 1e30 ? static_cast<REAL>(EmSize) : 1;
  const REAL advance = std::isfinite(Advance) && std::fabs(Advance) <= 1000 ? static_cast<REAL>(Advance) : 0;
  const bool ok = add(Graphics, path, Text.data(), length, em, advance, &glyph) == Ok && glyph <= static_cast<UINT>(std::numeric_limits<int32_t>::max());
  GDIPlus->GdipDeletePath(path);
  if (!ok) return -1;
  GlyphForms[Key] = static_cast<int32_t>(glyph);
  return static_cast<int32_t>(glyph);
}

bool TPDFPigmora::FillGlyphForms(const std::vector<uint32_t>& Glyphs, const std::vector<GpPointF>& Origins) {
  if (!GlyphFormsUsable() || Glyphs.size() != Origins.size() ||
      Glyphs.size() > static_cast<size_t>(std::numeric_limits<INT>::max()))
    return false;
  if (Glyphs.empty()) return true;
  const auto fill = Entry<TFillPathGlyphs>(*GDIPlus, "GdipFillPathGlyphs");
  GpBrush* brush = nullptr;
  if (GDIPlus->GdipCreateSolidFill(FillARGB(), &brush) != Ok || brush == nullptr) return false;
  const bool ok = fill(Graphics, brush, Glyphs.data(), Origins.data(), static_cast<INT>(Glyphs.size())) == Ok;
  GDIPlus->GdipDeleteBrush(brush);
  return ok;
}
