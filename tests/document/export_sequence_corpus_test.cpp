// Pages exported one after another through the engine interface, whose
// renderer keeps what it learnt on earlier pages (glyph masks, its page
// bitmap), come out byte for byte as each page does from an engine that
// exports nothing else: text, pictures with soft masks, blend modes and a
// change of resolution on the way, and a page exported twice.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Classes.h"
#include "CorvanPDFLibrary1111.h"
#include "CorvanPDFLibraryPageExport.h"
#include "TestSupport.h"
#include "engine_test_helpers.h"

TEST(ExportSequenceCorpus, PagesInSequenceEqualPagesOnTheirOwn) {
  REQUIRE_CORPUS(corpus);
  struct Step {
    int32_t page;
    double dpi;
    int32_t format = kExportBMP;
  };
  struct Case {
    const char* file;
    std::vector<Step> steps;
  } cases[] = {
      // Type 1 text on every page: the later pages draw from cached glyphs.
      {"pdfjs/tracemonkey_freetext.pdf", {{1, 36}, {2, 36}, {1, 36}, {2, 54}, {14, 36, kExportPNG}}},
      // Pictures with soft masks.
      {"pdfjs/evaljs.pdf", {{1, 30}, {2, 30}, {1, 30}}},
      // Blend modes, knockout groups, highlights.
      {"pdfjs/knockout_blend_multiply.pdf", {{1, 50}, {1, 50}}},
      {"pdfjs/highlight.pdf", {{1, 50}, {1, 72}}},
  };
  for (const Case& c : cases) {
    const std::filesystem::path file = corpus / c.file;
    if (!std::filesystem::exists(file)) {
      ADD_FAILURE() << c.file << " is missing from the corpus";
      continue;
    }
    TOrvelPDF sequence;
    ASSERT_EQ(sequence.OpenDocumentFile(file.u16string(), u""), 1) << c.file;
    for (const Step& step : c.steps) {
      SCOPED_TRACE(std::string(c.file) + " page " + std::to_string(step.page) + " at " +
                   std::to_string(step.dpi) + " dpi");
      const std::string inSequence = enginetest::Exported(sequence, step.dpi, step.page, step.format);
      TOrvelPDF alone;
      ASSERT_EQ(alone.OpenDocumentFile(file.u16string(), u""), 1);
      const std::string onItsOwn = enginetest::Exported(alone, step.dpi, step.page, step.format);
      ASSERT_GT(onItsOwn.size(), 54u);
      EXPECT_TRUE(inSequence == onItsOwn) << inSequence.size() << " bytes against " << onItsOwn.size();
    }
  }
}
