// The image decoder: drawing a loaded image through the painting backend,
// and the picture as bytes for the image list.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Canvas.h"
#include "Classes.h"
#include "CorvanPDFLibraryColorManagement.h"
#include "CorvanPDFLibraryExtra.h"
#include "CorvanPDFLibraryExtra_Files.h"
#include "CorvanPDFLibraryImageDecoder.h"
#include "CorvanPDFLibraryImageTransform.h"
#include "CorvanPDFLibraryPNG.h"
#include "CorvanPDFLibraryPigmora.h"
#include "Graphics.h"
#include "Rtl.h"

namespace {

uint8_t Byte255(double v) {
  const double r = std::nearbyint(std::clamp(v, 0.0, 1.0) * 255.0);
  return static_cast<uint8_t>(r);
}

uint32_t KeyARGB(double r, double g, double b) {
  return (uint32_t{Byte255(r)} << 16) | (uint32_t{Byte255(g)} << 8) | Byte255(b);
}

uint32_t BigEndian32(const std::string& s, size_t at) {
  return (uint32_t{static_cast<uint8_t>(s[at])} << 24) | (uint32_t{static_cast<uint8_t>(s[at + 1])} << 16) |
         (uint32_t{static_cast<uint8_t>(s[at + 2])} << 8) | static_cast<uint8_t>(s[at + 3]);
}

// A complete tRNS chunk of two alpha bytes.
std::string TransparencyChunk(uint8_t alpha0, uint8_t alpha1) {
  std::string body = "tRNS";
  body.push_back(static_cast<char>(alpha0));
  body.push_back(static_cast<char>(alpha1));
  const uint32_t crc = PNGCRC32(reinterpret_cast<const uint8_t*>(body.data()), body.size());
  std::string chunk("\0\0\0\x02", 4);
  chunk += body;
  for (int shift = 24; shift >= 0; shift -= 8) chunk.push_back(static_cast<char>((crc >> shift) & 0xFF));
  return chunk;
}

// Replaces a bitmap by one of the new size: a single pixel is spread, any
// other picture is drawn stretched.
void BringToSize(std::unique_ptr<TBitmap>& bitmap, int32_t width, int32_t height, const TGDIPlusSettings& settings) {
  if (bitmap->Width() == width && bitmap->Height() == height) return;
  auto sized = std::make_unique<TBitmap>(width, height, TPixelFormat::pf24bit);
  if (bitmap->Width() == 1 && bitmap->Height() == 1) {
    const TRGBQuad q = bitmap->Pixel(0, 0);
    for (int32_t y = 0; y < height; ++y) {
      uint8_t* line = sized->ScanLine(y);
      for (int32_t x = 0; x < width; ++x) {
        line[3 * x] = q.rgbBlue;
        line[3 * x + 1] = q.rgbGreen;
        line[3 * x + 2] = q.rgbRed;
      }
    }
  } else {
    TBitmapCanvas canvas(*sized);
    TPDFPigmora painter;
    painter.StartGDIPlus(&canvas, settings);
    painter.DrawBitmapRect(*bitmap, 0, 0, width + 1, height + 1);
  }
  bitmap = std::move(sized);
}

// Premultiplies the fill colour by the alpha of each of count pixels (blue,
// green, red, alpha).
void ColourStencil(uint8_t* pixels, size_t count, int32_t fillColor) {
  // Each channel of the colour premultiplied by every alpha, once.
  const int32_t channel[3] = {(fillColor >> 16) & 0xFF, (fillColor >> 8) & 0xFF, fillColor & 0xFF};
  uint8_t scaled[3][256];
  for (int c = 0; c < 3; ++c)
    for (int a = 0; a < 256; ++a) scaled[c][a] = static_cast<uint8_t>((channel[c] * a + 127) / 255);
  for (uint8_t* p = pixels; p < pixels + 4 * count; p += 4)
    for (int c = 0; c < 3; ++c) p[c] = scaled[c][p[3]];
}

// One side of an upright drawing starting at device coordinate start and
// length device pixels long over pixels samples, in units of a 65536th of
// a device pixel: a sample no longer than a device pixel, the first sample
// starting where start falls within its device pixel.
TAreaAxis DevicePixelAxis(double start, double length, int32_t pixels) {
  constexpr double kUnits = 65536;
  TAreaAxis axis;
  axis.Box = 65536;
  axis.Pixel = static_cast<uint64_t>(std::clamp(std::llround(kUnits * length / pixels), 1LL, 65536LL));
  axis.Offset = static_cast<uint64_t>(std::clamp(std::llround((start - std::floor(start)) * kUnits), 0LL, 65535LL));
  return axis;
}

// Rows of device pixels drawn at once by DrawCoverageRows.
constexpr int32_t kCoverageBand = 64;

// Draws width x height coverage bytes in the fill colour one to one onto
// whole device pixels, the first at (left, top): rowAt(y, row) writes row
// y's coverage into row and says whether it may paint. Rows that paint
// nothing are passed over and the others go in bands of a few rows, each
// cut to the columns it paints, so that no picture of all the pixels drawn
// is made. False (nothing drawn) where the canvas takes no pixels.
bool DrawCoverageRows(TPDFPigmora& canvas, int32_t fillColor, int32_t width, int32_t height, double left, double top,
                      const std::function<bool(int32_t, uint8_t*)>& rowAt) {
  if (!canvas.TakesPixels()) return false;
  if (width <= 0 || height <= 0) return true;
  // The premultiplied pixel (blue, green, red, alpha) of each coverage.
  const int32_t channel[3] = {(fillColor >> 16) & 0xFF, (fillColor >> 8) & 0xFF, fillColor & 0xFF};
  uint32_t colored[256];
  for (int a = 0; a < 256; ++a) {
    uint8_t p[4];
    for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>((channel[c] * a + 127) / 255);
    p[3] = static_cast<uint8_t>(a);
    std::memcpy(&colored[a], p, 4);
  }
  const size_t rowBytes = static_cast<size_t>(width);
  std::vector<uint8_t> band(rowBytes * kCoverageBand);
  std::vector<uint32_t> pixels;
  int32_t first = 0, rows = 0, low = width, high = -1;
  const auto flush = [&] {
    if (rows == 0) return;
    const int32_t drawn = high - low + 1;
    pixels.resize(static_cast<size_t>(drawn) * static_cast<size_t>(rows));
    for (int32_t r = 0; r < rows; ++r) {
      const uint8_t* in = band.data() + static_cast<size_t>(r) * rowBytes + low;
      uint32_t* out = pixels.data() + static_cast<size_t>(r) * static_cast<size_t>(drawn);
      for (int32_t x = 0; x < drawn; ++x) out[x] = colored[in[x]];
    }
    const double x = left + low, y = top + first;
    canvas.DrawPixelsOnPoints(reinterpret_cast<const uint8_t*>(pixels.data()), drawn, rows, x, y, x + drawn, y, x,
                              y + rows);
    rows = 0;
    low = width;
    high = -1;
  };
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = band.data() + static_cast<size_t>(rows) * rowBytes;
    // A row that paints nothing was not written.
    int32_t from = width, to = width - 1;
    if (rowAt(y, row)) {
      from = 0;
      while (from < width && row[from] == 0) ++from;
      while (to >= from && row[to] == 0) --to;
    }
    if (from > to) {
      flush();
      continue;
    }
    if (rows == 0) first = y;
    low = std::min(low, from);
    high = std::max(high, to);
    if (++rows == kCoverageBand) flush();
  }
  flush();
  return true;
}

}  // namespace

