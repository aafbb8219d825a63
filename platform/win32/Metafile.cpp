// Metafile device contexts over libUEMF: every GDI call on the device
// context becomes an EMF record at once; the Windows metafile form is
// written beside it, with each painted path flattened into polygons and
// polylines (Windows metafiles have no paths).
#include "Metafile.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "DeviceContext.h"
#include "Graphics.h"
#include "UemfLibrary.h"

namespace {

// Each cubic segment becomes 16 straight pieces. WMF point and polygon counts are 16-bit, hence
// the 0xFFFF cap.
constexpr int kBezierSteps = 16;
constexpr size_t kMaxWmfPoints = 0xFFFF;

// NaN fails the first test and becomes -32767. Other values are clamped to ±32767 and rounded half
// away from zero, so 40000 gives 32767 and -2.5 gives -3.
int16_t Clamp16(double v) {
  if (!(v > -32767)) return -32767;
  if (v > 32767) return 32767;
  return static_cast<int16_t>(std::lround(v));
}

// COLORREF keeps red in the low byte, then green, then blue: 0x00336699 gives red 0x99, green
// 0x66, blue 0x33.
U_COLORREF ColorOf(COLORREF c) { return Uemf().colorref3_set(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// Points of one figure of a path, Bezier segments flattened.
struct Figure {
  std::vector<U_POINT16> points;
  bool closed = false;
};

// Evaluates the Bernstein form at t = 1/16 … 16/16 and appends 16 points. The start (x0, y0) is
// not appended because it is already the figure's previous point, and t = 1 lands exactly on c.
void FlattenBezier(double x0, double y0, const TGdiPathPoint& a, const TGdiPathPoint& b, const TGdiPathPoint& c,
                   std::vector<U_POINT16>& out) {
  for (int i = 1; i <= kBezierSteps; ++i) {
    const double t = static_cast<double>(i) / kBezierSteps, u = 1 - t;
    const double x = u * u * u * x0 + 3 * u * u * t * a.X + 3 * u * t * t * b.X + t * t * t * c.X;
    const double y = u * u * u * y0 + 3 * u * u * t * a.Y + 3 * u * t * t * b.Y + t * t * t * c.Y;
    out.push_back(U_POINT16{Clamp16(x), Clamp16(y)});
  }
}

// Splits a path into figures. For example MOVETO(0,0), LINETO(10,0), LINETO(10,10)|CLOSE,
// LINETO(0,10) gives a closed figure of three points, then an open figure (10,10),(0,10). A figure
// that starts without a move begins at the current position.
std::vector<Figure> Figures(const std::vector<TGdiPathPoint>& path) {
  std::vector<Figure> figures;
  double x = 0, y = 0;
  for (size_t i = 0; i < path.size(); ++i) {
    const TGdiPathPoint& p = path[i];
    const BYTE type = p.Type & ~PT_CLOSEFIGURE;
    if (type == PT_MOVETO || figures.empty() || figures.back().closed) {
      figures.emplace_back();
      if (type != PT_MOVETO) figures.back().points.push_back(U_POINT16{Clamp16(x), Clamp16(y)});
    }
    Figure& f = figures.back();
    // A Bezier with fewer than three points left is taken as a single line point.
    if (type == PT_BEZIERTO && i + 2 < path.size()) {
      FlattenBezier(x, y, p, path[i + 1], path[i + 2], f.points);
      i += 2;
    } else {
      f.points.push_back(U_POINT16{Clamp16(p.X), Clamp16(p.Y)});
    }
    // After a Bezier, i points at its end point, so the current position and the close flag come
    // from that end point.
    x = path[i].X;
    y = path[i].Y;
    if (path[i].Type & PT_CLOSEFIGURE) f.closed = true;
  }
  return figures;
}

// A small table of object slots: the lowest free index is taken.
struct Slots {
  std::vector<bool> used;
  uint32_t first;
  explicit Slots(uint32_t firstIndex) : first(firstIndex) {}
  uint32_t Take() {
    for (size_t i = 0; i < used.size(); ++i)
      if (!used[i]) {
        used[i] = true;
        return first + static_cast<uint32_t>(i);
      }
    used.push_back(true);
    return first + static_cast<uint32_t>(used.size() - 1);
  }
  void Free(uint32_t index) {
    if (index >= first && index - first < used.size()) used[index - first] = false;
  }
  uint32_t Count() const { return static_cast<uint32_t>(used.size()); }
};

}  // namespace

// The emf and wmf strings hold only the records drawn; Finish adds the headers, the window setup
// and the end records. A single full flag serves both streams, so once either stream has no room,
// neither accepts another record.
struct TMetafileRecorder::Impl {
  std::string emf;
  // Finish adds 2 to this count for the header and the end record.
  uint32_t emfRecords = 0;
  std::string wmf;
  // The largest WMF record, in 16-bit words, which the WMF header needs.
  uint32_t wmfMaxWords = 0;
  bool full = false;
  // EMF object index 0 is never handed out, which is why Finish writes nHandles as the count plus
  // one.
  Slots emfSlots{1}, wmfSlots{0};
  // The slot of the selected pen and brush; 0 (EMF) or -1 (WMF): a stock
  // object or the device context's default.
  uint32_t emfPen = 0, emfBrush = 0;
  int64_t wmfPen = -1, wmfBrush = -1;
  // Mirrors what is selected, so that PaintPath can tell whether a fill or stroke paints anything.
  TGdiPen pen{PS_SOLID, 0, 0};
  TGdiBrush brush{BS_SOLID, 0xFFFFFF};
  bool hasFrame = false;
  RECT frame;  // 0.01 mm
  int32_t dpiX = 96, dpiY = 96;
  int32_t deviceWidth = 1024, deviceHeight = 768;
  // Bounds of everything drawn. They start inverted, so maxX >= minX later shows that something
  // was drawn.
  double minX = std::numeric_limits<double>::max(), minY = minX, maxX = -minX, maxY = -minX;

  // The margin widens the box around the point: (10, 20) with a pen 3 wide spans 7…13 by 17…23.
  void Touch(double x, double y, double margin = 0) {
    minX = std::min(minX, x - margin);
    minY = std::min(minY, y - margin);
    maxX = std::max(maxX, x + margin);
    maxY = std::max(maxY, y + margin);
  }

  // Takes ownership of a record that libUEMF allocated and frees it in every case; a null record
  // (one the builder failed to make) is ignored.
  void Emf(char* record) {
    if (!record) return;
    const uint32_t size = reinterpret_cast<const U_EMR*>(record)->nSize;
    if (!full && emf.size() + size <= kMaxBytes) {
      emf.append(record, size);
      ++emfRecords;
    } else {
      full = true;
    }
    free(record);
  }

  // A WMF record begins with its size in 16-bit words: 5 words means 10 bytes are copied.
  void Wmf(char* record) {
    if (!record) return;
    uint32_t words = 0;
    std::memcpy(&words, record, 4);
    const size_t size = size_t{words} * 2;
    if (!full && wmf.size() + size <= kMaxBytes) {
      wmf.append(record, size);
      wmfMaxWords = std::max(wmfMaxWords, words);
    } else {
      full = true;
    }
    free(record);
  }

  // Windows metafile pens and brushes: created, selected, and the one they
  // replace deleted.
  void WmfSelectPen(const TGdiPen& p) {
    const uint32_t slot = wmfSlots.Take();
    Wmf(Uemf().U_WMRCREATEPENINDIRECT_set(Uemf().U_PEN_set(p.Style == PS_NULL ? U_PS_NULL : U_PS_SOLID,
                                                           static_cast<uint16_t>(std::min(p.Width, 0x7FFF)),
                                                           ColorOf(p.Color))));
    Wmf(Uemf().U_WMRSELECTOBJECT_set(static_cast<uint16_t>(slot)));
    if (wmfPen >= 0) {
      Wmf(Uemf().U_WMRDELETEOBJECT_set(static_cast<uint16_t>(wmfPen)));
      wmfSlots.Free(static_cast<uint32_t>(wmfPen));
    }
    wmfPen = slot;
  }
  void WmfSelectBrush(const TGdiBrush& b) {
    const uint32_t slot = wmfSlots.Take();
    Wmf(Uemf().U_WMRCREATEBRUSHINDIRECT_set(
        Uemf().U_WLOGBRUSH_set(b.Style == BS_NULL ? U_BS_NULL : U_BS_SOLID, ColorOf(b.Color), 0)));
    Wmf(Uemf().U_WMRSELECTOBJECT_set(static_cast<uint16_t>(slot)));
    if (wmfBrush >= 0) {
      Wmf(Uemf().U_WMRDELETEOBJECT_set(static_cast<uint16_t>(wmfBrush)));
      wmfSlots.Free(static_cast<uint32_t>(wmfBrush));
    }
    wmfBrush = slot;
  }

  // An empty path gives the empty rectangle {0, 0, -1, -1}. Otherwise the corners are floored,
  // widened by the margin and clamped to the int32 range.
  U_RECTL Bounds(const std::vector<TGdiPathPoint>& path, double margin) const {
    const auto [x1, y1, x2, y2] = PathBounds(path);
    if (path.empty()) return U_RECTL{0, 0, -1, -1};
    auto clamp = [](double v) {
      return static_cast<int32_t>(std::clamp(std::floor(v), -2147483647.0, 2147483647.0));
    };
    return U_RECTL{clamp(x1 - margin), clamp(y1 - margin), clamp(x2 + margin), clamp(y2 + margin)};
  }
};

// Dpi is kept at least 1 because Finish divides by it. Without a reference bitmap the device stays
// 1024 by 768, and a frame with no area is ignored.
TMetafileRecorder::TMetafileRecorder(HDC reference, const RECT* frame) : impl_(std::make_unique<Impl>()) {
  if (reference) {
    impl_->dpiX = std::max<INT>(1, reference->LogPixelsX);
    impl_->dpiY = std::max<INT>(1, reference->LogPixelsY);
    if (const TBitmap* b = reference->Bitmap(); b && !b->Empty()) {
      impl_->deviceWidth = b->Width();
      impl_->deviceHeight = b->Height();
    }
  }
  if (frame && frame->right > frame->left && frame->bottom > frame->top) {
    impl_->hasFrame = true;
    impl_->frame = *frame;
  }
}

TMetafileRecorder::~TMetafileRecorder() = default;

// Path brackets go only to the EMF; the WMF gets each path as flattened shapes when PaintPath
// paints it.
void TMetafileRecorder::BeginPath() { impl_->Emf(Uemf().U_EMRBEGINPATH_set()); }
void TMetafileRecorder::EndPath() { impl_->Emf(Uemf().U_EMRENDPATH_set()); }
void TMetafileRecorder::CloseFigure() { impl_->Emf(Uemf().U_EMRCLOSEFIGURE_set()); }

void TMetafileRecorder::MoveTo(INT x, INT y, bool inPath) {
  impl_->Emf(Uemf().U_EMRMOVETOEX_set(U_POINTL{x, y}));
  if (!inPath) impl_->Wmf(Uemf().U_WMRMOVETO_set(U_POINT16{Clamp16(x), Clamp16(y)}));
}

// Inside a path the bounds wait for PaintPath; outside, both ends grow them by the pen width.
void TMetafileRecorder::LineTo(LONG fromX, LONG fromY, INT x, INT y, bool inPath) {
  impl_->Emf(Uemf().U_EMRLINETO_set(U_POINTL{x, y}));
  if (inPath) return;
  impl_->Touch(fromX, fromY, impl_->pen.Width);
  impl_->Touch(x, y, impl_->pen.Width);
  impl_->Wmf(Uemf().U_WMRLINETO_set(U_POINT16{Clamp16(x), Clamp16(y)}));
}

// The current position is prepended as a move, so Figures yields one figure: three points give the
// start plus 16, that is 17 points.
void TMetafileRecorder::PolyBezierTo(LONG fromX, LONG fromY, const POINT* points, DWORD count, bool inPath) {
  std::vector<U_POINTL> pts(count);
  std::vector<TGdiPathPoint> all{{fromX, fromY, PT_MOVETO}};
  for (DWORD i = 0; i < count; ++i) {
    pts[i] = U_POINTL{points[i].x, points[i].y};
    all.push_back(TGdiPathPoint{points[i].x, points[i].y, PT_BEZIERTO});
  }
  impl_->Emf(Uemf().U_EMRPOLYBEZIERTO_set(impl_->Bounds(all, 0), count, pts.data()));
  if (inPath) return;
  for (const TGdiPathPoint& p : all) impl_->Touch(p.X, p.Y, impl_->pen.Width);
  const std::vector<Figure> figures = Figures(all);
  if (figures.empty() || figures[0].points.size() > kMaxWmfPoints) return;
  impl_->Wmf(Uemf().U_WMRPOLYLINE_set(static_cast<uint16_t>(figures[0].points.size()), figures[0].points.data()));
  const POINT& end = points[count - 1];
  // A WMF polyline does not move the current position, so a move to the curve's end keeps it where
  // GDI leaves it.
  impl_->Wmf(Uemf().U_WMRMOVETO_set(U_POINT16{Clamp16(end.x), Clamp16(end.y)}));
}

void TMetafileRecorder::PaintPath(const std::vector<TGdiPathPoint>& path, bool fill, bool stroke,
                                  bool closeForStroke) {
  Impl& m = *impl_;
  // A pen of width 0 still paints a pixel, hence a margin of at least 1 when stroking.
  const double margin = stroke ? std::max(m.pen.Width, 1) : 0;
  const U_RECTL box = m.Bounds(path, margin);
  // The EMF record is written even when nothing will show, so that the playback of the path
  // bracket stays whole.
  m.Emf(fill && stroke ? Uemf().U_EMRSTROKEANDFILLPATH_set(box)
        : fill         ? Uemf().U_EMRFILLPATH_set(box)
                       : Uemf().U_EMRSTROKEPATH_set(box));
  fill = fill && m.brush.Style != BS_NULL;
  stroke = stroke && m.pen.Style != PS_NULL;
  if (path.empty() || (!fill && !stroke)) return;
  for (const TGdiPathPoint& p : path) m.Touch(p.X, p.Y, margin);

  std::vector<Figure> figures = Figures(path);
  // Figures of fewer than two points (a lone move) are dropped, and so are those too long for a
  // 16-bit count.
  figures.erase(std::remove_if(figures.begin(), figures.end(),
                               [](const Figure& f) { return f.points.size() < 2 || f.points.size() > kMaxWmfPoints; }),
                figures.end());
  if (figures.empty()) return;
  // What GDI leaves out of each painting is left out here by a null pen or
  // brush for the moment.
  const TGdiPen pen = m.pen;
  const TGdiBrush brush = m.brush;
  // A single PolyPolygon carries all figures, so the fill mode applies across them, holes
  // included. When stroking too, the current pen outlines them as closed polygons, as
  // StrokeAndFillPath closes figures.
  if (fill) {
    if (!stroke && pen.Style != PS_NULL) m.WmfSelectPen(TGdiPen{PS_NULL, 0, 0});
    std::vector<uint16_t> counts;
    std::vector<U_POINT16> points;
    for (const Figure& f : figures) {
      // The figure count is also a 16-bit field.
      if (counts.size() == kMaxWmfPoints) break;
      counts.push_back(static_cast<uint16_t>(f.points.size()));
      points.insert(points.end(), f.points.begin(), f.points.end());
    }
    m.Wmf(Uemf().U_WMRPOLYPOLYGON_set(static_cast<uint16_t>(counts.size()), counts.data(), points.data()));
    if (!stroke && pen.Style != PS_NULL) m.WmfSelectPen(pen);
    return;
  }
  // Strokes: closed figures as polygons without a fill, open ones as
  // polylines.
  if (brush.Style != BS_NULL) m.WmfSelectBrush(TGdiBrush{BS_NULL, 0});
  for (const Figure& f : figures) {
    if (f.closed || closeForStroke)
      m.Wmf(Uemf().U_WMRPOLYGON_set(static_cast<uint16_t>(f.points.size()), f.points.data()));
    else
      m.Wmf(Uemf().U_WMRPOLYLINE_set(static_cast<uint16_t>(f.points.size()), f.points.data()));
  }
  if (brush.Style != BS_NULL) m.WmfSelectBrush(brush);
}

// A stock pen selects U_BLACK_PEN without creating an object. emfPen then becomes 0, so the next
// selection deletes nothing. The WMF side creates an indirect pen from the values in every case.
void TMetafileRecorder::SelectPen(const TGdiPen& pen, bool stock) {
  Impl& m = *impl_;
  m.pen = pen;
  uint32_t slot = U_BLACK_PEN;
  if (!stock) {
    slot = m.emfSlots.Take();
    if (pen.Width > 1 && pen.Style != PS_NULL) {
      // A wide pen is geometric, with the round ends and joins it paints.
      PU_EXTLOGPEN elp =
          Uemf().extlogpen_set(U_PS_GEOMETRIC | U_PS_SOLID | U_PS_ENDCAP_ROUND | U_PS_JOIN_ROUND,
                               static_cast<uint32_t>(pen.Width), U_BS_SOLID, ColorOf(pen.Color), 0, 0, nullptr);
      if (elp) m.Emf(Uemf().U_EMREXTCREATEPEN_set(slot, nullptr, 0, nullptr, elp));
      free(elp);
    } else {
      // Thin and null pens are cosmetic pens that keep their given width.
      U_POINT width{std::min(pen.Width, 0x7FFFFFFF), 0};
      m.Emf(Uemf().U_EMRCREATEPEN_set(
          slot, Uemf().logpen_set(pen.Style == PS_NULL ? U_PS_NULL : U_PS_SOLID, width, ColorOf(pen.Color))));
    }
  }
  m.Emf(Uemf().U_EMRSELECTOBJECT_set(slot));
  if (m.emfPen) {
    m.Emf(Uemf().U_EMRDELETEOBJECT_set(m.emfPen));
    m.emfSlots.Free(m.emfPen);
  }
  m.emfPen = stock ? 0 : slot;
  m.WmfSelectPen(pen);
}

void TMetafileRecorder::SelectBrush(const TGdiBrush& brush, bool stock) {
  Impl& m = *impl_;
  m.brush = brush;
  // A stock brush selects U_WHITE_BRUSH, with the same bookkeeping as the stock pen.
  uint32_t slot = U_WHITE_BRUSH;
  if (!stock) {
    slot = m.emfSlots.Take();
    m.Emf(Uemf().U_EMRCREATEBRUSHINDIRECT_set(
        slot, Uemf().logbrush_set(brush.Style == BS_NULL ? U_BS_NULL : U_BS_SOLID, ColorOf(brush.Color), 0)));
  }
  m.Emf(Uemf().U_EMRSELECTOBJECT_set(slot));
  if (m.emfBrush) {
    m.Emf(Uemf().U_EMRDELETEOBJECT_set(m.emfBrush));
    m.emfSlots.Free(m.emfBrush);
  }
  m.emfBrush = stock ? 0 : slot;
  m.WmfSelectBrush(brush);
}

void TMetafileRecorder::SetPolyFillMode(INT mode) {
  // Any mode other than WINDING is written as ALTERNATE.
  impl_->Emf(Uemf().U_EMRSETPOLYFILLMODE_set(mode == WINDING ? U_WINDING : U_ALTERNATE));
  impl_->Wmf(Uemf().U_WMRSETPOLYFILLMODE_set(mode == WINDING ? U_WINDING : U_ALTERNATE));
}

void TMetafileRecorder::StretchBitmap(INT x, INT y, INT width, INT height, const TBitmap& source, INT sx, INT sy,
                                      INT sw, INT sh) {
  Impl& m = *impl_;
  // The source rectangle must lie inside the bitmap.
  if (sw <= 0 || sh <= 0 || sx < 0 || sy < 0 || int64_t{sx} + sw > source.Width() ||
      int64_t{sy} + sh > source.Height())
    return;
  const TPixelFormat format = source.PixelFormat();
  // Other formats are written through their palette, pixel by pixel.
  const bool direct = format == TPixelFormat::pf24bit || format == TPixelFormat::pf32bit;
  const int bpp = format == TPixelFormat::pf24bit ? 3 : 4;
  // Rows are padded to 4 bytes: sw 5 gives 15 bytes per row, padded to 16.
  const size_t rowBytes = (static_cast<size_t>(sw) * 3 + 3) & ~size_t{3};
  const size_t bytes = rowBytes * static_cast<size_t>(sh);
  // Pictures whose pixels take more than half the byte limit are dropped.
  if (bytes > kMaxBytes / 2) return;
  std::string pixels(bytes, '\0');
  for (int32_t row = 0; row < sh; ++row) {
    // Bottom-up rows.
    const int32_t y = sy + sh - 1 - row;
    char* dst = pixels.data() + rowBytes * row;
    if (!direct) {
      for (int32_t i = 0; i < sw; ++i) {
        const TRGBQuad q = source.Pixel(sx + i, y);
        dst[3 * i] = static_cast<char>(q.rgbBlue);
        dst[3 * i + 1] = static_cast<char>(q.rgbGreen);
        dst[3 * i + 2] = static_cast<char>(q.rgbRed);
      }
      continue;
    }
    const uint8_t* src = source.ScanLine(y) + static_cast<size_t>(sx) * bpp;
    // Only the first three bytes of each source pixel are copied, in the order they lie in the
    // scan line.
    for (int32_t i = 0; i < sw; ++i) std::memcpy(dst + 3 * i, src + bpp * i, 3);
  }
  const U_BITMAPINFOHEADER header =
      Uemf().bitmapinfoheader_set(sw, sh, 1, 24, U_BI_RGB, static_cast<uint32_t>(bytes), 0, 0, 0, 0);
  PU_BITMAPINFO info = Uemf().bitmapinfo_set(header, nullptr);
  if (!info) return;
  m.Touch(x, y);
  m.Touch(static_cast<double>(x) + width, static_cast<double>(y) + height);
  // The box is ordered, so a mirrored (negative) width or height still gives left <= right.
  const U_RECTL box{std::min(x, x + width), std::min(y, y + height), std::max(x, x + width), std::max(y, y + height)};
  m.Emf(Uemf().U_EMRSTRETCHDIBITS_set(box, U_POINTL{x, y}, U_POINTL{width, height}, U_POINTL{sx, 0}, U_POINTL{sw, sh},
                                      U_DIB_RGB_COLORS, U_SRCCOPY, info, static_cast<uint32_t>(bytes), pixels.data()));
  // The WMF record holds 16-bit sizes, so larger pictures go only to the EMF.
  if (std::abs(width) <= 0x7FFF && std::abs(height) <= 0x7FFF && sw <= 0x7FFF && sh <= 0x7FFF)
    m.Wmf(Uemf().U_WMRSTRETCHDIB_set(U_POINT16{Clamp16(x), Clamp16(y)},
                                     U_POINT16{static_cast<int16_t>(width), static_cast<int16_t>(height)},
                                     U_POINT16{0, 0}, U_POINT16{static_cast<int16_t>(sw), static_cast<int16_t>(sh)},
                                     U_DIB_RGB_COLORS, U_SRCCOPY, info, static_cast<uint32_t>(bytes), pixels.data()));
  free(info);
}

HENHMETAFILE TMetafileRecorder::Finish() {
  Impl& m = *impl_;
  auto result = std::make_unique<TEnhMetafile>();
  result->Dpi = m.dpiX;
  // The picture: the frame when one was given, else what was drawn.
  U_RECTL bounds{0, 0, -1, -1}, frame{0, 0, 0, 0};
  // The frame is in 0.01 mm. At 96 dpi a frame of 0, 0, 2540, 2540 gives pixel bounds 0, 0, 95, 95
  // (inclusive), so the picture is 96 by 96.
  if (m.hasFrame) {
    frame = U_RECTL{m.frame.left, m.frame.top, m.frame.right, m.frame.bottom};
    const double x1 = m.frame.left * m.dpiX / 2540.0, y1 = m.frame.top * m.dpiY / 2540.0;
    const double x2 = m.frame.right * m.dpiX / 2540.0, y2 = m.frame.bottom * m.dpiY / 2540.0;
    bounds = U_RECTL{static_cast<int32_t>(std::lround(x1)), static_cast<int32_t>(std::lround(y1)),
                     static_cast<int32_t>(std::lround(x2)) - 1, static_cast<int32_t>(std::lround(y2)) - 1};
  } else if (m.maxX >= m.minX) {
    // Drawn bounds go the other way. maxX 99.5 floors to 99, and the frame right is 100 × 2540 /
    // 96 ≈ 2645.8, which rounds to 2646. With no frame and nothing drawn, bounds stay {0, 0, -1,
    // -1} and the size is 0.
    auto clamp = [](double v) { return static_cast<int32_t>(std::clamp(std::floor(v), -1e9, 1e9)); };
    bounds = U_RECTL{clamp(m.minX), clamp(m.minY), clamp(m.maxX), clamp(m.maxY)};
    frame = U_RECTL{static_cast<int32_t>(std::lround(bounds.left * 2540.0 / m.dpiX)),
                    static_cast<int32_t>(std::lround(bounds.top * 2540.0 / m.dpiY)),
                    static_cast<int32_t>(std::lround((bounds.right + 1) * 2540.0 / m.dpiX)),
                    static_cast<int32_t>(std::lround((bounds.bottom + 1) * 2540.0 / m.dpiY))};
  }
  // The size is measured from the origin, not from the left edge: bounds 10…99 give a width of
  // 100.
  result->Width = std::max(0, bounds.right + 1);
  result->Height = std::max(0, bounds.bottom + 1);

  const U_SIZEL device{m.deviceWidth, m.deviceHeight};
  // The device size in millimetres, at least 1: 1024 pixels at 96 dpi is 270.9, which rounds to
  // 271.
  const U_SIZEL millimetres{std::max(1, static_cast<int32_t>(std::lround(m.deviceWidth * 25.4 / m.dpiX))),
                            std::max(1, static_cast<int32_t>(std::lround(m.deviceHeight * 25.4 / m.dpiY)))};
  // The header is made only after all records, once the bounds are known. Its sizes and counts are
  // then set in the copy; if either record fails, Emf stays empty.
  char* header = Uemf().U_EMRHEADER_set(bounds, frame, nullptr, 0, nullptr, device, millimetres, 0);
  EMFTRACK track{};
  char* eof = Uemf().U_EMREOF_set(0, nullptr, &track);
  if (header && eof) {
    const uint32_t headerSize = reinterpret_cast<const U_EMR*>(header)->nSize;
    const uint32_t eofSize = reinterpret_cast<const U_EMR*>(eof)->nSize;
    result->Emf.reserve(headerSize + m.emf.size() + eofSize);
    result->Emf.append(header, headerSize);
    result->Emf += m.emf;
    result->Emf.append(eof, eofSize);
    auto* h = reinterpret_cast<U_EMRHEADER*>(result->Emf.data());
    h->nBytes = static_cast<uint32_t>(result->Emf.size());
    h->nRecords = m.emfRecords + 2;
    h->nHandles = m.emfSlots.Count() + 1;
  }
  free(header);
  free(eof);

  // The Windows metafile: header, window, records, end of file.
  std::string body;
  // Unlike Impl::Wmf this ignores the full flag, so the setup and end records are always written.
  auto append = [&](char* record) {
    if (!record) return;
    uint32_t words = 0;
    std::memcpy(&words, record, 4);
    body.append(record, size_t{words} * 2);
    m.wmfMaxWords = std::max(m.wmfMaxWords, words);
    free(record);
  };
  // An anisotropic window with origin 0 and the picture's extent lets a player scale the picture
  // into any rectangle.
  append(Uemf().U_WMRSETMAPMODE_set(U_MM_ANISOTROPIC));
  append(Uemf().U_WMRSETWINDOWORG_set(U_POINT16{0, 0}));
  append(Uemf().U_WMRSETWINDOWEXT_set(U_POINT16{Clamp16(result->Width), Clamp16(result->Height)}));
  body += m.wmf;
  append(Uemf().U_WMREOF_set());
  // METAHEADER, 9 words: type 1 (memory), header size 9, version 0x0300, total size in words at
  // offset 6, object count at 10, largest record at 12, and a zero parameter count.
  uint8_t wmfHeader[18] = {};
  const uint32_t totalWords = static_cast<uint32_t>((sizeof wmfHeader + body.size()) / 2);
  const uint16_t type = 1, headerWords = 9, version = 0x0300, objects = static_cast<uint16_t>(m.wmfSlots.Count());
  std::memcpy(wmfHeader, &type, 2);
  std::memcpy(wmfHeader + 2, &headerWords, 2);
  std::memcpy(wmfHeader + 4, &version, 2);
  std::memcpy(wmfHeader + 6, &totalWords, 4);
  std::memcpy(wmfHeader + 10, &objects, 2);
  std::memcpy(wmfHeader + 12, &m.wmfMaxWords, 4);
  result->Wmf.assign(reinterpret_cast<const char*>(wmfHeader), sizeof wmfHeader);
  result->Wmf += body;
  // The caller owns the metafile and frees it with DeleteEnhMetaFile.
  return result.release();
}

HDC CreateEnhMetaFileW(HDC reference, const WCHAR* fileName, const RECT* frame, const WCHAR*) {
  // Only memory metafiles are made (fileName must be null), and only once libUEMF has loaded; the
  // description is ignored.
  if (fileName || !UemfLibrary()) return nullptr;
  auto dc = std::make_unique<TDeviceContext>();
  if (reference) {
    dc->LogPixelsX = reference->LogPixelsX;
    dc->LogPixelsY = reference->LogPixelsY;
  }
  dc->Recorder = std::make_shared<TMetafileRecorder>(reference, frame);
  return dc.release();
}

// The device context is deleted here, so its handle must not be used afterwards.
HENHMETAFILE CloseEnhMetaFile(HDC dc) {
  if (!dc || !dc->Recorder) return nullptr;
  HENHMETAFILE result = dc->Recorder->Finish();
  DeleteDC(dc);
  return result;
}

BOOL DeleteEnhMetaFile(HENHMETAFILE metafile) {
  if (!metafile) return FALSE;
  delete metafile;
  return TRUE;
}

// With no buffer this returns the size; with a buffer that is too small it returns 0.
UINT GetEnhMetaFileBits(HENHMETAFILE metafile, UINT size, BYTE* data) {
  if (!metafile) return 0;
  const UINT n = static_cast<UINT>(metafile->Emf.size());
  if (!data) return n;
  if (size < n) return 0;
  std::memcpy(data, metafile->Emf.data(), n);
  return n;
}

UINT GetWinMetaFileBits(HENHMETAFILE metafile, UINT size, BYTE* data, INT mapMode, HDC) {
  // Only MM_ANISOTROPIC, the map mode Finish writes into the WMF; the reference device context is
  // ignored.
  if (!metafile || mapMode != MM_ANISOTROPIC) return 0;
  const UINT n = static_cast<UINT>(metafile->Wmf.size());
  if (!data) return n;
  if (size < n) return 0;
  std::memcpy(data, metafile->Wmf.data(), n);
  return n;
}
