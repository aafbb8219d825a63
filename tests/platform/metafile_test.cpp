// Metafile device contexts and TMetafile: what GDI draws on a metafile
// canvas is saved as EMF and as placeable WMF, and the converters read
// both as the picture the same drawing gives on a bitmap.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "Canvas.h"
#include "Classes.h"
#include "DeviceContext.h"
#include "GdiDrawing.h"
#include "Graphics.h"
#include "MetafileCanvas.h"
#include "TestSupport.h"

namespace {

struct RGB {
  int r = 0, g = 0, b = 0;
};

RGB At(const TBitmap& b, int x, int y) {
  const TRGBQuad q = b.Pixel(x, y);
  return {q.rgbRed, q.rgbGreen, q.rgbBlue};
}

bool Near(RGB a, RGB b, int t) { return std::abs(a.r - b.r) <= t && std::abs(a.g - b.g) <= t && std::abs(a.b - b.b) <= t; }

uint32_t Get32(const std::string& s, size_t at) {
  uint32_t v = 0;
  std::memcpy(&v, s.data() + at, 4);
  return v;
}
uint16_t Get16(const std::string& s, size_t at) {
  uint16_t v = 0;
  std::memcpy(&v, s.data() + at, 2);
  return v;
}

// A 4 x 2 picture: red, green, blue, white over black, yellow, cyan, grey.
TBitmap Picture() {
  TBitmap b(4, 2, TPixelFormat::pf24bit);
  const RGB colours[8] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255},
                          {0, 0, 0},   {255, 255, 0}, {0, 255, 255}, {128, 128, 128}};
  for (int i = 0; i < 8; ++i) {
    uint8_t* px = b.ScanLine(i / 4) + 3 * (i % 4);
    px[0] = static_cast<uint8_t>(colours[i].b);
    px[1] = static_cast<uint8_t>(colours[i].g);
    px[2] = static_cast<uint8_t>(colours[i].r);
  }
  return b;
}

void Rect(HDC dc, int x1, int y1, int x2, int y2) {
  MoveToEx(dc, x1, y1, nullptr);
  LineTo(dc, x2, y1);
  LineTo(dc, x2, y2);
  LineTo(dc, x1, y2);
  CloseFigure(dc);
}

// On a 120 x 80 device: a white background, a red star filled by the
// winding rule, a thick blue curve out and back (emf2svg closes every
// stroked path, so the figure ends where it starts), a green rectangle
// outlined in black, a black line drawn outside a path and, unless left
// out, a picture stretched five times.
void PaintScene(TCanvas& canvas, TBitmap& picture, bool withPicture = true) {
  canvas.Pen.Style = TPenStyle::psClear;
  canvas.Brush.Color = clWhite;
  HDC dc = canvas.Handle();
  BeginPath(dc);
  Rect(dc, 0, 0, 120, 80);
  EndPath(dc);
  FillPath(dc);

  canvas.Brush.Color = 0x0000FF;
  dc = canvas.Handle();
  SetPolyFillMode(dc, WINDING);
  BeginPath(dc);
  for (int i = 0; i < 5; ++i) {
    const double a = -M_PI / 2 + i * 4 * M_PI / 5;
    const int x = static_cast<int>(std::lround(40 + 30 * std::cos(a))), y = static_cast<int>(std::lround(40 + 30 * std::sin(a)));
    if (i == 0)
      MoveToEx(dc, x, y, nullptr);
    else
      LineTo(dc, x, y);
  }
  CloseFigure(dc);
  EndPath(dc);
  FillPath(dc);

  canvas.Pen.Style = TPenStyle::psSolid;
  canvas.Pen.Color = 0xFF0000;
  canvas.Pen.Width = 5;
  canvas.Brush.Style = TBrushStyle::bsClear;
  dc = canvas.Handle();
  BeginPath(dc);
  MoveToEx(dc, 10, 70, nullptr);
  const POINT curve[6] = {{40, 40}, {70, 90}, {110, 20}, {70, 90}, {40, 40}, {10, 70}};
  PolyBezierTo(dc, curve, 6);
  EndPath(dc);
  StrokePath(dc);

  canvas.Pen.Color = clBlack;
  canvas.Pen.Width = 2;
  canvas.Brush.Style = TBrushStyle::bsSolid;
  canvas.Brush.Color = 0x00C000;
  dc = canvas.Handle();
  BeginPath(dc);
  Rect(dc, 80, 50, 110, 75);
  EndPath(dc);
  StrokeAndFillPath(dc);

  canvas.Pen.Width = 1;
  dc = canvas.Handle();
  MoveToEx(dc, 5, 5, nullptr);
  LineTo(dc, 60, 5);

  if (!withPicture) return;
  TBitmapCanvas source(picture);
  canvas.CopyRect(TRect{90, 5, 110, 15}, source, TRect{0, 0, 4, 2});
}

