// TPDFJPEGImage: the engine's JPEG picture over libjpeg. It holds compressed
// JPEG bytes (shared between copies), decodes them on first use into a
// bitmap and compresses a bitmap with a chosen quality and resolution.
// Four-component (CMYK and YCCK) data is converted to RGB through a colour
// manager, the samples taken as Adobe applications store them (inverted) or,
// after DecodeInverted, as they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "GraphicsRegistry.h"

class TBitmap;
class TMemoryStream;
class TStream;
class TPDFColorManager;
class TPDFDecodeBudget;

// The compressed bytes, shared by reference between pictures.
class TJPEGData {
public:
  TJPEGData();
  ~TJPEGData();
  std::unique_ptr<TMemoryStream> Data;  // nullptr when there are none
  int32_t Height = 0;
  int32_t Width = 0;
  bool GrayScale = false;
};

// Defaults read by every new picture.
struct TJPEGDefaults {
  uint8_t PixelFormat = 0;  // 0: 24 bits, 1: 8 bits with a palette
  uint8_t Quality = 90;
  int32_t DPI = 96;
  bool Smoothing = true;
};
TJPEGDefaults& JPEGDefaults();
// Chooses 8-bit decoding by default for a screen of at most 8 bits per pixel
// (bits per pixel times planes).
void InitJPEGDefaults(int screenBitsPerPixel);

// Decodes JPEG bytes of Width x Height samples straight into a 24-bit bitmap
// made smaller by Denominator (1, 2, 4 or 8; sides rounded up), with the
// colours the platform's image decoder gives them: gray and RGB as they
// are, or through an embedded RGB profile to sRGB as that decoder takes
// them (before RowFilter), four components through the plain product of ink
// and black (complemented first unless an Adobe marker says the samples are
// stored inverted). False, with Bitmap unchanged, for data it leaves to that
// decoder: four components with an embedded profile, another size than
// Width x Height, a colour layout other than those, or data the library
// rejects. With Wide, the bitmap comes with its rows widened (see
// TBitmap::WidenRows), as drawing takes them. RowFilter, when given, is run
// over each row as soon as it is decoded, with the row and its width in
// pixels (blue, green, red, and with Wide a fourth byte 255 to keep); it
// must not throw. With RowSink, each row (blue, green, red, and with Wide
// the fourth byte) goes there once filtered instead of into a bitmap, and
// Bitmap is left alone. An embedded profile that the platform's decoder
// would not apply (a grey one on grey data) does not hold the decoding
// back, and with ProfileIgnored none does: the caller takes the samples as
// they are (a soft mask's levels). Each row is paid for from Budget, when
// given, as the samples of the picture's own rows it stands for, and each
// scan of a progressive file after the first as the samples it covers; the
// decoding stops, false, once the budget is spent.
// How many colours of ink samples have been worked out through embedded CMYK
// profiles in the process, each a lcms2 evaluation (for tests that bound
// that work).
int64_t InkColoursThroughProfiles();

bool DecodeJPEGForDrawing(std::string_view Data, int32_t Width, int32_t Height, int32_t Denominator,
                          TBitmap& Bitmap, const std::function<void(uint8_t*, size_t)>& RowFilter = {},
                          bool Wide = false, const std::function<void(const uint8_t*)>& RowSink = {},
                          bool ProfileIgnored = false, TPDFDecodeBudget* Budget = nullptr);

class TPDFJPEGImage : public TGraphic {
public:
  // Largest picture decoded, in pixels; larger ones raise EOutOfMemory.
  static constexpr int64_t kMaxPixels = int64_t{1} << 28;
  // The limit in force, kMaxPixels unless a test lowers it.
  static inline int64_t PixelBudget = kMaxPixels;
  // Most scans a progressive file may have.
  static constexpr int kMaxScans = 1000;

  TPDFJPEGImage();
  ~TPDFJPEGImage() override;

  void Assign(const TGraphic& source) override;
  void Assign(const TBitmap& source) { AssignBitmap(source); }
  void AssignBitmap(const TBitmap& bitmap);
  void AssignTo(TBitmap& target) override;
  bool Equals(TGraphic& graphic) override;
  // Stretches the decoded picture into rect.
  void Draw(TCanvas& canvas, const TRect& rect) override;
  // The decoded picture's clipboard form.
  void SaveToClipboardFormat(uint16_t& format, HANDLE& data, HPALETTE& palette) override;
  // Takes the picture from a clipboard bitmap, as Assign with a bitmap does:
  // the JPEG bytes are dropped and compressed again when next saved. A
  // format that is not a bitmap raises and leaves the picture as it was.
  void LoadFromClipboardFormat(uint16_t format, HANDLE data, HPALETTE palette) override;
  // The size comes from the JPEG data or the picture: setting it does
  // nothing.
  void SetWidth(int32_t) override {}
  void SetHeight(int32_t) override {}
  bool GetEmpty() override;
  int32_t GetWidth() override;
  int32_t GetHeight() override;
  void LoadFromStream(TStream& stream) override;
  void SaveToStream(TStream& stream) override;
  void ReadData(TStream& stream) override;
  void WriteData(TStream& stream) override;

  void ReadJPEGData(int64_t size, TStream& stream);
  // The decoded picture, decoded on first use and kept.
  TBitmap& GetDecodedBitmap();
  // Writes the decoded picture as a BMP file.
  void SaveAsBitmapStream(TMemoryStream& stream);
  // Hands the decoded picture over (decoding it first if need be); the next
  // use decodes again.
  std::unique_ptr<TBitmap> TakeDecodedBitmap();
  // Converts CMYK with the caller's manager, which must outlive the picture;
  // nullptr is ignored.
  void SetColorManager(TPDFColorManager* manager);
  TPDFColorManager* ColorManager() const { return colorManager_; }
  // Decodes again with four-component samples taken as they are.
  void DecodeInverted();
  void EnsureEncoded();
  void EncodeBitmap();
  void ResetData();
  void ResetBitmap();

  const TJPEGData& Data() const { return *data_; }
  bool HasBitmap() const { return bitmap_ != nullptr; }
  bool Inverted() const { return inverted_; }

  bool Smoothing = true;
  uint8_t PixelFormat = 0;
  uint8_t Quality = 90;
  int32_t DPI = 96;
  bool ProgressiveEncoding = false;
  // Decodes 1/ScaleDenominator of each side (1, 2, 4 or 8; rounded up).
  int32_t ScaleDenominator = 1;
  // Where decoding pays for its rows and scans, as DecodeJPEGForDrawing
  // pays; a spent budget raises EDecodeBudgetSpent. None by default.
  TPDFDecodeBudget* Budget = nullptr;

  // For the library's progress routine.
  void ReportProgress(TProgressStage stage, uint8_t percent, bool redrawNow, const TRect& rect) {
    Progress(stage, percent, redrawNow, rect, std::string());
  }

protected:
  const char* ClassName() const override { return "TPDFJPEGImage"; }

private:
  bool HasJPEGBytes() const;
  void ConvertCMYKRows(TBitmap& bitmap, bool inverted);

  std::shared_ptr<TJPEGData> data_;
  std::unique_ptr<TBitmap> bitmap_;
  bool inverted_ = false;
  TPDFColorManager* colorManager_ = nullptr;
  bool externalManager_ = false;
};
