// The cross-reference reader on hostile files: the input is the whole file.
// The chain from the file's own startxref is read, then the section at an
// offset taken from the first bytes; and the single-pass window search must
// agree with testing each window in turn.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Classes.h"
#include "CorvanPDFLibraryFlate.h"
#include "CorvanPDFLibraryXRef.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const size_t limit = SetDecodeOutputLimit(4 << 20);
  (void)limit;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  TMemoryStream stream(bytes);
  TPDFXRefReader reader(&stream);
  int64_t entries = 0;
  reader.OnEntryRead = [&](int32_t, int32_t, int64_t, char) { ++entries; };
  reader.OnTrailerRead = [](const std::string&) {};
  reader.OnSectionVisit = [](int64_t) {};
  reader.ReadSectionAt(reader.FindStartXRef());
  if (size >= 2) reader.ReadSectionAt((data[0] << 8 | data[1]) % static_cast<int64_t>(size));
  // Entries are bounded by the bytes present (a table entry takes at least
  // 18 bytes, a stream entry at least one decoded byte).
  if (entries > static_cast<int64_t>(8 << 20)) std::abort();

  const int64_t step = size > 0 ? 1 + data[0] % 7 : 1;
  const std::string text = bytes.substr(0, 512);
  int64_t expected = 0;
  for (int64_t l = step; l <= static_cast<int64_t>(text.size()) && !expected; l += step)
    if (IsXRefStreamHeaderComplete(text.substr(0, l))) expected = l;
  if (CompleteXRefStreamHeaderLength(text, step) != expected) std::abort();
  return 0;
}
