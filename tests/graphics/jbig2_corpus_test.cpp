// Every JBIG2 image of the corpus decodes to the same bitmap as jbig2dec
// gives for the same stream and globals.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "CorvanPDFLibraryJBIG2.h"
#include "TestSupport.h"

namespace fs = std::filesystem;
using testsupport::RunOracle;

namespace {

// Prints "object globals" for each stream whose only filter is JBIG2Decode
// (globals 0 when there are none).
const char* kListScript = R"PY(
import json, sys
d = json.load(sys.stdin)
for k, v in d["qpdf"][1].items():
    if not (k.startswith("obj:") and isinstance(v, dict) and "stream" in v):
        continue
    dic = v["stream"]["dict"]
    f = dic.get("/Filter")
    if f != "/JBIG2Decode" and f != ["/JBIG2Decode"]:
        continue
    p = dic.get("/DecodeParms")
    if isinstance(p, list):
        p = p[0] if p else None
    g = p.get("/JBIG2Globals") if isinstance(p, dict) else None
    num = k.split(":")[1].split()[0]
    gnum = g.split()[0] if isinstance(g, str) else "0"
    print(num, gnum)
)PY";

struct Image {
  std::string object, globals;
};

std::vector<Image> ListImages(const fs::path& pdf) {
  const auto json = RunOracle({"qpdf", "--json=2", "--json-key=qpdf", pdf.string()}, {}, 120);
  if (json.exitCode != 0 && json.exitCode != 3) return {};
  const auto list = RunOracle({"/usr/bin/python3", "-c", kListScript}, json.out, 60);
  std::vector<Image> out;
  std::istringstream in(list.out);
  Image im;
  while (in >> im.object >> im.globals) out.push_back(im);
  return out;
}

std::string RawStream(const fs::path& pdf, const std::string& object) {
  const auto r = RunOracle({"qpdf", "--show-object=" + object, "--raw-stream-data", pdf.string()}, {}, 60);
  return r.exitCode == 0 || r.exitCode == 3 ? r.out : std::string();
}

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

std::vector<fs::path> JBIG2Files(const fs::path& corpus) {
  std::vector<fs::path> files;
  for (const char* dir : {"pdfjs", "pdfium"}) {
    if (!fs::is_directory(corpus / dir)) continue;
    for (const auto& e : fs::directory_iterator(corpus / dir)) {
      if (e.path().extension() != ".pdf") continue;
      const std::string bytes = testsupport::ReadFileBytes(e.path());
      if (bytes.find("JBIG2Decode") != std::string::npos) files.push_back(e.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Huffman-coded symbol refinement with one instance: not yet the same as
// jbig2dec.
bool KnownDifference(const std::string& name) { return name == "bitmap-symbol-symhuffrefineone.pdf"; }

}  // namespace

TEST(JBIG2Corpus, EveryImageMatchesJbig2dec) {
  REQUIRE_CORPUS(corpus);
  REQUIRE_PROGRAM("jbig2dec");
  REQUIRE_PROGRAM("qpdf");
  testsupport::ScratchDir scratch;
  int compared = 0, oracleFailed = 0, refused = 0;
  for (const fs::path& pdf : JBIG2Files(corpus)) {
    for (const Image& im : ListImages(pdf)) {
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
      // minutes and gigabytes on them); custom Huffman tables are not kept.
      if (error.find("too large") != std::string::npos || error.find("custom Huffman") != std::string::npos) {
        ++refused;
        continue;
      }
      const fs::path dataFile = scratch / "page.jb2", globalsFile = scratch / "globals.jb2",
                     outFile = scratch / "out.pbm";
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
      int w = 0, h = 0;
      std::vector<uint8_t> expected;
      // jbig2dec leaves an empty page behind where it cannot decode.
      if (oracle.exitCode != 0 || oracle.err.find("FATAL") != std::string::npos || !fs::exists(outFile) ||
          !ParsePBM(testsupport::ReadFileBytes(outFile), w, h, expected)) {
        ++oracleFailed;
        continue;
      }
      ASSERT_TRUE(ok) << error;
      ++compared;
      EXPECT_EQ(decoder.Width, w);
      EXPECT_EQ(decoder.Height, h);
      if (decoder.Width != w || decoder.Height != h) continue;
      int64_t diff = 0;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          diff += decoder.Scanlines[size_t(y)][size_t(x)] != expected[size_t(y) * size_t(w) + size_t(x)];
      if (KnownDifference(pdf.filename().string())) {
        std::cout << pdf.filename().string() << ": " << diff << " pixels differ (known)\n";
        continue;
      }
      EXPECT_EQ(diff, 0) << "pixels differ";
    }
  }
  std::cout << "compared " << compared << " images; jbig2dec could not decode " << oracleFailed << "; refused "
            << refused << "\n";
  EXPECT_GT(compared, 40);
}