bool TPDFImageDecoder::ColorKeyColors(uint32_t& keyLow, uint32_t& keyHigh) {
  keyLow = keyHigh = 0;
  if (MaskKind != 4) return false;
  // Key values are sample values of the image's depth.
  const int32_t bits = BitsPerComponent >= 1 && BitsPerComponent <= 16 ? BitsPerComponent : 8;
  const double scale = static_cast<double>((int64_t{1} << bits) - 1);
  auto v = [&](size_t i) { return ColorKey[i] / scale; };
  if (ColorSpace == "DeviceCMYK" && ColorKey.size() == 8) {
    const bool inverted = TextStartsWith(Decode, "[ 1 0");
    auto rgbOf = [&](size_t first) {
      TPDFCMYKValues cmyk;
      double c[4];
      for (size_t i = 0; i < 4; ++i) c[i] = inverted ? 1 - v(first + 2 * i) : v(first + 2 * i);
      cmyk.C = c[0];
      cmyk.M = c[1];
      cmyk.Y = c[2];
      cmyk.K = c[3];
      TPDFRGBValues rgb;
      if (ColorManager) ColorManager->CMYKToRGB(cmyk, rgb);
      return KeyARGB(rgb.R, rgb.G, rgb.B);
    };
    keyLow = rgbOf(0);
    keyHigh = rgbOf(1);
    return true;
  }
  if (ColorSpace == "DeviceRGB" && ColorKey.size() == 6) {
    keyLow = KeyARGB(v(0), v(2), v(4));
    keyHigh = KeyARGB(v(1), v(3), v(5));
    return true;
  }
  if (ColorSpace == "DeviceGray" && ColorKey.size() == 2) {
    keyLow = KeyARGB(v(0), v(0), v(0));
    keyHigh = KeyARGB(v(1), v(1), v(1));
    return true;
  }
  return false;
}

