// Inflate and the predictors on hostile data and parameters.
#include <cstdint>
#include <string>

#include "CorvanPDFLibraryFlate.h"
#include "Rtl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const size_t limit = SetDecodeOutputLimit(4 << 20);
  (void)limit;
  if (size < 8) return 0;
  // The first eight bytes choose the parameters; the rest is the stream.
  TPDFFlateParms p;
  p.Predictor = static_cast<int8_t>(data[0]);
  p.Colors = static_cast<int16_t>(data[1] | data[2] << 8);
  p.BitsPerComponent = static_cast<int8_t>(data[3]);
  p.Columns = static_cast<int32_t>(data[4] | data[5] << 8 | data[6] << 16 | uint32_t{data[7]} << 24);
  const std::string s(reinterpret_cast<const char*>(data) + 8, size - 8);
  DecodeFlateString(s);
  try {
    DecodeFlateWithPredictor(s, p);
  } catch (const Exception&) {
  }
  return 0;
}
