// Images: loading and saving through the codecs, dimensions, resolution,
// frames, property items, bitmaps made from memory, a DIB or a bitmap
// object, graphics on an image, drawing images and texture brushes.
#include <cmath>
#include <cstring>

#include "Classes.h"
#include "ComStreams.h"
#include "DeviceContext.h"
#include "GdiPlusCodecs.h"
#include "GdiPlusMetafile.h"
#include "Graphics.h"
#include "Rtl.h"

// Returns null for a non-positive side, a side over 0x7FFF or more than kMaxImagePixels pixels;
// the int64_t product cannot overflow once both sides are capped. Cairo reports a failed creation
// through the surface's status rather than null, and that error surface must still be destroyed.
cairo_surface_t* NewImageSurface(int64_t width, int64_t height) {
  if (width <= 0 || height <= 0 || width > 0x7FFF || height > 0x7FFF || width * height > kMaxImagePixels)
    return nullptr;
  cairo_surface_t* s =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width), static_cast<int>(height));
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  return s;
}

GpImage::GpImage() = default;

// A metafile still being recorded is finished first. The graphics that records into it is then cut
// loose from both the recorder and this image, so it keeps no pointer into freed memory. Each
// frame's surface reference is released last.
GpImage::~GpImage() {
  if (recorder) {
    recorder->Finish();
    if (recordingGraphics) recordingGraphics->recorder = nullptr;
  }
  if (recordingGraphics) recordingGraphics->image = nullptr;
  for (cairo_surface_t* s : frames) cairo_surface_destroy(s);
}

// The format only labels the image: the pixels are always cairo's premultiplied ARGB32, left as
// cairo creates them.
std::unique_ptr<GpImage> NewBitmapImage(INT width, INT height, PixelFormat format) {
  cairo_surface_t* s = NewImageSurface(width, height);
  if (!s) return nullptr;
  auto image = std::make_unique<GpImage>();
  image->frames.push_back(s);
  image->pixelFormat = format;
  image->rawFormat = ImageFormatMemoryBMP;
  return image;
}

// Rebuilds the colour surface from the index rows; images without index rows return at once. It
// must run before anything reads the surface (drawing, locking, textures) so that a new palette or
// changed caller memory shows. Indices past the palette's end read as opaque black.
void ReadIndexedPixels(const GpImage& image) {
  cairo_surface_t* s = image.Surface();
  if (!image.indices || !s) return;
  cairo_surface_flush(s);
  uint8_t* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  const INT w = image.Width(), h = image.Height();
  uint32_t colors[256];
  for (size_t i = 0; i < 256; ++i) {
    const ARGB c = i < image.palette.size() ? image.palette[i] : 0xFF000000u;
    colors[i] = Premultiply(c >> 24, (c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF);
  }
  for (INT y = 0; y < h; ++y) {
    // The row offset is widened to int64_t so that y times a large stride cannot overflow int.
    const BYTE* in = image.indices + int64_t{y} * image.indexStride;
    auto* out = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride);
    // Each index byte picks a colour already premultiplied in the 256-entry table, so no colour
    // maths runs per pixel.
    for (INT x = 0; x < w; ++x) out[x] = colors[in[x]];
  }
  // Pairs with the flush above: cairo is told the memory was written directly.
  cairo_surface_mark_dirty(s);
}

namespace {

// The whole stream from its start.
GpStatus ReadStream(IStream* stream, std::string& data) {
  // Seeks to the start, so a stream that was already partly read is still read whole.
  if (FAILED(stream->Seek(0, STREAM_SEEK_SET, nullptr))) return GenericError;
  char chunk[65536];
  for (;;) {
    uint32_t got = 0;
    const HRESULT hr = stream->Read(chunk, sizeof chunk, &got);
    if (FAILED(hr)) return GenericError;
    if (got == 0) break;
    // The running total is capped at kMaxEncodedBytes and an overlong stream is reported as
    // OutOfMemory.
    if (static_cast<int64_t>(data.size()) + got > kMaxEncodedBytes) return OutOfMemory;
    data.append(chunk, got);
    // A read shorter than a full 64 KiB chunk is taken as the end of the stream.
    if (got < sizeof chunk) break;
  }
  return Ok;
}

GpStatus WriteStream(IStream* stream, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    // Pieces of at most 2^30 bytes keep each count within 32 bits.
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(data.size() - done, 1u << 30));
    uint32_t written = 0;
    // A write that reports zero bytes fails the call instead of looping for ever; a partial write
    // carries on from where it stopped.
    if (FAILED(stream->Write(data.data() + done, n, &written)) || written == 0) return Win32Error;
    done += written;
  }
  return Ok;
}

// The whole stream is buffered and then decoded. On any failure *image is left untouched, and
// ownership passes to the caller only on Ok.
GpStatus LoadFromStream(IStream* stream, GpImage** image, bool icm) {
  GDIP_CHECK(stream && image);
  return Guarded([&] {
    std::string data;
    if (const GpStatus s = ReadStream(stream, data); s != Ok) return s;
    std::unique_ptr<GpImage> decoded;
    if (const GpStatus s = DecodeImage(std::move(data), icm, decoded); s != Ok) return s;
    *image = decoded.release();
    return Ok;
  });
}

// A bitmap is an image with at least one raster frame. A metafile has none, and the drawing calls
// turn it away with NotImplemented.
bool IsBitmap(const GpImage* image) { return image && !image->frames.empty(); }

// The source rectangle (in pixels) of one drawing, checked.
bool ValidSource(const GpImage& image, double x, double y, double w, double h) {
  // The rectangle need only overlap the image, so it may stick out past any edge. Example: for an
  // image 100 wide, x = -20 and w = 30 give x + w = 10 > 0, which is accepted; x = 100 is
  // rejected. A NaN fails isfinite.
  return std::isfinite(x) && std::isfinite(y) && std::isfinite(w) && std::isfinite(h) && w > 0 && h > 0 &&
         x < image.Width() && y < image.Height() && x + w > 0 && y + h > 0;
}

