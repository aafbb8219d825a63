/*
 * Sets up one of the standard Type 1 fonts for writing text. SetupStandardFont creates the font
 * dictionary, fills widths_ for a code range, and fills encodingMap_ from two-byte Unicode input
 * to a one-byte code. It then obtains the object number through the store's OnNewObject hook.
 * CanShow, FilterText, EncodeText and CharWidth only query that map and those widths. Before setup
 * the map is empty and lastCode_ is below firstCode_, so nothing can be shown and every width is
 * 0.
 */
#include "CorvanPDFLibraryFont.h"

#include <algorithm>
#include <string>

#include "CorvanPDFLibraryCMap.h"
#include "CorvanPDFLibraryFontConst.h"
#include "CorvanPDFLibraryStructure.h"
#include "Rtl.h"

namespace {

// The encoding map's input size: Unicode values as two bytes.
constexpr int32_t kUnicodeInput = 2;
// FilterText keeps this character even without a mapping, and CharWidth measures it as a space.
constexpr char16_t kNoBreakSpace = u'\u00A0';

}  // namespace

TPDFFont::TPDFFont(TPDFStructure* store, std::string resourceName)
    : store_(store),
      resourceName_(std::move(resourceName)),
      encodingMap_(std::make_unique<TCorvanPDFLibraryCMap>()),
      widthLookup_(std::make_unique<TOrvelPDFWidthLookup>()) {}

TPDFFont::~TPDFFont() = default;

void TPDFFont::SetupStandardFont(const std::string& name, int32_t standardFontNumber) {
  if (standardFontNumber < 1 || standardFontNumber > StandardFontCount)
    throw ERangeError("Standard font number out of range");
  baseFont_ = name;
  fontDictionary_ = store_->NewDictionary();
  fontDictionary_->SetValue("Type", store_->NewName("Font"));
  fontDictionary_->SetValue("Subtype", store_->NewName("Type1"));
  fontDictionary_->SetValue("BaseFont", store_->NewName(name));
  encodingMap_->ClearAll();

  // Numbers 13 and 14 use the codes 32..254 with one-byte codes, so widths_ holds 223 entries.
  // Every other number uses the WinAnsi names.
  if (standardFontNumber == 13 || standardFontNumber == 14) {
    firstCode_ = 32;
    lastCode_ = 254;
    widths_.assign(static_cast<size_t>(lastCode_ - firstCode_ + 1), 0);
    encodingMap_->AddCodespaceRange(32, 254, 1);
    if (standardFontNumber == 14) {
      for (int32_t code = 32; code <= 254; ++code) {
        widths_[static_cast<size_t>(code - firstCode_)] = ZapfDingbatsWidth(code);
        // Each code maps from the Unicode value of the same number, so U+0041 encodes as byte 65.
        encodingMap_->AddMapping(kUnicodeInput, static_cast<uint32_t>(code), {static_cast<uint8_t>(code)});
      }
    } else {
      TGlyphNameTable names;
      BuildEncodingNames(SymbolEncodingNumber, names);
      TGlyphWidthTable widths{};
      GetStandardFontWidths(standardFontNumber, names, widths);
      TGlyphNameTable unicodeNames;
      BuildSymbolUnicodeNames(SymbolEncodingNumber, unicodeNames);
      for (int32_t code = 32; code <= 254; ++code) {
        const std::string& glyph = names[static_cast<size_t>(code)];
        const bool hasGlyph = !glyph.empty() && glyph != ".notdef";
        widths_[static_cast<size_t>(code - firstCode_)] =
            hasGlyph ? static_cast<int32_t>(widths[static_cast<size_t>(code)]) : 0;
        // "U+" and four hexadecimal digits for every glyph of the set.
        const std::string& unicodeName = unicodeNames[static_cast<size_t>(code)];
        // A code whose Unicode name is not "U+" and four digits keeps its width but gets no
        // mapping, so it can never be encoded.
        if (unicodeName.size() != 6 || unicodeName.compare(0, 2, "U+") != 0) continue;
        const uint32_t unicode = static_cast<uint32_t>(std::stoul(unicodeName.substr(2), nullptr, 16));
        encodingMap_->AddMapping(kUnicodeInput, unicode, {static_cast<uint8_t>(code)});
      }
    }
  } else {
    fontDictionary_->SetValue("Encoding", store_->NewName("WinAnsiEncoding"));
    TGlyphNameTable names;
    BuildEncodingNames(WinAnsiEncodingNumber, names);
    // The no-break space shows the space glyph.
    TGlyphNameTable widthNames = names;
    // Only the names used for widths change. The mapping below still uses the unchanged names.
    widthNames[160] = names[32];
    TGlyphWidthTable widths{};
    GetStandardFontWidths(standardFontNumber, widthNames, widths);
    // Codes 24..255 give 232 width entries. A code whose glyph is not a Latin glyph keeps width 0.
    firstCode_ = 24;
    lastCode_ = 255;
    widths_.assign(static_cast<size_t>(lastCode_ - firstCode_ + 1), 0);
    for (int32_t code = firstCode_; code <= lastCode_; ++code) {
      const std::string& glyph = widthNames[static_cast<size_t>(code)];
      if (LatinGlyphIndex(glyph) > 0)
        widths_[static_cast<size_t>(code - firstCode_)] = static_cast<int32_t>(widths[static_cast<size_t>(code)]);
    }
    // A glyph at several codes maps to its first, except that the unused
    // codes that also show the bullet give way to its proper code.
    auto isSpareCode = [](int32_t code) {
      // For example, a Unicode value first met at spare code 127 and later at a non-spare code
      // such as 149 moves to 149. A later code never replaces an earlier non-spare one.
      return code == 127 || code == 129 || code == 141 || code == 143 || code == 144 || code == 157;
    };
    // A vector keeps the order of first appearance. Searching it linearly costs at most 256 steps
    // per code.
    std::vector<std::pair<uint16_t, int32_t>> codeOf;  // unicode -> code, in order of first appearance
    int32_t lowest = 256, highest = -1;
    for (int32_t code = 0; code <= 255; ++code) {
      const std::string& glyph = names[static_cast<size_t>(code)];
      if (LatinGlyphIndex(glyph) <= 0) continue;
      const uint16_t unicode = GlyphNameToUnicode(glyph);
      if (unicode == 0) continue;
      lowest = std::min(lowest, code);
      highest = std::max(highest, code);
      auto it = std::find_if(codeOf.begin(), codeOf.end(), [unicode](const auto& p) { return p.first == unicode; });
      if (it == codeOf.end())
        codeOf.emplace_back(unicode, code);
      else if (isSpareCode(it->second) && !isSpareCode(code))
        it->second = code;
    }
    for (const auto& [unicode, code] : codeOf)
      encodingMap_->AddMapping(kUnicodeInput, unicode, {static_cast<uint8_t>(code)});
    // The codespace spans the lowest to highest mapped code. When no glyph maps, no range is
    // added.
    if (highest >= lowest)
      encodingMap_->AddCodespaceRange(static_cast<uint32_t>(lowest), static_cast<uint32_t>(highest), 1);
  }

  int32_t number = 0, generation = 0;
  // Without a hook, the reference gets object number 0 and generation 0.
  if (store_->OnNewObject) store_->OnNewObject(this, number, fontDictionary_, generation);
  reference_ = store_->NewIndRef(number, generation);
  kind_ = 1;
}

