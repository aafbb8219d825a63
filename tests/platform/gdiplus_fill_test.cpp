// Fills of upright rectangles in a plain colour leave exactly the pixels
// cairo leaves when it fills the same outline with the same transform and
// clip: anti-aliased edges at every fraction of a pixel, opaque and
// translucent colours, 24-bit bitmaps and premultiplied 32-bit ones, no
// clip, a clip of one rectangle and one of two that do not meet. Paths that
// are not such rectangles are filled as before.
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "DeviceContext.h"
#include "GdiPlusFlat.h"
#include "Graphics.h"

namespace {

constexpr int kWidth = 23, kHeight = 17;

// Point types of a path: a figure's start, a line to the point, and the
// flag that closes the figure there.
constexpr BYTE kStart = 0, kLine = 1, kClose = 0x80;

// A fixed sequence of numbers (the same on every run).
struct Sequence {
  uint32_t state;
  uint32_t Next() {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  }
  uint32_t Below(uint32_t n) { return Next() % n; }
  // A coordinate around the surface: whole 256ths (exact halves among
  // them), other fractions, now and then far off or huge.
  float Coordinate(int span) {
    switch (Below(16)) {
      case 0: return (Below(2) ? 1 : -1) * static_cast<float>(1 + Below(4)) * 1e5f;
      case 1: return (Below(2) ? 1 : -1) * 3e7f;
      case 2:
      case 3: return static_cast<float>(static_cast<int>(Below(span * 512)) - 6 * 512) / 512;
      default: return static_cast<float>(static_cast<int>(Below(span * 4096)) - 6 * 4096) / 4096.f * 1.0001f;
    }
  }
};

struct Rect {
  float x1, y1, x2, y2;
};

// The clips: none, rectangles on whole pixels (two may not meet), one
// that holds the filled rectangle with room to spare, one that cuts it.
enum class ClipKind { None, WholePixels, Holding, Cutting };

struct Case {
  bool rgb;          // a 24-bit bitmap (else premultiplied 32-bit pixels)
  bool pointUnit;    // page unit point (else pixel)
  bool halfOffset;   // pixel centres at halves
  ClipKind clipKind;
  int clips;         // rectangles intersected as the clip
  bool turned;       // the rectangle turned a little (not upright)
  uint32_t color;    // ARGB
  // A tiled texture instead of the colour: its premultiplied pixels, and
  // its transform (a move, by whole device pixels or not, or a stretch).
  bool texture;
  int tileWidth, tileHeight;
  uint32_t tile[20 * 7];
  float scale, dx, dy;
  Rect rect;
  Rect clip[2];
};

// A premultiplied pixel, now and then wholly clear or opaque.
uint32_t Premultiplied(Sequence& s) {
  const uint32_t v = s.Next(), a = s.Below(4) == 0 ? 255 * s.Below(2) : v & 0xFF;
  auto part = [&](uint32_t bits) { return a == 0 ? 0 : bits % (a + 1); };
  return (a << 24) | (part(v >> 8) << 16) | (part(v >> 4) << 8) | part(v >> 12);
}

Case MakeCase(Sequence& s) {
  Case c{};
  c.rgb = s.Below(2);
  c.halfOffset = s.Below(2);
  c.clipKind = static_cast<ClipKind>(s.Below(4));
  c.pointUnit = c.rgb && c.clipKind != ClipKind::WholePixels && s.Below(3) == 0;
  c.turned = s.Below(40) == 0;
  const uint32_t alpha = s.Below(3) == 0 ? 1 + s.Below(255) : 255;
  c.color = (alpha << 24) | (s.Next() & 0xFFFFFF);
  c.texture = s.Below(3) == 0;
  c.tileWidth = 1 + static_cast<int>(s.Below(s.Below(2) ? 7 : 20)), c.tileHeight = 1 + static_cast<int>(s.Below(7));
  for (uint32_t& p : c.tile) p = Premultiplied(s);
  c.scale = s.Below(8) == 0 ? 1.25f : 1;
  c.dx = static_cast<float>(static_cast<int>(s.Below(64)) - 32), c.dy = static_cast<float>(static_cast<int>(s.Below(64)) - 32);
  if (s.Below(8) == 0) c.dx += 0.5f;
  auto rect = [&](int span) {
    Rect r{s.Coordinate(span), s.Coordinate(span), 0, 0};
    // Thin, small or anywhere.
    switch (s.Below(4)) {
      case 0: r.x2 = r.x1 + static_cast<float>(s.Below(256)) / 256, r.y2 = r.y1 + static_cast<float>(s.Below(600)) / 64; break;
      case 1: r.x2 = r.x1 + static_cast<float>(s.Below(600)) / 64, r.y2 = r.y1 + static_cast<float>(s.Below(256)) / 256; break;
      default: r.x2 = s.Coordinate(span), r.y2 = s.Coordinate(span);
    }
    return r;
  };
  c.rect = rect(kWidth + 12);
  // (Far off, a turned outline or one cut by the clip is filled in strips.)
  if (c.turned || c.clipKind == ClipKind::Cutting)
    c.rect = Rect{c.rect.x1 / 4096, c.rect.y1 / 4096, c.rect.x2 / 4096 + 12, c.rect.y2 / 4096 + 9};
  // (Beyond what cairo's coordinates hold, a clip or a texture changes how
  // it fails.)
  if (std::max({std::fabs(c.rect.x1), std::fabs(c.rect.y1), std::fabs(c.rect.x2), std::fabs(c.rect.y2)}) > 1e6f)
    c.clipKind = ClipKind::None, c.texture = false;
  auto whole = [&] {
    const float x = static_cast<float>(s.Below(kWidth + 8)) - 4, y = static_cast<float>(s.Below(kHeight + 8)) - 4;
    return Rect{x, y, x + static_cast<float>(s.Below(kWidth)), y + static_cast<float>(s.Below(kHeight))};
  };
  const float room = 3 + static_cast<float>(s.Below(512)) / 256;
  switch (c.clipKind) {
    case ClipKind::None: break;
    case ClipKind::WholePixels:
      c.clips = 1 + static_cast<int>(s.Below(2));
      c.clip[0] = whole(), c.clip[1] = whole();
      break;
    case ClipKind::Holding:
      c.clips = 1;
      c.clip[0] = Rect{std::min(c.rect.x1, c.rect.x2) - room, std::min(c.rect.y1, c.rect.y2) - room,
                       std::max(c.rect.x1, c.rect.x2) + room, std::max(c.rect.y1, c.rect.y2) + room};
      break;
    case ClipKind::Cutting:
      c.clips = 1 + static_cast<int>(s.Below(2));
      for (Rect& r : c.clip) {
        const float x = static_cast<float>(s.Below(kWidth * 4096)) / 4096 - 4;
        const float y = static_cast<float>(s.Below(kHeight * 4096)) / 4096 - 4;
        r = Rect{x, y, x + static_cast<float>(s.Below(kWidth * 64)) / 64, y + static_cast<float>(s.Below(kHeight * 64)) / 64};
      }
      break;
  }
  return c;
}

// The outline of the rectangle from (x1, y1) round to the opposite corner
// (its direction and first corner as given), or a little turned.
std::vector<GpPointF> Outline(const Rect& r, bool turned) {
  if (turned)
    return {{r.x1, r.y1}, {r.x2, r.y1 + 0.75f}, {r.x2 - 0.5f, r.y2}, {r.x1 - 0.5f, r.y2 - 0.75f}};
  return {{r.x1, r.y1}, {r.x2, r.y1}, {r.x2, r.y2}, {r.x1, r.y2}};
}

GpPath* NewPath(const std::vector<GpPointF>& points) {
  std::vector<BYTE> types(points.size(), kLine);
  types[0] = kStart;
  types.back() |= kClose;
  GpPath* path = nullptr;
  EXPECT_EQ(GdipCreatePath2(points.data(), types.data(), static_cast<INT>(points.size()), FillModeAlternate, &path),
            Ok);
  return path;
}

void AddOutline(cairo_t* cr, const std::vector<GpPointF>& points, double scale) {
  for (size_t i = 0; i < points.size(); ++i) {
    const double x = scale == 1 ? points[i].X : static_cast<float>(points[i].X * scale);
    const double y = scale == 1 ? points[i].Y : static_cast<float>(points[i].Y * scale);
    if (i == 0)
      cairo_move_to(cr, x, y);
    else
      cairo_line_to(cr, x, y);
  }
  cairo_close_path(cr);
}

// Sets up the graphics for the case, clips and fills.
void FillThrough(GpGraphics* g, const Case& c) {
  ASSERT_EQ(GdipSetPageUnit(g, c.pointUnit ? UnitPoint : UnitPixel), Ok);
  ASSERT_EQ(GdipSetSmoothingMode(g, SmoothingModeAntiAlias), Ok);
  ASSERT_EQ(GdipSetPixelOffsetMode(g, c.halfOffset ? PixelOffsetModeHalf : PixelOffsetModeNone), Ok);
  for (int i = 0; i < c.clips; ++i) {
    GpPath* clip = NewPath(Outline(c.clip[i], false));
    ASSERT_EQ(GdipSetClipPath(g, clip, i == 0 ? CombineModeReplace : CombineModeIntersect), Ok);
    GdipDeletePath(clip);
  }
  GpBrush* brush = nullptr;
  if (c.texture) {
    std::vector<uint32_t> tile(c.tile, c.tile + c.tileWidth * c.tileHeight);
    GpBitmap* image = nullptr;
    ASSERT_EQ(GdipCreateBitmapFromScan0(c.tileWidth, c.tileHeight, 4 * c.tileWidth, PixelFormat32bppPARGB,
                                        reinterpret_cast<BYTE*>(tile.data()), &image),
              Ok);
    GpTexture* texture = nullptr;
    ASSERT_EQ(GdipCreateTexture2(image, WrapModeTile, 0, 0, static_cast<REAL>(c.tileWidth),
                                 static_cast<REAL>(c.tileHeight), &texture),
              Ok);
    GdipDisposeImage(image);
    GpMatrix* m = nullptr;
    ASSERT_EQ(GdipCreateMatrix2(c.scale, 0, 0, c.scale, c.dx, c.dy, &m), Ok);
    ASSERT_EQ(GdipSetTextureTransform(texture, m), Ok);
    GdipDeleteMatrix(m);
    brush = texture;
  } else {
    GpSolidFill* solid = nullptr;
    ASSERT_EQ(GdipCreateSolidFill(c.color, &solid), Ok);
    brush = solid;
  }
  GpPath* path = NewPath(Outline(c.rect, c.turned));
  EXPECT_EQ(GdipFillPath(g, brush, path), Ok);
  GdipDeletePath(path);
  GdipDeleteBrush(brush);
}

// cairo itself on the same pixels: the clip's rectangles in device pixels,
// then the rectangle through the same transform.
void FillWithCairo(cairo_surface_t* surface, const Case& c, double dpi) {
  cairo_t* cr = cairo_create(surface);
  const double scale = c.pointUnit ? dpi / 72.0 : 1.0;
  for (int i = 0; i < c.clips; ++i) {
    AddOutline(cr, Outline(c.clip[i], false), scale);
    cairo_clip(cr);
  }
  cairo_matrix_t m;
  cairo_matrix_init_identity(&m);
  if (!c.halfOffset) cairo_matrix_translate(&m, 0.5, 0.5);
  if (scale != 1.0) cairo_matrix_scale(&m, scale, scale);
  cairo_set_matrix(cr, &m);
  AddOutline(cr, Outline(c.rect, c.turned), 1);
  // Narrow fills take cairo's quicker scan (the same for upright
  // rectangles that are not cut).
  if (c.turned || c.clipKind == ClipKind::Cutting) cairo_set_antialias(cr, CAIRO_ANTIALIAS_FAST);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  cairo_surface_t* tile = nullptr;
  if (c.texture) {
    tile = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(c.tile)),
                                               CAIRO_FORMAT_ARGB32, c.tileWidth, c.tileHeight, 4 * c.tileWidth);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(tile);
    cairo_matrix_t t;
    cairo_matrix_init(&t, c.scale, 0, 0, c.scale, c.dx, c.dy);
    cairo_matrix_invert(&t);
    cairo_pattern_set_matrix(pattern, &t);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_BILINEAR);
    cairo_set_source(cr, pattern);
    cairo_pattern_destroy(pattern);
  } else {
    cairo_set_source_rgba(cr, ((c.color >> 16) & 0xFF) / 255.0, ((c.color >> 8) & 0xFF) / 255.0,
                          (c.color & 0xFF) / 255.0, (c.color >> 24) / 255.0);
  }
  cairo_fill(cr);
  if (tile) cairo_surface_destroy(tile);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
}

