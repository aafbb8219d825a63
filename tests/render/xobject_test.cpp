// The Do operator: forms in their box and matrix, images through the image
// cache, failed images, and what the text funnel kind receives.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "CorvanPDFLibraryFlate.h"
#include "CorvanPDFLibraryImageDecoder.h"
#include "CorvanPDFLibraryRenderer.h"
#include "../document/engine_cost.h"
#include "TestSupport.h"
#include "page_oracle_helpers.h"
#include "render_test_helpers.h"

using pigmoratest::MakePdf;
using rendertest::RecordingCanvas;
using rendertest::TestDocument;

namespace {

// 5 and 6: two image objects with the same samples; 7: a form; 8: an image
// too large to decode; 9: a red 2 x 2 image with a soft mask 10; 11: a
// form that shows text.
const std::vector<std::string> kObjects = {
    "<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 "
    "/Filter /ASCIIHexDecode /Length 9 >>\nstream\n00FFFF00>\nendstream",
    "<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 "
    "/Filter /ASCIIHexDecode /Length 9 >>\nstream\n00FFFF00>\nendstream",
    "<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] /Matrix [0.5 0 0 0.5 10 10] /Length 29 >>\nstream\n"
    "0 0 1 rg -50 -50 300 300 re f\nendstream",
    "<< /Type /XObject /Subtype /Image /Width 100000 /Height 100000 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
    "/Length 10 >>\nstream\ntoo little\nendstream",
    "<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
    "/SMask 10 0 R /Filter /ASCIIHexDecode /Length 25 >>\nstream\nFF0000FF0000FF0000FF0000>\nendstream",
    "<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 "
    "/Filter /ASCIIHexDecode /Length 9 >>\nstream\nFF0000FF>\nendstream",
    "<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] /Length 14 >>\nstream\nBT (Hi) Tj ET\nendstream",
};
const char* kResources = "/XObject << /Im1 5 0 R /Im2 6 0 R /Fm 7 0 R /Bad 8 0 R /Masked 9 0 R /Again 5 0 R /Txt 11 0 R >>";

// One page drawn by one renderer, as often as asked.
class PageDrawer : public rendertest::PageRenderer {
public:
  PageDrawer(int width, int height, const std::string& resources, const std::string& content,
             const std::vector<std::string>& objects)
      : PageRenderer(MakePdf(width, height, resources, content, objects)) {}
  TBitmap Draw() {
    const TBitmap& drawn = PageRenderer::Draw();
    EXPECT_EQ(renderer.MessageText, "");
    return drawn;
  }
};

// The pixels of the square of the given side whose lower left corner lies at
// (x, y) in page space, bottom row first.
std::string Pixels(const TBitmap& page, int x, int y, int side) {
  std::string pixels;
  for (int row = page.Height() - y - 1; row >= page.Height() - y - side; --row)
    for (int column = x; column < x + side; ++column) {
      const TRGBQuad p = page.Pixel(column, row);
      pixels += {static_cast<char>(p.rgbRed), static_cast<char>(p.rgbGreen), static_cast<char>(p.rgbBlue)};
    }
  return pixels;
}
std::string Pixels(const TBitmap& page) { return Pixels(page, 0, 0, std::min(page.Width(), page.Height())); }

// An image object of the given entries (beside its type and length) and
// data.
std::string ImageObject(const std::string& entries, const std::string& data) {
  return "<< /Type /XObject /Subtype /Image " + entries + " /Length " + std::to_string(data.size()) +
         " >>\nstream\n" + data + "\nendstream";
}

// A gray image object of the given size whose samples are made by Sample
// from their column and row, Flate-compressed.
template <typename F>
std::string GrayImage(int width, int height, F Sample) {
  std::string samples(static_cast<size_t>(width) * height, '\0');
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) samples[static_cast<size_t>(y) * width + x] = static_cast<char>(Sample(x, y));
  return ImageObject("/Width " + std::to_string(width) + " /Height " + std::to_string(height) +
                         " /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode",
                     EncodeFlateString(samples));
}

