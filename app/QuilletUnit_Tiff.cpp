// TIFF files of crop pictures: RGB, 8 bits per sample, LZW with horizontal
// prediction, in strips of at most 256 KB.
#include <tiffio.h>

#include <memory>
#include <string>
#include <vector>

#include "Classes.h"
#include "Graphics.h"
#include "QuilletUnit.h"
#include "Rtl.h"

namespace {

// libtiff writes through the replacing file stream: the old file stays as it
// was until the picture is complete. The stream's errors are kept here,
// since nothing may be thrown through libtiff.
struct TTiffTarget {
  // Held by reference: the target must not outlive the stream, which WriteTiffFile keeps alive
  // until after TIFFClose.
  TReplacingFileStream& Stream;
  // The message of a stream error caught in a callback; empty while none has occurred.
  std::string Error;
};

// Read callback: returns the bytes the stream read, or -1 after storing the exception's message,
// since an exception must not unwind through libtiff's C code.
tmsize_t TiffRead(thandle_t handle, void* data, tmsize_t size) {
  auto* target = static_cast<TTiffTarget*>(handle);
  try {
    return static_cast<tmsize_t>(target->Stream.Read(data, size));
  } catch (const std::exception& e) {
    target->Error = e.what();
    return -1;
  }
}

// Write callback: like the read callback, but only the first error is kept, so a failure in a
// later write does not replace the reason the file first failed.
tmsize_t TiffWrite(thandle_t handle, void* data, tmsize_t size) {
  auto* target = static_cast<TTiffTarget*>(handle);
  try {
    return static_cast<tmsize_t>(target->Stream.Write(data, size));
  } catch (const std::exception& e) {
    if (target->Error.empty()) target->Error = e.what();
    return -1;
  }
}

// SEEK_SET and SEEK_CUR map to their own origins; any other whence is taken as from the end, and
// the stream's result is returned as the new offset.
toff_t TiffSeek(thandle_t handle, toff_t offset, int whence) {
  auto* target = static_cast<TTiffTarget*>(handle);
  const TSeekOrigin origin = whence == SEEK_SET   ? TSeekOrigin::soBeginning
                             : whence == SEEK_CUR ? TSeekOrigin::soCurrent
                                                  : TSeekOrigin::soEnd;
  return static_cast<toff_t>(target->Stream.Seek(static_cast<int64_t>(offset), origin));
}

// Closing does nothing here: the stream belongs to WriteTiffFile, which commits it after
// TIFFClose.
int TiffClose(thandle_t) { return 0; }

// The system's reason in a message of the file streams: what follows the
// file's name.
std::string Reason(const std::string& message) {
  // Everything after the first quote, period and blank is the reason; a message without that
  // sequence is returned whole.
  const size_t named = message.find("\". ");
  return named == std::string::npos ? message : message.substr(named + 3);
}

toff_t TiffSize(thandle_t handle) { return static_cast<toff_t>(static_cast<TTiffTarget*>(handle)->Stream.Size()); }

// Mapping is refused by returning 0, so libtiff reaches the file only through the read, write and
// seek callbacks; unmap has nothing to undo.
int TiffMap(thandle_t, void**, toff_t*) { return 0; }

void TiffUnmap(thandle_t, void*, toff_t) {}

}  // namespace

void TForm1::WriteTiffFile(const TBitmap& bitmap, const QString& fileName) {
  const TPixelFormat format = bitmap.PixelFormat();
  if (format != TPixelFormat::pf24bit && format != TPixelFormat::pf32bit) throw Exception("Not implemented");
  // The TIFF always gets three samples: a 32-bit pixel's fourth byte is passed over by the stride.
  const int bytesPerPixel = format == TPixelFormat::pf24bit ? 3 : 4;
  const int64_t width = bitmap.Width(), height = bitmap.Height();
  const std::string error = "Error creating '" + fileName.toStdString() + "'";
  // A file of no pixels is not a TIFF image.
  if (width <= 0 || height <= 0) throw Exception(error);

  // Strips stay within 262144 bytes of RGB: a width of 1000 gives 262144 / 3000 = 87 rows; a
  // picture less high is one strip; a row wider than 87381 pixels gives 0, raised to one row.
  int64_t rowsPerStrip = 262144 / (3 * width);
  if (height < rowsPerStrip) rowsPerStrip = height;
  else if (rowsPerStrip == 0) rowsPerStrip = 1;
  const int64_t rowBytes = width * 3;
  std::vector<uint8_t> strip(static_cast<size_t>(CheckedMul(rowsPerStrip, rowBytes)));

  std::unique_ptr<TReplacingFileStream> file;
  try {
    file = std::make_unique<TReplacingFileStream>(fileName.toStdU16String());
  } catch (const EStreamError& e) {
    throw Exception(error + ". " + Reason(e.what()));
  }
  // Its address is the handle libtiff passes to every callback.
  TTiffTarget target{*file, {}};
  TIFF* tif = TIFFClientOpen(fileName.toStdString().c_str(), "w", &target, TiffRead, TiffWrite, TiffSeek, TiffClose,
                             TiffSize, TiffMap, TiffUnmap);
  if (tif == nullptr) throw Exception(error);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height));
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  // Horizontal prediction stores each sample as its difference from the one to its left before LZW
  // compresses it.
  TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(rowsPerStrip));

  uint32_t s = 0;
  for (int64_t y = 0; y < height; y += rowsPerStrip, ++s) {
    // The last strip may be shorter: a height of 200 at 87 rows a strip gives strips of 87, 87 and
    // 26 rows.
    const int64_t n = std::min(rowsPerStrip, height - y);
    uint8_t* out = strip.data();
    for (int64_t r = 0; r < n; ++r) {
      // Bitmap rows hold blue, green, red; the bytes are written reversed as red, green, blue.
      const uint8_t* row = bitmap.ScanLine(static_cast<int32_t>(y + r));
      for (int64_t x = 0; x < width; ++x, row += bytesPerPixel) {
        *out++ = row[2];
        *out++ = row[1];
        *out++ = row[0];
      }
    }
    // The handle is closed before throwing; the stream's reason is added when a callback recorded
    // one.
    if (TIFFWriteEncodedStrip(tif, s, strip.data(), static_cast<tmsize_t>(n * rowBytes)) <= 0) {
      TIFFClose(tif);
      throw Exception(target.Error.empty() ? error : error + ". " + Reason(target.Error));
    }
  }
  // The directory is written as the file closes.
  TIFFClose(tif);
  // An error recorded while TIFFClose wrote the directory goes through the same handler as
  // Commit's; only a close without errors reaches Commit.
  try {
    if (!target.Error.empty()) throw EWriteError(target.Error);
    file->Commit();
  } catch (const EStreamError& e) {
    throw Exception(error + ". " + Reason(e.what()));
  }
}
