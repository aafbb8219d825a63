// Image encoders: BMP through the class library's bitmap, PNG (libpng),
// JPEG (libjpeg, quality parameter), GIF (giflib) and TIFF (libtiff, with the
// compression and colour-depth parameters). All but libpng are loaded when
// first needed.
#include <cstdio>

#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdarg>
#include <cstddef>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "Classes.h"
#include "GdiPlusCodecs.h"
#include "GdiPlusGif.h"
#include "GdiPlusTiff.h"
#include "Graphics.h"
#include "JpegLibrary.h"

namespace {

constexpr UINT kMaxEncoderParameters = 64;

// The active frame as straight RGBA rows.
struct Pixels {
  // Width and height come from the cairo surface; both are zero for an empty frame, and then rgba
  // is empty.
  int32_t width = 0, height = 0;
  // Packed rows of four bytes per pixel in R, G, B, A order with no padding, so row y starts at
  // byte y * width * 4; every encoder below indexes it that way.
  std::vector<uint8_t> rgba;
  bool alpha = false;  // some pixel is not opaque
};

// ReadIndexedPixels is called before the surface is touched, and the flush makes pending drawing
// visible in the surface memory before it is read.
Pixels FramePixels(const GpImage& image) {
  Pixels p;
  ReadIndexedPixels(image);
  cairo_surface_t* s = image.Surface();
  cairo_surface_flush(s);
  p.width = cairo_image_surface_get_width(s);
  p.height = cairo_image_surface_get_height(s);
  const uint8_t* data = cairo_image_surface_get_data(s);
  // The stride can exceed width * 4, so each source row is located by stride rather than by width.
  const int stride = cairo_image_surface_get_stride(s);
  p.rgba.resize(static_cast<size_t>(p.width) * p.height * 4);
  uint8_t* out = p.rgba.data();
  for (int32_t y = 0; y < p.height; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
    for (int32_t x = 0; x < p.width; ++x, out += 4) {
      // After Unpremultiply the word holds alpha in bits 24 to 31, then red, green and blue. For
      // example, 0x80FF2010 yields the bytes FF, 20, 10, 80.
      const ARGB c = Unpremultiply(row[x]);
      out[0] = static_cast<uint8_t>(c >> 16);
      out[1] = static_cast<uint8_t>(c >> 8);
      out[2] = static_cast<uint8_t>(c);
      out[3] = static_cast<uint8_t>(c >> 24);
      // The flag stays set once any pixel has alpha below 255. It selects a 32-bit or 24-bit BMP,
      // RGBA or RGB PNG, and the default TIFF depth.
      p.alpha = p.alpha || out[3] != 0xFF;
    }
  }
  return p;
}

// Encoder parameters, checked.
struct Parameters {
  // Used only by the JPEG encoder; 75 applies when no quality parameter is given.
  int32_t quality = 75;
  // While it stays -1, EncodeTiff uses LZW.
  int32_t compression = -1;  // none given
  // While it stays -1, EncodeTiff derives the depth from the compression and the alpha flag.
  int32_t colorDepth = -1;
};

// A null list keeps the defaults. Entries with GUIDs other than the three handled ones are
// skipped. A handled entry must be of type Long with a non-null Value; only its first value is
// read, and a later entry with the same GUID overwrites an earlier one. Any out-of-range value
// fails the whole call.
GpStatus ReadParameters(const EncoderParameters* params, Parameters& out) {
  if (!params) return Ok;
  if (params->Count > kMaxEncoderParameters) return InvalidParameter;
  const EncoderParameter* list = params->Parameter;
  for (UINT i = 0; i < params->Count; ++i) {
    const EncoderParameter& p = list[i];
    const bool quality = p.Guid == EncoderQuality, compression = p.Guid == EncoderCompression,
               depth = p.Guid == EncoderColorDepth;
    if (!quality && !compression && !depth) continue;
    if (p.Type != EncoderParameterValueTypeLong || p.NumberOfValues < 1 || !p.Value) return InvalidParameter;
    int32_t v;
    // The value is copied out with memcpy, so Value needs no particular alignment.
    std::memcpy(&v, p.Value, sizeof v);
    if (quality) {
      if (v < 0 || v > 100) return InvalidParameter;
      out.quality = v;
    } else if (compression) {
      // Accepts any value from EncoderValueCompressionLZW to EncoderValueCompressionNone
      // inclusive, which is the same range EncodeTiff's switch maps from.
      if (v < EncoderValueCompressionLZW || v > EncoderValueCompressionNone) return InvalidParameter;
      out.compression = v;
    } else {
      if (v != 1 && v != 4 && v != 8 && v != 24 && v != 32) return InvalidParameter;
      out.colorDepth = v;
    }
  }
  return Ok;
}

// A palette of at most maxColors colours and one index per pixel: exact
// when the image has few enough colours, else quantised by libgif (false
// when it cannot be loaded). Pixels with alpha below 128 get the
// transparent index (the last entry) when one is asked.
struct Indexed {
  // Holds at most maxColors entries, counting the transparent entry when there is one.
  std::vector<GifColorType> palette;
  // One index per pixel, row-major, parallel to Pixels::rgba.
  std::vector<uint8_t> indices;
  // Stays -1 unless a transparent entry was appended.
  int transparent = -1;
};

// Pixels are treated as transparent only when withTransparent is set and some pixel has alpha
// below 128. In that case one slot is held back, so with maxColors 256 at most 255 opaque colours
// are indexed. When withTransparent is false, alpha is ignored and such pixels are indexed by
// their RGB alone.
bool ToIndexed(const Pixels& p, int maxColors, bool withTransparent, Indexed& out) {
  const size_t n = static_cast<size_t>(p.width) * p.height;
  out.indices.assign(n, 0);
  bool anyTransparent = false;
  if (withTransparent)
    for (size_t i = 0; i < n && !anyTransparent; ++i) anyTransparent = p.rgba[4 * i + 3] < 128;
  const int opaqueSlots = maxColors - (anyTransparent ? 1 : 0);
  std::unordered_map<uint32_t, uint8_t> exact;
  bool fits = true;
  for (size_t i = 0; i < n && fits; ++i) {
    if (anyTransparent && p.rgba[4 * i + 3] < 128) continue;
    // The key packs R, G and B into 24 bits, so two pixels that differ only in alpha share an
    // index.
    const uint32_t key = (uint32_t{p.rgba[4 * i]} << 16) | (uint32_t{p.rgba[4 * i + 1]} << 8) | p.rgba[4 * i + 2];
    auto it = exact.find(key);
    if (it == exact.end()) {
      // Indices are assigned in order of first appearance. Meeting colour number opaqueSlots + 1
      // abandons the exact table, and the whole image is then quantised.
      if (static_cast<int>(exact.size()) >= opaqueSlots) {
        fits = false;
        break;
      }
      const uint8_t index = static_cast<uint8_t>(exact.size());
      exact.emplace(key, index);
      out.palette.push_back(GifColorType{p.rgba[4 * i], p.rgba[4 * i + 1], p.rgba[4 * i + 2]});
      out.indices[i] = index;
    } else {
      out.indices[i] = it->second;
    }
  }
  if (!fits) {
    const GifLibrary* giflib = Gif();
    if (!giflib) return false;
    // The quantiser sees every pixel's RGB, transparent ones included. Their indices are
    // overwritten further down.
    std::vector<GifByteType> r(n), g(n), b(n);
    for (size_t i = 0; i < n; ++i) {
      r[i] = p.rgba[4 * i];
      g[i] = p.rgba[4 * i + 1];
      b[i] = p.rgba[4 * i + 2];
    }
    int size = opaqueSlots;
    std::vector<GifColorType> map(256);
    if (giflib->GifQuantizeBuffer(p.width, p.height, &size, r.data(), g.data(), b.data(), out.indices.data(),
                                  map.data()) == GIF_ERROR)
      return false;
    // Only the first size entries of the map are kept, and size is clamped to between 1 and
    // opaqueSlots.
    out.palette.assign(map.begin(), map.begin() + std::clamp(size, 1, opaqueSlots));
  }
  // A zero-pixel image, or one whose pixels are all transparent, still gets one opaque entry, so
  // the transparent index is never 0 and the palette is never empty.
  if (out.palette.empty()) out.palette.push_back(GifColorType{0, 0, 0});
  if (anyTransparent) {
    // The transparent entry is always last. For example, three opaque colours plus transparency
    // give palette indices 0 to 2, with transparent set to 3.
    out.transparent = static_cast<int>(out.palette.size());
    out.palette.push_back(GifColorType{0, 0, 0});
    for (size_t i = 0; i < n; ++i)
      if (p.rgba[4 * i + 3] < 128) out.indices[i] = static_cast<uint8_t>(out.transparent);
  }
  return true;
}

// --- BMP -------------------------------------------------------------------

GpStatus EncodeBmp(const Pixels& p, std::string& out) {
  // A 32-bit bitmap is used only when some pixel is not opaque; otherwise the alpha byte is
  // dropped and the bitmap is 24-bit.
  TBitmap bitmap(p.width, p.height, p.alpha ? TPixelFormat::pf32bit : TPixelFormat::pf24bit);
  const int bytes = p.alpha ? 4 : 3;
  for (int32_t y = 0; y < p.height; ++y) {
    uint8_t* row = bitmap.ScanLine(y);
    const uint8_t* in = p.rgba.data() + static_cast<size_t>(y) * p.width * 4;
    for (int32_t x = 0; x < p.width; ++x, in += 4, row += bytes) {
      // The scanline is written in B, G, R(, A) order, so red and blue are swapped from the RGBA
      // source.
      row[0] = in[2];
      row[1] = in[1];
      row[2] = in[0];
      if (p.alpha) row[3] = in[3];
    }
  }
  TMemoryStream stream;
  bitmap.SaveToStream(stream);
  // The output is replaced by the whole stream contents; this path always reports Ok.
  out = stream.DataString();
  return Ok;
}

// --- PNG -------------------------------------------------------------------

void PngWrite(png_structp png, png_bytep data, size_t n) {
  // The io pointer is the output string given to png_set_write_fn, so every block libpng emits is
  // appended to it.
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), n);
}
// Nothing to flush, because the output already lives in memory.
void PngFlush(png_structp) {}
// libpng requires its error handler not to return; this jumps back to the setjmp in PngEncodeRaw,
// which then returns false.
void PngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
// Warnings are dropped.
void PngWarning(png_structp, png_const_charp) {}

