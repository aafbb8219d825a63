// The image decoder: images that arrive still coded (DCT, JPEG 2000, CCITT
// and JBIG2) become a bitmap or a picture kept encoded.
#include <algorithm>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Canvas.h"
#include "Classes.h"
#include "CorvanPDFLibraryCCITT.h"
#include "CorvanPDFLibraryColorManagement.h"
#include "CorvanPDFLibraryDecodeBudget.h"
#include "CorvanPDFLibraryExtra.h"
#include "CorvanPDFLibraryExtra_Lists.h"
#include "CorvanPDFLibraryImageDecoder.h"
#include "CorvanPDFLibraryJBIG2.h"
#include "CorvanPDFLibraryJPEG.h"
#include "CorvanPDFLibraryJpeg2000Bitmap.h"
#include "CorvanPDFLibraryPigmora.h"
#include "CorvanPDFLibraryStructure.h"
#include "CorvanPDFLibraryTIFF.h"
#include "Graphics.h"
#include "Rtl.h"

namespace {

// Whether bytes start as one of the picture files GDI+ reads (BMP, PNG,
// JPEG, GIF, TIFF).
bool StartsAsPictureFile(std::string_view data) {
  const auto starts = [&data](const char* magic, size_t n) { return data.substr(0, n) == std::string_view(magic, n); };
  return starts("BM", 2) || starts("\x89PNG", 4) || starts("\xFF\xD8", 2) || starts("GIF8", 4) ||
         starts("II*\0", 4) || starts("MM\0*", 4);
}

bool ParmTrue(const TOrvelPDFStringList& parms, const char* key) { return parms.GetValueOfKey(key) == "true"; }

TRGBQuad Quad(int32_t packed) {
  return TRGBQuad{static_cast<uint8_t>((packed >> 16) & 0xFF), static_cast<uint8_t>((packed >> 8) & 0xFF),
                  static_cast<uint8_t>(packed & 0xFF), 0};
}

TRGBQuad Gray(uint8_t g) { return TRGBQuad{g, g, g, 0}; }
bool IsGrey(const TRGBQuad& c) { return c.rgbBlue == c.rgbGreen && c.rgbGreen == c.rgbRed; }

// A palette of 256 grey levels.
std::vector<TRGBQuad> GreyRamp() {
  std::vector<TRGBQuad> ramp(256);
  for (int i = 0; i < 256; ++i) ramp[static_cast<size_t>(i)] = Gray(static_cast<uint8_t>(i));
  return ramp;
}

// A fresh bitmap of the format and size, or an exception when the size is
// not one the decoder builds.
TBitmap SizedBitmap(int64_t width, int64_t height, TPixelFormat format) {
  if (ExceedsPixelBudget(width, height)) throw EOutOfMemory("Image too large");
  return TBitmap(static_cast<int32_t>(width), static_cast<int32_t>(height), format);
}

}  // namespace

void TPDFImageDecoder::GetBackendSettings(TGDIPlusSettings& settings) const {
  settings = Settings;
  settings.UseLoadedModule = true;
  settings.StartupPolicy = 1;
}

// --- DCT ---------------------------------------------------------------------