// A copy of the frame with the attributes' colour key and colour matrix
// applied, or a new reference to the frame itself when there are none.
cairo_surface_t* AttributedSurface(const GpImage& image, const GpImageAttributes* attributes) {
  // In every case the caller owns the returned reference and must destroy it. Null means the copy
  // could not be allocated.
  cairo_surface_t* frame = image.Surface();
  if (!attributes || (!attributes->colorKeyEnabled && !attributes->matrixEnabled))
    return cairo_surface_reference(frame);
  const int w = image.Width(), h = image.Height();
  cairo_surface_t* copy = NewImageSurface(w, h);
  if (!copy) return nullptr;
  cairo_surface_flush(frame);
  const uint8_t* src = cairo_image_surface_get_data(frame);
  uint8_t* dst = cairo_image_surface_get_data(copy);
  const int srcStride = cairo_image_surface_get_stride(frame), dstStride = cairo_image_surface_get_stride(copy);
  // Compares the red, green and blue bytes of a straight colour with the same bytes of keyLow and
  // keyHigh. Example: with keyLow 0x00101010 and keyHigh 0x00202020, 0xFF181818 is in range but
  // 0xFF181830 is not.
  const auto inRange = [attributes](ARGB c) {
    for (int shift : {16, 8, 0}) {
      const uint32_t v = (c >> shift) & 0xFF;
      if (v < ((attributes->keyLow >> shift) & 0xFF) || v > ((attributes->keyHigh >> shift) & 0xFF)) return false;
    }
    return true;
  };
  const ColorMatrix& m = attributes->matrix;
  // A matrix that only scales alpha (by 0 to 1) scales every premultiplied
  // channel alike, in integers: the straight colour stays.
  auto scalesAlphaOnly = [&] {
    // Reads only the first four columns, the ones the general path uses. Each entry must match the
    // identity except alpha-to-alpha, so nothing mixes channels or adds an offset; the alpha scale
    // must then lie between 0 and 1.
    for (int i = 0; i < 5; ++i)
      for (int j = 0; j < 5; ++j)
        if (!(i == 3 && j == 3) && m.m[i][j] != (i == j && i != 4 ? 1.0f : 0.0f) && j < 4) return false;
    return m.m[3][3] >= 0 && m.m[3][3] <= 1;
  };
  if (!attributes->colorKeyEnabled && attributes->matrixEnabled && scalesAlphaOnly()) {
    // The alpha scale in 16.16 fixed point, capped at 65535 so that a scale of exactly 1 (65536)
    // still works. Example: 0.5 gives 32768.
    const auto factor = static_cast<uint32_t>(std::min(65535.0, std::floor(double{m.m[3][3]} * 65536 + 0.5)));
    for (int y = 0; y < h; ++y) {
      const auto* in = reinterpret_cast<const uint32_t*>(src + static_cast<size_t>(y) * srcStride);
      auto* out = reinterpret_cast<uint32_t*>(dst + static_cast<size_t>(y) * dstStride);
      for (int x = 0; x < w; ++x) {
        const uint32_t p = in[x];
        // Rounded fixed-point product. Example: alpha 255 with factor 32768 gives (8355840 +
        // 32768) >> 16 = 128.
        const uint32_t a = ((p >> 24) * factor + 32768) >> 16;
        uint32_t scaled = a << 24;
        for (int shift = 0; shift < 24; shift += 8)
          scaled |= std::min((((p >> shift) & 0xFF) * factor + 32768) >> 16, a) << shift;
        out[x] = scaled;
      }
    }
    cairo_surface_mark_dirty(copy);
    return copy;
  }
  // General path: unpremultiply, apply the key, apply the matrix, then premultiply again.
  for (int y = 0; y < h; ++y) {
    const auto* in = reinterpret_cast<const uint32_t*>(src + static_cast<size_t>(y) * srcStride);
    auto* out = reinterpret_cast<uint32_t*>(dst + static_cast<size_t>(y) * dstStride);
    for (int x = 0; x < w; ++x) {
      ARGB c = Unpremultiply(in[x]);
      // Fully transparent pixels are never keyed. A keyed pixel becomes transparent black and
      // skips the matrix.
      if (attributes->colorKeyEnabled && (c >> 24) != 0 && inRange(c)) {
        out[x] = 0;
        continue;
      }
      if (attributes->matrixEnabled) {
        // Row vector (r, g, b, a, 1) times the matrix, in 0 to 1.
        const double v[5] = {RedOf(c), GreenOf(c), BlueOf(c), AlphaOf(c), 1.0};
        uint32_t channel[4];
        for (int j = 0; j < 4; ++j) {
          double sum = 0;
          for (int i = 0; i < 5; ++i) sum += v[i] * m.m[i][j];
          // The sum is clamped to 0..1 and rounded to a byte; a NaN or infinite sum gives 0.
          // Example: red 1.0 with m[0][0] = 0.5 sums to 0.5, and lround(127.5) is 128.
          channel[j] = std::isfinite(sum) ? static_cast<uint32_t>(std::lround(std::clamp(sum, 0.0, 1.0) * 255)) : 0;
        }
        // Matrix columns 0 to 3 are red, green, blue and alpha, packed back into ARGB order.
        c = (channel[3] << 24) | (channel[0] << 16) | (channel[1] << 8) | channel[2];
      }
      out[x] = Premultiply(c >> 24, (c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF);
    }
  }
  cairo_surface_mark_dirty(copy);
  return copy;
}

}  // namespace

// Every mode not named here, the defaults included, gets CAIRO_FILTER_GOOD.
cairo_filter_t ImageFilter(const GpGraphics& g) {
  // High-quality bilinear is bilinear with the source prefiltered where
  // it shrinks, which is cairo's good filter; the bicubic modes take the
  // best one.
  return g.interpolation == InterpolationModeNearestNeighbor ? CAIRO_FILTER_NEAREST
         : g.interpolation == InterpolationModeHighQuality || g.interpolation == InterpolationModeHighQualityBicubic
             ? CAIRO_FILTER_BEST
             : CAIRO_FILTER_GOOD;
}