// Works only through pointers to objects owned by EncodePng, so after a longjmp the caller still
// holds the png and info structs to destroy.
bool PngEncodeRaw(png_structp png, png_infop info, const Pixels* p, const GpImage* image,
                  std::vector<png_bytep>* rows, std::string* out) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, out, PngWrite, PngFlush);
  png_set_IHDR(png, info, p->width, p->height, 8, p->alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // pHYs is stored in pixels per metre: 96 dpi gives 96 / 0.0254 = 3779.5, which rounds to 3780.
  png_set_pHYs(png, info, static_cast<png_uint_32>(std::lround(image->dpiX / 0.0254)),
               static_cast<png_uint_32>(std::lround(image->dpiY / 0.0254)), PNG_RESOLUTION_METER);
  png_write_info(png, info);
  // The source rows always carry four bytes per pixel. For RGB output this filler setting makes
  // libpng skip the fourth byte of each pixel, and it is set after png_write_info.
  if (!p->alpha) png_set_filler(png, 0, PNG_FILLER_AFTER);
  png_write_image(png, rows->data());
  png_write_end(png, info);
  return true;
}

// Rows point straight into p.rgba rather than a copy; p is non-const because libpng takes
// non-const row pointers.
GpStatus EncodePng(const GpImage& image, Pixels& p, std::string& out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
  if (!png) return OutOfMemory;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return OutOfMemory;
  }
  std::vector<png_bytep> rows(static_cast<size_t>(p.height));
  for (int32_t y = 0; y < p.height; ++y) rows[y] = p.rgba.data() + static_cast<size_t>(y) * p.width * 4;
  const bool ok = PngEncodeRaw(png, info, &p, &image, &rows, &out);
  // Destroyed on both paths. On failure, out may already hold part of a PNG.
  png_destroy_write_struct(&png, &info);
  return ok ? Ok : GenericError;
}

