/*
 * Writes TIFF files in two ways. TPDFTIFFMaker wraps an already-coded single strip in a
 * little-endian TIFF. The other functions save a bitmap as BMP bytes in memory and have a private
 * GDI+ backend transcode them, adding the result to the caller's stream.
 */
#include "CorvanPDFLibraryTIFF.h"

#include <cmath>
#include <limits>

#include "Canvas.h"
#include "Classes.h"
#include "CorvanPDFLibraryGDIPlus.h"
#include "CorvanPDFLibraryPigmora.h"
#include "Graphics.h"
#include "Rtl.h"

namespace {

constexpr uint16_t kShort = 3, kLong = 4, kRational = 5;
// The strip always starts at byte 128, which leaves room for the 8-byte header that is written
// last.
constexpr int64_t kStripOffset = 128;

// Rounds up to a multiple of 32: 140 gives 160, and 160 stays 160.
int64_t RoundUp32(int64_t value) { return (value + 31) / 32 * 32; }

void WriteU16(TMemoryStream& stream, uint16_t value) {
  uint8_t b[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
  stream.WriteBuffer(b, 2);
}

void WriteU32(TMemoryStream& stream, uint32_t value) {
  uint8_t b[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
                  static_cast<uint8_t>(value >> 24)};
  stream.WriteBuffer(b, 4);
}

void WriteZeros(TMemoryStream& stream, int64_t count) {
  static const char zeros[128] = {};
  while (count > 0) {
    int64_t n = count < 128 ? count : 128;
    stream.WriteBuffer(zeros, n);
    count -= n;
  }
}

}  // namespace

// Lays out zeros up to 128, then the strip padded to 32 bytes, then any resolution rationals, then
// the directory. Entries are cleared first so that repeated calls do not add up, and they are
// added in rising tag order, as a TIFF directory needs.
void TPDFTIFFMaker::Write(TMemoryStream& Stream) {
  const int64_t length = static_cast<int64_t>(Data.size());
  // Every offset in the file is a 32-bit number.
  if (length > int64_t{std::numeric_limits<uint32_t>::max()} - 512)
    throw EWriteError("Strip too large for a TIFF file");
  auto add = [this](uint16_t tag, uint16_t type, uint32_t value) { Entries.push_back(TTIFFEntry{tag, type, 1, value}); };

  Entries.clear();
  add(256, kLong, static_cast<uint32_t>(Columns));
  add(257, kLong, static_cast<uint32_t>(Rows));
  add(258, kShort, 1);
  // Kinds other than 1, 3, 4 and 5 write no entry for tag 259.
  switch (Kind) {
    case 1: add(259, kShort, 4); break;
    case 3: add(259, kShort, 5); break;
    case 4:
    case 5: add(259, kShort, 3); break;
    default: break;
  }
  add(262, kShort, BlackIsZero ? 1 : 0);
  add(266, kShort, 1);

  // A fresh file: header space, then the strip.
  Stream.Clear();
  WriteZeros(Stream, kStripOffset);
  Stream.WriteBuffer(Data.data(), length);
  // A 100-byte strip ends at 228 and is padded with 28 zeros to 256.
  int64_t dataEnd = RoundUp32(kStripOffset + length);
  WriteZeros(Stream, dataEnd - Stream.Position());

  add(273, kLong, static_cast<uint32_t>(kStripOffset));
  add(277, kShort, 1);
  add(278, kLong, static_cast<uint32_t>(Rows));
  add(279, kLong, static_cast<uint32_t>(length));

  const bool resolution = XResolution > 0 && YResolution > 0;
  if (resolution) {
    // Each resolution is stored as the rational value/1 in 8 bytes at dataEnd, and the entry holds
    // that offset: from 256, X goes at 256, Y at 264, and dataEnd becomes 272.
    for (auto [tag, value] : {std::pair<uint16_t, int32_t>{282, XResolution}, {283, YResolution}}) {
      Stream.SetPosition(dataEnd);
      WriteU32(Stream, static_cast<uint32_t>(value));
      WriteU32(Stream, 1);
      add(tag, kRational, static_cast<uint32_t>(dataEnd));
      dataEnd += 8;
    }
  }
  if (Kind == 4 || Kind == 5) add(292, kLong, (Kind == 5 ? 1u : 0u) | (EncodedByteAlign ? 4u : 0u));
  if (Kind == 1) add(293, kLong, 0);
  if (resolution) add(296, kShort, 2);

  // The directory starts at least 32 bytes past the data, on a 32-byte boundary: 272 gives 320.
  const int64_t directory = RoundUp32(dataEnd + 32);
  WriteZeros(Stream, directory - Stream.Position());

  // The header comes last because the directory offset is only known now.
  Stream.SetPosition(0);
  Stream.WriteBuffer("II", 2);
  WriteU16(Stream, 42);
  WriteU32(Stream, static_cast<uint32_t>(directory));

  Stream.SetPosition(directory);
  WriteU16(Stream, static_cast<uint16_t>(Entries.size()));
  for (const TTIFFEntry& e : Entries) {
    WriteU16(Stream, e.Tag);
    WriteU16(Stream, e.FieldType);
    WriteU32(Stream, e.Count);
    // A SHORT sits in the first two bytes of the field.
    WriteU32(Stream, e.Value);
  }
  // A next-directory offset of zero: the file has a single directory.
  WriteU32(Stream, 0);
}

std::string BlankGroup4Strip(int32_t Rows) {
  // One 0xFF byte per 8 rows plus one, so 20 rows give 3 bytes; Rows of -8 or less give an empty
  // strip.
  const int32_t count = Rows / 8 + 1;
  return count > 0 ? std::string(static_cast<size_t>(count), '\xFF') : std::string();
}

namespace {

// Byte offsets of the horizontal and vertical pixels-per-metre fields in a
// BMP file (BITMAPFILEHEADER, then BITMAPINFOHEADER).
constexpr int64_t kBmpPixelsPerMetreX = 38;
constexpr int64_t kBmpPixelsPerMetreY = 42;

// The bitmap as a BMP file, rewound; with DPI > 0 its pixels-per-metre
// fields say trunc(DPI x 1000 / 25.4).
void SaveBitmapFile(const TBitmap& bitmap, double dpi, TMemoryStream& bmp) {
  if (bitmap.Empty()) throw EWriteError("An empty bitmap cannot be written as a TIFF file");
  bitmap.SaveToStream(bmp);
  if (dpi > 0) {
    // For example, 300 DPI gives 300000 / 25.4 = 11811.02, stored as 11811.
    const double perMetre = std::trunc(dpi * 1000 / 25.4);
    // Written as a negated comparison, so a NaN result is rejected as well.
    if (!(perMetre <= std::numeric_limits<int32_t>::max()))
      throw ERangeError("Resolution out of range for a TIFF file");
    const uint32_t value = static_cast<uint32_t>(perMetre);
    for (int64_t offset : {kBmpPixelsPerMetreX, kBmpPixelsPerMetreY}) {
      bmp.SetPosition(offset);
      uint8_t b[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                      static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
      bmp.WriteBuffer(b, 4);
    }
  }
  bmp.SetPosition(0);
}

// A private painting backend with GDI+ started as the settings say. It
// draws nothing: it is started on a canvas of its own, so that any bitmap,
// of any pixel format, can be coded without being touched.
class TTIFFCoder {
public:
  // Throws unless GDI+ actually started and offers a TIFF encoder, so callers never transcode with
  // an empty CLSID.
  explicit TTIFFCoder(const TGDIPlusSettings& settings) {
    Backend.StartGDIPlus(&Canvas, settings);
    if (Backend.Mode != TPDFPigmora::kModeGDIPlus || !Backend.GDIPlus)
      throw EWriteError("GDI+ is not available to write the TIFF file");
    if (!Backend.GDIPlus->GetEncoderClsid(u"image/tiff", TIFFEncoder))
      throw EWriteError("GDI+ has no TIFF encoder");
  }

  TBitmap Scratch{1, 1, TPixelFormat::pf32bit};
  TBitmapCanvas Canvas{Scratch};
  TPDFPigmora Backend;
  CLSID TIFFEncoder{};
};

// Appends what the encoder wrote to the caller's stream; nothing written
// counts as a failure.
void AppendEncoded(bool encoded, TMemoryStream& file, TStream& stream) {
  if (!encoded || file.Size() == 0) throw EWriteError("GDI+ could not encode the bitmap as a TIFF file");
  file.SetPosition(0);
  stream.CopyFrom(file, file.Size());
}

}  // namespace

void WriteBitmapAsTIFF(const TBitmap& Bitmap, TStream& Stream, const TGDIPlusSettings& Settings, double DPI) {
  TMemoryStream bmp;
  SaveBitmapFile(Bitmap, DPI, bmp);
  // The coder is built after the BMP, so an empty bitmap fails before GDI+ starts.
  TTIFFCoder coder(Settings);
  TMemoryStream file;
  const bool encoded = coder.Backend.TranscodeImage(bmp, file, coder.TIFFEncoder);
  AppendEncoded(encoded, file, Stream);
}

void WriteBitmapAsMonochromeTIFF(const TBitmap& Bitmap, TStream& Stream, const TGDIPlusSettings& Settings,
                                 double DPI) {
  const int32_t threshold = Settings.MonochromeThreshold;
  TMemoryStream bmp;
  // Only 24-bit bitmaps with a threshold of 1 or more are darkened. A pixel whose channel sum is
  // below 3 x threshold becomes black, and the others are left as they are: at threshold 100,
  // (90,100,100) sums to 290, which is below 300, so it turns black.
  if (threshold >= 1 && Bitmap.PixelFormat() == TPixelFormat::pf24bit) {
    // Darkened on a copy: the caller's bitmap keeps its pixels.
    TBitmap darkened = Bitmap;
    // 64-bit, so a large threshold cannot overflow the product or the channel sums.
    const int64_t limit = int64_t{3} * threshold;
    for (int32_t y = 0; y < darkened.Height(); ++y) {
      uint8_t* px = darkened.ScanLine(y);
      for (int32_t x = 0; x < darkened.Width(); ++x, px += 3)
        if (int64_t{px[0]} + px[1] + px[2] < limit) px[0] = px[1] = px[2] = 0;
    }
    SaveBitmapFile(darkened, DPI, bmp);
  } else {
    SaveBitmapFile(Bitmap, DPI, bmp);
  }
  TTIFFCoder coder(Settings);
  TMemoryStream file;
  const bool encoded = coder.Backend.EncodeMonochromeTIFF(bmp, file);
  AppendEncoded(encoded, file, Stream);
}
