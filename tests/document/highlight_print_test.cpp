// Black text under a yellow Highlight annotation, printed through the engine
// interface on a print service of our own and read back by pdftoppm: the
// printer paints every fill opaque, so the highlight must lie under the
// text, which stays as dark as it prints without the highlight.
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>

#include "Classes.h"
#include "CorvanPDFLibrary1111.h"
#include "LocalPrintService.h"
#include "TestSupport.h"
#include "engine_test_helpers.h"
#include "highlight_fixture.h"

namespace {

constexpr const char* kQueue = "CorvanHighlightQueue";

class HighlightPrintTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { service_.Start(kQueue); }
  static void TearDownTestSuite() { service_.Stop(); }
  void SetUp() override { service_.Require(); }

  // The page of the variant printed on the queue, fitted to the sheet, as
  // pdftoppm draws the sheet at 72 dpi (empty when nothing was printed).
  static TBitmap Printed(highlightfixture::Variant variant) {
    testsupport::ScratchDir dir;
    TCorvanPDFLibrary1111 engine;
    const std::string file = enginetest::Put(dir, "in.pdf", highlightfixture::Page(variant));
    EXPECT_EQ(engine.OpenDocumentFile(enginetest::Wide(file), u""), 1);
    // Jobs are numbered by the service in turn.
    const auto out = service_->Folder() / "out";
    const int32_t jobId = static_cast<int32_t>(
        std::distance(std::filesystem::directory_iterator(out), std::filesystem::directory_iterator()) + 1);
    const std::u16string queue(kQueue, kQueue + std::char_traits<char>::length(kQueue));
    if (engine.PrintPageRangeByName(queue, 1, 1, engine.PackPrintOptions(1, 0, u"Highlight")) != 1) {
      ADD_FAILURE() << "not printed: " << service_->Log();
      return TBitmap();
    }
    if (!service_->WaitForOutput(jobId)) {
      ADD_FAILURE() << "no job " << jobId << ": " << service_->Log();
      return TBitmap();
    }
    return enginetest::Poppler(service_->Output(jobId).string(), 1, 72);
  }

  static inline testsupport::SuitePrintService service_;
};

}  // namespace

TEST_F(HighlightPrintTest, TextStaysReadableUnderHighlightsOnThePrintedPage) {
  REQUIRE_PROGRAM("pdftoppm");
  const TBitmap plainSheet = Printed(highlightfixture::kNone);
  ASSERT_GT(plainSheet.Width(), 0);
  const highlightfixture::Ink plain = highlightfixture::Count(plainSheet);
  ASSERT_GT(plain.dark, 100);
  std::string failures;
  for (const highlightfixture::Variant variant : {highlightfixture::kAppearance, highlightfixture::kNoAppearance}) {
    const TBitmap sheet = Printed(variant);
    ASSERT_GT(sheet.Width(), 0);
    failures += highlightfixture::TextUnder(std::string("printed, ") + highlightfixture::Name(variant), plain,
                                            highlightfixture::Count(sheet), variant);
  }
  EXPECT_EQ(failures, "");
}
