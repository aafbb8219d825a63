// The predefined CMaps and the CID-to-Unicode tables, carried as resources,
// and the CMap list of a font collection.
#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "CorvanPDFLibraryCMap.h"
#include "CorvanPDFLibraryExtra_Lists.h"
#include "CorvanResources.h"
#include "Rtl.h"

// The resources CMap11001 .. CMap11165, one per predefined name in order,
// each handed to R.
#define CORVAN_PREDEFINED_CMAPS(R) \
  R(11001) R(11002) R(11003) R(11004) R(11005) R(11006) R(11007) R(11008) R(11009) R(11010) R(11011) \
  R(11012) R(11013) R(11014) R(11015) R(11016) R(11017) R(11018) R(11019) R(11020) R(11021) R(11022) \
  R(11023) R(11024) R(11025) R(11026) R(11027) R(11028) R(11029) R(11030) R(11031) R(11032) R(11033) \
  R(11034) R(11035) R(11036) R(11037) R(11038) R(11039) R(11040) R(11041) R(11042) R(11043) R(11044) \
  R(11045) R(11046) R(11047) R(11048) R(11049) R(11050) R(11051) R(11052) R(11053) R(11054) R(11055) \
  R(11056) R(11057) R(11058) R(11059) R(11060) R(11061) R(11062) R(11063) R(11064) R(11065) R(11066) \
  R(11067) R(11068) R(11069) R(11070) R(11071) R(11072) R(11073) R(11074) R(11075) R(11076) R(11077) \
  R(11078) R(11079) R(11080) R(11081) R(11082) R(11083) R(11084) R(11085) R(11086) R(11087) R(11088) \
  R(11089) R(11090) R(11091) R(11092) R(11093) R(11094) R(11095) R(11096) R(11097) R(11098) R(11099) \
  R(11100) R(11101) R(11102) R(11103) R(11104) R(11105) R(11106) R(11107) R(11108) R(11109) R(11110) \
  R(11111) R(11112) R(11113) R(11114) R(11115) R(11116) R(11117) R(11118) R(11119) R(11120) R(11121) \
  R(11122) R(11123) R(11124) R(11125) R(11126) R(11127) R(11128) R(11129) R(11130) R(11131) R(11132) \
  R(11133) R(11134) R(11135) R(11136) R(11137) R(11138) R(11139) R(11140) R(11141) R(11142) R(11143) \
  R(11144) R(11145) R(11146) R(11147) R(11148) R(11149) R(11150) R(11151) R(11152) R(11153) R(11154) \
  R(11155) R(11156) R(11157) R(11158) R(11159) R(11160) R(11161) R(11162) R(11163) R(11164) R(11165)
// Each number in the list expands to one CORVAN_RESOURCE declaration for CMap<n>. The pointer
// table below expands the same list, so resources and names pair up by position.
#define R(n) CORVAN_RESOURCE(CMap##n);
CORVAN_PREDEFINED_CMAPS(R)
#undef R
CORVAN_RESOURCE(CIDToUnicode11932);
CORVAN_RESOURCE(CIDToUnicode11936);
CORVAN_RESOURCE(CIDToUnicode11949);
CORVAN_RESOURCE(CIDToUnicode11950);

