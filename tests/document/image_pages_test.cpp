// Pages of images through the engine interface beside pdftoppm and mutool
// draw at 72, 144 and 288 dpi.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "CorvanPDFLibrary1111.h"
#include "CorvanPDFLibraryFlate.h"
#include "CorvanPDFLibraryImageDecoder.h"
#include "TestSupport.h"
#include "document_test_helpers.h"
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

// Whether two pictures have the same size and every pixel alike.
bool SamePixels(const TBitmap& a, const TBitmap& b) {
  if (a.Width() == 0 || a.Width() != b.Width() || a.Height() != b.Height()) return false;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x) {
      const TRGBQuad p = a.Pixel(x, y), q = b.Pixel(x, y);
      if (p.rgbRed != q.rgbRed || p.rgbGreen != q.rgbGreen || p.rgbBlue != q.rgbBlue) return false;
    }
  return true;
}

// A deck of three slides of 200 x 150 points, each with a rectangle of its
// own colour and the same two pictures: a 300 x 300 grey picture over 100 x
// 100 points (decoded smaller at 72 dpi, whole at 150 and 300) and a 60 x
// 40 colour picture over 60 x 40 points.
std::string SlideDeck() {
  std::string grey(300 * 300, '\0'), colour(60 * 40 * 3, '\0');
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 300; ++x) grey[static_cast<size_t>(y) * 300 + x] = static_cast<char>((x * 7 + y * 3) % 256);
  for (size_t i = 0; i < colour.size(); ++i) colour[i] = static_cast<char>(i * 5 % 256);
  std::vector<std::string> objects = {
      doctest::Obj(1, "<< /Type /Catalog /Pages 2 0 R >>"),
      doctest::Obj(2, "<< /Type /Pages /Kids [3 0 R 5 0 R 7 0 R] /Count 3 >>"),
      doctest::StreamObj(10, "/Type /XObject /Subtype /Image /Width 300 /Height 300 /ColorSpace /DeviceGray "
                             "/BitsPerComponent 8 /Filter /FlateDecode",
                         EncodeFlateString(grey)),
      doctest::StreamObj(11, "/Type /XObject /Subtype /Image /Width 60 /Height 40 /ColorSpace /DeviceRGB "
                             "/BitsPerComponent 8 /Filter /FlateDecode",
                         EncodeFlateString(colour)),
  };
  const char* const colours[] = {"1 0 0", "0 1 0", "0 0 1"};
  for (int i = 0; i < 3; ++i) {
    objects.push_back(doctest::Obj(3 + 2 * i, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 150] /Resources "
                                              "<< /XObject << /Logo 10 0 R /Mark 11 0 R >> >> /Contents " +
                                              std::to_string(4 + 2 * i) + " 0 R >>"));
    objects.push_back(doctest::StreamObj(4 + 2 * i, "",
                                         std::string(colours[i]) +
                                             " rg 130 10 60 60 re f q 100 0 0 100 20 20 cm /Logo Do Q "
                                             "q 60 0 0 40 130 90 cm /Mark Do Q"));
  }
  return doctest::MakePdf(objects).bytes;
}

}  // namespace

// Slides that share their pictures, shown one after another through the
// engine interface as the program shows them (the page selected, then
// drawn): each picture is decoded once for the deck, at every resolution,
// and every slide comes out as it does drawn alone by an engine of its own.
TEST(ImagePages, PicturesSharedBySlidesAreDecodedOnce) {
  ScratchDir dir;
  const auto file = dir / "deck.pdf";
  testsupport::WriteFileBytes(file, SlideDeck());
  for (int dpi : {72, 150, 300}) {
    SCOPED_TRACE(dpi);
    TOrvelPDF engine;
    ASSERT_EQ(engine.OpenDocumentFile(file.u16string(), u""), 1);
    const int64_t before = ImageObjectsLoaded();
    std::vector<TBitmap> shown;
    for (int page : {1, 2, 3, 1}) {
      TMemoryStream stream;
      engine.SetCurrentPage(page);
      ASSERT_EQ(engine.ExportPageToStream(dpi, page, kExportBMP, stream), 1);
      stream.SetPosition(0);
      shown.emplace_back();
      shown.back().LoadFromStream(stream);
    }
    EXPECT_EQ(ImageObjectsLoaded() - before, 2) << "decodes for four slides shown";
    for (int i = 0; i < 4; ++i) {
      const int page = i == 3 ? 1 : i + 1;
      pagecompare::Ours alone(file);
      const TBitmap own = alone.Page(page, dpi);
      EXPECT_TRUE(SamePixels(own, shown[i])) << "slide " << page;
    }
  }
}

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