void TPDFImageDecoder::DrawToCanvas(TPDFPigmora& canvas, const double (&matrix)[6], int32_t fillColor) {
  uint32_t keyLow = 0, keyHigh = 0;
  // A key that cannot be read keys out nothing.
  const bool keyed = ColorKeyColors(keyLow, keyHigh);
  if (OutputMode == 2) {
    DrawRawToCanvas(canvas, fillColor, keyed, keyLow, keyHigh);
    return;
  }
  if (!PictureReady) return;
  try {
    const auto& [a, b, c, d, e, f] = matrix;
    const double x1 = c + e, y1 = d + f;          // (0, 1)
    const double x2 = a + c + e, y2 = b + d + f;  // (1, 1)
    const double x3 = e, y3 = f;                  // (0, 0)

    if (!StencilPixels.empty()) {
      DrawReducedStencil(canvas, fillColor, x1, y1, x2, y2, x3, y3);
      return;
    }
    if (!StencilBits.empty()) {
      DrawStencilBits(canvas, fillColor, x1, y1, x2, y2, x3, y3);
      return;
    }
    if (MaskedPixels && canvas.TakesPixels()) {
      canvas.DrawPixelsOnPoints(MaskedPixels.get(), MaskedWidth, MaskedHeight, x1, y1, x2, y2, x3, y3);
      return;
    }
    if (!EncodedImage) {
      if (!Bitmap) return;
      // A plain picture goes to GDI+ as pixels rather than as a file.
      if (!MaskBitmap && !(MaskKind == 4 && keyed) && MaskKind != 1 &&
          canvas.DrawBitmapOnPoints(*Bitmap, x1, y1, x2, y2, x3, y3))
        return;
      auto encoded = std::make_unique<TMemoryStream>();
      if (MaskBitmap) {
        const int32_t width = std::max(Bitmap->Width(), MaskBitmap->Width());
        const int32_t height = std::max(Bitmap->Height(), MaskBitmap->Height());
        TGDIPlusSettings settings;
        GetBackendSettings(settings);
        try {
          BringToSize(Bitmap, width, height, settings);
          BringToSize(MaskBitmap, width, height, settings);
        } catch (const std::exception&) {
          DrawFailed = true;
          return;
        }
        // A mask of another size meets its picture only now.
        UnmultiplyMatte();
        TPNGWriter writer(*Bitmap);
        writer.SetMask(MaskBitmap.get(),
                       (MaskKind == 1 || MaskKind == 2 || MaskKind == 3) && TextStartsWith(MaskDecode, "[ 1 0"));
        // The file's pixels go to GDI+ as they are where it takes them.
        if (MaskKind != 1 && !(MaskKind == 4 && keyed) && canvas.TakesPixels()) {
          MaskedPixels = writer.PixelsPremultiplied();
          MaskedWidth = width;
          MaskedHeight = height;
          canvas.DrawPixelsOnPoints(MaskedPixels.get(), width, height, x1, y1, x2, y2, x3, y3);
          return;
        }
        writer.SaveToStream(*encoded);
      } else {
        Bitmap->SaveToStream(*encoded);
      }
      EncodedImage = std::move(encoded);
    }

    EncodedImage->Seek(0, TSeekOrigin::soBeginning);
    if (MaskKind == 4 && keyed) {
      const int32_t w = Bitmap ? Bitmap->Width() : Width, h = Bitmap ? Bitmap->Height() : Height;
      canvas.DrawImageStreamColorKeyed(*EncodedImage, w, x1, y1, x2, y2, x3, y3, h, keyLow, keyHigh);
    } else if (MaskKind == 1) {
      PatchPNGPalette(*EncodedImage, "SetTrans", fillColor);
      EncodedImage->Seek(0, TSeekOrigin::soBeginning);
      canvas.DrawImageStream(*EncodedImage, x1, y1, x2, y2, x3, y3);
      PatchPNGPalette(*EncodedImage, "Reset", 0);
    } else {
      canvas.DrawImageStream(*EncodedImage, x1, y1, x2, y2, x3, y3);
    }
  } catch (const std::exception&) {
    // A picture that cannot be drawn is left out of the page.
  }
}