namespace {

// Must equal the number of entries in CORVAN_PREDEFINED_CMAPS (11001 to 11165) and in
// kPredefinedNames. The names array and the resource table are both indexed 0 to kPredefinedCount
// - 1.
constexpr int32_t kPredefinedCount = 165;

// The names in the order of their resources, one fixed-width row each (the
// longest, "UniJISX02132004-UTF32-H", and its zero) so that the table holds
// no pointers.
constexpr char kPredefinedNames[][24] = {
    "78-EUC-H", "78-EUC-V", "78-H", "78-RKSJ-H", "78-RKSJ-V", "78-V", "78ms-RKSJ-H", "78ms-RKSJ-V",
    "83pv-RKSJ-H", "90ms-RKSJ-H", "90ms-RKSJ-V", "90msp-RKSJ-H", "90msp-RKSJ-V", "90pv-RKSJ-H",
    "90pv-RKSJ-V", "Add-H", "Add-RKSJ-H", "Add-RKSJ-V", "Add-V", "Adobe-CNS1-0", "Adobe-CNS1-1",
    "Adobe-CNS1-2", "Adobe-CNS1-3", "Adobe-CNS1-4", "Adobe-CNS1-5", "Adobe-CNS1-6", "Adobe-GB1-0",
    "Adobe-GB1-1", "Adobe-GB1-2", "Adobe-GB1-3", "Adobe-GB1-4", "Adobe-GB1-5", "Adobe-Japan1-0",
    "Adobe-Japan1-1", "Adobe-Japan1-2", "Adobe-Japan1-3", "Adobe-Japan1-4", "Adobe-Japan1-5",
    "Adobe-Japan1-6", "Adobe-Korea1-0", "Adobe-Korea1-1", "Adobe-Korea1-2", "B5-H", "B5-V",
    "B5pc-H", "B5pc-V", "CNS-EUC-H", "CNS-EUC-V", "CNS1-H", "CNS1-V", "CNS2-H", "CNS2-V",
    "ETen-B5-H", "ETen-B5-V", "ETenms-B5-H", "ETenms-B5-V", "ETHK-B5-H", "ETHK-B5-V", "EUC-H",
    "EUC-V", "Ext-H", "Ext-RKSJ-H", "Ext-RKSJ-V", "Ext-V", "GB-EUC-H", "GB-EUC-V", "GB-H", "GB-V",
    "GBK-EUC-H", "GBK-EUC-V", "GBK2K-H", "GBK2K-V", "GBKp-EUC-H", "GBKp-EUC-V", "GBpc-EUC-H",
    "GBpc-EUC-V", "GBT-EUC-H", "GBT-EUC-V", "GBT-H", "GBT-V", "GBTpc-EUC-H", "GBTpc-EUC-V", "H",
    "Hankaku", "Hiragana", "HKdla-B5-H", "HKdla-B5-V", "HKdlb-B5-H", "HKdlb-B5-V", "HKgccs-B5-H",
    "HKgccs-B5-V", "HKm314-B5-H", "HKm314-B5-V", "HKm471-B5-H", "HKm471-B5-V", "HKscs-B5-H",
    "HKscs-B5-V", "Identity-H", "Identity-V", "Katakana", "KSC-EUC-H", "KSC-EUC-V", "KSC-H",
    "KSC-Johab-H", "KSC-Johab-V", "KSC-V", "KSCms-UHC-H", "KSCms-UHC-HW-H", "KSCms-UHC-HW-V",
    "KSCms-UHC-V", "KSCpc-EUC-H", "KSCpc-EUC-V", "NWP-H", "NWP-V", "RKSJ-H", "RKSJ-V", "Roman",
    "UniCNS-UCS2-H", "UniCNS-UCS2-V", "UniCNS-UTF16-H", "UniCNS-UTF16-V", "UniCNS-UTF32-H",
    "UniCNS-UTF32-V", "UniCNS-UTF8-H", "UniCNS-UTF8-V", "UniGB-UCS2-H", "UniGB-UCS2-V",
    "UniGB-UTF16-H", "UniGB-UTF16-V", "UniGB-UTF32-H", "UniGB-UTF8-H", "UniGB-UTF8-V",
    "UniJIS-UCS2-H", "UniJIS-UCS2-HW-H", "UniJIS-UCS2-HW-V", "UniJIS-UCS2-V", "UniJIS-UTF16-H",
    "UniJIS-UTF16-V", "UniJIS-UTF32-H", "UniJIS-UTF32-V", "UniJIS-UTF8-H", "UniJIS-UTF8-V",
    "UniJIS2004-UTF16-H", "UniJIS2004-UTF16-V", "UniJIS2004-UTF32-H", "UniJIS2004-UTF32-V",
    "UniJIS2004-UTF8-H", "UniJIS2004-UTF8-V", "UniJISPro-UCS2-HW-V", "UniJISPro-UCS2-V",
    "UniJISPro-UTF8-V", "UniJISX0213-UTF32-H", "UniJISX0213-UTF32-V", "UniJISX02132004-UTF32-H",
    "UniJISX02132004-UTF32-V", "UniKS-UCS2-H", "UniKS-UCS2-V", "UniKS-UTF16-H", "UniKS-UTF16-V",
    "UniKS-UTF32-H", "UniKS-UTF32-V", "UniKS-UTF8-H", "UniKS-UTF8-V", "V", "WP-Symbol",
};
// Fails the build if a name is added or removed without changing the count, which would shift
// every name against its resource.
static_assert(std::size(kPredefinedNames) == kPredefinedCount);

#define R(n) &CorvanResource_CMap##n,
// Entry i is the resource for kPredefinedNames[i]. For example, index 0 is CMap11001 and pairs
// with "78-EUC-H", and index 164 is CMap11165 and pairs with "WP-Symbol".
const TCorvanResource* const kPredefinedResources[kPredefinedCount] = {CORVAN_PREDEFINED_CMAPS(R)};
#undef R

}  // namespace

