// Pictures in their clipboard form (a CF_BITMAP bitmap object with its
// palette object, as TBitmap and the picture classes hand themselves over)
// on the system clipboard, where Qt keeps them as images.
#pragma once

#include <cstdint>

#include "WinTypes.h"

class QClipboard;

// Puts the form's bitmap on the clipboard as an image, its palette resolved
// (a palette object given replaces the bitmap's own entries). Any other
// form leaves the clipboard alone and gives false.
bool SetClipboardFormat(QClipboard& clipboard, uint16_t format, HANDLE data, HPALETTE palette);
// The clipboard's image in clipboard form: CF_BITMAP with a new 24-bit
// bitmap object and no palette, which the caller frees with DeleteObject.
// False, with nothing made, when the clipboard holds no image.
bool GetClipboardFormat(const QClipboard& clipboard, uint16_t& format, HANDLE& data, HPALETTE& palette);
