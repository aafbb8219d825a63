// Every JBIG2 image of the corpus decodes to the same bitmap as jbig2dec
// gives for the same stream and globals, or, for the few pages jbig2dec gets
// wrong, for the same page coded with the arithmetic coder.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "CorvanPDFLibraryJBIG2.h"
#include "JBIG2Corpus.h"
#include "TestSupport.h"

namespace fs = std::filesystem;
using testsupport::JBIG2Image;
using testsupport::RawStream;
using testsupport::RunOracle;

namespace {

// A binary PBM (P4) as one byte per pixel.
bool ParsePBM(const std::string& pbm, int& w, int& h, std::vector<uint8_t>& pixels) {
  std::istringstream in(pbm);
  std::string magic;
  in >> magic;
  if (magic != "P4") return false;
  auto skip = [&] {
    for (;;) {
      in >> std::ws;
      if (in.peek() != '#') return;
      std::string line;
      std::getline(in, line);
    }
  };
  skip();
  in >> w;
  skip();
  in >> h;
  in.get();
  if (!in || w <= 0 || h <= 0) return false;
  const size_t rowBytes = (size_t(w) + 7) / 8;
  const size_t start = size_t(in.tellg());
  if (pbm.size() < start + rowBytes * size_t(h)) return false;
  pixels.assign(size_t(w) * size_t(h), 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      pixels[size_t(y) * size_t(w) + size_t(x)] =
          (uint8_t(pbm[start + size_t(y) * rowBytes + size_t(x / 8)]) >> (7 - x % 8)) & 1;
  return true;
}

// jbig2dec's page for a stream and its globals; false when jbig2dec cannot
// decode it (it leaves an empty page behind then).
bool Jbig2dec(const std::string& data, const std::string& globals, const fs::path& scratch, int& w, int& h,
              std::vector<uint8_t>& pixels) {
  const fs::path dataFile = scratch / "page.jb2", globalsFile = scratch / "globals.jb2", outFile = scratch / "out.pbm";
  testsupport::WriteFileBytes(dataFile, data);
  fs::remove(outFile);
  std::vector<std::string> argv{"jbig2dec", "-t", "pbm", "-o", outFile.string()};
  if (data.compare(0, 4, "\x97JB2") != 0) argv.push_back("-e");
  if (!globals.empty()) {
    testsupport::WriteFileBytes(globalsFile, globals);
    argv.push_back(globalsFile.string());
  }
  argv.push_back(dataFile.string());
  const auto oracle = RunOracle(argv, {}, 120);
  return oracle.exitCode == 0 && oracle.err.find("FATAL") == std::string::npos && fs::exists(outFile) &&
         ParsePBM(testsupport::ReadFileBytes(outFile), w, h, pixels);
}

}  // namespace

TEST(JBIG2Corpus, EveryImageMatchesJbig2dec) {
  REQUIRE_CORPUS(corpus);
  REQUIRE_PROGRAM("jbig2dec");
  REQUIRE_PROGRAM("qpdf");
  testsupport::ScratchDir scratch;
  int compared = 0, oracleFailed = 0, refused = 0;
  for (const fs::path& pdf : testsupport::JBIG2Files(corpus)) {
    for (const JBIG2Image& im : testsupport::ListJBIG2Images(pdf)) {
      SCOPED_TRACE(pdf.filename().string() + " object " + im.object);
      const std::string data = RawStream(pdf, im.object);
      const std::string globals = im.globals == "0" ? std::string() : RawStream(pdf, im.globals);
      if (data.empty()) continue;
      TOPLJBIG2Decoder decoder;
      bool ok = false;
      std::string error;
      try {
        ok = decoder.DecodeWithGlobals(TJBIG2ByteArray(data.begin(), data.end()),
                                       TJBIG2ByteArray(globals.begin(), globals.end()));
      } catch (const Exception& e) {
        error = e.Message();
      }
      // Pages beyond the pixel budget are refused (jbig2dec would spend
      // minutes and gigabytes on them).
      if (error.find("too large") != std::string::npos) {
        ++refused;
        continue;
      }
      int w = 0, h = 0;
      std::vector<uint8_t> expected;
      const auto twin = testsupport::JBIG2Twins().find(pdf.filename().string());
      if (twin != testsupport::JBIG2Twins().end()) {
        const fs::path twinPdf = pdf.parent_path() / twin->second;
        const std::vector<JBIG2Image> twinImages = testsupport::ListJBIG2Images(twinPdf);
        ASSERT_EQ(twinImages.size(), 1u) << twinPdf;
        ASSERT_EQ(twinImages[0].globals, "0");
        ASSERT_TRUE(Jbig2dec(RawStream(twinPdf, twinImages[0].object), {}, scratch.Path(), w, h, expected)) << twinPdf;
      } else if (!Jbig2dec(data, globals, scratch.Path(), w, h, expected)) {
        ++oracleFailed;
        continue;
      }
      ASSERT_TRUE(ok) << error;
      ++compared;
      EXPECT_EQ(decoder.Width, w);
      EXPECT_EQ(decoder.Height, h);
      if (decoder.Width != w || decoder.Height != h) continue;
      int64_t diff = 0;
      TJBIG2ByteArray line;
      for (int y = 0; y < h; ++y) {
        decoder.GetScanline(y, line);
        for (int x = 0; x < w; ++x) diff += line[size_t(x)] != expected[size_t(y) * size_t(w) + size_t(x)];
      }
      EXPECT_EQ(diff, 0) << "pixels differ";
    }
  }
  std::cout << "compared " << compared << " images; jbig2dec could not decode " << oracleFailed << "; refused "
            << refused << "\n";
  EXPECT_GT(compared, 40);
}

// The first stripe of a striped page rewritten as a region of height "not
// given" and unknown data length whose data ends without the row count
// (once with its end marker, once cut before it): the stripe's rows come
// out as from the original stream, and below them nothing is drawn but at
// most the one row the decoder's read-ahead reaches.
TEST(JBIG2Corpus, RegionEndingWithoutItsRowCountStopsWithItsData) {
  REQUIRE_CORPUS(corpus);
  REQUIRE_PROGRAM("qpdf");
  const fs::path pdf = corpus / "pdfjs" / "bitmap-stripe-initially-unknown-height.pdf";
  const std::vector<JBIG2Image> images = testsupport::ListJBIG2Images(pdf);
  ASSERT_EQ(images.size(), 1u);
  const std::string data = RawStream(pdf, images[0].object);
  // Page information (11 + 19 bytes), then the first region's header of
  // 11 bytes and its 59 bytes of data: 399 x 100 at the top, ending 0xFF 0xAC.
  ASSERT_GE(data.size(), 100u);
  ASSERT_EQ(data.compare(98, 2, "\xFF\xAC"), 0);
  TOPLJBIG2Decoder original;
  ASSERT_TRUE(original.Decode(TJBIG2ByteArray(data.begin(), data.end())));
  ASSERT_EQ(original.Height, 400);
  for (int cut : {0, 2}) {
    SCOPED_TRACE(cut ? "data cut before the end marker" : "end marker without row count");
    std::string s = data.substr(0, 100 - size_t(cut));
    s.replace(11 + 4, 4, "\x00\x00\x01\x90", 4);  // page height 400
    s.replace(30 + 7, 4, "\xFF\xFF\xFF\xFF");     // data length not given
    s.replace(41 + 4, 4, "\xFF\xFF\xFF\xFF");     // region height not given
    TOPLJBIG2Decoder d;
    ASSERT_TRUE(d.Decode(TJBIG2ByteArray(s.begin(), s.end())));
    ASSERT_EQ(d.Width, original.Width);
    ASSERT_EQ(d.Height, 400);
    TJBIG2ByteArray line, originalLine;
    for (int32_t y = 0; y < 400; ++y) {
      if (y == 100) continue;
      d.GetScanline(y, line);
      if (y < 100) original.GetScanline(y, originalLine);
      EXPECT_EQ(line, y < 100 ? originalLine : TJBIG2ByteArray(size_t(d.Width), 0)) << "row " << y;
    }
  }
}