// --- JPEG ------------------------------------------------------------------

struct JpegError {
  // mgr must stay the first member, because JpegErrorExit casts cinfo->err back to JpegError.
  jpeg_error_mgr mgr;
  jmp_buf jump;
};
// libjpeg's error_exit must not return, so this jumps to the setjmp in JpegEncodeRaw.
void JpegErrorExit(j_common_ptr cinfo) { longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1); }
// libjpeg messages are discarded.
void JpegMessage(j_common_ptr) {}

// Uses the same setjmp pattern as the PNG path. jpeg_mem_dest fills *buffer and *size with memory
// the caller frees, and row is a scratch line of width * 3 bytes owned by the caller.
bool JpegEncodeRaw(const TJpegLibrary* jpeg, j_compress_ptr cinfo, JpegError* err, const Pixels* p,
                   const GpImage* image, int quality, unsigned char** buffer, unsigned long* size,
                   std::vector<uint8_t>* row) {
  if (setjmp(err->jump)) return false;
  jpeg->CreateCompress(cinfo);
  jpeg->jpeg_mem_dest(cinfo, buffer, size);
  cinfo->image_width = static_cast<JDIMENSION>(p->width);
  cinfo->image_height = static_cast<JDIMENSION>(p->height);
  // Only R, G and B are fed to libjpeg; the alpha byte of each pixel is dropped.
  cinfo->input_components = 3;
  cinfo->in_color_space = JCS_RGB;
  jpeg->jpeg_set_defaults(cinfo);
  jpeg->jpeg_set_quality(cinfo, quality, TRUE);
  // density_unit 1 means dots per inch. The densities are 16-bit, so the dpi is rounded and
  // clamped to 1 to 65535; 96.4 becomes 96 and 0 becomes 1.
  cinfo->density_unit = 1;
  cinfo->X_density = static_cast<UINT16>(std::clamp(std::lround(image->dpiX), 1L, 65535L));
  cinfo->Y_density = static_cast<UINT16>(std::clamp(std::lround(image->dpiY), 1L, 65535L));
  jpeg->jpeg_start_compress(cinfo, TRUE);
  // next_scanline is advanced by jpeg_write_scanlines, so each pass repacks the next RGBA row into
  // three-byte pixels and writes it as one scanline.
  while (cinfo->next_scanline < cinfo->image_height) {
    const uint8_t* in = p->rgba.data() + size_t{cinfo->next_scanline} * p->width * 4;
    for (int32_t x = 0; x < p->width; ++x) std::memcpy(row->data() + 3 * x, in + 4 * x, 3);
    JSAMPROW r = row->data();
    jpeg->jpeg_write_scanlines(cinfo, &r, 1);
  }
  jpeg->jpeg_finish_compress(cinfo);
  return true;
}

