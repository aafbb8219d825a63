// Image decoders: BMP through the class library's bitmap, PNG (libpng),
// JPEG (libjpeg), GIF (giflib) and TIFF with all its pages (libtiff);
// embedded colour profiles through lcms2. All but libpng are loaded when
// first needed.
#include <cstdio>

#include <png.h>

#include <cmath>
#include <csetjmp>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

#include "Classes.h"
#include "GdiPlusCodecs.h"
#include "GdiPlusGif.h"
#include "GdiPlusTiff.h"
#include "Graphics.h"
#include "JpegLibrary.h"
#include "LcmsLibrary.h"

namespace {

constexpr PixelFormat PixelFormat48bppRGB = 0x0010300C, PixelFormat64bppARGB = 0x0034400D;
// Pages of a multi-page file beyond this are not read.
constexpr int kMaxFrames = 4096;

// Straight RGBA pixels of one frame, before they become a surface.
struct RgbaFrame {
  // Both sides stay 0 until Allocate succeeds, and AdoptSurface sets them back to 0 when it takes
  // the pixels.
  int64_t width = 0, height = 0;
  // Four bytes per pixel in R, G, B, A order, with rows packed and no padding, so row y starts at
  // byte y * width * 4.
  std::vector<uint8_t> rgba;
  // Allocates the pixels; false when the size is out of range or the
  // image's budget is spent.
  bool Allocate(int64_t w, int64_t h, int64_t& budget) noexcept {
    // The budget counts pixels, not bytes. For example, a 100 x 50 frame needs at least 5000 left
    // and takes 5000 from it. Each side is bounded by 0x7FFF, so w * h * 4 cannot overflow int64.
    if (w <= 0 || h <= 0 || w > 0x7FFF || h > 0x7FFF || w * h > budget) return false;
    // assign zero-fills the buffer, so any area a decoder never writes, such as GIF canvas outside
    // every frame, reads as transparent black.
    try {
      rgba.assign(static_cast<size_t>(w * h * 4), 0);
    } catch (...) {
      return false;
    }
    // The budget is charged only after the allocation succeeds, so a failed call leaves it
    // untouched.
    budget -= w * h;
    width = w;
    height = h;
    return true;
  }
};

// Copies the frame into a new surface and leaves the frame's pixels in place, which keeps GIF's
// canvas usable for later frames. Returns null when NewImageSurface fails.
cairo_surface_t* ToSurface(const RgbaFrame& f) {
  cairo_surface_t* s = NewImageSurface(f.width, f.height);
  if (!s) return nullptr;
  uint8_t* data = cairo_image_surface_get_data(s);
  // The surface's stride may exceed width * 4, so destination rows are addressed by stride while
  // source rows stay packed.
  const int stride = cairo_image_surface_get_stride(s);
  for (int64_t y = 0; y < f.height; ++y) {
    const uint8_t* src = f.rgba.data() + y * f.width * 4;
    auto* dst = reinterpret_cast<uint32_t*>(data + y * stride);
    for (int64_t x = 0; x < f.width; ++x, src += 4) dst[x] = Premultiply(src[3], src[0], src[1], src[2]);
  }
  // Pixels were written straight into the surface's memory, so cairo is told the data changed.
  cairo_surface_mark_dirty(s);
  return s;
}

// The frame's pixels as a surface that takes over their memory (the frame
// is left empty): the pixels are premultiplied in place, so that a large
// picture is never held twice. Null when the size is out of range.
cairo_surface_t* AdoptSurface(RgbaFrame& f) {
  // A frame that cannot be wrapped as it is, because it is out of range or cairo wants padded
  // rows, takes the copying path instead.
  if (f.width <= 0 || f.height <= 0 || f.width > 0x7FFF || f.height > 0x7FFF || f.width * f.height > kMaxImagePixels ||
      cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, static_cast<int>(f.width)) != f.width * 4)
    return ToSurface(f);
  const int width = static_cast<int>(f.width), height = static_cast<int>(f.height);
  // Moving the vector to the heap keeps its buffer at a fixed address for as long as the surface
  // points into it.
  auto pixels = std::make_unique<std::vector<uint8_t>>(std::move(f.rgba));
  f = RgbaFrame{};
  uint8_t* data = pixels->data();
  // Each pixel is replaced by Premultiply's 32-bit word; memcpy stores it in native byte order,
  // which is how CAIRO_FORMAT_ARGB32 reads a pixel.
  for (size_t i = 0; i < pixels->size(); i += 4) {
    const uint32_t p = Premultiply(data[i + 3], data[i], data[i + 1], data[i + 2]);
    std::memcpy(data + i, &p, 4);
  }
  // The stride is width * 4, which the check above confirmed is cairo's own stride for this width.
  cairo_surface_t* s = cairo_image_surface_create_for_data(data, CAIRO_FORMAT_ARGB32, width, height, width * 4);
  // Only the address of this key matters: it names the surface's user-data slot that holds the
  // pixel vector.
  static cairo_user_data_key_t key;
  // The lambda frees the vector when cairo destroys the surface. If the surface or the attachment
  // fails, the surface is destroyed and the unique_ptr still frees the vector on return.
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_set_user_data(s, &key, pixels.get(), [](void* v) { delete static_cast<std::vector<uint8_t>*>(v); }) !=
          CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  // From here the surface owns the vector through its user data.
  pixels.release();
  return s;
}

