// The page services over hostile documents: page lookup, sizes and
// selection of every page (up to a bound), text drawn on each, document
// information, optional content, and the whole document saved and loaded
// again.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Classes.h"
#include "CorvanPDFLibraryDocument.h"
#include "CorvanPDFLibraryFlate.h"
#include "CorvanPDFLibraryFont.h"
#include "CorvanPDFLibraryOCGStateList.h"
#include "CorvanPDFLibraryPageTree.h"
#include "CorvanPDFLibraryPainter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const size_t limit = SetDecodeOutputLimit(4 << 20);
  (void)limit;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  TPDFDocument doc;
  TMemoryStream stream(bytes);
  if (doc.LoadFromStream(stream, u"user") != 0) return 0;
  TPDFPageTree& tree = *doc.PageTree;
  TPDFFont* font = doc.AddStandardFont(static_cast<int32_t>(size % 14));
  const int32_t count = tree.PageCount();
  for (int32_t n = 1; n <= count && n <= 40; ++n) {
    tree.SelectPage(n);
    if (tree.PageWidth() < 0 || tree.PageHeight() < 0) std::abort();
    if (!tree.SelectedPage()) continue;
    if (!tree.Prepared()) std::abort();
    tree.AddFontResource(font);
    tree.Painter()->SetFont(font, 12);
    tree.Painter()->DrawText(font->FilterText(u"Text (\\) \u00e9\u00a0\u4e2d"), 10, 20);
    tree.ContentStreamText();
  }
  tree.SelectPage(count + 1);
  tree.PageByNumber(0);
  doc.GetInfoText("Title");
  doc.SetInfoText("Title", u"T\u00e9");
  TOPLOCGStateList view, print;
  doc.GetViewOCGStates(view);
  doc.GetPrintOCGStates(print);
  if (view.Count() != doc.OCGCount() || print.Count() != doc.OCGCount()) std::abort();
  TMemoryStream saved;
  if (doc.SaveToStream(saved)) {
    TPDFDocument again;
    TMemoryStream reread(saved.DataString());
    again.LoadFromStream(reread, u"user");
  }
  return 0;
}
