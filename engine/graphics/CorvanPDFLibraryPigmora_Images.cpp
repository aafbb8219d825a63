// Whole images through GDI+: encoded images drawn onto three corner points,
// into a rectangle or with a colour key, bitmaps drawn into a rectangle,
// the printer pass-through of unrotated JPEG and BMP images, decoding into
// bitmaps and re-encoding into other formats.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "Canvas.h"
#include "Classes.h"
#include "ComStreams.h"
#include "CorvanPDFLibraryGDIPlus.h"
#include "CorvanPDFLibraryPNG.h"
#include "CorvanPDFLibraryPigmora.h"
#include "CorvanPDFLibraryPigmora_StreamAdapter.h"
#include "CorvanPDFLibraryRaster_Kept.h"
#include "Graphics.h"
#include "GraphicsRegistry.h"
#include "LargeBlocks.h"
#include "Rtl.h"

namespace {

constexpr char16_t kDefaultLibrary[] = u"gdiplus.dll";

// Device coordinates beyond this are not handed to GDI+ (they would not fit
// its single-precision points, and nothing there is visible).
constexpr double kMaxImageCoordinate = 1e9;
// Rows of an 8-bit picture widened to pixels at a time where it is laid
// pixel for pixel.
constexpr int32_t kIndexedBandRows = 64;

bool Usable(double v) { return std::isfinite(v) && std::fabs(v) <= kMaxImageCoordinate; }

// Pixels an 8-bit picture is widened into, kept on the thread from one
// picture to the next (a page's scan each page): memory used again costs
// no fresh pages of the system. Larger ones are not held between pictures.
constexpr size_t kMaxKeptWidenedPixels = size_t{1} << 22;
struct TWidenedPixels {
  std::unique_ptr<uint32_t[]> pixels;
  size_t count = 0;
  bool Keepable() const { return count <= kMaxKeptWidenedPixels; }
  void Empty() {}
  // Room for Count pixels, not cleared.
  uint32_t* Room(size_t Count) {
    if (count < Count) {
      pixels.reset();
      count = 0;
      pixels = std::make_unique_for_overwrite<uint32_t[]>(Count);
      count = Count;
      FaultInForWriting(pixels.get(), Count * 4);
    }
    return pixels.get();
  }
};

// The three corner points as GDI+ points; false when any is unusable.
bool CornerPoints(double x1, double y1, double x2, double y2, double x3, double y3, GpPointF (&points)[3]) {
  for (double v : {x1, y1, x2, y2, x3, y3})
    if (!Usable(v)) return false;
  points[0] = GpPointF{static_cast<REAL>(x1), static_cast<REAL>(y1)};
  points[1] = GpPointF{static_cast<REAL>(x2), static_cast<REAL>(y2)};
  points[2] = GpPointF{static_cast<REAL>(x3), static_cast<REAL>(y3)};
  return true;
}

// The first two bytes of the stream, read from its start; the stream is
// rewound afterwards. Zero bytes when it is shorter.
void LeadingBytes(TStream& stream, uint8_t (&bytes)[2]) {
  bytes[0] = bytes[1] = 0;
  stream.Seek(0, TSeekOrigin::soBeginning);
  if (stream.Read(bytes, 2) != 2) bytes[0] = bytes[1] = 0;
  stream.Seek(0, TSeekOrigin::soBeginning);
}

bool IsJPEG(const uint8_t (&b)[2]) { return b[0] == 0xFF && b[1] == 0xD8; }
bool IsBMP(const uint8_t (&b)[2]) { return b[0] == 0x42 && b[1] == 0x4D; }
bool IsPNG(const uint8_t (&b)[2]) { return b[0] == 0x89 && b[1] == 0x50; }

}  // namespace

GpImage* TPDFPigmora::LoadGdiPlusImage(TStream& Stream, bool UseICM) {
  if (!GDIPlus || GDIPlus->Status != TCOPLGDIPlus::kStatusComplete) return nullptr;
  TComPtr<IStream> adapter(new TImageBytesStreamAdapter(&Stream));
  GpImage* image = nullptr;
  const GpStatus status = UseICM ? GDIPlus->GdipLoadImageFromStreamICM(adapter.Get(), &image)
                                 : GDIPlus->GdipLoadImageFromStream(adapter.Get(), &image);
  if (status != Ok) return nullptr;
  return image;
}

