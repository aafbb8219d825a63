// Image streams of the corpus with a given filter, found and described with
// qpdf; shared by the image decoding benchmarks. RawStream (JBIG2Corpus.h)
// takes their data out.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

struct CorpusImageStream {
  std::string object;  // object number of the image stream
  int width = 0, height = 0, bitsPerComponent = 0;
  std::string colorSpace;  // the name, or the family of an array; "-" when absent
  // The first DecodeParms dictionary (CCITT fax parameters), defaults when absent.
  int k = 0;
  int columns = 1728;
  bool encodedByteAlign = false;
  bool blackIs1 = false;
};

// The PDF files anywhere in the corpus whose bytes contain text (a filter
// name in an uncompressed dictionary), sorted.
std::vector<std::filesystem::path> CorpusFilesContaining(const std::filesystem::path& corpus, const std::string& text);

// The streams of a file whose only filter is filter (such as "/DCTDecode").
std::vector<CorpusImageStream> ListImageStreams(const std::filesystem::path& pdf, const std::string& filter);

}  // namespace testsupport
