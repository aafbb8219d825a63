/*
 * Converts between the clipboard form objects and the clipboard's image, with a TBitmap in between
 * in both directions.
 */
#include "ClipboardFormats.h"

#include <QClipboard>
#include <QImage>

#include "BitmapImage.h"
#include "Graphics.h"

bool SetClipboardFormat(QClipboard& clipboard, uint16_t format, HANDLE data, HPALETTE palette) {
  TBitmap bitmap;
  try {
    bitmap.LoadFromClipboardFormat(format, data, palette);
  } catch (const EInvalidGraphic&) {
    return false;
  }
  clipboard.setImage(BitmapToImage(bitmap));
  return true;
}

bool GetClipboardFormat(const QClipboard& clipboard, uint16_t& format, HANDLE& data, HPALETTE& palette) {
  const QImage image = clipboard.image();
  if (image.isNull()) return false;
  ImageToBitmap(image).SaveToClipboardFormat(format, data, palette);
  return true;
}
