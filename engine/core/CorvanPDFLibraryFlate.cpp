// Flate codec over zlib, and the PNG and TIFF predictors.
#include "CorvanPDFLibraryFlate.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <stdexcept>

#include "Rtl.h"

namespace {

CORVAN_DECLARE_EXCEPTION(EFlateError, Exception)

size_t gDecodeLimit = kDefaultDecodeLimit;

// zlib counts in 32-bit units; longer buffers are fed in pieces.
constexpr size_t kMaxZChunk = UINT_MAX;

uInt ZChunk(size_t n) { return static_cast<uInt>(std::min(n, kMaxZChunk)); }

Bytef* ZBytes(const std::string& s, size_t pos) {
  return reinterpret_cast<Bytef*>(const_cast<char*>(s.data()) + pos);
}

// Level index 0 to 3: store, fastest, zlib's default, best.
std::string Compress(const std::string& s, int levelIndex) {
  static constexpr int kLevels[4] = {Z_NO_COMPRESSION, Z_BEST_SPEED, Z_DEFAULT_COMPRESSION,
                                     Z_BEST_COMPRESSION};
  z_stream zs{};
  if (deflateInit(&zs, kLevels[levelIndex]) != Z_OK) throw EFlateError("Flate compression could not start");
  struct End {
    z_stream* z;
    ~End() { deflateEnd(z); }
  } end{&zs};

  std::string out;
  // deflateBound is enough for all of it; growth is only a safety net.
  out.resize(std::max<size_t>(deflateBound(&zs, static_cast<uLong>(s.size())), 256));
  size_t inPos = 0, outPos = 0;
  for (;;) {
    if (outPos == out.size()) out.resize(out.size() * 2);
    const uInt inChunk = ZChunk(s.size() - inPos);
    const uInt outChunk = ZChunk(out.size() - outPos);
    zs.next_in = ZBytes(s, inPos);
    zs.avail_in = inChunk;
    zs.next_out = ZBytes(out, outPos);
    zs.avail_out = outChunk;
    const int flush = inPos + inChunk == s.size() ? Z_FINISH : Z_NO_FLUSH;
    const int ret = deflate(&zs, flush);
    inPos += inChunk - zs.avail_in;
    outPos += outChunk - zs.avail_out;
    if (ret == Z_STREAM_END) break;
    if (ret == Z_BUF_ERROR && zs.avail_out != 0) throw EFlateError("Flate compression made no progress");
    if (ret < 0 && ret != Z_BUF_ERROR) throw EFlateError("Flate compression failed");
  }
  out.resize(outPos);
  return out;
}

std::string Inflate(const std::string& s, size_t limit, size_t expected) {
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) throw EFlateError("Flate decompression could not start");
  struct End {
    z_stream* z;
    ~End() { inflateEnd(z); }
  } end{&zs};

  const size_t n = s.size();
  // The first block is the input size rounded up to 256, at least 8 KB; the
  // buffer then doubles, up to the limit.
  const size_t step = std::max<size_t>(8192, n > SIZE_MAX - 255 ? n : (n + 255) / 256 * 256);
  std::string out;
  // An expected size gets one byte more, so that the end of a stream of just
  // that size is seen without growing the buffer.
  out.resize(std::min(expected > 0 && expected < SIZE_MAX ? expected + 1 : step, limit));
  size_t inPos = 0, outPos = 0;
  for (;;) {
    if (outPos == out.size()) {
      if (out.size() >= limit) break;  // the rest is cut off
      out.resize(out.size() > limit / 2 ? limit : out.size() * 2);
    }
    const uInt inChunk = ZChunk(n - inPos);
    const uInt outChunk = ZChunk(out.size() - outPos);
    zs.next_in = ZBytes(s, inPos);
    zs.avail_in = inChunk;
    zs.next_out = ZBytes(out, outPos);
    zs.avail_out = outChunk;
    const int ret = inflate(&zs, Z_NO_FLUSH);
    const size_t consumed = inChunk - zs.avail_in;
    const size_t produced = outChunk - zs.avail_out;
    inPos += consumed;
    outPos += produced;
    // End of stream, a preset dictionary or damaged data: keep what came out.
    if (ret == Z_STREAM_END || ret == Z_NEED_DICT || ret == Z_DATA_ERROR) break;
    if (ret < 0 && ret != Z_BUF_ERROR) throw EFlateError("Flate decompression failed");
    if (consumed == 0 && produced == 0 && zs.avail_out != 0) break;  // cut short
    if (zs.avail_out == 0) continue;  // buffer filled: there may be more
    if (inPos == n) break;            // input used up before the end
  }
  out.resize(outPos);
  return out;
}