// A transform from an embedded profile of the given colour space to sRGB,
// or null when the profile is of another space or cannot be used, or when
// lcms2 cannot be loaded. Building one costs far more than a small
// picture's pixels, and a document's pictures tend to carry the same
// profile: the last few are kept (they keep no per-call cache, so several
// threads may use one; each holds a share, so that one pushed out of the
// cache lasts while it is used).
using ProfileTransformPtr = std::shared_ptr<std::remove_pointer_t<cmsHTRANSFORM>>;
ProfileTransformPtr ProfileTransform(const std::string& profile, cmsColorSpaceSignature space,
                                     cmsUInt32Number inFormat, cmsUInt32Number outFormat, cmsUInt32Number flags) {
  const TLcmsLibrary* lcms = Lcms();
  if (!lcms) return nullptr;
  struct Entry {
    std::string profile;
    cmsColorSpaceSignature space;
    cmsUInt32Number inFormat, outFormat, flags;
    ProfileTransformPtr transform;
  };
  // The mutex guards kept; function-local statics are initialised once even when several threads
  // arrive together.
  static std::mutex lock;
  static std::vector<Entry> kept;
  constexpr size_t kKept = 8;
  std::lock_guard<std::mutex> guard(lock);
  // This is a linear scan over at most eight entries, and the full profile bytes are compared
  // last.
  for (const Entry& e : kept)
    if (e.space == space && e.inFormat == inFormat && e.outFormat == outFormat && e.flags == flags &&
        e.profile == profile)
      return e.transform;
  ProfileTransformPtr t;
  // Both profiles are closed as soon as the transform has been created; only the transform is
  // kept.
  if (cmsHPROFILE in = lcms->cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()))) {
    // A profile of another colour space, such as a CMYK profile in an RGB file, yields a null
    // transform, so the pixels are left as decoded.
    if (lcms->cmsGetColorSpace(in) == space) {
      cmsHPROFILE out = lcms->cmsCreate_sRGBProfile();
      if (cmsHTRANSFORM made =
              lcms->cmsCreateTransform(in, inFormat, out, outFormat, INTENT_PERCEPTUAL, flags | cmsFLAGS_NOCACHE))
        t = ProfileTransformPtr(made, lcms->cmsDeleteTransform);
      lcms->cmsCloseProfile(out);
    }
    lcms->cmsCloseProfile(in);
  }
  // A hit does not move its entry, so once eight are kept, the entry inserted first is dropped.
  // Failed builds are stored as well, with a null transform, so a profile that cannot be used is
  // not parsed again.
  if (kept.size() == kKept) kept.erase(kept.begin());
  kept.push_back({profile, space, inFormat, outFormat, flags, t});
  return t;
}

// Converts RGBA pixels described by an embedded RGB profile to sRGB.
void ApplyRgbProfile(const std::string& profile, RgbaFrame& f) {
  // Pictures with no embedded profile skip the cache lookup.
  if (profile.empty()) return;
  // The input and output layouts are the same, and cmsFLAGS_COPY_ALPHA carries the fourth byte
  // through unchanged.
  const ProfileTransformPtr t =
      ProfileTransform(profile, cmsSigRgbData, TYPE_RGBA_8, TYPE_RGBA_8, cmsFLAGS_COPY_ALPHA);
  if (!t) return;
  const TLcmsLibrary& lcms = *Lcms();  // loaded: it made the transform
  for (int64_t y = 0; y < f.height; ++y) {
    uint8_t* row = f.rgba.data() + y * f.width * 4;
    // Converts one row per call in place: the same row is both source and destination.
    lcms.cmsDoTransform(t.get(), row, row, static_cast<cmsUInt32Number>(f.width));
  }
}

GpProperty ResolutionProperty(PROPID id, double dpi) {
  GpProperty p;
  p.id = id;
  p.type = PropertyTagTypeRational;
  const uint32_t v[2] = {static_cast<uint32_t>(std::clamp(dpi, 0.0, 1e6) * 1000 + 0.5), 1000};
  // The numerator and denominator are stored as raw bytes in native order.
  p.value.assign(reinterpret_cast<const char*>(v), sizeof v);
  return p;
}

// Values that are not finite, that are 0 (which the decoders use for "unknown"), or that are 1e6
// or more keep the image's current resolution.
void SetResolution(GpImage& image, double dpiX, double dpiY) {
  if (std::isfinite(dpiX) && std::isfinite(dpiY) && dpiX > 0 && dpiY > 0 && dpiX < 1e6 && dpiY < 1e6) {
    image.dpiX = static_cast<REAL>(dpiX);
    image.dpiY = static_cast<REAL>(dpiY);
  }
}

// --- BMP -------------------------------------------------------------------