std::string Describe(const Case& c, int index) {
  char text[500];
  std::snprintf(text, sizeof text,
                "case %d: %s unit %s offset %s %s %08X rect (%.9g %.9g %.9g %.9g) clips %d (%.9g %.9g %.9g %.9g) "
                "(%.9g %.9g %.9g %.9g)%s",
                index, c.rgb ? "24-bit" : "32-bit", c.pointUnit ? "point" : "pixel", c.halfOffset ? "half" : "none",
                c.texture ? "texture" : "colour", c.color, c.rect.x1, c.rect.y1, c.rect.x2, c.rect.y2, c.clips, c.clip[0].x1, c.clip[0].y1,
                c.clip[0].x2, c.clip[0].y2, c.clip[1].x1, c.clip[1].y1, c.clip[1].x2, c.clip[1].y2,
                c.turned ? " turned" : "");
  return text;
}

// A 24-bit bitmap through a device context, against cairo on a 24-bit
// surface of the same colours.
void CheckRgb(const Case& c, Sequence& s, int index) {
  TBitmap bitmap(kWidth, kHeight, TPixelFormat::pf24bit);
  std::vector<uint32_t> expected(size_t{kWidth} * kHeight);
  for (int y = 0; y < kHeight; ++y) {
    uint8_t* row = bitmap.ScanLine(y);
    for (int x = 0; x < kWidth; ++x) {
      const uint32_t v = s.Next() & 0xFFFFFF;
      row[3 * x] = v & 0xFF, row[3 * x + 1] = (v >> 8) & 0xFF, row[3 * x + 2] = v >> 16;
      expected[size_t{kWidth} * y + x] = 0xFF000000u | v;
    }
  }
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP object = CreateBitmapObject(&bitmap);
  SelectObject(dc, object);
  GpGraphics* g = nullptr;
  ASSERT_EQ(GdipCreateFromHDC(dc, &g), Ok);
  FillThrough(g, c);
  GdipDeleteGraphics(g);
  const double dpi = dc->LogPixelsY;
  DeleteDC(dc);
  DeleteObject(object);

  cairo_surface_t* surface = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(expected.data()), CAIRO_FORMAT_RGB24, kWidth, kHeight, 4 * kWidth);
  FillWithCairo(surface, c, dpi);
  cairo_surface_destroy(surface);
  for (int y = 0; y < kHeight; ++y) {
    const uint8_t* row = bitmap.ScanLine(y);
    for (int x = 0; x < kWidth; ++x) {
      const uint32_t want = expected[size_t{kWidth} * y + x] & 0xFFFFFF;
      const uint32_t got = row[3 * x] | (row[3 * x + 1] << 8) | (row[3 * x + 2] << 16);
      ASSERT_EQ(got, want) << Describe(c, index) << " at " << x << "," << y;
    }
  }
}

