// Fuzzes the content-stream interpreter: the input is a page's content
// stream, interpreted with resources that name colour spaces, graphics
// states and fonts, onto a backend that only counts what it is asked to
// paint. The first byte picks the output kind (canvas, EPS or text). Inline
// images are left to their own harness: "BI" is taken out of the input.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::KeepDecodingSmall();
  if (size == 0) return 0;
  const uint8_t kinds[] = {0, 3, 5};
  const uint8_t kind = kinds[data[0] % 3];
  const std::string content = fuzzsupport::ContentWithoutInlineImages(data, size);

  TPDFStructure store;
  auto* resources = static_cast<TPDFDictionary*>(store.ParseText(
      "<< /ColorSpace << /Sep [/Separation /Spot /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] "
      "/C1 [0 1 0 0] /N 1 >>] /Idx [/Indexed /DeviceRGB 1 <FF000000FF00>] /Lab [/Lab << /WhitePoint [0.95 1 1.09] >>] "
      "/DN [/DeviceN [/A /B] /DeviceGray << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>] "
      "/Pat [/Pattern /DeviceRGB] /Cal [/CalGray << >>] /Bad [/ICCBased 7] /Name /DeviceCMYK >> "
      "/ExtGState << /G << /LW 2 /LC 1 /LJ 2 /ML 3 /D [[2 1] 1] /CA 0.5 /ca 0.5 /BM /Multiply /Font [9 0 R 12] >> "
      "/H << /Type /ExtGState /D [5 [1]] /BM [/Screen] >> >> "
      "/Font << /F1 << /Type /Font >> /F2 9 0 R >> >>"));
  TPDFRenderer renderer(nullptr);
  fuzzsupport::RenderPage(renderer, fuzzsupport::MakePage(store, resources, content), kind);
  return 0;
}
