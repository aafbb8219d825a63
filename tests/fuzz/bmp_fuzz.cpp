/*
 * Loads arbitrary bytes as a bitmap, ignoring any Exception the loader throws.
 */
#include <cstddef>
#include <cstdint>
#include <string>
#include "Graphics.h"
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMemoryStream s(std::string(reinterpret_cast<const char*>(data), size));
  TBitmap b;
  try { b.LoadFromStream(s); } catch (const Exception&) {}
  return 0;
}
