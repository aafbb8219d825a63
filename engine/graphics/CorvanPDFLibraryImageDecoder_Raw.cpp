// The image decoder's raw-sample path: images for the external renderer
// are kept as samples in one of the renderer's few formats.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "Classes.h"
#include "CorvanPDFLibraryCCITT.h"
#include "CorvanPDFLibraryCPLR.h"
#include "CorvanPDFLibraryColorManagement.h"
#include "CorvanPDFLibraryExtra.h"
#include "CorvanPDFLibraryExtra_Lists.h"
#include "CorvanPDFLibraryDecodeBudget.h"
#include "CorvanPDFLibraryImageDecoder.h"
#include "CorvanPDFLibraryImageTransform.h"
#include "CorvanPDFLibraryJBIG2.h"
#include "CorvanPDFLibraryJPEG.h"
#include "CorvanPDFLibraryJpeg2000Bitmap.h"
#include "CorvanPDFLibraryPigmora.h"
#include "CorvanPDFLibraryStructure.h"
#include "CorvanPDFLibraryTIFF.h"
#include "Graphics.h"
#include "Rtl.h"

namespace {

// Images carrying a mask are scaled down to this before they are merged.
constexpr int32_t kMaxMergedSize = 6000;

// Copies a bitmap's rows into a new 8-bit sample image, one component per pixel for anything but
// 24-bit and three otherwise; only Width × components bytes of each row are taken, so any padding
// at the end of a bitmap row is left behind and the 24-bit byte order is kept as it is.
std::unique_ptr<TCPLImage> ImageFromBitmap(const TBitmap& bitmap) {
  const int32_t components = bitmap.PixelFormat() == TPixelFormat::pf24bit ? 3 : 1;
  auto image = std::make_unique<TCPLImage>(bitmap.Width(), bitmap.Height(), components, 8);
  const auto bytes = static_cast<size_t>(int64_t{bitmap.Width()} * components);
  for (int32_t y = 0; y < bitmap.Height(); ++y) std::memcpy(image->ScanLine(y), bitmap.ScanLine(y), bytes);
  return image;
}

}  // namespace

// The component count follows the colour space: DeviceN asks its own count, Lab and RGB take 3,
// CMYK 4, and every other space, Indexed and Separation among them, 1.
void TPDFImageDecoder::CreateRawImage() {
  int32_t components = 1;
  if (ColorSpace == "DeviceN") components = DeviceNComponentCount();
  else if (ColorSpace == "Lab" || ColorSpace == "DeviceRGB") components = 3;
  else if (ColorSpace == "DeviceCMYK") components = 4;
  // A failing allocation leaves RawImage empty, so PrepareRawImage returns at once and nothing is
  // drawn.
  try {
    RawImage = std::make_unique<TCPLImage>(Width, Height, components, BitsPerComponent);
  } catch (const std::exception&) {
    RawImage.reset();
    return;
  }
  // A stencil mask whose data ends early leaves the rest unpainted.
  if (MaskKind == 1 && RawData.size() < static_cast<size_t>(RawImage->DataSize()))
    RawData.resize(static_cast<size_t>(RawImage->DataSize()), MissingSampleByte());
  // Samples are loaded only when they fill the whole image; RawData is released only then.
  if (RawData.size() >= static_cast<size_t>(RawImage->DataSize())) {
    RawImage->LoadData(RawData.data(), RawData.size());
    RawData.clear();
  }
}