void TPDFImageDecoder::DecodeDCT() {
  PictureReady = true;
  // The coded bytes: where the stream keeps them, or as the filters before
  // the coding left them in Data.
  std::string_view coded = CodedBytes.data() ? CodedBytes : std::string_view(Data);
  CodedBytes = {};
  if (ExceedsPixelBudget(Width, Height)) {
    Failed = true;
    return;
  }
  if (!Bitmap) Bitmap = std::make_unique<TBitmap>();
  if (coded.substr(0, 3) == std::string_view("\x0A\xFF\xD8", 3)) coded.remove_prefix(1);
  if (CollectRequested && ColorSpace != "DeviceRGB") OutputMode = 0;

  if (OutputMode == 1) {
    try {
      *Bitmap = SizedBitmap(Width, Height, TPixelFormat::pf24bit);
    } catch (const std::exception&) {
      Failed = true;
      return;
    }
    KeptDataKind = 1;
    if (!coded.empty()) EncodedImage = std::make_unique<TMemoryStream>(std::string(coded));
    Data.clear();
    return;
  }

  // A picture drawn much smaller than its samples is decoded smaller, where
  // the library decodes it.
  Reduction = ImageReduction(Width, Height, DrawnWidth, DrawnHeight);
  TMemoryStream source;
  if (HasInvertedCMYKSamples()) {
    *Bitmap = TBitmap();
    TPDFJPEGImage jpeg;
    jpeg.SetColorManager(ColorManager);
    jpeg.Budget = Budget;
    TMemoryStream codedStream{std::string(coded)};
    jpeg.LoadFromStream(codedStream);
    const bool declaredSize = jpeg.GetWidth() == Width && jpeg.GetHeight() == Height;
    // A side beyond what a GDI+ image holds cannot be drawn to the declared
    // size: such data is not decoded at all.
    constexpr int32_t kMaxDrawnSide = 0x7FFF;
    if (!declaredSize && (jpeg.GetWidth() > kMaxDrawnSide || jpeg.GetHeight() > kMaxDrawnSide)) {
      Failed = true;
      return;
    }
    // Gray data comes out as a palette picture, drawn to size below.
    if (!declaredSize || jpeg.Data().GrayScale) Reduction = 1;
    jpeg.ScaleDenominator = Reduction;
    jpeg.DecodeInverted();
    // Samples of the declared size are the picture as they are: drawing
    // them one to one onto a bitmap of that size would only copy them.
    const TBitmap& decoded = jpeg.GetDecodedBitmap();
    if (decoded.Width() == ReducedSide(Width, Reduction) && decoded.Height() == ReducedSide(Height, Reduction) &&
        decoded.PixelFormat() == TPixelFormat::pf24bit) {
      Bitmap = jpeg.TakeDecodedBitmap();
      ApplyDecodedColorSpace();
      // Drawn at a fraction of the eighth, made smaller again.
      if (Reduction == 8) ReduceDecodedBitmap();
      return;
    }
    jpeg.SaveAsBitmapStream(source);
    jpeg.ResetBitmap();
  } else {
    // What the library decodes as GDI+ would is decoded straight into the
    // bitmap, an embedded RGB or CMYK profile applied as GDI+ applies it;
    // the rest (samples of another size) goes through GDI+.
    // A colour profile that is all there is to apply to the colours goes
    // over each row as it is decoded, while the row is at hand. A picture
    // that is then drawn as it is, without a mask, comes with its rows
    // widened as the drawing takes them.
    const bool inverts = (ColorSpace == "DeviceRGB" && Decode == "[ 1 0 1 0 1 0 ]") ||
                         (ColorSpace == "DeviceGray" && Decode == "[ 1 0 ]");
    const bool profileOnly = !inverts && ColorSpace != "Lab" && ColorSpace != "Separation" && ColorSpace != "DeviceN";
    // A picture drawn at a fraction of the eighth the library makes is made
    // smaller again, row by row as the rows come (the drawing would
    // otherwise filter each pixel it paints from dozens of samples).
    const int32_t further =
        Reduction == 8 ? ImageReduction(ReducedSide(Width, 8), ReducedSide(Height, 8), DrawnWidth, DrawnHeight) : 1;
    std::optional<TPictureReducer> reducer;
    if (further > 1) reducer.emplace(ReducedSide(Width, 8), ReducedSide(Height, 8), further);
    // Rows for the reducer come wide too: four bytes a pixel are quicker
    // to write from ink samples, and the reducer passes over the fourth.
    bool wide = reducer || (profileOnly && MaskKind == 0 && !IsMaskDecoder && OutputMode == 0 && DrawnWidth > 0 &&
                            DrawnHeight > 0);
    std::function<void(uint8_t*, size_t)> convert;
    if (profileOnly && !ICCProfile.empty() && !SkipICCProfile) {
      convert = ICCRowConverter(wide ? 4 : 3);
      if (wide && !convert) {
        wide = false;
        convert = ICCRowConverter(3);
      }
    }
    std::function<void(const uint8_t*)> sink;
    if (reducer && wide)
      sink = [&reducer](const uint8_t* row) { reducer->AddWideRow(row); };
    else if (reducer)
      sink = [&reducer](const uint8_t* row) { reducer->AddRow(row); };
    // A mask's levels are no colours: a profile the data carries is not
    // applied to them.
    if (DecodeJPEGForDrawing(coded, Width, Height, Reduction, *Bitmap, convert, wide, sink, IsMaskDecoder, Budget)) {
      if (reducer) {
        *Bitmap = reducer->Take();
        Reduction *= further;
      }
      if (convert) ICCProfile.clear();
      ApplyDecodedColorSpace();
      return;
    }
    // Bytes that start as no picture file GDI+ reads would only give a
    // failed drawing onto a bitmap of the declared size: none is made. A
    // picture stopped by the page's budget is not decoded again there.
    if (!StartsAsPictureFile(coded) || (Budget != nullptr && Budget->Spent())) {
      Failed = true;
      return;
    }
    // GDI+ decodes every sample of the picture before drawing it.
    if (!SpendDecodeBudget(Budget, int64_t{Width} * Height * 3)) {
      Failed = true;
      return;
    }
    source.WriteBuffer(coded.data(), static_cast<int64_t>(coded.size()));
  }
  Reduction = 1;
  source.Seek(0, TSeekOrigin::soBeginning);
  // Drawn onto 32-bit pixels in place and then brought to 24 bits: GDI+ on
  // a 24-bit bitmap would draw on a 32-bit copy of it and write that back.
  *Bitmap = TBitmap();
  *Bitmap = SizedBitmap(Width, Height, TPixelFormat::pf32bit);
  bool drawn;
  {
    TBitmapCanvas canvas(*Bitmap);
    TPDFPigmora painter;
    TGDIPlusSettings settings;
    GetBackendSettings(settings);
    painter.StartGDIPlus(&canvas, settings);
    drawn = painter.DrawImageStreamRect(source, 1, 0, 0, Bitmap->Width(), Bitmap->Height(), true);
  }
  // JPEG data that cannot be decoded would otherwise leave a black box.
  if (!drawn) {
    Failed = true;
    return;
  }
  Bitmap->SetPixelFormat(TPixelFormat::pf24bit);
  ApplyDecodedColorSpace();
}