bool TPDFFont::CanShow(char16_t character) const {
  return encodingMap_->HasCode(kUnicodeInput, static_cast<uint32_t>(character));
}

std::u16string TPDFFont::FilterText(const std::u16string& text) const {
  std::u16string result;
  result.reserve(text.size());
  for (char16_t c : text)
    if (c == kNoBreakSpace || CanShow(c)) result += c;
  return result;
}

// Each shown character adds the one byte the map holds for it. A U+00A0 kept by FilterText is
// dropped here unless the map has its own code for it.
std::string TPDFFont::EncodeText(const std::u16string& text) const {
  std::string bytes;
  bytes.reserve(text.size());
  std::vector<uint8_t> target;
  for (char16_t c : text) {
    // A character without a code of its own would otherwise come out as the
    // space's code.
    if (!CanShow(c)) continue;
    target.clear();
    if (!encodingMap_->LookupTargetBytes(kUnicodeInput, static_cast<uint32_t>(c), target)) continue;
    bytes.append(target.begin(), target.end());
  }
  return bytes;
}

// The code is found through the same map as EncodeText. For example, a WinAnsi font reads 'A'
// (code 65) from widths_[65 - 24]. A code outside the range, including one for an unmapped
// character, gives 0.
int32_t TPDFFont::CharWidth(char16_t character) const {
  if (character == kNoBreakSpace) character = u' ';
  const int32_t code = encodingMap_->LookupTargetWord(kUnicodeInput, static_cast<uint32_t>(character));
  if (code < firstCode_ || code > lastCode_) return 0;
  return widths_[static_cast<size_t>(code - firstCode_)];
}

