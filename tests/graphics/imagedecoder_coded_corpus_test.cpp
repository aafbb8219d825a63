// Coded images of the corpus (DCT, JPEG 2000, CCITT, JBIG2) decoded by the
// image decoder must equal what pdfimages extracts: exactly for the
// lossless codings, within 2 for the lossy ones.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "CorvanPDFLibraryImageDecoder.h"
#include "CorvanPDFLibraryStructure.h"
#include "Graphics.h"
#include "ImageCorpus.h"
#include "JBIG2Corpus.h"
#include "Rtl.h"
#include "TestSupport.h"
#include "imagedecoder_test_helpers.h"

namespace {

using testsupport::WholeCorpus;
using testsupport::kPython;

namespace fs = std::filesystem;

using imagetest::ObjectText;
using imagetest::QpdfOk;

// pdfimages' page and image number of every image object of a file.
struct ImagePlace {
  int page, num, width, height;
};

std::map<int, ImagePlace> ImagePlaces(const fs::path& pdf) {
  std::map<int, ImagePlace> places;
  std::map<int, int> firstOnPage;
  auto r = testsupport::RunOracle({"pdfimages", "-list", pdf.string()});
  std::istringstream lines(r.out);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream f(line);
    int page = 0, num = 0, w, h, comp, bpc, object = 0;
    std::string type, color, enc, interp;
    if (!(f >> page >> num >> type >> w >> h >> color >> comp >> bpc >> enc >> interp >> object)) continue;
    if (!firstOnPage.count(page)) firstOnPage[page] = num;
    // Extracting one page numbers its images from 0.
    if (type == "image" && !places.count(object)) places[object] = {page, num - firstOnPage[page], w, h};
  }
  return places;
}

// pdfimages' picture of one image as R, G, B rows (through PIL).
std::string OraclePixels(const fs::path& pdf, int page, int num, const testsupport::ScratchDir& dir) {
  const std::string root = (dir / "img").string();
  auto r = testsupport::RunOracle(
      {"pdfimages", "-png", "-f", std::to_string(page), "-l", std::to_string(page), pdf.string(), root});
  if (r.exitCode != 0) return {};
  char name[32];
  std::snprintf(name, sizeof name, "img-%03d.png", num);
  auto py = testsupport::RunOracle(
      {kPython, "-c",
       "import sys; from PIL import Image; sys.stdout.buffer.write(Image.open(sys.argv[1]).convert('RGB').tobytes())",
       (dir / name).string()});
  return py.exitCode == 0 ? py.out : std::string();
}

// The frame size of a JPEG stream (from its SOF marker); false when the data
// is not a plain JPEG stream.
bool JpegFrameSize(const std::string& jpeg, int& width, int& height) {
  if (jpeg.size() < 4 || static_cast<uint8_t>(jpeg[0]) != 0xFF || static_cast<uint8_t>(jpeg[1]) != 0xD8) return false;
  size_t at = 2;
  while (at + 9 < jpeg.size()) {
    if (static_cast<uint8_t>(jpeg[at]) != 0xFF) return false;
    const uint8_t marker = static_cast<uint8_t>(jpeg[at + 1]);
    if (marker == 0xFF) {
      ++at;
      continue;
    }
    const size_t length = size_t{static_cast<uint8_t>(jpeg[at + 2])} << 8 | static_cast<uint8_t>(jpeg[at + 3]);
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      height = static_cast<uint8_t>(jpeg[at + 5]) << 8 | static_cast<uint8_t>(jpeg[at + 6]);
      width = static_cast<uint8_t>(jpeg[at + 7]) << 8 | static_cast<uint8_t>(jpeg[at + 8]);
      return true;
    }
    at += 2 + length;
  }
  return false;
}

struct Filter {
  const char* name;
  int tolerance;
  int maxFiles;
};