void TPDFImageDecoder::ApplyDecodedColorSpace() {
  // A Decode array that turns every grey or RGB component round (as for
  // samples stored as negatives) is applied to the decoded picture: to its
  // palette, or to every colour byte. The picture then holds the decoded
  // values, as a picture of plain samples does: a soft mask is not turned
  // round a second time where it is laid over its image.
  if ((ColorSpace == "DeviceRGB" && Decode == "[ 1 0 1 0 1 0 ]") || (ColorSpace == "DeviceGray" && Decode == "[ 1 0 ]")) {
    Decode = ColorSpace == "DeviceGray" ? "[ 0 1 ]" : "[ 0 1 0 1 0 1 ]";
    const TPixelFormat format = Bitmap->PixelFormat();
    if (format == TPixelFormat::pf8bit || format == TPixelFormat::pf1bit) {
      std::vector<TRGBQuad> palette = Bitmap->Palette();
      for (TRGBQuad& q : palette) {
        q.rgbRed = static_cast<uint8_t>(255 - q.rgbRed);
        q.rgbGreen = static_cast<uint8_t>(255 - q.rgbGreen);
        q.rgbBlue = static_cast<uint8_t>(255 - q.rgbBlue);
      }
      Bitmap->SetPalette(std::move(palette));
    } else if (format == TPixelFormat::pf24bit || format == TPixelFormat::pf32bit) {
      const size_t step = format == TPixelFormat::pf24bit ? 3 : 4;
      const size_t width = static_cast<size_t>(Bitmap->Width());
      for (int32_t y = 0; y < Bitmap->Height(); ++y) {
        uint8_t* row = Bitmap->ScanLine(y);
        for (size_t x = 0; x < width; ++x)
          for (size_t k = 0; k < 3; ++k) row[x * step + k] = static_cast<uint8_t>(255 - row[x * step + k]);
      }
    }
  }
  if (ColorSpace == "Lab") ApplyLabToBitmap(*Bitmap);
  else if (ColorSpace == "Separation") ApplySeparationToBitmap(*Bitmap);
  else if (ColorSpace == "DeviceN") ApplyDeviceNToBitmap(*Bitmap);
  if (!ICCProfile.empty()) ApplyICCProfile(*Bitmap);
}

// --- JPEG 2000 ---------------------------------------------------------------

void TPDFImageDecoder::DecodeJPX() {
  const bool cmyk = HasCMYKSamples();
  auto picture = std::make_unique<TJpeg2000Bitmap>();
  // An Indexed space of the image object maps the indexes itself; indexes
  // cannot be averaged, so an Indexed picture is reduced once its colours
  // are looked up.
  picture->ApplyPalette = ColorSpace != "Indexed";
  picture->Budget = Budget;
  if (OutputMode == 0 && ColorSpace != "Indexed")
    picture->Reduction = ImageReduction(Width, Height, DrawnWidth, DrawnHeight);
  try {
    TMemoryStream stream(Data);
    picture->LoadFromStream(stream);
  } catch (const std::exception&) {
    picture.reset();
  }

  if (picture) {
    if (!Bitmap) Bitmap = std::make_unique<TBitmap>();
    // The decoded pixels move over rather than being copied.
    *Bitmap = std::move(static_cast<TBitmap&>(*picture));
    Reduction = picture->Reduction;
    picture.reset();
    if (Bitmap->PixelFormat() == TPixelFormat::pf32bit && cmyk) {
      for (int32_t y = 0; y < Bitmap->Height(); ++y) {
        uint8_t* line = Bitmap->ScanLine(y);
        for (int32_t x = 0; x < Bitmap->Width(); ++x) {
          uint8_t* p = line + 4 * x;
          const int32_t color = CMYKToPacked(p[3], p[2], p[1], p[0]);
          p[0] = static_cast<uint8_t>((color >> 16) & 0xFF);
          p[1] = static_cast<uint8_t>((color >> 8) & 0xFF);
          p[2] = static_cast<uint8_t>(color & 0xFF);
          p[3] = 255;
        }
      }
      try {
        Bitmap->SetPixelFormat(TPixelFormat::pf24bit);
      } catch (const std::exception&) {
        Failed = true;
        return;
      }
    }
    PictureReady = true;
  }

  if (!Bitmap) return;
  if (ColorSpace == "DeviceN") ApplyDeviceNToBitmap(*Bitmap);
  else if (ColorSpace == "Indexed") ExpandIndexedJPX();
  else if (ColorSpace == "Separation") ApplySeparationToBitmap(*Bitmap);
}

void TPDFImageDecoder::ExpandIndexedJPX() {
  if (!Bitmap || Bitmap->PixelFormat() != TPixelFormat::pf8bit || ColorSpace != "Indexed" || BitsPerComponent != 8)
    return;
  const std::string& base = BaseColorSpace;
  const int64_t entrySize = base == "DeviceGray" ? 1 : base == "DeviceRGB" ? 3 : base == "DeviceCMYK" ? 4 : 0;
  if (entrySize == 0) return;
  std::unique_ptr<TBitmap> expanded;
  try {
    expanded = std::make_unique<TBitmap>(SizedBitmap(Width, Height, TPixelFormat::pf24bit));
  } catch (const std::exception&) {
    Failed = true;
    return;
  }
  const auto* lookup = reinterpret_cast<const uint8_t*>(LookupTable.data());
  const auto lookupSize = static_cast<int64_t>(LookupTable.size());
  // The indices are read as a run of Width x Height pixels, whatever the
  // shape of the picture they came in.
  const int64_t source = int64_t{Bitmap->Width()} * Bitmap->Height();
  const int64_t count = std::min<int64_t>(int64_t{Width} * Height, source);
  for (int64_t i = 0; i < count; ++i) {
    const int32_t sx = static_cast<int32_t>(i % Bitmap->Width()), sy = static_cast<int32_t>(i / Bitmap->Width());
    const int32_t dx = static_cast<int32_t>(i % Width), dy = static_cast<int32_t>(i / Width);
    const int64_t index = std::min<int64_t>(Bitmap->ScanLine(sy)[sx], HighValue);
    uint8_t* p = expanded->ScanLine(dy) + 3 * dx;
    if (index < 0 || (index + 1) * entrySize > lookupSize) continue;  // black
    const uint8_t* e = lookup + index * entrySize;
    if (entrySize == 1) {
      p[0] = p[1] = p[2] = e[0];
    } else if (entrySize == 3) {
      p[0] = e[2];
      p[1] = e[1];
      p[2] = e[0];
    } else {
      const int32_t color = CMYKToPacked(e[0], e[1], e[2], e[3]);
      p[0] = static_cast<uint8_t>((color >> 16) & 0xFF);
      p[1] = static_cast<uint8_t>((color >> 8) & 0xFF);
      p[2] = static_cast<uint8_t>(color & 0xFF);
    }
  }
  Bitmap = std::move(expanded);
}