// Returns GenericError when the JPEG library cannot be loaded, before any state is set up.
GpStatus EncodeJpeg(const GpImage& image, const Pixels& p, int quality, std::string& out) {
  const TJpegLibrary* jpeg = Jpeg();
  if (!jpeg) return GenericError;
  jpeg_compress_struct cinfo{};
  JpegError err;
  // The standard error manager is installed first, and then its exit and message hooks are
  // replaced so errors jump back instead of using the library's default handling.
  cinfo.err = jpeg->jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JpegErrorExit;
  err.mgr.output_message = JpegMessage;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  std::vector<uint8_t> row(static_cast<size_t>(p.width) * 3);
  const bool ok = JpegEncodeRaw(jpeg, &cinfo, &err, &p, &image, quality, &buffer, &size, &row);
  // Destroyed whether or not encoding finished.
  jpeg->jpeg_destroy_compress(&cinfo);
  // Output is only assigned on success; on failure out is left as it was.
  if (ok && buffer) out.assign(reinterpret_cast<const char*>(buffer), size);
  // The memory-destination buffer is released here on both paths; free does nothing when no buffer
  // was made.
  free(buffer);
  return ok ? Ok : GenericError;
}

// --- GIF -------------------------------------------------------------------

int GifWrite(GifFileType* gif, const GifByteType* data, int n) {
  // UserData is the output string passed to EGifOpen. Returning n reports the whole block as
  // written.
  static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(data), static_cast<size_t>(n));
  return n;
}

