// What the harnesses share: canvases that draw nothing, the memory limits
// for what is decoded on the way, and a page whose content is interpreted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "CorvanPDFLibraryEPS.h"
#include "CorvanPDFLibraryFlate.h"
#include "CorvanPDFLibraryGenericCanvas.h"
#include "CorvanPDFLibraryImageDecoder.h"
#include "CorvanPDFLibraryPigmora.h"
#include "CorvanPDFLibraryRenderer.h"
#include "CorvanPDFLibraryStructure.h"

namespace fuzzsupport {

// Draws nothing.
class NullCanvas : public TPDFGenericCanvas {
public:
  void NewPath() override {}
  void MoveTo(double, double) override {}
  void LineTo(double, double) override {}
  void CurveTo(double, double, double, double, double, double) override {}
  void QuadCurveTo(double, double, double, double) override {}
  void ClosePath() override {}
  void Stroke() override {}
  void Fill() override {}
  void FillAndStroke() override {}
  void DrawImage(TGraphic*, double, double, double, double, double, double) override {}
};

// Only counts what it is asked to paint.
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

// Images and streams decoded on the way stay within the fuzzer's memory
// limit.
inline void KeepDecodingSmall() {
  static const bool set = (SetImageDecoderMaxPixels(int64_t{1} << 22), SetDecodeOutputLimit(size_t{4} << 20), true);
  (void)set;
}

// References to the store's objects resolve to those numbered in objects.
inline void ResolveFrom(TPDFStructure& store, const std::map<int32_t, TPDFObject*>& objects) {
  store.OnLookup = [&objects](TPDFIndRef*, int32_t number, int32_t, TPDFObject*& obj) {
    const auto it = objects.find(number);
    obj = it == objects.end() ? nullptr : it->second;
  };
}

// The input after its first byte as a content stream; inline images are left
// to their own harness, so "BI" is taken out.
inline std::string ContentWithoutInlineImages(const uint8_t* data, size_t size) {
  std::string content(reinterpret_cast<const char*>(data) + 1, size - 1);
  for (size_t at = 0; (at = content.find("BI", at)) != std::string::npos;) content[at] = 'X';
  return content;
}

// A 200 x 200 page with these resources and content.
inline TPDFDictionary* MakePage(TPDFStructure& store, TPDFDictionary* resources, const std::string& content) {
  TPDFDictionary* page = store.NewDictionary();
  page->SetValue("Resources", resources);
  page->SetValue("MediaBox", store.ParseText("[0 0 200 200]"));
  page->SetValue("Contents", store.NewStreamWithDictionary(content, store.NewDictionary()));
  return page;
}

// Interprets a 200 x 200 page's content with the output kind given (0
// canvas, 3 EPS, 4 printer, 5 text) onto a counting canvas.
inline void RenderPage(TPDFRenderer& renderer, TPDFDictionary* page, uint8_t kind) {
  renderer.OutputKind = kind;
  renderer.Dpi = 72;
  renderer.PageDictionary = page;
  if (kind == 3) renderer.EPSWriter->BeginDocument(0, 0, 200, 200);
  CountingCanvas canvas;
  renderer.Matrix = renderer.BaseMatrix = TPDFMatrix{1, 0, 0, -1, 0, 200};
  renderer.RenderContent(&canvas, page, std::string(), nullptr);
}

}  // namespace fuzzsupport
