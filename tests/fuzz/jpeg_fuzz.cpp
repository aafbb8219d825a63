// Reads arbitrary bytes as JPEG data and decodes them, in colour, as
// 8-bit palette pictures and inverted.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Classes.h"
#include "CorvanPDFLibraryJPEG.h"
#include "Graphics.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TPDFJPEGImage::PixelBudget = int64_t{1} << 22;  // keeps one input well inside the time-out
  const std::string input(reinterpret_cast<const char*>(data), size);
  for (uint8_t pixelFormat : {0, 1}) {
    try {
      TMemoryStream stream(input);
      TPDFJPEGImage image;
      image.PixelFormat = pixelFormat;
      image.LoadFromStream(stream);
      const TBitmap& bitmap = pixelFormat ? image.GetDecodedBitmap() : (image.DecodeInverted(), image.GetDecodedBitmap());
      if (bitmap.Width() != image.Data().Width || bitmap.Height() != image.Data().Height) __builtin_trap();
    } catch (const Exception&) {
    }
  }
  return 0;
}