class FunnelRecorder : public TPDFRenderer {
public:
  FunnelRecorder() : TPDFRenderer(nullptr) {}
  std::vector<std::string> Shown;

protected:
  void ShowText(bool ToFunnel) override {
    for (int32_t i = 0; i < Run->ArrayOperandCount; ++i) Shown.push_back((ToFunnel ? "funnel " : "show ") + PopText());
  }
};

}  // namespace

// An image object is decoded once however often, and under whatever names,
// the page draws it, also when the page is drawn again; every drawing of it
// is the same picture.
TEST(XObjects, ImageObjectsAreDecodedOnce) {
  struct Case {
    const char* name;
    const char* content;
    int64_t decoded;
  };
  const Case cases[] = {
      {"same object three times, once under a second name",
       "q 30 0 0 30 0 0 cm /Im1 Do Q q 30 0 0 30 40 0 cm /Im1 Do Q q 30 0 0 30 0 40 cm /Again Do Q", 1},
      {"identical data in two objects", "q 30 0 0 30 0 0 cm /Im1 Do Q q 30 0 0 30 40 0 cm /Im2 Do Q", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PageDrawer page(100, 100, kResources, c.content, kObjects);
    const TBitmap first = page.Draw();
    EXPECT_EQ(page.renderer.ImagesDecoded(), c.decoded);
    EXPECT_TRUE(Pixels(first, 40, 0, 30) == Pixels(first, 0, 0, 30)) << "the second drawing";
    EXPECT_NE(Pixels(first, 0, 0, 30), Pixels(first, 70, 70, 30)) << "nothing drawn";
    EXPECT_TRUE(Pixels(page.Draw()) == Pixels(first)) << "drawn again";
    EXPECT_EQ(page.renderer.ImagesDecoded(), c.decoded) << "drawn again";
  }
  // The cells of a tiling pattern draw the picture the page draws as well,
  // from the same decoding.
  const std::string cell = "q 20 0 0 20 0 0 cm /Im Do Q";
  std::vector<std::string> withPattern = kObjects;
  withPattern.push_back("<< /Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 20 20] /XStep 20 "
                        "/YStep 20 /Resources << /XObject << /Im 5 0 R >> >> /Length " +
                        std::to_string(cell.size()) + " >>\nstream\n" + cell + "\nendstream");
  PageDrawer cells(100, 100, std::string(kResources) + " /Pattern << /P 12 0 R >>",
                   "/Pattern cs /P scn 0 0 100 50 re f q 30 0 0 30 0 60 cm /Im1 Do Q", withPattern);
  cells.Draw();
  EXPECT_EQ(cells.renderer.ImagesDecoded(), 1) << "pattern cells";

  // Clearing the resource caches gives their memory back (a few small
  // blocks, which the exact count of held bytes sees); the page comes out
  // the same afterwards.
  PageDrawer page(100, 100, kResources, "q 30 0 0 30 0 0 cm /Im1 Do Q", kObjects);
  const TBitmap first = page.Draw();
  const int64_t held = enginecost::HeldBytes();
  page.renderer.ClearResourceCaches();
  EXPECT_LT(enginecost::HeldBytes(), held);
  EXPECT_TRUE(Pixels(page.Draw()) == Pixels(first));
}

// A picture drawn much smaller than its samples is decoded once for the
// pages drawn one after another (their caches emptied between them, as page
// export does) where it covers the same device pixels; the pages look as
// they do drawn by a renderer of their own. Drawn at another size it is
// decoded again; a picture drawn at its full size is not kept. The JPEG's
// soft mask carries an ICC profile of grey, which changes none of its
// levels: it is decoded smaller all the same.
TEST(XObjects, PicturesDrawnSmallAreDecodedOnceForPageAfterPage) {
  REQUIRE_PROGRAM("cjpeg");
  const auto levels = [](int x, int y) { return (x * 7 + y * 3) % 256; };
  std::string ppm = "P6\n400 400\n255\n", pgm = "P5\n400 400\n255\n";
  for (int y = 0; y < 400; ++y)
    for (int x = 0; x < 400; ++x) {
      ppm += {static_cast<char>(levels(x, y)), static_cast<char>(x / 2), static_cast<char>(y / 2)};
      pgm += static_cast<char>(x < 50 || x > 350 ? 0 : 255);
    }
  const auto cjpeg = [](const std::string& input) {
    const auto r = testsupport::RunOracle({"cjpeg", "-quality", "90"}, input, 60);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
  };
  std::string mask = cjpeg(pgm);
  std::string profile(128, '\0');
  profile.replace(16, 4, "GRAY");
  const std::string marker = std::string("ICC_PROFILE\0\x01\x01", 14) + profile;
  mask.insert(2, "\xFF\xE2" + std::string{static_cast<char>(0), static_cast<char>(marker.size() + 2)} + marker);
  const std::vector<std::string> objects = {
      GrayImage(400, 400, levels),
      ImageObject("/Width 400 /Height 400 /ColorSpace /DeviceRGB /BitsPerComponent 8 /SMask 7 0 R /Filter /DCTDecode",
                  cjpeg(ppm)),
      ImageObject("/Width 400 /Height 400 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /DCTDecode", mask),
  };
  for (const char* name : {"/Flate", "/Jpeg"}) {
    SCOPED_TRACE(name);
    const std::string content = std::string("q 40 0 0 40 10 10 cm ") + name + " Do Q";
    PageDrawer page(100, 100, "/XObject << /Flate 5 0 R /Jpeg 6 0 R >>", content, objects);
    const std::string alone = Pixels(page.Draw());
    ASSERT_EQ(page.renderer.ImageCache.size(), 1u);
    EXPECT_GT(page.renderer.ImageCache[0].Decoder->Reduction, 1);
    for (int next = 0; next < 3; ++next) {
      page.renderer.ClearResourceCaches();
      EXPECT_TRUE(Pixels(page.Draw()) == alone) << next;
    }
    EXPECT_EQ(page.renderer.ImagesDecoded(), 1);
    page.renderer.ClearResourceCaches();
    page.renderer.Dpi = 144;
    page.Draw();
    EXPECT_EQ(page.renderer.ImagesDecoded(), 2) << "drawn larger";
    page.renderer.ClearResourceCaches();
    page.renderer.Dpi = 72;
    PageDrawer fresh(100, 100, "/XObject << /Flate 5 0 R /Jpeg 6 0 R >>", content, objects);
    EXPECT_TRUE(Pixels(page.Draw()) == Pixels(fresh.Draw())) << "back at the first size";
  }
  // Drawn at its full size: not kept (of its 400 x 400 samples, no more
  // than a page of 100 x 100 pixels stays held), and decoded for every page.
  PageDrawer large(100, 100, "/XObject << /Flate 5 0 R >>", "q 400 0 0 400 0 0 cm /Flate Do Q", objects);
  const int64_t before = enginecost::HeldBytes();
  large.Draw();
  large.renderer.ClearResourceCaches();
  EXPECT_LT(enginecost::HeldBytes() - before, 400 * 400 / 2);
  large.Draw();
  EXPECT_EQ(large.renderer.ImagesDecoded(), 2);
}

// A page of more pictures than the cache keeps: the cache stays within its
// bound, and every picture comes out right, the first time and when the
// page is drawn again.
TEST(XObjects, ImageCacheStaysBoundedOverManyPictures) {
  constexpr int kImages = static_cast<int>(kRendererImageCacheCount) + 20, kColumns = 12, kCell = 8;
  std::vector<std::string> objects;
  std::string resources = "/XObject <<", content;
  const auto gray = [](int i) { return 2 * i; };
  for (int i = 0; i < kImages; ++i) {
    objects.push_back(GrayImage(1, 1, [&](int, int) { return gray(i); }));
    resources += " /I" + std::to_string(i) + " " + std::to_string(5 + i) + " 0 R";
    content += "q " + std::to_string(kCell) + " 0 0 " + std::to_string(kCell) + " " +
               std::to_string(i % kColumns * kCell) + " " + std::to_string(i / kColumns * kCell) + " cm /I" +
               std::to_string(i) + " Do Q\n";
  }
  resources += " >>";
  PageDrawer page(kColumns * kCell, (kImages / kColumns + 1) * kCell, resources, content, objects);
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    const TBitmap drawn = page.Draw();
    // The bound, and the picture being added.
    EXPECT_LE(page.renderer.ImageCache.size(), kRendererImageCacheCount + 1);
    for (int i = 0; i < kImages; ++i) {
      const int x = i % kColumns * kCell + kCell / 2, y = i / kColumns * kCell + kCell / 2;
      const auto g = static_cast<uint8_t>(gray(i));
      EXPECT_EQ(drawn.Pixel(x, drawn.Height() - 1 - y), (TRGBQuad{g, g, g, 0})) << i;
    }
  }
}