GpStatus EncodeGif(const Pixels& p, std::string& out) {
  Indexed indexed;
  const GifLibrary* giflib = Gif();
  // Up to 256 colours are used, with a transparent entry reserved only when some pixel has alpha
  // below 128.
  if (!giflib || !ToIndexed(p, 256, true, indexed)) return GenericError;
  int bits = 1;
  while ((1 << bits) < static_cast<int>(indexed.palette.size())) ++bits;
  // A GIF colour table holds 2^bits entries with bits of at least 1. For example, a palette of 5
  // gives bits = 3 and 8 entries, with the last 3 padded black.
  std::vector<GifColorType> colors(size_t{1} << bits, GifColorType{0, 0, 0});
  std::copy(indexed.palette.begin(), indexed.palette.end(), colors.begin());
  ColorMapObject* map = giflib->GifMakeMapObject(1 << bits, colors.data());
  if (!map) return OutOfMemory;
  int error = 0;
  GifFileType* gif = giflib->EGifOpen(&out, GifWrite, &error);
  if (!gif) {
    giflib->GifFreeMapObject(map);
    return GenericError;
  }
  bool ok = true;
  // The GIF89 header is requested only when a transparency extension will be written.
  giflib->EGifSetGifVersion(gif, indexed.transparent >= 0);
  // Writes the screen descriptor with the padded global colour map and background index 0.
  ok = giflib->EGifPutScreenDesc(gif, p.width, p.height, bits, 0, map) == GIF_OK;
  if (ok && indexed.transparent >= 0) {
    // Only the transparent index is set; disposal, delay and the other fields stay zero.
    GraphicsControlBlock gcb{};
    gcb.TransparentColor = indexed.transparent;
    GifByteType ext[4];
    // The four bytes of ext hold the encoded control block, and n is their count.
    const size_t n = giflib->EGifGCBToExtension(&gcb, ext);
    ok = giflib->EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(n), ext) == GIF_OK;
  }
  // A single non-interlaced image covers the whole screen and uses the global map, since no local
  // map is given.
  ok = ok && giflib->EGifPutImageDesc(gif, 0, 0, p.width, p.height, false, nullptr) == GIF_OK;
  // Each row's indices are written as one line, and the loop stops at the first failure.
  for (int32_t y = 0; ok && y < p.height; ++y)
    ok = giflib->EGifPutLine(gif, indexed.indices.data() + static_cast<size_t>(y) * p.width, p.width) == GIF_OK;
  // The file is closed even after a failed step so giflib releases it; a failed close also fails
  // the result.
  if (giflib->EGifCloseFile(gif, &error) != GIF_OK) ok = false;
  giflib->GifFreeMapObject(map);
  return ok ? Ok : GenericError;
}

// --- TIFF ------------------------------------------------------------------

// Largest strip of a TIFF file written, in bytes before compression.
constexpr size_t kMaxTiffStripBytes = 256 * 1024;

// An in-memory TIFF file. pos is the current offset and may pass the end of data after a seek; the
// next write zero-fills the gap.
struct TiffSink {
  std::string data;
  uint64_t pos = 0;
};

// Reads from the current offset, returning fewer than n bytes at the end of data and 0 when pos
// lies past it.
tmsize_t TiffRead(thandle_t h, void* buf, tmsize_t n) {
  auto* s = static_cast<TiffSink*>(h);
  if (n < 0 || s->pos > s->data.size()) return 0;
  const size_t count = std::min<size_t>(static_cast<size_t>(n), s->data.size() - s->pos);
  std::memcpy(buf, s->data.data() + s->pos, count);
  s->pos += count;
  return static_cast<tmsize_t>(count);
}
// Grows the string to pos + n when needed, so writes past the end work; it always reports all n
// bytes as written.
tmsize_t TiffWrite(thandle_t h, void* buf, tmsize_t n) {
  auto* s = static_cast<TiffSink*>(h);
  if (n < 0) return 0;
  const size_t count = static_cast<size_t>(n);
  if (s->pos + count > s->data.size()) s->data.resize(s->pos + count);
  std::memcpy(s->data.data() + s->pos, buf, count);
  s->pos += count;
  return n;
}
// SEEK_SET, SEEK_CUR and SEEK_END pick the base. Offsets above 2^40 are rejected with -1 and leave
// pos unchanged.
toff_t TiffSeek(thandle_t h, toff_t off, int whence) {
  auto* s = static_cast<TiffSink*>(h);
  const uint64_t base = whence == SEEK_CUR ? s->pos : whence == SEEK_END ? s->data.size() : 0;
  if (off > (uint64_t{1} << 40)) return static_cast<toff_t>(-1);
  s->pos = base + off;
  return s->pos;
}
// Nothing to release; the sink belongs to EncodeTiff.
int TiffClose(thandle_t) { return 0; }
toff_t TiffSize(thandle_t h) { return static_cast<TiffSink*>(h)->data.size(); }
// Returning 1 marks the message as handled, so libtiff errors and warnings stay silent.
int TiffQuiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Blends each channel over white, then weights R, G and B by 299, 587 and 114 per thousand with
// rounding. Opaque red gives (255 * 299 + 500) / 1000 = 76, which is dark, while a fully
// transparent pixel gives 255, which is white.
uint8_t Luminance(const uint8_t* px) {
  // Composited over white first.
  const uint32_t a = px[3];
  auto over = [a](uint32_t c) { return (c * a + 255 * (255 - a) + 127) / 255; };
  return static_cast<uint8_t>((over(px[0]) * 299 + over(px[1]) * 587 + over(px[2]) * 114 + 500) / 1000);
}