// An SVG drawing, without antialiasing, as a bitmap; empty when it cannot be
// read.
TBitmap Rasterise(const std::string& file) {
  const std::string ppm = testsupport::SvgToPpm(file, false);
  TBitmap out;
  int w = 0, h = 0, maxval = 0, used = 0;
  if (sscanf(ppm.c_str(), "P6 %d %d %d%n", &w, &h, &maxval, &used) != 3 || maxval != 255) return out;
  const size_t start = static_cast<size_t>(used) + 1;
  if (w <= 0 || h <= 0 || ppm.size() < start + static_cast<size_t>(w) * h * 3) return out;
  out.SetSize(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const char* s = ppm.data() + start + (static_cast<size_t>(y) * w + x) * 3;
      uint8_t* px = out.ScanLine(y) + 3 * x;
      px[0] = static_cast<uint8_t>(s[2]);
      px[1] = static_cast<uint8_t>(s[1]);
      px[2] = static_cast<uint8_t>(s[0]);
    }
  return out;
}

// The share of the overlapping pixels of a that match no pixel of b within
// one pixel of the same place.
double DifferingShare(const TBitmap& a, const TBitmap& b, int tolerance) {
  const int w = std::min(a.Width(), b.Width()), h = std::min(a.Height(), b.Height());
  int differ = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      bool match = false;
      for (int dy = -1; dy <= 1 && !match; ++dy)
        for (int dx = -1; dx <= 1 && !match; ++dx) {
          const int u = x + dx, v = y + dy;
          match = u >= 0 && v >= 0 && u < w && v < h && Near(At(a, x, y), At(b, u, v), tolerance);
        }
      differ += !match;
    }
  return static_cast<double>(differ) / (w * h);
}

class MetafileTest : public ::testing::Test {
protected:
  void SetUp() override {
    TBitmapCanvas canvas(direct);
    PaintScene(canvas, picture);
    metafile.Width = 120;
    metafile.Height = 80;
    {
      TMetafileCanvas canvas(metafile, reference);
      PaintScene(canvas, picture);
    }
    ASSERT_FALSE(metafile.Empty());
  }
  void TearDown() override { DeleteDC(reference); }
  std::string Saved(bool enhanced) {
    metafile.Enhanced = enhanced;
    TMemoryStream s;
    metafile.SaveToStream(s);
    return s.DataString();
  }

  TBitmap picture = Picture();
  TBitmap direct{120, 80, TPixelFormat::pf24bit};
  HDC reference = CreateCompatibleDC(nullptr);
  TMetafile metafile;
};

TEST_F(MetafileTest, EnhancedMetafileIsWellFormed) {
  const std::string emf = Saved(true);
  ASSERT_GE(emf.size(), 108u);
  EXPECT_EQ(Get32(emf, 0), 1u);            // EMR_HEADER
  EXPECT_EQ(Get32(emf, 40), 0x464D4520u);  // " EMF"
  EXPECT_EQ(Get32(emf, 48), emf.size());
  // Bounds 0..119 x 0..79; frame in 0.01 mm at 96 dpi.
  EXPECT_EQ(Get32(emf, 16), 119u);
  EXPECT_EQ(Get32(emf, 20), 79u);
  EXPECT_EQ(Get32(emf, 32), 3175u);
  EXPECT_EQ(Get32(emf, 36), 2117u);
  size_t at = 0, records = 0, paths = 0, fills = 0, blits = 0;
  uint32_t last = 0;
  while (at + 8 <= emf.size()) {
    const uint32_t type = Get32(emf, at), size = Get32(emf, at + 4);
    ASSERT_GE(size, 8u);
    ASSERT_EQ(size % 4, 0u);
    ASSERT_LE(at + size, emf.size());
    paths += type == 59;                  // EMR_BEGINPATH
    fills += type == 62 || type == 63;    // EMR_FILLPATH, EMR_STROKEANDFILLPATH
    blits += type == 81;                  // EMR_STRETCHDIBITS
    last = type;
    at += size;
    ++records;
  }
  EXPECT_EQ(at, emf.size());
  EXPECT_EQ(Get32(emf, 52), records);
  EXPECT_EQ(last, 14u);  // EMR_EOF
  EXPECT_EQ(paths, 4u);
  EXPECT_EQ(fills, 3u);
  EXPECT_EQ(blits, 1u);
}