// Pictures that together hold more than the cache's bytes, each drawn at
// its own size with a corner on the page: the cache holds no more than its
// budget and the picture being added, and the last picture, added when the
// others had filled the cache, comes out as it should.
TEST(XObjects, ImageCacheStaysWithinItsBytes) {
  // Upright bands ten samples wide, dark first; every other picture is
  // inverted by its decode array, light first.
  const auto bands = [](int x, int) { return x / 10 % 2 ? 200 : 40; };
  // Three pictures of this side hold just more than the budget: the memory
  // one holds once drawn on a page of its own.
  constexpr int kSide = 3336, kImages = 4;
  const std::string picture = GrayImage(kSide, kSide, bands);
  int64_t pictureBytes = 0;
  {
    PageDrawer alone(100, 100, "/XObject << /I 5 0 R >>",
                     "q " + std::to_string(kSide) + " 0 0 " + std::to_string(kSide) + " 0 0 cm /I Do Q", {picture});
    const int64_t before = enginecost::HeldBytes();
    alone.Draw();
    pictureBytes = enginecost::HeldBytes() - before;
  }
  ASSERT_GT(3 * pictureBytes, kRendererImageCacheBytes);
  std::vector<std::string> objects;
  std::string resources = "/XObject <<", content;
  for (int i = 0; i < kImages; ++i) {
    objects.push_back(i % 2 ? std::string(picture).insert(2, " /Decode [1 0]") : picture);
    resources += " /I" + std::to_string(i) + " " + std::to_string(5 + i) + " 0 R";
    content += "q " + std::to_string(kSide) + " 0 0 " + std::to_string(kSide) + " 0 0 cm /I" + std::to_string(i) +
               " Do Q ";
  }
  resources += " >>";
  PageDrawer page(100, 100, resources, content, objects);
  const int64_t before = enginecost::HeldBytes();
  const TBitmap drawn = page.Draw();
  EXPECT_LE(enginecost::HeldBytes() - before, kRendererImageCacheBytes + pictureBytes) << pictureBytes;
  for (const auto& [x, gray] : {std::pair{5, 215}, std::pair{15, 55}, std::pair{95, 55}}) {
    const TRGBQuad p = drawn.Pixel(x, 50);
    EXPECT_NEAR(p.rgbRed, gray, 2) << x;
    EXPECT_NEAR(p.rgbBlue, gray, 2) << x;
  }
}

