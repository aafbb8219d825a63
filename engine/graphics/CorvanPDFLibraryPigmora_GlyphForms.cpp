// Glyph outlines kept once in GDI+ mode on a device that keeps vectors (a
// printer): the outlines first kept in a run become the glyphs of a font
// program made in memory, which GDI+ takes into a private font collection;
// every use of an outline is a glyph of that font drawn by its index, so
// that the printed document holds each outline once, in a font, and maps
// it to the text it stands for (its glyph name spells it).
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "CorvanPDFLibraryGDIPlus.h"
#include "CorvanPDFLibraryPigmora.h"
#include "Modules.h"

namespace {

// The most outlines one graphics keeps.
constexpr size_t kMaxGlyphForms = size_t{1} << 20;
// The most glyphs one driver-string call draws.
constexpr size_t kMaxGlyphsPerCall = size_t{1} << 15;

template <class Fn>
void Entry(const TCOPLGDIPlus& binding, const char* name, Fn& fn) {
  fn = binding.Module ? reinterpret_cast<Fn>(GetProcAddress(binding.Module, name)) : nullptr;
}

}  // namespace

bool TPDFPigmora::GlyphFormsUsable() {
  if (Mode != kModeGDIPlus || Graphics == nullptr || GDIPlus == nullptr || Metafile != nullptr ||
      FillPattern != nullptr || !TargetKeepsVectors || !Layers.empty())
    return false;
  if (GlyphFormsOf != Graphics) {
    // Another graphics (a new page): its outlines are its own.
    ReleaseGlyphForms();
    GlyphFormsOf = Graphics;
    TGlyphFontCalls& c = GlyphFontCalls;
    Entry(*GDIPlus, "GdipNewPrivateFontCollection", c.NewCollection);
    Entry(*GDIPlus, "GdipDeletePrivateFontCollection", c.DeleteCollection);
    Entry(*GDIPlus, "GdipPrivateAddMemoryFont", c.AddMemoryFont);
    Entry(*GDIPlus, "GdipGetFontCollectionFamilyList", c.FamilyList);
    Entry(*GDIPlus, "GdipCreateFont", c.CreateFont);
    Entry(*GDIPlus, "GdipDeleteFont", c.DeleteFont);
    GlyphFormsOk = c.NewCollection && c.DeleteCollection && c.AddMemoryFont && c.FamilyList && c.CreateFont &&
                   c.DeleteFont && GDIPlus->GdipDrawDriverString;
  }
  return GlyphFormsOk;
}

void TPDFPigmora::ReleaseGlyphForms() {
  const TGlyphFontCalls& c = GlyphFontCalls;
  for (TGlyphFormFont& font : GlyphFormFonts) {
    for (const auto& [em, size] : font.Sizes) c.DeleteFont(size);
    c.DeleteCollection(&font.Collection);
  }
  GlyphFormsOf = nullptr;
  GlyphFormsOk = false;
  GlyphForms.clear();
  GlyphFormList.clear();
  GlyphFormFonts.clear();
  PendingGlyphForms.clear();
}

int32_t TPDFPigmora::FindGlyphForm(const std::string& Key) const {
  if (GlyphFormsOf != Graphics) return -1;
  const auto found = GlyphForms.find(Key);
  return found == GlyphForms.end() ? -1 : found->second;
}

int32_t TPDFPigmora::AddGlyphForm(const std::string& Key, const std::vector<GpPointF>& Points,
                                  const std::vector<uint8_t>& Types, const std::u16string& Text, double EmSize,
                                  double Advance) {
  if (!GlyphFormsUsable() || GlyphFormList.size() >= kMaxGlyphForms || !std::isfinite(EmSize) || EmSize <= 0 ||
      EmSize > 1e6)
    return -1;
  // Kept in ems, so that it may be shown at its size by a font of any.
  TGlyphForm form;
  form.Em = EmSize;
  form.Outline.Types = Types;
  form.Outline.Points.reserve(Points.size());
  for (const GpPointF& p : Points)
    form.Outline.Points.push_back(
        GpPointF{static_cast<REAL>(p.X / EmSize), static_cast<REAL>(p.Y / EmSize)});
  // An outline that a font cannot hold (too many points, too far from its
  // origin) is drawn as a path instead.
  if (!GlyphFontOutlineFits(form.Outline.Points, form.Outline.Types)) return -1;
  form.Outline.Text = Text;
  form.Outline.Advance = std::isfinite(Advance) && std::fabs(Advance) <= 1000 ? Advance : 0;
  const auto number = static_cast<int32_t>(GlyphFormList.size());
  GlyphFormList.push_back(std::move(form));
  PendingGlyphForms.push_back(number);
  GlyphForms[Key] = number;
  return number;
}

// The outlines waiting for a font become glyphs of fonts of as many of
// them as a program holds.
void TPDFPigmora::MakeGlyphFormFonts() {
  size_t first = 0;
  while (first < PendingGlyphForms.size()) {
    size_t last = first, points = 0;
    while (last < PendingGlyphForms.size() && last - first < kGlyphFontMaxGlyphs) {
      const size_t more = GlyphFormList[static_cast<size_t>(PendingGlyphForms[last])].Outline.Points.size();
      if (points + more > kGlyphFontMaxProgramPoints) break;
      points += more;
      ++last;
    }
    if (MakeGlyphFormFont(first, last))
      for (size_t i = first; i < last; ++i) GlyphFormList[static_cast<size_t>(PendingGlyphForms[i])].Outline = {};
    first = last;
  }
  PendingGlyphForms.clear();
}