GpStatus DecodeBmp(std::string data, GpImage& image) {
  // An info header of at least 40 bytes carries the pixels per metre at
  // bytes 38 and 42 of the file; 0 (unknown) keeps the default resolution.
  auto le32 = [&data](size_t at) {
    // Reads a signed little-endian word. Callers only use it after checking that data holds at
    // least 46 bytes, so offsets up to 42 + 3 stay in range.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint8_t>(data[at])) |
                                static_cast<uint32_t>(static_cast<uint8_t>(data[at + 1])) << 8 |
                                static_cast<uint32_t>(static_cast<uint8_t>(data[at + 2])) << 16 |
                                static_cast<uint32_t>(static_cast<uint8_t>(data[at + 3])) << 24);
  };
  // Offset 14 holds the info header's size, and 46 bytes are needed to read the word at 42.
  const bool hasResolution = data.size() >= 46 && le32(14) >= 40;
  // A side the image's surface cannot hold fails before the pixels are read.
  if (hasResolution) {
    const int64_t width = le32(18), height = le32(22);
    // A negative height means top-down rows, so heights down to -0x7FFF pass. Rejecting the size
    // here reports OutOfMemory before any pixels are decoded.
    if (width > 0x7FFF || height > 0x7FFF || height < -0x7FFF) return OutOfMemory;
  }
  // For example, 3780 pixels per metre * 0.0254 gives 96.012 dpi.
  const double dpiX = hasResolution ? le32(38) * 0.0254 : 0, dpiY = hasResolution ? le32(42) * 0.0254 : 0;
  TBitmap bitmap;
  {
    // The file's bytes go as soon as the bitmap holds the pixels.
    TMemoryStream stream(std::move(data));
    try {
      bitmap.LoadFromStream(stream);
    } catch (const EInvalidGraphic&) {
      return GenericError;
    }
  }
  // The pixels go straight into the surface, row by row.
  cairo_surface_t* s = NewImageSurface(bitmap.Width(), bitmap.Height());
  if (!s) return OutOfMemory;
  // The bit depth chooses how each scan line is read below.
  const int bits = TBitmap::BitsPerPixel(bitmap.PixelFormat());
  const bool alpha = bitmap.PixelFormat() == TPixelFormat::pf32bit;
  // A 32-bit bitmap whose fourth bytes are all zero is opaque.
  bool anyAlpha = false;
  // Only 32-bit bitmaps are scanned, and the scan stops at the first nonzero fourth byte.
  for (int32_t y = 0; alpha && !anyAlpha && y < bitmap.Height(); ++y) {
    const uint8_t* row = bitmap.ScanLine(y);
    for (int32_t x = 0; x < bitmap.Width() && !anyAlpha; ++x) anyAlpha = row[4 * x + 3] != 0;
  }
  uint8_t* pixels = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int32_t y = 0; y < bitmap.Height(); ++y) {
    const uint8_t* row = bitmap.ScanLine(y);
    auto* dst = reinterpret_cast<uint32_t*>(pixels + static_cast<size_t>(y) * stride);
    for (int32_t x = 0; x < bitmap.Width(); ++x) {
      // Scan lines store B, G, R, while Premultiply takes alpha and then R, G, B, so the bytes are
      // passed in reverse.
      if (bits == 24) {
        const uint8_t* p = row + 3 * static_cast<size_t>(x);
        dst[x] = Premultiply(0xFF, p[2], p[1], p[0]);
      } else if (bits == 32) {
        const uint8_t* p = row + 4 * static_cast<size_t>(x);
        dst[x] = Premultiply(anyAlpha ? p[3] : 0xFF, p[2], p[1], p[0]);
      } else {
        // Every other depth, palette depths among them, is read through Pixel, which returns the
        // colour as a TRGBQuad.
        const TRGBQuad q = bitmap.Pixel(x, y);
        dst[x] = Premultiply(0xFF, q.rgbRed, q.rgbGreen, q.rgbBlue);
      }
    }
  }
  cairo_surface_mark_dirty(s);
  // The reported format follows the file's depth, although the surface is always 32-bit
  // premultiplied; depths not listed report 24bppRGB.
  switch (bitmap.PixelFormat()) {
    case TPixelFormat::pf1bit: image.pixelFormat = PixelFormat1bppIndexed; break;
    case TPixelFormat::pf4bit: image.pixelFormat = PixelFormat4bppIndexed; break;
    case TPixelFormat::pf8bit: image.pixelFormat = PixelFormat8bppIndexed; break;
    case TPixelFormat::pf32bit: image.pixelFormat = anyAlpha ? PixelFormat32bppARGB : PixelFormat32bppRGB; break;
    default: image.pixelFormat = PixelFormat24bppRGB; break;
  }
  image.rawFormat = ImageFormatBMP;
  if (hasResolution) SetResolution(image, dpiX, dpiY);
  image.frames.push_back(s);
  return Ok;
}

// --- PNG -------------------------------------------------------------------

struct PngSource {
  // Borrowed, so the string must outlive decoding.
  const std::string* data;
  size_t pos = 0;
};

void PngRead(png_structp png, png_bytep out, size_t n) {
  auto* src = static_cast<PngSource*>(png_get_io_ptr(png));
  // pos never passes the size, so the subtraction cannot wrap. A short read raises png_error,
  // which reaches PngError and jumps out.
  if (n > src->data->size() - src->pos) png_error(png, "unexpected end of data");
  std::memcpy(out, src->data->data() + src->pos, n);
  src->pos += n;
}

// Jumps back to the setjmp in PngDecodeRaw and drops the message.
void PngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PngWarning(png_structp, png_const_charp) {}

struct PngResult {
  RgbaFrame frame;
  // Row pointers into frame.rgba, in the form png_read_image expects.
  std::vector<png_bytep> rows;
  std::string profile;
  PixelFormat format = PixelFormat24bppRGB;
  double dpiX = 0, dpiY = 0;
};