bool TPDFPigmora::IsShrunk(const GpPointF Points[3], double Width, double Height) {
  const double across = std::hypot(Points[1].X - Points[0].X, Points[1].Y - Points[0].Y);
  const double down = std::hypot(Points[2].X - Points[0].X, Points[2].Y - Points[0].Y);
  return across < Width || down < Height;
}

void TPDFPigmora::DrawStreamOnPoints(TStream& Stream, double X1, double Y1, double X2, double Y2, double X3,
                                     double Y3) {
  if (Mode != kModeGDIPlus || !Graphics) return;
  GpPointF points[3];
  if (!CornerPoints(X1, Y1, X2, Y2, X3, Y3, points)) return;
  GpImage* image = LoadGdiPlusImage(Stream, false);
  if (!image) return;
  DrawGpImageOnPoints(image, points);
  GDIPlus->GdipDisposeImage(image);
}

// The image at its own size onto the three points: smoothed where it is
// shrunk, with the constant fill alpha.
void TPDFPigmora::DrawGpImageOnPoints(GpImage* Image, const GpPointF (&Points)[3]) {
  UINT w = 0, h = 0;
  GDIPlus->GdipGetImageWidth(Image, &w);
  GDIPlus->GdipGetImageHeight(Image, &h);
  ApplyImageQuality(IsShrunk(Points, w, h));
  // The constant fill alpha applies to images too.
  GpImageAttributes* attributes = nullptr;
  if (FillAlpha < 1 && GDIPlus->GdipCreateImageAttributes(&attributes) == Ok && attributes) {
    ColorMatrix m{};
    for (int i = 0; i < 5; ++i) m.m[i][i] = 1;
    m.m[3][3] = static_cast<REAL>(std::max(0.0, FillAlpha));
    GDIPlus->GdipSetImageAttributesColorMatrix(attributes, ColorAdjustTypeBitmap, TRUE, &m, nullptr,
                                               ColorMatrixFlagsDefault);
    GDIPlus->GdipDrawImagePointsRect(Graphics, Image, Points, 3, 0, 0, static_cast<REAL>(w), static_cast<REAL>(h),
                                     UnitPixel, attributes, nullptr, nullptr);
    GDIPlus->GdipDisposeImageAttributes(attributes);
  } else {
    GDIPlus->GdipDrawImagePoints(Graphics, Image, Points, 3);
  }
  ApplyPathQuality();
}

bool TPDFPigmora::PictureAlpha(TMemoryStream& Stream, std::vector<uint8_t>& Alpha, int32_t& Width, int32_t& Height,
                               int32_t& Stride) {
  Alpha.clear();
  Width = Height = Stride = 0;
  if (Mode != kModeGDIPlus || !Graphics) return false;
  GpImage* image = LoadGdiPlusImage(Stream, false);
  if (!image) return false;
  BitmapData bits;
  bool read = false;
  if (GDIPlus->GdipBitmapLockBits(image, nullptr, ImageLockModeRead, PixelFormat32bppPARGB, &bits) == Ok) {
    // No larger than a coverage mask may be made of it.
    if (bits.Scan0 != nullptr && bits.Width > 0 && bits.Height > 0 && bits.Width <= 4096 && bits.Height <= 4096) {
      Width = static_cast<int32_t>(bits.Width), Height = static_cast<int32_t>(bits.Height);
      Stride = (Width + 3) & ~3;
      Alpha.assign(static_cast<size_t>(Stride) * static_cast<size_t>(Height), 0);
      for (int32_t y = 0; y < Height; ++y) {
        const auto* row = static_cast<const uint8_t*>(bits.Scan0) + int64_t{y} * bits.Stride;
        uint8_t* out = Alpha.data() + static_cast<size_t>(y) * static_cast<size_t>(Stride);
        for (int32_t x = 0; x < Width; ++x) {
          uint32_t pixel;
          std::memcpy(&pixel, row + 4 * x, 4);
          out[x] = static_cast<uint8_t>(pixel >> 24);
        }
      }
      read = true;
    }
    GDIPlus->GdipBitmapUnlockBits(image, &bits);
  }
  GDIPlus->GdipDisposeImage(image);
  if (!read) Alpha.clear(), Width = Height = Stride = 0;
  return read;
}