bool TPDFPigmora::MakeGlyphFormFont(size_t First, size_t Last) {
  std::vector<TGlyphFontGlyph> glyphs;
  for (size_t i = First; i < Last; ++i) glyphs.push_back(GlyphFormList[static_cast<size_t>(PendingGlyphForms[i])].Outline);
  const std::string program = BuildGlyphFont(glyphs, "CorvanGlyphs" + std::to_string(++GlyphFontSerial));
  if (program.empty() || program.size() > static_cast<size_t>(std::numeric_limits<INT>::max())) return false;
  const TGlyphFontCalls& c = GlyphFontCalls;
  TGlyphFormFont font;
  GpFontFamily* family = nullptr;
  INT found = 0;
  if (c.NewCollection(&font.Collection) != Ok || font.Collection == nullptr) return false;
  if (c.AddMemoryFont(font.Collection, program.data(), static_cast<INT>(program.size())) != Ok ||
      c.FamilyList(font.Collection, 1, &family, &found) != Ok || found != 1 || family == nullptr) {
    c.DeleteCollection(&font.Collection);
    return false;
  }
  font.Family = family;
  const auto number = static_cast<int32_t>(GlyphFormFonts.size());
  GlyphFormFonts.push_back(std::move(font));
  for (size_t i = First; i < Last; ++i) {
    TGlyphForm& form = GlyphFormList[static_cast<size_t>(PendingGlyphForms[i])];
    form.Font = number;
    form.Glyph = static_cast<uint16_t>(i - First + 1);
  }
  return true;
}

// The font of the glyph forms' font at the em size (page units), made on
// first use.
GpFont* TPDFPigmora::GlyphFormFont(int32_t Font, double Em) {
  TGlyphFormFont& font = GlyphFormFonts[static_cast<size_t>(Font)];
  for (const auto& [em, size] : font.Sizes)
    if (em == Em) return size;
  GpFont* size = nullptr;
  if (GlyphFontCalls.CreateFont(font.Family, static_cast<REAL>(Em), FontStyleRegular, UnitWorld, &size) != Ok)
    return nullptr;
  font.Sizes.emplace_back(Em, size);
  return size;
}

// An outline no font holds, filled as a path at its origin.
void TPDFPigmora::FillGlyphFormOutline(const TGlyphForm& Form, const GpPointF& Origin, GpBrush* Brush) {
  const std::vector<GpPointF>& ems = Form.Outline.Points;
  if (ems.empty()) return;
  std::vector<GpPointF> points;
  points.reserve(ems.size());
  for (const GpPointF& p : ems)
    points.push_back(GpPointF{static_cast<REAL>(Origin.X + p.X * Form.Em), static_cast<REAL>(Origin.Y + p.Y * Form.Em)});
  GpPath* path = nullptr;
  if (GDIPlus->GdipCreatePath2(points.data(), Form.Outline.Types.data(), static_cast<INT>(points.size()),
                               FillModeWinding, &path) != Ok ||
      path == nullptr)
    return;
  GDIPlus->GdipFillPath(Graphics, Brush, path);
  GDIPlus->GdipDeletePath(path);
}

bool TPDFPigmora::FillGlyphForms(const std::vector<uint32_t>& Glyphs, const std::vector<GpPointF>& Origins) {
  if (!GlyphFormsUsable() || Glyphs.size() != Origins.size()) return false;
  for (const uint32_t glyph : Glyphs)
    if (glyph >= GlyphFormList.size()) return false;
  if (Glyphs.empty()) return true;
  if (!PendingGlyphForms.empty()) MakeGlyphFormFonts();
  GpBrush* brush = nullptr;
  if (GDIPlus->GdipCreateSolidFill(FillARGB(), &brush) != Ok || brush == nullptr) return false;
  bool ok = true;
  std::vector<UINT16> indices;
  std::vector<PointF> positions;
  // Each stretch of glyphs of one font at one size in one call.
  for (size_t first = 0; first < Glyphs.size();) {
    const TGlyphForm& form = GlyphFormList[Glyphs[first]];
    if (form.Font < 0) {
      FillGlyphFormOutline(form, Origins[first++], brush);
      continue;
    }
    size_t last = first;
    indices.clear();
    positions.clear();
    for (; last < Glyphs.size() && last - first < kMaxGlyphsPerCall; ++last) {
      const TGlyphForm& next = GlyphFormList[Glyphs[last]];
      if (next.Font != form.Font || next.Em != form.Em) break;
      indices.push_back(next.Glyph);
      positions.push_back(PointF{Origins[last].X, Origins[last].Y});
    }
    GpFont* font = GlyphFormFont(form.Font, form.Em);
    ok = font != nullptr && GDIPlus->GdipDrawDriverString(Graphics, indices.data(), static_cast<INT>(indices.size()),
                                                          font, brush, positions.data(), 0, nullptr) == Ok &&
         ok;
    first = last;
  }
  GDIPlus->GdipDeleteBrush(brush);
  return ok;
}
