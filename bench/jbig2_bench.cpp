// JBIG2 decoding of every JBIG2 image of the corpus, beside jbig2dec on the
// same streams and globals.
//
// At set-up the images are taken raw out of their PDF files with qpdf and
// jbig2dec decodes each one in its own process, several times; the fastest
// run of each image counts. Its time is reported as counters beside ours:
//   jbig2dec_ms        one pass over all images, process starts included
//   jbig2dec_start_ms  the same number of runs of "jbig2dec --version": the
//                      share of starting a process
//   jbig2dec_net_ms    the difference, jbig2dec's decoding
//   ours_ms            one pass of ours, in this process
//   speedup            jbig2dec_net_ms / ours_ms
// Images the decoder refuses (pages beyond its pixel budget, custom Huffman
// tables) are left out of both. The corpus is $PDF_CORPUS or ../shared/corpus
// beside the source tree; without it, or without qpdf and jbig2dec, the
// benchmark is skipped.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <string>
#include <vector>

#include "CorvanPDFLibraryJBIG2.h"
#include "JBIG2Corpus.h"
#include "TestSupport.h"

namespace {

struct Sample {
  TJBIG2ByteArray data, globals;
};

struct Corpus {
  std::vector<Sample> samples;
  size_t bytes = 0;
  double jbig2decMs = 0, jbig2decStartMs = 0;
  std::string missing;  // why there is nothing to measure
};

constexpr int kOracleRuns = 3;

double Milliseconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// The fastest of a few runs of a program, in milliseconds.
double FastestRun(const std::vector<std::string>& argv) {
  double best = 0;
  for (int i = 0; i < kOracleRuns; ++i) {
    const auto start = std::chrono::steady_clock::now();
    testsupport::RunOracle(argv, {}, 120);
    const double ms = Milliseconds(std::chrono::steady_clock::now() - start);
    if (i == 0 || ms < best) best = ms;
  }
  return best;
}

bool Decodes(const Sample& s) {
  try {
    TOPLJBIG2Decoder d;
    return d.DecodeWithGlobals(s.data, s.globals);
  } catch (const Exception&) {
    return false;
  }
}

Corpus Load() {
  Corpus c;
  const auto corpus = testsupport::CorpusDir();
  if (!corpus) {
    c.missing = "PDF corpus not found (set PDF_CORPUS)";
    return c;
  }
  for (const char* program : {"qpdf", "jbig2dec"})
    if (!testsupport::HaveProgram(program)) {
      c.missing = std::string(program) + " is not installed";
      return c;
    }
  testsupport::ScratchDir scratch;
  const auto dataFile = scratch / "page.jb2", globalsFile = scratch / "globals.jb2";
  for (const auto& pdf : testsupport::JBIG2Files(*corpus)) {
    for (const auto& im : testsupport::ListJBIG2Images(pdf)) {
      const std::string data = testsupport::RawStream(pdf, im.object);
      const std::string globals = im.globals == "0" ? std::string() : testsupport::RawStream(pdf, im.globals);
      if (data.empty()) continue;
      Sample s{TJBIG2ByteArray(data.begin(), data.end()), TJBIG2ByteArray(globals.begin(), globals.end())};
      if (!Decodes(s)) continue;
      testsupport::WriteFileBytes(dataFile, data);
      std::vector<std::string> argv{"jbig2dec", "-t", "pbm", "-o", "/dev/null"};
      if (data.compare(0, 4, "\x97JB2") != 0) argv.push_back("-e");
      if (!globals.empty()) {
        testsupport::WriteFileBytes(globalsFile, globals);
        argv.push_back(globalsFile.string());
      }
      argv.push_back(dataFile.string());
      c.jbig2decMs += FastestRun(argv);
      c.jbig2decStartMs += FastestRun({"jbig2dec", "--version"});
      c.bytes += data.size() + globals.size();
      c.samples.push_back(std::move(s));
    }
  }
  std::cerr << c.samples.size() << " JBIG2 images, " << c.bytes << " bytes; jbig2dec " << c.jbig2decMs
            << " ms, of which starting processes " << c.jbig2decStartMs << " ms\n";
  if (c.samples.empty()) c.missing = "no JBIG2 images in the corpus";
  return c;
}

const Corpus& TheCorpus() {
  static const Corpus corpus = Load();
  return corpus;
}

void BM_JBIG2DecodeCorpus(benchmark::State& state) {
  const Corpus& c = TheCorpus();
  if (!c.missing.empty()) {
    state.SkipWithError(c.missing.c_str());
    return;
  }
  int64_t pixels = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    pixels = 0;
    for (const Sample& s : c.samples) {
      TOPLJBIG2Decoder d;
      d.DecodeWithGlobals(s.data, s.globals);
      benchmark::DoNotOptimize(d.Pixels.data());
      pixels += int64_t(d.Width) * d.Height;
    }
  }
  const double oursMs = Milliseconds(std::chrono::steady_clock::now() - start) / double(state.iterations());
  const double netMs = std::max(0.0, c.jbig2decMs - c.jbig2decStartMs);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.bytes));
  state.counters["images"] = double(c.samples.size());
  state.counters["pixels"] = benchmark::Counter(double(pixels) * double(state.iterations()),
                                                benchmark::Counter::kIsRate);
  state.counters["ours_ms"] = oursMs;
  state.counters["jbig2dec_ms"] = c.jbig2decMs;
  state.counters["jbig2dec_start_ms"] = c.jbig2decStartMs;
  state.counters["jbig2dec_net_ms"] = netMs;
  state.counters["speedup"] = oursMs > 0 ? netMs / oursMs : 0;
}
BENCHMARK(BM_JBIG2DecodeCorpus)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