namespace {

// The colours of a palette of 256 as opaque premultiplied B, G, R, alpha
// pixels: each colour as the BMP reader makes it.
void OpaqueColors(const std::vector<TRGBQuad>& palette, uint32_t (&colors)[256]) {
  for (size_t i = 0; i < 256; ++i)
    colors[i] = 0xFF000000u | uint32_t{palette[i].rgbRed} << 16 | uint32_t{palette[i].rgbGreen} << 8 |
                palette[i].rgbBlue;
}

// Rows first to last of an 8-bit bitmap as those pixels, without padding.
void OpaqueRowsOfIndexed(const TBitmap& Bitmap, const uint32_t (&colors)[256], int32_t first, int32_t last,
                         uint32_t* out) {
  const size_t width = static_cast<size_t>(Bitmap.Width());
  const uint8_t* rows = Bitmap.ScanLine(0);
  for (int32_t y = first; y < last; ++y, out += width) {
    const uint8_t* in = rows + y * Bitmap.RowBytes();
    for (size_t x = 0; x < width; ++x) out[x] = colors[in[x]];
  }
}

// Whether a picture of width x height lies on the three points pixel for
// pixel, upright or mirrored, its corners on whole device pixels (short of
// rounding errors): every device pixel then shows one pixel of it, and a
// band of its rows covers device rows of its own.
bool OnWholePixels(int32_t width, int32_t height, double x1, double y1, double x2, double y2, double x3, double y3) {
  constexpr double kSlack = 1e-6;
  const auto whole = [](double v) { return std::fabs(v) < 1e9 && std::fabs(v - std::nearbyint(v)) < kSlack; };
  for (double v : {x1, y1, x2, y2, x3, y3})
    if (!whole(v)) return false;
  return std::fabs(y2 - y1) < kSlack && std::fabs(x3 - x1) < kSlack && std::fabs(std::fabs(x2 - x1) - width) < kSlack &&
         std::fabs(std::fabs(y3 - y1) - height) < kSlack;
}

}  // namespace

bool TPDFPigmora::TakesPixels() const { return Mode == kModeGDIPlus && Graphics && !PrinterPassThrough; }

bool TPDFPigmora::VisibleBox(double& Left, double& Top, double& Right, double& Bottom) {
  GpRectF clip{};
  if (Mode != kModeGDIPlus || !Graphics || GDIPlus->GdipGetVisibleClipBounds(Graphics, &clip) != Ok) return false;
  Left = clip.X;
  Top = clip.Y;
  Right = static_cast<double>(clip.X) + clip.Width;
  Bottom = static_cast<double>(clip.Y) + clip.Height;
  return std::isfinite(Left) && std::isfinite(Top) && std::isfinite(Right) && std::isfinite(Bottom);
}

void TPDFPigmora::DrawScan0OnPoints(const uint8_t* Scan0, int32_t Width, int32_t Height, int64_t Stride,
                                    PixelFormat Format, double X1, double Y1, double X2, double Y2, double X3,
                                    double Y3) {
  GpPointF points[3];
  if (Stride > std::numeric_limits<INT>::max() || Stride < -std::numeric_limits<INT>::max() ||
      !CornerPoints(X1, Y1, X2, Y2, X3, Y3, points)) return;
  if (PaintUprightPicture(Scan0, Width, Height, Stride, Format, points)) return;
  GpBitmap* image = nullptr;
  // The pixels are copied into the image, or used where they lie when GDI+
  // can (premultiplied 32-bit rows). What GDI+ cannot hold draws nothing, as
  // a file of it would.
  if (GDIPlus->GdipCreateBitmapFromScan0(Width, Height, static_cast<INT>(Stride), Format, const_cast<BYTE*>(Scan0),
                                         &image) != Ok ||
      !image)
    return;
  DrawGpImageOnPoints(image, points);
  GDIPlus->GdipDisposeImage(image);
}