int32_t PredefinedCMapCount() { return kPredefinedCount; }

// Takes a 0-based index, unlike PredefinedCMapText.
std::string PredefinedCMapName(int32_t index) {
  // An index out of range gives an empty string rather than an error.
  if (index < 0 || index >= kPredefinedCount) return {};
  return kPredefinedNames[index];
}

// Does a linear, exact and case-sensitive search. It returns a 1-based position so that 0 can mean
// "not predefined". For example, "78-EUC-V" gives 2.
int32_t PredefinedCMapPosition(const std::string& name) {
  for (int32_t i = 0; i < kPredefinedCount; ++i) {
    if (name == kPredefinedNames[i]) return i + 1;
  }
  return 0;
}

// Takes the 1-based position from PredefinedCMapPosition.
std::string PredefinedCMapText(int32_t position) {
  // The message names the resource number: position 1 would be 11001, and a bad position 0 is
  // reported as 11000.
  if (position < 1 || position > kPredefinedCount)
    throw ERangeError("No predefined CMap resource " + IntToStr(11000 + position));
  // position - 1 turns the 1-based position back into the 0-based table index.
  return LoadCorvanResource(*kPredefinedResources[position - 1]);
}

// ---------------------------------------------------------------------------
// CID -> Unicode tables.

TOPLWordPairList& GetCIDToUnicodeTable(int32_t codePage) {
  // Pairs a code page with the resource that holds its CID table.
  struct TSlot {
    int32_t CodePage;
    const TCorvanResource* Resource;
  };
  static const TSlot kSlots[4] = {{932, &CorvanResource_CIDToUnicode11932},
                                  {936, &CorvanResource_CIDToUnicode11936},
                                  {949, &CorvanResource_CIDToUnicode11949},
                                  {950, &CorvanResource_CIDToUnicode11950}};
  // Each table is built on the first request for its slot and is kept for the life of the program.
  // The returned reference therefore stays valid across calls.
  static std::array<std::unique_ptr<TOPLWordPairList>, 4> tables;
  size_t slot = 0;  // any code page not listed takes the Japan slot
  // The loop starts at 1 because slot 0 is the default. For example, 950 picks slot 3, and a code
  // page that is not listed, such as 1252, stays on slot 0.
  for (size_t i = 1; i < 4; ++i) {
    if (kSlots[i].CodePage == codePage) slot = i;
  }
  if (!tables[slot]) {
    // The tables are stored as they are: read where they lie (one that had
    // to be inflated stays with its table).
    static std::array<std::string, 4> inflated;
    // The view points either into the resource or into inflated[slot]. The string is static and
    // per slot so that it lives as long as the table built over it.
    const std::string_view data = CorvanResourceView(*kSlots[slot].Resource, inflated[slot]);
    // Each table holds at most 65536 CIDs, so keys fit 16 bits.
    const size_t count = std::min<size_t>(data.size() / 2, 0x10000);
    // Built from the view's bytes and the capped count, so the table depends on the memory behind
    // the view staying in place.
    tables[slot] = std::make_unique<TOPLWordPairList>(
        TOPLWordPairList::OverIndexedValues(reinterpret_cast<const uint8_t*>(data.data()), count));
  }
  return *tables[slot];
}

// ---------------------------------------------------------------------------
// The CMap list of a font collection.

TCorvanPDFLibraryCMapList::TCorvanPDFLibraryCMapList() = default;
TCorvanPDFLibraryCMapList::~TCorvanPDFLibraryCMapList() = default;

// An index out of range, including the -1 used elsewhere for "no CMap", gives nullptr. The list
// keeps ownership of the CMap.
TCorvanPDFLibraryCMap* TCorvanPDFLibraryCMapList::Item(int32_t index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return items_[static_cast<size_t>(index)].get();
}

// Every pointer returned by Item becomes invalid after this, and so does every index into the
// list.
void TCorvanPDFLibraryCMapList::Clear() { items_.clear(); }