void TPDFImageDecoder::DecodeRawDCT() {
  // A line feed in front of the JPEG start-of-image marker is dropped, so the decoders see the
  // marker first.
  if (RawData.size() >= 4 && RawData[0] == 0x0A && RawData[1] == 0xFF && RawData[2] == 0xD8)
    RawData.erase(RawData.begin());
  std::unique_ptr<TBitmap> bitmap;
  TMemoryStream coded(std::string(RawData.begin(), RawData.end()));
  // Inverted CMYK samples go through the library's own JPEG decoder; all others are transcoded by
  // GDI+ into a BMP and read back as a bitmap.
  if (HasInvertedCMYKSamples()) {
    TPDFJPEGImage jpeg;
    jpeg.SetColorManager(ColorManager);
    jpeg.Budget = Budget;
    jpeg.LoadFromStream(coded);
    jpeg.DecodeInverted();
    bitmap = std::make_unique<TBitmap>(jpeg.GetDecodedBitmap());
  } else {
    // GDI+ decodes every sample of the picture.
    if (!SpendDecodeBudget(Budget, int64_t{Width} * Height * 3)) return;
    TPDFPigmora own;
    TPDFPigmora& painter = RawCanvas ? *RawCanvas : own;
    painter.EnsureGDIPlus();
    if (!painter.GDIPlus) return;
    TMemoryStream bmp;
    if (!painter.TranscodeImage(coded, bmp, painter.BMPEncoder)) return;
    bmp.Seek(0, TSeekOrigin::soBeginning);
    bitmap = std::make_unique<TBitmap>();
    try {
      bitmap->LoadFromStream(bmp);
    } catch (const std::exception&) {
      return;
    }
  }
  // From here the coded bytes are no longer needed; each failure before this leaves them in
  // RawData with no RawImage.
  RawData.clear();
  // A 24-bit bitmap holds its samples blue first, so RGB and CMYK pictures are relabelled
  // DeviceBGR, which the later steps treat as already converted.
  if (bitmap->PixelFormat() == TPixelFormat::pf24bit) {
    RawImage = ImageFromBitmap(*bitmap);
    if (ColorSpace == "DeviceCMYK" || ColorSpace == "DeviceRGB") ColorSpace = "DeviceBGR";
  } else if (bitmap->PixelFormat() == TPixelFormat::pf8bit) {
    RawImage = ImageFromBitmap(*bitmap);
    // DeviceN and Separation keep their names so that their one channel is still read as a tint
    // and mapped through their own functions.
    if (ColorSpace != "DeviceN" && ColorSpace != "Separation") ColorSpace = "DeviceGray";
  }
}

void TPDFImageDecoder::DecodeRawJPX() {
  const bool cmyk = HasCMYKSamples();
  TJpeg2000Bitmap picture;
  picture.ApplyPalette = ColorSpace != "Indexed";
  picture.Budget = Budget;
  try {
    TMemoryStream stream(std::string(RawData.begin(), RawData.end()));
    picture.LoadFromStream(stream);
  } catch (const std::exception&) {
    return;
  }
  const TBitmap& bitmap = picture;
  const TPixelFormat format = bitmap.PixelFormat();
  const int32_t w = bitmap.Width(), h = bitmap.Height();
  // A 32-bit CMYK picture has each pixel's four bytes reversed: input bytes 0, 1, 2, 3 become
  // output bytes 3, 2, 1, 0.
  if (format == TPixelFormat::pf32bit && cmyk) {
    RawImage = std::make_unique<TCPLImage>(w, h, 4, 8);
    for (int32_t y = 0; y < h; ++y) {
      const uint8_t* in = bitmap.ScanLine(y);
      uint8_t* out = RawImage->ScanLine(y);
      for (int32_t x = 0; x < w; ++x)
        for (int c = 0; c < 4; ++c) out[4 * x + c] = in[4 * x + 3 - c];
    }
  } else if (format == TPixelFormat::pf8bit && (cmyk || ColorSpace == "DeviceGray" || ColorSpace == "Indexed")) {
    RawImage = ImageFromBitmap(bitmap);
  } else if (format == TPixelFormat::pf24bit && ColorSpace == "DeviceRGB") {
    RawImage = ImageFromBitmap(bitmap);
    ColorSpace = "DeviceBGR";
  }
  if (RawImage) RawData.clear();
}

