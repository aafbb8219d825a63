#include "GlyphOutline.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

// FreeType is started on first use and lasts as long as the process (the
// system takes its memory and mapped files back when it ends). The faces
// last asked for stay open (FreeType maps their files and reads a
// glyph's data when it is loaded), so that asking for one character after
// the other does not open and parse the face again each time.
class TFreeType {
public:
  static constexpr size_t kOpenFaces = 8;

  static TFreeType& Session() {
    static TFreeType* const session = new TFreeType;
    return *session;
  }
  // Whoever uses a face holds this for as long as it does.
  std::mutex Lock;

  // The open face of a file; null when FreeType cannot open it.
  FT_Face Face(const std::string& file, FT_Long index) {
    if (!library_) return nullptr;
    for (size_t i = 0; i < open_.size(); ++i) {
      if (open_[i].file != file || open_[i].index != index) continue;
      std::rotate(open_.begin(), open_.begin() + static_cast<std::ptrdiff_t>(i),
                  open_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
      return open_.front().face;
    }
    FT_Face face = nullptr;
    if (FT_New_Face(library_, file.c_str(), index, &face) != 0) return nullptr;
    if (open_.size() >= kOpenFaces) {
      FT_Done_Face(open_.back().face);
      open_.pop_back();
    }
    open_.insert(open_.begin(), TOpen{file, index, face});
    return face;
  }

private:
  struct TOpen {
    std::string file;
    FT_Long index;
    FT_Face face;
  };
  TFreeType() {
    if (FT_Init_FreeType(&library_) != 0) library_ = nullptr;
  }
  FT_Library library_ = nullptr;
  std::vector<TOpen> open_;  // the most recently used first
};

// The outline last made: callers ask for a glyph's size first and then for
// the glyph itself, and the second call takes it from here.
struct TLastOutline {
  std::string file;
  FT_Long index = -1;
  FT_UInt glyph = 0;
  double scale = 0;
  FT_Pos advance = 0;
  std::vector<uint8_t> bytes;

  bool Holds(const std::string& f, FT_Long i, FT_UInt g, double s) const {
    return index == i && glyph == g && scale == s && file == f;
  }
};

// A 16.16 fixed-point value as the native format stores it.
FIXED ToFixed(double v) {
  // Outlines of sane sizes stay far inside the 16.16 range; clamp the rest.
  const double scaled = std::nearbyint(std::fmax(-2147483647.0, std::fmin(2147483647.0, v * 65536.0)));
  const uint32_t bits = static_cast<uint32_t>(static_cast<int32_t>(scaled));
  FIXED f;
  f.fract = static_cast<WORD>(bits & 0xFFFF);
  f.value = static_cast<int16_t>(static_cast<uint16_t>(bits >> 16));
  return f;
}

struct TPoint {
  double x, y;
  bool on;
  bool cubic;
};

void Append(std::vector<uint8_t>& out, const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  out.insert(out.end(), bytes, bytes + size);
}

void AppendPoint(std::vector<uint8_t>& out, double x, double y) {
  POINTFX p{ToFixed(x), ToFixed(y)};
  Append(out, &p, sizeof p);
}

// One contour in the native format: the start is an on-curve point; runs of
// on-curve points become lines, off-curve points with the on-curve point
// that ends them quadratic or cubic splines. The closing line is implied.
void AppendContour(std::vector<uint8_t>& out, std::vector<TPoint> pts) {
  if (pts.empty()) return;
  size_t first = 0;
  while (first < pts.size() && !pts[first].on) ++first;
  if (first == pts.size()) {
    // All off-curve: start between the first two.
    const TPoint& a = pts[0];
    const TPoint& b = pts[pts.size() > 1 ? 1 : 0];
    pts.insert(pts.begin() + 1, TPoint{(a.x + b.x) / 2, (a.y + b.y) / 2, true, false});
    first = 1;
  }
  std::vector<TPoint> seq(pts.begin() + static_cast<std::ptrdiff_t>(first), pts.end());
  seq.insert(seq.end(), pts.begin(), pts.begin() + static_cast<std::ptrdiff_t>(first));
  seq.push_back(seq.front());  // back to the start

  const size_t headerAt = out.size();
  TTPOLYGONHEADER header;
  header.dwType = TT_POLYGON_TYPE;
  header.pfxStart = POINTFX{ToFixed(seq[0].x), ToFixed(seq[0].y)};
  Append(out, &header, sizeof header);
  size_t i = 1;
  while (i < seq.size()) {
    WORD type;
    std::vector<TPoint> group;
    if (seq[i].on) {
      type = TT_PRIM_LINE;
      while (i < seq.size() && seq[i].on) group.push_back(seq[i++]);
      if (i == seq.size()) group.pop_back();  // the closing line is implied
    } else {
      type = seq[i].cubic ? TT_PRIM_CSPLINE : TT_PRIM_QSPLINE;
      while (i < seq.size() && !seq[i].on) group.push_back(seq[i++]);
      if (i < seq.size()) group.push_back(seq[i++]);
    }
    if (group.empty()) continue;
    const WORD count = static_cast<WORD>(group.size());
    Append(out, &type, sizeof type);
    Append(out, &count, sizeof count);
    for (const TPoint& p : group) AppendPoint(out, p.x, p.y);
  }
  const DWORD cb = static_cast<DWORD>(out.size() - headerAt);
  std::memcpy(out.data() + headerAt, &cb, sizeof cb);
}

// The contours of an outline in font units, scaled, in the native format.
void AppendOutline(std::vector<uint8_t>& out, const FT_Outline& outline, double scale) {
  int start = 0;
  for (int c = 0; c < outline.n_contours; ++c) {
    const int end = outline.contours[c];
    if (end < start || end >= outline.n_points) break;
    std::vector<TPoint> pts;
    for (int k = start; k <= end; ++k) {
      const char tag = FT_CURVE_TAG(outline.tags[k]);
      pts.push_back({outline.points[k].x * scale, outline.points[k].y * scale, tag == FT_CURVE_TAG_ON,
                     tag == FT_CURVE_TAG_CUBIC});
    }
    AppendContour(out, std::move(pts));
    start = end + 1;
  }
}

}  // namespace