// The depth defaults to 1 for the fax and RLE compressions, and otherwise to 32 or 24 depending on
// alpha. The compression defaults to LZW. Depths 4 and 8 use a palette from ToIndexed without a
// transparent entry, depth 1 thresholds luminance, and 24 and 32 copy the samples.
GpStatus EncodeTiff(const GpImage& image, const Pixels& p, const Parameters& params, std::string& out) {
  const bool ccitt = params.compression == EncoderValueCompressionCCITT3 ||
                     params.compression == EncoderValueCompressionCCITT4 ||
                     params.compression == EncoderValueCompressionRle;
  int depth = params.colorDepth;
  if (depth < 0) depth = ccitt ? 1 : p.alpha ? 32 : 24;
  // The fax compressions are for one-bit images only.
  if (ccitt && depth != 1) return InvalidParameter;
  uint16_t compression = COMPRESSION_LZW;
  switch (params.compression) {
    case EncoderValueCompressionCCITT3: compression = COMPRESSION_CCITTFAX3; break;
    case EncoderValueCompressionCCITT4: compression = COMPRESSION_CCITTFAX4; break;
    case EncoderValueCompressionRle: compression = COMPRESSION_CCITTRLE; break;
    case EncoderValueCompressionNone: compression = COMPRESSION_NONE; break;
    default: break;
  }
  Indexed indexed;
  // Only the 4-bit and 8-bit paths build a palette; for other depths indexed stays empty.
  if ((depth == 4 || depth == 8) && !ToIndexed(p, 1 << depth, false, indexed)) return GenericError;

  const TiffLibrary* tiff = Tiff();
  if (!tiff) return GenericError;
  TiffSink sink;
  // The error and warning handlers are attached through the open options; the options are freed
  // right after the open call.
  TIFFOpenOptions* options = tiff->TIFFOpenOptionsAlloc();
  if (!options) return OutOfMemory;
  tiff->TIFFOpenOptionsSetErrorHandlerExtR(options, TiffQuiet, nullptr);
  tiff->TIFFOpenOptionsSetWarningHandlerExtR(options, TiffQuiet, nullptr);
  TIFF* tif = tiff->TIFFClientOpenExt("image", "w", &sink, TiffRead, TiffWrite, TiffSeek, TiffClose, TiffSize, nullptr,
                                      nullptr, options);
  tiff->TIFFOpenOptionsFree(options);
  if (!tif) return GenericError;
  // Depth 32 gives four samples (RGBA) and 24 gives three, each of 8 bits. Depths 1, 4 and 8 give
  // one sample of depth bits.
  const uint16_t samples = depth == 32 ? 4 : depth == 24 ? 3 : 1;
  const uint16_t bits = depth >= 24 ? 8 : static_cast<uint16_t>(depth);
  tiff->TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(p.width));
  tiff->TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(p.height));
  tiff->TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
  tiff->TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
  tiff->TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
  tiff->TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  // Rows are rounded up to whole bytes. A width of 10 gives 2 bytes at depth 1, 5 at depth 4 and
  // 30 at depth 24.
  const size_t rowBytes = (static_cast<size_t>(p.width) * bits * samples + 7) / 8;
  // Strips of at most kMaxTiffStripBytes before compression, at least one
  // row each.
  const size_t stripRows = std::clamp<size_t>(kMaxTiffStripBytes / std::max<size_t>(rowBytes, 1), 1,
                                              static_cast<size_t>(std::max(p.height, 1)));
  tiff->TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(stripRows));
  // Colour samples of 8 bits are coded as differences from their left
  // neighbour.
  if (compression == COMPRESSION_LZW && bits == 8 && depth >= 24)
    tiff->TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  // Resolution is written in inches, matching the image's dpi fields.
  tiff->TIFFSetField(tif, TIFFTAG_XRESOLUTION, static_cast<float>(image.dpiX));
  tiff->TIFFSetField(tif, TIFFTAG_YRESOLUTION, static_cast<float>(image.dpiY));
  tiff->TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  std::vector<uint16_t> red, green, blue;
  if (depth == 1) {
    // In MINISWHITE a 0 bit is white, so the bits set for dark pixels below read as black.
    tiff->TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  } else if (depth <= 8) {
    tiff->TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
    // The colour map must have 2^depth entries per channel. Unused entries stay 0, and 8-bit
    // values are widened by multiplying by 257, so 255 becomes 65535.
    red.assign(size_t{1} << depth, 0);
    green = red;
    blue = red;
    for (size_t i = 0; i < indexed.palette.size() && i < red.size(); ++i) {
      red[i] = static_cast<uint16_t>(indexed.palette[i].Red * 257);
      green[i] = static_cast<uint16_t>(indexed.palette[i].Green * 257);
      blue[i] = static_cast<uint16_t>(indexed.palette[i].Blue * 257);
    }
    tiff->TIFFSetField(tif, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
  } else {
    tiff->TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    if (depth == 32) {
      // The alpha sample is declared unassociated, which matches the straight RGBA produced by
      // FramePixels.
      const uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
      tiff->TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
  }
  std::vector<uint8_t> row(rowBytes);
  bool ok = true;
  for (int32_t y = 0; ok && y < p.height; ++y) {
    // The row is cleared each time because the 1-bit and 4-bit cases OR their bits into it.
    std::fill(row.begin(), row.end(), 0);
    const uint8_t* in = p.rgba.data() + static_cast<size_t>(y) * p.width * 4;
    const uint8_t* idx = indexed.indices.empty() ? nullptr : indexed.indices.data() + static_cast<size_t>(y) * p.width;
    for (int32_t x = 0; x < p.width; ++x) {
      switch (depth) {
        case 1:
          // Bits are packed most significant first: x = 0 sets 0x80 of byte 0, and x = 9 sets 0x40
          // of byte 1.
          if (Luminance(in + 4 * x) < 128) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));  // black is 1
          break;
        // Even x goes in the high nibble and odd x in the low one; x = 3 with index 5 ORs 0x05
        // into row[1].
        case 4: row[x >> 1] |= static_cast<uint8_t>(idx[x] << ((x & 1) ? 0 : 4)); break;
        case 8: row[x] = idx[x]; break;
        // Copies the first samples bytes of the RGBA pixel: RGB at depth 24 and RGBA at depth 32.
        default: std::memcpy(row.data() + static_cast<size_t>(x) * samples, in + 4 * x, samples); break;
      }
    }
    // TIFFWriteScanline returns 1 on success; the loop stops at the first failure.
    ok = tiff->TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0) == 1;
  }
  // The directory is written only if every row succeeded, and the file is closed either way. out
  // is replaced only on success.
  ok = ok && tiff->TIFFWriteDirectory(tif);
  tiff->TIFFClose(tif);
  if (!ok) return GenericError;
  out = std::move(sink.data);
  return Ok;
}

}  // namespace

