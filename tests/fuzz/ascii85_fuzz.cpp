// ASCII85 decoding, and encoding what came out.
#include <cstdint>
#include <string>

#include "CorvanPDFLibraryAscii85.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string s(reinterpret_cast<const char*>(data), size);
  const std::string bytes = DecodeASCII85(s);
  if (DecodeASCII85(EncodeASCII85(bytes)) != bytes) __builtin_trap();
  return 0;
}