namespace {

// Draws the source rectangle of the image onto the parallelogram whose
// upper-left, upper-right and lower-left corners are the three points (in
// page units).
GpStatus DrawImageOnto(GpGraphics* g, GpImage* image, const GpPointF* points, double sx, double sy, double sw,
                       double sh, const GpImageAttributes* attributes) {
  GDIP_CHECK(g && image && points);
  // These checks run before Guarded: a metafile gives NotImplemented, and non-finite points or a
  // source rectangle that misses the image give InvalidParameter.
  if (!IsBitmap(image)) return NotImplemented;
  for (int i = 0; i < 3; ++i)
    if (!std::isfinite(points[i].X) || !std::isfinite(points[i].Y)) return InvalidParameter;
  if (!ValidSource(*image, sx, sy, sw, sh)) return InvalidParameter;
  return Guarded([&] {
    // The index rows are turned into colour first, because AttributedSurface reads the frame.
    ReadIndexedPixels(*image);
    cairo_surface_t* source = AttributedSurface(*image, attributes);
    if (!source) return OutOfMemory;
    // When the graphics records a metafile, the drawing goes to the recorder in device units (page
    // units times PageScale) and is still painted below. If recording throws, the source reference
    // is dropped before the exception goes on to Guarded.
    if (g->recorder) {
      const double scale = PageScale(*g);
      GpPointF device[3];
      for (int i = 0; i < 3; ++i)
        device[i] = GpPointF{static_cast<REAL>(points[i].X * scale), static_cast<REAL>(points[i].Y * scale)};
      try {
        g->recorder->DrawImage(source, GpRectF{static_cast<REAL>(sx), static_cast<REAL>(sy), static_cast<REAL>(sw),
                                               static_cast<REAL>(sh)},
                               device);
      } catch (...) {
        cairo_surface_destroy(source);
        throw;
      }
    }
    // The device box of the parallelogram's corners.
    const GpPointF corners[4] = {points[0], points[1], points[2],
                                 GpPointF{points[1].X + points[2].X - points[0].X, points[1].Y + points[2].Y - points[0].Y}};
    // All four corners are given because a rotated parallelogram's far corner can lie outside the
    // box of the three given points. Example: (0,0), (10,10) and (-10,10) put the fourth corner at
    // (0,20).
    PrepareGraphics(*g, false, nullptr, TPaintedRows::Box(DeviceBoxOf(*g, corners, 4)));
    cairo_t* cr = g->cr;
    const double ux = points[1].X - points[0].X, uy = points[1].Y - points[0].Y;
    const double vx = points[2].X - points[0].X, vy = points[2].Y - points[0].Y;
    cairo_matrix_t m;
    // Maps source offsets (u, v) to p0 + (u / sw)·U + (v / sh)·V, so the source's upper-left
    // corner lands on point 0, its upper-right on point 1 and its lower-left on point 2. Example:
    // points (0,0), (200,0) and (0,100) with a 100 by 50 source scale both axes by 2.
    cairo_matrix_init(&m, ux / sw, uy / sw, vx / sh, vy / sh, points[0].X, points[0].Y);
    // A zero cross product means the three points are collinear. Nothing is painted, the source
    // reference is released, and the call returns Ok.
    if (ux * vy - uy * vx == 0) {
      cairo_surface_destroy(source);
      return Ok;  // a degenerate parallelogram covers nothing
    }
    cairo_transform(cr, &m);
    // Applied after the transform, so that source pixel (sx, sy) becomes the mapping's origin.
    cairo_translate(cr, -sx, -sy);
    cairo_set_source_surface(cr, source, 0, 0);
    cairo_pattern_t* pattern = cairo_get_source(cr);
    // Padding repeats the edge pixels, so filtering at the rectangle's border, or beyond the image
    // where the rectangle sticks out, does not blend in transparency.
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(pattern, ImageFilter(*g));
    // The rectangle is given in source pixels, and the transform turns it into the parallelogram.
    cairo_rectangle(cr, sx, sy, sw, sh);
    cairo_fill(cr);
    // cairo_set_source_surface took its own reference, so the one returned by AttributedSurface is
    // released here.
    cairo_surface_destroy(source);
    FinishGraphics(*g);
    return Ok;
  });
}

GpStatus DrawImageRectangle(GpGraphics* g, GpImage* image, double x, double y, double w, double h) {
  GDIP_CHECK(g && image);
  if (!IsBitmap(image)) return NotImplemented;
  // Upper-left, upper-right and lower-left corners of the destination rectangle. The whole image
  // is drawn, with no attributes.
  const GpPointF points[3] = {{static_cast<REAL>(x), static_cast<REAL>(y)},
                              {static_cast<REAL>(x + w), static_cast<REAL>(y)},
                              {static_cast<REAL>(x), static_cast<REAL>(y + h)}};
  return DrawImageOnto(g, image, points, 0, 0, image->Width(), image->Height(), nullptr);
}

// The size in page units of pixels of the image drawn at its own
// resolution.
double PhysicalScaleX(const GpGraphics& g, const GpImage& image) {
  // Example: on a 96 dpi graphics with a page scale of 1, a 300 dpi image's pixels are 0.32 units
  // each, so 300 pixels are drawn 96 units wide. An image without a positive resolution is drawn
  // at one unit per pixel.
  return image.dpiX > 0 ? g.dpiX / image.dpiX / PageScale(g) : 1.0;
}
double PhysicalScaleY(const GpGraphics& g, const GpImage& image) {
  return image.dpiY > 0 ? g.dpiY / image.dpiY / PageScale(g) : 1.0;
}

}  // namespace

GpStatus GdipLoadImageFromStream(IStream* stream, GpImage** image) { return LoadFromStream(stream, image, false); }

// Differs from the plain loader only in the icm flag handed to DecodeImage.
GpStatus GdipLoadImageFromStreamICM(IStream* stream, GpImage** image) { return LoadFromStream(stream, image, true); }

GpStatus GdipLoadImageFromFile(const WCHAR* filename, GpImage** image) {
  GDIP_CHECK(filename && image);
  return Guarded([&] {
    std::string data;
    try {
      TFileStream file(filename, fmOpenRead);
      // An oversized file gives OutOfMemory before anything is read; failures to open or read
      // become Win32Error.
      if (file.Size() > kMaxEncodedBytes) return OutOfMemory;
      data = file.ReadRest();
    } catch (const Exception&) {
      return Win32Error;
    }
    std::unique_ptr<GpImage> decoded;
    if (const GpStatus s = DecodeImage(std::move(data), false, decoded); s != Ok) return s;
    *image = decoded.release();
    return Ok;
  });
}

