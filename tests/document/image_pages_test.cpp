// Pages of images through the engine interface beside pdftoppm and mutool
// draw at 72, 144 and 288 dpi.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "CorvanPDFLibrary1111.h"
#include "CorvanPDFLibraryFlate.h"
#include "CorvanPDFLibraryImageDecoder.h"
#include "CorvanPDFLibraryJPEG.h"
#include "CorvanPDFLibraryRaster.h"
#include "TestSupport.h"
#include "document_test_helpers.h"
#include "engine_cost.h"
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

// A picture of saturated colour ramps (where a wide-gamut profile moves
// colours most), as PPM.
std::string RampsPpm(int width, int height) {
  std::string ppm = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const int band = y * 4 / height, level = x * 255 / (width - 1);
      const char r = static_cast<char>(band == 0 || band == 3 ? level : 30);
      const char g = static_cast<char>(band == 1 || band == 3 ? 255 - level : 60);
      const char b = static_cast<char>(band == 2 ? level : 90);
      ppm += {r, g, b};
    }
  return ppm;
}

// The JPEG with ICC_PROFILE markers holding profile after its start, in as
// many chunks as a marker's length needs.
std::string WithProfileMarker(const std::string& jpeg, const std::string& profile) {
  constexpr size_t kChunk = 65519;
  const size_t chunks = (profile.size() + kChunk - 1) / kChunk;
  std::string markers;
  for (size_t i = 0; i < chunks; ++i) {
    const std::string body = std::string("ICC_PROFILE\0", 12) + static_cast<char>(i + 1) + static_cast<char>(chunks) +
                             profile.substr(i * kChunk, kChunk);
    const size_t length = body.size() + 2;
    markers += std::string("\xFF\xE2") + static_cast<char>(length >> 8) + static_cast<char>(length & 0xFF) + body;
  }
  return jpeg.substr(0, 2) + markers + jpeg.substr(2);
}

// A JPEG of RampsPpm(Width, Height) coded by Encoder (its command, "{}"
// standing for the samples' file) with Profile as its ICC marker. The
// samples go through a file in Dir: a pipe would take them only as fast as
// the encoder's output is read.
std::string RampsJpeg(const ScratchDir& Dir, int Width, int Height, std::vector<std::string> Encoder,
                      const std::string& Profile) {
  const std::string samples = (Dir / "ramps.ppm").string();
  testsupport::WriteFileBytes(samples, RampsPpm(Width, Height));
  for (std::string& argument : Encoder)
    if (argument == "{}") argument = samples;
  const auto r = testsupport::RunOracle(Encoder, {}, 60);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return WithProfileMarker(r.out, Profile);
}

// Where ghostscript's ICC profiles are installed.
constexpr const char* kGhostscriptProfiles = "/usr/share/color/icc/ghostscript/";

// A page of width x height points whose picture covers it: a JPEG in
// DeviceRGB, or with extra entries in another space.
std::string PictureAsPage(int width, int height, int samplesWide, int samplesHigh, const std::string& jpeg,
                          const std::string& space = "/ColorSpace /DeviceRGB") {
  const std::string content = "q " + std::to_string(width) + " 0 0 " + std::to_string(height) + " 0 0 cm /Im Do Q";
  return doctest::MakePdf({doctest::Obj(1, "<< /Type /Catalog /Pages 2 0 R >>"),
                           doctest::Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"),
                           doctest::Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(width) +
                                               " " + std::to_string(height) +
                                               "] /Resources << /XObject << /Im 5 0 R >> >> /Contents 4 0 R >>"),
                           doctest::StreamObj(4, "", content),
                           doctest::StreamObj(5,
                                              "/Type /XObject /Subtype /Image /Width " + std::to_string(samplesWide) +
                                                  " /Height " + std::to_string(samplesHigh) +
                                                  " " + space + " /BitsPerComponent 8 /Filter /DCTDecode",
                                              jpeg)})
      .bytes;
}

}  // namespace