GpStatus EncodeImage(const GpImage& image, const CLSID& encoder, const EncoderParameters* params, std::string& out) {
  // Parameters are validated before any pixels are read, so a bad parameter fails even for an
  // encoder that ignores it.
  if (image.frames.empty()) return NotImplemented;  // metafiles are not re-encoded
  Parameters parsed;
  if (const GpStatus s = ReadParameters(params, parsed); s != Ok) return s;
  // One straight RGBA copy of the active frame feeds whichever encoder matches; a CLSID matching
  // none of them returns FileNotFound.
  Pixels p = FramePixels(image);
  if (encoder == EncoderClsidBMP) return EncodeBmp(p, out);
  if (encoder == EncoderClsidPNG) return EncodePng(image, p, out);
  if (encoder == EncoderClsidJPEG) return EncodeJpeg(image, p, parsed.quality, out);
  if (encoder == EncoderClsidGIF) return EncodeGif(p, out);
  if (encoder == EncoderClsidTIFF) return EncodeTiff(image, p, parsed, out);
  return FileNotFound;
}

// The parameters each encoder takes.
namespace {

// For a Long spec, values lists each allowed value. For a LongRange spec, it holds the minimum and
// maximum.
struct ParameterSpec {
  GUID guid;
  ULONG type;
  std::vector<int32_t> values;
};

// TIFF advertises compression and colour depth, and JPEG advertises its quality range. Every other
// encoder gets an empty list, which both public calls answer with NotImplemented.
std::vector<ParameterSpec> ParameterSpecs(const CLSID& encoder) {
  if (encoder == EncoderClsidTIFF)
    return {{EncoderCompression,
             EncoderParameterValueTypeLong,
             {EncoderValueCompressionLZW, EncoderValueCompressionCCITT3, EncoderValueCompressionRle,
              EncoderValueCompressionCCITT4, EncoderValueCompressionNone}},
            {EncoderColorDepth, EncoderParameterValueTypeLong, {1, 4, 8, 24, 32}}};
  if (encoder == EncoderClsidJPEG) return {{EncoderQuality, EncoderParameterValueTypeLongRange, {0, 100}}};
  return {};
}

// The size is the header up to the Parameter array, one EncoderParameter per spec, and then all
// value ints packed after the array. For JPEG that is offsetof + sizeof(EncoderParameter) + 8.
UINT ParameterListSize(const std::vector<ParameterSpec>& specs) {
  size_t size = offsetof(EncoderParameters, Parameter) + specs.size() * sizeof(EncoderParameter);
  for (const ParameterSpec& s : specs) size += s.values.size() * sizeof(int32_t);
  return static_cast<UINT>(size);
}

// Covers the same five CLSIDs that EncodeImage dispatches on.
bool KnownEncoder(const CLSID& c) {
  return c == EncoderClsidBMP || c == EncoderClsidPNG || c == EncoderClsidJPEG || c == EncoderClsidGIF ||
         c == EncoderClsidTIFF;
}

}  // namespace

