// Decrypts arbitrary data as an encrypted PDF string: the first byte picks
// the key length, the rest is the encrypted form.
#include <cstddef>
#include <cstdint>
#include <string>

#include "CorvanPDFLibraryAES.h"
#include "CorvanPDFLibraryEncrypt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t keyLengths[] = {16, 24, 32, 15};
  const std::string key(keyLengths[data[0] & 3], 'k');
  const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
  try {
    std::string plain = AESDecryptString(key, input);
    if (!input.empty() && plain.size() >= input.size()) __builtin_trap();
  } catch (const EAESError&) {
  }
  if (RC4Crypt(key, RC4Crypt(key, input)) != input) __builtin_trap();
  return 0;
}
