// Fuzzes inline images: the input is content text read from its start as
// the bytes after BI; images that are found are loaded into a decoder (up to
// a million pixels, to keep each run short).
#include <cstddef>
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
  const std::string content(reinterpret_cast<const char*>(data), size);
  TPDFStructure store;
  TPDFObject* resources = store.ParseText(
      "<< /ColorSpace << /CS0 [/Indexed /DeviceRGB 1 <FF000000FF00>] /CS1 [/CalRGB << >>] "
      "/CS2 [/Indexed /DeviceCMYK 300 (ab)] >> >>");
  int32_t position = 1;
  for (int images = 0; images < 4; ++images) {
    TPDFInlineImage info;
    const int32_t before = position;
    if (!ParseInlineImage(content, position, info, {}, resources)) break;
    if (int64_t{info.Width} * info.Height <= (int64_t{1} << 20)) {
      try {
        TPDFImageDecoder decoder;
        decoder.LoadInlineImage(info, &store);
      } catch (const Exception&) {
      }
    }
    if (position <= before) break;
  }
  return 0;
}
