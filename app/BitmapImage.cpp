/*
 * Copies pixels between the engine's TBitmap and a Qt RGB888 QImage, one scan line at a time and
 * in both directions.
 */
#include "BitmapImage.h"

#include <cstring>

#include "Graphics.h"

QImage BitmapToImage(const TBitmap& bitmap) {
  QImage image(bitmap.Width(), bitmap.Height(), QImage::Format_RGB888);
  const TPixelFormat format = bitmap.PixelFormat();
  for (int32_t y = 0; y < bitmap.Height(); ++y) {
    uchar* out = image.scanLine(y);
    // The 24-bit and 32-bit rows hold blue, green, red, so the bytes are swapped. The 32-bit step
    // skips each pixel's fourth byte.
    if (format == TPixelFormat::pf24bit || format == TPixelFormat::pf32bit) {
      const int step = format == TPixelFormat::pf24bit ? 3 : 4;
      const uint8_t* in = bitmap.ScanLine(y);
      for (int32_t x = 0; x < bitmap.Width(); ++x, in += step, out += 3) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
      }
    } else {
      // Other formats go through Pixel, one pixel at a time, which gives the colour with the
      // palette resolved.
      for (int32_t x = 0; x < bitmap.Width(); ++x, out += 3) {
        const TRGBQuad c = bitmap.Pixel(x, y);
        out[0] = c.rgbRed;
        out[1] = c.rgbGreen;
        out[2] = c.rgbBlue;
      }
    }
  }
  return image;
}


TBitmap ImageToBitmap(const QImage& source) {
  // Converting first makes each source row three bytes of red, green and blue, whatever the input
  // format was.
  const QImage image = source.convertToFormat(QImage::Format_RGB888);
  TBitmap bitmap(image.width(), image.height(), TPixelFormat::pf24bit);
  for (int32_t y = 0; y < image.height(); ++y) {
    const uchar* in = image.constScanLine(y);
    uint8_t* out = bitmap.ScanLine(y);
    for (int32_t x = 0; x < image.width(); ++x, in += 3, out += 3) {
      out[0] = in[2];
      out[1] = in[1];
      out[2] = in[0];
    }
  }
  return bitmap;
}