TEST_F(MetafileTest, PlaceableWindowsMetafileIsWellFormed) {
  const std::string wmf = Saved(false);
  ASSERT_GE(wmf.size(), 22u + 18u);
  EXPECT_EQ(Get32(wmf, 0), 0x9AC6CDD7u);
  EXPECT_EQ(Get16(wmf, 10), 120);  // right
  EXPECT_EQ(Get16(wmf, 12), 80);   // bottom
  EXPECT_EQ(Get16(wmf, 14), 96);   // units per inch
  uint16_t checksum = 0;
  for (int i = 0; i < 10; ++i) checksum ^= Get16(wmf, 2 * i);
  EXPECT_EQ(Get16(wmf, 20), checksum);
  const std::string body = wmf.substr(22);
  EXPECT_EQ(Get16(body, 2), 9);                   // header words
  EXPECT_EQ(Get32(body, 6) * 2, body.size());     // size in words
  size_t at = 18;
  uint32_t maxWords = 0, last = 0;
  size_t polygons = 0, pictures = 0;
  while (at + 6 <= body.size()) {
    const uint32_t words = Get32(body, at);
    ASSERT_GE(words, 3u);
    ASSERT_LE(at + 2 * words, body.size());
    maxWords = std::max(maxWords, words);
    last = Get16(body, at + 4);
    polygons += last == 0x0538;  // META_POLYPOLYGON
    pictures += last == 0x0F43;  // META_STRETCHDIB
    at += 2 * words;
  }
  EXPECT_EQ(at, body.size());
  EXPECT_EQ(last, 0u);  // META_EOF
  EXPECT_EQ(polygons, 3u);  // the background, the star, the rectangle
  EXPECT_EQ(pictures, 1u);
  EXPECT_EQ(Get32(body, 12), maxWords);
}

TEST_F(MetafileTest, Emf2svgDrawsTheDirectRaster) {
  REQUIRE_PROGRAM("emf2svg-conv");
  REQUIRE_PROGRAM("rsvg-convert");
  testsupport::ScratchDir dir;
  testsupport::WriteFileBytes(dir / "scene.emf", Saved(true));
  const auto r = testsupport::RunOracle(
      {"emf2svg-conv", "-i", (dir / "scene.emf").string(), "-o", (dir / "scene.svg").string()}, {}, 30);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const TBitmap converted = Rasterise((dir / "scene.svg").string());
  ASSERT_GE(converted.Width(), 119);
  ASSERT_GE(converted.Height(), 79);
  EXPECT_LT(DifferingShare(converted, direct, 64), 0.03);
  EXPECT_LT(DifferingShare(direct, converted, 64), 0.03);
  EXPECT_TRUE(Near(At(converted, 40, 40), RGB{255, 0, 0}, 48));
  EXPECT_TRUE(Near(At(converted, 95, 62), RGB{0, 192, 0}, 48));
  EXPECT_TRUE(Near(At(converted, 92, 7), RGB{255, 0, 0}, 48));  // the picture's first pixel
}

// wmf2svg writes pictures as files beside the drawing, placed twice over,
// so this scene leaves the picture out (the record is checked above).
TEST_F(MetafileTest, Wmf2svgDrawsTheDirectRaster) {
  REQUIRE_PROGRAM("wmf2svg");
  REQUIRE_PROGRAM("rsvg-convert");
  TMetafile plain;
  plain.Width = 120;
  plain.Height = 80;
  plain.Enhanced = false;
  {
    TMetafileCanvas canvas(plain, reference);
    PaintScene(canvas, picture, false);
  }
  TBitmap direct(120, 80, TPixelFormat::pf24bit);
  {
    TBitmapCanvas canvas(direct);
    PaintScene(canvas, picture, false);
  }
  TMemoryStream wmf;
  plain.SaveToStream(wmf);
  testsupport::ScratchDir dir;
  testsupport::WriteFileBytes(dir / "scene.wmf", wmf.DataString());
  const auto r = testsupport::RunOracle({"wmf2svg", "-o", (dir / "scene.svg").string(), (dir / "scene.wmf").string()},
                                        {}, 30);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const TBitmap converted = Rasterise((dir / "scene.svg").string());
  ASSERT_GE(converted.Width(), 119);
  ASSERT_GE(converted.Height(), 79);
  EXPECT_LT(DifferingShare(converted, direct, 64), 0.03);
  EXPECT_LT(DifferingShare(direct, converted, 64), 0.03);
  EXPECT_TRUE(Near(At(converted, 40, 40), RGB{255, 0, 0}, 48));
  // wmf2svg writes the nearest named colour ("limegreen" for 0, 192, 0).
  EXPECT_TRUE(Near(At(converted, 95, 62), RGB{0, 192, 0}, 64));
}

