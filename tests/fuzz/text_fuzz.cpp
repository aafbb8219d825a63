// PDF text strings and the Unicode transcoders on arbitrary bytes: the first
// byte picks the options, the rest is the input.
#include <cstddef>
#include <cstdint>
#include <string>

#include "CorvanPDFLibraryText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t options = data[0];
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  std::u16string units(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i)
    units[i] = static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * i]) | static_cast<uint8_t>(bytes[2 * i + 1]) << 8);

  // Decoding then encoding is stable after one pass.
  std::u16string wide = UTF8ToWide(bytes);
  std::string utf8 = WideToUTF8(wide);
  if (UTF8ToWide(utf8) != wide) __builtin_trap();
  // Decoded text survives both PDF text string forms.
  if (PDFTextStringToWide(WideToPDFTextString(wide, options & 1)) != wide) __builtin_trap();
  PDFTextStringToWide(bytes);
  std::u16string out;
  std::string out8;
  const int32_t source = 1 + (options >> 1) % 4, target = 1 + (options >> 3) % 4;
  const int32_t bom = (options >> 5) % 3, error = (options >> 6) + (options & 1) * 4;
  TranscodeUTF8ToUTF16(bytes, out, false, target, bom, error);
  TranscodeUTF16ToUTF16(units, out, source, target, bom, error);
  TranscodeUTF16ToUTF8(units, out8, source, false, bom, error);
  AsciiToWide(bytes);
  return 0;
}