void TPDFImageDecoder::ApplyDeviceNToBitmap(TBitmap& bitmap) {
  if (!DeviceNSpace) return;
  try {
    if (bitmap.PixelFormat() != TPixelFormat::pf24bit) bitmap.SetPixelFormat(TPixelFormat::pf24bit);
  } catch (const std::exception&) {
    Failed = true;
    return;
  }
  // The first component alone varies: one evaluation per byte value.
  std::vector<double> values(static_cast<size_t>(std::max(DeviceNSpace->ComponentCount, 1)), 0.0);
  int32_t table[256];
  for (int i = 0; i < 256; ++i) {
    values[0] = i / 255.0;
    table[i] = DeviceNToPacked(values);
  }
  PaintFromTable(bitmap, table);
}

// --- CCITT -------------------------------------------------------------------

void TPDFImageDecoder::CCITTColors(bool stencil, bool invert, TRGBQuad& zero, TRGBQuad& one) {
  zero = Gray(0);
  one = Gray(255);
  if (ColorSpace == "DeviceGray" || stencil) {
    zero = Gray(255);
    one = Gray(0);
  } else if (ColorSpace == "Indexed" && HighValue >= 1) {
    const auto* lookup = reinterpret_cast<const uint8_t*>(LookupTable.data());
    const size_t size = LookupTable.size();
    if (BaseColorSpace == "DeviceGray") {
      zero = size >= 2 ? Gray(lookup[1]) : Gray(0);
      one = size >= 1 ? Gray(lookup[0]) : Gray(0);
    } else if (BaseColorSpace == "DeviceRGB") {
      zero = size >= 6 ? TRGBQuad{lookup[5], lookup[4], lookup[3], 0} : Gray(0);
      one = size >= 3 ? TRGBQuad{lookup[2], lookup[1], lookup[0], 0} : Gray(0);
    } else if (BaseColorSpace == "DeviceCMYK") {
      zero = size >= 8 ? Quad(CMYKToPacked(lookup[4], lookup[5], lookup[6], lookup[7])) : Gray(0);
      one = size >= 4 ? Quad(CMYKToPacked(lookup[0], lookup[1], lookup[2], lookup[3])) : Gray(0);
    }
  }
  if (invert) std::swap(zero, one);
}

void TPDFImageDecoder::KeepCCITTStencil() {
  std::unique_ptr<TBitmap> kept = ForEPS ? std::make_unique<TBitmap>(*Bitmap) : nullptr;
  EncodeStencil();
  KeptDataKind = 4;
  PatchPNGPalette(*EncodedImage, "Swap", 0);
  Bitmap = std::move(kept);
}

struct TPDFImageDecoder::TCCITTJob {
  TCCITTJob(const TCCITTParms& parms, int32_t height, int32_t bitsPerComponent, bool failed)
      : Parms(parms),
        Decoder(failed ? 0 : parms.Columns, height, 1, parms.EncodedByteAlign, false, bitsPerComponent) {}

  // Decodes every row into Sink; RowLimit bounds the rows of Group 4 data.
  bool Decode(const TOPLCCITTDecoder::TRowSink& sink, int64_t rowLimit = -1) {
    if (Parms.K < 0) return Decoder.DecodeGroup4(Coded, sink, rowLimit);
    if (Parms.K == 0) return Decoder.DecodeGroup3OneD(Coded, sink);
    Decoder.DecodeGroup3TwoD(Coded, sink);
    return true;
  }

  // Bytes of one coded row of bits.
  size_t CodedRow() const { return (static_cast<size_t>(Parms.Columns) + 7) / 8; }

  TCCITTParms Parms;
  bool Stencil = false;
  bool Invert = false;
  TCCITTByteArray Coded;
  TOPLCCITTDecoder Decoder;
};

void TPDFImageDecoder::DecodeCCITT(const TOrvelPDFStringList& parms) {
  PictureReady = true;
  const TCCITTParms ccitt = ReadCCITTParms(parms);
  // The decoder writes rows of the coded width; the output is sized from
  // Columns, never from Width, so that no row overruns it.
  const bool failed = ccitt.Columns < 1 || ccitt.Columns > TOPLCCITTDecoder::kMaxColumns || Height < 1 ||
                      ExceedsPixelBudget(ccitt.Columns, Height);
  TCCITTJob job(ccitt, Height, BitsPerComponent, failed);
  if (!failed) job.Coded.assign(Data.begin(), Data.end());
  job.Decoder.Budget = Budget;
  job.Stencil = MaskKind == 1;
  job.Invert = ccitt.BlackIs1;
  if (!IsMaskDecoder && InvertedDecode(Decode)) job.Invert = !job.Invert;
  if (CollectRequested && job.Stencil) {
    job.Invert = !job.Invert;
    OutputMode = 0;
  }
  // Group 4 data aligned to bytes has no TIFF form: such an image is kept
  // as a picture in collect mode too.
  if (OutputMode == 1 && ccitt.K < 0 && ccitt.EncodedByteAlign) OutputMode = 0;

  if (!failed) {
    const bool done = BitsPerComponent != 8 ? DecodeCCITTBitRows(job)
                      : job.Stencil         ? DecodeCCITTGreyStencil(job)
                                            : DecodeCCITTGreyRows(job);
    if (done) return;
    // Rows stopped by the page's budget are not decoded again through the
    // fallback.
    if (Budget != nullptr && Budget->Spent()) {
      Failed = true;
      return;
    }
  }
  TranscodeCCITT(ccitt, job.Stencil);
}