TEST(MetafileDeviceContextTest, EdgeCases) {
  // Only recordings in memory.
  EXPECT_EQ(CreateEnhMetaFileW(nullptr, u"x.emf", nullptr, nullptr), nullptr);
  EXPECT_EQ(CloseEnhMetaFile(nullptr), nullptr);
  HDC plain = CreateCompatibleDC(nullptr);
  EXPECT_EQ(CloseEnhMetaFile(plain), nullptr);  // not a recording
  DeleteDC(plain);
  // A recording of nothing: a header and the end of file.
  HDC dc = CreateEnhMetaFileW(nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(FillPath(dc), FALSE);  // no path
  HENHMETAFILE empty = CloseEnhMetaFile(dc);
  ASSERT_NE(empty, nullptr);
  const UINT n = GetEnhMetaFileBits(empty, 0, nullptr);
  EXPECT_EQ(n, 108u + 20u);
  std::string bytes(n, '\0');
  EXPECT_EQ(GetEnhMetaFileBits(empty, n - 1, reinterpret_cast<BYTE*>(bytes.data())), 0u);
  EXPECT_EQ(GetEnhMetaFileBits(empty, n, reinterpret_cast<BYTE*>(bytes.data())), n);
  EXPECT_EQ(GetWinMetaFileBits(empty, 0, nullptr, 1, nullptr), 0u);  // only MM_ANISOTROPIC
  EXPECT_GT(GetWinMetaFileBits(empty, 0, nullptr, MM_ANISOTROPIC, nullptr), 18u);
  DeleteEnhMetaFile(empty);
  // A picture of coordinates far outside what a Windows metafile holds:
  // clamped, not wrapped.
  TMetafile far;
  {
    TMetafileCanvas canvas(far, nullptr);
    HDC h = canvas.Handle();
    BeginPath(h);
    Rect(h, -100000, -100000, 100000, 100000);
    EndPath(h);
    FillPath(h);
  }
  far.Enhanced = false;
  TMemoryStream s;
  far.SaveToStream(s);
  EXPECT_GT(s.Size(), 40);
  // An empty metafile writes nothing.
  TMetafile none;
  TMemoryStream t;
  none.SaveToStream(t);
  EXPECT_EQ(t.Size(), 0);
}

}  // namespace

// A palette bitmap drawn into a metafile is recorded with its colours: the
// same records as its 24-bit copy.
TEST(MetafileDeviceContextTest, PaletteBitmapsAreRecordedInColour) {
  TBitmap palette(3, 2, TPixelFormat::pf8bit);
  std::vector<TRGBQuad> entries(256);
  for (int i = 0; i < 6; ++i) {
    entries[i] = TRGBQuad{uint8_t(40 * i), uint8_t(255 - 40 * i), uint8_t(i * i), 0};
    palette.ScanLine(i / 3)[i % 3] = static_cast<uint8_t>(i);
  }
  palette.SetPalette(entries);
  TBitmap direct = palette;
  direct.SetPixelFormat(TPixelFormat::pf24bit);
  std::string saved[2];
  for (int k = 0; k < 2; ++k) {
    TMetafile metafile;
    metafile.Width = 30;
    metafile.Height = 20;
    HDC reference = CreateCompatibleDC(nullptr);
    {
      TMetafileCanvas canvas(metafile, reference);
      canvas.StretchDraw(TRect{2, 3, 26, 19}, k == 0 ? palette : direct);
    }
    DeleteDC(reference);
    TMemoryStream s;
    metafile.SaveToStream(s);
    saved[k] = s.DataString();
  }
  EXPECT_GT(saved[1].size(), 200u);
  EXPECT_EQ(saved[0], saved[1]);
}