// A JPEG photo that carries an RGB colour profile of its own (Adobe RGB) is
// shown with its colours taken from that profile to sRGB, as ImageMagick
// (over lcms2) converts them; it is decoded once, straight into the page's
// picture at the size it is drawn: drawn at half its size, the page holds
// less than the picture's samples at four bytes each, let alone a copy of
// them made for a second decoding.
TEST(ImagePages, JpegWithItsOwnProfileIsDecodedOnceWithTheProfileApplied) {
  REQUIRE_PROGRAM("cjpeg");
  REQUIRE_PROGRAM("convert");
  const std::filesystem::path profilePath = std::string(kGhostscriptProfiles) + "a98.icc";
  const std::filesystem::path srgbPath = std::string(kGhostscriptProfiles) + "srgb.icc";
  if (!std::filesystem::exists(profilePath) || !std::filesystem::exists(srgbPath))
    SKIP_WITHOUT_ORACLE("the ICC profiles of ghostscript");
  const std::string profile = testsupport::ReadFileBytes(profilePath);
  ScratchDir dir;
  const auto jpegOf = [&](int width, int height) {
    return RampsJpeg(dir, width, height, {"cjpeg", "-quality", "92", "{}"}, profile);
  };

  // Colours: a 240 x 160 picture over as many points, at 72 dpi.
  const std::string small = jpegOf(240, 160);
  testsupport::WriteFileBytes(dir / "photo.jpg", small);
  testsupport::WriteFileBytes(dir / "photo.pdf", PictureAsPage(240, 160, 240, 160, small));
  const auto converted = testsupport::RunOracle(
      {"convert", (dir / "photo.jpg").string(), "-intent", "perceptual", "-profile", srgbPath.string(), "ppm:-"}, {},
      60);
  ASSERT_EQ(converted.exitCode, 0) << converted.err;
  const TBitmap expected = pagecompare::ReadPpm(converted.out);
  const auto plain = testsupport::RunOracle({"convert", (dir / "photo.jpg").string(), "+profile", "*", "ppm:-"}, {}, 60);
  const TBitmap unconverted = pagecompare::ReadPpm(plain.out);
  pagecompare::Ours ours(dir / "photo.pdf");
  const TBitmap page = ours.Page(1, 72);
  ASSERT_EQ(page.Width(), 240);
  ASSERT_EQ(page.Height(), 160);
  int64_t fromExpected = 0, fromUnconverted = 0;
  int largest = 0;
  for (int y = 0; y < 160; ++y)
    for (int x = 0; x < 240; ++x) {
      const pigmoratest::RGB p = pigmoratest::At(page, x, y), e = pigmoratest::At(expected, x, y),
                             u = pigmoratest::At(unconverted, x, y);
      const int d = std::max({std::abs(p.r - e.r), std::abs(p.g - e.g), std::abs(p.b - e.b)});
      largest = std::max(largest, d);
      fromExpected += d;
      fromUnconverted += std::max({std::abs(p.r - u.r), std::abs(p.g - u.g), std::abs(p.b - u.b)});
    }
  EXPECT_LE(largest, 6);
  EXPECT_LT(fromExpected * 4, fromUnconverted) << "the profile is applied";

  // Work: a 2400 x 1600 picture drawn at half its size.
  testsupport::WriteFileBytes(dir / "large.pdf", PictureAsPage(1200, 800, 2400, 1600, jpegOf(2400, 1600)));
  TBitmap drawn;
  const enginecost::TWorkCost cost = enginecost::MeasureHeld([&] {
    pagecompare::Ours engine(dir / "large.pdf");
    drawn = engine.Page(1, 72);
  });
  ASSERT_EQ(drawn.Width(), 1200);
  EXPECT_LT(cost.peakMiB, 2400 * 1600 * 4 >> 20);
}