namespace {

// Pages that draw one picture at several sizes: the decodings each makes
// (0: not asked) and, where it draws the picture large (as large does), its
// drawing of the square at (x, y) of the side as the picture drawn there
// alone draws it.
struct TSizesCase {
  const char* name;
  std::string content;
  int64_t decoded;
  bool large;
};
void ExpectDrawnAsAlone(const std::string& resources, const std::vector<std::string>& objects,
                        const std::string& large, int x, int y, int side, const std::vector<TSizesCase>& cases) {
  PageDrawer alone(100, 100, resources, large, objects);
  const std::string largeAlone = Pixels(alone.Draw(), x, y, side);
  for (const TSizesCase& c : cases) {
    SCOPED_TRACE(c.name);
    PageDrawer page(100, 100, resources, c.content, objects);
    const TBitmap drawn = page.Draw();
    if (c.decoded != 0) {
      EXPECT_EQ(page.renderer.ImagesDecoded(), c.decoded);
    }
    if (c.large) {
      EXPECT_TRUE(Pixels(drawn, x, y, side) == largeAlone) << "the large drawing";
    }
  }
}

}  // namespace

// A picture drawn small is decoded small and keeps less; drawn larger
// later, that drawing comes out as it does on a page of its own.
TEST(XObjects, ImageCacheDecodesAgainForALargerDrawing) {
  const std::vector<std::string> objects = {GrayImage(16, 16, [](int x, int y) { return (x + 16 * y) % 3 ? 255 : 0; })};
  const std::string resources = "/XObject << /Big 5 0 R >>";
  const std::string small = "q 2 0 0 2 80 80 cm /Big Do Q ", large = "q 16 0 0 16 10 10 cm /Big Do Q ";
  PageDrawer alone(100, 100, resources, large, objects), smallAlone(100, 100, resources, small, objects);
  const auto heldByDrawing = [](PageDrawer& page) {
    const int64_t before = enginecost::HeldBytes();
    page.Draw();
    return enginecost::HeldBytes() - before;
  };
  const int64_t heldSmall = heldByDrawing(smallAlone), heldLarge = heldByDrawing(alone);
  EXPECT_LT(heldSmall, heldLarge);
  ExpectDrawnAsAlone(resources, objects, large, 10, 10, 16,
                     {{"small, then at its size", small + large, 0, true},
                      {"at its size, then small", large + small, 1, true}});
}

