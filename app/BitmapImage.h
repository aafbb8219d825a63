// Bitmaps of the engine's kind and Qt's images, both ways.
#pragma once

#include <QImage>

class TBitmap;

// An RGB image of the bitmap's pixels (palettes resolved).
QImage BitmapToImage(const TBitmap& bitmap);
// A 24-bit bitmap of the image's pixels.
TBitmap ImageToBitmap(const QImage& image);
