// The LZW decoder on hostile codes and parameters.
#include <cstdint>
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
  try {
    d.DecodeWithParms(std::string(reinterpret_cast<const char*>(data) + 4, size - 4), p);
  } catch (const Exception&) {
  }
  return 0;
}
