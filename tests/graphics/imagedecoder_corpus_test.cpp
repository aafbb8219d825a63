// Real images: device-space images of the corpus without Decode arrays,
// read from their files through qpdf, must equal what pdfimages extracts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CorvanPDFLibraryImageDecoder.h"
#include "CorvanPDFLibraryStructure.h"
#include "Graphics.h"
#include "TestSupport.h"

namespace {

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
      {"/usr/bin/python3", "-c",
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
