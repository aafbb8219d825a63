// The per-user registry file and the stored short-cut text: parsing never
// fails, and the file's text is stable after one round trip.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Rtl.h"
#include "ShortCutCodes.h"
#include "WinRegistry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string once = RegistryRoundTrip(text);
  if (RegistryRoundTrip(once) != once) std::abort();
  THotKeyCodes codes{};
  const int read = ReadKeyCodes(Utf8ToUtf16(text), codes);
  if (read < 0 || read > kHotKeySlots) std::abort();
  (void)JoinKeyCodes(codes);
  return 0;
}