// Decodes a JBIG2 picture, with the globals stream when one can be read, into a one-bit image.
void TPDFImageDecoder::DecodeRawJBIG2(TPDFObject* globalsRef) {
  std::string globals;
  const bool haveGlobals = ReadJBIG2Globals(globalsRef, globals);
  TOPLJBIG2Decoder decoder;
  decoder.Budget = Budget;
  const bool ok = haveGlobals ? decoder.DecodeWithGlobals(RawData, TJBIG2ByteArray(globals.begin(), globals.end()))
                              : decoder.Decode(RawData);
  RawData.clear();
  if (!ok || decoder.Width < 1 || decoder.Height < 1) return;
  auto image = std::make_unique<TCPLImage>(decoder.Width, decoder.Height, 1, 8);
  TJBIG2ByteArray line;
  for (int32_t y = 0; y < image->Height(); ++y) {
    uint8_t* row = image->ScanLine(y);
    // A row starts with all values 1, so a row the decoder cannot give stays uniformly 1.
    std::memset(row, 1, static_cast<size_t>(image->Width()));
    if (!decoder.GetScanline(y, line)) continue;
    const size_t n = std::min(line.size(), static_cast<size_t>(image->Width()));
    // The decoder's low bit is flipped: a decoded 1 is stored as 0 and a 0 as 1, before the row is
    // packed to one bit per pixel.
    for (size_t x = 0; x < n; ++x) row[x] = static_cast<uint8_t>(1 - (line[x] & 1));
  }
  image->ChangeBitsPerComponent(1, false);
  RawImage = std::move(image);
}

// Decodes CCITT fax data into a one-bit image of Width × Height; when the built-in decoder reports
// failure the data is wrapped as TIFF and decoded by GDI+ instead.
void TPDFImageDecoder::DecodeRawCCITT(const TOrvelPDFStringList& parms) {
  const TCCITTParms ccitt = ReadCCITTParms(parms);
  const int32_t k = ccitt.K;
  const bool byteAlign = ccitt.EncodedByteAlign;
  const bool blackIs1 = ccitt.BlackIs1;
  const int32_t columns = ccitt.Columns;
  // Both the coded size (Columns) and the picture's own size must be positive and within the pixel
  // budget, or nothing is decoded and RawData stays.
  if (columns < 1 || columns > TOPLCCITTDecoder::kMaxColumns || Height < 1 || Width < 1 ||
      ExceedsPixelBudget(columns, Height) || ExceedsPixelBudget(Width, Height))
    return;

  // Each coded row is packed to whole bytes: 1700 columns take (1700 + 7) / 8 = 213 bytes.
  const size_t outRow = (static_cast<size_t>(columns) + 7) / 8;
  TCCITTByteArray output(outRow * static_cast<size_t>(Height), 0);
  TOPLCCITTDecoder decoder(columns, Height, 1, byteAlign, false, 1);
  decoder.Budget = Budget;
  const TCCITTByteArray& coded = RawData;
  bool ok = true;
  // The K parameter picks the coding: negative is Group 4, zero Group 3 one-dimensional, positive
  // Group 3 two-dimensional.
  if (k < 0)
    ok = decoder.DecodeGroup4(output, coded);
  else if (k == 0)
    ok = decoder.DecodeGroup3OneD(output, coded);
  else
    decoder.DecodeGroup3TwoD(output, coded);

  if (ok) {
    RawData.clear();
    auto image = std::make_unique<TCPLImage>(Width, Height, 1, 1);
    // Rows of the coded width go into rows of the image's width.
    const size_t copy = std::min(outRow, static_cast<size_t>(image->Stride()));
    // When the coded rows and the image rows differ in width, only the shorter of the two byte
    // counts is copied per row.
    for (int32_t y = 0; y < Height; ++y) std::memcpy(image->ScanLine(y), output.data() + y * outRow, copy);
    // With BlackIs1 the sample values are inverted after the copy.
    if (blackIs1) image->Invert();
    RawImage = std::move(image);
    return;
  }

  // Group 4 aligned to bytes has no TIFF form: the image stays undrawn.
  TMemoryStream tiff;
  if (!WrapCCITTAsTIFF(ccitt, std::string(RawData.begin(), RawData.end()), blackIs1, tiff)) return;
  TPDFPigmora own;
  TPDFPigmora& painter = RawCanvas ? *RawCanvas : own;
  painter.EnsureGDIPlus();
  if (!painter.GDIPlus) return;
  TMemoryStream bmp;
  if (!painter.TranscodeImage(tiff, bmp, painter.BMPEncoder)) return;
  bmp.Seek(0, TSeekOrigin::soBeginning);
  TBitmap bitmap;
  try {
    bitmap.LoadFromStream(bmp);
  } catch (const std::exception&) {
    return;
  }
  // Black pixels of the picture are set bits, as the decoder writes them.
  auto image = std::make_unique<TCPLImage>(Width, Height, 1, 1);
  TCPLImageIntegerArray row(static_cast<size_t>(Width));
  for (int32_t y = 0; y < std::min(Height, bitmap.Height()); ++y) {
    std::fill(row.begin(), row.end(), 0);
    for (int32_t x = 0; x < std::min(Width, bitmap.Width()); ++x) {
      const TRGBQuad q = bitmap.Pixel(x, y);
      // A pixel counts as black when its three channels sum below 384, an average under 128, and
      // becomes a set bit.
      row[static_cast<size_t>(x)] = q.rgbRed + q.rgbGreen + q.rgbBlue < 384 ? 1 : 0;
    }
    image->SetRow(y, row);
  }
  RawData.clear();
  RawImage = std::move(image);
}

