// A file cut short in the middle of a page's compressed content: the stream
// that runs into the end of the file keeps the data that is there, so the
// engine draws what of the page can be inflated (its top lines) and says
// that the page was not drawn whole, as mutool does with the same file.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Classes.h"
#include "CorvanPDFLibrary1111.h"
#include "CorvanPDFLibraryFlate.h"
#include "CorvanPDFLibraryPageExport.h"
#include "TestSupport.h"
#include "TextPagesDocument.h"
#include "engine_test_helpers.h"

using enginetest::Put;
using enginetest::Wide;
using testsupport::ScratchDir;

namespace {

using textpages::kPages;
using textpages::MakeDocument;
using textpages::TMadeDocument;


bool IsInk(const TBitmap& b, int x, int y) {
  const pigmoratest::RGB c = pigmoratest::At(b, x, y);
  return c.r < 160 || c.g < 160 || c.b < 160;
}

// Of the pixels reference inks in rows [top, bottom), the share that
// picture inks within one pixel too; and how many reference inks there.
std::pair<double, int> InkKept(const TBitmap& picture, const TBitmap& reference, int top, int bottom) {
  int inked = 0, kept = 0;
  for (int y = top; y < bottom; ++y)
    for (int x = 0; x < reference.Width(); ++x) {
      if (!IsInk(reference, x, y)) continue;
      ++inked;
      bool near = false;
      for (int dy = -1; dy <= 1 && !near; ++dy)
        for (int dx = -1; dx <= 1 && !near; ++dx) {
          const int px = x + dx, py = y + dy;
          near = px >= 0 && py >= 0 && px < picture.Width() && py < picture.Height() && IsInk(picture, px, py);
        }
      if (near) ++kept;
    }
  return {inked ? static_cast<double>(kept) / inked : 0.0, inked};
}

int InkedRows(const TBitmap& b) {
  int rows = 0;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x)
      if (IsInk(b, x, y)) {
        ++rows;
        break;
      }
  return rows;
}

// mutool's page at dpi; on a damaged file it reports the damage in its exit
// status but still writes what it drew.
TBitmap MutoolDrawn(const std::string& pdf, int dpi) {
  ScratchDir dir;
  const std::string out = (dir / "out.ppm").string();
  const auto result = testsupport::RunOracle({"mutool", "draw", "-q", "-r", std::to_string(dpi), "-o", out, pdf, "1"});
  const std::string ppm = testsupport::ReadFileBytes(out);
  if (ppm.empty()) {
    ADD_FAILURE() << "mutool drew nothing: " << result.err;
    return TBitmap();
  }
  return pigmoratest::FromPpm(ppm);
}

}  // namespace

TEST(EngineCutFile, AFileCutInThePageContentDrawsTheTopOfThePage) {
  REQUIRE_PROGRAM("pdftoppm");
  REQUIRE_PROGRAM("mutool");
  const TMadeDocument made = MakeDocument();
  const auto [contentStart, contentEnd] = made.contents[0];
  ASSERT_GT(contentEnd - contentStart, 400u);
  ScratchDir dir;
  const std::string whole = Put(dir, "whole.pdf", made.bytes);
  const std::string cut =
      Put(dir, "cut.pdf", made.bytes.substr(0, contentStart + (contentEnd - contentStart) / 2));
  constexpr int kDpi = 72;
  // The top ninety points of the page: its first lines of text.
  constexpr int kTop = 90;

  const TBitmap poppler = enginetest::Poppler(whole, 1, kDpi);
  const TBitmap mupdfWhole = enginetest::Mutool(whole, 1, kDpi);
  const TBitmap mupdfCut = MutoolDrawn(cut, kDpi);
  ASSERT_EQ(poppler.Width(), 612);
  ASSERT_EQ(mupdfCut.Width(), 612);
  ASSERT_EQ(mupdfCut.Height(), 792);

  TCorvanPDFLibrary1111 engine;
  {
    ASSERT_EQ(engine.OpenDocumentFile(Wide(whole), u""), 1);
    const TBitmap ours = enginetest::ExportedPicture(engine, kDpi);
    EXPECT_EQ(engine.LastPageDrawnWhole(), 1);
    EXPECT_GT(InkKept(ours, poppler, 0, kTop).first, 0.95);
  }
  ASSERT_EQ(engine.OpenDocumentFile(Wide(cut), u""), 1);
  EXPECT_EQ(engine.GetPageTotal(), kPages);
  const TBitmap ours = enginetest::ExportedPicture(engine, kDpi);
  ASSERT_EQ(ours.Width(), 612);
  ASSERT_EQ(ours.Height(), 792);
  EXPECT_EQ(engine.LastPageDrawnWhole(), 0);
  // The top lines are drawn where the peers draw them on the whole file,
  // and where mutool draws them on the cut one.
  for (const auto& [peer, reference] :
       {std::pair<const char*, const TBitmap*>{"pdftoppm, whole file", &poppler},
        {"mutool, whole file", &mupdfWhole},
        {"mutool, cut file", &mupdfCut}}) {
    SCOPED_TRACE(peer);
    const auto [kept, inked] = InkKept(ours, *reference, 0, kTop);
    EXPECT_GT(inked, 500);
    EXPECT_GT(kept, 0.95);
  }
  // Nor is more drawn than mutool recovers: the rest of the page is blank
  // where mutool's is, give or take a line of text.
  const int rows = InkedRows(ours), mupdfRows = InkedRows(mupdfCut);
  EXPECT_LT(rows, InkedRows(mupdfWhole));
  EXPECT_NEAR(rows, mupdfRows, 16) << "ours " << rows << " mutool " << mupdfRows;
  EXPECT_LT(pigmoratest::DifferingShare(ours, mupdfCut, 60), 0.01);
}