// Rows of one bit per pixel, taken as they are decoded: straight into the
// picture made smaller for where it is drawn, or into the picture.
// Collected images are kept as TIFF whatever the rows give.
bool TPDFImageDecoder::DecodeCCITTBitRows(TCCITTJob& job) {
  if (OutputMode == 1) {
    job.Decode([](int64_t, const uint8_t*) {});
    return false;
  }
  const int32_t factor = OutputMode != 0 || Width < 1 || ExceedsPixelBudget(Width, Height) ? 1
                         : job.Stencil ? StencilReduction(Width, Height)
                                       : ImageReduction(Width, Height, DrawnWidth, DrawnHeight);
  if (factor > 1) return ReduceCCITTBitRows(job, factor);
  // A stencil drawn at about its size keeps its rows of bits too: they are
  // drawn straight onto the device pixels.
  if (job.Stencil && (StencilShrinks(Width, Height) ||
                      (StencilFitsDrawing() && StencilDrawnDirectly(DrawnWidth, Width) &&
                       StencilDrawnDirectly(DrawnHeight, Height) && !ExceedsPixelBudget(Width, Height))))
    return ShrinkCCITTStencilRows(job);
  if (job.Stencil && !IsMaskDecoder && !ForEPS && Width >= 1 && !ExceedsPixelBudget(Width, Height))
    return EncodeCCITTStencilRows(job);
  return DecodeCCITTPicture(job);
}

bool TPDFImageDecoder::ReduceCCITTBitRows(TCCITTJob& job, int32_t factor) {
  TRGBQuad zero, one;
  CCITTColors(job.Stencil, job.Invert, zero, one);
  // A stencil's coverage: its painting pixels stand for white.
  if (job.Stencil) std::swap(zero, one);
  std::unique_ptr<TPictureReducer> reducer;
  try {
    // A stencil's coverage is kept as grey levels.
    reducer = std::make_unique<TPictureReducer>(Width, Height, factor, MaskKind == 1);
  } catch (const std::exception&) {
    Failed = true;
    return true;
  }
  // Rows of the image's width: columns beyond the coded ones are 0.
  const size_t rowBytes = (static_cast<size_t>(Width) + 7) / 8, copy = std::min(rowBytes, job.CodedRow());
  std::vector<uint8_t> row(rowBytes, 0);
  int32_t given = 0;
  const bool decoded = job.Decode([&](int64_t, const uint8_t* bits) {
    reducer->AddOrRepeat(row.data(), bits, copy, [&](const uint8_t* kept) { reducer->AddBitRow(kept, zero, one); });
    ++given;
  });
  if (!decoded) return false;
  // Rows the data leaves uncoded are 0 bits.
  if (given < Height) {
    std::fill(row.begin(), row.end(), uint8_t{0});
    reducer->AddBitRow(row.data(), zero, one);
    for (int32_t y = given + 1; y < Height; ++y) reducer->RepeatRow();
  }
  try {
    KeepReducedPicture(reducer->Take());
  } catch (const std::exception&) {
    Failed = true;
    return true;
  }
  Reduction *= factor;
  return true;
}

// A stencil drawn smaller than its rows keeps them as they are decoded;
// rows of the image's width, columns beyond the coded ones 0, and rows the
// data leaves uncoded 0 bits.
bool TPDFImageDecoder::ShrinkCCITTStencilRows(TCCITTJob& job) {
  TRGBQuad zero, one;
  CCITTColors(job.Stencil, job.Invert, zero, one);
  // The 1 bits paint where they stand for black.
  const uint8_t flip = one.rgbRed == 0 ? 0x00 : 0xFF;
  const size_t rowBytes = (static_cast<size_t>(Width) + 7) / 8, copy = std::min(rowBytes, job.CodedRow());
  std::vector<uint8_t> row;
  StencilWidth = Width;
  StencilHeight = Height;
  try {
    StencilBits.clear();
    StencilBits.reserve(rowBytes * static_cast<size_t>(Height));
    row.assign(rowBytes, 0);
  } catch (const std::exception&) {
    Failed = true;
    return true;
  }
  const bool decoded = job.Decode([&](int64_t, const uint8_t* bits) {
    if (StencilBits.size() >= rowBytes * static_cast<size_t>(Height)) return;
    std::memcpy(row.data(), bits, copy);
    AddStencilBitRow(row.data(), flip);
  });
  if (!decoded) {
    StencilBits.clear();
    StencilBits.shrink_to_fit();
    return false;
  }
  KeepStencilBits(flip);
  return true;
}