void TPDFImageDecoder::DrawReducedStencil(TPDFPigmora& canvas, int32_t fillColor, double x1, double y1, double x2,
                                          double y2, double x3, double y3) {
  const int32_t width = StencilWidth, height = StencilHeight;
  const uint8_t* coverage = StencilPixels.data();
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  if (count == 0 || StencilPixels.size() < count) return;
  // Brought to its drawn size, an upright stencil is laid on whole device
  // pixels, one to one: drawn between them, every pixel it paints would be
  // blended from two of its own.
  const double across = x2 - x1, down = y3 - y1;
  if (std::fabs(y2 - y1) < 1e-6 && std::fabs(x3 - x1) < 1e-6 && std::fabs(x1) < 1e9 && std::fabs(y1) < 1e9 &&
      std::lround(std::fabs(across)) == width && std::lround(std::fabs(down)) == height) {
    x1 = x3 = std::round(x1);
    y1 = y2 = std::round(y1);
    x2 = x1 + std::copysign(width, across);
    y3 = y1 + std::copysign(height, down);
    // Running right, its rows go to the device as they are (bottom up when
    // it rises), in the fill colour a band of rows at a time.
    const bool rising = down < 0;
    if (across > 0 &&
        DrawCoverageRows(canvas, fillColor, width, height, x1, std::min(y1, y3), [&](int32_t y, uint8_t* row) {
          const int32_t from = rising ? height - 1 - y : y;
          std::memcpy(row, coverage + static_cast<size_t>(from) * static_cast<size_t>(width),
                      static_cast<size_t>(width));
          return true;
        }))
      return;
  }
  // Any other drawing takes the coverage coloured, for this drawing alone.
  const auto pixels = std::make_unique_for_overwrite<uint8_t[]>(4 * count);
  for (size_t i = 0; i < count; ++i) pixels[4 * i + 3] = coverage[i];
  ColourStencil(pixels.get(), count, fillColor);
  DrawStencilPixels(canvas, fillColor, pixels.get(), width, height, x1, y1, x2, y2, x3, y3);
}

