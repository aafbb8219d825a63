// The LZW decoder on hostile codes and parameters, against a plain model of
// the decode that keeps every table string whole, and read a piece at a
// time against the whole decode.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "CorvanPDFLibraryLZW.h"
#include "Rtl.h"

namespace {

// LZWDecode as the decoder defines it, written plainly: codes of Initial
// bits after a reset and a clear code, most or least significant bit
// first, missing bits zero; the data ends at the end code, past the data,
// at a first code that is no literal, at a code past the next free one, and
// at the output limit. Codes from 256 to below the clear code name empty
// strings.
std::string Model(const std::string& in, bool msbFirst, bool early, int initial, size_t limit) {
  const int clear = 1 << (initial - 1), end = clear + 1;
  std::vector<std::string> table(4096);
  for (int i = 0; i < 256; ++i) table[static_cast<size_t>(i)] = std::string(1, static_cast<char>(i));
  int size = initial, next = clear + 2;
  size_t bit = 0;
  auto read = [&]() -> int {
    if (bit / 8 >= in.size() + (msbFirst ? 1 : 2)) return end;
    int code = 0;
    for (int k = 0; k < size; ++k) {
      const size_t b = bit + static_cast<size_t>(k);
      const auto byte = b / 8 < in.size() ? static_cast<uint8_t>(in[b / 8]) : 0;
      const int v = msbFirst ? (byte >> (7 - b % 8)) & 1 : (byte >> (b % 8)) & 1;
      code = msbFirst ? code << 1 | v : code | v << k;
    }
    bit += static_cast<size_t>(size);
    return code;
  };
  std::string out;
  auto put = [&](const std::string& s) {
    out.append(s, 0, std::min(s.size(), limit - out.size()));
    return out.size() < limit;
  };
  int code = read();
  while (code == clear) code = read();
  if (code >= clear) return out;
  std::string prev = table[static_cast<size_t>(code)];
  if (!put(prev)) return out;
  for (;;) {
    code = read();
    if (code == end) break;
    if (code == clear) {
      size = initial;
      next = clear + 1;
      continue;
    }
    if (code > next) break;
    const std::string cur = code < next ? table[static_cast<size_t>(code)] : prev + prev.substr(0, 1);
    if (next < 4096) {
      table[static_cast<size_t>(next)] = prev + cur.substr(0, 1);
      if (next == (1 << size) - (early ? 2 : 1) && size < 12) ++size;
      ++next;
    }
    if (!put(cur)) break;
    prev = cur;
  }
  return out;
}

// The bytes of a string in pieces of a size the input chooses.
class TPieces : public TByteSource {
public:
  TPieces(const std::string& s, size_t piece) : s_(s), piece_(piece) {}
  size_t Read(uint8_t* out, size_t count) override {
    const size_t n = std::min({count, piece_, s_.size() - pos_});
    std::memcpy(out, s_.data() + pos_, n);
    pos_ += n;
    return n;
  }
  size_t StoredConsumed() const override { return pos_; }

private:
  const std::string& s_;
  size_t piece_, pos_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const size_t limit = SetDecodeOutputLimit(4 << 20);
  (void)limit;
  if (size < 4) return 0;
  TPDFLZWDecompressor d;
  d.FillOrder = data[0] & 1;
  d.EarlyChange = (data[0] & 2) != 0;
  d.InitialCodeSize = 9 + ((data[0] >> 3) & 3);
  TPDFLZWParms p;
  p.Predictor = (data[0] & 4) ? 2 : 1;
  p.Colors = static_cast<int8_t>(data[1]);
  p.Columns = static_cast<int16_t>(data[2] | data[3] << 8);
  const std::string codes(reinterpret_cast<const char*>(data) + 4, size - 4);
  try {
    d.DecodeWithParms(codes, p);
  } catch (const Exception&) {
  }
  // The whole decode gives the model's bytes, and so does the reader read
  // in pieces of sizes the input chooses.
  const std::string expected = Model(codes, d.FillOrder != 0, d.EarlyChange, d.InitialCodeSize, DecodeOutputLimit());
  if (d.Decode(codes) != expected) std::abort();
  TLZWReader reader(std::make_unique<TPieces>(codes, 1 + data[1] % 17), d.EarlyChange, d.FillOrder != 0,
                    d.InitialCodeSize);
  std::string got;
  uint8_t buffer[257];
  for (size_t n; (n = reader.Read(buffer, 1 + data[2] % sizeof buffer)) > 0;)
    got.append(reinterpret_cast<const char*>(buffer), n);
  if (got != expected) std::abort();
  return 0;
}