// Only trivial locals live in this frame: libpng leaves it by longjmp.
bool PngDecodeRaw(png_structp png, png_infop info, PngSource* src, PngResult* r) {
  // setjmp returns nonzero when PngError jumps. Everything libpng allocated is freed by
  // png_destroy_read_struct in DecodePng, and r's members belong to the caller's frame.
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_read_fn(png, src, PngRead);
  // libpng rejects larger sides while reading the header, before any pixel memory is allocated.
  png_set_user_limits(png, 0x7FFF, 0x7FFF);
  png_read_info(png, info);
  const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
  const int colorType = png_get_color_type(png, info), depth = png_get_bit_depth(png, info);
  const bool trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  // The format reflects the file's own colour type, not the expanded RGBA. For example, a palette
  // with tRNS reports 32bppARGB, and 16-bit grey reports 48bppRGB.
  if (colorType == PNG_COLOR_TYPE_PALETTE)
    r->format = trns ? PixelFormat32bppARGB : depth == 1 ? PixelFormat1bppIndexed
                                            : depth <= 4 ? PixelFormat4bppIndexed
                                                         : PixelFormat8bppIndexed;
  else if (colorType & PNG_COLOR_MASK_ALPHA || trns)
    r->format = depth == 16 ? PixelFormat64bppARGB : PixelFormat32bppARGB;
  else if (colorType == PNG_COLOR_TYPE_GRAY)
    r->format = depth == 16 ? PixelFormat48bppRGB : PixelFormat8bppIndexed;
  else
    r->format = depth == 16 ? PixelFormat48bppRGB : PixelFormat24bppRGB;
  png_uint_32 resX = 0, resY = 0;
  int unit = 0;
  // Only pHYs given per metre becomes dpi. An unknown unit leaves 0, and SetResolution then keeps
  // the default.
  if (png_get_pHYs(png, info, &resX, &resY, &unit) && unit == PNG_RESOLUTION_METER) {
    r->dpiX = resX * 0.0254;
    r->dpiY = resY * 0.0254;
  }
  png_charp name = nullptr;
  int compression = 0;
  png_bytep profile = nullptr;
  png_uint_32 profileSize = 0;
  // The profile bytes are copied because libpng owns them and frees them along with the read
  // struct.
  if (png_get_iCCP(png, info, &name, &compression, &profile, &profileSize) && profile)
    r->profile.assign(reinterpret_cast<const char*>(profile), profileSize);
  // These transforms together make every colour type arrive as 8-bit RGBA: palettes, low-bit grey
  // and tRNS become full channels, 16-bit samples drop to 8 bits, grey becomes RGB, and an opaque
  // alpha is added where there is none.
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  // Lets png_read_image run all of an interlaced file's passes into the same rows.
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  // Confirms the transforms gave 4 bytes per pixel; for example, width 10 must give 40 row bytes.
  if (png_get_rowbytes(png, info) != size_t{w} * 4) return false;
  int64_t budget = kMaxImagePixels;
  if (!r->frame.Allocate(w, h, budget)) return false;
  try {
    r->rows.resize(h);
  } catch (...) {
    return false;
  }
  // The offsets are computed in size_t, so y * w * 4 does not wrap at 32 bits.
  for (png_uint_32 y = 0; y < h; ++y) r->rows[y] = r->frame.rgba.data() + size_t{y} * w * 4;
  png_read_image(png, r->rows.data());
  // Reads the trailing chunks, so damage after the pixels also fails through the longjmp.
  png_read_end(png, nullptr);
  return true;
}

// The setjmp lives in PngDecodeRaw, so objects with destructors are kept in this frame and are
// destroyed normally on both outcomes.
GpStatus DecodePng(const std::string& data, bool icm, GpImage& image) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
  if (!png) return OutOfMemory;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return OutOfMemory;
  }
  PngSource src{&data};
  PngResult r;
  const bool ok = PngDecodeRaw(png, info, &src, &r);
  // The read struct is destroyed on success and on failure, before any colour or surface work.
  png_destroy_read_struct(&png, &info, nullptr);
  if (!ok) return GenericError;
  // Without icm, the pixels stay in the file's colour space.
  if (icm) ApplyRgbProfile(r.profile, r.frame);
  image.rawFormat = ImageFormatPNG;
  image.pixelFormat = r.format;
  SetResolution(image, r.dpiX, r.dpiY);
  // AdoptSurface empties r.frame and gives its memory to the surface.
  cairo_surface_t* s = AdoptSurface(r.frame);
  if (!s) return OutOfMemory;
  image.frames.push_back(s);
  return Ok;
}

// --- JPEG ------------------------------------------------------------------

struct JpegError {
  // mgr is the first member, so JpegErrorExit can cast the error pointer libjpeg holds back to
  // JpegError.
  jpeg_error_mgr mgr;
  jmp_buf jump;
};

// libjpeg's error_exit must not return, so it jumps to the setjmp in JpegDecodeRaw.
void JpegErrorExit(j_common_ptr cinfo) { longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1); }
void JpegMessage(j_common_ptr) {}

// Hostile progressive files can hold thousands of tiny scans.
void JpegProgress(j_common_ptr cinfo) {
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  // libjpeg calls this as it decodes. Past scan 1000, decoding takes the same error exit, and
  // DecodeJpeg returns GenericError.
  if (d->input_scan_number > 1000) JpegErrorExit(cinfo);
}

struct JpegResult {
  RgbaFrame frame;
  // One scan line in libjpeg's output layout, with 3 or 4 bytes per pixel.
  std::vector<uint8_t> row;
  std::string profile;
  // inverted is set for CMYK files with an Adobe marker; CmykToRgba uses it to choose the reversed
  // CMYK reading and to skip its own inversion.
  bool cmyk = false, inverted = false, gray = false;
  double dpiX = 0, dpiY = 0;
};