// A JPEG picture drawn at a small fraction of its size is decoded to an
// eighth by the library and made smaller again; drawn smaller still it is
// not decoded again, drawn larger it is, and comes out as on its own.
TEST(XObjects, JpegDrawnFarSmallerIsDecodedOnceForSmallerDrawings) {
  REQUIRE_PROGRAM("cjpeg");
  std::string ppm = "P6\n512 512\n255\n";
  for (int y = 0; y < 512; ++y)
    for (int x = 0; x < 512; ++x)
      ppm += {static_cast<char>(x / 2), static_cast<char>(y / 2), static_cast<char>((x / 32 + y / 32) % 2 * 200)};
  const testsupport::OracleResult coded = testsupport::RunOracle({"cjpeg", "-quality", "90"}, ppm, 60);
  ASSERT_EQ(coded.exitCode, 0) << coded.err;
  const std::vector<std::string> objects = {
      ImageObject("/Width 512 /Height 512 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode", coded.out)};
  const std::string small = "q 12 0 0 12 80 80 cm /J Do Q ", smaller = "q 6 0 0 6 60 80 cm /J Do Q ",
                    large = "q 60 0 0 60 5 5 cm /J Do Q ";
  ExpectDrawnAsAlone("/XObject << /J 5 0 R >>", objects, large, 5, 5, 60,
                     {{"small, then smaller", small + smaller, 1, false},
                      {"small, then larger", small + large, 2, true}});
}

// A stencil drawn at a size its halvings do not reach keeps its coverage
// at that size: drawn smaller later it is not decoded again, drawn larger
// (by less than another halving allows) it is, and comes out as on its own.
TEST(XObjects, StencilKeptAtItsDrawnSizeIsDecodedAgainForALargerDrawing) {
  std::string bits;
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 32; ++x) bits += static_cast<char>((x + y / 8) % 3 ? 0x0F : 0xF0);
  const std::vector<std::string> objects = {
      ImageObject("/Width 256 /Height 256 /ImageMask true /Filter /FlateDecode", EncodeFlateString(bits))};
  const std::string drawn = "0 0 1 rg q 25 0 0 25 70 70 cm /S Do Q ", smaller = "q 20 0 0 20 10 70 cm /S Do Q ",
                    larger = "0 0 1 rg q 30 0 0 30 5 5 cm /S Do Q ";
  ExpectDrawnAsAlone("/XObject << /S 5 0 R >>", objects, larger, 5, 5, 30,
                     {{"drawn, then smaller", drawn + smaller, 1, false},
                      {"drawn, then larger", drawn + larger, 2, true}});
}