GpStatus GdipSaveImageToStream(GpImage* image, IStream* stream, const CLSID* clsidEncoder,
                               const EncoderParameters* encoderParams) {
  GDIP_CHECK(image && stream && clsidEncoder);
  return Guarded([&] {
    std::string data;
    // The image is encoded whole into memory before any byte reaches the stream.
    if (const GpStatus s = EncodeImage(*image, *clsidEncoder, encoderParams, data); s != Ok) return s;
    return WriteStream(stream, data);
  });
}

GpStatus GdipSaveImageToFile(GpImage* image, const WCHAR* filename, const CLSID* clsidEncoder,
                             const EncoderParameters* encoderParams) {
  GDIP_CHECK(image && filename && clsidEncoder);
  return Guarded([&] {
    std::string data;
    if (const GpStatus s = EncodeImage(*image, *clsidEncoder, encoderParams, data); s != Ok) return s;
    try {
      TFileStream file(filename, fmCreate);
      // A short write is reported as Win32Error, as is any exception from creating or writing the
      // file.
      if (file.Write(data.data(), static_cast<int64_t>(data.size())) != static_cast<int64_t>(data.size()))
        return Win32Error;
    } catch (const Exception&) {
      return Win32Error;
    }
    return Ok;
  });
}

GpStatus GdipDisposeImage(GpImage* image) {
  GDIP_CHECK(image);
  // Deleting the image runs ~GpImage, which finishes a recording and releases the frames.
  delete image;
  return Ok;
}

GpStatus GdipDrawImageRect(GpGraphics* g, GpImage* image, REAL x, REAL y, REAL width, REAL height) {
  return DrawImageRectangle(g, image, x, y, width, height);
}

GpStatus GdipDrawImagePoints(GpGraphics* g, GpImage* image, const GpPointF* points, INT count) {
  GDIP_CHECK(g && image && points);
  // Four points give NotImplemented, and any count other than three or four gives
  // InvalidParameter.
  if (count != 3) return count == 4 ? NotImplemented : InvalidParameter;
  if (!IsBitmap(image)) return NotImplemented;
  return DrawImageOnto(g, image, points, 0, 0, image->Width(), image->Height(), nullptr);
}

GpStatus GdipDrawImagePointsRect(GpGraphics* g, GpImage* image, const GpPointF* points, INT count, REAL srcx,
                                 REAL srcy, REAL srcwidth, REAL srcheight, GpUnit srcUnit,
                                 const GpImageAttributes* imageAttributes, DrawImageAbort, void*) {
  GDIP_CHECK(g && image && points);
  if (count != 3) return count == 4 ? NotImplemented : InvalidParameter;
  // Only pixel source units are handled. The abort callback and its data are ignored.
  if (srcUnit != UnitPixel) return NotImplemented;
  return DrawImageOnto(g, image, points, srcx, srcy, srcwidth, srcheight, imageAttributes);
}

GpStatus GdipDrawImageI(GpGraphics* g, GpImage* image, INT x, INT y) {
  GDIP_CHECK(g && image);
  if (!IsBitmap(image)) return NotImplemented;
  // Drawn at the image's physical size, from its resolution and the graphics' resolution.
  return DrawImageRectangle(g, image, x, y, image->Width() * PhysicalScaleX(*g, *image),
                            image->Height() * PhysicalScaleY(*g, *image));
}

GpStatus GdipDrawImageRectI(GpGraphics* g, GpImage* image, INT x, INT y, INT width, INT height) {
  return DrawImageRectangle(g, image, x, y, width, height);
}

GpStatus GdipDrawImagePointRectI(GpGraphics* g, GpImage* image, INT x, INT y, INT srcx, INT srcy, INT srcwidth,
                                 INT srcheight, GpUnit srcUnit) {
  GDIP_CHECK(g && image);
  if (!IsBitmap(image)) return NotImplemented;
  if (srcUnit != UnitPixel) return NotImplemented;
  // The destination size comes from the source rectangle's pixel size at the image's resolution,
  // while the source itself stays in pixels.
  const double w = srcwidth * PhysicalScaleX(*g, *image), h = srcheight * PhysicalScaleY(*g, *image);
  const GpPointF points[3] = {{static_cast<REAL>(x), static_cast<REAL>(y)},
                              {static_cast<REAL>(x + w), static_cast<REAL>(y)},
                              {static_cast<REAL>(x), static_cast<REAL>(y + h)}};
  return DrawImageOnto(g, image, points, srcx, srcy, srcwidth, srcheight, nullptr);
}

GpStatus GdipDrawImageRectRectI(GpGraphics* g, GpImage* image, INT dstx, INT dsty, INT dstwidth, INT dstheight,
                                INT srcx, INT srcy, INT srcwidth, INT srcheight, GpUnit srcUnit,
                                const GpImageAttributes* imageAttributes, DrawImageAbort, void*) {
  GDIP_CHECK(g && image);
  // A metafile is turned away inside DrawImageOnto, since this function has no bitmap check of its
  // own.
  if (srcUnit != UnitPixel) return NotImplemented;
  const double x = dstx, y = dsty;
  const GpPointF points[3] = {{static_cast<REAL>(x), static_cast<REAL>(y)},
                              {static_cast<REAL>(x + dstwidth), static_cast<REAL>(y)},
                              {static_cast<REAL>(x), static_cast<REAL>(y + dstheight)}};
  return DrawImageOnto(g, image, points, srcx, srcy, srcwidth, srcheight, imageAttributes);
}

GpStatus GdipSetImagePalette(GpImage* image, const ColorPalette* palette) {
  GDIP_CHECK(image && palette);
  // Only images with index rows take a palette.
  if (!image->indices) return NotImplemented;  // only bitmaps of indices made from memory take a new palette
  if (palette->Count == 0 || palette->Count > 256) return InvalidParameter;
  return Guarded([&] {
    const ARGB* entries = palette->Entries;
    // Takes 1 to 256 entries. With a shorter palette, higher indices read as opaque black, and the
    // new colours appear at the next ReadIndexedPixels.
    image->palette.assign(entries, entries + palette->Count);
    return Ok;
  });
}

