/*
 * Turns Windows glyph outlines into contours for a TFontCurveCollection. GetOutline asks GDI for a
 * character's outline in the native TrueType format with an identity transform. AddNativeOutline
 * then walks the buffer's polygon headers and curve records, starting a contour at each polygon's
 * start point and appending line and cubic segments to it. Quadratic B-spline records become cubic
 * Bezier segments on the way. Segments always go to the most recently added contour, so AddContour
 * must come before any AddLine or AddSpline.
 */
#include "CorvanPDFLibraryTTFVector.h"

#include <cstring>

#include "DeviceContext.h"
#include "GlyphOutline.h"

TFontSegment::~TFontSegment() = default;

// Start points and segment lists share an index, so both vectors grow together here and nowhere
// else.
void TFontCurveCollection::AddContour(double x, double y) {
  ContourStarts.push_back({x, y});
  ContourSegments.emplace_back();
}

void TFontCurveCollection::AddLine(double x, double y) {
  if (ContourSegments.empty()) return;
  auto line = std::make_unique<TFontLine>();
  line->Target = {x, y};
  ContourSegments.back().push_back(std::move(line));
}

void TFontCurveCollection::AddSpline(const TFontPoint& a, const TFontPoint& b, const TFontPoint& end) {
  if (ContourSegments.empty()) return;
  auto spline = std::make_unique<TFontSpline>();
  spline->ControlA = a;
  spline->ControlB = b;
  spline->Target = end;
  ContourSegments.back().push_back(std::move(spline));
}

TTTFToVectorConverter::TTTFToVectorConverter() : Contours(std::make_unique<TFontCurveCollection>()) {
  const char16_t face[] = u"Arial";
  // The copy includes the terminating zero; wchar_t is 2 bytes on Windows, like char16_t.
  std::memcpy(OutlineFont.lfFaceName, face, sizeof face);
  // A negative height asks GDI for the character height rather than the cell height.
  OutlineFont.lfHeight = -37;  // 28 points at 96 pixels per inch
  OutlineFont.lfWeight = FW_NORMAL;
  OutlineFont.lfCharSet = DEFAULT_CHARSET;
}

TTTFToVectorConverter::~TTTFToVectorConverter() = default;

void TTTFToVectorConverter::SetFont(const LOGFONTW& font) { OutlineFont = font; }

namespace {

// memcpy reads unaligned buffer positions without undefined behaviour; values come in the
// machine's byte order, as GDI writes them.
uint32_t ReadU32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

uint16_t ReadU16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// A FIXED: the signed whole part plus the fraction / 65536.
double ReadFixed(const uint8_t* p) {
  const uint16_t fract = ReadU16(p);
  const int16_t value = static_cast<int16_t>(ReadU16(p + 2));
  return value + fract / 65536.0;
}

TFontPoint ReadPoint(const uint8_t* p) { return {ReadFixed(p), ReadFixed(p + 4)}; }

// A polygon header is a 4-byte byte count, a 4-byte type and an 8-byte start point; a point is two
// 4-byte FIXED values.
constexpr size_t kHeaderSize = 16;
constexpr size_t kPointSize = 8;

}  // namespace

void TTTFToVectorConverter::AddNativeOutline(const uint8_t* data, size_t size) {
  size_t offset = 0;
  while (offset + kHeaderSize <= size) {
    const uint32_t cb = ReadU32(data + offset);
    const TFontPoint start = ReadPoint(data + offset + 8);
    Contours->AddContour(start.X, start.Y);
    TFontPoint current = start;
    // Curves stay inside both the polygon and the buffer.
    const size_t end = cb > size - offset ? size : offset + cb;
    // Curve records follow the header; each is a 2-byte type, a 2-byte point count and that many
    // points.
    size_t p = offset + kHeaderSize;
    while (p + 4 <= end) {
      const uint16_t type = ReadU16(data + p);
      const size_t count = ReadU16(data + p + 2);
      const size_t next = p + 4 + count * kPointSize;
      // A record whose points would pass the polygon's end stops this polygon's walk.
      if (next > end) break;
      const uint8_t* points = data + p + 4;
      if (type == TT_PRIM_LINE) {
        for (size_t i = 0; i < count; ++i) {
          current = ReadPoint(points + i * kPointSize);
          Contours->AddLine(current.X, current.Y);
        }
      } else if (type == TT_PRIM_QSPLINE) {
        // Each off-curve point b ends its piece midway to the next point, except the last piece,
        // which ends on the final on-curve point. For points b0, b1, P this gives
        // current-b0-mid(b0,b1), then mid-b1-P. A single point adds nothing.
        for (size_t i = 0; i + 1 < count; ++i) {
          const TFontPoint b = ReadPoint(points + i * kPointSize);
          const TFontPoint after = ReadPoint(points + (i + 1) * kPointSize);
          const TFontPoint e = i + 2 == count ? after : TFontPoint{(b.X + after.X) / 2, (b.Y + after.Y) / 2};
          // A quadratic with control b becomes a cubic whose two controls lie two thirds of the
          // way from each end towards b.
          Contours->AddSpline({(current.X + 2 * b.X) / 3, (current.Y + 2 * b.Y) / 3},
                              {(e.X + 2 * b.X) / 3, (e.Y + 2 * b.Y) / 3}, e);
          current = e;
        }
      }
      // Records of any other type are skipped by their size.
      p = next;
    }
    // A polygon shorter than its header would never move the walk on.
    if (cb < kHeaderSize) break;
    offset += cb;
    if (offset + kHeaderSize >= size) break;
  }
}

void TTTFToVectorConverter::GetOutline(int32_t code, bool GlyphIndex) {
  // With an empty face name no font is made and nothing is added.
  if (OutlineFont.lfFaceName[0] == 0) return;
  HDC dc = CreateCompatibleDC(nullptr);
  if (!dc) return;
  HFONT font = CreateFontIndirectW(&OutlineFont);
  HGDIOBJ old = SelectObject(dc, font);
  // Each FIXED is {fraction, whole}, so this is the identity matrix and the outlines come
  // untransformed.
  const MAT2 identity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
  GLYPHMETRICS metrics;
  const UINT ch = static_cast<UINT>(code);
  const UINT format = GlyphIndex ? GGO_NATIVE | GGO_GLYPH_INDEX : GGO_NATIVE;
  // With a zero-size buffer the call only reports the size needed and fills the metrics.
  const DWORD size = GetGlyphOutlineW(dc, ch, format, &metrics, 0, nullptr, &identity);
  LastAdvance = metrics.gmCellIncX;
  std::vector<uint8_t> buffer;
  DWORD got = GDI_ERROR;
  if (size != 0 && size != GDI_ERROR) {
    buffer.resize(size);
    got = GetGlyphOutlineW(dc, ch, format, &metrics, size, buffer.data(), &identity);
  }
  // The old object is selected back before the DC and the font are deleted, so the font is no
  // longer selected when it goes.
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(font);
  if (got == GDI_ERROR || got == 0 || buffer.size() < kHeaderSize) return;
  // The first header's type must be TT_POLYGON_TYPE, or the buffer is not read.
  if (ReadU32(buffer.data() + 4) != TT_POLYGON_TYPE) return;
  AddNativeOutline(buffer.data(), buffer.size());
}
