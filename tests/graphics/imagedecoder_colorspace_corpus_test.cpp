// Corpus images in Indexed, Separation, DeviceN and DeviceCMYK spaces
// decoded by the image decoder against pdfimages, where pdfimages turns the
// samples into RGB or gray the same way: lookups of RGB or gray bases, and
// tint transforms into RGB or gray. Other conversions differ by design and
// are counted as skipped (see the reasons below).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

#include "CorvanPDFLibraryColorManagement.h"
#include "CorvanPDFLibraryImageDecoder.h"
#include "CorvanPDFLibraryStructure.h"
#include "Graphics.h"
#include "ImageCorpus.h"
#include "TestSupport.h"
#include "imagedecoder_test_helpers.h"

namespace {

using testsupport::kPython;

namespace fs = std::filesystem;

using imagetest::ObjectText;
using imagetest::QpdfOk;

std::string Show(const fs::path& pdf, int number) {
  auto r = testsupport::RunOracle({"qpdf", "--show-object=" + std::to_string(number), pdf.string()});
  return QpdfOk(r) ? ObjectText(r.out) : std::string();
}

// The text of the image's colour space: the value after /ColorSpace, the
// referenced object when it is a reference.
std::string ColourSpaceText(const fs::path& pdf, const std::string& dict) {
  const size_t at = dict.find("/ColorSpace");
  if (at == std::string::npos) return {};
  std::istringstream in(dict.substr(at + 11));
  int number = 0, generation = 0;
  std::string r;
  if (in >> number >> generation >> r && r.rfind("R", 0) == 0) return Show(pdf, number);
  return dict.substr(at + 11, 400);
}

// Whether the samples reach RGB only through device RGB or gray: the colour
// space names no other space and refers to no other object than functions.
bool DeviceRGBOrGrayOnly(const std::string& space) {
  for (const char* other : {"/DeviceCMYK", "/ICCBased", "/Lab", "/CalRGB", "/CalGray", "/Pattern"})
    if (space.find(other) != std::string::npos) return false;
  return space.find("/DeviceRGB") != std::string::npos || space.find("/DeviceGray") != std::string::npos;
}

std::map<int, std::pair<int, int>> ImagePlaces(const fs::path& pdf) {
  std::map<int, std::pair<int, int>> places;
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
    if (type == "image" && !places.count(object)) places[object] = {page, num - firstOnPage[page]};
  }
  return places;
}

// pdfimages' picture of one image as R, G, B rows. With cmyk, pdfimages
// keeps the CMYK samples in a TIFF and the colour manager converts them.
std::string OraclePixels(const fs::path& pdf, int page, int num, const testsupport::ScratchDir& dir, bool cmyk,
                         TPDFSimpleColorManager& manager) {
  const std::string root = (dir / "img").string();
  auto r = testsupport::RunOracle({"pdfimages", cmyk ? "-tiff" : "-png", "-f", std::to_string(page), "-l",
                                   std::to_string(page), pdf.string(), root});
  if (r.exitCode != 0) return {};
  char name[32];
  std::snprintf(name, sizeof name, cmyk ? "img-%03d.tif" : "img-%03d.png", num);
  auto py = testsupport::RunOracle(
      {kPython, "-c",
       cmyk ? "import sys; from PIL import Image; im = Image.open(sys.argv[1]); assert im.mode == 'CMYK'; "
              "sys.stdout.buffer.write(im.tobytes())"
            : "import sys; from PIL import Image; "
              "sys.stdout.buffer.write(Image.open(sys.argv[1]).convert('RGB').tobytes())",
       (dir / name).string()});
  if (py.exitCode != 0 || !cmyk) return py.exitCode == 0 ? py.out : std::string();
  std::string rgbRows;
  for (size_t i = 0; i + 4 <= py.out.size(); i += 4) {
    TPDFCMYKValues v;
    v.C = static_cast<uint8_t>(py.out[i]) / 255.0;
    v.M = static_cast<uint8_t>(py.out[i + 1]) / 255.0;
    v.Y = static_cast<uint8_t>(py.out[i + 2]) / 255.0;
    v.K = static_cast<uint8_t>(py.out[i + 3]) / 255.0;
    TPDFRGBValues rgb;
    manager.CMYKToRGB(v, rgb);
    for (double c : {rgb.R, rgb.G, rgb.B}) rgbRows += static_cast<char>(std::lround(std::clamp(c, 0.0, 1.0) * 255));
  }
  return rgbRows;
}

struct Family {
  const char* name;  // the colour space family
  int tolerance;
  bool cmykSamples;  // compare pdfimages' CMYK samples through the colour manager
  // Why an image of this family whose space is not made of device RGB or
  // gray alone is not compared.
  const char* skipReason;
};

// Looking for more files stops after this many, so that the check stays
// well under a minute under the sanitizers as the corpus grows.
constexpr int kFilesSearched = 30;

