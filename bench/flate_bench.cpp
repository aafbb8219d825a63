// Flate decoding with predictors on real streams from the corpus, against
// plain zlib inflating the same data into a buffer of the right size: the
// difference is the cost of our layer (buffer growth and the predictors).
//
// The corpus is $PDF_CORPUS or ../shared/corpus beside the source tree.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "CorvanPDFLibraryFlate.h"

namespace {

struct Sample {
  std::string data;
  TPDFFlateParms parms;
  size_t decodedSize = 0;
};

// The integer after key in a dictionary's text, or fallback.
long Number(const std::string& dict, const std::string& key, long fallback) {
  size_t p = dict.find(key);
  while (p != std::string::npos) {
    const size_t after = p + key.size();
    if (after < dict.size() && !std::isalpha(static_cast<unsigned char>(dict[after]))) {
      char* end = nullptr;
      const long v = std::strtol(dict.c_str() + after, &end, 10);
      if (end != dict.c_str() + after) return v;
    }
    p = dict.find(key, after);
  }
  return fallback;
}

// Streams with a direct Length, FlateDecode and a Predictor, found by a scan
// of the file's bytes.
void Collect(const std::string& file, std::vector<Sample>& out) {
  size_t pos = 0;
  while ((pos = file.find("stream", pos)) != std::string::npos) {
    const size_t keyword = pos;
    pos += 6;
    if (keyword >= 3 && file.compare(keyword - 3, 3, "end") == 0) continue;
    const size_t obj = file.rfind(" obj", keyword);
    if (obj == std::string::npos || keyword - obj > 4096) continue;
    const std::string dict = file.substr(obj, keyword - obj);
    if (dict.find("/FlateDecode") == std::string::npos || dict.find("/Predictor") == std::string::npos) continue;
    const size_t lengthAt = dict.find("/Length");
    if (lengthAt == std::string::npos) continue;
    const long length = Number(dict, "/Length", -1);
    // An indirect Length: "/Length 12 0 R".
    const size_t lengthEnd = dict.find_first_of("/>", lengthAt + 7);
    if (length <= 0 || dict.substr(lengthAt, lengthEnd - lengthAt).find('R') != std::string::npos) continue;
    size_t start = pos;
    if (start < file.size() && file[start] == '\r') ++start;
    if (start < file.size() && file[start] == '\n') ++start;
    if (start + static_cast<size_t>(length) > file.size()) continue;
    Sample s;
    s.data = file.substr(start, static_cast<size_t>(length));
    s.parms.Predictor = static_cast<int32_t>(Number(dict, "/Predictor", 1));
    s.parms.Colors = static_cast<int32_t>(Number(dict, "/Colors", 1));
    s.parms.BitsPerComponent = static_cast<int32_t>(Number(dict, "/BitsPerComponent", 8));
    s.parms.Columns = static_cast<int32_t>(Number(dict, "/Columns", 1));
    s.decodedSize = DecodeFlateString(s.data).size();
    // Rows far longer than the data are resource bombs, not a measure of speed.
    const long double rowLen = static_cast<long double>(s.parms.Colors) * s.parms.BitsPerComponent * s.parms.Columns / 8;
    if (s.parms.Predictor >= 2 && s.decodedSize > 0 && rowLen <= s.decodedSize + 65536.0L) out.push_back(std::move(s));
  }
}

const std::vector<Sample>& Samples() {
  static const std::vector<Sample> samples = [] {
    std::vector<Sample> all;
    const char* env = std::getenv("PDF_CORPUS");
    const std::filesystem::path corpus =
        env ? std::filesystem::path(env) : std::filesystem::path(CORVAN_SOURCE_DIR) / ".." / "shared" / "corpus";
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (const auto& e : std::filesystem::recursive_directory_iterator(corpus, ec))
      if (e.path().extension() == ".pdf") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    size_t total = 0;
    for (const auto& f : files) {
      std::ifstream in(f, std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      Collect(bytes, all);
      total = 0;
      for (const auto& s : all) total += s.decodedSize;
      if (total > (64u << 20)) break;
    }
    std::cerr << all.size() << " Flate streams with predictors, " << total << " bytes decoded\n";
    return all;
  }();
  return samples;
}

size_t DecodedBytes() {
  size_t n = 0;
  for (const auto& s : Samples()) n += s.decodedSize;
  return n;
}

void BM_ZlibInflate(benchmark::State& state) {
  std::vector<unsigned char> buffer;
  for (auto _ : state) {
    for (const auto& s : Samples()) {
      buffer.resize(s.decodedSize + 1);
      uLongf size = buffer.size();
      // A stream cut short reports an error after giving its data; the work
      // is done either way.
      uncompress(buffer.data(), &size, reinterpret_cast<const Bytef*>(s.data.data()), s.data.size());
      benchmark::DoNotOptimize(buffer.data());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * DecodedBytes()));
}
BENCHMARK(BM_ZlibInflate)->Unit(benchmark::kMillisecond);

void BM_DecodeFlateString(benchmark::State& state) {
  for (auto _ : state)
    for (const auto& s : Samples()) benchmark::DoNotOptimize(DecodeFlateString(s.data));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * DecodedBytes()));
}
BENCHMARK(BM_DecodeFlateString)->Unit(benchmark::kMillisecond);

void BM_DecodeFlateWithPredictor(benchmark::State& state) {
  for (auto _ : state)
    for (const auto& s : Samples()) {
      try {
        benchmark::DoNotOptimize(DecodeFlateWithPredictor(s.data, s.parms));
      } catch (...) {
      }
    }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * DecodedBytes()));
}
BENCHMARK(BM_DecodeFlateWithPredictor)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
