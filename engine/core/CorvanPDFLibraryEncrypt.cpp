/*
 * Implements RC4 in one pass. A key schedule permutes the 256-entry table s using the key bytes,
 * cycled, and each data byte is then XORed with the next keystream byte drawn from s. All state is
 * local to the call, so every call starts a fresh keystream.
 */
#include "CorvanPDFLibraryEncrypt.h"

#include <cstdint>
#include <utility>

#include "Rtl.h"

std::string RC4Crypt(const std::string& Key, const std::string& Data) {
  if (Key.empty()) throw EDivByZero("Division by zero");
  uint8_t s[256];
  for (int i = 0; i < 256; ++i) s[i] = static_cast<uint8_t>(i);
  const size_t keyLength = Key.size();
  uint8_t j = 0;
  for (size_t i = 0; i < 256; ++i) {
    j = static_cast<uint8_t>(j + s[i] + static_cast<uint8_t>(Key[i % keyLength]));
    std::swap(s[i], s[j]);
  }
  std::string out(Data.size(), '\0');
  uint8_t x = 0, y = 0;
  for (size_t k = 0; k < Data.size(); ++k) {
    x = static_cast<uint8_t>(x + 1);
    y = static_cast<uint8_t>(y + s[x]);
    std::swap(s[x], s[y]);
    out[k] = static_cast<char>(static_cast<uint8_t>(Data[k]) ^ s[static_cast<uint8_t>(s[x] + s[y])]);
  }
  return out;
}