bool TPDFPigmora::DrawBitmapOnPoints(TBitmap& Bitmap, double X1, double Y1, double X2, double Y2, double X3,
                                     double Y3) {
  if (!TakesPixels() || Bitmap.Empty()) return false;
  if (Bitmap.PixelFormat() == TPixelFormat::pf8bit) {
    // Only a full palette is looked up here.
    if (Bitmap.Palette().size() != 256) return false;
    uint32_t colors[256];
    OpaqueColors(Bitmap.Palette(), colors);
    const int32_t width = Bitmap.Width(), height = Bitmap.Height();
    // Laid pixel for pixel, the picture goes a band of rows at a time, never
    // widened whole; otherwise the drawing spreads pixels over their
    // neighbours' device pixels and takes it whole.
    const int32_t band =
        OnWholePixels(width, height, X1, Y1, X2, Y2, X3, Y3) ? std::min(height, kIndexedBandRows) : height;
    raster::KeptLease<TWidenedPixels> widened;
    uint32_t* const pixels = widened.Get().Room(static_cast<size_t>(width) * static_cast<size_t>(band));
    // Each band keeps the whole picture's place and scale.
    const double down = (Y3 - Y1) / height, across = (X3 - X1) / height;
    for (int32_t first = 0; first < height; first += band) {
      const int32_t last = std::min(height, first + band);
      OpaqueRowsOfIndexed(Bitmap, colors, first, last, pixels);
      if (band == height) {
        DrawPixelsOnPoints(reinterpret_cast<const uint8_t*>(pixels), width, height, X1, Y1, X2, Y2, X3, Y3);
        break;
      }
      DrawPixelsOnPoints(reinterpret_cast<const uint8_t*>(pixels), width, last - first, X1 + across * first,
                         Y1 + down * first, X2 + across * first, Y2 + down * first, X1 + across * last,
                         Y1 + down * last);
    }
    return true;
  }
  if (Bitmap.PixelFormat() != TPixelFormat::pf24bit) return false;
  if (!Bitmap.RowsAreWide() || !Bitmap.HasWriter()) {
    // Widened in place (the bitmap keeps room for that), the rows are opaque
    // premultiplied pixels that GDI+ draws where they lie, rather than from
    // a copy as large as the picture. They stay wide for the next drawing
    // of the picture until its rows are used otherwise.
    if (const uint8_t* wide = Bitmap.WidenRows()) {
      DrawScan0OnPoints(wide, Bitmap.Width(), Bitmap.Height(), Bitmap.WideRowStride(), PixelFormat32bppPARGB, X1, Y1,
                        X2, Y2, X3, Y3);
      return true;
    }
  }
  DrawScan0OnPoints(Bitmap.Rows(), Bitmap.Width(), Bitmap.Height(), Bitmap.RowBytes(), PixelFormat24bppRGB, X1,
                    Y1, X2, Y2, X3, Y3);
  return true;
}

bool TPDFPigmora::DrawPixelsOnPoints(const uint8_t* Pixels, int32_t Width, int32_t Height, double X1, double Y1,
                                     double X2, double Y2, double X3, double Y3) {
  if (!TakesPixels() || !Pixels || Width <= 0 || Height <= 0) return false;
  DrawScan0OnPoints(Pixels, Width, Height, int64_t{Width} * 4, PixelFormat32bppPARGB, X1, Y1, X2, Y2, X3, Y3);
  return true;
}

void TPDFPigmora::DrawImage(TGraphic* Image, double X1, double Y1, double X2, double Y2, double X3, double Y3) {
  DrawGraphicPoints(Image, X1, Y1, X2, Y2, X3, Y3);
}

// The picture saves itself in its own file format, which GDI+ then reads:
// a picture of a kind GDI+ does not decode draws nothing. Nothing is saved
// where nothing could be drawn.
void TPDFPigmora::DrawGraphicPoints(TGraphic* Graphic, double X1, double Y1, double X2, double Y2, double X3,
                                    double Y3) {
  GpPointF points[3];
  if (!Graphic || Mode != kModeGDIPlus || !Graphics || !CornerPoints(X1, Y1, X2, Y2, X3, Y3, points) ||
      Graphic->GetEmpty())
    return;
  TMemoryStream stream;
  Graphic->SaveToStream(stream);
  DrawStreamOnPoints(stream, X1, Y1, X2, Y2, X3, Y3);
}

void TPDFPigmora::DrawImageStream(TMemoryStream& Stream, double X1, double Y1, double X2, double Y2, double X3,
                                  double Y3) {
  // Cairo places the image by Matrix; the external renderer takes its rows.
  if (Mode == kModeCairo) {
    CairoDrawImageStream(Stream);
    return;
  }
  if (Mode == kModeRendererDLL) {
    const std::unique_ptr<TBitmap> bitmap = DecodeImageStream(Stream);
    if (bitmap) DrawRendererDLLBitmap(*bitmap);
    return;
  }
  if (Mode != kModeGDIPlus) return;
  if (PrinterPassThrough && TryPrinterPassThrough(Stream, X1, Y1, X2, Y2, X3, Y3)) return;
  DrawStreamOnPoints(Stream, X1, Y1, X2, Y2, X3, Y3);
}