void TPDFImageDecoder::DrawStencilBits(TPDFPigmora& canvas, int32_t fillColor, double x1, double y1, double x2,
                                       double y2, double x3, double y3) {
  const int32_t width = StencilWidth, height = StencilHeight;
  const double across = x2 - x1, down = y3 - y1;
  // Upright (its rows running down or up the device) on a canvas that
  // takes pixels, the stencil is brought to the device pixels it falls on,
  // each pixel's coverage the share of its area that painting samples
  // cover; otherwise to its drawn size, which the drawing then places.
  bool upright = canvas.TakesPixels() && std::fabs(y2 - y1) < 1e-6 && std::fabs(x3 - x1) < 1e-6 && across > 0 &&
                 down != 0 && std::fabs(x1) < 1e9 && std::fabs(y1) < 1e9 && std::fabs(y3) < 1e9;
  const bool rising = down < 0;
  const double top = std::min(y1, y3);
  if (upright && StencilDrawnDirectly(across, width) && StencilDrawnDirectly(std::fabs(down), height)) {
    if (DrawStencilBitsDirectly(canvas, fillColor, x1, top, across, std::fabs(down), rising)) return;
    // Not known where it can be seen: brought to its drawn size alone.
    upright = false;
  }
  const auto equalBoxes = [](double drawn, int32_t side) {
    return TAreaAxis{static_cast<uint64_t>(StencilDrawnSide(drawn, side)), static_cast<uint64_t>(side), 0};
  };
  TAreaMeans means(width, height,
                   upright ? DevicePixelAxis(x1, across, width) : equalBoxes(std::hypot(x2 - x1, y2 - y1), width),
                   upright ? DevicePixelAxis(top, std::fabs(down), height)
                           : equalBoxes(std::hypot(x3 - x1, y3 - y1), height));
  // Upright, only the device pixels drawing can reach are made.
  const double left = std::floor(x1), first = std::floor(top);
  double visibleLeft, visibleTop, visibleRight, visibleBottom;
  if (upright && canvas.VisibleBox(visibleLeft, visibleTop, visibleRight, visibleBottom)) {
    const auto box = [](double v, double origin) {
      return static_cast<int32_t>(std::clamp(v - origin, -1.0, static_cast<double>(INT32_MAX)));
    };
    means.Window(box(std::floor(visibleLeft), left), box(std::floor(visibleTop), first),
                 box(std::ceil(visibleRight), left), box(std::ceil(visibleBottom), first));
    if (means.ToWidth() == 0 || means.ToHeight() == 0) return;
  }
  const size_t rowBytes = (static_cast<size_t>(width) + 7) / 8;
  const auto* bits = reinterpret_cast<const uint8_t*>(StencilBits.data());
  for (int32_t y = 0; y < height; ++y)
    means.AddBitRow(bits + rowBytes * static_cast<size_t>(upright && rising ? height - 1 - y : y), 0);
  const int32_t toWidth = means.ToWidth(), toHeight = means.ToHeight();
  const size_t count = static_cast<size_t>(toWidth) * static_cast<size_t>(toHeight);
  // Every byte is written below.
  const auto pixels = std::make_unique_for_overwrite<uint8_t[]>(4 * count);
  {
    const std::vector<uint8_t> coverage = means.Take();
    for (size_t i = 0; i < count; ++i) pixels[4 * i + 3] = coverage[i];
  }
  ColourStencil(pixels.get(), count, fillColor);
  if (!upright) {
    DrawStencilPixels(canvas, fillColor, pixels.get(), toWidth, toHeight, x1, y1, x2, y2, x3, y3);
    return;
  }
  const double kept = left + means.Left(), keptTop = first + means.Top();
  DrawStencilPixels(canvas, fillColor, pixels.get(), toWidth, toHeight, kept, keptTop, kept + toWidth, keptTop, kept,
                    keptTop + toHeight);
}

