// TIFF containers: a minimal one-strip TIFF file around already coded data
// (CCITT Group 3 or 4, or LZW), written without touching the data; and
// bitmaps saved as TIFF files (colour, or one bit with Group 4 coding)
// through GDI+.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TBitmap;
class TMemoryStream;
class TStream;
struct TGDIPlusSettings;

// One directory entry; Count is always 1 here. A SHORT keeps its value in
// the low 16 bits of Value, a RATIONAL the file offset of its two LONGs.
struct TTIFFEntry {
  uint16_t Tag = 0;
  uint16_t FieldType = 0;
  uint32_t Count = 0;
  uint32_t Value = 0;
};

class TPDFTIFFMaker {
public:
  TPDFTIFFMaker() = default;

  // Writes the file into Stream from position 0, whatever Stream held; the
  // position afterwards is the end of the directory.
  void Write(TMemoryStream& Stream);

  std::string Data;        // the strip, written unchanged
  int32_t Columns = 0;     // ImageWidth
  int32_t Rows = 0;        // ImageLength and RowsPerStrip
  uint8_t Kind = 0;        // 1 Group 4, 3 LZW, 4 Group 3 1-D, 5 Group 3 2-D
  bool BlackIsZero = false;
  std::vector<TTIFFEntry> Entries;  // rebuilt by each Write
  int32_t XResolution = 96;
  int32_t YResolution = 96;
  bool EncodedByteAlign = false;
};

// Rows div 8 + 1 bytes of 255: as Group 4 data, Rows white rows.
std::string BlankGroup4Strip(int32_t Rows);

// Appends the bitmap to Stream as a TIFF file made by GDI+'s TIFF encoder
// (8-bit RGB samples, LZW with the horizontal predictor), at DPI dots per
// inch when DPI > 0, else at the resolution GDI+ gives a bitmap without one.
// GDI+ is loaded and started as Settings say. Raises EWriteError, leaving
// Stream as it was, when the bitmap is empty, when GDI+ cannot be started,
// has no TIFF encoder or fails to encode; ERangeError for a DPI too large
// for the file. The bitmap is only read.
void WriteBitmapAsTIFF(const TBitmap& Bitmap, TStream& Stream, const TGDIPlusSettings& Settings, double DPI);

// The same as a one-bit TIFF file coded with CCITT Group 4. When
// Settings.MonochromeThreshold is 1 or more, pixels of a 24-bit bitmap whose
// three colour bytes sum to less than three times the threshold are taken as
// black; the caller's bitmap keeps its pixels (a copy is darkened).
void WriteBitmapAsMonochromeTIFF(const TBitmap& Bitmap, TStream& Stream, const TGDIPlusSettings& Settings,
                                 double DPI);