bool JpegDecodeRaw(const TJpegLibrary* jpeg, j_decompress_ptr cinfo, JpegError* err, jpeg_progress_mgr* progress,
                   const std::string* data, JpegResult* r) {
  // Everything after this point that fails in libjpeg lands here with false, allocation inside
  // CreateDecompress included.
  if (setjmp(err->jump)) return false;
  jpeg->CreateDecompress(cinfo);
  cinfo->progress = progress;
  // Caps the memory libjpeg's memory manager may use at 512 MiB.
  cinfo->mem->max_memory_to_use = 512L << 20;
  jpeg->jpeg_mem_src(cinfo, reinterpret_cast<const unsigned char*>(data->data()),
                     static_cast<unsigned long>(data->size()));
  // APP2 markers are kept, up to 0xFFFF bytes each, so that jpeg_read_icc_profile can put the
  // profile back together after the header.
  jpeg->jpeg_save_markers(cinfo, JPEG_APP0 + 2, 0xFFFF);
  jpeg->jpeg_read_header(cinfo, TRUE);
  JOCTET* icc = nullptr;
  unsigned int iccSize = 0;
  // libjpeg allocates icc with malloc; it is freed here even when the copy throws, in which case
  // the profile stays empty.
  if (jpeg->jpeg_read_icc_profile(cinfo, &icc, &iccSize) && icc) {
    try {
      r->profile.assign(reinterpret_cast<const char*>(icc), iccSize);
    } catch (...) {
    }
    free(icc);
  }
  r->gray = cinfo->jpeg_color_space == JCS_GRAYSCALE;
  r->cmyk = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
  r->inverted = r->cmyk && cinfo->saw_Adobe_marker;
  // CMYK and YCCK are decoded as four-component CMYK; every other space, grey included, is decoded
  // as RGB.
  cinfo->out_color_space = r->cmyk ? JCS_CMYK : JCS_RGB;
  if (cinfo->saw_JFIF_marker && cinfo->X_density && cinfo->Y_density) {
    // Unit 1 is per inch and unit 2 is per centimetre; for example, 118 per cm * 2.54 gives 299.72
    // dpi. Unit 0 scales to 0, which leaves the resolution unchanged.
    const double scale = cinfo->density_unit == 1 ? 1.0 : cinfo->density_unit == 2 ? 2.54 : 0.0;
    r->dpiX = cinfo->X_density * scale;
    r->dpiY = cinfo->Y_density * scale;
  }
  int64_t budget = kMaxImagePixels;
  // The frame is sized from the header before decoding starts. No output scaling is set, so the
  // output size matches these sides.
  if (!r->frame.Allocate(cinfo->image_width, cinfo->image_height, budget)) return false;
  jpeg->jpeg_start_decompress(cinfo);
  // The copy loop below assumes exactly 3 or 4 bytes per pixel.
  if (cinfo->output_components != (r->cmyk ? 4 : 3)) return false;
  try {
    r->row.resize(size_t{cinfo->output_width} * cinfo->output_components);
  } catch (...) {
    return false;
  }
  while (cinfo->output_scanline < cinfo->output_height) {
    const size_t y = cinfo->output_scanline;
    JSAMPROW rowPointer = r->row.data();
    // One line is read per call, and a short read counts as failure.
    if (jpeg->jpeg_read_scanlines(cinfo, &rowPointer, 1) != 1) return false;
    uint8_t* out = r->frame.rgba.data() + y * cinfo->output_width * 4;
    const uint8_t* in = r->row.data();
    for (JDIMENSION x = 0; x < cinfo->output_width; ++x, out += 4) {
      if (r->cmyk) {
        // Kept as CMYK here; converted once the whole image is in.
        std::memcpy(out, in, 4);
        in += 4;
      } else {
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
        out[3] = 0xFF;
        in += 3;
      }
    }
  }
  jpeg->jpeg_finish_decompress(cinfo);
  return true;
}

// With icm and a usable CMYK profile, lcms converts the pixels; otherwise a simple per-channel
// formula is applied. Either way, every pixel ends up opaque RGBA.
void CmykToRgba(JpegResult& r, bool icm) {
  std::vector<uint8_t>& px = r.frame.rgba;
  bool done = false;
  if (icm && !r.profile.empty()) {
    if (const ProfileTransformPtr t = ProfileTransform(
            r.profile, cmsSigCmykData, r.inverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8, TYPE_RGBA_8, 0)) {
      // lcms writes each row into this scratch row; its RGB bytes are then copied back over the
      // CMYK bytes, and alpha is set to 0xFF.
      std::vector<uint8_t> row(static_cast<size_t>(r.frame.width) * 4);
      const TLcmsLibrary& lcms = *Lcms();  // loaded: it made the transform
      for (int64_t y = 0; y < r.frame.height; ++y) {
        uint8_t* p = px.data() + y * r.frame.width * 4;
        lcms.cmsDoTransform(t.get(), p, row.data(), static_cast<cmsUInt32Number>(r.frame.width));
        for (int64_t x = 0; x < r.frame.width; ++x) {
          std::memcpy(p + 4 * x, row.data() + 4 * x, 3);
          p[4 * x + 3] = 0xFF;
        }
      }
      done = true;
    }
  }
  if (done) return;
  // For example, C = M = Y = K = 0 without inversion becomes 255 in every channel, so each channel
  // is (65025 + 127) / 255 = 255, which is white. K = 255 gives k = 0, which is black.
  for (size_t i = 0; i < px.size(); i += 4) {
    uint32_t c = px[i], m = px[i + 1], y = px[i + 2], k = px[i + 3];
    if (!r.inverted) {
      c = 255 - c;
      m = 255 - m;
      y = 255 - y;
      k = 255 - k;
    }
    // Adding 127 before dividing by 255 rounds to the nearest value.
    px[i] = static_cast<uint8_t>((c * k + 127) / 255);
    px[i + 1] = static_cast<uint8_t>((m * k + 127) / 255);
    px[i + 2] = static_cast<uint8_t>((y * k + 127) / 255);
    px[i + 3] = 0xFF;
  }
}