// CORVAN_CORPUS_ALL=1 compares every image of every file rather than a
// sample (minutes; for a full check outside CI).
void CompareFilter(const fs::path& corpus, const Filter& filter) {
  const bool whole = WholeCorpus();
  int compared = 0;
  int files = 0;
  for (const fs::path& pdf : testsupport::CorpusFilesContaining(corpus, filter.name)) {
    if (!whole && files >= filter.maxFiles) break;
    auto streams = testsupport::ListImageStreams(pdf, filter.name);
    if (streams.empty()) continue;
    auto places = ImagePlaces(pdf);
    bool used = false;
    int perFile = 0;
    for (const auto& s : streams) {
      if (!whole && perFile >= 2) break;
      // Device colours only: pdfimages converts other spaces its own way.
      if (s.colorSpace != "DeviceGray" && s.colorSpace != "DeviceRGB" && s.colorSpace != "-") continue;
      if (static_cast<int64_t>(s.width) * s.height > 4'000'000) continue;
      auto place = places.find(std::atoi(s.object.c_str()));
      if (place == places.end()) continue;
      const std::string objectArg = "--show-object=" + s.object;
      auto dict = testsupport::RunOracle({"qpdf", objectArg, pdf.string()});
      auto raw = testsupport::RunOracle({"qpdf", objectArg, "--raw-stream-data", pdf.string()});
      if (!QpdfOk(dict) || !QpdfOk(raw)) continue;
      const std::string text = ObjectText(dict.out);
      if (text.find("/Decode ") != std::string::npos || text.find("/ImageMask true") != std::string::npos) continue;
      // An image without a colour space has no agreed colours (JPEG 2000
      // data carries its own).
      if (s.colorSpace == "-" && std::string(filter.name) != "/JPXDecode") continue;
      // A JPEG whose frame differs from the image's Width and Height is
      // stretched to the image's size; pdfimages crops it instead.
      int frameWidth = 0, frameHeight = 0;
      if (std::string(filter.name) == "/DCTDecode" && JpegFrameSize(raw.out, frameWidth, frameHeight) &&
          (frameWidth != s.width || frameHeight != s.height))
        continue;
      SCOPED_TRACE(pdf.string() + " object " + s.object);

      TPDFStructure store;
      imagetest::LookUpThroughQpdf(store, pdf.string());
      auto* d = dynamic_cast<TPDFDictionary*>(store.ParseText(text));
      ASSERT_TRUE(d);
      auto* image = static_cast<TPDFStream*>(store.AddObject(TPDFStream::CreateWithData(&store, d, raw.out)));
      TPDFImageDecoder decoder;
      decoder.ForEPS = true;
      decoder.SkipICCProfile = true;
      try {
        decoder.LoadImageObject(image);
      } catch (const Exception& e) {
        // The JBIG2 decoder has no custom Huffman tables by design.
        if (std::string(e.what()).find("custom Huffman") != std::string::npos) continue;
        throw;
      }

      testsupport::ScratchDir dir;
      const ImagePlace& at = place->second;
      const std::string want = OraclePixels(pdf, at.page, at.num, dir);
      if (want.empty()) continue;  // pdfimages does not decode it either
      // On some damaged pages pdfimages numbers the images it extracts
      // differently from its own listing: that picture is another image.
      if (want.size() != size_t{3} * at.width * at.height) continue;
      // Data that is no picture at all: pdfimages writes a white one, the
      // decoder reports the failure.
      if (decoder.Failed && want.find_first_not_of('\xFF') == std::string::npos) continue;
      ASSERT_FALSE(decoder.Failed);
      ASSERT_TRUE(decoder.PictureReady);
      ASSERT_TRUE(decoder.Bitmap);
      const TBitmap& b = *decoder.Bitmap;
      ASSERT_EQ(want.size(), size_t{3} * b.Width() * b.Height());
      int worst = 0;
      size_t i = 0;
      std::string got;
      for (int32_t y = 0; y < b.Height(); ++y)
        for (int32_t x = 0; x < b.Width(); ++x) {
          const TRGBQuad q = b.Pixel(x, y);
          for (uint8_t v : {q.rgbRed, q.rgbGreen, q.rgbBlue}) {
            got.push_back(static_cast<char>(v));
            worst = std::max(worst, std::abs(int{v} - static_cast<uint8_t>(want[i++])));
          }
        }
      if (worst > 0 && std::string(filter.name) == "/JBIG2Decode" && text.find("/JBIG2Globals") == std::string::npos) {
        // The peers disagree on some JBIG2 pages: jbig2dec decides then, on
        // the page itself or on its twin where jbig2dec cannot read it.
        std::string reference = raw.out;
        const auto twin = testsupport::JBIG2Twins().find(pdf.filename().string());
        if (twin != testsupport::JBIG2Twins().end()) {
          const fs::path twinPdf = pdf.parent_path() / twin->second;
          const auto twinImages = testsupport::ListJBIG2Images(twinPdf);
          ASSERT_EQ(twinImages.size(), 1u) << twinPdf;
          reference = testsupport::RawStream(twinPdf, twinImages[0].object);
        }
        const auto in = dir / "in.jb2", out = dir / "out.png";
        testsupport::WriteFileBytes(in, reference);
        std::vector<std::string> argv{"jbig2dec", "-t", "png", "-o", out.string()};
        // Data that carries a JBIG2 file header is read as a whole file.
        if (reference.compare(0, 4, "\x97JB2") != 0) argv.push_back("-e");
        argv.push_back(in.string());
        testsupport::RunOracle(argv);
        auto py = testsupport::RunOracle({kPython, "-c",
                                          "import sys; from PIL import Image; "
                                          "sys.stdout.buffer.write(Image.open(sys.argv[1]).convert('RGB').tobytes())",
                                          out.string()});
        if (py.out.size() == got.size()) {
          worst = 0;
          for (size_t j = 0; j < got.size(); ++j)
            worst = std::max(worst, std::abs(int{static_cast<uint8_t>(got[j])} - static_cast<uint8_t>(py.out[j])));
        }
      }
      size_t differing = 0;
      for (size_t j = 0; j < want.size(); ++j) differing += got[j] != want[j];
      EXPECT_LE(worst, filter.tolerance) << differing << " of " << want.size() << " bytes differ";
      ++compared;
      ++perFile;
      used = true;
    }
    if (used) ++files;
  }
  EXPECT_GT(compared, 0) << "no " << filter.name << " image compared";
}

}  // namespace

class CodedImageCorpus : public ::testing::TestWithParam<Filter> {};

TEST_P(CodedImageCorpus, EqualsPdfimages) {
  REQUIRE_CORPUS(corpus);
  REQUIRE_PROGRAM("qpdf");
  REQUIRE_PROGRAM("pdfimages");
  CompareFilter(corpus, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Filters, CodedImageCorpus,
                         ::testing::Values(Filter{"/DCTDecode", 2, 4}, Filter{"/JPXDecode", 2, 4},
                                           Filter{"/CCITTFaxDecode", 0, 4}, Filter{"/JBIG2Decode", 0, 4}),
                         [](const auto& info) {
                           std::string n = info.param.name + 1;
                           return n;
                         });
