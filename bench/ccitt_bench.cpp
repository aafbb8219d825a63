// CCITT fax decoding of every CCITTFaxDecode image of the corpus, beside
// libtiff decoding the same data in this process.
//
// At set-up the images are taken raw out of their PDF files with qpdf, with
// Width, Height and DecodeParms (K, Columns, EncodedByteAlign). Each one is
// wrapped in a one-strip TIFF by the engine's TIFF maker, as the image
// decoder's fallback does; libtiff opens that file from memory and decodes the
// strip. Both sides are timed over all images in one pass, the TIFF files
// being made beforehand. Counters:
//   images, bytes      what is decoded (images our decoder refuses are left
//                      out of both sides)
//   ours_ms            one pass of ours
//   libtiff_ms         one pass of libtiff (the fastest of a few, measured
//                      once at set-up)
//   speedup            libtiff_ms / ours_ms
//   identical          images whose pixels libtiff and we decode alike
// The corpus is $PDF_CORPUS or ../shared/corpus beside the source tree;
// without it, or without qpdf, the benchmark is skipped.
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "Classes.h"
#include "CorvanPDFLibraryCCITT.h"
#include "CorvanPDFLibraryTIFF.h"
#include "ImageCorpus.h"
#include "JBIG2Corpus.h"
#include "Rtl.h"
#include "TestSupport.h"

namespace {

struct Sample {
  TCCITTByteArray data;
  int32_t columns = 0, rows = 0, k = 0;
  bool encodedByteAlign = false;
  std::string tiff;  // the data in a TIFF file, for libtiff
};

struct Corpus {
  std::vector<Sample> samples;
  size_t bytes = 0;
  int64_t pixels = 0;
  double libtiffMs = 0;
  int identical = 0;
  std::string missing;  // why there is nothing to measure
};

constexpr int kPeerRuns = 5;

double Milliseconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

size_t RowBytes(const Sample& s) { return (static_cast<size_t>(s.columns) + 7) / 8; }

// Our decoding, as the image decoder calls it; false when the decoder refuses.
bool DecodeOurs(const Sample& s, TCCITTByteArray& out) {
  out.assign(RowBytes(s) * static_cast<size_t>(s.rows), 0);
  TOPLCCITTDecoder decoder(s.columns, s.rows, 1, s.encodedByteAlign, false, 1);
  try {
    if (s.k < 0) return decoder.DecodeGroup4(out, s.data);
    if (s.k == 0) return decoder.DecodeGroup3OneD(out, s.data);
    decoder.DecodeGroup3TwoD(out, s.data);
    return true;
  } catch (const Exception&) {
    return false;
  }
}

// A TIFF file held in memory, read through libtiff's client procedures.
struct MemoryFile {
  const std::string* data;
  toff_t position = 0;
};

tsize_t ReadProc(thandle_t h, tdata_t buffer, tsize_t size) {
  auto* f = static_cast<MemoryFile*>(h);
  const toff_t left = f->position < f->data->size() ? f->data->size() - f->position : 0;
  const toff_t n = std::min<toff_t>(left, static_cast<toff_t>(size));
  std::memcpy(buffer, f->data->data() + f->position, n);
  f->position += n;
  return static_cast<tsize_t>(n);
}
tsize_t WriteProc(thandle_t, tdata_t, tsize_t) { return -1; }
toff_t SeekProc(thandle_t h, toff_t offset, int whence) {
  auto* f = static_cast<MemoryFile*>(h);
  if (whence == SEEK_CUR) offset += f->position;
  else if (whence == SEEK_END) offset += f->data->size();
  f->position = offset;
  return offset;
}
int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t h) { return static_cast<MemoryFile*>(h)->data->size(); }
int MapProc(thandle_t, tdata_t*, toff_t*) { return 0; }
void UnmapProc(thandle_t, tdata_t, toff_t) {}

// libtiff's decoding of the strip into out (rows of RowBytes); false when it
// reports an error.
bool DecodeLibTIFF(const Sample& s, TCCITTByteArray& out) {
  MemoryFile file{&s.tiff};
  TIFF* tif = TIFFClientOpen("ccitt", "rm", &file, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc, MapProc,
                             UnmapProc);
  if (!tif) return false;
  out.assign(RowBytes(s) * static_cast<size_t>(s.rows), 0);
  const tsize_t n = TIFFReadEncodedStrip(tif, 0, out.data(), static_cast<tsize_t>(out.size()));
  TIFFClose(tif);
  return n >= 0;
}