// Brings RawImage into a form the renderer takes: first per colour space (depth, Decode inversion,
// conversion to BGR or a palette), then for soft and stencil masks the merge or palette, and last
// the red and blue swap of three-channel RGB.
void TPDFImageDecoder::PrepareRawImage() {
  if (!RawImage) return;
  TCPLImage& image = *RawImage;
  // Inline stencil masks get one extra inversion before the grey rules below.
  const bool inlineStencil = IsInline && MaskKind == 1;
  auto to8 = [&] { RawImage->ChangeBitsPerComponent(8, true); };
  auto applyDecode = [&] {
    // An inverted Decode array is applied by inverting the samples once and clearing it, so it is
    // not applied again.
    if (InvertedDecode(Decode)) {
      Decode.clear();
      RawImage->Invert();
    }
  };

  if (ColorSpace == "DeviceGray") {
    if (inlineStencil) image.Invert();
    if (BitsPerComponent != 1) to8();
    else if (MaskKind != 3) image.Invert();
    applyDecode();
  } else if (ColorSpace == "DeviceRGB") {
    to8();
    applyDecode();
  } else if (ColorSpace == "DeviceCMYK") {
    to8();
    applyDecode();
    ConvertRawCMYKToBGR();
  } else if (ColorSpace == "Lab") {
    to8();
    ConvertRawLabToRGB();
  } else if (ColorSpace == "DeviceN") {
    ConvertRawDeviceNToBGR();
  } else if (ColorSpace == "Indexed") {
    // Any Decode array not starting at 0 is taken as the inverted one for an index.
    if (!Decode.empty() && !TextStartsWith(Decode, "[ 0")) {
      RawImage->Invert();
      Decode.clear();
    }
    // Only an RGB-based index with no mask keeps its indices and hands the renderer a palette; all
    // other cases expand the indices to colours here.
    if (BaseColorSpace != "DeviceRGB" || MaskKind != 0) {
      ExpandRawIndexed();
    } else {
      BuildRawIndexedPalette();
      if (BitsPerComponent > 1) RawImage->ChangeBitsPerComponent(8, false);
    }
  } else if (ColorSpace == "Separation") {
    applyDecode();
    ExpandRawSeparation();
  }

  // A stencil gets two blue, green, red, alpha entries, one transparent and one opaque, ordered by
  // Decode; their colour is filled in when it is drawn.
  if (MaskKind == 1) {
    if (InvertedDecode(Decode))
      RawPalette = {0, 0, 0, 0, 0, 0, 0, 255};
    else
      RawPalette = {0, 0, 0, 255, 0, 0, 0, 0};
  } else if ((MaskKind == 2 || MaskKind == 3) && RawMask) {
    // Both pictures are limited before they are merged, whatever their
    // depth, so that neither is scaled back up to a size beyond the limit.
    LimitRawImageSize(kMaxMergedSize, kMaxMergedSize, RawImage.get());
    // A one-channel picture is expanded to three channels, through a grey ramp at eight bits or a
    // black and white pair at one bit, so that an alpha channel can be added.
    if (RawImage->Components() == 1) {
      TCPLImageByteArray palette;
      if (RawImage->BitsPerComponent() > 1) {
        RawImage->ChangeBitsPerComponent(8, true);
        for (int i = 0; i < 256; ++i) palette.insert(palette.end(), 3, static_cast<uint8_t>(i));
      } else {
        palette = {0, 0, 0, 255, 255, 255};
      }
      RawImage->ExpandPalette(palette);
    }
    // A one-bit mask is inverted before it is widened to eight bits.
    if (RawMask->BitsPerComponent() == 1) RawMask->Invert();
    LimitRawImageSize(kMaxMergedSize, kMaxMergedSize, RawMask.get());
    RawMask->ChangeBitsPerComponent(8, true);
    // Picture and mask are brought to one size by resizing whichever is narrower to the other's
    // full width and height.
    if (RawImage->Width() != RawMask->Width() || RawImage->Height() != RawMask->Height()) {
      if (RawImage->Width() < RawMask->Width())
        RawImage->Resize(RawMask->Width(), RawMask->Height());
      else
        RawMask->Resize(RawImage->Width(), RawImage->Height());
    }
    // The alpha merge takes red first, so a blue-first picture is swapped and relabelled RGB.
    if (ColorSpace == "DeviceBGR") {
      ColorSpace = "DeviceRGB";
      SwapRawRedBlue();
    }
    // Only an eight-bit three-channel picture with an eight-bit one-channel mask is merged; the
    // mask is released once it is part of the picture.
    if (RawImage->Components() == 3 && RawImage->BitsPerComponent() == 8 && RawMask->Components() == 1 &&
        RawMask->BitsPerComponent() == 8) {
      RawImage->AddAlphaChannel(*RawMask);
      RawMask.reset();
    }
  }

  // Three-channel RGB pictures reach the renderer blue first, so their samples are swapped here;
  // this includes a picture relabelled above whose mask could not be merged.
  if (RawImage->Components() == 3 && RawImage->BitsPerComponent() == 8 && ColorSpace == "DeviceRGB")
    SwapRawRedBlue();
}

