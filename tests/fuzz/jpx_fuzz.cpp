// Reads arbitrary bytes as a JPEG 2000 file (JP2 or code stream).
#include <cstddef>
#include <cstdint>
#include <string>

#include "Classes.h"
#include "CorvanPDFLibraryJpeg2000Bitmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TJpeg2000Bitmap::SampleBudget = int64_t{1} << 22;  // keeps one input well inside the time-out
  TMemoryStream stream(std::string(reinterpret_cast<const char*>(data), size));
  TJpeg2000Bitmap bitmap;
  try {
    bitmap.LoadFromStream(stream);
    if (stream.Position() > stream.Size()) __builtin_trap();
  } catch (const Exception&) {
    if (stream.Position() != 0) __builtin_trap();
  }
  return 0;
}
