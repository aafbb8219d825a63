// CFF programs and OpenType fonts with CFF outlines: loading, then every
// glyph's Type 2 command list and outline.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Classes.h"
#include "CorvanPDFLibraryType1.h"
#include "Rtl.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  // Inputs over 400000 bytes are skipped.
  if (size > 400000) return 0;
  TPDFType1Decoder decoder;
  TMemoryStream stream(std::string(reinterpret_cast<const char*>(bytes), size));
  // The load's result is ignored, and glyphs are drawn whatever loaded.
  decoder.LoadCFF(stream);
  fuzzsupport::NullCanvas canvas;
  // A small scale with an offset sends outlines through a transform that is not the identity.
  const TPDFMatrix m{0.01, 0, 0, 0.01, 1, 2};
  // At most the first 64 named glyphs are drawn.
  const size_t count = std::min<size_t>(decoder.CharStringNames.size(), 64);
  std::vector<std::string> keys(decoder.CharStringNames.begin(),
                                decoder.CharStringNames.begin() + static_cast<std::ptrdiff_t>(count));
  // GID keys address glyphs by index, so they are tried even when no names were read.
  keys.push_back("GID:1");
  keys.push_back("GID:2");
  for (const std::string& key : keys) {
    double x = 0, y = 0;
    try {
      // Only EConvertError is caught; any other exception reaches the fuzzer.
      decoder.DrawGlyph(x, y, 0, key, m, canvas);
    } catch (const EConvertError&) {
    }
  }
  return 0;
}