std::string MakeTIFF(const Sample& s) {
  TPDFTIFFMaker maker;
  maker.Data.assign(s.data.begin(), s.data.end());
  maker.Columns = s.columns;
  maker.Rows = s.rows;
  maker.Kind = s.k < 0 ? 1 : s.k == 0 ? 4 : 5;
  maker.EncodedByteAlign = s.encodedByteAlign;
  TMemoryStream stream;
  maker.Write(stream);
  return stream.DataString();
}

// The fastest of a few passes of libtiff over all images, in milliseconds.
double TimeLibTIFF(const std::vector<Sample>& samples) {
  TCCITTByteArray out;
  double best = 0;
  for (int i = 0; i < kPeerRuns; ++i) {
    const auto start = std::chrono::steady_clock::now();
    for (const Sample& s : samples) {
      DecodeLibTIFF(s, out);
      benchmark::DoNotOptimize(out.data());
    }
    const double ms = Milliseconds(std::chrono::steady_clock::now() - start);
    if (i == 0 || ms < best) best = ms;
  }
  return best;
}

Corpus Load() {
  Corpus c;
  const auto corpus = testsupport::CorpusDir();
  if (!corpus) {
    c.missing = "PDF corpus not found (set PDF_CORPUS)";
    return c;
  }
  if (!testsupport::HaveProgram("qpdf")) {
    c.missing = "qpdf is not installed";
    return c;
  }
  // libtiff's messages about damaged strips are not wanted here.
  TIFFSetErrorHandler(nullptr);
  TIFFSetWarningHandler(nullptr);
  TCCITTByteArray ours, theirs;
  int refused = 0;
  for (const auto& pdf : testsupport::CorpusFilesContaining(*corpus, "CCITTFaxDecode")) {
    for (const auto& im : testsupport::ListImageStreams(pdf, "/CCITTFaxDecode")) {
      if (im.height <= 0 || im.columns <= 0 || im.columns > TOPLCCITTDecoder::kMaxColumns) continue;
      const std::string data = testsupport::RawStream(pdf, im.object);
      if (data.empty()) continue;
      Sample s;
      s.data.assign(data.begin(), data.end());
      s.columns = im.columns;
      s.rows = im.height;
      s.k = im.k;
      s.encodedByteAlign = im.encodedByteAlign;
      if (!DecodeOurs(s, ours)) {
        ++refused;
        continue;
      }
      s.tiff = MakeTIFF(s);
      if (DecodeLibTIFF(s, theirs) && theirs == ours) ++c.identical;
      c.bytes += data.size();
      c.pixels += int64_t{s.columns} * s.rows;
      c.samples.push_back(std::move(s));
    }
  }
  c.libtiffMs = TimeLibTIFF(c.samples);
  std::cerr << c.samples.size() << " CCITT images (" << refused << " refused), " << c.bytes << " bytes, "
            << c.identical << " decoded alike by libtiff; libtiff " << c.libtiffMs << " ms\n";
  if (c.samples.empty()) c.missing = "no CCITT images in the corpus";
  return c;
}

const Corpus& TheCorpus() {
  static const Corpus corpus = Load();
  return corpus;
}

void BM_CCITTDecodeCorpus(benchmark::State& state) {
  const Corpus& c = TheCorpus();
  if (!c.missing.empty()) {
    state.SkipWithError(c.missing.c_str());
    return;
  }
  TCCITTByteArray out;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    for (const Sample& s : c.samples) {
      DecodeOurs(s, out);
      benchmark::DoNotOptimize(out.data());
    }
  }
  const double oursMs = Milliseconds(std::chrono::steady_clock::now() - start) / double(state.iterations());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.bytes));
  state.counters["images"] = double(c.samples.size());
  state.counters["pixels"] = benchmark::Counter(double(c.pixels) * double(state.iterations()),
                                                benchmark::Counter::kIsRate);
  state.counters["identical"] = c.identical;
  state.counters["ours_ms"] = oursMs;
  state.counters["libtiff_ms"] = c.libtiffMs;
  state.counters["speedup"] = oursMs > 0 ? c.libtiffMs / oursMs : 0;
}
BENCHMARK(BM_CCITTDecodeCorpus)->Unit(benchmark::kMillisecond);

// libtiff alone over the same TIFF files, for its own timing statistics.
void BM_CCITTLibTIFFCorpus(benchmark::State& state) {
  const Corpus& c = TheCorpus();
  if (!c.missing.empty()) {
    state.SkipWithError(c.missing.c_str());
    return;
  }
  TCCITTByteArray out;
  for (auto _ : state) {
    for (const Sample& s : c.samples) {
      DecodeLibTIFF(s, out);
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.bytes));
  state.counters["images"] = double(c.samples.size());
}
BENCHMARK(BM_CCITTLibTIFFCorpus)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