// Converts four-channel samples through CMYKToPacked and writes each packed value high byte first
// into a three-channel image marked DeviceBGR; any other channel count is left alone.
void TPDFImageDecoder::ConvertRawCMYKToBGR() {
  if (!RawImage || RawImage->Components() != 4) return;
  RawImage->ChangeBitsPerComponent(8, true);
  auto result = std::make_unique<TCPLImage>(RawImage->Width(), RawImage->Height(), 3, 8);
  for (int32_t y = 0; y < RawImage->Height(); ++y) {
    const uint8_t* in = RawImage->ScanLine(y);
    uint8_t* out = result->ScanLine(y);
    for (int32_t x = 0; x < RawImage->Width(); ++x, in += 4, out += 3) {
      const int32_t color = CMYKToPacked(in[0], in[1], in[2], in[3]);
      out[0] = static_cast<uint8_t>((color >> 16) & 0xFF);
      out[1] = static_cast<uint8_t>((color >> 8) & 0xFF);
      out[2] = static_cast<uint8_t>(color & 0xFF);
    }
  }
  RawImage = std::move(result);
  ColorSpace = "DeviceBGR";
}

void TPDFImageDecoder::ConvertRawDeviceNToBGR() {
  // The samples must have exactly as many channels as the DeviceN space has colourants; otherwise
  // nothing changes.
  if (!RawImage || !DeviceNSpace || RawImage->Components() != DeviceNSpace->ComponentCount) return;
  RawImage->ChangeBitsPerComponent(8, true);
  const int32_t n = RawImage->Components();
  auto result = std::make_unique<TCPLImage>(RawImage->Width(), RawImage->Height(), 3, 8);
  std::vector<double> values(static_cast<size_t>(n));
  for (int32_t y = 0; y < RawImage->Height(); ++y) {
    const uint8_t* in = RawImage->ScanLine(y);
    uint8_t* out = result->ScanLine(y);
    for (int32_t x = 0; x < RawImage->Width(); ++x, in += n, out += 3) {
      // Each eight-bit sample becomes a tint from 0 to 1, so 255 gives 1.0 and 128 about 0.502.
      for (int32_t c = 0; c < n; ++c) values[static_cast<size_t>(c)] = in[c] / 255.0;
      const int32_t color = DeviceNToPacked(values);
      out[0] = static_cast<uint8_t>((color >> 16) & 0xFF);
      out[1] = static_cast<uint8_t>((color >> 8) & 0xFF);
      out[2] = static_cast<uint8_t>(color & 0xFF);
    }
  }
  RawImage = std::move(result);
  ColorSpace = "DeviceBGR";
}