GpStatus DecodeJpeg(const std::string& data, bool icm, GpImage& image) {
  const TJpegLibrary* jpeg = Jpeg();
  if (!jpeg) return GenericError;
  // The decompress struct, error manager and progress manager live in this frame, outside the
  // setjmp frame, and the struct is destroyed on both outcomes.
  jpeg_decompress_struct cinfo{};
  JpegError err;
  cinfo.err = jpeg->jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JpegErrorExit;
  err.mgr.output_message = JpegMessage;
  jpeg_progress_mgr progress{};
  progress.progress_monitor = JpegProgress;
  JpegResult r;
  const bool ok = JpegDecodeRaw(jpeg, &cinfo, &err, &progress, &data, &r);
  jpeg->jpeg_destroy_decompress(&cinfo);
  if (!ok) return GenericError;
  if (r.cmyk) CmykToRgba(r, icm);
  else if (icm) ApplyRgbProfile(r.profile, r.frame);
  image.rawFormat = ImageFormatJPEG;
  // Grey JPEGs report 8bppIndexed; every other JPEG, CMYK included, reports 24bppRGB.
  image.pixelFormat = r.gray ? PixelFormat8bppIndexed : PixelFormat24bppRGB;
  SetResolution(image, r.dpiX, r.dpiY);
  cairo_surface_t* s = AdoptSurface(r.frame);
  if (!s) return OutOfMemory;
  image.frames.push_back(s);
  return Ok;
}

// --- GIF -------------------------------------------------------------------

struct GifSource {
  const std::string* data;
  size_t pos = 0;
};

int GifRead(GifFileType* gif, GifByteType* out, int n) {
  auto* src = static_cast<GifSource*>(gif->UserData);
  // At the end of the data this returns fewer bytes instead of failing, and a negative request
  // reads nothing. For example, 10 bytes left and n = 16 returns 10.
  const size_t count = std::min(static_cast<size_t>(std::max(n, 0)), src->data->size() - src->pos);
  std::memcpy(out, src->data->data() + src->pos, count);
  src->pos += count;
  return static_cast<int>(count);
}

// Only created after DecodeGif has found giflib loaded, so Gif() is not null here.
struct GifCloser {
  void operator()(GifFileType* gif) const {
    int error = 0;
    Gif()->DGifCloseFile(gif, &error);
  }
};

GpStatus DecodeGif(const std::string& data, GpImage& image) {
  const GifLibrary* giflib = Gif();
  if (!giflib) return GenericError;
  GifSource src{&data};
  int error = 0;
  // The unique_ptr closes the file on every return after a successful open.
  std::unique_ptr<GifFileType, GifCloser> gif(giflib->DGifOpen(&src, GifRead, &error));
  if (!gif) return GenericError;
  int64_t budget = kMaxImagePixels;
  // Frames are drawn onto a canvas of the logical screen's size, and each frame becomes a surface
  // of that full size.
  const int64_t width = gif->SWidth, height = gif->SHeight;
  RgbaFrame canvas;
  // The canvas is charged once here, and each frame is charged the full canvas area again.
  if (!canvas.Allocate(width, height, budget)) return OutOfMemory;
  std::vector<uint8_t> line;
  std::vector<uint32_t> delays;
  // Holds the latest graphics control extension, which applies only to the next image and is then
  // reset.
  GraphicsControlBlock gcb{};
  gcb.TransparentColor = NO_TRANSPARENT_COLOR;
  bool haveGcb = false;
  for (;;) {
    GifRecordType type;
    if (giflib->DGifGetRecordType(gif.get(), &type) == GIF_ERROR) break;  // a truncated file keeps its frames
    if (type == TERMINATE_RECORD_TYPE) break;
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (giflib->DGifGetExtension(gif.get(), &code, &ext) == GIF_ERROR) break;
      if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) {
        // ext[0] is the block's length, and a control block needs at least 4 bytes.
        haveGcb = giflib->DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK;
      }
      // The remaining sub-blocks are skipped until giflib hands back null. An error here keeps the
      // frames already read, or fails if there are none.
      while (ext) {
        if (giflib->DGifGetExtensionNext(gif.get(), &ext) == GIF_ERROR) return image.frames.empty() ? GenericError : Ok;
      }
      continue;
    }
    // Any other record type is skipped.
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (giflib->DGifGetImageDesc(gif.get()) == GIF_ERROR) break;
    const GifImageDesc& d = gif->Image;
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    // A frame with a bad size or no colour table ends decoding; any frames already read are kept.
    if (d.Width <= 0 || d.Height <= 0 || d.Width > 0xFFFF || !map || !map->Colors) break;
    // Each frame costs the whole canvas area. For example, a 500 x 400 canvas takes 200000 from
    // the budget per frame.
    if (static_cast<int>(image.frames.size()) >= kMaxFrames || budget < width * height) break;
    budget -= width * height;
    line.resize(static_cast<size_t>(d.Width));
    // Copied before drawing so that DISPOSE_PREVIOUS can restore the canvas.
    RgbaFrame previous = canvas;
    // The four interlace passes read rows 0, 8, 16..., then 4, 12..., then 2, 6, 10..., then the
    // odd rows.
    static const int kOffsets[] = {0, 4, 2, 1}, kSteps[] = {8, 8, 4, 2};
    const int passes = d.Interlace ? 4 : 1;
    bool damaged = false;
    for (int pass = 0; pass < passes && !damaged; ++pass) {
      for (int y = d.Interlace ? kOffsets[pass] : 0; y < d.Height; y += d.Interlace ? kSteps[pass] : 1) {
        if (giflib->DGifGetLine(gif.get(), line.data(), d.Width) == GIF_ERROR) {
          damaged = true;
          break;
        }
        const int64_t cy = int64_t{d.Top} + y;
        // Rows outside the canvas are still read, so giflib stays in step, but they are not drawn.
        if (cy < 0 || cy >= height) continue;
        for (int x = 0; x < d.Width; ++x) {
          const int64_t cx = int64_t{d.Left} + x;
          const int index = line[static_cast<size_t>(x)];
          // Transparent indices leave the canvas pixel as it is, so earlier frames show through;
          // indices past the colour map are skipped too.
          if (cx < 0 || cx >= width || index == gcb.TransparentColor || index >= map->ColorCount) continue;
          uint8_t* p = canvas.rgba.data() + (cy * width + cx) * 4;
          p[0] = map->Colors[index].Red;
          p[1] = map->Colors[index].Green;
          p[2] = map->Colors[index].Blue;
          p[3] = 0xFF;
        }
      }
    }
    // A damaged frame is still emitted with the lines read so far, and then the loop ends.
    cairo_surface_t* s = ToSurface(canvas);
    if (!s) return OutOfMemory;
    image.frames.push_back(s);
    // The delay is in hundredths of a second, and 0 is used when the frame had no control block.
    delays.push_back(haveGcb ? static_cast<uint32_t>(gcb.DelayTime) : 0);
    // What the next frame starts from.
    if (haveGcb && gcb.DisposalMode == DISPOSE_BACKGROUND) {
      for (int64_t y = std::max<int64_t>(d.Top, 0); y < std::min<int64_t>(int64_t{d.Top} + d.Height, height); ++y)
        for (int64_t x = std::max<int64_t>(d.Left, 0); x < std::min<int64_t>(int64_t{d.Left} + d.Width, width); ++x)
          std::memset(canvas.rgba.data() + (y * width + x) * 4, 0, 4);
    } else if (haveGcb && gcb.DisposalMode == DISPOSE_PREVIOUS) {
      canvas = std::move(previous);
    }
    // Reset so that the next frame does not inherit this frame's control block.
    haveGcb = false;
    gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    if (damaged) break;
  }
  if (image.frames.empty()) return GenericError;
  image.rawFormat = ImageFormatGIF;
  image.pixelFormat = PixelFormat8bppIndexed;
  image.frameDimension = FrameDimensionTime;
  GpProperty delay;
  delay.id = PropertyTagFrameDelay;
  delay.type = PropertyTagTypeLong;
  // One uint32 per frame, stored in native order.
  delay.value.assign(reinterpret_cast<const char*>(delays.data()), delays.size() * sizeof(uint32_t));
  image.properties.push_back(std::move(delay));
  return Ok;
}

