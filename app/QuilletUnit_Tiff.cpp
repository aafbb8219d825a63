// TIFF files of crop pictures: RGB, 8 bits per sample, LZW with horizontal
// prediction, in strips of at most 256 KB.
#include <tiffio.h>

#include <QFile>
#include <vector>

#include "Graphics.h"
#include "QuilletUnit.h"
#include "Rtl.h"

void TForm1::WriteTiffFile(const TBitmap& bitmap, const QString& fileName) {
  const TPixelFormat format = bitmap.PixelFormat();
  if (format != TPixelFormat::pf24bit && format != TPixelFormat::pf32bit) throw Exception("Not implemented");
  const int bytesPerPixel = format == TPixelFormat::pf24bit ? 3 : 4;
  const int64_t width = bitmap.Width(), height = bitmap.Height();
  const std::string error = "Error creating '" + fileName.toStdString() + "'";
  // A file of no pixels is not a TIFF image.
  if (width <= 0 || height <= 0) throw Exception(error);

  int64_t rowsPerStrip = 262144 / (3 * width);
  if (height < rowsPerStrip) rowsPerStrip = height;
  else if (rowsPerStrip == 0) rowsPerStrip = 1;
  const int64_t rowBytes = width * 3;
  std::vector<uint8_t> strip(static_cast<size_t>(CheckedMul(rowsPerStrip, rowBytes)));

  TIFF* tif = TIFFOpen(QFile::encodeName(fileName).constData(), "w");
  if (tif == nullptr) throw Exception(error);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height));
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(rowsPerStrip));

  uint32_t s = 0;
  for (int64_t y = 0; y < height; y += rowsPerStrip, ++s) {
    const int64_t n = std::min(rowsPerStrip, height - y);
    uint8_t* out = strip.data();
    for (int64_t r = 0; r < n; ++r) {
      const uint8_t* row = bitmap.ScanLine(static_cast<int32_t>(y + r));
      for (int64_t x = 0; x < width; ++x, row += bytesPerPixel) {
        *out++ = row[2];
        *out++ = row[1];
        *out++ = row[0];
      }
    }
    if (TIFFWriteEncodedStrip(tif, s, strip.data(), static_cast<tmsize_t>(n * rowBytes)) <= 0) {
      TIFFClose(tif);
      throw Exception(error);
    }
  }
  TIFFClose(tif);
}