bool TPDFImageDecoder::DrawStencilBitsDirectly(TPDFPigmora& canvas, int32_t fillColor, double left, double top,
                                               double across, double down, bool rising) {
  const int32_t width = StencilWidth, height = StencilHeight;
  double visibleLeft, visibleTop, visibleRight, visibleBottom;
  if (!canvas.VisibleBox(visibleLeft, visibleTop, visibleRight, visibleBottom)) return false;
  // The device pixels whose centres fall inside the drawing, within what
  // can be seen.
  const auto firstCentre = [](double v) { return std::ceil(v - 0.5); };
  const double columnFrom = std::max(firstCentre(left), std::floor(visibleLeft));
  const double columnTo = std::min(firstCentre(left + across), std::ceil(visibleRight));
  const double rowFrom = std::max(firstCentre(top), std::floor(visibleTop));
  const double rowTo = std::min(firstCentre(top + down), std::ceil(visibleBottom));
  if (!(columnTo > columnFrom) || !(rowTo > rowFrom)) return true;
  // (What can be seen is no larger than the page.)
  if (columnTo - columnFrom > INT32_MAX / 4 || rowTo - rowFrom > INT32_MAX / 4) return false;
  const auto columns = static_cast<int32_t>(columnTo - columnFrom), rows = static_cast<int32_t>(rowTo - rowFrom);
  // The sample each device column and row takes.
  const auto sampleAt = [](double centre, double start, double length, int32_t samples) {
    const double at = std::floor((centre - start) * samples / length);
    return static_cast<int32_t>(std::clamp(at, 0.0, static_cast<double>(samples - 1)));
  };
  std::vector<uint32_t> byteOf(static_cast<size_t>(columns));
  std::vector<uint8_t> bitOf(static_cast<size_t>(columns));
  for (int32_t x = 0; x < columns; ++x) {
    const int32_t sample = sampleAt(columnFrom + x + 0.5, left, across, width);
    byteOf[static_cast<size_t>(x)] = static_cast<uint32_t>(sample >> 3);
    bitOf[static_cast<size_t>(x)] = static_cast<uint8_t>(0x80u >> (sample & 7));
  }
  const size_t rowBytes = (static_cast<size_t>(width) + 7) / 8;
  const auto* bits = reinterpret_cast<const uint8_t*>(StencilBits.data());
  // One to one from the start of a byte (a scan drawn at its own size): the
  // columns are the bytes' bits in turn, eight coverage bytes a byte.
  const int32_t firstSample = sampleAt(columnFrom + 0.5, left, across, width);
  bool oneToOne = firstSample % 8 == 0;
  for (int32_t x = 0; oneToOne && x < columns; ++x)
    oneToOne = sampleAt(columnFrom + x + 0.5, left, across, width) == firstSample + x;
  uint64_t spread[256];
  if (oneToOne)
    for (int b = 0; b < 256; ++b) {
      uint8_t eight[8];
      for (int i = 0; i < 8; ++i) eight[i] = (b & (0x80 >> i)) ? 255 : 0;
      std::memcpy(&spread[b], eight, 8);
    }
  return DrawCoverageRows(canvas, fillColor, columns, rows, columnFrom, rowFrom, [&](int32_t y, uint8_t* row) {
    const int32_t sample = sampleAt(rowFrom + y + 0.5, top, down, height);
    const uint8_t* line = bits + rowBytes * static_cast<size_t>(rising ? height - 1 - sample : sample);
    if (std::all_of(line, line + rowBytes, [](uint8_t b) { return b == 0; })) return false;
    if (oneToOne) {
      const uint8_t* from = line + firstSample / 8;
      const int32_t whole = columns / 8;
      for (int32_t i = 0; i < whole; ++i) std::memcpy(row + 8 * static_cast<size_t>(i), &spread[from[i]], 8);
      for (int32_t x = 8 * whole; x < columns; ++x) row[x] = (from[x / 8] & (0x80u >> (x % 8))) ? 255 : 0;
      return true;
    }
    for (int32_t x = 0; x < columns; ++x)
      row[x] = (line[byteOf[static_cast<size_t>(x)]] & bitOf[static_cast<size_t>(x)]) ? 255 : 0;
    return true;
  });
}

