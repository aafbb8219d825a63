// Filled text painted from cached glyph coverage against pdftoppm and mutool
// draw: pages of a real paper (Type 1 text, many sizes and styles) drawn by
// one renderer, as the page export draws them, agree with the peers; a page
// drawn again once its glyphs are all in the cache comes out the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "../render/page_compare.h"
#include "Classes.h"
#include "CorvanPDFLibraryDocument.h"
#include "CorvanPDFLibraryFontRasterizer.h"
#include "CorvanPDFLibraryPageTree.h"
#include "CorvanPDFLibraryRenderer.h"
#include "CorvanPDFLibraryText.h"
#include "Graphics.h"
#include "TestSupport.h"

TEST(GlyphMasksCorpus, CachedTextMatchesPdftoppmAndMutool) {
  REQUIRE_CORPUS(corpus);
  REQUIRE_PROGRAM("pdftoppm");
  REQUIRE_PROGRAM("mutool");
  const std::filesystem::path file = corpus / "pdfjs/tracemonkey_freetext.pdf";
  if (!std::filesystem::exists(file)) GTEST_SKIP() << "corpus file missing";
  constexpr int kDpi = 150;
  TPDFDocument doc;
  {
    TFileStream stream(UTF8ToWide(file.string()), fmOpenRead | fmShareDenyWrite);
    ASSERT_EQ(doc.LoadFromStream(stream, u""), 0);
  }
  TPDFPageTree tree(doc.GetPagesRoot());
  TPDFFontCollection fonts;
  fonts.LoadFontPrograms = true;
  TPDFRenderer renderer(&fonts);
  renderer.Dpi = kDpi;
  renderer.Structure = doc.Store.get();
  auto render = [&](int page) {
    renderer.ClearResourceCaches();
    renderer.PageDictionary = tree.PageByNumber(page);
    renderer.RenderPage();
    return TBitmap(*renderer.Bitmap);
  };
  std::string differing;
  TBitmap first;
  for (const int page : {1, 2, 1}) {
    const TBitmap mine = render(page);
    if (first.Width() == 0) {
      first = mine;
    } else if (page == 1) {
      EXPECT_EQ(pagecompare::Difference(mine, first), 0.0) << "page 1 drawn again from the cache";
    }
    const TBitmap poppler = pagecompare::Poppler(file, page, kDpi);
    const TBitmap mutool = pagecompare::Mutool(file, page, kDpi);
    const double share = std::min(pagecompare::Difference(mine, poppler), pagecompare::Difference(mine, mutool));
    if (share >= pagecompare::kMatchShare)
      differing += "page " + std::to_string(page) + " " + std::to_string(share) + " " +
                   pagecompare::Kind(mine, poppler) + "\n";
  }
  EXPECT_EQ(differing, "");
}
