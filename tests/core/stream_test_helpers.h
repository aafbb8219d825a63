// Helpers shared by the stream codec tests: reproducible data, a Python
// oracle and a one-stream PDF that qpdf decodes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

#include "TestSupport.h"

namespace streamtest {

using testsupport::kPython;

// Bytes of a fixed seed: noise mixed with runs and repeats, so that
// compressors have something to find.
inline std::string SampleBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s;
  s.reserve(n);
  while (s.size() < n) {
    const uint32_t kind = rng() % 4;
    const size_t len = std::min<size_t>(n - s.size(), 1 + rng() % 200);
    if (kind == 0) {
      s.append(len, static_cast<char>(rng()));
    } else if (kind == 1 && s.size() > 300) {
      const size_t from = s.size() - 1 - rng() % 300;
      for (size_t i = 0; i < len; ++i) s.push_back(s[from + i]);
    } else {
      for (size_t i = 0; i < len; ++i) s.push_back(static_cast<char>(rng()));
    }
  }
  return s;
}

// Runs a Python script with input on stdin; fails the test when it fails.
inline std::string Python(const std::string& script, const std::string& input = {}) {
  auto r = testsupport::RunOracle({kPython, "-c", script}, input, 120);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return r.out;
}

// A PDF whose object 1 is a stream with the given dictionary entries.
inline std::string OneStreamPdf(const std::string& entries, const std::string& data) {
  std::string pdf = "%PDF-1.5\n";
  size_t off[4];
  off[1] = pdf.size();
  pdf += "1 0 obj\n<< " + entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
         "\nendstream\nendobj\n";
  off[2] = pdf.size();
  pdf += "2 0 obj\n<< /Type /Catalog /Pages 3 0 R >>\nendobj\n";
  off[3] = pdf.size();
  pdf += "3 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n";
  const size_t xref = pdf.size();
  pdf += "xref\n0 4\n0000000000 65535 f \n";
  for (int i = 1; i < 4; ++i) {
    char line[24];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", off[i]);
    pdf += line;
  }
  pdf += "trailer\n<< /Size 4 /Root 2 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// What qpdf makes of object 1's data through its filters.
inline testsupport::OracleResult QpdfFiltered(const std::string& pdf) {
  testsupport::ScratchDir dir;
  testsupport::WriteFileBytes(dir / "s.pdf", pdf);
  return testsupport::RunOracle({"qpdf", "--show-object=1", "--filtered-stream-data", (dir / "s.pdf").string()}, {},
                                60);
}

inline std::string FromHex(const std::string& hex) {
  // (Plain pointer work: the corpus test turns hundreds of megabytes.)
  std::string out(hex.size() / 2, '\0');
  const unsigned char* in = reinterpret_cast<const unsigned char*>(hex.data());
  char* to = out.data();
  for (size_t i = 0; i < out.size(); ++i) {
    const unsigned high = in[2 * i] <= '9' ? in[2 * i] - '0' : (in[2 * i] | 0x20) - 'a' + 10;
    const unsigned low = in[2 * i + 1] <= '9' ? in[2 * i + 1] - '0' : (in[2 * i + 1] | 0x20) - 'a' + 10;
    to[i] = static_cast<char>((high << 4 | low) & 0xFF);
  }
  return out;
}

}  // namespace streamtest
