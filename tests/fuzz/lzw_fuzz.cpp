// The LZW decoder on hostile codes and parameters, and the reader that
// decodes a piece at a time against it.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "CorvanPDFLibraryLZW.h"
#include "Rtl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const size_t limit = SetDecodeOutputLimit(4 << 20);
  (void)limit;
  if (size < 4) return 0;
  TPDFLZWDecompressor d;
  d.FillOrder = data[0] & 1;
  d.EarlyChange = (data[0] & 2) != 0;
  TPDFLZWParms p;
  p.Predictor = (data[0] & 4) ? 2 : 1;
  p.Colors = static_cast<int8_t>(data[1]);
  p.Columns = static_cast<int16_t>(data[2] | data[3] << 8);
  const std::string codes(reinterpret_cast<const char*>(data) + 4, size - 4);
  try {
    d.DecodeWithParms(codes, p);
  } catch (const Exception&) {
  }
  // Read in pieces of a size the input chooses, the reader gives the bytes
  // of the whole decode (most significant bit first, no predictor).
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
  TPDFLZWDecompressor whole;
  whole.FillOrder = 1;
  whole.EarlyChange = d.EarlyChange;
  const std::string expected = whole.Decode(codes);
  TLZWReader reader(std::make_unique<TPieces>(codes, 1 + data[1] % 17), d.EarlyChange);
  std::string got;
  uint8_t buffer[257];
  for (size_t n; (n = reader.Read(buffer, 1 + data[2] % sizeof buffer)) > 0;)
    got.append(reinterpret_cast<const char*>(buffer), n);
  if (got != expected) std::abort();
  return 0;
}
