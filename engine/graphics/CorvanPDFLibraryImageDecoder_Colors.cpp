// The image decoder's colour objects: its colour manager and the Lab,
// Separation and DeviceN spaces it loads, and the conversions that use them.
#include <algorithm>
#include <cmath>
#include <vector>

#include "CorvanPDFLibraryColorManagement.h"
#include "CorvanPDFLibraryImageDecoder.h"
#include "Graphics.h"
#include "Rtl.h"

// The decoder owns this manager, so SetColorManager and FreeColorObjects delete it.
void TPDFImageDecoder::CreateOwnColorManager() {
  ColorManager = new TPDFSimpleColorManager();
  OwnsColorManager = true;
}

// A manager the decoder owns is deleted first. The one passed in is only borrowed, so the decoder
// never deletes it.
void TPDFImageDecoder::SetColorManager(TPDFSimpleColorManager* manager) {
  if (OwnsColorManager) delete ColorManager;
  ColorManager = manager;
  OwnsColorManager = false;
}

// Only an owned manager is deleted, but all three spaces are. Every pointer is set to null, so a
// repeated call deletes nothing twice.
void TPDFImageDecoder::FreeColorObjects() {
  if (OwnsColorManager) delete ColorManager;
  ColorManager = nullptr;
  delete LabSpace;
  delete SeparationSpace;
  delete DeviceNSpace;
  LabSpace = nullptr;
  SeparationSpace = nullptr;
  DeviceNSpace = nullptr;
}

void TPDFImageDecoder::LoadLabSpace(TPDFObject* array) {
  // Each load replaces the earlier space. OnFindObject is set before Load so the space can look up
  // referenced objects while it loads.
  delete LabSpace;
  LabSpace = new TPDFLabColorSpace();
  LabSpace->OnFindObject = OnFindObject;
  LabSpace->Load(array);
}

void TPDFImageDecoder::LoadSeparationSpace(TPDFObject* array) {
  delete SeparationSpace;
  // The space takes whatever ColorManager is set at this moment, so the manager must be chosen
  // before loading.
  SeparationSpace = new TPDFSeparationColorSpace(ColorManager);
  SeparationSpace->OnFindObject = OnFindObject;
  SeparationSpace->Load(array, std::string());
}

void TPDFImageDecoder::LoadDeviceNSpace(TPDFObject* array) {
  delete DeviceNSpace;
  DeviceNSpace = new TPDFDeviceNColorSpace(ColorManager);
  DeviceNSpace->OnFindObject = OnFindObject;
  DeviceNSpace->Load(array, std::string());
}

// Without a DeviceN space, one component is reported.
int32_t TPDFImageDecoder::DeviceNComponentCount() const { return DeviceNSpace ? DeviceNSpace->ComponentCount : 1; }

int32_t TPDFImageDecoder::CMYKToPacked(uint8_t c, uint8_t m, uint8_t y, uint8_t k) {
  // Returns 0 without a manager. Each byte is scaled to 0..1, so 51 gives 0.2.
  if (!ColorManager) return 0;
  TPDFCMYKValues cmyk;
  cmyk.C = c / 255.0;
  cmyk.M = m / 255.0;
  cmyk.Y = y / 255.0;
  cmyk.K = k / 255.0;
  TPDFRGBValues rgb;
  ColorManager->CMYKToRGB(cmyk, rgb);
  return PackRGBComponents(rgb.R, rgb.G, rgb.B);
}

int32_t TPDFImageDecoder::DeviceNToPacked(const std::vector<double>& values) {
  if (!DeviceNSpace) return 0;
  // ResultColor is only valid after EvaluateComponents has run.
  DeviceNSpace->EvaluateComponents(values, true);
  return DeviceNSpace->ResultColor;
}

int32_t TPDFImageDecoder::TintToPacked(double tint) {
  if (!SeparationSpace) return 0;
  SeparationSpace->EvaluateTint(tint, true);
  return SeparationSpace->ResultColor;
}

void TPDFImageDecoder::ApplyLabToBitmap(TBitmap& bitmap) {
  if (!LabSpace || !ColorManager) return;
  double l[256], a[256], b[256];
  // The lookup tables map bytes to Lab values. L goes from 0 to 100, so byte 51 gives 20; A and B
  // come from the space's own scaling over 255.
  for (int i = 0; i < 256; ++i) {
    l[i] = 100.0 * i / 255.0;
    a[i] = LabSpace->ScaleA(i, 255);
    b[i] = LabSpace->ScaleB(i, 255);
  }
  LabSpace->LabToColor(TPDFLabValues{}, ColorManager);
  try {
    // A bitmap that cannot become 24-bit sets Failed and is left as it is.
    if (bitmap.PixelFormat() != TPixelFormat::pf24bit) bitmap.SetPixelFormat(TPixelFormat::pf24bit);
  } catch (const Exception&) {
    Failed = true;
    return;
  }
  for (int32_t y = 0; y < bitmap.Height(); ++y) {
    uint8_t* line = bitmap.ScanLine(y);
    for (int32_t x = 0; x < bitmap.Width(); ++x) {
      uint8_t* p = line + 3 * x;
      TPDFLabValues lab;
      // Pixels are stored blue, green, red, so L is read from the red byte and B from the blue
      // one.
      lab.L = l[p[2]];
      lab.A = a[p[1]];
      lab.B = b[p[0]];
      TPDFRGBValues rgb;
      ColorManager->LabToRGB(lab, rgb);
      const int32_t packed = PackRGBComponents(rgb.R, rgb.G, rgb.B);
      // The packed value has red in its low byte and blue in bits 16 to 23. It is written back in
      // blue, green, red order.
      p[2] = static_cast<uint8_t>(packed & 0xFF);
      p[1] = static_cast<uint8_t>((packed >> 8) & 0xFF);
      p[0] = static_cast<uint8_t>((packed >> 16) & 0xFF);
    }
  }
}