// --- TIFF ------------------------------------------------------------------

struct TiffSource {
  const std::string* data;
  uint64_t pos = 0;
};

tmsize_t TiffRead(thandle_t h, void* buf, tmsize_t n) {
  auto* s = static_cast<TiffSource*>(h);
  // After a seek past the end, reads return 0 and the subtraction below cannot wrap.
  if (n < 0 || s->pos > s->data->size()) return 0;
  const size_t count = std::min<size_t>(static_cast<size_t>(n), s->data->size() - s->pos);
  std::memcpy(buf, s->data->data() + s->pos, count);
  s->pos += count;
  return static_cast<tmsize_t>(count);
}
tmsize_t TiffNoWrite(thandle_t, void*, tmsize_t) { return 0; }
toff_t TiffSeek(thandle_t h, toff_t off, int whence) {
  auto* s = static_cast<TiffSource*>(h);
  uint64_t base = whence == SEEK_CUR ? s->pos : whence == SEEK_END ? s->data->size() : 0;
  // Offsets that would wrap are refused by returning -1. SEEK_SET uses base 0.
  if (off > UINT64_MAX - base) return static_cast<toff_t>(-1);
  s->pos = base + off;
  return s->pos;
}
// The data is borrowed, so there is nothing to close.
int TiffClose(thandle_t) { return 0; }
toff_t TiffSize(thandle_t h) { return static_cast<TiffSource*>(h)->data->size(); }
// Swallows every libtiff error and warning message.
int TiffQuiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
  void operator()(TIFF* t) const { Tiff()->TIFFClose(t); }
};

// Reports a page's nominal format. Any extra sample gives 32bppARGB. A single sample with palette
// or grey photometric and 1, up to 4, or 8 bits gives an indexed format. Anything else gives
// 48bppRGB at 16 bits and 24bppRGB otherwise. A missing photometric tag counts as min-is-white.
PixelFormat TiffPixelFormat(const TiffLibrary* tiff, TIFF* tif) {
  uint16_t bits = 1, samples = 1, photometric = PHOTOMETRIC_MINISWHITE, extra = 0;
  uint16_t* extraTypes = nullptr;
  tiff->TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  tiff->TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  tiff->TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
  tiff->TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extra, &extraTypes);
  if (extra > 0) return PixelFormat32bppARGB;
  if (samples == 1 && (photometric == PHOTOMETRIC_PALETTE || photometric == PHOTOMETRIC_MINISBLACK ||
                       photometric == PHOTOMETRIC_MINISWHITE)) {
    if (bits == 1) return PixelFormat1bppIndexed;
    if (bits <= 4) return PixelFormat4bppIndexed;
    if (bits == 8) return PixelFormat8bppIndexed;
  }
  return bits == 16 ? PixelFormat48bppRGB : PixelFormat24bppRGB;
}