// A picture that cannot be decoded (it claims 100000 x 100000 samples and
// holds ten bytes) is reported; the page around it is drawn, the picture's
// square stays white, and the page holds no more memory for it.
TEST(XObjects, FailedImageIsReportedAndTheRestRenders) {
  rendertest::PageRenderer page(
      MakePdf(100, 100, kResources, "/Fm Do q 10 0 0 10 0 0 cm /Bad Do Q 1 0 0 rg 0 0 5 5 re f /Missing Do",
              kObjects));
  const int64_t before = enginecost::HeldBytes();
  TBitmap drawn;
  const enginecost::TWorkCost cost = enginecost::MeasureHeld([&] { drawn = page.Draw(); });
  const int64_t kept = enginecost::HeldBytes() - before;
  EXPECT_EQ(page.renderer.MessageText, "Error rendering image");
  const std::string white(4 * 4 * 3, '\xFF');
  EXPECT_EQ(Pixels(drawn, 6, 6, 4), white) << "the failed picture's square";
  // The rectangle after the picture, red, and the form before it, blue.
  const std::string rectangle = Pixels(drawn, 0, 0, 5), form = Pixels(drawn, 20, 20, 30);
  for (size_t i = 0; i < rectangle.size(); i += 3)
    ASSERT_EQ(rectangle.substr(i, 3), std::string("\xFF\x00\x00", 3)) << "the rectangle, pixel " << i / 3;
  for (size_t i = 0; i < form.size(); i += 3)
    ASSERT_EQ(form.substr(i, 3), std::string("\x00\x00\xFF", 3)) << "the form, pixel " << i / 3;
  // No more than the page's own pixels and a little besides: neither the
  // picture's claimed size nor a kept decoder.
  EXPECT_LT(kept, 100 * 100 * 4 + (256 << 10));
  EXPECT_LT(cost.peakMiB, 8);
}

TEST(XObjects, TextFunnelKindSkipsImagesButRunsForms) {
  TestDocument doc(MakePdf(100, 100, kResources, "/Im1 Do /Txt Do", kObjects));
  FunnelRecorder r;
  doc.Attach(r);
  r.OutputKind = 5;
  r.RenderContent(nullptr, doc.Page(), std::string(), nullptr);
  EXPECT_EQ(r.MessageText, "");
  EXPECT_EQ(r.ImagesDecoded(), 0);
  EXPECT_EQ(r.Shown, std::vector<std::string>{"funnel (Hi)"});
}

TEST(XObjects, FormsAndImagesMatchPdftoppmAndMutool) {
  REQUIRE_PROGRAM("pdftoppm");
  REQUIRE_PROGRAM("mutool");
  REQUIRE_PROGRAM("qpdf");
  struct Case {
    const char* name;
    const char* content;
  };
  const std::vector<Case> cases = {
      // The form paints far beyond its box: the box, scaled by its matrix,
      // is all that shows.
      {"form box and matrix", "0.8 g 0 0 100 100 re f q 2 0 0 2 0 0 cm /Fm Do Q 1 0 0 rg 80 80 15 15 re f"},
      {"images placed by the matrix", "q 60 0 0 40 10 50 cm /Im1 Do Q q 0 30 -30 0 80 10 cm /Im2 Do Q"},
      {"soft-masked image", "0 0 1 rg 0 0 100 100 re f q 80 0 0 80 10 10 cm /Masked Do Q"},
  };
  for (const Case& c : cases) {
    const std::string pdf = pageoracle::Pdf(100, 100, kResources, c.content, kObjects, "/Rotate 0");
    for (int dpi : {72, 144}) pageoracle::ExpectAlike(c.name, pageoracle::Ours(pdf, dpi), pdf, dpi, true);
    // The EPS output, drawn by ghostscript, shows the same page.
    if (testsupport::HaveProgram("gs"))
      pageoracle::ExpectAlike(std::string(c.name) + " eps", pageoracle::GhostscriptOfOurEps(pdf), pdf, 72, false);
  }
}

