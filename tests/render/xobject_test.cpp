// The Do operator: forms in their box and matrix, images through the image
// cache, failed images, and what the text funnel kind receives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CorvanPDFLibraryImageDecoder.h"
#include "CorvanPDFLibraryRenderer.h"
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

struct Rendered {
  std::string message;
  std::vector<int> cachedObjects;
  int fills = 0;
};

Rendered RenderWith(const std::string& content, const std::function<void(TPDFRenderer&)>& setup = {}) {
  TestDocument doc(MakePdf(100, 100, kResources, content, kObjects));
  TPDFRenderer r(nullptr);
  doc.Attach(r);
  r.Dpi = 72;
  if (setup) setup(r);
  RecordingCanvas canvas;
  r.RenderContent(&canvas, doc.Page(), std::string(), nullptr);
  Rendered result;
  result.message = r.MessageText;
  for (const TPDFImageCollection& entry : r.ImageCache) result.cachedObjects.push_back(entry.ObjectNumber);
  for (const std::string& call : canvas.Calls) result.fills += call.rfind("FILL", 0) == 0;
  return result;
}

void FillCache(TPDFRenderer& r, int count, size_t bytesEach) {
  for (int i = 0; i < count; ++i) {
    TPDFImageCollection entry;
    entry.ObjectNumber = 1000 + i;
    entry.Decoder = std::make_unique<TPDFImageDecoder>();
    entry.Decoder->Data.assign(bytesEach, 'x');
    r.ImageCache.push_back(std::move(entry));
  }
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

TEST(XObjects, ImageCacheDecodesEachImageObjectOnce) {
  struct Case {
    const char* name;
    const char* content;
    int cachedBefore;
    size_t bytesEach;
    std::vector<int> cached;
  };
  const std::vector<Case> cases = {
      {"same object twice, also under a second name", "q 10 0 0 10 0 0 cm /Im1 Do /Im1 Do /Again Do Q", 0, 0, {5}},
      {"identical data in two objects", "q 10 0 0 10 0 0 cm /Im1 Do /Im2 Do Q", 0, 0, {5, 6}},
      {"a cached image is drawn without decoding", "/Im1 Do", 3, 0, {1000, 1001, 1002, 5}},
      {"100 cached decoders are kept", "/Im1 Do", 100, 0, std::vector<int>(1, 0)},
      {"101 cached decoders are flushed first", "/Im1 Do", 101, 0, {5}},
      {"more than 100,000,000 cached bytes are flushed first", "/Im1 Do", 1, 100000001, {5}},
  };
  for (const Case& c : cases) {
    const Rendered result = RenderWith(c.content, [&](TPDFRenderer& r) { FillCache(r, c.cachedBefore, c.bytesEach); });
    EXPECT_EQ(result.message, "") << c.name;
    if (c.cachedBefore == 100) {
      ASSERT_EQ(result.cachedObjects.size(), 101u) << c.name;
      EXPECT_EQ(result.cachedObjects.back(), 5) << c.name;
    } else {
      EXPECT_EQ(result.cachedObjects, c.cached) << c.name;
    }
  }
  // Clearing the resource caches frees the images.
  TestDocument doc(MakePdf(100, 100, kResources, "/Im1 Do", kObjects));
  TPDFRenderer r(nullptr);
  doc.Attach(r);
  RecordingCanvas canvas;
  r.RenderContent(&canvas, doc.Page(), std::string(), nullptr);
  EXPECT_EQ(r.ImageCache.size(), 1u);
  r.ClearResourceCaches();
  EXPECT_TRUE(r.ImageCache.empty());
  EXPECT_EQ(r.ImageCacheBytes, 0);
}

// An image drawn small is decoded small; drawn larger later, it is decoded
// again at the size that drawing needs, and the cache keeps that one.
TEST(XObjects, ImageCacheDecodesAgainForALargerDrawing) {
  std::string hex;
  for (int i = 0; i < 16 * 16; ++i) hex += i % 3 ? "FF" : "00";
  const std::vector<std::string> objects = {
      "<< /Type /XObject /Subtype /Image /Width 16 /Height 16 /ColorSpace /DeviceGray /BitsPerComponent 8 "
      "/Filter /ASCIIHexDecode /Length " +
      std::to_string(hex.size() + 1) + " >>\nstream\n" + hex + ">\nendstream"};
  struct Case {
    const char* name;
    const char* content;
    int32_t reduction;
  } cases[] = {
      {"small", "q 2 0 0 2 0 0 cm /Big Do Q", 8},
      {"small, then at its size", "q 2 0 0 2 0 0 cm /Big Do Q q 16 0 0 16 0 0 cm /Big Do Q", 1},
      {"at its size, then small", "q 16 0 0 16 0 0 cm /Big Do Q q 2 0 0 2 0 0 cm /Big Do Q", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestDocument doc(MakePdf(100, 100, "/XObject << /Big 5 0 R >>", c.content, objects));
    TPDFRenderer r(nullptr);
    doc.Attach(r);
    r.Dpi = 72;
    RecordingCanvas canvas;
    r.RenderContent(&canvas, doc.Page(), std::string(), nullptr);
    EXPECT_EQ(r.MessageText, "");
    ASSERT_EQ(r.ImageCache.size(), 1u);
    ASSERT_TRUE(r.ImageCache[0].Decoder);
    EXPECT_EQ(r.ImageCache[0].Decoder->Reduction, c.reduction);
  }
}

TEST(XObjects, FailedImageIsReportedAndTheRestRenders) {
  const Rendered result = RenderWith("/Fm Do q 10 0 0 10 0 0 cm /Bad Do Q 1 0 0 rg 0 0 5 5 re f /Missing Do");
  EXPECT_EQ(result.message, "Error rendering image");
  EXPECT_TRUE(result.cachedObjects.empty());
  EXPECT_EQ(result.fills, 2);  // the rectangle and the form's
}

TEST(XObjects, TextFunnelKindSkipsImagesButRunsForms) {
  TestDocument doc(MakePdf(100, 100, kResources, "/Im1 Do /Txt Do", kObjects));
  FunnelRecorder r;
  doc.Attach(r);
  r.OutputKind = 5;
  r.RenderContent(nullptr, doc.Page(), std::string(), nullptr);
  EXPECT_EQ(r.MessageText, "");
  EXPECT_TRUE(r.ImageCache.empty());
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