// A bitmap on kWidth x kHeight premultiplied pixels, painted in place, and
// graphics on it.
void GraphicsOnPixels(std::vector<uint32_t>& pixels, GpBitmap*& bitmap, GpGraphics*& g) {
  ASSERT_EQ(GdipCreateBitmapFromScan0(kWidth, kHeight, 4 * kWidth, PixelFormat32bppPARGB,
                                      reinterpret_cast<BYTE*>(pixels.data()), &bitmap),
            Ok);
  ASSERT_EQ(GdipGetImageGraphicsContext(bitmap, &g), Ok);
}

// Premultiplied pixels that a bitmap paints in place, against cairo on a
// copy of them.
void CheckArgb(const Case& c, Sequence& s, int index) {
  std::vector<uint32_t> pixels(size_t{kWidth} * kHeight);
  for (uint32_t& p : pixels) p = Premultiplied(s);
  std::vector<uint32_t> expected = pixels;
  GpBitmap* bitmap = nullptr;
  GpGraphics* g = nullptr;
  ASSERT_NO_FATAL_FAILURE(GraphicsOnPixels(pixels, bitmap, g));
  FillThrough(g, c);
  GdipDeleteGraphics(g);
  GdipDisposeImage(bitmap);

  cairo_surface_t* surface = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(expected.data()), CAIRO_FORMAT_ARGB32, kWidth, kHeight, 4 * kWidth);
  FillWithCairo(surface, c, 96);
  cairo_surface_destroy(surface);
  for (size_t i = 0; i < pixels.size(); ++i)
    ASSERT_EQ(pixels[i], expected[i]) << Describe(c, index) << " at " << i % kWidth << "," << i / kWidth;
}

