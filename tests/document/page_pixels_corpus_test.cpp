// A fixed sample of corpus pages drawn through the document, its page tree,
// a font collection and the renderer, against pdftoppm and mutool draw at 72
// dpi: where the two peers agree, ours must agree with them. The sample holds
// one page of each kind that used to go wrong (shadings of every type,
// meshes, tiling patterns, shrunk images, text clips); the whole corpus runs
// through bench/render_corpus_check.sh.
#include <gtest/gtest.h>

#include <string>

#include "../render/page_compare.h"
#include "TestSupport.h"

TEST(PagePixelsCorpus, SampleMatchesPdftoppmAndMutool) {
  REQUIRE_CORPUS(corpus);
  REQUIRE_PROGRAM("pdftoppm");
  REQUIRE_PROGRAM("mutool");
  struct Case {
    const char* file;
    int page;
  } cases[] = {
      {"pdfjs/tensor-allflags-withfunction.pdf", 1},          // tensor patches with a function
      {"pdfjs/issue7847_radial.pdf", 1},                      // radial shading
      {"pdfjs/issue6006.pdf", 1},                             // mesh shading
      {"pdfjs/issue2948.pdf", 1},                             // shadings under a pattern matrix
      {"pdfium/testing__resources__pixel__bug_440028542.pdf", 1},  // a broken mesh paints nothing
      {"pdfjs/tiling-pattern-large-steps.pdf", 1},            // tiling cells that do not cover their step
      {"py-pdf/007-imagemagick-images__imagemagick-lzw.pdf", 1},  // an image shrunk to a few pixels
      {"format-corpus/govdocs1-error-pdfs__error_set_1__225188.pdf", 1},  // a page of text
  };
  int compared = 0;
  std::string differing;
  for (const Case& c : cases) {
    const std::filesystem::path file = corpus / c.file;
    if (!std::filesystem::exists(file)) continue;
    const TBitmap poppler = pagecompare::Poppler(file, c.page, 72);
    const TBitmap mutool = pagecompare::Mutool(file, c.page, 72);
    if (poppler.Width() == 0 || pagecompare::Difference(poppler, mutool) >= pagecompare::kMatchShare) continue;
    pagecompare::Ours ours(file);
    ASSERT_TRUE(ours.Opened()) << c.file;
    const TBitmap mine = ours.Page(c.page, 72);
    ++compared;
    const double share = std::min(pagecompare::Difference(mine, poppler), pagecompare::Difference(mine, mutool));
    if (share >= pagecompare::kMatchShare)
      differing += std::string(c.file) + " " + std::to_string(share) + " " + pagecompare::Kind(mine, poppler) + "\n";
  }
  if (compared == 0) GTEST_SKIP() << "no sample page that the peers agree on";
  EXPECT_EQ(differing, "") << compared << " compared";
}
