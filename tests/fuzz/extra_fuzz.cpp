// Number, integer, date-pattern and page-range texts from untrusted bytes.
#include <cmath>
#include <cstdint>
#include <string>

#include "CorvanPDFLibraryExtra.h"
#include "Rtl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Texts over 4096 bytes are skipped.
  if (size > 4096) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    double value = DecimalTextToFloat(text);
    if (std::isfinite(value)) {
      const std::string written = FormatPDFNumber(value, 4);
      // The written text reads back as the value rounded to 4 decimals.
      const double back = DecimalTextToFloat(written);
      // Rounding to 4 decimals moves a value by at most 0.00005. The terms scaled by 1e-12 of the
      // value allow for the precision a double loses at large magnitudes.
      if (std::fabs(back - value) > 0.00005 * (1 + std::fabs(value) * 1e-12) + std::fabs(value) * 1e-12) __builtin_trap();
    }
  } catch (const EOverflow&) {
  }
  try {
    ExponentTextToFloat(text);
  } catch (const EOverflow&) {
  }
  (void)TextToIntegerDef(text, 0);
  (void)TextToInt64Def(text, 0);
  (void)IsDecimalText(text);
  (void)FloatToLocaleText(static_cast<double>(TextToInt64Def(text, 0)));
  (void)ReplaceSubstring(text, text.substr(0, size / 3), "xy", rfReplaceAll | rfIgnoreCase);
  TOrvelPDFPageList pages;
  // Bit 0 of the first byte sets three of the options and clears the other, giving two option
  // sets.
  const bool flag = size > 0 && (data[0] & 1);
  ParsePageRange(text, 1, 1000, false, flag, !flag, flag, true, pages);
  // The list may hold at most 1000 pages per text byte, plus 1000.
  if (pages.size() > 1000 * (text.size() + 1)) __builtin_trap();
  return 0;
}