void TPDFImageDecoder::ConvertRawLabToRGB() {
  if (!RawImage || !LabSpace || !ColorManager || RawImage->Components() != 3 || RawImage->BitsPerComponent() != 8)
    return;
  // The three tables turn each byte into its Lab value once, so the loop over pixels only looks
  // them up.
  double l[256], a[256], b[256];
  for (int i = 0; i < 256; ++i) {
    // L runs from 0 to 100: byte 128 gives about 50.2.
    l[i] = 100.0 * i / 255.0;
    a[i] = LabSpace->ScaleA(i, 255);
    b[i] = LabSpace->ScaleB(i, 255);
  }
  LabSpace->LabToColor(TPDFLabValues{}, ColorManager);
  for (int32_t y = 0; y < RawImage->Height(); ++y) {
    uint8_t* p = RawImage->ScanLine(y);
    for (int32_t x = 0; x < RawImage->Width(); ++x, p += 3) {
      TPDFLabValues lab;
      // L is taken from the third byte of a pixel and b from the first.
      lab.L = l[p[2]];
      lab.A = a[p[1]];
      lab.B = b[p[0]];
      TPDFRGBValues rgb;
      ColorManager->LabToRGB(lab, rgb);
      const int32_t color = PackRGBComponents(rgb.R, rgb.G, rgb.B);
      // The packed colour is written back low byte first into the same pixel, and the picture is
      // marked DeviceRGB.
      p[0] = static_cast<uint8_t>(color & 0xFF);
      p[1] = static_cast<uint8_t>((color >> 8) & 0xFF);
      p[2] = static_cast<uint8_t>((color >> 16) & 0xFF);
    }
  }
  ColorSpace = "DeviceRGB";
}

void TPDFImageDecoder::SwapRawRedBlue() {
  if (!RawImage || RawImage->Components() != 3 || RawImage->BitsPerComponent() != 8) return;
  for (int32_t y = 0; y < RawImage->Height(); ++y) {
    uint8_t* p = RawImage->ScanLine(y);
    for (int32_t x = 0; x < RawImage->Width(); ++x, p += 3) std::swap(p[0], p[2]);
  }
}