// Hands an unrotated, unmirrored JPEG or BMP image to the printing device;
// true when the printer took it.
bool TPDFPigmora::TryPrinterPassThrough(TMemoryStream& Stream, double X1, double Y1, double X2, double Y2,
                                        double X3, double Y3) {
  if (!OnPrintBitmapPassThrough || !Canvas) return false;
  for (double v : {X1, Y1, X2, Y2, X3, Y3})
    if (!Usable(v)) return false;
  // Upright to a tenth of a device unit.
  if (Round(10 * X1) != Round(10 * X3) || Round(10 * Y1) != Round(10 * Y2)) return false;
  // A placement mirrored in either direction (or of no size) has no
  // rectangle a printer could take: GDI+ draws it.
  const int64_t width = Round(X2 - X1), height = Round(Y3 - Y1);
  if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX) return false;
  const int64_t x = Round(X1), y = Round(Y1);
  if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX) return false;
  uint8_t lead[2];
  LeadingBytes(Stream, lead);
  if (!IsJPEG(lead) && !IsBMP(lead)) return false;
  std::unique_ptr<TBitmap> bitmap;
  try {
    bitmap = DecodeImageStream(Stream);
  } catch (const Exception&) {
    // Data the printer could not be given either: GDI+ tries it.
    return false;
  }
  if (!bitmap || bitmap->PixelFormat() != TPixelFormat::pf24bit) return false;
  return OnPrintBitmapPassThrough(Canvas->Handle(), *bitmap, static_cast<int32_t>(x), static_cast<int32_t>(y),
                                  static_cast<int32_t>(width), static_cast<int32_t>(height),
                                  Settings.PrinterImageFormat);
}

bool TPDFPigmora::DrawImageStreamRect(TStream& Stream, int32_t FrameNumber, double X, double Y, double W, double H,
                                      bool UseICM) {
  if (Mode != kModeGDIPlus || !Graphics) return false;
  for (double v : {X, Y, W, H})
    if (!Usable(v)) return false;
  GpImage* image = LoadGdiPlusImage(Stream, UseICM);
  if (!image) return false;
  bool drawn = false;
  if (FrameNumber <= 1 || GDIPlus->SelectFrame(image, static_cast<uint32_t>(FrameNumber)) == Ok)
    drawn = GDIPlus->GdipDrawImageRect(Graphics, image, static_cast<REAL>(X), static_cast<REAL>(Y),
                                       static_cast<REAL>(W), static_cast<REAL>(H)) == Ok;
  GDIPlus->GdipDisposeImage(image);
  return drawn;
}

void TPDFPigmora::DrawImageStreamColorKeyed(TStream& Stream, int32_t SourceWidth, double X1, double Y1, double X2,
                                            double Y2, double X3, double Y3, int32_t SourceHeight, uint32_t KeyLow,
                                            uint32_t KeyHigh) {
  if (Mode != kModeGDIPlus || !Graphics) return;
  GpPointF points[3];
  if (!CornerPoints(X1, Y1, X2, Y2, X3, Y3, points)) return;
  GpImage* image = LoadGdiPlusImage(Stream, false);
  if (!image) return;
  GpImageAttributes* attributes = nullptr;
  if (GDIPlus->GdipCreateImageAttributes(&attributes) == Ok && attributes) {
    GDIPlus->GdipSetImageAttributesColorKeys(attributes, ColorAdjustTypeBitmap, TRUE, KeyLow, KeyHigh);
    ApplyImageQuality(IsShrunk(points, SourceWidth, SourceHeight));
    GDIPlus->GdipDrawImagePointsRect(Graphics, image, points, 3, 0, 0, static_cast<REAL>(SourceWidth),
                                     static_cast<REAL>(SourceHeight), UnitPixel, attributes, nullptr, nullptr);
    ApplyPathQuality();
    GDIPlus->GdipDisposeImageAttributes(attributes);
  }
  GDIPlus->GdipDisposeImage(image);
}

void TPDFPigmora::DrawBitmapRect(TBitmap& Bitmap, double X, double Y, double W, double H) {
  if (Mode == kModeGDI) {
    GdiDrawBitmapRect(Bitmap, X, Y, W, H);
    return;
  }
  if (Mode != kModeGDIPlus || !Graphics || Bitmap.Empty()) return;
  for (double v : {X, Y, W, H})
    if (!Usable(v)) return;
  TMemoryStream stream;
  Bitmap.SaveToStream(stream);
  GpImage* image = LoadGdiPlusImage(stream, false);
  if (!image) return;
  GDIPlus->GdipDrawImageRect(Graphics, image, static_cast<REAL>(X), static_cast<REAL>(Y), static_cast<REAL>(W),
                             static_cast<REAL>(H));
  GDIPlus->GdipDisposeImage(image);
}

