// The Type 3 rasterizer's glyph procedure reader on hostile procedure text:
// the input is the procedure of one glyph, drawn twice (the second time
// through the inline-image cache).
#include <cstdint>
#include <map>
#include <string>

#include "CorvanPDFLibraryFontRasterizer.h"
#include "CorvanPDFLibraryStructure.h"
#include "Rtl.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::KeepDecodingSmall();
  TPDFStructure store;
  TPDFObject* proc = store.NewStream(std::string(reinterpret_cast<const char*>(data), size), false);
  store.OnLookup = [proc](TPDFIndRef*, int32_t number, int32_t, TPDFObject*& obj) {
    obj = number == 1 ? proc : nullptr;
  };
  auto* font = dynamic_cast<TPDFDictionary*>(store.ParseText("<< /FontMatrix [0.001 0 0 0.001 0 0] /CharProcs << /g 1 0 R >> >>"));
  if (!font) return 0;
  TPDFType3Rasterizer r;
  r.LoadFont(font);
  fuzzsupport::NullCanvas canvas;
  for (int round = 0; round < 2; ++round) {
    double x = 0, y = 0;
    try {
      r.DrawGlyph(x, y, 0, "g", TPDFMatrix{1, 0, 0, 1, 0, 0}, canvas);
    } catch (const Exception&) {
      // Numbers too large for a double raise, as the number reader does.
    }
  }
  return 0;
}
