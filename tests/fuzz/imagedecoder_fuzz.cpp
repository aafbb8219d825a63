// Fuzzes the image dictionary path: the input is an image dictionary text,
// a line "stream", then the stream data. Object 1 0 R resolves to a second
// stream made of the same dictionary (for SMask, Mask, ICCBased and lookup
// references). DrawnW and DrawnH give the size the picture is drawn at.
// Images beyond a million pixels are passed over to keep each
// run short; larger sizes are covered by the unit tests.
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <string>

#include "CorvanPDFLibraryFlate.h"
#include "CorvanPDFLibraryImageDecoder.h"
#include "CorvanPDFLibraryStructure.h"
#include "Rtl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const size_t limit = SetDecodeOutputLimit(size_t{4} << 20);
  static const int64_t pixels = SetImageDecoderMaxPixels(int64_t{1} << 22);
  (void)limit;
  (void)pixels;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find("stream\n");
  const std::string dictText = input.substr(0, split);
  const std::string streamData = split == std::string::npos ? std::string() : input.substr(split + 7);

  TPDFStructure store;
  auto* dict = dynamic_cast<TPDFDictionary*>(store.ParseText(dictText));
  if (!dict) return 0;
  auto* image = static_cast<TPDFStream*>(store.AddObject(TPDFStream::CreateWithData(&store, dict, streamData)));
  auto* dict2 = dynamic_cast<TPDFDictionary*>(store.ParseText(dictText));
  auto* other = static_cast<TPDFStream*>(store.AddObject(TPDFStream::CreateWithData(&store, dict2, streamData)));
  other->SetIndirect(1, 0);
  store.OnLookup = [other](TPDFIndRef*, int32_t number, int32_t, TPDFObject*& obj) {
    obj = number == 1 ? other : nullptr;
  };
  // A missing or zero side counts as one pixel: the other side alone can
  // still make a large image.
  const auto side = [](TPDFDictionary* d, const char* key) {
    return std::max<int64_t>(std::llabs(int64_t{d->IntegerValue(key, 0)}), 1);
  };
  const int64_t w = side(dict, "Width"), h = side(dict, "Height");
  const int64_t w2 = side(dict2, "Width"), h2 = side(dict2, "Height");
  if (w * h > (int64_t{1} << 20) || w2 * h2 > (int64_t{1} << 20)) return 0;
  try {
    TPDFImageDecoder decoder;
    // The dictionary's DrawnW and DrawnH (not image keys) give the drawn
    // size, so that decoding at a reduced size is reached too.
    decoder.DrawnWidth = dict->IntegerValue("DrawnW", 0);
    decoder.DrawnHeight = dict->IntegerValue("DrawnH", 0);
    decoder.LoadImageObject(image);
  } catch (const Exception&) {
  }
  return 0;
}