TEST(GdiPlusFillTest, UprightRectanglesFillAsCairoFillsThem) {
  ULONG_PTR token = 0;
  GdiplusStartupInput input;
  ASSERT_EQ(GdiplusStartup(&token, &input, nullptr), Ok);
  Sequence s{12345};
  for (int i = 0; i < 3000; ++i) {
    const Case c = MakeCase(s);
    if (c.rgb)
      CheckRgb(c, s, i);
    else
      CheckArgb(c, s, i);
    if (HasFatalFailure()) break;
  }
  GdiplusShutdown(token);
}

// A clip is cut with the smoothing in force when it is set, whatever the
// call before it painted with: a clip of half a pixel's height set after a
// picture drawn unsmoothed still lets half of the fill's colour through.
TEST(GdiPlusFillTest, AClipIsCutWithTheSmoothingInForceNotThatOfThePictureBefore) {
  ULONG_PTR token = 0;
  GdiplusStartupInput input;
  ASSERT_EQ(GdiplusStartup(&token, &input, nullptr), Ok);
  for (const bool pictureFirst : {false, true}) {
    SCOPED_TRACE(pictureFirst ? "after a picture" : "alone");
    std::vector<uint32_t> pixels(size_t{kWidth} * kHeight, 0xFFFFFFFFu);
    GpBitmap* bitmap = nullptr;
    GpGraphics* g = nullptr;
    ASSERT_NO_FATAL_FAILURE(GraphicsOnPixels(pixels, bitmap, g));
    ASSERT_EQ(GdipSetPixelOffsetMode(g, PixelOffsetModeHalf), Ok);
    if (pictureFirst) {
      uint32_t grey[4] = {0xFF808080u, 0xFF808080u, 0xFF808080u, 0xFF808080u};
      GpBitmap* picture = nullptr;
      ASSERT_EQ(GdipCreateBitmapFromScan0(2, 2, 8, PixelFormat32bppPARGB, reinterpret_cast<BYTE*>(grey), &picture),
                Ok);
      ASSERT_EQ(GdipSetSmoothingMode(g, SmoothingModeNone), Ok);
      const GpPointF corners[3] = {{1, 1}, {5, 1}, {1, 5}};
      EXPECT_EQ(GdipDrawImagePoints(g, picture, corners, 3), Ok);
      GdipDisposeImage(picture);
    }
    ASSERT_EQ(GdipSetSmoothingMode(g, SmoothingModeAntiAlias), Ok);
    GpPath* clip = NewPath(Outline(Rect{2, 10, 20, 10.5f}, false));
    ASSERT_EQ(GdipSetClipPath(g, clip, CombineModeReplace), Ok);
    GdipDeletePath(clip);
    GpSolidFill* black = nullptr;
    ASSERT_EQ(GdipCreateSolidFill(0xFF000000u, &black), Ok);
    GpPath* band = NewPath(Outline(Rect{2, 10, 20, 10.5f}, false));
    EXPECT_EQ(GdipFillPath(g, black, band), Ok);
    GdipDeletePath(band);
    GdipDeleteBrush(black);
    GdipDeleteGraphics(g);
    GdipDisposeImage(bitmap);
    const uint32_t blue = pixels[size_t{kWidth} * 10 + 10] & 0xFF;
    EXPECT_GT(blue, 0x60u);
    EXPECT_LT(blue, 0xA0u);
  }
  GdiplusShutdown(token);
}

}  // namespace