// A CMYK JPEG photo with a CMYK profile of its own (inks stored inverted
// with an Adobe marker, and a Decode array that turns them round, as
// Adobe's programs write them) is shown with its colours taken from that
// profile to sRGB as ImageMagick (over lcms2) converts them; the profile is
// evaluated only for the colours the photo holds, far fewer than its pixels
// or the points of a whole grid of the profile.
TEST(ImagePages, CmykJpegWithItsOwnProfileIsConvertedThroughItForTheColoursItHolds) {
  REQUIRE_PROGRAM("convert");
  const std::filesystem::path profilePath = std::string(kGhostscriptProfiles) + "default_cmyk.icc";
  const std::filesystem::path srgbPath = std::string(kGhostscriptProfiles) + "srgb.icc";
  if (!std::filesystem::exists(profilePath) || !std::filesystem::exists(srgbPath))
    SKIP_WITHOUT_ORACLE("the ICC profiles of ghostscript");
  const std::string profile = testsupport::ReadFileBytes(profilePath);
  ScratchDir dir;
  const auto jpegOf = [&](int width, int height) {
    return RampsJpeg(dir, width, height, {"convert", "{}", "-colorspace", "CMYK", "-quality", "92", "jpg:-"}, profile);
  };
  const std::string space = "/ColorSpace /DeviceCMYK /Decode [1 0 1 0 1 0 1 0]";

  const std::string small = jpegOf(240, 160);
  testsupport::WriteFileBytes(dir / "photo.jpg", small);
  testsupport::WriteFileBytes(dir / "photo.pdf", PictureAsPage(240, 160, 240, 160, small, space));
  const auto converted = testsupport::RunOracle(
      {"convert", (dir / "photo.jpg").string(), "-intent", "perceptual", "-profile", srgbPath.string(), "ppm:-"}, {},
      60);
  ASSERT_EQ(converted.exitCode, 0) << converted.err;
  const TBitmap expected = pagecompare::ReadPpm(converted.out);
  ASSERT_EQ(expected.Width(), 240);
  pagecompare::Ours ours(dir / "photo.pdf");
  const TBitmap page = ours.Page(1, 72);
  ASSERT_EQ(page.Width(), 240);
  ASSERT_EQ(page.Height(), 160);
  int largest = 0;
  int64_t sum = 0;
  for (int y = 0; y < 160; ++y)
    for (int x = 0; x < 240; ++x) {
      const pigmoratest::RGB p = pigmoratest::At(page, x, y), e = pigmoratest::At(expected, x, y);
      const int d = std::max({std::abs(p.r - e.r), std::abs(p.g - e.g), std::abs(p.b - e.b)});
      largest = std::max(largest, d);
      sum += d;
    }
  // ImageMagick's conversion of the same inks through the same profiles
  // comes within a few levels on average; the peers, which convert the inks
  // otherwise, lie several times further away.
  EXPECT_LE(largest, 32);
  EXPECT_LE(sum, 10 * 240 * 160);
  for (const std::string peer : {"pdftoppm", "mutool"}) {
    const TBitmap theirs = peer == "pdftoppm" ? pagecompare::Poppler(dir / "photo.pdf", 1, 72)
                                              : pagecompare::Mutool(dir / "photo.pdf", 1, 72);
    int most = 0;
    int64_t all = 0;
    for (int y = 0; y < 160; ++y)
      for (int x = 0; x < 240; ++x) {
        const pigmoratest::RGB p = pigmoratest::At(page, x, y), e = pigmoratest::At(theirs, x, y);
        const int d = std::max({std::abs(p.r - e.r), std::abs(p.g - e.g), std::abs(p.b - e.b)});
        most = std::max(most, d);
        all += d;
      }
    EXPECT_GT(all, 2 * sum) << peer;
  }

  // Work: a 1200 x 800 photo drawn at half its size, at 72 and 150 dpi.
  testsupport::WriteFileBytes(dir / "large.pdf", PictureAsPage(600, 400, 1200, 800, jpegOf(1200, 800), space));
  pagecompare::Ours engine(dir / "large.pdf");
  for (const int dpi : {72, 150}) {
    const int64_t before = InkColoursThroughProfiles();
    const TBitmap drawn = engine.Page(1, dpi);
    ASSERT_EQ(drawn.Width(), 600 * dpi / 72);
    const int64_t worked = InkColoursThroughProfiles() - before;
    EXPECT_LT(worked, 600 * 400 / 8) << dpi << " dpi";
    EXPECT_LT(worked, 17 * 17 * 17 * 17 / 4) << dpi << " dpi";
  }
}

