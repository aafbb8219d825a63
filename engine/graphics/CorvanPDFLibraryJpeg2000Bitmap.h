// TJpeg2000Bitmap: a bitmap that loads JPEG 2000 pictures (JP2 files and raw
// code streams) and saves itself as a JP2 file, through OpenJPEG.
//
// A palette (pclr and cmap boxes) is expanded into the channels it stands
// for; components are placed into the pixel bytes by the JP2 channel
// definition (cdef box), scaled to 8 bits from any precision and signedness,
// replicated where they are sub-sampled, and sYCC pictures are converted to
// RGB. The kinds jp2, j2k and jpc are registered with the picture registry.
#pragma once

#include <cstdint>

#include "Graphics.h"
#include "GraphicsRegistry.h"

class TPDFDecodeBudget;

CORVAN_DECLARE_EXCEPTION(EJpeg2000Error, EInvalidGraphic)

class TJpeg2000Bitmap : public TBitmap, public TGraphic {
public:
  // Largest number of components a picture may have.
  static constexpr uint32_t kMaxComponents = 16384;
  // Largest number of samples (components x width x height) a picture may
  // decode to; the codec holds four bytes for each. Tests may lower it.
  static inline int64_t SampleBudget = TBitmap::kMaxPixels;

  TJpeg2000Bitmap() = default;

  // Replaces the picture by the JPEG 2000 image at the stream's position;
  // the stream is left right after the bytes the image occupies.
  void LoadFromStream(TStream& stream) override;
  // Writes the picture as a JP2 file at the stream's position.
  void SaveToStream(TStream& stream) override;

  bool GetEmpty() override { return Empty(); }
  int32_t GetWidth() override { return Width(); }
  int32_t GetHeight() override { return Height(); }
  void AssignTo(TBitmap& target) override { target = static_cast<const TBitmap&>(*this); }
  // As a picture it is the bitmap itself: drawn, sized and handed to the
  // clipboard as one.
  void Draw(TCanvas& canvas, const TRect& rect) override;
  void SetWidth(int32_t width) override { TBitmap::SetWidth(width); }
  void SetHeight(int32_t height) override { TBitmap::SetHeight(height); }
  void SaveToClipboardFormat(uint16_t& format, HANDLE& data, HPALETTE& palette) override {
    TBitmap::SaveToClipboardFormat(format, data, palette);
  }
  void LoadFromClipboardFormat(uint16_t format, HANDLE data, HPALETTE palette) override {
    TBitmap::LoadFromClipboardFormat(format, data, palette);
  }

  // Before loading: the factor (1, 2, 4 or 8) the picture may be decoded
  // smaller by, leaving out the highest resolution levels; after loading:
  // the factor it was decoded smaller by (less where the code stream has
  // fewer levels to spare).
  int32_t Reduction = 1;
  bool Lossless = false;
  uint8_t Quality = 80;
  // A JP2 file with a palette (pclr and cmap boxes) loads as the colours
  // its palette gives; off, it loads as the palette indexes themselves.
  bool ApplyPalette = true;
  // Where loading pays for the tiles the codec sets up and the samples of
  // each tile it decodes (not owned); a spent budget stops the loading with
  // EDecodeBudgetSpent. None by default.
  TPDFDecodeBudget* Budget = nullptr;

protected:
  const char* ClassName() const override { return "TJpeg2000Bitmap"; }
};

// The compression ratio asked of the single quality layer when saving a
// picture of width x height pixels with n components; 0 for lossless.
float Jpeg2000CompressionRate(int32_t width, int32_t height, int32_t n, uint8_t quality, bool lossless);
