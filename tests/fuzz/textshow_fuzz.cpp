// Fuzzes text showing: the input is a page's content stream shown with a
// simple font, a composite font with a ToUnicode CMap and widths, and a
// Type 3 font whose glyph shows text of its own font. The first byte picks
// the output kind (canvas, EPS or text funnel) and the funnel's settings.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "CorvanPDFLibraryFontRasterizer.h"
#include "CorvanPDFLibraryTextFunnel.h"
#include "fuzz_support.h"

namespace {


const char* const kObjects[] = {
    // 1: simple font
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    // 2: composite font, 3: its CID font
    "<< /Type /Font /Subtype /Type0 /BaseFont /Arial /Encoding /Identity-H /DescendantFonts [3 0 R] "
    "/ToUnicode 4 0 R >>",
    "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Arial /CIDSystemInfo << /Registry (Adobe) /Ordering "
    "(Identity) /Supplement 0 >> /DW 1000 /W [1 [500 600] 32 [250]] >>",
    nullptr,  // 4: ToUnicode stream
    // 5: Type 3 font, 6: its glyph
    "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
    "/CharProcs << /a 6 0 R >> /Encoding << /Differences [65 /a] >> /FirstChar 65 /LastChar 65 /Widths [1000] "
    "/Resources << /Font << /T 5 0 R >> >> >>",
    nullptr,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::KeepDecodingSmall();
  if (size == 0) return 0;
  const uint8_t kinds[] = {0, 3, 5};
  const uint8_t kind = kinds[data[0] % 3];
  const std::string content = fuzzsupport::ContentWithoutInlineImages(data, size);

  TPDFStructure store;
  std::map<int32_t, TPDFObject*> objects;
  for (int32_t n = 1; n <= 6; ++n) {
    TPDFObject* obj;
    if (n == 4)
      obj = store.NewStreamWithDictionary(
          "1 begincodespacerange <0000> <FFFF> endcodespacerange 2 beginbfchar <0001> <0041> <0002> <2003> "
          "endbfchar 1 beginbfrange <0010> <0020> <0030> endbfrange",
          store.NewDictionary());
    else if (n == 6)
      obj = store.NewStreamWithDictionary("1000 0 0 0 1000 1000 d1 0 0 1000 1000 re f BT /T 1 Tf (AA) Tj ET",
                                          store.NewDictionary());
    else
      obj = store.ParseText(kObjects[n - 1]);
    obj->SetIndirect(n, 0);
    objects[n] = obj;
  }
  fuzzsupport::ResolveFrom(store, objects);
  auto* resources = static_cast<TPDFDictionary*>(store.ParseText("<< /Font << /F1 1 0 R /F2 2 0 R /F3 5 0 R >> >>"));
  TPDFFontCollection fonts;
  TPDFRenderer renderer(&fonts);
  renderer.TextFunnel->KeepWordsApart = (data[0] & 4) != 0;
  renderer.TextFunnel->CutAtDoubleBlank = (data[0] & 8) != 0;
  renderer.TextFunnel->ColourAsCMYK = (data[0] & 16) != 0;
  renderer.TextFunnel->OmitDescent = (data[0] & 32) != 0;
  renderer.TextFunnel->KeepControlChars = (data[0] & 64) != 0;
  fuzzsupport::RenderPage(renderer, fuzzsupport::MakePage(store, resources, content), kind);
  std::u16string text;
  renderer.TextFunnel->GetPlainText(text);
  return 0;
}