// Pictures drawn smaller than their samples, enough that each pixel averages
// several, and pictures laid pixel for pixel are painted straight into the
// page's pixels, and come out as pdftoppm and mutool draw them.
TEST(ImagePages, PicturesDrawnReducedOrPixelForPixelArePaintedInPlaceAsThePeersDrawThem) {
  REQUIRE_PROGRAM("pdftoppm");
  REQUIRE_PROGRAM("mutool");
  // A 600 x 450 photo-like picture (smooth shades and fine detail) over 200
  // x 150 points, and a 200 x 150 one over as many points at whole points.
  const auto picture = [](int width, int height) {
    std::string samples(static_cast<size_t>(width) * height * 3, '\0');
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        char* p = &samples[(static_cast<size_t>(y) * width + x) * 3];
        p[0] = static_cast<char>(x * 255 / width);
        p[1] = static_cast<char>(y * 255 / height);
        p[2] = static_cast<char>(((x / 7 + y / 5) % 2) * 60 + 100);
      }
    return EncodeFlateString(samples);
  };
  const std::string content = "q 200 0 0 150 10 200 cm /Photo Do Q q 200 0 0 150 10 20 cm /Small Do Q";
  const std::string pdf =
      doctest::MakePdf(
          {doctest::Obj(1, "<< /Type /Catalog /Pages 2 0 R >>"), doctest::Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"),
           doctest::Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 220 370] /Resources << /XObject << /Photo 5 0 R "
                           "/Small 6 0 R >> >> /Contents 4 0 R >>"),
           doctest::StreamObj(4, "", content),
           doctest::StreamObj(5, "/Type /XObject /Subtype /Image /Width 600 /Height 450 /ColorSpace /DeviceRGB "
                                 "/BitsPerComponent 8 /Filter /FlateDecode",
                              picture(600, 450)),
           doctest::StreamObj(6, "/Type /XObject /Subtype /Image /Width 200 /Height 150 /ColorSpace /DeviceRGB "
                                 "/BitsPerComponent 8 /Filter /FlateDecode",
                              picture(200, 150))})
          .bytes;
  ScratchDir dir;
  const auto file = dir / "pictures.pdf";
  testsupport::WriteFileBytes(file, pdf);
  pagecompare::Ours ours(file);
  for (const int dpi : {72, 150}) {
    SCOPED_TRACE(testing::Message() << dpi << " dpi");
    const int64_t before = raster::PicturesResampled();
    const TBitmap mine = ours.Page(1, dpi);
    EXPECT_EQ(raster::PicturesResampled() - before, 2) << "both pictures painted in place";
    for (const std::string peer : {"pdftoppm", "mutool"}) {
      const TBitmap theirs = peer == "pdftoppm" ? pagecompare::Poppler(file, 1, dpi) : pagecompare::Mutool(file, 1, dpi);
      ASSERT_EQ(theirs.Width(), mine.Width()) << peer;
      ASSERT_EQ(theirs.Height(), mine.Height()) << peer;
      EXPECT_EQ(pagecompare::UnlikePeer(peer, mine, theirs), "");
      int64_t sum = 0;
      for (int y = 0; y < mine.Height(); ++y)
        for (int x = 0; x < mine.Width(); ++x) {
          const pigmoratest::RGB p = pigmoratest::At(mine, x, y), q = pigmoratest::At(theirs, x, y);
          sum += std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b);
        }
      // pdftoppm reduces by its own filter, a few levels apart on average.
      const double mean = static_cast<double>(sum) / (3.0 * mine.Width() * mine.Height());
      EXPECT_LT(mean, peer == "pdftoppm" ? 6 : 3) << peer;
    }
  }
}

// Slides that share their pictures, shown one after another through the
// engine interface as the program shows them (the page selected, then
// drawn), and the first slide again: a picture decoded smaller than its
// samples is decoded once for the deck, one decoded at its full size twice
// (the second slide shows that the slides share it, and it is kept from
// then on); every slide comes out as it does drawn alone by an engine of
// its own.
TEST(ImagePages, PicturesSharedBySlidesAreDecodedOnce) {
  ScratchDir dir;
  const auto file = dir / "deck.pdf";
  testsupport::WriteFileBytes(file, SlideDeck());
  // The grey picture is decoded smaller at 72 dpi only; the colour one at
  // its full size at every resolution.
  for (const auto& [dpi, decodes] : {std::pair{72, 1 + 2}, std::pair{150, 2 + 2}, std::pair{300, 2 + 2}}) {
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
    EXPECT_EQ(ImageObjectsLoaded() - before, decodes) << "decodes for four slides shown";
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