void TPDFImageDecoder::DrawStencilPixels(TPDFPigmora& canvas, int32_t fillColor, uint8_t* pixels, int32_t width,
                                         int32_t height, double x1, double y1, double x2, double y2, double x3,
                                         double y3) {
  if (canvas.DrawPixelsOnPoints(pixels, width, height, x1, y1, x2, y2, x3, y3)) return;
  // A canvas that takes no pixels gets them as a file: the colour, and the
  // coverage as its mask.
  TBitmap color(width, height, TPixelFormat::pf24bit), mask(width, height, TPixelFormat::pf24bit);
  const uint8_t bgr[3] = {static_cast<uint8_t>((fillColor >> 16) & 0xFF), static_cast<uint8_t>((fillColor >> 8) & 0xFF),
                          static_cast<uint8_t>(fillColor & 0xFF)};
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* colorLine = color.ScanLineToFill(y);
    uint8_t* maskLine = mask.ScanLineToFill(y);
    const uint8_t* p = pixels + static_cast<size_t>(y) * static_cast<size_t>(width) * 4;
    for (int32_t x = 0; x < width; ++x, p += 4) {
      std::memcpy(colorLine + 3 * static_cast<size_t>(x), bgr, 3);
      std::memset(maskLine + 3 * static_cast<size_t>(x), p[3], 3);
    }
  }
  TPNGWriter writer(color);
  writer.SetMask(&mask, false);
  TMemoryStream encoded;
  writer.SaveToStream(encoded);
  encoded.Seek(0, TSeekOrigin::soBeginning);
  canvas.DrawImageStream(encoded, x1, y1, x2, y2, x3, y3);
}

bool TPDFImageDecoder::StencilAlpha(TPDFPigmora& canvas, std::vector<uint8_t>& alpha, int32_t& width,
                                    int32_t& height, int32_t& stride) {
  alpha.clear();
  width = height = stride = 0;
  if (MaskKind != 1 || OutputMode == 2 || !PictureReady || MaskBitmap) return false;
  try {
    if (!EncodedImage) {
      if (!Bitmap) return false;
      auto encoded = std::make_unique<TMemoryStream>();
      Bitmap->SaveToStream(*encoded);
      EncodedImage = std::move(encoded);
    }
    // The picture in white where it paints and clear elsewhere, read as a
    // drawing reads it.
    if (!PatchPNGPalette(*EncodedImage, "SetTrans", 0xFFFFFF)) return false;
    EncodedImage->Seek(0, TSeekOrigin::soBeginning);
    const bool read = canvas.PictureAlpha(*EncodedImage, alpha, width, height, stride);
    PatchPNGPalette(*EncodedImage, "Reset", 0);
    return read;
  } catch (const std::exception&) {
    return false;
  }
}