// A name already in the list returns its first index without parsing the text. The given name is
// stored on the new CMap, so later lookups match it whatever CMapFromText set.
int32_t TCorvanPDFLibraryCMapList::AddCMapFromText(const std::string& name, const std::string& text) {
  for (size_t i = 0; i < items_.size(); ++i) {
    if (items_[i]->CMapName == name) return static_cast<int32_t>(i);
  }
  std::unique_ptr<TCorvanPDFLibraryCMap> cmap = CMapFromText(name, text);
  cmap->CMapName = name;
  items_.push_back(std::move(cmap));
  // The index of the entry that was just appended.
  return Count() - 1;
}

// Returns the index of the CMap, or -1 when the name is neither in the list nor predefined. The
// search runs from the back of the list.
int32_t TCorvanPDFLibraryCMapList::LoadPredefinedCMap(const std::string& name) {
  for (size_t i = items_.size(); i-- > 0;) {
    if (items_[i]->CMapName == name) return static_cast<int32_t>(i);
  }
  const int32_t position = PredefinedCMapPosition(name);
  if (position == 0) return -1;
  // AddCMapFromText appends here, because the search above already ruled out an entry of the same
  // name.
  const int32_t index = AddCMapFromText(name, PredefinedCMapText(position));
  // The CMap is in the list before its parent is looked for, so a chain
  // that comes back to a loaded name ends there.
  TCorvanPDFLibraryCMap* cmap = items_[static_cast<size_t>(index)].get();
  if (!cmap->UseCMapName.empty()) {
    const std::string parent = cmap->UseCMapName;
    // Loads the parent through this same method. A parent that is not predefined gets -1, which
    // MapCodeThroughCMap and CodespaceOf treat as having no parent.
    const int32_t parentIndex = LoadPredefinedCMap(parent);
    // The entry is looked up again by index because the recursive call may have appended to
    // items_.
    items_[static_cast<size_t>(index)]->UseCMapIndex = parentIndex;
  }
  return index;
}

// Returns the first unit the CMap maps the code to. It returns -1 when the index is bad or when
// neither the CMap nor its parent maps the code. The byte count is passed through unchanged.
int32_t TCorvanPDFLibraryCMapList::MapCodeThroughCMap(int32_t index, uint32_t code, int32_t bytes) const {
  const TCorvanPDFLibraryCMap* cmap = Item(index);
  if (!cmap) return -1;
  TCorvanPDFLibraryCMapUnits units;
  // A positive result means the code was mapped. Only the first unit is used.
  if (cmap->MapCode(code, units, bytes) > 0) return units[0];
  // One level only: the parent's own parent is not consulted.
  const TCorvanPDFLibraryCMap* parent = cmap->UseCMapIndex >= 0 ? Item(cmap->UseCMapIndex) : nullptr;
  if (parent && parent->MapCode(code, units, bytes) > 0) return units[0];
  return -1;
}

