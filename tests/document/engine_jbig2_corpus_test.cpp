// JBIG2 pictures coded with Huffman tables that the stream itself carries,
// drawn through the engine interface beside pdftoppm. (mutool draws these
// pages with jbig2dec, which misplaces or drops the refined symbols; the
// decoder's own corpus test holds the bitmaps against the arithmetic-coded
// twin of the page.)
#include <gtest/gtest.h>

#include <string>

#include "Classes.h"
#include "CorvanPDFLibrary1111.h"
#include "CorvanPDFLibraryPageExport.h"
#include "TestSupport.h"
#include "engine_test_helpers.h"

namespace {

// Share of pixels darker than mid grey.
double InkShare(const TBitmap& b) {
  int64_t ink = 0;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) {
      const pigmoratest::RGB c = pigmoratest::At(b, x, y);
      ink += c.r + c.g + c.b < 3 * 128;
    }
  return b.Width() && b.Height() ? double(ink) / (double(b.Width()) * b.Height()) : 0;
}

}  // namespace

TEST(EngineJBIG2Corpus, CustomHuffmanTablesDrawThePicture) {
  REQUIRE_CORPUS(corpus);
  REQUIRE_PROGRAM("pdftoppm");
  // Tables for the text region's coordinates and refinements, for its
  // refinement sizes only, for its positions and sizes, and for its
  // refinement bitmap sizes.
  for (const char* name : {"bitmap-symbol-texthuffrefinecustom.pdf", "bitmap-symbol-texthuffrefinecustomdims.pdf",
                           "bitmap-symbol-texthuffrefinecustomposdims.pdf",
                           "bitmap-symbol-texthuffrefinecustomsize.pdf"}) {
    SCOPED_TRACE(name);
    const std::string pdf = (corpus / "pdfjs" / name).string();
    TCorvanPDFLibrary1111 engine;
    ASSERT_EQ(engine.OpenDocumentFile(enginetest::Wide(pdf), u""), 1);
    for (int dpi : {72, 144, 288}) {
      SCOPED_TRACE(dpi);
      const TBitmap ours = enginetest::ExportedPicture(engine, dpi);
      const TBitmap poppler = enginetest::Poppler(pdf, 1, dpi);
      ASSERT_EQ(ours.Width(), poppler.Width());
      ASSERT_EQ(ours.Height(), poppler.Height());
      EXPECT_GT(InkShare(poppler), 0.05);
      EXPECT_GE(InkShare(ours), 0.95 * InkShare(poppler));
      EXPECT_LT(pigmoratest::DifferingShare(ours, poppler, 40), 0.02);
      EXPECT_LT(pigmoratest::DifferingShare(poppler, ours, 40), 0.02);
    }
  }
}