// A stencil's rows go straight into its PNG, each after its filter byte;
// rows of the image's width, columns beyond the coded ones 0.
bool TPDFImageDecoder::EncodeCCITTStencilRows(TCCITTJob& job) {
  const size_t rowBytes = (static_cast<size_t>(Width) + 7) / 8, copy = std::min(rowBytes, job.CodedRow());
  std::string rows;
  int32_t given = 0;
  try {
    rows.reserve((rowBytes + 1) * static_cast<size_t>(Height));
  } catch (const std::exception&) {
    Failed = true;
    return true;
  }
  const bool decoded = job.Decode([&](int64_t, const uint8_t* bits) {
    rows.push_back('\0');
    rows.append(reinterpret_cast<const char*>(bits), copy);
    rows.append(rowBytes - copy, '\0');
    ++given;
  });
  if (!decoded) return false;
  rows.append((rowBytes + 1) * static_cast<size_t>(Height - given), '\0');
  TRGBQuad zero, one;
  CCITTColors(job.Stencil, job.Invert, zero, one);
  EncodeStencilRows(Width, Height, zero, one, rows);
  KeptDataKind = 4;
  PatchPNGPalette(*EncodedImage, "Swap", 0);
  return true;
}

bool TPDFImageDecoder::DecodeCCITTPicture(TCCITTJob& job) {
  TBitmap picture;
  try {
    picture = SizedBitmap(job.Parms.Columns, Height, TPixelFormat::pf1bit);
  } catch (const std::exception&) {
    Failed = true;
    return true;
  }
  const size_t codedRow = job.CodedRow();
  if (!job.Decode([&](int64_t y, const uint8_t* bits) {
        std::memcpy(picture.ScanLineToFill(static_cast<int32_t>(y)), bits, codedRow);
      }))
    return false;
  try {
    TRGBQuad zero, one;
    CCITTColors(job.Stencil, job.Invert, zero, one);
    picture.SetPalette({zero, one});
    if (Width < 0) throw EOutOfMemory("Image too large");
    picture.SetWidth(Width);
    if (!Bitmap) Bitmap = std::make_unique<TBitmap>();
    *Bitmap = std::move(picture);
  } catch (const std::exception&) {
    Failed = true;
    return true;
  }
  if (job.Stencil && !IsMaskDecoder) KeepCCITTStencil();
  return true;
}

// Eight bits per component: the coded rows, RowFactor of them for each
// image row, one after another fill the samples as bytes, complemented.
// Taken as they come, line by line, into the picture made smaller for where
// it is drawn or into the picture.
bool TPDFImageDecoder::DecodeCCITTGreyRows(TCCITTJob& job) {
  const int32_t columns = job.Parms.Columns;
  const size_t codedRow = job.CodedRow(), lineBytes = static_cast<size_t>(columns);
  const int64_t rowLimit = int64_t{columns} * Height / static_cast<int64_t>(codedRow);
  const int32_t factor = OutputMode != 0 || Width < 1 || ExceedsPixelBudget(Width, Height)
                             ? 1
                             : ImageReduction(Width, Height, DrawnWidth, DrawnHeight);
  std::unique_ptr<TPictureReducer> reducer;
  TBitmap picture;
  try {
    if (factor > 1)
      reducer = std::make_unique<TPictureReducer>(Width, Height, factor);
    else if (OutputMode != 1)
      picture = SizedBitmap(columns, Height, TPixelFormat::pf8bit);
  } catch (const std::exception&) {
    Failed = true;
    return true;
  }
  // Rows of the image's width for the reducer: columns beyond the coded ones
  // are 0 (black), as a widened picture's.
  const size_t pixels = factor > 1 ? static_cast<size_t>(Width) : 0, copy = std::min(pixels, lineBytes);
  std::vector<uint8_t> line(lineBytes, 0), row(pixels, 0);
  size_t filled = 0;
  int32_t y = 0;
  const auto lineDone = [&] {
    for (uint8_t& b : line) b = static_cast<uint8_t>(~b);
    if (reducer) {
      reducer->AddOrRepeat(row.data(), line.data(), copy, [&](const uint8_t* kept) { reducer->AddGreyRow(kept); });
    } else if (OutputMode != 1) {
      std::memcpy(picture.ScanLineToFill(y), line.data(), lineBytes);
    }
    ++y;
    filled = 0;
  };
  const bool decoded = job.Decode(
      [&](int64_t, const uint8_t* bits) {
        for (size_t pos = 0; pos < codedRow && y < Height;) {
          const size_t n = std::min(codedRow - pos, lineBytes - filled);
          std::memcpy(line.data() + filled, bits + pos, n);
          filled += n;
          pos += n;
          if (filled == lineBytes) lineDone();
        }
      },
      rowLimit);
  if (!decoded || OutputMode == 1) return false;
  // The bytes no coded row reached are 0.
  while (y < Height) {
    std::fill(line.begin() + static_cast<std::ptrdiff_t>(filled), line.end(), uint8_t{0});
    lineDone();
  }
  try {
    if (!Bitmap) Bitmap = std::make_unique<TBitmap>();
    if (reducer) {
      *Bitmap = reducer->Take();
      Reduction *= factor;
      return true;
    }
    picture.SetPalette(GreyRamp());
    if (Width < 0) throw EOutOfMemory("Image too large");
    picture.SetWidth(Width);
    *Bitmap = std::move(picture);
  } catch (const std::exception&) {
    Failed = true;
  }
  return true;
}