GpStatus GdipGetImageDimension(GpImage* image, REAL* width, REAL* height) {
  GDIP_CHECK(image && width && height);
  if (image->recorder) {
    // A metafile measures its frame in hundredths of a millimetre.
    *width = static_cast<REAL>(image->recorder->Frame().Width * 2540.0 / image->dpiX);
    *height = static_cast<REAL>(image->recorder->Frame().Height * 2540.0 / image->dpiY);
    return Ok;
  }
  *width = static_cast<REAL>(image->Width());
  *height = static_cast<REAL>(image->Height());
  return Ok;
}

GpStatus GdipGetImageWidth(GpImage* image, UINT* width) {
  GDIP_CHECK(image && width);
  *width = image->recorder ? static_cast<UINT>(std::max(0.0f, image->recorder->Frame().Width))
                           : static_cast<UINT>(image->Width());
  return Ok;
}

GpStatus GdipGetImageHeight(GpImage* image, UINT* height) {
  GDIP_CHECK(image && height);
  *height = image->recorder ? static_cast<UINT>(std::max(0.0f, image->recorder->Frame().Height))
                            : static_cast<UINT>(image->Height());
  return Ok;
}

GpStatus GdipGetImageHorizontalResolution(GpImage* image, REAL* resolution) {
  GDIP_CHECK(image && resolution);
  *resolution = image->dpiX;
  return Ok;
}

GpStatus GdipGetImageVerticalResolution(GpImage* image, REAL* resolution) {
  GDIP_CHECK(image && resolution);
  *resolution = image->dpiY;
  return Ok;
}

GpStatus GdipGetImagePixelFormat(GpImage* image, PixelFormat* format) {
  GDIP_CHECK(image && format);
  *format = image->pixelFormat;
  return Ok;
}

GpStatus GdipImageGetFrameDimensionsCount(GpImage* image, UINT* count) {
  GDIP_CHECK(image && count);
  *count = IsBitmap(image) ? 1 : 0;
  return Ok;
}

GpStatus GdipImageGetFrameDimensionsList(GpImage* image, GUID* dimensionIDs, UINT count) {
  GDIP_CHECK(image && dimensionIDs);
  // The caller must ask for exactly one ID.
  if (!IsBitmap(image) || count != 1) return InvalidParameter;
  dimensionIDs[0] = image->frameDimension;
  return Ok;
}

GpStatus GdipImageGetFrameCount(GpImage* image, const GUID* dimensionID, UINT* count) {
  GDIP_CHECK(image && dimensionID && count);
  if (!IsBitmap(image) || !(*dimensionID == image->frameDimension)) return InvalidParameter;
  *count = static_cast<UINT>(image->frames.size());
  return Ok;
}

GpStatus GdipImageSelectActiveFrame(GpImage* image, const GUID* dimensionID, UINT frameIndex) {
  GDIP_CHECK(image && dimensionID);
  if (!IsBitmap(image) || !(*dimensionID == image->frameDimension)) return InvalidParameter;
  // The index is checked against the current frame count.
  if (frameIndex >= image->frames.size()) return InvalidParameter;
  image->activeFrame = frameIndex;
  return Ok;
}

GpStatus GdipGetPropertyCount(GpImage* image, UINT* numOfProperty) {
  GDIP_CHECK(image && numOfProperty);
  *numOfProperty = static_cast<UINT>(image->properties.size());
  return Ok;
}

GpStatus GdipGetPropertyItem(GpImage* image, PROPID propId, UINT propSize, PropertyItem* buffer) {
  GDIP_CHECK(image && buffer);
  for (const GpProperty& p : image->properties) {
    if (p.id != propId) continue;
    // The buffer holds the PropertyItem header with the value bytes right after it, so propSize
    // must be exactly their sum. Example: a 10-byte value needs sizeof(PropertyItem) + 10. The
    // item's value pointer points into that same buffer.
    if (propSize != sizeof(PropertyItem) + p.value.size()) return InvalidParameter;
    char* value = reinterpret_cast<char*>(buffer + 1);
    std::memcpy(value, p.value.data(), p.value.size());
    *buffer = PropertyItem{p.id, static_cast<ULONG>(p.value.size()), p.type, value};
    return Ok;
  }
  return PropertyNotFound;
}

GpStatus GdipGetAllPropertyItems(GpImage* image, UINT totalBufferSize, UINT numProperties, PropertyItem* allItems) {
  GDIP_CHECK(image && allItems);
  // Layout: all the headers first, then every value's bytes packed in the same order. Example:
  // values of 4 and 6 bytes need 2·sizeof(PropertyItem) + 10, and both counts must match exactly.
  size_t total = image->properties.size() * sizeof(PropertyItem);
  for (const GpProperty& p : image->properties) total += p.value.size();
  if (numProperties != image->properties.size() || totalBufferSize != total) return InvalidParameter;
  char* value = reinterpret_cast<char*>(allItems + image->properties.size());
  for (size_t i = 0; i < image->properties.size(); ++i) {
    const GpProperty& p = image->properties[i];
    std::memcpy(value, p.value.data(), p.value.size());
    allItems[i] = PropertyItem{p.id, static_cast<ULONG>(p.value.size()), p.type, value};
    value += p.value.size();
  }
  return Ok;
}

GpStatus GdipSetPropertyItem(GpImage* image, const PropertyItem* item) {
  GDIP_CHECK(image && item && (item->length == 0 || item->value));
  // Values are capped at 2^24 bytes and copied.
  if (item->length > (1u << 24)) return InvalidParameter;
  return Guarded([&] {
    GpProperty p;
    p.id = item->id;
    p.type = item->type;
    p.value.assign(static_cast<const char*>(item->value), item->length);
    // An existing ID is replaced in place and keeps its position; a new one is appended.
    for (GpProperty& existing : image->properties) {
      if (existing.id == p.id) {
        existing = std::move(p);
        return Ok;
      }
    }
    image->properties.push_back(std::move(p));
    return Ok;
  });
}