// Turns indices into colours through the lookup table, building a palette of three bytes per entry
// for the base space; a base not listed leaves the palette empty and the colour space unchanged.
void TPDFImageDecoder::ExpandRawIndexed() {
  if (!RawImage) return;
  const auto* lookup = reinterpret_cast<const uint8_t*>(LookupTable.data());
  const size_t size = LookupTable.size();
  TCPLImageByteArray palette;
  const std::string& base = BaseColorSpace;
  if (base == "DeviceGray" || base == "CalGray") {
    // A grey base repeats each lookup byte three times, one entry per byte.
    for (size_t i = 0; i < size; ++i) palette.insert(palette.end(), 3, lookup[i]);
    ColorSpace = "DeviceGray";
  } else if (base == "DeviceRGB" || base == "CalRGB") {
    RawImage->ChangeBitsPerComponent(8, false);
    // An RGB base uses the table as it is, cut down to whole entries: 770 bytes give 256 entries
    // (768 bytes).
    palette.assign(lookup, lookup + size / 3 * 3);
    ColorSpace = "DeviceRGB";
  } else if (base == "Lab") {
    if (LabSpace && ColorManager) {
      // Lab and CMYK entries use only whole entries of the table; trailing bytes short of one
      // entry are ignored.
      for (size_t i = 0; i + 3 <= size; i += 3) {
        TPDFLabValues lab;
        lab.L = 100.0 * lookup[i] / 255.0;
        lab.A = LabSpace->ScaleA(lookup[i + 1], 255);
        lab.B = LabSpace->ScaleB(lookup[i + 2], 255);
        LabSpace->LabToColor(TPDFLabValues{}, ColorManager);
        TPDFRGBValues rgb;
        ColorManager->LabToRGB(lab, rgb);
        // Lab and CMYK entries are stored low byte of the packed colour first.
        const int32_t color = PackRGBComponents(rgb.R, rgb.G, rgb.B);
        palette.push_back(static_cast<uint8_t>(color & 0xFF));
        palette.push_back(static_cast<uint8_t>((color >> 8) & 0xFF));
        palette.push_back(static_cast<uint8_t>((color >> 16) & 0xFF));
      }
    }
    ColorSpace = "DeviceRGB";
  } else if (base == "DeviceCMYK") {
    for (size_t i = 0; i + 4 <= size; i += 4) {
      const int32_t color = CMYKToPacked(lookup[i], lookup[i + 1], lookup[i + 2], lookup[i + 3]);
      palette.push_back(static_cast<uint8_t>(color & 0xFF));
      palette.push_back(static_cast<uint8_t>((color >> 8) & 0xFF));
      palette.push_back(static_cast<uint8_t>((color >> 16) & 0xFF));
    }
    ColorSpace = "DeviceRGB";
  }
  RawImage->ExpandPalette(palette);
}

// Maps eight-bit tints through the Separation space: a 256-entry palette, entry i for tint i /
// 255, each written high byte first.
void TPDFImageDecoder::ExpandRawSeparation() {
  if (!RawImage || !SeparationSpace || RawImage->Components() != 1 || RawImage->BitsPerComponent() != 8) return;
  TCPLImageByteArray palette;
  palette.reserve(768);
  for (int i = 0; i < 256; ++i) {
    const int32_t color = TintToPacked(i / 255.0);
    palette.push_back(static_cast<uint8_t>((color >> 16) & 0xFF));
    palette.push_back(static_cast<uint8_t>((color >> 8) & 0xFF));
    palette.push_back(static_cast<uint8_t>(color & 0xFF));
  }
  RawImage->ExpandPalette(palette);
}

// Builds 256 four-byte entries, blue, green, red and opaque alpha, from RGB lookup triples;
// entries above HighValue stay all zero.
void TPDFImageDecoder::BuildRawIndexedPalette() {
  RawPalette.assign(1024, 0);
  // HighValue is clamped to 255 because the palette has only 256 entries; a negative value fills
  // none.
  const int32_t high = std::clamp(HighValue, -1, 255);
  // The table is padded with zeros or cut to HighValue + 1 triples, so the loop reads only within
  // it: HighValue 1 keeps 6 bytes.
  LookupTable.resize(static_cast<size_t>(std::max(HighValue, 0) + 1) * 3, '\0');
  const auto* lookup = reinterpret_cast<const uint8_t*>(LookupTable.data());
  for (int32_t i = 0; i <= high; ++i) {
    RawPalette[4 * static_cast<size_t>(i)] = lookup[3 * i + 2];
    RawPalette[4 * static_cast<size_t>(i) + 1] = lookup[3 * i + 1];
    RawPalette[4 * static_cast<size_t>(i) + 2] = lookup[3 * i];
    RawPalette[4 * static_cast<size_t>(i) + 3] = 255;
  }
}

// Scales an image down to fit within the limits, keeping its aspect by its longer side: 12000 ×
// 3000 becomes 6000 × 1500.
void TPDFImageDecoder::LimitRawImageSize(int32_t maxWidth, int32_t maxHeight, TCPLImage* image) {
  if (!image || (image->Width() <= maxWidth && image->Height() <= maxHeight)) return;
  int64_t width, height;
  if (image->Width() > image->Height()) {
    width = maxWidth;
    height = int64_t{image->Height()} * maxWidth / image->Width();
  } else {
    height = maxHeight;
    width = int64_t{image->Width()} * maxHeight / image->Height();
  }
  // A very thin picture keeps one row or column.
  image->Resize(static_cast<int32_t>(std::max<int64_t>(width, 1)), static_cast<int32_t>(std::max<int64_t>(height, 1)));
}

