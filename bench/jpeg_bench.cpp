// DCT and JPX decoding of the corpus's DCTDecode and JPXDecode images, beside
// djpeg and opj_decompress on the same data.
//
// At set-up the images are taken raw out of their PDF files with qpdf (only
// streams whose single filter is DCTDecode or JPXDecode) and each peer tool
// decodes each one in its own process, several times; the fastest run of each
// image counts. Counters, for each kind:
//   images, pixels     what is decoded (images we refuse, damaged data that
//                      djpeg refuses as well, are left out of both sides)
//   ours_ms            one pass of ours, in this process: TPDFJPEGImage
//                      loading and decoding (24-bit colour; greyscale and
//                      CMYK as the picture does them), TJpeg2000Bitmap loading
//   peer_ms            one pass of djpeg or opj_decompress, process starts
//                      included
//   peer_start_ms      the same number of runs of the tool doing nothing (its
//                      version or help text): the share of starting a process
//   peer_net_ms        the difference, the tool's decoding
//   speedup            peer_net_ms / ours_ms
// djpeg writes a PNM to /dev/null, quantising greyscale images to 236 levels
// as the picture does; opj_decompress writes a raw file into a scratch
// folder. The corpus is $PDF_CORPUS or ../shared/corpus beside the source
// tree; without it, or without qpdf and the peer tool, that benchmark is
// skipped.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "Classes.h"
#include "CorvanPDFLibraryJPEG.h"
#include "CorvanPDFLibraryJpeg2000Bitmap.h"
#include "Graphics.h"
#include "ImageCorpus.h"
#include "JBIG2Corpus.h"
#include "Rtl.h"
#include "TestSupport.h"

namespace {

enum class Kind { DCT, JPX };

struct Corpus {
  std::vector<std::string> samples;
  size_t bytes = 0;
  int64_t pixels = 0;
  double peerMs = 0, peerStartMs = 0;
  std::string missing;  // why there is nothing to measure
};

constexpr int kPeerRuns = 3;

double Milliseconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// The fastest of a few runs of a program, in milliseconds.
double FastestRun(const std::vector<std::string>& argv) {
  double best = 0;
  for (int i = 0; i < kPeerRuns; ++i) {
    const auto start = std::chrono::steady_clock::now();
    testsupport::RunOracle(argv, {}, 120);
    const double ms = Milliseconds(std::chrono::steady_clock::now() - start);
    if (i == 0 || ms < best) best = ms;
  }
  return best;
}

// Our decoding; the picture's pixel count, 0 when we refuse the data.
int64_t DecodeOurs(Kind kind, const std::string& data) {
  try {
    TMemoryStream stream(data);
    if (kind == Kind::DCT) {
      TPDFJPEGImage image;
      image.PixelFormat = 0;
      image.LoadFromStream(stream);
      const TBitmap& bitmap = image.GetDecodedBitmap();
      benchmark::DoNotOptimize(bitmap.ScanLine(0));
      return int64_t{bitmap.Width()} * bitmap.Height();
    }
    TJpeg2000Bitmap bitmap;
    bitmap.LoadFromStream(stream);
    benchmark::DoNotOptimize(bitmap.ScanLine(0));
    return int64_t{bitmap.Width()} * bitmap.Height();
  } catch (const Exception&) {
    return 0;
  }
}

// One component of the frame header (SOFn) of JPEG data: a greyscale image.
bool OneComponentJPEG(const std::string& d) {
  for (size_t i = 2; i + 9 < d.size();) {
    if (uint8_t(d[i]) != 0xFF) return false;
    const uint8_t marker = uint8_t(d[i + 1]);
    if (marker == 0xFF) {
      ++i;
      continue;
    }
    const size_t length = (size_t(uint8_t(d[i + 2])) << 8) | uint8_t(d[i + 3]);
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) return uint8_t(d[i + 9]) == 1;
    i += 2 + length;
  }
  return false;
}

