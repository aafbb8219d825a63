// The byte reader driven by untrusted bytes: the first bytes steer the
// operations, the rest is the source.
#include <cstdint>
#include <string>

#include "CorvanPDFLibraryBuffer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  TOPLBuffer buffer;
  buffer.SetSourceString(std::string(reinterpret_cast<const char*>(data) + 8, size - 8));
  for (size_t i = 0; i < 8; ++i) {
    const uint8_t op = data[i];
    switch (op % 5) {
      case 0: buffer.Seek(static_cast<int8_t>(op) * 37); break;
      case 1: buffer.ReadString(op - 128); break;
      case 2: {
        const int64_t at = buffer.FindByte(op);
        if (at >= 1024 || at < -1) __builtin_trap();
        break;
      }
      case 3: buffer.FindByteIn({' ', '\n', op}); break;
      default: buffer.ReadBytes(buffer.FindByteNotIn({' ', '\r', '\n'}) + 1); break;
    }
    if (buffer.Position() < 0 || buffer.Position() > buffer.Length()) __builtin_trap();
  }
  return 0;
}