void TPDFImageDecoder::ApplySeparationToBitmap(TBitmap& bitmap) {
  if (!SeparationSpace) return;
  try {
    if (bitmap.PixelFormat() != TPixelFormat::pf24bit) bitmap.SetPixelFormat(TPixelFormat::pf24bit);
  } catch (const Exception&) {
    Failed = true;
    return;
  }
  int32_t table[256];
  // The 256 tints are evaluated once, index over 255, so byte 51 gives tint 0.2.
  for (int i = 0; i < 256; ++i) table[i] = TintToPacked(i / 255.0);
  PaintFromTable(bitmap, table);
}

void TPDFImageDecoder::PaintFromTable(TBitmap& bitmap, const int32_t (&Table)[256]) {
  for (int32_t y = 0; y < bitmap.Height(); ++y) {
    uint8_t* line = bitmap.ScanLine(y);
    for (int32_t x = 0; x < bitmap.Width(); ++x) {
      uint8_t* p = line + 3 * x;
      // Only the first (blue) byte of each pixel is read as the tint.
      const int32_t color = Table[p[0]];
      p[2] = static_cast<uint8_t>(color & 0xFF);
      p[1] = static_cast<uint8_t>((color >> 8) & 0xFF);
      p[0] = static_cast<uint8_t>((color >> 16) & 0xFF);
    }
  }
}

void TPDFImageDecoder::UnmultiplyMatte() {
  if (Matte.empty() || !Bitmap || !MaskBitmap || Bitmap->Width() != MaskBitmap->Width() ||
      Bitmap->Height() != MaskBitmap->Height() || Bitmap->Width() == 0)
    return;
  // Each Matte value is clamped to 0..1 and rounded to a byte, so 0.5 becomes 128.
  auto byte = [&](size_t i) { return static_cast<uint8_t>(std::lround(std::clamp(Matte[i], 0.0, 1.0) * 255)); };
  // A Matte of another space, or not of one value for each component of
  // the picture's, is left alone.
  int32_t packed;
  if (ColorSpace == "DeviceGray" && Matte.size() == 1)
    packed = byte(0) * 0x010101;
  else if (ColorSpace == "DeviceRGB" && Matte.size() == 3)
    packed = byte(0) | byte(1) << 8 | byte(2) << 16;
  else if (ColorSpace == "DeviceCMYK" && Matte.size() == 4)
    packed = CMYKToPacked(byte(0), byte(1), byte(2), byte(3));
  else
    return;
  // Clearing Matte makes a second call return at once, so the pixels are not unmultiplied twice.
  Matte.clear();
  const int matte[3] = {(packed >> 16) & 0xFF, (packed >> 8) & 0xFF, packed & 0xFF};  // blue, green, red
  if (Bitmap->PixelFormat() != TPixelFormat::pf24bit) Bitmap->SetPixelFormat(TPixelFormat::pf24bit);
  TBitmap maskCopy;
  const TBitmap* mask = MaskBitmap.get();
  // A mask of another format is converted on a copy, leaving MaskBitmap unchanged.
  if (mask->PixelFormat() != TPixelFormat::pf24bit) {
    maskCopy = *mask;
    maskCopy.SetPixelFormat(TPixelFormat::pf24bit);
    mask = &maskCopy;
  }
  const bool invert = InvertedDecode(MaskDecode);
  const size_t width = static_cast<size_t>(Bitmap->Width());
  for (int32_t y = 0; y < Bitmap->Height(); ++y) {
    uint8_t* row = Bitmap->ScanLine(y);
    const uint8_t* alphaRow = mask->ScanLine(y);
    for (size_t x = 0; x < width; ++x) {
      const int alpha = invert ? 255 - alphaRow[3 * x] : alphaRow[3 * x];
      // Alpha 0 would divide by zero, and alpha 255 leaves the pixel as it is.
      if (alpha == 0 || alpha == 255) continue;
      for (size_t c = 0; c < 3; ++c) {
        const int m = matte[c];
        // The value is divided away from the matte, rounded away from it. For matte 255, sample
        // 200 and alpha 128: (-55*255 - 64)/128 = -110, so v = 145, clamped to 0..255.
        const int v = m + ((row[3 * x + c] - m) * 255 + (row[3 * x + c] >= m ? alpha / 2 : -alpha / 2)) / alpha;
        row[3 * x + c] = static_cast<uint8_t>(std::clamp(v, 0, 255));
      }
    }
  }
}