Corpus Load(Kind kind) {
  Corpus c;
  const char* filter = kind == Kind::DCT ? "DCTDecode" : "JPXDecode";
  const char* peer = kind == Kind::DCT ? "djpeg" : "opj_decompress";
  const auto corpus = testsupport::CorpusDir();
  if (!corpus) {
    c.missing = "PDF corpus not found (set PDF_CORPUS)";
    return c;
  }
  for (const char* program : {"qpdf", peer})
    if (!testsupport::HaveProgram(program)) {
      c.missing = std::string(program) + " is not installed";
      return c;
    }
  testsupport::ScratchDir scratch;
  const std::vector<std::string> idle =
      kind == Kind::DCT ? std::vector<std::string>{"djpeg", "-version"} : std::vector<std::string>{"opj_decompress", "-h"};
  int refused = 0;
  for (const auto& pdf : testsupport::CorpusFilesContaining(*corpus, filter)) {
    for (const auto& im : testsupport::ListImageStreams(pdf, std::string("/") + filter)) {
      std::string data = testsupport::RawStream(pdf, im.object);
      if (data.empty()) continue;
      const int64_t pixels = DecodeOurs(kind, data);
      if (pixels == 0) {
        ++refused;
        continue;
      }
      std::vector<std::string> argv;
      if (kind == Kind::DCT) {
        const auto file = scratch / "in.jpg";
        testsupport::WriteFileBytes(file, data);
        argv = {"djpeg", "-outfile", "/dev/null"};
        if (OneComponentJPEG(data)) argv.insert(argv.end(), {"-colors", "236"});
        argv.push_back(file.string());
      } else {
        const bool jp2 = data.compare(0, 8, std::string("\0\0\0\x0CjP  ", 8)) == 0;
        const auto file = scratch / (jp2 ? "in.jp2" : "in.j2k");
        testsupport::WriteFileBytes(file, data);
        argv = {"opj_decompress", "-quiet", "-i", file.string(), "-o", (scratch / "out.raw").string()};
      }
      c.peerMs += FastestRun(argv);
      c.peerStartMs += FastestRun(idle);
      c.bytes += data.size();
      c.pixels += pixels;
      c.samples.push_back(std::move(data));
    }
  }
  std::cerr << c.samples.size() << " " << filter << " images (" << refused << " refused), " << c.bytes << " bytes, "
            << c.pixels << " pixels; " << peer << " " << c.peerMs << " ms, of which starting processes "
            << c.peerStartMs << " ms\n";
  if (c.samples.empty()) c.missing = std::string("no ") + filter + " images in the corpus";
  return c;
}

void Run(benchmark::State& state, Kind kind, const Corpus& c) {
  if (!c.missing.empty()) {
    state.SkipWithError(c.missing.c_str());
    return;
  }
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state)
    for (const std::string& data : c.samples) benchmark::DoNotOptimize(DecodeOurs(kind, data));
  const double oursMs = Milliseconds(std::chrono::steady_clock::now() - start) / double(state.iterations());
  const double netMs = std::max(0.0, c.peerMs - c.peerStartMs);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.bytes));
  state.counters["images"] = double(c.samples.size());
  state.counters["pixels"] = benchmark::Counter(double(c.pixels) * double(state.iterations()),
                                                benchmark::Counter::kIsRate);
  state.counters["ours_ms"] = oursMs;
  state.counters["peer_ms"] = c.peerMs;
  state.counters["peer_start_ms"] = c.peerStartMs;
  state.counters["peer_net_ms"] = netMs;
  state.counters["speedup"] = oursMs > 0 ? netMs / oursMs : 0;
}

void BM_DCTDecodeCorpus(benchmark::State& state) {
  static const Corpus corpus = Load(Kind::DCT);
  Run(state, Kind::DCT, corpus);
}
BENCHMARK(BM_DCTDecodeCorpus)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_JPXDecodeCorpus(benchmark::State& state) {
  static const Corpus corpus = Load(Kind::JPX);
  Run(state, Kind::JPX, corpus);
}
BENCHMARK(BM_JPXDecodeCorpus)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace

BENCHMARK_MAIN();
