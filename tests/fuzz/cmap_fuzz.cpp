// CMap text from untrusted bytes: the parser, then look-ups of the codes
// the input names and a split of its first bytes through a CMap list.
#include <cstdint>
#include <string>
#include <vector>

#include "CorvanPDFLibraryCMap.h"
#include "Rtl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  TCorvanPDFLibraryCMapList list;
  int32_t index;
  try {
    index = list.AddCMapFromText("F", text);
  } catch (const EConvertError&) {
    return 0;
  }
  const TCorvanPDFLibraryCMap* cmap = list.Item(index);
  TCorvanPDFLibraryCMapUnits units;
  for (const auto& r : cmap->BfRanges()) {
    for (const uint32_t code : {r.Low, r.High, r.Low - 1, r.High + 1}) {
      const int32_t result = cmap->MapCode(code, units);
      if (result < -1 || result > 4 || result == 0) __builtin_trap();
    }
  }
  // A CID range answers with one unit, unless a Unicode range of the same
  // CMap covers the code too: the first range in file order wins.
  for (const auto& r : cmap->CIDRanges()) {
    bool covered = false;
    for (const auto& b : cmap->BfRanges()) covered = covered || (r.Low >= b.Low && r.Low <= b.High);
    if (!covered && cmap->MapCode(r.Low, units) > 1) __builtin_trap();
  }
  std::vector<uint32_t> codes;
  list.SplitCodesThroughCMap(index, text.substr(0, 64), codes);
  list.MapCodeThroughCMap(index, size > 0 ? data[0] : 0);
  return 0;
}
