// Fuzzes the content-stream interpreter: the input is a page's content
// stream, interpreted with resources that name colour spaces, graphics
// states and fonts, onto a backend that only counts what it is asked to
// paint. The first byte picks the output kind (canvas, EPS or text). Inline
// images are left to their own harness: "BI" is taken out of the input.
#include <cstddef>
#include <cstdint>
#include <string>

#include "CorvanPDFLibraryImageDecoder.h"
#include "CorvanPDFLibraryEPS.h"
#include "CorvanPDFLibraryFlate.h"
#include "CorvanPDFLibraryPigmora.h"
#include "CorvanPDFLibraryRenderer.h"
#include "CorvanPDFLibraryStructure.h"

namespace {

class CountingCanvas : public TPDFPigmora {
public:
  void NewPath() override { ++Calls; }
  void MoveTo(double, double) override { ++Calls; }
  void LineTo(double, double) override { ++Calls; }
  void CurveTo(double, double, double, double, double, double) override { ++Calls; }
  void QuadCurveTo(double, double, double, double) override { ++Calls; }
  void ClosePath() override { ++Calls; }
  void Stroke() override { ++Calls; }
  void Fill() override { ++Calls; }
  void FillAndStroke() override { ++Calls; }
  int64_t Calls = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Images drawn on the way stay within the fuzzer's memory limit.
  static const int64_t pixels = SetImageDecoderMaxPixels(int64_t{1} << 22);
  (void)pixels;
  static const size_t limit = SetDecodeOutputLimit(size_t{4} << 20);
  (void)limit;
  if (size == 0) return 0;
  const uint8_t kinds[] = {0, 3, 5};
  const uint8_t kind = kinds[data[0] % 3];
  std::string content(reinterpret_cast<const char*>(data) + 1, size - 1);
  for (size_t at = 0; (at = content.find("BI", at)) != std::string::npos;) content[at] = 'X';

  TPDFStructure store;
  auto* resources = static_cast<TPDFDictionary*>(store.ParseText(
      "<< /ColorSpace << /Sep [/Separation /Spot /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] "
      "/C1 [0 1 0 0] /N 1 >>] /Idx [/Indexed /DeviceRGB 1 <FF000000FF00>] /Lab [/Lab << /WhitePoint [0.95 1 1.09] >>] "
      "/DN [/DeviceN [/A /B] /DeviceGray << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>] "
      "/Pat [/Pattern /DeviceRGB] /Cal [/CalGray << >>] /Bad [/ICCBased 7] /Name /DeviceCMYK >> "
      "/ExtGState << /G << /LW 2 /LC 1 /LJ 2 /ML 3 /D [[2 1] 1] /CA 0.5 /ca 0.5 /BM /Multiply /Font [9 0 R 12] >> "
      "/H << /Type /ExtGState /D [5 [1]] /BM [/Screen] >> >> "
      "/Font << /F1 << /Type /Font >> /F2 9 0 R >> >>"));
  TPDFDictionary* page = store.NewDictionary();
  page->SetValue("Resources", resources);
  page->SetValue("MediaBox", store.ParseText("[0 0 200 200]"));
  page->SetValue("Contents", store.NewStreamWithDictionary(content, store.NewDictionary()));

  TPDFRenderer renderer(nullptr);
  renderer.OutputKind = kind;
  renderer.Dpi = 72;
  renderer.PageDictionary = page;
  if (kind == 3) renderer.EPSWriter->BeginDocument(0, 0, 200, 200);
  CountingCanvas canvas;
  renderer.Matrix = TPDFMatrix{1, 0, 0, -1, 0, 200};
  renderer.RenderContent(&canvas, page, std::string(), nullptr);
  return 0;
}
