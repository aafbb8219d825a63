// Fuzzes the JBIG2 decoder: the first byte chooses how much of the rest is
// global data.
#include <cstddef>
#include <cstdint>

#include "CorvanPDFLibraryJBIG2.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  TJBIG2BitmapFactory::PixelBudget = int64_t(1) << 18;  // keeps one input well inside the time-out
  const size_t split = size > 1 ? (size_t(data[0]) * (size - 1)) / 256 : 0;
  TJBIG2ByteArray globals(data + 1, data + 1 + split), page(data + 1 + split, data + size);
  try {
    TOPLJBIG2Decoder d;
    d.DecodeWithGlobals(page, globals);
  } catch (const Exception&) {
  }
  return 0;
}
