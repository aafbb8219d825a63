// Pages of images through the engine interface beside pdftoppm and mutool
// draw at 72, 144 and 288 dpi.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "../render/page_compare.h"

using pigmoratest::MakePdf;
using testsupport::ScratchDir;

namespace {

std::string Image(const std::string& entries, const std::string& samples) {
  return "<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /BitsPerComponent 8 " + entries + " /Length " +
         std::to_string(samples.size()) + " >>\nstream\n" + samples + "\nendstream";
}

// mutool draw's page, also when it reports the image it leaves out as an
// error (and so exits with a failure).
TBitmap MutoolDespiteErrors(const std::filesystem::path& file, int dpi) {
  testsupport::ScratchDir dir;
  testsupport::RunOracle({"mutool", "draw", "-q", "-r", std::to_string(dpi), "-o", (dir / "out.ppm").string(),
                          file.string(), "1"},
                         {}, 60);
  const std::string ppm = testsupport::ReadFileBytes(dir / "out.ppm");
  return ppm.empty() ? TBitmap() : pagecompare::ReadPpm(ppm);
}

}  // namespace

// An image whose colour space is a name that is no device space is left
// out, as the peers leave it out, also when the resources define a colour
// space of that name (such names are for inline images); the page's other
// images and fills are drawn.
TEST(ImagePages, ImagesOfUnknownColourSpacesAreLeftOut) {
  REQUIRE_PROGRAM("pdftoppm");
  REQUIRE_PROGRAM("mutool");
  const std::string grey(12, '\x80');
  const std::string colours("\xff\x00\x00\x00\xff\x00\x00\x00\xff\xff\xff\x00", 12);
  const std::string pdf =
      MakePdf(200, 160, "/XObject << /Unknown 5 0 R /Known 6 0 R /Named 7 0 R >> /ColorSpace << /CS0 /DeviceRGB >>",
              "0 0 1 rg 10 10 50 50 re f q 80 0 0 80 60 40 cm /Unknown Do Q q 40 0 0 40 150 100 cm /Known Do Q "
              "q 40 0 0 40 150 20 cm /Named Do Q",
              {Image("/ColorSpace /Foo", grey), Image("/ColorSpace /DeviceRGB", colours),
               Image("/ColorSpace /CS0", colours)});
  ScratchDir dir;
  const auto file = dir / "page.pdf";
  testsupport::WriteFileBytes(file, pdf);
  pagecompare::Ours ours(file);
  ASSERT_TRUE(ours.Opened());
  for (int dpi : {72, 144, 288}) {
    const TBitmap mine = ours.Page(1, dpi);
    for (const TBitmap& peer : {MutoolDespiteErrors(file, dpi), pagecompare::Poppler(file, 1, dpi)}) {
      ASSERT_GT(peer.Width(), 0);
      EXPECT_LT(pagecompare::Difference(mine, peer), pagecompare::kMatchShare) << dpi;
    }
    // Where the unknown image lies, the page stays white.
    const pigmoratest::RGB middle = pigmoratest::At(mine, 100 * dpi / 72, 80 * dpi / 72);
    EXPECT_GT(pagecompare::Luma(middle), 240) << dpi;
  }
}