namespace {

// An 8-bit indexed bitmap: rows of indices where they lie, as GDI+ uses the
// caller's memory (kept by the caller until the bitmap is disposed of), or
// rows of its own of index 0; every index stands for opaque black until a
// palette is set.
GpStatus IndexedBitmap(INT width, INT height, INT stride, BYTE* scan0, GpBitmap** bitmap) {
  // Caller rows need a stride that is a multiple of 4 and no less than the width. A negative
  // (bottom-up) stride is always below the positive width, so it is refused here.
  if (scan0 && (stride % 4 != 0 || stride < width)) return InvalidParameter;
  // The size is checked before allocating, and OutOfMemory is the result for both the pixel count
  // and a side's length.
  if (int64_t{width} * height > kMaxImagePixels || width > 0x7FFF || height > 0x7FFF) return OutOfMemory;
  return Guarded([&] {
    std::unique_ptr<GpImage> image = NewBitmapImage(width, height, PixelFormat8bppIndexed);
    if (!image) return OutOfMemory;
    if (scan0) {
      image->indices = scan0;
      image->indexStride = stride;
    } else {
      // Own rows are padded to a multiple of 4. Example: width 10 gives stride 12.
      image->indexStride = (width + 3) & ~3;
      image->ownIndices.assign(static_cast<size_t>(image->indexStride) * static_cast<size_t>(height), 0);
      image->indices = image->ownIndices.data();
    }
    // The colour surface is filled from these only at the first ReadIndexedPixels.
    image->palette.assign(256, 0xFF000000u);
    *bitmap = image.release();
    return Ok;
  });
}

}  // namespace

GpStatus GdipCreateBitmapFromScan0(INT width, INT height, INT stride, PixelFormat format, BYTE* scan0,
                                   GpBitmap** bitmap) {
  GDIP_CHECK(bitmap && width > 0 && height > 0);
  if (format == PixelFormat8bppIndexed) return IndexedBitmap(width, height, stride, scan0, bitmap);
  // Bytes per source pixel: 3 for 24-bit RGB and 4 for the 32-bit formats. Any other format gives
  // NotImplemented.
  const int bytes = format == PixelFormat24bppRGB ? 3
                    : format == PixelFormat32bppRGB || format == PixelFormat32bppARGB ||
                            format == PixelFormat32bppPARGB
                        ? 4
                        : 0;
  if (bytes == 0) return NotImplemented;
  // The absolute stride must hold a whole row, and a negative stride steps upward in memory from
  // scan0.
  if (scan0 && std::abs(int64_t{stride}) < int64_t{width} * bytes) return InvalidParameter;
  if (scan0 && format == PixelFormat32bppPARGB &&
      std::abs(int64_t{stride}) == cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width)) {
    // Premultiplied rows laid out as the bitmap's own are used where they
    // lie, as GDI+ uses the caller's memory: the caller keeps it until the
    // bitmap is disposed of, and drawing on the bitmap changes it. Rows
    // that lie bottom-up (a negative stride) are used so too.
    if (int64_t{width} * height > kMaxImagePixels || width > 0x7FFF || height > 0x7FFF) return OutOfMemory;
    return Guarded([&] {
      // The surface refers to scan0 in place and does not copy it.
      cairo_surface_t* s = cairo_image_surface_create_for_data(scan0, CAIRO_FORMAT_ARGB32, width, height, stride);
      if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return OutOfMemory;
      }
      auto image = std::make_unique<GpImage>();
      image->frames.push_back(s);
      image->pixelFormat = format;
      image->rawFormat = ImageFormatMemoryBMP;
      *bitmap = image.release();
      return Ok;
    });
  }
  // Other rows are copied: the bitmap does not keep referring to them.
  return Guarded([&] {
    std::unique_ptr<GpImage> image = NewBitmapImage(width, height, format);
    if (!image) return OutOfMemory;
    cairo_surface_t* s = image->Surface();
    uint8_t* data = cairo_image_surface_get_data(s);
    const int dstStride = cairo_image_surface_get_stride(s);
    for (INT y = 0; y < height; ++y) {
      auto* out = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * dstStride);
      if (!scan0) {
        // A new bitmap without pixels is transparent black, or opaque black
        // in the formats without alpha.
        const uint32_t fill = format == PixelFormat32bppARGB || format == PixelFormat32bppPARGB ? 0 : 0xFF000000u;
        std::fill(out, out + width, fill);
        continue;
      }
      // Widened to int64_t, so a negative stride steps backward without overflow.
      const BYTE* in = scan0 + int64_t{y} * stride;
      for (INT x = 0; x < width; ++x, in += bytes) {
        // In memory, in[0] is blue, in[1] green, in[2] red and in[3] alpha. A colour byte above
        // alpha is not valid premultiplied colour, so such a pixel is rebuilt from its bytes
        // clamped to alpha.
        if (format == PixelFormat32bppPARGB) {
          std::memcpy(&out[x], in, 4);
          const uint32_t a = out[x] >> 24;
          if (((out[x] >> 16) & 0xFF) > a || ((out[x] >> 8) & 0xFF) > a || (out[x] & 0xFF) > a)
            out[x] = Premultiply(a, std::min<uint32_t>(in[2], a), std::min<uint32_t>(in[1], a),
                                 std::min<uint32_t>(in[0], a));
        } else {
          // The fourth byte of 32-bit RGB is ignored, and the pixel is opaque.
          const uint32_t a = format == PixelFormat32bppARGB ? in[3] : 0xFF;
          out[x] = Premultiply(a, in[2], in[1], in[0]);
        }
      }
    }
    cairo_surface_mark_dirty(s);
    *bitmap = image.release();
    return Ok;
  });
}

GpStatus GdipCreateBitmapFromGraphics(INT width, INT height, GpGraphics* target, GpBitmap** bitmap) {
  GDIP_CHECK(target && bitmap && width > 0 && height > 0);
  return Guarded([&] {
    std::unique_ptr<GpImage> image = NewBitmapImage(width, height, PixelFormat32bppPARGB);
    if (!image) return OutOfMemory;
    // The target lends only its resolution; it is not drawn from.
    image->dpiX = target->dpiX;
    image->dpiY = target->dpiY;
    *bitmap = image.release();
    return Ok;
  });
}