// Reads sample k of a row at a bit depth of 1 to 16, most significant bit first.
inline uint32_t GetSample(const uint8_t* row, size_t rowLen, uint64_t k, int bits) {
  const uint64_t bit = k * static_cast<uint64_t>(bits);
  const size_t byte = static_cast<size_t>(bit >> 3);
  uint32_t w = 0;
  for (size_t i = 0; i < 3; ++i) w = (w << 8) | (byte + i < rowLen ? row[byte + i] : 0);
  const int shift = 24 - static_cast<int>(bit & 7) - bits;
  return (w >> shift) & ((1u << bits) - 1);
}

// ORs a sample into a cleared row.
inline void PutSample(uint8_t* row, size_t rowLen, uint64_t k, int bits, uint32_t v) {
  const uint64_t bit = k * static_cast<uint64_t>(bits);
  const size_t byte = static_cast<size_t>(bit >> 3);
  const int shift = 24 - static_cast<int>(bit & 7) - bits;
  const uint32_t w = v << shift;
  for (size_t i = 0; i < 3; ++i)
    if (byte + i < rowLen) row[byte + i] |= static_cast<uint8_t>(w >> (16 - 8 * i));
}

// TIFF predictor 2 on one row: every sample is the sum, modulo 2^bits, of its
// raw value and the decoded sample of the same component one pixel before.
// Depths above 16 bits other than 8 and 16 are left unchanged.
void UndoTiffRow(uint8_t* row, size_t rowLen, std::string& raw, uint64_t colors, uint64_t columns,
                 int bits) {
  const uint64_t samples = colors * columns;
  if (bits == 8) {
    for (uint64_t k = colors; k < samples; ++k) row[k] = static_cast<uint8_t>(row[k] + row[k - colors]);
    return;
  }
  if (bits == 16) {
    for (uint64_t k = colors; k < samples; ++k) {
      const size_t p = static_cast<size_t>(2 * k), q = static_cast<size_t>(2 * (k - colors));
      const uint32_t v = ((row[p] << 8) | row[p + 1]) + ((row[q] << 8) | row[q + 1]);
      row[p] = static_cast<uint8_t>(v >> 8);
      row[p + 1] = static_cast<uint8_t>(v);
    }
    return;
  }
  if (bits > 16) return;
  raw.assign(reinterpret_cast<const char*>(row), rowLen);
  const auto* src = reinterpret_cast<const uint8_t*>(raw.data());
  std::memset(row, 0, rowLen);
  const uint32_t mask = (1u << bits) - 1;
  for (uint64_t k = 0; k < samples; ++k) {
    uint32_t v = GetSample(src, rowLen, k, bits);
    if (k >= colors) v = (v + GetSample(row, rowLen, k - colors, bits)) & mask;
    PutSample(row, rowLen, k, bits, v);
  }
}

}  // namespace

size_t DecodeOutputLimit() { return gDecodeLimit; }

size_t SetDecodeOutputLimit(size_t limit) {
  const size_t previous = gDecodeLimit;
  gDecodeLimit = limit == 0 ? kDefaultDecodeLimit : limit;
  return previous;
}

std::string EncodeFlateString(const std::string& S) {
  if (S.empty()) return {};
  try {
    return Compress(S, 2);
  } catch (const EFlateError&) {
    return {};
  } catch (const std::bad_alloc&) {
    return {};
  } catch (const std::length_error&) {
    return {};
  }
}

std::string DecodeFlateString(const std::string& S, size_t Limit, size_t Expected) {
  if (S.empty()) return {};
  try {
    return Inflate(S, std::min(Limit, gDecodeLimit), Expected);
  } catch (const EFlateError&) {
    return {};
  } catch (const std::bad_alloc&) {
    return {};
  } catch (const std::length_error&) {
    return {};
  }
}

uint8_t PaethPredictor(uint8_t Left, uint8_t Up, uint8_t UpperLeft) {
  const int a = Left, b = Up, c = UpperLeft;
  const int p = a + b - c;
  const int pa = p > a ? p - a : a - p;
  const int pb = p > b ? p - b : b - p;
  const int pc = p > c ? p - c : c - p;
  if (pa <= pb && pa <= pc) return Left;
  if (pb <= pc) return Up;
  return UpperLeft;
}

