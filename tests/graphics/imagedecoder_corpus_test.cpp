// Real images: device-space images of the corpus without Decode arrays,
// read from their files through qpdf, must equal what pdfimages extracts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "CorvanPDFLibraryImageDecoder.h"
#include "CorvanPDFLibraryStructure.h"
#include "Graphics.h"
#include "TestSupport.h"

namespace {

using testsupport::kPython;

// qpdf's text of an object, without its "Object is stream" preamble.
std::string ObjectText(const std::string& shown) {
  const size_t start = shown.rfind("Dictionary:\n");
  return start == std::string::npos ? shown : shown.substr(start + 12);
}

struct CorpusImage {
  const char* file;
  int32_t object;
  int32_t page;
  int32_t index;  // pdfimages' number of the image on the page
};

// pdfimages' PNG of one image as rows of R, G, B bytes (through PIL).
std::string OraclePixels(const std::filesystem::path& pdf, const CorpusImage& c, testsupport::ScratchDir& dir) {
  const std::string root = (dir / "img").string();
  auto r = testsupport::RunOracle({"pdfimages", "-png", "-f", std::to_string(c.page), "-l", std::to_string(c.page),
                                   pdf.string(), root});
  if (r.exitCode != 0) return {};
  char name[32];
  std::snprintf(name, sizeof name, "img-%03d.png", c.index);
  auto py = testsupport::RunOracle(
      {kPython, "-c",
       "import sys; from PIL import Image; sys.stdout.buffer.write(Image.open(sys.argv[1]).convert('RGB').tobytes())",
       (dir / name).string()});
  return py.exitCode == 0 ? py.out : std::string();
}

}  // namespace

TEST(ImageDecoderCorpus, DeviceImagesEqualPdfimages) {
  REQUIRE_CORPUS(corpus);
  REQUIRE_PROGRAM("qpdf");
  REQUIRE_PROGRAM("pdfimages");
  const CorpusImage images[] = {
      {"py-pdf/011-google-doc-document__google-doc-document.pdf", 11, 1, 0},
      {"py-pdf/018-base64-image__base64image.pdf", 15, 1, 0},
      {"pdfium/testing__resources__embedded_images.pdf", 9, 1, 0},
      {"pdfium/testing__resources__embedded_images.pdf", 12, 1, 3},
      {"pdfium/testing__resources__pixel__bug_512557.pdf", 4, 1, 0},
      {"pdfium/testing__resources__bug_1549.pdf", 6, 1, 0},
  };
  for (const CorpusImage& c : images) {
    SCOPED_TRACE(std::string(c.file) + " object " + std::to_string(c.object));
    const auto pdf = corpus / c.file;
    if (!std::filesystem::exists(pdf)) continue;
    const std::string objectArg = "--show-object=" + std::to_string(c.object);
    auto dict = testsupport::RunOracle({"qpdf", objectArg, pdf.string()});
    auto raw = testsupport::RunOracle({"qpdf", objectArg, "--raw-stream-data", pdf.string()});
    // qpdf exits with 3 when it read the file with warnings.
    ASSERT_TRUE(dict.exitCode == 0 || dict.exitCode == 3);
    ASSERT_TRUE(raw.exitCode == 0 || raw.exitCode == 3);
    ASSERT_EQ(dict.out.find("/Decode "), std::string::npos);

    TPDFStructure store;
    // Referenced objects (lengths, colour spaces) are read through qpdf too.
    store.OnLookup = [&](TPDFIndRef*, int32_t number, int32_t, TPDFObject*& obj) {
      auto shown = testsupport::RunOracle({"qpdf", "--show-object=" + std::to_string(number), pdf.string()});
      obj = (shown.exitCode == 0 || shown.exitCode == 3) ? store.ParseText(ObjectText(shown.out)) : nullptr;
    };
    auto* d = dynamic_cast<TPDFDictionary*>(store.ParseText(ObjectText(dict.out)));
    ASSERT_TRUE(d);
    auto* image = static_cast<TPDFStream*>(store.AddObject(TPDFStream::CreateWithData(&store, d, raw.out)));
    TPDFImageDecoder decoder;
    decoder.ForEPS = true;
    decoder.SkipICCProfile = true;
    decoder.LoadImageObject(image);
    ASSERT_FALSE(decoder.Failed);
    ASSERT_TRUE(decoder.Bitmap);

    testsupport::ScratchDir dir;
    const std::string want = OraclePixels(pdf, c, dir);
    ASSERT_EQ(want.size(), size_t{3} * decoder.Width * decoder.Height);
    std::string got;
    for (int32_t y = 0; y < decoder.Height; ++y)
      for (int32_t x = 0; x < decoder.Width; ++x) {
        TRGBQuad q = decoder.Bitmap->Pixel(x, y);
        got += static_cast<char>(q.rgbRed);
        got += static_cast<char>(q.rgbGreen);
        got += static_cast<char>(q.rgbBlue);
      }
    EXPECT_TRUE(got == want) << "pixels differ";
  }
}