namespace {

// A bitmap image of a class-library bitmap's pixels.
GpStatus BitmapFromTBitmap(const TBitmap& source, GpBitmap** bitmap) {
  // The pixel format is only reported. Pixels are always copied as opaque 24-bit colour, and an
  // image labelled indexed here has no index rows, yet GdipGetImageGraphicsContext turns it away
  // for its indexed format.
  PixelFormat format = PixelFormat24bppRGB;
  switch (source.PixelFormat()) {
    case TPixelFormat::pf1bit: format = PixelFormat1bppIndexed; break;
    case TPixelFormat::pf4bit: format = PixelFormat4bppIndexed; break;
    case TPixelFormat::pf8bit: format = PixelFormat8bppIndexed; break;
    case TPixelFormat::pf32bit: format = PixelFormat32bppRGB; break;
    default: break;
  }
  std::unique_ptr<GpImage> image = NewBitmapImage(source.Width(), source.Height(), format);
  if (!image) return OutOfMemory;
  cairo_surface_t* s = image->Surface();
  uint8_t* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int32_t y = 0; y < source.Height(); ++y) {
    auto* out = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride);
    for (int32_t x = 0; x < source.Width(); ++x) {
      const TRGBQuad q = source.Pixel(x, y);
      out[x] = 0xFF000000u | (uint32_t{q.rgbRed} << 16) | (uint32_t{q.rgbGreen} << 8) | q.rgbBlue;
    }
  }
  cairo_surface_mark_dirty(s);
  *bitmap = image.release();
  return Ok;
}

}  // namespace

GpStatus GdipCreateBitmapFromGdiDib(const BITMAPINFO* info, void* bits, GpBitmap** bitmap) {
  GDIP_CHECK(info && bits && bitmap);
  // The DIB becomes a BMP file that the class library's reader checks.
  const BITMAPINFOHEADER& h = info->bmiHeader;
  // A negative height (top-down rows) is accepted, and its absolute value is used for sizes.
  if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biWidth <= 0 || h.biHeight == 0 || h.biPlanes != 1) {
    return InvalidParameter;
  }
  const int64_t width = h.biWidth, height = std::abs(int64_t{h.biHeight});
  if (width * height > kMaxImagePixels) return OutOfMemory;
  if (h.biBitCount != 1 && h.biBitCount != 4 && h.biBitCount != 8 && h.biBitCount != 16 && h.biBitCount != 24 &&
      h.biBitCount != 32)
    return InvalidParameter;
  // Up to 8 bits per pixel, the colour count is biClrUsed, or 2^bits when that is zero; deeper
  // DIBs carry no palette.
  int64_t colours = h.biBitCount <= 8 ? (h.biClrUsed ? h.biClrUsed : int64_t{1} << h.biBitCount) : 0;
  if (colours > 256) return InvalidParameter;
  const int64_t masks = h.biCompression == 3 ? 12 : 0;  // BI_BITFIELDS
  if (h.biCompression != 0 && h.biCompression != 3) return NotImplemented;
  // Rows are rounded up to 4 bytes. Example: width 10 at 24 bits gives (240 + 31) / 32 = 8 words,
  // so 32 bytes.
  const int64_t rowBytes = ((width * h.biBitCount + 31) / 32) * 4;
  const int64_t imageBytes = rowBytes * height;
  // File header 14, info header 40, three 4-byte masks, then the palette. Example: 8 bits with 256
  // colours gives 1078.
  const int64_t headerBytes = 14 + 40 + masks + colours * 4;
  return Guarded([&] {
    std::string file(static_cast<size_t>(headerBytes + imageBytes), '\0');
    auto put32 = [&file](size_t at, uint32_t v) { std::memcpy(&file[at], &v, 4); };
    file[0] = 'B';
    file[1] = 'M';
    // Offset 2 holds the file size and offset 10 the offset of the pixel data.
    put32(2, static_cast<uint32_t>(file.size()));
    put32(10, static_cast<uint32_t>(headerBytes));
    BITMAPINFOHEADER header = h;
    // The header is cut down to the 40-byte form, while the masks are read from just past the
    // caller's header, whatever its size.
    header.biSize = 40;
    header.biClrUsed = static_cast<DWORD>(colours);
    std::memcpy(&file[14], &header, 40);
    // The masks of BI_BITFIELDS follow the header as colour entries do.
    std::memcpy(&file[54], reinterpret_cast<const char*>(info) + h.biSize, static_cast<size_t>(masks));
    std::memcpy(&file[static_cast<size_t>(54 + masks)], info->bmiColors, static_cast<size_t>(colours * 4));
    std::memcpy(&file[static_cast<size_t>(headerBytes)], bits, static_cast<size_t>(imageBytes));
    TMemoryStream stream(std::move(file));
    TBitmap source;
    try {
      source.LoadFromStream(stream);
    } catch (const Exception&) {
      return InvalidParameter;
    }
    return BitmapFromTBitmap(source, bitmap);
  });
}

GpStatus GdipCreateBitmapFromHBITMAP(HBITMAP hbm, HPALETTE, GpBitmap** bitmap) {
  GDIP_CHECK(hbm && bitmap);
  // Only handles that are class-library bitmaps are taken, and the palette handle is ignored.
  auto* object = dynamic_cast<TGdiBitmap*>(hbm);
  if (!object || !object->Bitmap || object->Bitmap->Empty()) return InvalidParameter;
  return Guarded([&] { return BitmapFromTBitmap(*object->Bitmap, bitmap); });
}

GpStatus GdipBitmapSetResolution(GpBitmap* bitmap, REAL xdpi, REAL ydpi) {
  GDIP_CHECK(bitmap && IsBitmap(bitmap));
  // The comparison '> 0' also rejects NaN, and isfinite rejects infinity.
  if (!(xdpi > 0) || !(ydpi > 0) || !std::isfinite(xdpi) || !std::isfinite(ydpi)) return InvalidParameter;
  bitmap->dpiX = xdpi;
  bitmap->dpiY = ydpi;
  return Ok;
}