TEST(XObjects, FormsThatDrawThemselvesEnd) {
  // Each level draws itself twice: without a bound this would be 2^32 runs.
  const std::vector<std::string> objects = {
      "<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << /XObject << /Me 5 0 R >> >> /Length 25 "
      ">>\nstream\n0 0 1 1 re f /Me Do /Me Do\nendstream"};
  TestDocument doc(MakePdf(100, 100, "/XObject << /Me 5 0 R >>", "/Me Do /Me Do", objects));
  TPDFRenderer r(nullptr);
  doc.Attach(r);
  RecordingCanvas canvas;
  r.RenderContent(&canvas, doc.Page(), std::string(), nullptr);
  int fills = 0;
  for (const std::string& call : canvas.Calls) fills += call.rfind("FILL", 0) == 0;
  EXPECT_GT(fills, 1000);
  EXPECT_LE(fills, kRendererMaxNestedForms + 2);
}

TEST(XObjects, JpegImagesMatchPdftoppm) {
  REQUIRE_PROGRAM("cjpeg");
  REQUIRE_PROGRAM("pdftoppm");
  REQUIRE_PROGRAM("qpdf");
  // A 40 x 20 picture: left half red, right half blue, made a JPEG by cjpeg.
  std::string ppm = "P6\n40 20\n255\n";
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 40; ++x) ppm += x < 20 ? std::string("\xFF\x00\x00", 3) : std::string("\x00\x00\xFF", 3);
  const auto jpeg = testsupport::RunOracle({"cjpeg", "-quality", "95"}, ppm);
  ASSERT_EQ(jpeg.exitCode, 0);
  std::string hex;
  for (unsigned char ch : jpeg.out) {
    static const char* digits = "0123456789ABCDEF";
    hex += digits[ch >> 4];
    hex += digits[ch & 15];
  }
  hex += '>';
  for (const char* filters : {"/DCTDecode", "[/ASCIIHexDecode /DCTDecode]"}) {
    const bool plain = std::string(filters) == "/DCTDecode";
    const std::string& data = plain ? jpeg.out : hex;
    const std::vector<std::string> objects = {
        "<< /Type /XObject /Subtype /Image /Width 40 /Height 20 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter " +
        std::string(filters) + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream"};
    const std::string pdf =
        pageoracle::Pdf(100, 100, "/XObject << /J 5 0 R >>", "q 80 0 0 40 10 30 cm /J Do Q", objects, "/Rotate 0");
    pageoracle::ExpectAlike(std::string("jpeg ") + filters, pageoracle::Ours(pdf, 72), pdf, 72, false);
  }
}