// Counts the images compared in compared.
void CompareFamily(const fs::path& corpus, const Family& family, int& compared) {
  compared = 0;
  int skipped = 0, files = 0, notListed = 0, decodeOrMask = 0;
  int searched = 0;
  bool outOfBudget = false;
  for (const fs::path& pdf : testsupport::CorpusFilesContaining(corpus, std::string("/") + family.name)) {
    if (files >= 3) break;
    if (++searched > kFilesSearched) {
      outOfBudget = true;
      break;
    }
    auto streams = testsupport::ListImageStreams(pdf, "/FlateDecode");
    auto places = ImagePlaces(pdf);
    int perFile = 0;
    for (const auto& s : streams) {
      if (perFile >= 2) break;
      if (s.colorSpace != family.name) continue;
      if (static_cast<int64_t>(s.width) * s.height > 1'000'000) continue;
      auto place = places.find(std::atoi(s.object.c_str()));
      if (place == places.end()) {
        ++notListed;  // drawn on no page: pdfimages does not extract it
        continue;
      }
      const std::string objectArg = "--show-object=" + s.object;
      auto dict = testsupport::RunOracle({"qpdf", objectArg, pdf.string()});
      auto raw = testsupport::RunOracle({"qpdf", objectArg, "--raw-stream-data", pdf.string()});
      if (!QpdfOk(dict) || !QpdfOk(raw)) continue;
      const std::string text = ObjectText(dict.out);
      if (text.find("/Decode ") != std::string::npos || text.find("/ImageMask true") != std::string::npos) {
        ++decodeOrMask;
        continue;
      }
      const std::string space = ColourSpaceText(pdf, text);
      if (family.skipReason && !family.cmykSamples && !DeviceRGBOrGrayOnly(space)) {
        ++skipped;
        continue;
      }
      SCOPED_TRACE(pdf.string() + " object " + s.object);

      TPDFStructure store;
      imagetest::LookUpThroughQpdf(store, pdf.string());
      auto* d = dynamic_cast<TPDFDictionary*>(store.ParseText(text));
      ASSERT_TRUE(d);
      auto* image = static_cast<TPDFStream*>(store.AddObject(TPDFStream::CreateWithData(&store, d, raw.out)));
      TPDFSimpleColorManager manager;
      TPDFImageDecoder decoder;
      decoder.SetColorManager(&manager);
      decoder.ForEPS = true;
      decoder.SkipICCProfile = true;
      decoder.LoadImageObject(image);

      testsupport::ScratchDir dir;
      const std::string want = OraclePixels(pdf, place->second.first, place->second.second, dir, family.cmykSamples, manager);
      if (want.empty()) continue;
      ASSERT_FALSE(decoder.Failed);
      ASSERT_TRUE(decoder.Bitmap);
      const TBitmap& b = *decoder.Bitmap;
      ASSERT_EQ(want.size(), size_t{3} * b.Width() * b.Height());
      int worst = 0;
      size_t i = 0, differing = 0;
      for (int32_t y = 0; y < b.Height(); ++y)
        for (int32_t x = 0; x < b.Width(); ++x) {
          const TRGBQuad q = b.Pixel(x, y);
          for (uint8_t v : {q.rgbRed, q.rgbGreen, q.rgbBlue}) {
            const int diff = std::abs(int{v} - static_cast<uint8_t>(want[i++]));
            worst = std::max(worst, diff);
            differing += diff != 0;
          }
        }
      EXPECT_LE(worst, family.tolerance) << differing << " of " << want.size() << " bytes differ";
      ++compared;
      ++perFile;
    }
    if (perFile > 0) ++files;
  }
  std::cout << "[ " << family.name << " ] compared " << compared << ", skipped " << skipped
            << (family.skipReason ? std::string(": ") + family.skipReason : std::string())
            << "; not on any page " << notListed << ", with Decode or ImageMask " << decodeOrMask
            << (outOfBudget ? "; search stopped at its file budget" : "") << "\n";
}

}  // namespace

class ColourSpaceImageCorpus : public ::testing::TestWithParam<Family> {};

TEST_P(ColourSpaceImageCorpus, EqualsPdfimagesWhereItConvertsAlike) {
  REQUIRE_CORPUS(corpus);
  REQUIRE_PROGRAM("qpdf");
  REQUIRE_PROGRAM("pdfimages");
  int compared = 0;
  CompareFamily(corpus, GetParam(), compared);
  if (HasFatalFailure()) return;
  // Passing without a single comparison would prove nothing.
  if (compared == 0)
    GTEST_SKIP() << "no " << GetParam().name
                 << " Flate image in the corpus that a page draws without a Decode array and that pdfimages "
                    "converts alike";
}

INSTANTIATE_TEST_SUITE_P(
    Families, ColourSpaceImageCorpus,
    ::testing::Values(
        Family{"Indexed", 0, false, "a lookup in CMYK, ICC, Lab or calibrated colours is converted by pdfimages' own rules"},
        Family{"Separation", 2, false, "a tint transform into CMYK, ICC or Lab is converted by pdfimages' own rules"},
        Family{"DeviceN", 2, false, "a tint transform into CMYK, ICC or Lab is converted by pdfimages' own rules"},
        // pdfimages' own CMYK to RGB is not the colour manager's: its CMYK
        // samples are converted here instead.
        Family{"DeviceCMYK", 1, true, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });
