// Coded image XObjects decoded by the image decoder against the codecs' own
// tools: cjpeg pictures against djpeg, ImageMagick's Adobe CMYK JPEGs
// against the colour manager, opj_compress pictures against opj_decompress,
// and tiff2pdf's CCITT images against pdfimages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "Classes.h"
#include "CorvanPDFLibraryColorManagement.h"
#include "TestSupport.h"
#include "imagedecoder_test_helpers.h"

using imagetest::TImageStore;
using testsupport::ReadFileBytes;
using testsupport::RunOracle;
using testsupport::ScratchDir;
using testsupport::WriteFileBytes;
using testsupport::kPython;

namespace {

constexpr int kW = 37, kH = 29;

// A colour picture with smooth parts and hard edges, as a binary PPM.
std::string ColourPpm() {
  std::string s = "P6\n" + std::to_string(kW) + " " + std::to_string(kH) + "\n255\n";
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      s += static_cast<char>((x * 7 + y * 3) & 0xFF);
      s += static_cast<char>(((x / 6 + y / 5) % 2) ? 210 : 40);
      s += static_cast<char>(static_cast<int>(127 + 120 * std::sin(x * 0.4 + y * 0.25)));
    }
  return s;
}

// A gray picture as a binary PGM.
std::string GrayPgm() {
  std::string s = "P5\n" + std::to_string(kW) + " " + std::to_string(kH) + "\n255\n";
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) s += static_cast<char>((x * 11 + y * 5 + ((x + y) % 4 ? 0 : 90)) & 0xFF);
  return s;
}

// The samples of a binary PNM (P5 or P6) after its header. The header may
// hold comments ("#" to the end of the line) between its fields, as
// opj_decompress writes one naming itself after the magic number.
std::string PnmSamples(const std::string& pnm, int* channels) {
  *channels = pnm.size() > 1 && pnm[1] == '6' ? 3 : 1;
  size_t pos = 2;
  for (int fields = 0; fields < 3 && pos < pnm.size(); ++fields) {
    while (pos < pnm.size()) {
      if (pnm[pos] == '#') {
        while (pos < pnm.size() && pnm[pos] != '\n' && pnm[pos] != '\r') ++pos;
      } else if (std::isspace(static_cast<unsigned char>(pnm[pos]))) {
        ++pos;
      } else {
        break;
      }
    }
    while (pos < pnm.size() && !std::isspace(static_cast<unsigned char>(pnm[pos]))) ++pos;
  }
  return pos + 1 <= pnm.size() ? pnm.substr(pos + 1) : std::string();
}

// The decoded picture as R, G, B rows.
std::string BitmapRGB(const TBitmap& b) {
  std::string got;
  for (int32_t y = 0; y < b.Height(); ++y)
    for (int32_t x = 0; x < b.Width(); ++x) {
      const TRGBQuad q = b.Pixel(x, y);
      got += static_cast<char>(q.rgbRed);
      got += static_cast<char>(q.rgbGreen);
      got += static_cast<char>(q.rgbBlue);
    }
  return got;
}

// R, G, B rows from PNM samples (gray repeated).
std::string PnmRGB(const std::string& pnm) {
  int channels = 0;
  const std::string s = PnmSamples(pnm, &channels);
  if (channels == 3) return s;
  std::string out;
  for (char v : s) out.append(3, v);
  return out;
}

// The largest difference of two equally long byte strings, -1 when their
// lengths differ.
int WorstDifference(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return -1;
  int worst = 0;
  for (size_t i = 0; i < a.size(); ++i)
    worst = std::max(worst, std::abs(int{static_cast<uint8_t>(a[i])} - static_cast<uint8_t>(b[i])));
  return worst;
}

std::string Dims() { return "/Width " + std::to_string(kW) + " /Height " + std::to_string(kH); }

// qpdf's text of an object, without its "Object is stream" preamble.
std::string ObjectText(const std::string& shown) {
  const size_t start = shown.rfind("Dictionary:\n");
  return start == std::string::npos ? shown : shown.substr(start + 12);
}

// The RGB bytes of an image file read through PIL.
std::string PilRGB(const std::filesystem::path& file) {
  auto py = RunOracle(
      {kPython, "-c",
       "import sys; from PIL import Image; sys.stdout.buffer.write(Image.open(sys.argv[1]).convert('RGB').tobytes())",
       file.string()});
  return py.exitCode == 0 ? py.out : std::string();
}

}  // namespace

TEST(ImageDecoderOracle, CjpegPicturesDecodeWithinOneOfDjpeg) {
  REQUIRE_PROGRAM("cjpeg");
  REQUIRE_PROGRAM("djpeg");
  struct Case {
    const char* space;
    bool gray;
    std::vector<std::string> options;
  } cases[] = {
      {"/DeviceRGB", false, {"-quality", "90"}},
      {"/DeviceRGB", false, {"-quality", "75", "-sample", "2x2"}},
      {"/DeviceRGB", false, {"-quality", "95", "-sample", "1x1", "-progressive"}},
      {"/DeviceRGB", false, {"-quality", "60", "-optimize", "-restart", "2"}},
      {"/DeviceGray", true, {"-quality", "85", "-grayscale"}},
      {"/DeviceGray", true, {"-quality", "100", "-progressive"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv{"cjpeg"};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    std::string trace;
    for (const auto& o : argv) trace += o + " ";
    SCOPED_TRACE(trace);
    const auto jpeg = RunOracle(argv, c.gray ? GrayPgm() : ColourPpm());
    ASSERT_EQ(jpeg.exitCode, 0) << jpeg.err;
    const auto want = RunOracle({"djpeg", "-pnm"}, jpeg.out);
    ASSERT_EQ(want.exitCode, 0) << want.err;

    TImageStore s;
    auto* image = s.Stream(
        "<< " + Dims() + " /ColorSpace " + c.space + " /BitsPerComponent 8 /Filter /DCTDecode >>", jpeg.out);
    TPDFImageDecoder decoder;
    decoder.LoadImageObject(image);
    ASSERT_FALSE(decoder.Failed);
    ASSERT_TRUE(decoder.PictureReady);
    ASSERT_TRUE(decoder.Bitmap);
    ASSERT_EQ(decoder.Bitmap->Width(), kW);
    ASSERT_EQ(decoder.Bitmap->Height(), kH);
    EXPECT_LE(WorstDifference(BitmapRGB(*decoder.Bitmap), PnmRGB(want.out)), 1);
    EXPECT_GE(WorstDifference(BitmapRGB(*decoder.Bitmap), PnmRGB(want.out)), 0) << "sizes differ";
  }
}

TEST(ImageDecoderOracle, AdobeCMYKJpegTakesTheColourManagersColours) {
  REQUIRE_PROGRAM("convert");
  ScratchDir dir;
  // Flat blocks of CMYK colours, JPEG-coded by ImageMagick, which writes the
  // Adobe marker and stores the samples inverted.
  std::string cmyk;
  const uint8_t blocks[4][4] = {{0, 0, 0, 0}, {255, 30, 0, 10}, {20, 200, 240, 0}, {60, 60, 60, 200}};
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      const uint8_t* b = blocks[(y / 16) * 2 + x / 16];
      cmyk.append(reinterpret_cast<const char*>(b), 4);
    }
  WriteFileBytes(dir / "in.cmyk", cmyk);
  auto made = RunOracle({"convert", "-size", "32x32", "-depth", "8", "cmyk:" + (dir / "in.cmyk").string(),
                         "-quality", "100", (dir / "out.jpg").string()});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  const std::string jpeg = ReadFileBytes(dir / "out.jpg");
  ASSERT_NE(jpeg.find("Adobe"), std::string::npos);
  // The true CMYK samples the JPEG holds, as PIL reads them.
  auto samples = RunOracle({kPython, "-c",
                            "import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
                            "assert im.mode == 'CMYK'; sys.stdout.buffer.write(im.tobytes())",
                            (dir / "out.jpg").string()});
  ASSERT_EQ(samples.exitCode, 0) << samples.err;
  ASSERT_EQ(samples.out.size(), cmyk.size());
  // PIL undoes the Adobe inversion: its samples are the ink amounts
  // ImageMagick was given; the bytes in the JPEG are their complements.
  // In a PDF the DCT samples are the colour values. With no Decode array, or
  // the default one, the bytes the JPEG stores are taken as ink amounts
  // through the decoder's colour manager: ImageMagick's inverted samples
  // make its white (no ink) full ink, black here. Such a JPEG needs
  // [1 0 1 0 1 0 1 0] to show its intended colours.
  TPDFSimpleColorManager manager;
  std::string stored;
  for (size_t i = 0; i < samples.out.size(); i += 4) {
    TPDFCMYKValues v;
    v.C = (255 - static_cast<uint8_t>(samples.out[i])) / 255.0;
    v.M = (255 - static_cast<uint8_t>(samples.out[i + 1])) / 255.0;
    v.Y = (255 - static_cast<uint8_t>(samples.out[i + 2])) / 255.0;
    v.K = (255 - static_cast<uint8_t>(samples.out[i + 3])) / 255.0;
    TPDFRGBValues rgb;
    manager.CMYKToRGB(v, rgb);
    for (double c : {rgb.R, rgb.G, rgb.B}) stored += static_cast<char>(std::lround(std::clamp(c, 0.0, 1.0) * 255));
  }
  for (const char* decode : {"", " /Decode [0 1 0 1 0 1 0 1]"}) {
    SCOPED_TRACE(decode);
    TImageStore s;
    auto* image = s.Stream(std::string("<< /Width 32 /Height 32 /ColorSpace /DeviceCMYK /BitsPerComponent 8 "
                                       "/Filter /DCTDecode") +
                               decode + " >>",
                           jpeg);
    TPDFImageDecoder decoder;
    decoder.SetColorManager(&manager);
    decoder.LoadImageObject(image);
    ASSERT_FALSE(decoder.Failed);
    ASSERT_TRUE(decoder.Bitmap);
    const std::string got = BitmapRGB(*decoder.Bitmap);
    EXPECT_LE(WorstDifference(got, stored), 1);
    EXPECT_GE(WorstDifference(got, stored), 0) << "sizes differ";
    // The no-ink block is stored as 255, 255, 255, 255: full ink.
    EXPECT_EQ(imagetest::RGBAt(*decoder.Bitmap, 2, 2), 0x000000u);
  }
  // The inverting Decode array: the JPEG is drawn as it is by the painting
  // backend, which undoes the Adobe marker's inversion and converts with its
  // own plain formula (no colour manager): channel = (1 - ink) * (1 - K).
  {
    SCOPED_TRACE("Decode [1 0 1 0 1 0 1 0]");
    std::string intended;
    for (size_t i = 0; i < samples.out.size(); i += 4) {
      const unsigned k = 255u - static_cast<uint8_t>(samples.out[i + 3]);
      for (int c = 0; c < 3; ++c)
        intended += static_cast<char>(((255u - static_cast<uint8_t>(samples.out[i + c])) * k + 127) / 255);
    }
    TImageStore s;
    auto* image = s.Stream(
        "<< /Width 32 /Height 32 /ColorSpace /DeviceCMYK /BitsPerComponent 8 /Filter /DCTDecode "
        "/Decode [1 0 1 0 1 0 1 0] >>",
        jpeg);
    TPDFImageDecoder decoder;
    decoder.SetColorManager(&manager);
    decoder.LoadImageObject(image);
    ASSERT_FALSE(decoder.Failed);
    ASSERT_TRUE(decoder.Bitmap);
    const std::string got = BitmapRGB(*decoder.Bitmap);
    EXPECT_LE(WorstDifference(got, intended), 1);
    EXPECT_GE(WorstDifference(got, intended), 0) << "sizes differ";
    // The blocks are far apart: white, cyan, a red and a dark gray.
    EXPECT_EQ(imagetest::RGBAt(*decoder.Bitmap, 2, 2), 0xFFFFFFu);
    EXPECT_LT(imagetest::RGBAt(*decoder.Bitmap, 20, 2) >> 16, 0x40u);
  }
}

TEST(ImageDecoderOracle, OpjCompressPicturesEqualOpjDecompress) {
  REQUIRE_PROGRAM("opj_compress");
  REQUIRE_PROGRAM("opj_decompress");
  ScratchDir dir;
  struct Case {
    const char* name;
    bool gray;
    const char* ext;
    const char* dict;  // colour space and more
    std::vector<std::string> options;
  } cases[] = {
      {"rgb", false, "jp2", "/ColorSpace /DeviceRGB", {}},
      {"rgbcodestream", false, "j2k", "/ColorSpace /DeviceRGB", {}},
      {"rgblayers", false, "jp2", "/ColorSpace /DeviceRGB", {"-b", "16,16", "-p", "RLCP"}},
      {"gray", true, "jp2", "/ColorSpace /DeviceGray", {}},
      {"graynospace", true, "j2k", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto in = dir / (std::string(c.name) + (c.gray ? ".pgm" : ".ppm"));
    const auto coded = dir / (std::string(c.name) + "." + c.ext);
    const auto back = dir / (std::string(c.name) + "-back" + (c.gray ? ".pgm" : ".ppm"));
    WriteFileBytes(in, c.gray ? GrayPgm() : ColourPpm());
    // Three resolution levels: the default six do not fit a picture this small.
    std::vector<std::string> argv{"opj_compress", "-i", in.string(), "-o", coded.string(), "-n", "3"};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    auto r = RunOracle(argv);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = RunOracle({"opj_decompress", "-i", coded.string(), "-o", back.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string want = PnmRGB(ReadFileBytes(back));

    TImageStore s;
    auto* image = s.Stream("<< " + Dims() + " " + c.dict + " /BitsPerComponent 8 /Filter /JPXDecode >>",
                           ReadFileBytes(coded));
    TPDFImageDecoder decoder;
    decoder.LoadImageObject(image);
    ASSERT_FALSE(decoder.Failed);
    ASSERT_TRUE(decoder.PictureReady);
    ASSERT_TRUE(decoder.Bitmap);
    EXPECT_EQ(decoder.Bitmap->Width(), kW);
    EXPECT_EQ(decoder.Bitmap->Height(), kH);
    ASSERT_EQ(want.size(), size_t{3} * kW * kH);
    EXPECT_TRUE(BitmapRGB(*decoder.Bitmap) == want) << "worst " << WorstDifference(BitmapRGB(*decoder.Bitmap), want);
  }
  // An 8-bit code stream of indices in an Indexed space: opj_decompress's
  // indices mapped through the lookup, black beyond its end.
  const auto in = dir / "idx.pgm", coded = dir / "idx.jp2", back = dir / "idx-back.pgm";
  std::string pgm = "P5\n" + std::to_string(kW) + " " + std::to_string(kH) + "\n255\n";
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) pgm += static_cast<char>((x + y) % 5);
  WriteFileBytes(in, pgm);
  ASSERT_EQ(RunOracle({"opj_compress", "-i", in.string(), "-o", coded.string(), "-n", "3"}).exitCode, 0);
  ASSERT_EQ(RunOracle({"opj_decompress", "-i", coded.string(), "-o", back.string()}).exitCode, 0);
  const std::string lookup("\xFF\0\0\0\xFF\0\0\0\xFF\x80\x80\x80", 12);  // four entries; index 4 is missing
  int channels = 0;
  std::string want;
  for (char v : PnmSamples(ReadFileBytes(back), &channels)) {
    const size_t i = static_cast<uint8_t>(v);
    want += 3 * i + 3 <= lookup.size() ? lookup.substr(3 * i, 3) : std::string(3, '\0');
  }
  ASSERT_EQ(want.size(), size_t{3} * kW * kH);
  TImageStore s;
  auto* image = s.Stream("<< " + Dims() + " /ColorSpace [/Indexed /DeviceRGB 4 <FF000000FF000000FF808080>] "
                                          "/BitsPerComponent 8 /Filter /JPXDecode >>",
                         ReadFileBytes(coded));
  TPDFImageDecoder decoder;
  decoder.LoadImageObject(image);
  ASSERT_FALSE(decoder.Failed);
  ASSERT_TRUE(decoder.Bitmap);
  EXPECT_TRUE(BitmapRGB(*decoder.Bitmap) == want);
}

TEST(ImageDecoderOracle, Tiff2pdfCCITTImagesEqualPdfimages) {
  REQUIRE_PROGRAM("convert");
  REQUIRE_PROGRAM("tiff2pdf");
  REQUIRE_PROGRAM("qpdf");
  REQUIRE_PROGRAM("pdfimages");
  ScratchDir dir;
  // A bilevel picture with runs of many lengths and a diagonal.
  const int w = 83, h = 41;
  std::string pbm = "P1\n" + std::to_string(w) + " " + std::to_string(h) + "\n";
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) pbm += ((x / (1 + y % 7) + y / 3) % 3 == 0 || x == 2 * y) ? "1 " : "0 ";
    pbm += "\n";
  }
  WriteFileBytes(dir / "in.pbm", pbm);
  struct Case {
    const char* name;
    std::vector<std::string> options;
  } cases[] = {
      {"g4", {"-compress", "Group4"}},
      {"g3", {"-compress", "Fax"}},
      {"g4white", {"-compress", "Group4", "-define", "quantum:polarity=min-is-white"}},
      {"g4black", {"-compress", "Group4", "-define", "quantum:polarity=min-is-black"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto tif = dir / (std::string(c.name) + ".tif");
    const auto pdf = dir / (std::string(c.name) + ".pdf");
    std::vector<std::string> argv{"convert", (dir / "in.pbm").string()};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    argv.push_back(tif.string());
    auto r = RunOracle(argv);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = RunOracle({"tiff2pdf", "-o", pdf.string(), tif.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // tiff2pdf writes one image; find its object in pdfimages' list.
    auto list = RunOracle({"pdfimages", "-list", pdf.string()});
    ASSERT_EQ(list.exitCode, 0);
    const size_t ccitt = list.out.find(" ccitt ");
    ASSERT_NE(ccitt, std::string::npos) << list.out;
    std::istringstream fields(list.out.substr(ccitt + 7));
    std::string interp;
    int object = 0;
    fields >> interp >> object;
    ASSERT_GT(object, 0);
    const std::string objectArg = "--show-object=" + std::to_string(object);
    auto dict = RunOracle({"qpdf", objectArg, pdf.string()});
    auto raw = RunOracle({"qpdf", objectArg, "--raw-stream-data", pdf.string()});
    ASSERT_EQ(dict.exitCode, 0);
    ASSERT_EQ(raw.exitCode, 0);
    r = RunOracle({"pdfimages", "-png", pdf.string(), (dir / c.name).string()});
    ASSERT_EQ(r.exitCode, 0);
    const std::string want = PilRGB(dir / (std::string(c.name) + "-000.png"));
    ASSERT_EQ(want.size(), size_t{3} * w * h);

    TPDFStructure store;
    store.OnLookup = [&](TPDFIndRef*, int32_t number, int32_t, TPDFObject*& obj) {
      auto shown = RunOracle({"qpdf", "--show-object=" + std::to_string(number), pdf.string()});
      obj = shown.exitCode == 0 ? store.ParseText(ObjectText(shown.out)) : nullptr;
    };
    auto* d = dynamic_cast<TPDFDictionary*>(store.ParseText(ObjectText(dict.out)));
    ASSERT_TRUE(d);
    ASSERT_NE(dict.out.find("/CCITTFaxDecode"), std::string::npos);
    auto* image = static_cast<TPDFStream*>(store.AddObject(TPDFStream::CreateWithData(&store, d, raw.out)));
    for (bool collect : {false, true}) {
      SCOPED_TRACE(collect ? "collect mode" : "drawing");
      TPDFImageDecoder decoder;
      decoder.ForEPS = true;
      if (collect) {
        decoder.CollectRequested = true;
        decoder.OutputMode = 1;
      }
      decoder.LoadImageObject(image);
      ASSERT_FALSE(decoder.Failed);
      if (collect && decoder.KeptDataKind == 3) {
        // The image list receives a TIFF of the coded data: it reads back
        // as the same picture.
        ASSERT_TRUE(decoder.EncodedImage);
        WriteFileBytes(dir / "kept.tif", decoder.EncodedImage->DataString());
        EXPECT_TRUE(PilRGB(dir / "kept.tif") == want);
        continue;
      }
      ASSERT_TRUE(decoder.Bitmap);
      EXPECT_TRUE(BitmapRGB(*decoder.Bitmap) == want) << "worst " << WorstDifference(BitmapRGB(*decoder.Bitmap), want);
    }
  }
}