namespace {

// Whether the n-byte code lies in the range byte by byte (each byte of the
// code between the range's bytes at that position).
bool InCodespace(const TCorvanPDFLibraryCMapCodespaceRange& range, uint32_t code, int32_t n) {
  // The code length must equal the range length exactly.
  if (range.Bytes != n) return false;
  for (int32_t k = 0; k < n; ++k) {
    const int32_t shift = 8 * (n - 1 - k);
    // For example, code 0x8140 with n = 2 against the range 0x8140..0x9FFC checks the first byte
    // 0x81 against 0x81..0x9F and the second byte 0x40 against 0x40..0xFC, so the code is in. Code
    // 0x81FF lies between the limits as a number but is out, because 0xFF > 0xFC.
    const uint32_t b = (code >> shift) & 0xFF, lo = (range.Low >> shift) & 0xFF, hi = (range.High >> shift) & 0xFF;
    if (b < lo || b > hi) return false;
  }
  return true;
}

// Cuts text into codes by the codespace ranges: at each position the
// shortest code that lies in a range of its length; where none does, a code
// of the shortest length. A tail shorter than every range is dropped.
void SplitByCodespace(const std::vector<TCorvanPDFLibraryCMapCodespaceRange>& ranges, const std::string& text,
                      std::vector<uint32_t>& codes, std::vector<uint8_t>& lengths) {
  // The limits start reversed so that the loop sets the true shortest and longest lengths.
  // CodespaceOf passes only non-empty sets with lengths from 1 to 4.
  int32_t shortest = 4, longest = 1;
  for (const auto& r : ranges) {
    shortest = std::min(shortest, r.Bytes);
    longest = std::max(longest, r.Bytes);
  }
  size_t i = 0;
  while (i < text.size()) {
    const size_t left = text.size() - i;
    // Stops here when fewer bytes are left than the shortest range needs.
    if (left < static_cast<size_t>(shortest)) break;
    uint32_t code = 0;
    int32_t taken = 0;
    // Builds the code one byte at a time, most significant byte first, and takes the first length
    // that lies in a range of that length.
    for (int32_t n = 1; n <= longest && static_cast<size_t>(n) <= left; ++n) {
      code = (code << 8) | static_cast<uint8_t>(text[i + static_cast<size_t>(n) - 1]);
      // A length below the shortest cannot match any range, but its byte still goes into the code.
      if (n < shortest) continue;
      for (const auto& r : ranges) {
        if (InCodespace(r, code, n)) {
          taken = n;
          break;
        }
      }
      if (taken != 0) break;
    }
    // For example, with ranges of 1 and 2 bytes, a byte 0xFF that matches neither gives taken = 1.
    // The code is rebuilt because `code` may still hold a longer accumulation.
    if (taken == 0) {
      taken = shortest;
      code = 0;
      for (int32_t k = 0; k < taken; ++k) code = (code << 8) | static_cast<uint8_t>(text[i + static_cast<size_t>(k)]);
    }
    codes.push_back(code);
    lengths.push_back(static_cast<uint8_t>(taken));
    // Each step moves forward by at least one byte, so the loop ends.
    i += static_cast<size_t>(taken);
  }
}

// The codespace ranges a CMap's codes are cut by: its own, else its
// parent's; empty when neither has usable ones.
const std::vector<TCorvanPDFLibraryCMapCodespaceRange>* CodespaceOf(const TCorvanPDFLibraryCMapList& list,
                                                                     const TCorvanPDFLibraryCMap* cmap) {
  // Checks the CMap itself and at most one parent. A set that holds any length outside 1 to 4 is
  // passed over as a whole in favour of the parent.
  for (int depth = 0; cmap != nullptr && depth < 2; ++depth) {
    const auto& ranges = cmap->CodespaceRanges();
    if (!ranges.empty() &&
        std::all_of(ranges.begin(), ranges.end(), [](const auto& r) { return r.Bytes >= 1 && r.Bytes <= 4; }))
      return &ranges;
    cmap = cmap->UseCMapIndex >= 0 ? list.Item(cmap->UseCMapIndex) : nullptr;
  }
  return nullptr;
}

}  // namespace

// Returns false only for index -1 or empty text. Otherwise it returns true, even when no codes
// came out. An index that is out of range but not -1 falls through to the two-byte split.
bool TCorvanPDFLibraryCMapList::SplitCodesThroughCMap(int32_t index, const std::string& text,
                                                      std::vector<uint32_t>& codes,
                                                      std::vector<uint8_t>* lengths) const {
  if (index == -1 || text.empty()) return false;
  const TCorvanPDFLibraryCMap* cmap = Item(index);
  std::vector<uint32_t> result;
  std::vector<uint8_t> sizes;
  // Replaces the outputs rather than appending to them. lengths is filled only when the caller
  // passes it.
  const auto done = [&] {
    codes = std::move(result);
    if (lengths) *lengths = std::move(sizes);
    return true;
  };
  if (const auto* ranges = CodespaceOf(*this, cmap)) {
    SplitByCodespace(*ranges, text, result, sizes);
    return done();
  }
  // A byte that the CMap or its parent maps stays a single code; otherwise it joins the next byte.
  // For example, bytes 41 81 40, where only 0x41 maps, give the codes 0x41 and 0x8140 with lengths
  // 1 and 2. The last byte always stands alone.
  if (cmap && cmap->IsSingleByte) {
    size_t i = 0;
    while (i < text.size()) {
      const uint8_t byte = static_cast<uint8_t>(text[i]);
      if (i + 1 == text.size() || MapCodeThroughCMap(index, byte, 1) != -1) {
        result.push_back(byte);
        sizes.push_back(1);
        ++i;
      } else {
        result.push_back(static_cast<uint32_t>((byte << 8) | static_cast<uint8_t>(text[i + 1])));
        sizes.push_back(2);
        i += 2;
      }
    }
    if (!result.empty()) return done();
  }
  // Splits into big-endian pairs of bytes. An odd last byte is dropped, so one byte of text gives
  // no codes.
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    result.push_back(static_cast<uint32_t>((static_cast<uint8_t>(text[i]) << 8) | static_cast<uint8_t>(text[i + 1])));
    sizes.push_back(2);
  }
  return done();
}