// Only the premultiplied 32-bit form is handed out, and it is the bitmap's
// own memory: what the caller writes there is the picture once unlocked.
GpStatus GdipBitmapLockBits(GpBitmap* bitmap, const GpRect* rect, UINT flags, PixelFormat format,
                            BitmapData* lockedBitmapData) {
  GDIP_CHECK(bitmap && IsBitmap(bitmap) && lockedBitmapData);
  // Locking into a buffer the caller supplies is not handled.
  if (format != PixelFormat32bppPARGB || (flags & ImageLockModeUserInputBuf)) return NotImplemented;
  // The colours of indices are read, never written back as indices.
  if (bitmap->indices && (flags & ImageLockModeWrite)) return NotImplemented;
  // The index rows are turned into colour first, so the locked pixels match the current palette.
  ReadIndexedPixels(*bitmap);
  cairo_surface_t* s = bitmap->Surface();
  if (cairo_image_surface_get_format(s) != CAIRO_FORMAT_ARGB32) return NotImplemented;
  const INT w = bitmap->Width(), h = bitmap->Height();
  GpRect r{0, 0, w, h};
  if (rect) r = *rect;
  // Written as X > w - Width so that X + Width cannot overflow. Example: w = 100, X = 90 and Width
  // = 20 give 90 > 80, which is rejected.
  if (r.X < 0 || r.Y < 0 || r.Width <= 0 || r.Height <= 0 || r.X > w - r.Width || r.Y > h - r.Height)
    return InvalidParameter;
  cairo_surface_flush(s);
  const int stride = cairo_image_surface_get_stride(s);
  lockedBitmapData->Width = static_cast<UINT>(r.Width);
  lockedBitmapData->Height = static_cast<UINT>(r.Height);
  // The stride is the whole surface's, so the caller steps through full surface rows from the
  // rectangle's corner.
  lockedBitmapData->Stride = stride;
  lockedBitmapData->PixelFormat = format;
  lockedBitmapData->Scan0 = cairo_image_surface_get_data(s) + static_cast<size_t>(r.Y) * stride + size_t{4} * r.X;
  // The flags are kept for GdipBitmapUnlockBits.
  lockedBitmapData->Reserved = flags;
  return Ok;
}

GpStatus GdipBitmapUnlockBits(GpBitmap* bitmap, BitmapData* lockedBitmapData) {
  GDIP_CHECK(bitmap && IsBitmap(bitmap) && lockedBitmapData && lockedBitmapData->Scan0);
  // Only a write lock tells cairo that the memory was changed directly.
  if (lockedBitmapData->Reserved & ImageLockModeWrite) cairo_surface_mark_dirty(bitmap->Surface());
  // Clearing Scan0 makes a second unlock of the same data fail the check.
  lockedBitmapData->Scan0 = nullptr;
  return Ok;
}

GpStatus GdipGetImageGraphicsContext(GpImage* image, GpGraphics** graphics) {
  GDIP_CHECK(image && graphics);
  if (image->recordingGraphics) return InvalidParameter;  // one recording graphics per metafile
  if (!IsBitmap(image) && !image->recorder) return InvalidParameter;
  // Indexed formats give OutOfMemory.
  if (IsBitmap(image) && (image->pixelFormat & PixelFormatIndexed)) return OutOfMemory;
  return Guarded([&] {
    auto g = std::make_unique<GpGraphics>();
    g->image = image;
    g->dpiX = image->dpiX;
    g->dpiY = image->dpiY;
    if (image->recorder) {
      const GpRectF& frame = image->recorder->Frame();
      g->width = static_cast<int32_t>(std::ceil(frame.Width));
      g->height = static_cast<int32_t>(std::ceil(frame.Height));
      // Nothing is rasterised: the calls are recorded.
      cairo_rectangle_t extents{0, 0, static_cast<double>(g->width), static_cast<double>(g->height)};
      // The recording surface is sized to the frame, rounded up.
      g->surface = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &extents);
      g->recorder = image->recorder.get();
      image->recordingGraphics = g.get();
    } else {
      // Drawing goes straight into the frame, which holds its own reference.
      g->surface = cairo_surface_reference(image->Surface());
      g->width = image->Width();
      g->height = image->Height();
    }
    g->cr = cairo_create(g->surface);
    if (cairo_status(g->cr) != CAIRO_STATUS_SUCCESS) {
      // The link is undone because g is destroyed when the lambda returns.
      if (image->recordingGraphics == g.get()) image->recordingGraphics = nullptr;
      return OutOfMemory;
    }
    *graphics = g.release();
    return Ok;
  });
}

GpStatus GdipCreateTexture2(GpImage* image, GpWrapMode wrapMode, REAL x, REAL y, REAL width, REAL height,
                            GpTexture** texture) {
  GDIP_CHECK(image && texture);
  if (!IsBitmap(image)) return NotImplemented;
  if (wrapMode < WrapModeTile || wrapMode > WrapModeClamp) return InvalidParameter;
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(width) || !std::isfinite(height)) {
    return InvalidParameter;
  }
  const int64_t ix = std::lround(x), iy = std::lround(y), iw = std::lround(width), ih = std::lround(height);
  // The rectangle is rounded to whole pixels and must lie inside the image; otherwise the result
  // is OutOfMemory. Example: x = 0.4 and width = 9.6 give 0 and 10.
  if (ix < 0 || iy < 0 || iw <= 0 || ih <= 0 || ix + iw > image->Width() || iy + ih > image->Height()) {
    return OutOfMemory;
  }
  return Guarded([&] {
    cairo_surface_t* tile = NewImageSurface(iw, ih);
    if (!tile) return OutOfMemory;
    ReadIndexedPixels(*image);
    cairo_surface_t* const source = image->Surface();
    cairo_surface_flush(source);
    const uint8_t* const from = cairo_image_surface_get_data(source);
    // A surface of the tile's own format is copied byte for byte, at 4 bytes per pixel from column
    // ix.
    if (from != nullptr && cairo_image_surface_get_format(source) == CAIRO_FORMAT_ARGB32) {
      // Pixels of the tile's own kind are copied row by row.
      uint8_t* const to = cairo_image_surface_get_data(tile);
      const int64_t fromStride = cairo_image_surface_get_stride(source), toStride = cairo_image_surface_get_stride(tile);
      for (int64_t row = 0; row < ih; ++row)
        std::memcpy(to + row * toStride, from + (iy + row) * fromStride + 4 * ix, static_cast<size_t>(iw) * 4);
      cairo_surface_mark_dirty(tile);
    } else {
      cairo_t* cr = cairo_create(tile);
      // SOURCE replaces the tile's pixels instead of blending onto them, so transparency is kept.
      cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
      cairo_set_source_surface(cr, source, static_cast<double>(-ix), static_cast<double>(-iy));
      cairo_paint(cr);
      cairo_destroy(cr);
    }
    auto brush = std::make_unique<GpBrush>();
    brush->kind = BrushKind::Texture;
    // The brush takes over the tile's reference.
    brush->texture = tile;
    brush->wrap = wrapMode;
    *texture = brush.release();
    return Ok;
  });
}