namespace {

std::string BigEndian(uint32_t v, int bytes) {
  std::string s;
  for (int i = bytes - 1; i >= 0; --i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}
std::string Jp2Box(const char* type, const std::string& content) {
  return BigEndian(static_cast<uint32_t>(content.size() + 8), 4) + type + content;
}

}  // namespace

// A JPXDecode image whose JP2 data carries a palette (pclr and cmap boxes
// around a code stream of indexes) and whose dictionary names no colour
// space draws the palette's colours, as opj_decompress decodes them and
// pdftoppm draws them.
TEST(XObjects, PaletteJpeg2000ImagesDrawTheirColours) {
  REQUIRE_PROGRAM("opj_compress");
  REQUIRE_PROGRAM("opj_decompress");
  REQUIRE_PROGRAM("pdftoppm");
  REQUIRE_PROGRAM("qpdf");
  constexpr int kW = 8, kH = 4, kCell = 10;
  testsupport::ScratchDir dir;
  std::string indexes;
  for (int i = 0; i < kW * kH; ++i) indexes += static_cast<char>((i * 5) % 7);
  testsupport::WriteFileBytes(dir / "idx.raw", indexes);
  auto r = testsupport::RunOracle({"opj_compress", "-n", "2", "-F", "8,4,1,8,u", "-i", (dir / "idx.raw").string(),
                                   "-o", (dir / "idx.j2k").string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::string pclr = BigEndian(7, 2) + "\x03\x07\x07\x07";
  const uint8_t colours[7][3] = {{255, 0, 0}, {0, 160, 0}, {0, 0, 255}, {250, 200, 20},
                                 {20, 20, 20}, {240, 240, 240}, {128, 0, 128}};
  for (const auto& c : colours) pclr += std::string(reinterpret_cast<const char*>(c), 3);
  const std::string ihdr = BigEndian(kH, 4) + BigEndian(kW, 4) + BigEndian(1, 2) + std::string("\x07\x07\x00\x00", 4);
  const std::string jp2h = Jp2Box("ihdr", ihdr) + Jp2Box("colr", std::string("\x01\x00\x00", 3) + BigEndian(16, 4)) +
                           Jp2Box("pclr", pclr) + Jp2Box("cmap", std::string("\0\0\1\0\0\0\1\1\0\0\1\2", 12));
  const std::string jp2 = Jp2Box("jP  ", "\x0D\x0A\x87\x0A") + Jp2Box("ftyp", std::string("jp2 \0\0\0\0jp2 ", 12)) +
                          Jp2Box("jp2h", jp2h) + Jp2Box("jp2c", testsupport::ReadFileBytes(dir / "idx.j2k"));
  testsupport::WriteFileBytes(dir / "pal.jp2", jp2);
  r = testsupport::RunOracle({"opj_decompress", "-i", (dir / "pal.jp2").string(), "-o", (dir / "pal.ppm").string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const TBitmap decoded = pageoracle::ReadPpm(testsupport::ReadFileBytes(dir / "pal.ppm"));
  ASSERT_EQ(decoded.Width(), kW);

  const std::vector<std::string> objects = {
      "<< /Type /XObject /Subtype /Image /Width 8 /Height 4 /Filter /JPXDecode /Length " +
      std::to_string(jp2.size()) + " >>\nstream\n" + jp2 + "\nendstream"};
  const std::string content = "q " + std::to_string(kW * kCell) + " 0 0 " + std::to_string(kH * kCell) + " 0 0 cm /J Do Q";
  const std::string pdf = pageoracle::Pdf(kW * kCell, kH * kCell, "/XObject << /J 5 0 R >>", content, objects, "/Rotate 0");
  const TBitmap ours = pageoracle::Ours(pdf, 72);
  const TBitmap poppler = pageoracle::Poppler(pdf, 72);
  ASSERT_EQ(ours.Width(), kW * kCell);
  ASSERT_EQ(poppler.Width(), kW * kCell);
  int worst = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const TRGBQuad want = decoded.Pixel(x, y);
      const int px = x * kCell + kCell / 2, py = y * kCell + kCell / 2;
      for (const TBitmap* page : {&ours, &poppler}) {
        const TRGBQuad got = page->Pixel(px, py);
        worst = std::max({worst, std::abs(got.rgbRed - want.rgbRed), std::abs(got.rgbGreen - want.rgbGreen),
                          std::abs(got.rgbBlue - want.rgbBlue)});
      }
    }
  EXPECT_LE(worst, 2);
  // The palette's colours, not grey indexes: index 0 is red, index 1 green.
  EXPECT_EQ(ours.Pixel(kCell / 2, kCell / 2), (TRGBQuad{0, 0, 255, 0}));
  EXPECT_EQ(ours.Pixel(3 * kCell + kCell / 2, kCell / 2), (TRGBQuad{0, 160, 0, 0}));
}