bool TPDFImageDecoder::PatchPNGPalette(TMemoryStream& stream, const std::string& command, int32_t color) {
  TPNGReader reader;
  reader.HeaderOnly = true;
  stream.Seek(0, TSeekOrigin::soBeginning);
  reader.ReadFromStream(stream);
  std::string& png = stream.DataString();
  const int64_t at = reader.PaletteOffset;
  if (reader.PaletteCount != 2 || at < 8 || at + 10 > static_cast<int64_t>(png.size())) return false;
  const auto entry = [&](int i, int c) -> char& { return png[static_cast<size_t>(at + 3 * i + c)]; };

  if (command == "Reset") {
    for (int i = 0; i < 2; ++i)
      for (int c = 0; c < 3; ++c) entry(i, c) = static_cast<char>(SavedPalette[i][c]);
  } else if (command == "Swap") {
    for (int c = 0; c < 3; ++c) std::swap(entry(0, c), entry(1, c));
  } else if (command == "SetTrans") {
    for (int i = 0; i < 2; ++i)
      for (int c = 0; c < 3; ++c) SavedPalette[i][c] = static_cast<uint8_t>(entry(i, c));
    const char rgb[3] = {static_cast<char>(color & 0xFF), static_cast<char>((color >> 8) & 0xFF),
                         static_cast<char>((color >> 16) & 0xFF)};
    std::string chunk;
    if (SavedPalette[0][0] == 0 && SavedPalette[0][1] == 0 && SavedPalette[0][2] == 0) {
      for (int c = 0; c < 3; ++c) entry(1, c) = rgb[c];
      chunk = TransparencyChunk(0x00, 0xFF);
    } else {
      for (int c = 0; c < 3; ++c) entry(0, c) = rgb[c];
      chunk = TransparencyChunk(0xFF, 0x00);
    }
    // The palette's checksum first: the chunks after it may move.
    const size_t plte = static_cast<size_t>(at) - 4;
    const uint32_t crc = PNGCRC32(reinterpret_cast<const uint8_t*>(png.data() + plte), 4 + 6);
    for (int k = 0; k < 4; ++k) png[plte + 10 + static_cast<size_t>(k)] = static_cast<char>((crc >> (24 - 8 * k)) & 0xFF);
    const int64_t trns = reader.TransparencyOffset;
    if (trns > 0 && trns + 12 <= static_cast<int64_t>(png.size())) {
      // The whole old chunk goes, whatever its length.
      const uint64_t length = BigEndian32(png, static_cast<size_t>(trns));
      const uint64_t total = std::min<uint64_t>(length + 12, png.size() - static_cast<size_t>(trns));
      png.replace(static_cast<size_t>(trns), static_cast<size_t>(total), chunk);
    } else if (reader.FirstIDATOffset > 0) {
      InsertTextIntoStream(stream, chunk, reader.FirstIDATOffset);
    }
    stream.Seek(0, TSeekOrigin::soBeginning);
    return true;
  } else {
    return false;
  }
  const size_t plte = static_cast<size_t>(at) - 4;
  const uint32_t crc = PNGCRC32(reinterpret_cast<const uint8_t*>(png.data() + plte), 4 + 6);
  for (int k = 0; k < 4; ++k) png[plte + 10 + static_cast<size_t>(k)] = static_cast<char>((crc >> (24 - 8 * k)) & 0xFF);
  stream.Seek(0, TSeekOrigin::soBeginning);
  return true;
}

int64_t TPDFImageDecoder::GetDataSize() const {
  if (RawImage) return RawImage->DataSize();
  if (EncodedImage) return const_cast<TMemoryStream&>(*EncodedImage).Size();
  // A picture drawn from its pixels keeps them instead of a file.
  const int64_t pixels = (Bitmap ? Bitmap->RowBytes() * Bitmap->Height() : 0) +
                        (MaskBitmap ? MaskBitmap->RowBytes() * MaskBitmap->Height() : 0) +
                        static_cast<int64_t>(StencilPixels.size()) +
                        (MaskedPixels ? int64_t{MaskedWidth} * MaskedHeight * 4 : 0) +
                        static_cast<int64_t>(StencilBits.size());
  return static_cast<int64_t>(Data.size()) + pixels;
}

void TPDFImageDecoder::GetImageData(std::string& data) {
  if (EncodedImage) {
    data = EncodedImage->DataString();
    return;
  }
  SaveBitmapAsBMP(data);
}

void TPDFImageDecoder::GetBitmapAsBMP(std::string& data) { SaveBitmapAsBMP(data); }

void TPDFImageDecoder::SaveBitmapAsBMP(std::string& data) {
  data.clear();
  if (!Bitmap) return;
  TMemoryStream stream;
  Bitmap->SaveToStream(stream);
  data = std::move(stream.DataString());
}