// Paints the stencil colour into the first three bytes of every four-byte pixel, leaving the
// fourth (alpha) byte as it is.
void TPDFImageDecoder::FillRawStencilColor(int32_t color) {
  if (!RawImage || RawImage->Components() != 4 || RawImage->BitsPerComponent() != 8) return;
  for (int32_t y = 0; y < RawImage->Height(); ++y) {
    uint8_t* p = RawImage->ScanLine(y);
    // Four-byte pixels go to the renderer as B, G, R, A, like the palette
    // entries, so blue comes first.
    for (int32_t x = 0; x < RawImage->Width(); ++x, p += 4) {
      p[0] = static_cast<uint8_t>((color >> 16) & 0xFF);
      p[1] = static_cast<uint8_t>((color >> 8) & 0xFF);
      p[2] = static_cast<uint8_t>(color & 0xFF);
    }
  }
}

// Hands the raw samples to the renderer, picking its call and format code by channel count and
// depth; samples of any other layout are not drawn.
void TPDFImageDecoder::DrawRawToCanvas(TPDFPigmora& canvas, int32_t fillColor, bool keyed, uint32_t keyLow,
                                       uint32_t keyHigh) {
  if (!RawImage) return;
  const bool stencil = MaskKind == 1;
  if (stencil) {
    // The stencil colour goes into every palette entry, so only the alpha bytes set in
    // PrepareRawImage tell painted from clear.
    for (size_t i = 0; i + 4 <= RawPalette.size(); i += 4) {
      RawPalette[i] = static_cast<uint8_t>((fillColor >> 16) & 0xFF);
      RawPalette[i + 1] = static_cast<uint8_t>((fillColor >> 8) & 0xFF);
      RawPalette[i + 2] = static_cast<uint8_t>(fillColor & 0xFF);
    }
    FillRawStencilColor(fillColor);
  }
  // A colour key range is passed only for a keyed picture with a colour-key mask; otherwise -1
  // stands for no key.
  const int32_t low = MaskKind == 4 && keyed ? static_cast<int32_t>(keyLow) : -1;
  const int32_t high = MaskKind == 4 && keyed ? static_cast<int32_t>(keyHigh) : -1;
  const TCPLImage& image = *RawImage;
  const uint8_t* data = image.Data();
  const auto size = static_cast<size_t>(image.DataSize());
  const int32_t w = image.Width(), h = image.Height(), stride = image.Stride();
  const int32_t components = image.Components(), bits = image.BitsPerComponent();
  if (components == 1 && bits == 1) {
    // A one-bit stencil becomes an image clip filled with the palette when the renderer offers
    // image clipping; otherwise it is drawn as a palette image.
    if (stencil && canvas.CPLR && canvas.CPLR->CPLR_set_image_clip)
      canvas.FillRendererDLLImageMask(data, size, w, h, stride, RawPalette.data(), RawPalette.size());
    else if (!RawPalette.empty())
      canvas.DrawRendererDLLPaletteImage(data, size, w, h, stride, 5, RawPalette.data(), RawPalette.size(),
                                         Interpolate);
    else
      canvas.DrawRendererDLLImage(data, size, w, h, stride, 3, low, high, Interpolate);
  } else if (components == 1 && bits == 8) {
    if (!RawPalette.empty())
      canvas.DrawRendererDLLPaletteImage(data, size, w, h, stride, 4, RawPalette.data(), RawPalette.size(),
                                         Interpolate);
    else
      canvas.DrawRendererDLLImage(data, size, w, h, stride, 2, low, high, Interpolate);
  } else if (components == 3 && bits == 8) {
    canvas.DrawRendererDLLImage(data, size, w, h, stride, 1, low, high, Interpolate);
  } else if (components == 4 && bits == 8) {
    canvas.DrawRendererDLLImage(data, size, w, h, stride, 0, low, high, Interpolate);
  }
}