std::string DecodeFlateWithPredictor(const std::string& S, const TPDFFlateParms& Parms) {
  const bool png = Parms.Predictor >= 10;
  // Rows the caller expects, each with its filter byte under PNG filters.
  uint64_t expected = 0;
  // (Bounded factors, so that the product fits.)
  if (Parms.ExpectedRows > 0 && Parms.Colors > 0 && Parms.Colors <= 64 && Parms.BitsPerComponent > 0 &&
      Parms.BitsPerComponent <= 32 && Parms.Columns > 0) {
    const uint64_t bits = uint64_t{static_cast<uint32_t>(Parms.Colors)} * static_cast<uint32_t>(Parms.BitsPerComponent) *
                          static_cast<uint32_t>(Parms.Columns);
    const uint64_t row = (bits + 7) / 8 + (png ? 1 : 0);
    if (row <= gDecodeLimit && static_cast<uint64_t>(Parms.ExpectedRows) <= gDecodeLimit / row)
      expected = row * static_cast<uint64_t>(Parms.ExpectedRows);
  }
  const std::string d = DecodeFlateString(S, DecodeOutputLimit(), static_cast<size_t>(expected));
  if (Parms.Colors < 0 || Parms.BitsPerComponent < 0 || Parms.Columns < 0)
    throw ERangeError("Invalid predictor parameters");

  // Sizes in 64 bits: each factor comes from the file.
  const int64_t pixelBits = int64_t{Parms.Colors} * Parms.BitsPerComponent;
  const int64_t rowBits = CheckedMul<int64_t>(pixelBits, Parms.Columns);
  const int64_t rowLen64 = rowBits / 8 + (rowBits % 8 != 0);
  if (rowLen64 == 0) {
    if (png) return {};
    throw EDivByZero("Division by zero");
  }
  if (static_cast<uint64_t>(rowLen64) > gDecodeLimit) throw ERangeError("Predictor row too long");
  const size_t rowLen = static_cast<size_t>(rowLen64);
  const uint64_t pixelBytes = std::max<uint64_t>(1, static_cast<uint64_t>(pixelBits / 8 + (pixelBits % 8 != 0)));
  const size_t stride = png ? rowLen + 1 : rowLen;
  const size_t len = d.size();
  const size_t rows = len / stride + (len % stride != 0);

  // A short last row is completed with zero bytes.
  std::string out(rows * rowLen, '\0');
  auto* o = reinterpret_cast<uint8_t*>(out.data());
  const auto* in = reinterpret_cast<const uint8_t*>(d.data());

  if (!png) {
    std::memcpy(o, in, len);
    if (Parms.Predictor == 2) {
      std::string raw;
      for (size_t i = 0; i < rows; ++i)
        UndoTiffRow(o + i * rowLen, rowLen, raw, static_cast<uint64_t>(Parms.Colors),
                    static_cast<uint64_t>(Parms.Columns), Parms.BitsPerComponent);
    }
    return out;
  }

  const size_t b = pixelBytes > rowLen ? rowLen : static_cast<size_t>(pixelBytes);
  for (size_t i = 0; i < rows; ++i) {
    const size_t start = i * stride;
    uint8_t* row = o + i * rowLen;
    std::memcpy(row, in + start + 1, std::min(rowLen, len - start - 1));
    UnfilterPNGRow(in[start], row, i > 0 ? row - rowLen : nullptr, rowLen, b);
  }
  return out;
}

void UnfilterPNGRow(uint8_t Filter, uint8_t* Row, const uint8_t* Up, size_t Length, size_t PixelBytes) {
  const size_t b = PixelBytes;
  switch (Filter) {
    case 1:  // Sub
      for (size_t j = b; j < Length; ++j) Row[j] = static_cast<uint8_t>(Row[j] + Row[j - b]);
      break;
    case 2:  // Up
      if (Up)
        for (size_t j = 0; j < Length; ++j) Row[j] = static_cast<uint8_t>(Row[j] + Up[j]);
      break;
    case 3:  // Average
      for (size_t j = 0; j < Length; ++j) {
        const unsigned left = j >= b ? Row[j - b] : 0;
        const unsigned above = Up ? Up[j] : 0;
        Row[j] = static_cast<uint8_t>(Row[j] + ((left + above) >> 1));
      }
      break;
    case 4:  // Paeth
      for (size_t j = 0; j < Length; ++j) {
        const uint8_t left = j >= b ? Row[j - b] : 0;
        const uint8_t above = Up ? Up[j] : 0;
        const uint8_t upperLeft = Up && j >= b ? Up[j - b] : 0;
        Row[j] = static_cast<uint8_t>(Row[j] + PaethPredictor(left, above, upperLeft));
      }
      break;
    default:  // None, or an unknown type: unchanged
      break;
  }
}
