// Reads arbitrary bytes as a PNG file, in full and for chunk positions only,
// and turns what was read into a bitmap.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Classes.h"
#include "CorvanPDFLibraryPNG.h"
#include "Graphics.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  for (bool headerOnly : {false, true}) {
    TMemoryStream stream(input);
    TPNGReader reader;
    reader.HeaderOnly = headerOnly;
    reader.ReadFromStream(stream);
    if (!headerOnly) {
      auto bitmap = reader.ToBitmap();
      if (bitmap && (uint32_t(bitmap->Width()) != reader.Width || uint32_t(bitmap->Height()) != reader.Height))
        __builtin_trap();
    }
  }
  return 0;
}