// The image is only checked for null. An unknown CLSID gives FileNotFound, and BMP, PNG and GIF
// give NotImplemented because they take no parameters.
GpStatus GdipGetEncoderParameterListSize(GpImage* image, const CLSID* clsidEncoder, UINT* size) {
  GDIP_CHECK(image && clsidEncoder && size);
  if (!KnownEncoder(*clsidEncoder)) return FileNotFound;
  const auto specs = ParameterSpecs(*clsidEncoder);
  if (specs.empty()) return NotImplemented;
  *size = ParameterListSize(specs);
  return Ok;
}

GpStatus GdipGetEncoderParameterList(GpImage* image, const CLSID* clsidEncoder, UINT size, EncoderParameters* buffer) {
  GDIP_CHECK(image && clsidEncoder && buffer);
  if (!KnownEncoder(*clsidEncoder)) return FileNotFound;
  const auto specs = ParameterSpecs(*clsidEncoder);
  if (specs.empty()) return NotImplemented;
  // The buffer must be exactly the size reported by GdipGetEncoderParameterListSize, because the
  // value storage is laid out right after the parameter array.
  if (size != ParameterListSize(specs)) return InvalidParameter;
  buffer->Count = static_cast<UINT>(specs.size());
  // The value area begins right after the last EncoderParameter in the same buffer, and each Value
  // points into it.
  char* values = reinterpret_cast<char*>(buffer) + offsetof(EncoderParameters, Parameter) +
                 specs.size() * sizeof(EncoderParameter);
  EncoderParameter* list = buffer->Parameter;
  for (size_t i = 0; i < specs.size(); ++i) {
    EncoderParameter& p = list[i];
    p.Guid = specs[i].guid;
    p.Type = specs[i].type;
    // A range counts as one value made of a minimum and maximum pair, while a Long list counts
    // each entry, so TIFF's compression and depth each report 5.
    p.NumberOfValues = static_cast<ULONG>(specs[i].type == EncoderParameterValueTypeLongRange ? 1 : specs[i].values.size());
    p.Value = values;
    std::memcpy(values, specs[i].values.data(), specs[i].values.size() * sizeof(int32_t));
    values += specs[i].values.size() * sizeof(int32_t);
  }
  return Ok;
}