DWORD GetGlyphOutlineW(HDC dc, UINT ch, UINT format, GLYPHMETRICS* metrics, DWORD cbBuffer, void* buffer,
                       const MAT2* /*transform*/) {
  const bool byIndex = (format & GGO_GLYPH_INDEX) != 0;
  format &= ~GGO_GLYPH_INDEX;
  if (format != GGO_NATIVE && format != GGO_METRICS) return GDI_ERROR;
  const TGdiFont* font = SelectedFont(dc);
  if (!font) return GDI_ERROR;
  const LOGFONTW& lf = font->LogFont;
  std::u16string faceName;
  for (INT i = 0; i < LF_FACESIZE && lf.lfFaceName[i]; ++i) faceName.push_back(lf.lfFaceName[i]);
  TInstalledFace installed;
  if (!FindInstalledFace(faceName, lf.lfWeight >= FW_SEMIBOLD, lf.lfItalic != 0, installed)) return GDI_ERROR;
  TFreeType& freeType = TFreeType::Session();
  std::lock_guard<std::mutex> guard(freeType.Lock);
  const FT_Face face = freeType.Face(installed.FileName, installed.Index);
  if (!face) return GDI_ERROR;
  const FT_UShort unitsPerEm = face->units_per_EM;
  if (unitsPerEm == 0) return GDI_ERROR;
  // Negative heights are the em in pixels, positive ones the cell height.
  double em = lf.lfHeight < 0 ? -static_cast<double>(lf.lfHeight) : static_cast<double>(lf.lfHeight);
  if (lf.lfHeight > 0) {
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    const double cell = os2 && os2->usWinAscent + os2->usWinDescent > 0
                            ? static_cast<double>(os2->usWinAscent + os2->usWinDescent)
                            : static_cast<double>(face->ascender - face->descender);
    if (cell > 0) em = lf.lfHeight * unitsPerEm / cell;
  }
  if (em == 0) em = 16;
  const double scale = em / unitsPerEm;
  if (byIndex && ch >= static_cast<UINT>(face->num_glyphs)) return GDI_ERROR;
  const FT_UInt glyph = byIndex ? ch : FT_Get_Char_Index(face, ch);
  static TLastOutline last;  // guarded by the session's lock
  const bool known = format == GGO_NATIVE && last.Holds(installed.FileName, installed.Index, glyph, scale);
  if (!known) {
    if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP) != 0) return GDI_ERROR;
  }
  const FT_GlyphSlot slot = face->glyph;
  const FT_Pos advance = known ? last.advance : slot->metrics.horiAdvance;
  if (metrics) {
    *metrics = GLYPHMETRICS{};
    metrics->gmCellIncX = static_cast<int16_t>(std::nearbyint(std::fmin(32767.0, advance * scale)));
  }
  if (format == GGO_METRICS) return 0;
  if (!known) {
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return GDI_ERROR;
    last.index = -1;  // the entry is made again below
    last.bytes.clear();
    AppendOutline(last.bytes, slot->outline, scale);
    last.file = installed.FileName;
    last.index = installed.Index;
    last.glyph = glyph;
    last.scale = scale;
    last.advance = advance;
  }
  const std::vector<uint8_t>& out = last.bytes;
  if (out.empty()) return 0;  // a blank glyph
  if (!buffer || cbBuffer == 0) return static_cast<DWORD>(out.size());
  if (cbBuffer < out.size()) return GDI_ERROR;
  std::memcpy(buffer, out.data(), out.size());
  return static_cast<DWORD>(out.size());
}
