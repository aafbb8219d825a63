// The text funnel on pieces and settings made from arbitrary bytes, with
// every output; the glyph-name look-ups on names from the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "CorvanPDFLibraryFontConst.h"
#include "CorvanPDFLibraryTextFunnel.h"
#include "Rtl.h"

namespace {

struct Reader {
  const uint8_t* data;
  size_t size;
  size_t pos = 0;
  bool More() const { return pos < size; }
  uint8_t Byte() { return pos < size ? data[pos++] : 0; }
  // Small grid-like numbers mostly, any double now and then.
  double Number() {
    const uint8_t kind = Byte();
    if (kind < 200) return (static_cast<int>(Byte()) - 64) * 0.5 + kind % 7;
    double v = 0;
    uint8_t raw[sizeof v] = {};
    for (auto& b : raw) b = Byte();
    std::memcpy(&v, raw, sizeof v);
    return v;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  Reader in{data, size};
  TPDFTextFunnel funnel;
  const uint32_t flags = in.Byte() | in.Byte() << 8 | in.Byte() << 16;
  funnel.KeepWordsApart = flags & 1;
  funnel.ListCharWidths = flags & 2;
  funnel.JoinAnyFont = flags & 4;
  funnel.JoinAnyColour = flags & 8;
  funnel.JoinAnyMatrix = flags & 16;
  funnel.ReadingOrder = flags & 32;
  funnel.DropOverlaps = flags & 64;
  funnel.DropOnlyDuplicates = flags & 128;
  funnel.TrimCharsToArea = flags & 256;
  funnel.LastBlockOnly = flags & 512;
  funnel.SkipRotated = flags & 1024;
  funnel.TrimBlanks = flags & 2048;
  funnel.DropUnderscoreRuns = flags & 4096;
  funnel.JoinAcrossRuns = flags & (1 << 17);
  funnel.OriginCorner = (flags >> 13) & 3;
  if (flags & (1 << 15)) funnel.SetArea(in.Number(), in.Number(), in.Number(), in.Number());
  funnel.MediaWidth = in.Number() * 20;
  funnel.MediaHeight = in.Number() * 20;
  funnel.GapFactor = in.Number();
  if (flags & (1 << 16)) {
    funnel.GridCellWidth = in.Number();
    funnel.GridCellHeight = in.Number();
  }

  std::string names;
  while (in.More()) {
    const uint8_t op = in.Byte();
    if (op % 8 == 0) {
      funnel.SetAllowJoin(op & 8);
      continue;
    }
    TPDFMatrix m{1, 0, 0, 1, 0, 0};
    if (op & 16) m = {in.Number(), in.Number(), in.Number(), in.Number(), in.Number(), in.Number()};
    const size_t length = in.Byte() % 12;
    std::u16string text;
    std::vector<double> offsets;
    for (size_t k = 0; k < length; ++k) {
      const uint8_t c = in.Byte();
      text += static_cast<char16_t>(c % 4 == 0 ? u' ' : c % 4 == 1 ? u'_' : c);
      names += static_cast<char>(c);
      offsets.push_back(k * 5.0 + (op & 32 ? in.Number() : 0));
    }
    if (op & 64) offsets.resize(offsets.size() / 2);
    TPDFTextColor colour{op & 128 ? "#FF0000" : "#000000", {0, 0, 0}};
    funnel.AddText(m, text, colour, op & 4 ? "F2" : "F1", in.Number(), in.Number(), in.Number(), in.Number(),
                   in.Number(), offsets);
  }
  std::u16string out;
  try {
    funnel.GetTextListing(out);
  } catch (const Exception&) {
    // A listed number out of the double range (a page size that is not
    // finite, or corners near the range's end flipped at the page edge).
  }
  funnel.GetPlainText(out);
  funnel.LinkBlocksIntoLines();
  funnel.GetLayoutText(out);

  // Glyph names from the same bytes.
  for (size_t start = 0; start < names.size(); start += 7) {
    const std::string name = names.substr(start, 7);
    GlyphNameToUnicode(name);
    LatinGlyphIndex(name);
  }
  return 0;
}