// A real Flate-compressed picture with a soft mask, drawn at its size and at
// a quarter of it: at its size it is what pdfimages extracts; drawn small,
// picture and mask are box means of pdfimages' pixels (ImageMagick's box
// filter), while only a band of rows is ever inflated.
TEST(ImageDecoderCorpus, FlatePictureDrawnSmallIsBoxMeansOfPdfimages) {
  REQUIRE_CORPUS(corpus);
  REQUIRE_PROGRAM("qpdf");
  REQUIRE_PROGRAM("pdfimages");
  REQUIRE_PROGRAM("convert");
  const auto pdf = corpus / "pdfjs/images.pdf";
  if (!std::filesystem::exists(pdf)) GTEST_SKIP() << "no pdfjs/images.pdf";
  const CorpusImage picture{"pdfjs/images.pdf", 12, 1, 0}, mask{"pdfjs/images.pdf", 17, 1, 1};
  testsupport::ScratchDir dir;
  const std::string rgb = OraclePixels(pdf, picture, dir);
  const std::string maskRgb = OraclePixels(pdf, mask, dir);
  constexpr int w = 1600, h = 1608;
  ASSERT_EQ(rgb.size(), size_t{3} * w * h);
  ASSERT_EQ(maskRgb.size(), size_t{3} * w * h);
  const auto boxed = [](const std::string& pixels) {
    const auto r = testsupport::RunOracle({"convert", "-size", "1600x1608", "-depth", "8", "rgb:-", "-filter", "box",
                                           "-resize", "400x402!", "-depth", "8", "rgb:-"},
                                          pixels, 120);
    return r.exitCode == 0 ? r.out : std::string();
  };
  // The largest channel difference between a bitmap and RGB rows.
  const auto largest = [](const TBitmap& bitmap, const std::string& want) {
    if (want.size() != size_t{3} * bitmap.Width() * bitmap.Height()) return 256;
    int most = 0;
    for (int32_t y = 0; y < bitmap.Height(); ++y)
      for (int32_t x = 0; x < bitmap.Width(); ++x) {
        const TRGBQuad q = bitmap.Pixel(x, y);
        const auto* p = reinterpret_cast<const uint8_t*>(want.data()) + (size_t(y) * bitmap.Width() + x) * 3;
        most = std::max({most, std::abs(q.rgbRed - p[0]), std::abs(q.rgbGreen - p[1]), std::abs(q.rgbBlue - p[2])});
      }
    return most;
  };
  for (const double drawnWidth : {1600.0, 400.0}) {
    SCOPED_TRACE(drawnWidth);
    TPDFStructure store;
    // Every object through qpdf, streams with their raw data.
    store.OnLookup = [&](TPDFIndRef*, int32_t number, int32_t, TPDFObject*& obj) {
      const std::string arg = "--show-object=" + std::to_string(number);
      auto shown = testsupport::RunOracle({"qpdf", arg, pdf.string()});
      obj = nullptr;
      if (shown.exitCode != 0 && shown.exitCode != 3) return;
      TPDFObject* parsed = store.ParseText(ObjectText(shown.out));
      auto* dict = dynamic_cast<TPDFDictionary*>(parsed);
      if (!dict || shown.out.find("Object is stream") == std::string::npos) {
        obj = parsed;
        return;
      }
      auto raw = testsupport::RunOracle({"qpdf", arg, "--raw-stream-data", pdf.string()});
      obj = store.AddObject(TPDFStream::CreateWithData(&store, dict, raw.out));
    };
    TPDFObject* found = nullptr;
    store.OnLookup(nullptr, picture.object, 0, found);
    auto* image = dynamic_cast<TPDFStream*>(found);
    ASSERT_TRUE(image);
    TPDFImageDecoder decoder;
    decoder.SkipICCProfile = true;
    decoder.DrawnWidth = drawnWidth;
    decoder.DrawnHeight = drawnWidth * h / w;
    decoder.LoadImageObject(image);
    ASSERT_FALSE(decoder.Failed);
    ASSERT_TRUE(decoder.Bitmap && decoder.MaskBitmap);
    if (drawnWidth == w) {
      EXPECT_EQ(decoder.Reduction, 1);
      EXPECT_EQ(largest(*decoder.Bitmap, rgb), 0);
      EXPECT_EQ(largest(*decoder.MaskBitmap, maskRgb), 0);
    } else {
      EXPECT_EQ(decoder.Reduction, 4);
      EXPECT_LE(largest(*decoder.Bitmap, boxed(rgb)), 1);
      EXPECT_LE(largest(*decoder.MaskBitmap, boxed(maskRgb)), 1);
    }
  }
}
