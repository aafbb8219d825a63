// Predictors checked against raw samples and against qpdf reading the same
// stream: fixtures are filtered here, and qpdf's decoding of them proves the
// fixtures as well as our decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>

#include "CorvanPDFLibraryFlate.h"
#include "Rtl.h"
#include "TestSupport.h"
#include "stream_test_helpers.h"

namespace {

struct Shape {
  int colors, bpc, columns, rows;
  size_t RowLen() const { return (static_cast<size_t>(colors) * bpc * columns + 7) / 8; }
  size_t PixelBytes() const { return std::max<size_t>(1, (static_cast<size_t>(colors) * bpc + 7) / 8); }
};

// Raw rows whose bits after the last sample are zero.
std::string RawRows(const Shape& s, uint32_t seed) {
  std::mt19937 rng(seed);
  const size_t bits = static_cast<size_t>(s.colors) * s.bpc * s.columns;
  std::string raw(s.RowLen() * s.rows, '\0');
  for (int r = 0; r < s.rows; ++r)
    for (size_t b = 0; b < bits; ++b)
      // Smooth-ish data so that predictors matter, with noise.
      if ((rng() % 5 == 0) ^ ((b / 7 + r) % 3 == 0)) raw[r * s.RowLen() + b / 8] |= static_cast<char>(0x80 >> (b % 8));
  return raw;
}

int Paeth(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// PNG-filters the rows; row i takes filter type (i + first) mod 5.
std::string PngFilter(const Shape& s, const std::string& raw, int first) {
  const size_t len = s.RowLen(), bpp = s.PixelBytes();
  std::string out;
  for (int r = 0; r < s.rows; ++r) {
    const int type = (r + first) % 5;
    out.push_back(static_cast<char>(type));
    auto at = [&](int row, size_t j) -> int {
      return row < 0 ? 0 : static_cast<uint8_t>(raw[row * len + j]);
    };
    for (size_t j = 0; j < len; ++j) {
      const int x = at(r, j), a = j >= bpp ? at(r, j - bpp) : 0, b = at(r - 1, j),
                c = j >= bpp ? at(r - 1, j - bpp) : 0;
      const int pred = type == 1 ? a : type == 2 ? b : type == 3 ? (a + b) / 2 : type == 4 ? Paeth(a, b, c) : 0;
      out.push_back(static_cast<char>(x - pred));
    }
  }
  return out;
}

uint32_t GetBits(const std::string& row, size_t k, int bpc) {
  uint32_t v = 0;
  for (int i = 0; i < bpc; ++i) {
    const size_t bit = k * bpc + i;
    v = (v << 1) | ((static_cast<uint8_t>(row[bit / 8]) >> (7 - bit % 8)) & 1);
  }
  return v;
}

void PutBits(std::string& row, size_t k, int bpc, uint32_t v) {
  for (int i = 0; i < bpc; ++i) {
    const size_t bit = k * bpc + i;
    if ((v >> (bpc - 1 - i)) & 1) row[bit / 8] |= static_cast<char>(0x80 >> (bit % 8));
  }
}

// TIFF predictor 2: each sample minus the one a pixel before, per component.
std::string TiffDifference(const Shape& s, const std::string& raw) {
  const size_t len = s.RowLen(), samples = static_cast<size_t>(s.colors) * s.columns;
  const uint32_t mask = s.bpc == 32 ? 0xFFFFFFFFu : (1u << s.bpc) - 1;
  std::string out(raw.size(), '\0');
  for (int r = 0; r < s.rows; ++r) {
    const std::string in = raw.substr(r * len, len);
    std::string row(len, '\0');
    for (size_t k = 0; k < samples; ++k) {
      const uint32_t prev = k >= static_cast<size_t>(s.colors) ? GetBits(in, k - s.colors, s.bpc) : 0;
      PutBits(row, k, s.bpc, (GetBits(in, k, s.bpc) - prev) & mask);
    }
    out.replace(r * len, len, row);
  }
  return out;
}

std::string Entries(int predictor, const Shape& s) {
  return "/Filter /FlateDecode /DecodeParms << /Predictor " + std::to_string(predictor) + " /Colors " +
         std::to_string(s.colors) + " /BitsPerComponent " + std::to_string(s.bpc) + " /Columns " +
         std::to_string(s.columns) + " >>";
}

TPDFFlateParms ParmsOf(int predictor, const Shape& s) {
  TPDFFlateParms p;
  p.Predictor = predictor;
  p.Colors = s.colors;
  p.BitsPerComponent = s.bpc;
  p.Columns = s.columns;
  return p;
}

}  // namespace

TEST(FlatePredictor, PngFiltersOfAllTypesAgreeWithQpdf) {
  REQUIRE_PROGRAM("qpdf");
  for (int colors = 1; colors <= 4; ++colors)
    for (int bpc : {1, 2, 4, 8, 16}) {
      const Shape shape{colors, bpc, 11, 12};
      const std::string raw = RawRows(shape, static_cast<uint32_t>(colors * 100 + bpc));
      for (int first = 0; first < 5; ++first) {
        SCOPED_TRACE("colors " + std::to_string(colors) + " bpc " + std::to_string(bpc) + " first filter " +
                     std::to_string(first));
        const std::string z = EncodeFlateString(PngFilter(shape, raw, first));
        const std::string ours = DecodeFlateWithPredictor(z, ParmsOf(10 + first, shape));
        EXPECT_TRUE(ours == raw);
        if (first == 0) {
          const auto q = streamtest::QpdfFiltered(streamtest::OneStreamPdf(Entries(15, shape), z));
          ASSERT_EQ(q.exitCode, 0) << q.err;
          EXPECT_TRUE(q.out == ours);
        }
      }
    }
}

TEST(FlatePredictor, TiffPredictorAgreesWithQpdf) {
  REQUIRE_PROGRAM("qpdf");
  for (int colors = 1; colors <= 4; ++colors)
    for (int bpc : {1, 2, 4, 8, 16}) {
      SCOPED_TRACE("colors " + std::to_string(colors) + " bpc " + std::to_string(bpc));
      const Shape shape{colors, bpc, 13, 6};
      const std::string raw = RawRows(shape, static_cast<uint32_t>(colors * 31 + bpc));
      const std::string z = EncodeFlateString(TiffDifference(shape, raw));
      const std::string ours = DecodeFlateWithPredictor(z, ParmsOf(2, shape));
      EXPECT_TRUE(ours == raw);
      const auto q = streamtest::QpdfFiltered(streamtest::OneStreamPdf(Entries(2, shape), z));
      ASSERT_EQ(q.exitCode, 0) << q.err;
      EXPECT_TRUE(q.out == ours);
    }
}

// Read a piece at a time, a stream gives the bytes of the whole decoding:
// every predictor and depth, cut at many places (short last rows), read in
// pieces of several sizes, and read only in part.
TEST(FlatePredictor, ReaderGivesTheWholeDecodingPieceByPiece) {
  const auto readAll = [](const std::string& z, const TPDFFlateParms* p, size_t piece, size_t wanted) {
    TFlateReader reader(z, p, wanted);
    std::string out;
    std::string buffer(piece, '\0');
    while (out.size() < wanted) {
      const size_t ask = std::min(piece, wanted - out.size());
      const size_t n = reader.Read(reinterpret_cast<uint8_t*>(buffer.data()), ask);
      out.append(buffer, 0, n);
      if (n < ask) break;
    }
    return out;
  };
  for (int colors : {1, 3})
    for (int bpc : {1, 4, 8, 16})
      for (int predictor : {1, 2, 12, 15}) {
        const Shape shape{colors, bpc, 9, 7};
        const std::string raw = RawRows(shape, static_cast<uint32_t>(colors * 7 + bpc + predictor));
        const std::string coded = predictor >= 10 ? PngFilter(shape, raw, predictor - 10)
                                  : predictor == 2 ? TiffDifference(shape, raw)
                                                   : raw;
        const std::string full = EncodeFlateString(coded);
        const TPDFFlateParms parms = ParmsOf(predictor, shape);
        for (size_t cut : {full.size(), full.size() - 4, full.size() / 2, size_t{7}, size_t{2}}) {
          const std::string z = full.substr(0, cut);
          const std::string whole = DecodeFlateWithPredictor(z, parms);
          for (size_t piece : {size_t{1}, size_t{5}, size_t{4096}}) {
            SCOPED_TRACE("colors " + std::to_string(colors) + " bpc " + std::to_string(bpc) + " predictor " +
                         std::to_string(predictor) + " cut " + std::to_string(cut) + " piece " +
                         std::to_string(piece));
            EXPECT_TRUE(readAll(z, &parms, piece, SIZE_MAX) == whole);
            // Read only in part: the same first bytes.
            const size_t part = std::min<size_t>(whole.size(), 3);
            EXPECT_TRUE(readAll(z, &parms, piece, part) == whole.substr(0, part));
          }
          if (predictor == 1) {
            EXPECT_TRUE(readAll(z, nullptr, 7, SIZE_MAX) == DecodeFlateString(z));
          }
        }
      }
}

// A few bytes naming rows of a gigabyte: the reader works out only the part
// of a row that is read (a Sub-filtered row of one pixel repeats that pixel
// over the zeros after the data), and refuses rows beyond the decode limit
// as the whole decoding does.
TEST(FlatePredictor, ReaderOfHugeRowsWorksOutOnlyWhatIsRead) {
  TPDFFlateParms p;
  p.Predictor = 11;
  p.Colors = 4;
  p.BitsPerComponent = 8;
  p.Columns = 1 << 28;
  const std::string z = EncodeFlateString(std::string("\x01\x10\x20\x30\x40", 5));
  TFlateReader reader(z, &p, 16);
  uint8_t out[16] = {};
  ASSERT_EQ(reader.Read(out, sizeof out), sizeof out);
  for (size_t i = 0; i < sizeof out; ++i) EXPECT_EQ(out[i], 0x10 * (i % 4 + 1)) << i;
  p.Columns = (1 << 28) + 1;
  EXPECT_THROW(TFlateReader(z, &p, 16), ERangeError);
  EXPECT_THROW(DecodeFlateWithPredictor(z, p), ERangeError);
}