// An eight-bit stencil is kept whole.
bool TPDFImageDecoder::DecodeCCITTGreyStencil(TCCITTJob& job) {
  const int32_t columns = job.Parms.Columns;
  const int64_t outRow = columns;
  TCCITTByteArray output;
  output.assign(static_cast<size_t>(outRow * Height), 0);
  bool decoded = true;
  if (job.Parms.K < 0)
    decoded = job.Decoder.DecodeGroup4(output, job.Coded);
  else if (job.Parms.K == 0)
    decoded = job.Decoder.DecodeGroup3OneD(output, job.Coded);
  else
    job.Decoder.DecodeGroup3TwoD(output, job.Coded);
  if (!decoded || OutputMode == 1) return false;
  try {
    if (!Bitmap) Bitmap = std::make_unique<TBitmap>();
    *Bitmap = SizedBitmap(columns, Height, TPixelFormat::pf8bit);
    Bitmap->SetPalette(GreyRamp());
    for (uint8_t& b : output) b = static_cast<uint8_t>(~b);
    for (int32_t y = 0; y < Height; ++y)
      std::memcpy(Bitmap->ScanLine(y), output.data() + static_cast<size_t>(y) * static_cast<size_t>(outRow),
                  static_cast<size_t>(outRow));
    if (Width < 0) throw EOutOfMemory("Image too large");
    Bitmap->SetWidth(Width);
  } catch (const std::exception&) {
    Failed = true;
    return true;
  }
  if (!IsMaskDecoder) KeepCCITTStencil();
  return true;
}

// A Group 4 strip aligned to bytes cannot be handed to a TIFF reader, and a
// blank strip in its place would pass for a white picture: the image failed.
void TPDFImageDecoder::TranscodeCCITT(const TCCITTParms& ccitt, bool stencil) {
  // The TIFF's photometric sense takes in Decode and the stencil's.
  const bool blackIsZero = (ccitt.BlackIs1 != InvertedDecode(Decode)) != stencil;
  TMemoryStream tiff;
  if (!WrapCCITTAsTIFF(ccitt, Data, blackIsZero, tiff)) {
    Failed = true;
    return;
  }
  Data.clear();

  if (OutputMode == 1) {
    KeptDataKind = 3;
    EncodedImage = std::make_unique<TMemoryStream>(tiff.DataString());
    return;
  }
  auto png = std::make_unique<TMemoryStream>();
  bool transcoded = false;
  {
    if (!Bitmap) Bitmap = std::make_unique<TBitmap>();
    TBitmapCanvas canvas(*Bitmap);
    TPDFPigmora painter;
    TGDIPlusSettings settings;
    GetBackendSettings(settings);
    settings.HighQualityImages = false;
    painter.StartGDIPlus(&canvas, settings);
    if (painter.GDIPlus) transcoded = painter.TranscodeImage(tiff, *png, painter.PNGEncoder);
  }
  // A TIFF that no reader takes gives no picture rather than an empty one.
  if (!transcoded || png->Size() == 0) {
    Failed = true;
    return;
  }
  EncodedImage = std::move(png);
  KeptDataKind = 4;
}

// --- JBIG2 -------------------------------------------------------------------