// GDI+ outside GDI+ mode.

void TPDFPigmora::EnsureGDIPlus() {
  if (GDIPlus) return;
  auto binding = std::make_unique<TCOPLGDIPlus>();
  if (binding->Load(kDefaultLibrary, true) != TCOPLGDIPlus::kStatusComplete) {
    BMPEncoder = CLSID{};
    return;
  }
  GdiplusStartupInput input;
  input.GdiplusVersion = 1;
  input.SuppressBackgroundThread = FALSE;
  input.SuppressExternalCodecs = FALSE;
  ULONG_PTR token = 0;
  if (binding->GdiplusStartup(&token, &input, nullptr) != Ok) {
    BMPEncoder = CLSID{};
    return;
  }
  if (!binding->GetEncoderClsid(u"image/bmp", BMPEncoder)) {
    // Without the BMP encoder the binding is of no use here; what we
    // started is shut down again.
    binding->GdiplusShutdown(token);
    BMPEncoder = CLSID{};
    return;
  }
  GDIPlus = std::move(binding);
  StartupToken = token;
  // Released with the backend unless ReleaseGDIPlus comes first.
  StartedGDIPlus = true;
}

void TPDFPigmora::ReleaseGDIPlus() {
  if (!GDIPlus) return;
  // In GDI+ mode the graphics, regions and recording go with the binding;
  // nothing is painted afterwards.
  ReleaseGDIPlusMode();
  if (Mode == kModeGDIPlus) Mode = kModeNone;
}

// Decoding and encoding.

std::unique_ptr<TBitmap> TPDFPigmora::DecodeImageStream(TMemoryStream& Stream) {
  uint8_t lead[2];
  LeadingBytes(Stream, lead);
  if (IsBMP(lead)) {
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->LoadFromStream(Stream);
    return bitmap;
  }
  if (IsPNG(lead)) {
    TPNGReader reader;
    reader.ReadFromStream(Stream);
    return reader.ToBitmap();
  }
  if (!GDIPlus) EnsureGDIPlus();
  if (!GDIPlus) return nullptr;
  TMemoryStream bmp;
  TranscodeImage(Stream, bmp, BMPEncoder);
  bmp.Seek(0, TSeekOrigin::soBeginning);
  auto bitmap = std::make_unique<TBitmap>();
  bitmap->LoadFromStream(bmp);
  return bitmap;
}

bool TPDFPigmora::TranscodeImage(TStream& Source, TStream& Dest, const CLSID& Encoder) {
  GpImage* image = LoadGdiPlusImage(Source, false);
  if (!image) return false;
  TComPtr<IStream> out(new TImageBytesStreamAdapter(&Dest));
  const bool saved = GDIPlus->GdipSaveImageToStream(image, out.Get(), &Encoder, nullptr) == Ok;
  GDIPlus->GdipDisposeImage(image);
  return saved;
}

bool TPDFPigmora::EncodeMonochromeTIFF(TStream& Source, TStream& Dest) {
  if (!GDIPlus || GDIPlus->Status != TCOPLGDIPlus::kStatusComplete) return false;
  CLSID tiff{};
  if (!GDIPlus->GetEncoderClsid(u"image/tiff", tiff)) return false;
  GpImage* image = LoadGdiPlusImage(Source, false);
  if (!image) return false;
  // Two parameters, laid out as the flat interface's variable-length
  // EncoderParameters record.
  struct {
    UINT Count;
    EncoderParameter Parameter[2];
  } parameters{};
  ULONG compression = EncoderValueCompressionCCITT4, depth = 1;
  parameters.Count = 2;
  parameters.Parameter[0] = EncoderParameter{EncoderCompression, 1, EncoderParameterValueTypeLong, &compression};
  parameters.Parameter[1] = EncoderParameter{EncoderColorDepth, 1, EncoderParameterValueTypeLong, &depth};
  TComPtr<IStream> out(new TImageBytesStreamAdapter(&Dest));
  const bool saved = GDIPlus->GdipSaveImageToStream(image, out.Get(), &tiff,
                                                    reinterpret_cast<const EncoderParameters*>(&parameters)) == Ok;
  GDIPlus->GdipDisposeImage(image);
  return saved;
}