GpStatus DecodeTiff(const std::string& data, bool icm, GpImage& image) {
  const TiffLibrary* tiff = Tiff();
  if (!tiff) return GenericError;
  TiffSource src{&data};
  // The options are needed only while opening and are freed right after TIFFClientOpenExt,
  // whatever it returns.
  TIFFOpenOptions* options = tiff->TIFFOpenOptionsAlloc();
  if (!options) return OutOfMemory;
  // Caps any single libtiff allocation at 256 MiB.
  tiff->TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t{256} << 20);
  tiff->TIFFOpenOptionsSetErrorHandlerExtR(options, TiffQuiet, nullptr);
  tiff->TIFFOpenOptionsSetWarningHandlerExtR(options, TiffQuiet, nullptr);
  std::unique_ptr<TIFF, TiffCloser> tif(tiff->TIFFClientOpenExt("image", "rm", &src, TiffRead, TiffNoWrite, TiffSeek,
                                                                TiffClose, TiffSize, nullptr, nullptr, options));
  tiff->TIFFOpenOptionsFree(options);
  if (!tif) return GenericError;
  int64_t budget = kMaxImagePixels;
  std::vector<uint32_t> raster;
  // One pass per directory. The loop stops at kMaxFrames pages, after the last directory, or at
  // the first page that fails.
  do {
    uint32_t w = 0, h = 0;
    tiff->TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &w);
    tiff->TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &h);
    RgbaFrame f;
    char message[1024] = {0};
    // A failure on the first page fails the whole image; on a later page, decoding ends with the
    // pages already read.
    if (!f.Allocate(w, h, budget) || !tiff->TIFFRGBAImageOK(tif.get(), message)) {
      if (image.frames.empty()) return GenericError;
      break;  // the pages read so far
    }
    // One packed word per pixel; the buffer is reused from page to page.
    raster.assign(size_t{w} * h, 0);
    // ORIENTATION_TOPLEFT puts the page's top row first in the raster, matching the frame's
    // layout.
    if (!tiff->TIFFReadRGBAImageOriented(tif.get(), w, h, raster.data(), ORIENTATION_TOPLEFT, 0)) {
      if (image.frames.empty()) return GenericError;
      break;
    }
    // libtiff's TIFFGet macros pull each channel out of the packed raster word.
    for (size_t i = 0; i < raster.size(); ++i) {
      const uint32_t p = raster[i];
      f.rgba[4 * i] = static_cast<uint8_t>(TIFFGetR(p));
      f.rgba[4 * i + 1] = static_cast<uint8_t>(TIFFGetG(p));
      f.rgba[4 * i + 2] = static_cast<uint8_t>(TIFFGetB(p));
      f.rgba[4 * i + 3] = static_cast<uint8_t>(TIFFGetA(p));
    }
    if (image.frames.empty()) {
      // The first page decides the image's format, resolution and profile.
      image.pixelFormat = TiffPixelFormat(tiff, tif.get());
      float resX = 0, resY = 0;
      // Inches are assumed when the unit tag is missing.
      uint16_t unit = RESUNIT_INCH;
      tiff->TIFFGetFieldDefaulted(tif.get(), TIFFTAG_RESOLUTIONUNIT, &unit);
      if (tiff->TIFFGetField(tif.get(), TIFFTAG_XRESOLUTION, &resX) &&
          tiff->TIFFGetField(tif.get(), TIFFTAG_YRESOLUTION, &resY)) {
        // Centimetres are scaled to inches, and any other unit, none included, is taken as inches.
        // For example, 118.11 per cm gives 300 dpi.
        const double scale = unit == RESUNIT_CENTIMETER ? 2.54 : 1.0;
        SetResolution(image, resX * scale, resY * scale);
        // The properties keep the file's raw values in the file's unit, not dpi.
        image.properties.push_back(ResolutionProperty(PropertyTagXResolution, resX));
        image.properties.push_back(ResolutionProperty(PropertyTagYResolution, resY));
        GpProperty u;
        u.id = PropertyTagResolutionUnit;
        u.type = PropertyTagTypeShort;
        u.value.assign(reinterpret_cast<const char*>(&unit), sizeof unit);
        image.properties.push_back(std::move(u));
      }
      char* description = nullptr;
      if (tiff->TIFFGetField(tif.get(), TIFFTAG_IMAGEDESCRIPTION, &description) && description) {
        GpProperty d;
        d.id = PropertyTagImageDescription;
        d.type = PropertyTagTypeASCII;
        // The length includes the terminating NUL.
        d.value.assign(description, std::strlen(description) + 1);
        image.properties.push_back(std::move(d));
      }
    }
    uint32_t profileSize = 0;
    void* profile = nullptr;
    // Each page's own profile is applied to that page. Only RGB profiles give a transform, so a
    // CMYK profile leaves the pixels as decoded.
    if (icm && tiff->TIFFGetField(tif.get(), TIFFTAG_ICCPROFILE, &profileSize, &profile) && profile)
      ApplyRgbProfile(std::string(static_cast<const char*>(profile), profileSize), f);
    // ToSurface copies the pixels, so f is freed at the end of the pass.
    cairo_surface_t* s = ToSurface(f);
    if (!s) return OutOfMemory;
    image.frames.push_back(s);
  } while (static_cast<int>(image.frames.size()) < kMaxFrames && tiff->TIFFReadDirectory(tif.get()));
  image.rawFormat = ImageFormatTIFF;
  image.frameDimension = FrameDimensionPage;
  return Ok;
}

}  // namespace

// Chooses a decoder from the leading bytes. BMP alone takes the data by move; the others borrow
// it. out is set only on Ok, so on any failure the caller's pointer is left untouched.
GpStatus DecodeImage(std::string data, bool icm, std::unique_ptr<GpImage>& out) {
  auto image = std::make_unique<GpImage>();
  // The size check comes first, so compare never reads past the end.
  auto starts = [&data](const char* magic, size_t n) { return data.size() >= n && data.compare(0, n, magic, n) == 0; };
  GpStatus status;
  if (starts("BM", 2))
    status = DecodeBmp(std::move(data), *image);
  else if (starts("\x89PNG", 4))
    status = DecodePng(data, icm, *image);
  else if (starts("\xFF\xD8", 2))
    status = DecodeJpeg(data, icm, *image);
  else if (starts("GIF8", 4))
    status = DecodeGif(data, *image);
  else if (starts("II*\0", 4) || starts("MM\0*", 4))
    status = DecodeTiff(data, icm, *image);
  else
    return UnknownImageFormat;
  // A failed decoder's image is discarded here along with whatever it had filled in.
  if (status != Ok) return status;
  out = std::move(image);
  return Ok;
}