void TPDFImageDecoder::DecodeJBIG2(TPDFObject* globalsRef) {
  PictureReady = false;
  std::string globals;
  const bool haveGlobals = ReadJBIG2Globals(globalsRef, globals);
  TOPLJBIG2Decoder decoder;
  decoder.Budget = Budget;
  const TJBIG2ByteArray coded(Data.begin(), Data.end());
  const bool ok = haveGlobals ? decoder.DecodeWithGlobals(coded, TJBIG2ByteArray(globals.begin(), globals.end()))
                              : decoder.Decode(coded);
  if (!ok) return;

  PictureReady = true;
  const bool stencil = MaskKind == 1;
  TRGBQuad zero = Gray(0), one = Gray(255);
  if (ColorSpace == "DeviceGray" || stencil) {
    zero = Gray(255);
    one = Gray(0);
  } else if (ColorSpace == "Indexed" && BaseColorSpace == "DeviceRGB" && HighValue > 0) {
    const auto* lookup = reinterpret_cast<const uint8_t*>(LookupTable.data());
    const size_t size = LookupTable.size();
    zero = size >= 6 ? TRGBQuad{lookup[5], lookup[4], lookup[3], 0} : Gray(0);
    one = size >= 3 ? TRGBQuad{lookup[2], lookup[1], lookup[0], 0} : Gray(0);
  }
  if (InvertedDecode(Decode)) std::swap(zero, one);
  const bool flip = IsMaskDecoder && InvertedDecode(Decode);
  // Drawn much smaller than its pixels: made smaller straight from the
  // decoded page's bits, never held at its full size a second time. A
  // stencil's coverage counts its black pixels (or white ones under an
  // inverted Decode) as white.
  const int32_t factor = stencil ? StencilReduction(decoder.Width, decoder.Height)
                         : OutputMode != 0 || !(DrawnWidth > 0 && DrawnHeight > 0)
                             ? 1
                             : ImageReduction(decoder.Width, decoder.Height, DrawnWidth, DrawnHeight);
  // Rows outside the part of the page regions wrote are all the page's
  // default pixel.
  const std::vector<uint8_t> fillRow(static_cast<size_t>(decoder.RowBytes), decoder.Fill ? 0xFF : 0x00);
  if (stencil && factor == 1 && StencilShrinks(decoder.Width, decoder.Height)) {
    // Brought to where it is drawn straight from the page's bits: the 1
    // bits paint where they stand for black.
    const uint8_t paintingFlip = one.rgbRed == 0 ? 0x00 : 0xFF;
    try {
      StencilWidth = decoder.Width;
      StencilHeight = decoder.Height;
      StencilBits.clear();
      StencilBits.reserve(static_cast<size_t>(decoder.RowBytes) * static_cast<size_t>(decoder.Height));
      for (int32_t y = 0; y < decoder.Height; ++y) {
        const uint8_t* bits = decoder.BitRow(y);
        AddStencilBitRow(bits ? bits : fillRow.data(), paintingFlip);
      }
      KeepStencilBits(0x00);
    } catch (const std::exception&) {
      StencilBits.clear();
      Failed = true;
    }
    return;
  }
  if (factor > 1) {
    if (stencil) std::swap(zero, one);
    if (flip) std::swap(zero, one);
    try {
      if (ExceedsPixelBudget(decoder.Width, decoder.Height)) throw EOutOfMemory("Image too large");
      // After the first row of the default pixel, each only counts once more.
      // A picture of two greys, and a stencil's coverage, are made smaller
      // as grey levels.
      TPictureReducer reducer(decoder.Width, decoder.Height, factor, stencil || (IsGrey(zero) && IsGrey(one)));
      bool afterFillRow = false;
      for (int32_t y = 0; y < decoder.Height; ++y) {
        const uint8_t* bits = decoder.BitRow(y);
        if (!bits && afterFillRow) {
          reducer.RepeatRow();
          continue;
        }
        afterFillRow = !bits;
        reducer.AddBitRow(bits ? bits : fillRow.data(), zero, one);
      }
      KeepReducedPicture(reducer.Take());
      Reduction *= factor;
    } catch (const std::exception&) {
      Failed = true;
    }
    return;
  }
  try {
    if (!Bitmap) Bitmap = std::make_unique<TBitmap>();
    *Bitmap = SizedBitmap(decoder.Width, decoder.Height, TPixelFormat::pf8bit);
    std::vector<TRGBQuad> palette = TBitmap::DefaultPalette(TPixelFormat::pf8bit);
    palette.resize(256);
    palette[0] = zero;
    palette[1] = one;
    Bitmap->SetPalette(palette);
  } catch (const std::exception&) {
    Failed = true;
    return;
  }
  const int32_t width = std::min(decoder.Width, Bitmap->Width());
  for (int32_t y = 0; y < std::min(decoder.Height, Bitmap->Height()); ++y) {
    const uint8_t* bits = decoder.BitRow(y);
    UnpackJBIG2Bits(bits ? bits : fillRow.data(), width, flip, Bitmap->ScanLineToFill(y));
  }
  // A stencil is kept as a CCITT one is, its painting pixels marked, so
  // that it paints them alone and in the fill colour.
  if (stencil && !IsMaskDecoder && OutputMode == 0) {
    try {
      KeepCCITTStencil();
    } catch (const std::exception&) {
      Failed = true;
    }
  }
}

// --- Shared with the raw-sample path ------------------------------------------

bool TPDFImageDecoder::InvertedDecode(const std::string& decode) { return TextStartsWith(decode, "[ 1 0"); }

bool TPDFImageDecoder::HasInvertedCMYKSamples() const {
  return (ColorSpace == "DeviceCMYK" && (Decode == "[ 0 1 0 1 0 1 0 1 ]" || Decode.empty())) ||
         (ColorSpace == "Separation" && SeparationSpace && SeparationSpace->Alternate == "DeviceCMYK" &&
          Decode == "[ 1 0 ]");
}

bool TPDFImageDecoder::HasCMYKSamples() const {
  return ColorSpace == "DeviceCMYK" || (ColorSpace == "Indexed" && BaseColorSpace == "DeviceCMYK") ||
         (ColorSpace == "DeviceN" && DeviceNSpace && DeviceNSpace->Alternate == "DeviceCMYK") ||
         (ColorSpace == "Separation" && SeparationSpace && SeparationSpace->Alternate == "DeviceCMYK");
}

TPDFImageDecoder::TCCITTParms TPDFImageDecoder::ReadCCITTParms(const TOrvelPDFStringList& parms) {
  TCCITTParms out;
  out.K = TextToIntegerDef(parms.GetValueOfKey("K"), 0);
  out.EncodedByteAlign = ParmTrue(parms, "EncodedByteAlign");
  out.BlackIs1 = ParmTrue(parms, "BlackIs1");
  out.Columns = TextToIntegerDef(parms.GetValueOfKey("Columns"), 1728);
  return out;
}

bool TPDFImageDecoder::WrapCCITTAsTIFF(const TCCITTParms& parms, const std::string& data, bool blackIsZero,
                                       TMemoryStream& tiff) const {
  if (parms.K < 0 && parms.EncodedByteAlign) return false;
  TPDFTIFFMaker maker;
  maker.Kind = parms.K < 0 ? 1 : parms.K == 0 ? 4 : 5;
  maker.EncodedByteAlign = parms.EncodedByteAlign;
  maker.Rows = Height;
  maker.Columns = parms.Columns;
  maker.Data = data;
  maker.BlackIsZero = blackIsZero;
  maker.XResolution = 0;
  maker.YResolution = 0;
  maker.Write(tiff);
  tiff.Seek(0, TSeekOrigin::soBeginning);
  return true;
}

bool TPDFImageDecoder::ReadJBIG2Globals(TPDFObject* globalsRef, std::string& globals) {
  if (!globalsRef) return false;
  auto* stream = dynamic_cast<TPDFStream*>(ResolveObject(globalsRef));
  if (!stream) return false;
  stream->Decode(globals);
  return true;
}
