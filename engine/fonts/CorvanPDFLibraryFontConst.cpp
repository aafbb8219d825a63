/*
 * Supplies the fixed font data that the text extractor and the font code use: metrics of the
 * standard fonts, glyph-name-to-Unicode resolution, encoding name tables, standard widths,
 * substitute CID values and the installed font families. The metrics come from a little-endian
 * binary resource, parsed in full on first use and kept for the process. The glyph list resource
 * is read separately and searched in place. A name table is built with BuildEncodingNames, patched
 * by ApplyDifferences, then turned into characters by GlyphNamesToUnicode or into widths by
 * GetStandardFontWidths. Names missing from the glyph list fall back to the TeX and AMS tables,
 * then to the "Cnn", "uniXXXX" and "uXXXX" forms.
 */
#include "CorvanPDFLibraryFontConst.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <iterator>
#include <memory>
#include <string_view>
#include <vector>

#include "CorvanPDFLibraryExtra_Lists.h"
#include "CorvanPDFLibraryFontConst_Internal.h"
#include "CorvanPDFLibraryStructure.h"
#include "CorvanPDFLibraryTrueTypeRasterizer.h"
#include "CorvanResources.h"
#include "Fonts.h"
#include "Rtl.h"

CORVAN_RESOURCE(GlyphList);
CORVAN_RESOURCE(StandardFontMetrics);

namespace {

// The Latin fonts are numbered 1 to 12 in GetStandardFontWidths and come in three families of
// four, so i / 4 in ReadMetrics gives the family row 0, 1 or 2.
constexpr int32_t LatinFontCount = 12;

// One glyph of the Symbol font as the blob stores it: its code in the Symbol encoding, its Unicode
// value, its width and its name. SymbolGlyphIndex binary-searches these records by Name, so they
// must stay in name order.
struct TSymbolGlyph {
  std::string Name;
  uint8_t Code = 0;
  uint16_t Unicode = 0;
  int16_t Width = 0;
};

// The metrics, read from the resources on first use.
struct TFontConstData {
  // One row per Latin font, with one width for each entry of LatinGlyphs in the same order;
  // LatinGlyphIndex returns a 1-based index into such a row.
  int16_t LatinWidths[LatinFontCount][LatinGlyphCount] = {};
  std::vector<TSymbolGlyph> SymbolGlyphs;  // in byte order of the names
  // Widths of the dingbat codes from 32 upward, indexed by code - 32.
  int16_t DingbatsWidths[ZapfDingbatsWidthCount] = {};
  // Indexed by FontNumber - 1, as StandardFontMetrics returns them.
  TStandardFontMetrics Metrics[StandardFontCount];
};

// Reads the little-endian metrics blob; a blob of another shape is a broken
// build and raises.
class TBlobReader {
public:
  explicit TBlobReader(std::string_view data) : data_(data) {}
  uint32_t U8() { return Byte(); }
  // The two bytes are read in separate statements so the low byte is surely taken first. Inside
  // one bitwise expression the order of the two calls would not be fixed.
  uint32_t U16() {
    const uint32_t lo = Byte();
    return lo | (Byte() << 8);
  }
  int16_t S16() { return static_cast<int16_t>(U16()); }
  // The check compares n with the bytes left rather than computing pos_ + n, so a huge n cannot
  // wrap around. pos_ never passes the size, so the subtraction itself cannot wrap.
  std::string Bytes(size_t n) {
    if (n > data_.size() - pos_) Broken();
    std::string s(data_.substr(pos_, n));
    pos_ += n;
    return s;
  }
  // Lets ReadMetrics reject trailing bytes, which would mean the blob's layout differs from what
  // the reader expects.
  bool AtEnd() const { return pos_ == data_.size(); }

private:
  uint32_t Byte() {
    if (pos_ >= data_.size()) Broken();
    return static_cast<uint8_t>(data_[pos_++]);
  }
  [[noreturn]] static void Broken() { throw EConvertError("Standard font metrics resource is damaged"); }
  std::string_view data_;
  size_t pos_ = 0;
};

// Ascent and descent of the Courier, Helvetica and Times families, as their
// published metrics give them.
constexpr int32_t FamilyAscent[3] = {629, 718, 683};
constexpr int32_t FamilyDescent[3] = {-157, -207, -217};

// Blob layout in order: the Latin glyph count, 12 rows of widths, the Symbol glyph count, then per
// Symbol glyph its code, Unicode, width, name length and name. The dingbat widths follow. Each
// standard font then has its box, cap height, x-height and italic angle.
void ReadMetrics(TFontConstData& d) {
  std::string inflated;
  TBlobReader r(CorvanResourceView(CorvanResource_StandardFontMetrics, inflated));
  // Both counts must equal the compiled constants, because the fixed arrays and the Latin and
  // Symbol tables of the program are indexed by them.
  if (r.U16() != LatinGlyphCount) throw EConvertError("Standard font metrics resource is damaged");
  for (auto& font : d.LatinWidths)
    for (auto& w : font) w = r.S16();
  const uint32_t symbols = r.U16();
  if (symbols != SymbolGlyphCount) throw EConvertError("Standard font metrics resource is damaged");
  d.SymbolGlyphs.resize(symbols);
  for (auto& g : d.SymbolGlyphs) {
    g.Code = static_cast<uint8_t>(r.U8());
    g.Unicode = static_cast<uint16_t>(r.U16());
    g.Width = r.S16();
    g.Name = r.Bytes(r.U8());
  }
  for (auto& w : d.DingbatsWidths) w = r.S16();
  for (int32_t i = 0; i < StandardFontCount; ++i) {
    TStandardFontMetrics& m = d.Metrics[i];
    for (auto& v : m.BBox) v = r.S16();
    m.CapHeight = r.S16();
    m.XHeight = r.S16();
    // The angle is stored in tenths of a degree: a stored -120 becomes -12.0.
    m.ItalicAngle = r.S16() / 10.0;
    if (i < LatinFontCount) {
      // Example: i = 5 gives family row 1, so ascent 718 and descent -207.
      m.Ascent = FamilyAscent[i / 4];
      m.Descent = FamilyDescent[i / 4];
    } else {
      // Symbol and ZapfDingbats: the font box.
      m.Ascent = m.BBox[3];
      m.Descent = m.BBox[1];
    }
  }
  if (!r.AtEnd()) throw EConvertError("Standard font metrics resource is damaged");
}

// The function-local static is built on the first call, and the language makes that thread-safe.
// If ReadMetrics throws, the static stays unbuilt and the next call tries again.
const TFontConstData& Data() {
  static const TFontConstData data = [] {
    TFontConstData d;
    ReadMetrics(d);
    return d;
  }();
  return data;
}

// string_view comparison orders char values as unsigned char, so this is plain byte order, the
// order in which the name tables are sorted.
bool NameLess(std::string_view a, std::string_view b) { return a < b; }

// Index of Name among the Symbol glyphs, -1 when absent.
int32_t SymbolGlyphIndex(const std::vector<TSymbolGlyph>& glyphs, std::string_view name) {
  auto it = std::lower_bound(glyphs.begin(), glyphs.end(), name,
                             [](const TSymbolGlyph& g, std::string_view n) { return NameLess(g.Name, n); });
  if (it == glyphs.end() || it->Name != name) return -1;
  return static_cast<int32_t>(it - glyphs.begin());
}

// The glyph list, read where it lies on first use (apart from the metrics: a
// document may name glyphs without drawing a standard font): its entries,
// sorted by name, each a length byte, the name and its 16-bit value; then
// where each entry starts, 32-bit, and their count, 32-bit, last.
struct TGlyphList {
  // The entries part of the resource, where each entry holds a length byte, the name and a 16-bit
  // little-endian value.
  std::string_view Entries;
  // Start of the offset table, one little-endian 32-bit offset per entry, read through
  // ReadUInt32LE.
  const uint8_t* Offsets = nullptr;
  uint32_t Count = 0;
};

// Assembled byte by byte, so neither the alignment of p nor the host's byte order matters.
uint32_t ReadUInt32LE(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

const TGlyphList& GlyphList() {
  static const TGlyphList list = [] {
    // Static so that a view into this buffer stays valid as long as the static list that keeps it.
    // A local buffer would leave Entries dangling.
    static std::string inflated;  // where it had to be inflated
    const std::string_view text = CorvanResourceView(CorvanResource_GlyphList, inflated);
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    if (text.size() < 4) throw EConvertError("Glyph list resource is damaged");
    const uint32_t count = ReadUInt32LE(bytes + text.size() - 4);
    // The count is checked by division, so 4 * count cannot overflow before the comparison.
    if (count > (text.size() - 4) / 4) throw EConvertError("Glyph list resource is damaged");
    // Example: a 100-byte resource with count 5 has entries in bytes 0 to 75, offsets in 76 to 95
    // and the count in 96 to 99.
    const size_t entriesSize = text.size() - 4 - size_t{4} * count;
    return TGlyphList{text.substr(0, entriesSize), bytes + entriesSize, count};
  }();
  return list;
}

// The name of the entry at index i; the resource is damaged where the
// entry does not lie within the entries.
std::string_view GlyphListName(const TGlyphList& list, uint32_t i, uint16_t* value = nullptr) {
  // Every index the search passes lies below Count, so the offset read stays inside the offset
  // table.
  const size_t at = ReadUInt32LE(list.Offsets + size_t{4} * i);
  if (at >= list.Entries.size()) throw EConvertError("Glyph list resource is damaged");
  const size_t length = static_cast<uint8_t>(list.Entries[at]);
  // The entry needs its length byte, the name and two value bytes. Example: at = 10 in 20 bytes
  // with length 8 needs 11 bytes but only 10 remain, so it raises.
  if (length + 3 > list.Entries.size() - at) throw EConvertError("Glyph list resource is damaged");
  if (value) {
    const auto* v = reinterpret_cast<const uint8_t*>(list.Entries.data() + at + 1 + length);
    *value = static_cast<uint16_t>(v[0] | (v[1] << 8));
  }
  return list.Entries.substr(at + 1, length);
}

// Glyph-list value of name, 0 when absent.
uint16_t GlyphListValue(std::string_view name) {
  // An empty name has no entry, and returning at once also skips opening the resource.
  if (name.empty()) return 0;
  const TGlyphList& list = GlyphList();
  // Binary search for the first entry not less than name. Each step halves [low, high] until low
  // == high, which is that entry, or Count when all entries are smaller.
  uint32_t low = 0, high = list.Count;  // the first entry not less than name lies in [low, high]
  while (low < high) {
    const uint32_t middle = low + (high - low) / 2;
    if (GlyphListName(list, middle) < name) low = middle + 1;
    else high = middle;
  }
  uint16_t value = 0;
  if (low == list.Count || GlyphListName(list, low, &value) != name) return 0;
  return value;
}

// Glyph names of TeX's math italic, symbol and extension fonts that the
// glyph list lacks, sorted by name, with the characters they draw. As in
// the Latin table, the names lie in the rows.
struct TTeXGlyph {
  char Name[18];  // the longest name, "arrowrightbothalf", and its zero
  uint16_t Unicode;
};
// The entries must stay sorted in byte order, because TeXGlyphValue finds them with lower_bound.
constexpr TTeXGlyph TeXGlyphs[] = {
    {"Ifractur", 0x2111},          {"Rfractur", 0x211C},          {"angbracketleft", 0x27E8},
    {"angbracketright", 0x27E9},   {"arrowbothv", 0x2195},        {"arrowdblbothv", 0x21D5},
    {"arrowhookleft", 0x21A9},     {"arrowhookright", 0x21AA},    {"arrowleftbothalf", 0x21BD},
    {"arrowlefttophalf", 0x21BC},  {"arrownortheast", 0x2197},    {"arrownorthwest", 0x2196},
    {"arrowrightbothalf", 0x21C1}, {"arrowrighttophalf", 0x21C0}, {"arrowsoutheast", 0x2198},
    {"arrowsouthwest", 0x2199},    {"bardbl", 0x2225},            {"ceilingleft", 0x2308},
    {"ceilingright", 0x2309},      {"circlecopyrt", 0x25EF},      {"circledivide", 0x2298},
    {"circledot", 0x2299},         {"circleminus", 0x2296},       {"coproduct", 0x2210},
    {"diamondmath", 0x22C4},       {"epsilon1", 0x03B5},          {"equivasymptotic", 0x224D},
    {"flat", 0x266D},              {"floorleft", 0x230A},         {"floorright", 0x230B},
    {"follows", 0x227B},           {"followsequal", 0x2AB0},      {"greatermuch", 0x226B},
    {"intersectionsq", 0x2293},    {"latticetop", 0x22A4},        {"lessmuch", 0x226A},
    {"lscript", 0x2113},           {"mapsto", 0x21A6},            {"natural", 0x266E},
    {"negationslash", 0x0338},     {"owner", 0x220B},             {"pi1", 0x03D6},
    {"precedesequal", 0x2AAF},     {"prime", 0x2032},             {"rho1", 0x03F1},
    {"sharp", 0x266F},             {"similarequal", 0x2243},      {"slurabove", 0x2322},
    {"slurbelow", 0x2323},         {"star", 0x22C6},              {"subsetsqequal", 0x2291},
    {"supersetsqequal", 0x2292},   {"tie", 0x2040},               {"triangle", 0x25B3},
    {"triangleinv", 0x25BD},       {"triangleleft", 0x25C1},      {"triangleright", 0x25B7},
    {"turnstileleft", 0x22A2},     {"turnstileright", 0x22A3},    {"unionmulti", 0x228E},
    {"unionsq", 0x2294},           {"vector", 0x20D7},            {"wreathproduct", 0x2240},
};

// Returns 0 when the name is absent. The char array is compared to the name by content, not by
// address.
uint16_t TeXGlyphValue(std::string_view name) {
  const auto* end = TeXGlyphs + std::size(TeXGlyphs);
  const auto less = [](const TTeXGlyph& g, std::string_view n) { return std::string_view(g.Name) < n; };
  const auto* it = std::lower_bound(TeXGlyphs, end, name, less);
  return it != end && it->Name == name ? it->Unicode : 0;
}

// Glyph names of the AMS symbol fonts (the msam and msbm families of TeX:
// relations, arrows, negated relations, corners, boxes) that the glyph list
// lacks, sorted by name, with the characters they draw. Their fonts carry
// no ToUnicode map, and their codes are those of ASCII characters of
// another meaning ("greaterorequalslant" stands at the code of ">").
struct TAMSGlyph {
  char Name[20];  // the longest name, "greaterorequalslant", and its zero
  uint16_t Unicode;
};
// Kept sorted in byte order for AMSGlyphValue's lower_bound. Several names map to the same
// character.
constexpr TAMSGlyph AMSGlyphs[] = {
    {"Finv", 0x2132},
    {"Gmir", 0x2141},
    {"anticlockwise", 0x21BA},
    {"approxorequal", 0x224A},
    {"archleftdown", 0x21B6},
    {"archrightdown", 0x21B7},
    {"arrowparrleftright", 0x21C6},
    {"arrowparrrightleft", 0x21C4},
    {"arrowtailleft", 0x21A2},
    {"arrowtailright", 0x21A3},
    {"barwedge", 0x2305},
    {"between", 0x226C},
    {"check", 0x2713},
    {"circleR", 0x00AE},
    {"circleS", 0x24C8},
    {"circleasterisk", 0x229B},
    {"circleequal", 0x2257},
    {"circlering", 0x229A},
    {"circlevertbar", 0x229D},
    {"clockwise", 0x21BB},
    {"complement", 0x2201},
    {"curlyand", 0x22CF},
    {"curlyleft", 0x21AB},
    {"curlyor", 0x22CE},
    {"curlyright", 0x21AC},
    {"dblarrowdwn", 0x21CA},
    {"dblarrowheadleft", 0x219E},
    {"dblarrowheadright", 0x21A0},
    {"dblarrowleft", 0x21C7},
    {"dblarrowright", 0x21C9},
    {"dblarrowup", 0x21C8},
    {"dblbarwedge", 0x2A5E},
    {"dblintersection", 0x22D2},
    {"dblsubset", 0x22D0},
    {"dblsupset", 0x22D1},
    {"dblunion", 0x22D3},
    {"defines", 0x225C},
    {"difference", 0x224F},
    {"digamma", 0x03DD},
    {"dividemultiply", 0x22C7},
    {"equaldotleftright", 0x2252},
    {"equaldotrightleft", 0x2253},
    {"equalorfollows", 0x22DF},
    {"equalorgreater", 0x2A96},
    {"equalorless", 0x2A95},
    {"equalorprecedes", 0x22DE},
    {"equalsdots", 0x2251},
    {"followornoteqvlnt", 0x22E9},
    {"followsorcurly", 0x227D},
    {"followsorequal", 0x227F},
    {"forces", 0x22A9},
    {"forcesbar", 0x22AA},
    {"frown", 0x2322},
    {"geomequivalent", 0x224E},
    {"greaterdbleqlless", 0x2A8C},
    {"greaterdblequal", 0x2267},
    {"greaterdot", 0x22D7},
    {"greaterequalless", 0x22DB},
    {"greaternotdblequal", 0x2269},
    {"greaterorapproxeql", 0x2A86},
    {"greaterorequalslant", 0x2A7E},
    {"greaterorless", 0x2277},
    {"greaterornotdbleql", 0x2269},
    {"greaterornotequal", 0x2A88},
    {"greaterornotsimilar", 0x22E7},
    {"greaterorsimilar", 0x2273},
    {"harpoondownleft", 0x21C3},
    {"harpoondownright", 0x21C2},
    {"harpoonleftright", 0x21CC},
    {"harpoonrightleft", 0x21CB},
    {"harpoonupleft", 0x21BF},
    {"harpoonupright", 0x21BE},
    {"intercal", 0x22BA},
    {"lefttimes", 0x22CB},
    {"lessdbleqlgreater", 0x2A8B},
    {"lessdblequal", 0x2266},
    {"lessdot", 0x22D6},
    {"lessequalgreater", 0x22DA},
    {"lessnotdblequal", 0x2268},
    {"lessorapproxeql", 0x2A85},
    {"lessorequalslant", 0x2A7D},
    {"lessorgreater", 0x2276},
    {"lessornotdbleql", 0x2268},
    {"lessornotequal", 0x2A87},
    {"lessornotsimilar", 0x22E6},
    {"lessorsimilar", 0x2272},
    {"lowerleftcorner", 0x231E},
    {"lowerrightcorner", 0x231F},
    {"lozengesolid", 0x29EB},
    {"maltesecross", 0x2720},
    {"measuredangle", 0x2221},
    {"multicloseleft", 0x22C9},
    {"multicloseright", 0x22CA},
    {"multimap", 0x22B8},
    {"nand", 0x22BC},
    {"notapproxequal", 0x2247},
    {"notarrowboth", 0x21AE},
    {"notarrowleft", 0x219A},
    {"notarrowright", 0x219B},
    {"notdblarrowboth", 0x21CE},
    {"notdblarrowleft", 0x21CD},
    {"notdblarrowright", 0x21CF},
    {"notdivides", 0x2224},
    {"notexistential", 0x2204},
    {"notfollows", 0x2281},
    {"notforces", 0x22AE},
    {"notforcesextra", 0x22AF},
    {"notgreater", 0x226F},
    {"notgreaterequal", 0x2271},
    {"notgreaterorslnteql", 0x2A88},
    {"notless", 0x226E},
    {"notlessequal", 0x2270},
    {"notlessorslnteql", 0x2A87},
    {"notparallel", 0x2226},
    {"notprecedes", 0x2280},
    {"notsatisfies", 0x22AD},
    {"notshortbar", 0x2224},
    {"notsimilar", 0x2241},
    {"notsubseteql", 0x2288},
    {"notsubsetoreql", 0x2288},
    {"notsupersetequal", 0x2289},
    {"notsupersetoreql", 0x2289},
    {"nottriangeqlleft", 0x22EC},
    {"nottriangeqlright", 0x22ED},
    {"nottriangleleft", 0x22EA},
    {"nottriangleright", 0x22EB},
    {"notturnstile", 0x22AC},
    {"orunderscore", 0x22BB},
    {"pitchfork", 0x22D4},
    {"precedeornoteqvlnt", 0x22E8},
    {"precedesorcurly", 0x227C},
    {"precedesorequal", 0x227E},
    {"primereverse", 0x2035},
    {"revasymptequal", 0x22CD},
    {"revsimilar", 0x223D},
    {"righttimes", 0x22CC},
    {"ringinequal", 0x2256},
    {"satisfies", 0x22A8},
    {"shiftleft", 0x21B0},
    {"shiftright", 0x21B1},
    {"smile", 0x2323},
    {"sphericalangle", 0x2222},
    {"square", 0x25A1},
    {"squaredot", 0x22A1},
    {"squareimage", 0x228F},
    {"squareminus", 0x229F},
    {"squaremultiply", 0x22A0},
    {"squareoriginal", 0x2290},
    {"squareplus", 0x229E},
    {"squaresmallsolid", 0x25AA},
    {"squaresolid", 0x25A0},
    {"squiggleleftright", 0x21AD},
    {"squiggleright", 0x21DD},
    {"subsetdblequal", 0x2AC5},
    {"subsetnoteql", 0x228A},
    {"subsetornotdbleql", 0x2ACB},
    {"supersetdblequal", 0x2AC6},
    {"supersetnoteql", 0x228B},
    {"supersetornotdbleql", 0x2ACC},
    {"triangledownsld", 0x25BC},
    {"triangleleftequal", 0x22B4},
    {"triangleleftsld", 0x25C0},
    {"trianglerightequal", 0x22B5},
    {"trianglerightsld", 0x25B6},
    {"trianglesolid", 0x25B2},
    {"triplearrowleft", 0x21DA},
    {"triplearrowright", 0x21DB},
    {"upperleftcorner", 0x231C},
    {"upperrightcorner", 0x231D},
    {"veebar", 0x22BB},
    {"verymuchgreater", 0x22D9},
    {"verymuchless", 0x22D8},
};

uint16_t AMSGlyphValue(std::string_view name) {
  const auto* end = AMSGlyphs + std::size(AMSGlyphs);
  const auto less = [](const TAMSGlyph& g, std::string_view n) { return std::string_view(g.Name) < n; };
  const auto* it = std::lower_bound(AMSGlyphs, end, name, less);
  return it != end && it->Name == name ? it->Unicode : 0;
}

void FillNames(TGlyphNameTable& names, const char* name) {
  for (auto& n : names) n = name;
}

}  // namespace

// The Symbol encoding takes its names from the metrics blob, leaving unlisted codes empty. Numbers
// above the Mac expert encoding give all ".notdef". The Mac expert encoding uses ExpertGlyphs. Any
// lower number selects a column of the Latin table's Codes.
void BuildEncodingNames(uint8_t Encoding, TGlyphNameTable& Names) {
  if (Encoding == SymbolEncodingNumber) {
    FillNames(Names, "");
    for (const TSymbolGlyph& g : Data().SymbolGlyphs) Names[g.Code] = g.Name;
    return;
  }
  if (Encoding > MacExpertEncodingNumber) {
    FillNames(Names, ".notdef");
    return;
  }
  // Null marks a code that no glyph claims. If two glyphs claim one code, the later one in the
  // table wins.
  std::array<const char*, 256> claimed{};
  if (Encoding == MacExpertEncodingNumber) {
    for (const TExpertGlyph& g : ExpertGlyphs)
      if (g.Code >= 0 && g.Code <= 255) claimed[g.Code] = g.Name;
  } else {
    for (const TLatinGlyph& g : LatinGlyphs) {
      const int32_t code = g.Codes[Encoding];
      if (code >= 0 && code <= 255) claimed[code] = g.Name;
    }
  }
  for (int32_t code = 0; code < 256; ++code) {
    if (claimed[code]) {
      Names[code] = claimed[code];
    } else if (Encoding == WinAnsiEncodingNumber) {
      // WinAnsi fills gaps itself: unclaimed codes up to 32 get ".notdef", 160 gets "space", 173
      // gets "hyphen", and any other unclaimed code gets "bullet".
      Names[code] = code <= 32 ? ".notdef" : code == 160 ? "space" : code == 173 ? "hyphen" : "bullet";
    } else if (Encoding == MacRomanEncodingNumber && code == 202) {
      Names[code] = "space";
    } else {
      Names[code] = ".notdef";
    }
  }
}

// Used for the Symbol encoding only; every other encoding gets an all-empty table. Each listed
// code is named "U+" with four upper-case hex digits of its Unicode, so a glyph at U+03B1 is named
// "U+03B1". That form resolves back through UnicodeNameText.
void BuildSymbolUnicodeNames(uint8_t Encoding, TGlyphNameTable& Names) {
  FillNames(Names, "");
  if (Encoding != SymbolEncodingNumber) return;
  static const char hex[] = "0123456789ABCDEF";
  for (const TSymbolGlyph& g : Data().SymbolGlyphs) {
    std::string& n = Names[g.Code];
    n = "U+";
    for (int shift = 12; shift >= 0; shift -= 4) n += hex[(g.Unicode >> shift) & 15];
  }
}

// Follows the /Differences rule: a number sets the current code, and each name after it fills that
// code and moves on by one. Example: [32 /a /b 40 /c] names 32 "a", 33 "b" and 40 "c". Codes
// outside 0 to 255 are skipped but still counted, and items of other kinds are ignored.
void ApplyDifferences(TGlyphNameTable& Names, const TPDFArray* Differences) {
  if (!Differences) return;
  int64_t code = 0;  // wide enough that advancing never overflows
  const int32_t count = Differences->Count();
  for (int32_t i = 0; i < count; ++i) {
    const TPDFObject* item = Differences->ItemAt(i);
    if (!item) continue;
    if (item->KindTag() == 'n') {
      code = static_cast<const TPDFNumeric*>(item)->AsInteger();
    } else if (item->KindTag() == 'N') {
      if (code >= 0 && code <= 255) Names[static_cast<size_t>(code)] = static_cast<const TPDFName*>(item)->Value();
      ++code;
    }
  }
}

namespace {

// Lower-case digits give -1, so "uni00e9" is not read as a Unicode name.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;  // glyph names write their hex digits in upper case
}

// Excludes values beyond U+10FFFF and the surrogate range, which cannot stand alone in UTF-16.
bool UsableCodePoint(uint32_t value) { return value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF); }

// Values above U+FFFF become a surrogate pair. Example: 0x1F600 minus 0x10000 is 0xF600, giving
// 0xD83D and 0xDE00.
void AppendCodePoint(std::u16string& text, uint32_t value) {
  if (value < 0x10000) {
    text += static_cast<char16_t>(value);
  } else {
    value -= 0x10000;
    text += static_cast<char16_t>(0xD800 + (value >> 10));
    text += static_cast<char16_t>(0xDC00 + (value & 0x3FF));
  }
}

// "uni" and groups of four hex digits, or "u" and four to six: the
// characters they name; false for any other name.
bool UnicodeNameText(std::string_view name, std::u16string& text) {
  text.clear();
  if (name.size() >= 7 && name.substr(0, 3) == "uni" && (name.size() - 3) % 4 == 0) {
    for (size_t at = 3; at < name.size(); at += 4) {
      uint32_t value = 0;
      for (size_t k = 0; k < 4; ++k) {
        const int d = HexValue(name[at + k]);
        if (d < 0) return false;
        value = value * 16 + static_cast<uint32_t>(d);
      }
      if (!UsableCodePoint(value)) return false;
      AppendCodePoint(text, value);
    }
    return true;
  }
  // A length of 5 to 7 means 4 to 6 hex digits after the "u".
  if (name.size() >= 5 && name.size() <= 7 && name[0] == 'u') {
    uint32_t value = 0;
    for (size_t k = 1; k < name.size(); ++k) {
      const int d = HexValue(name[k]);
      if (d < 0) return false;
      value = value * 16 + static_cast<uint32_t>(d);
    }
    if (!UsableCodePoint(value)) return false;
    AppendCodePoint(text, value);
    return true;
  }
  return false;
}

}  // namespace

// Tried in order: the glyph list, the TeX table and the AMS table, each giving 0 when the name is
// absent. A result of 0 means no character.
uint16_t GlyphNameToUnicode(std::string_view Name) {
  uint16_t result = GlyphListValue(Name);
  if (result == 0) result = TeXGlyphValue(Name);
  if (result == 0) result = AMSGlyphValue(Name);
  // "C" followed by decimal digits names its code. A number beyond 16 bits
  // names nothing.
  if (Name.size() > 1 && Name[0] == 'C' &&
      std::all_of(Name.begin() + 1, Name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    uint32_t value = 0;
    for (char c : Name.substr(1)) {
      value = value * 10 + static_cast<uint32_t>(c - '0');
      if (value > 0xFFFF) return 0;
    }
    result = static_cast<uint16_t>(value);
  }
  if (result == 0) {
    std::u16string text;
    // Only a single UTF-16 unit fits the 16-bit result, so a "u" name above U+FFFF, or a "uni"
    // name with several groups, gives 0 here.
    if (UnicodeNameText(Name, text) && text.size() == 1) result = static_cast<uint16_t>(text[0]);
  }
  return result;
}

// Unlike GlyphNameToUnicode, this can return several units: surrogate pairs, multi-group "uni"
// names and ligatures.
std::u16string GlyphNameToText(std::string_view Name) {
  if (const uint16_t value = GlyphNameToUnicode(Name)) return std::u16string(1, static_cast<char16_t>(value));
  std::u16string text;
  if (UnicodeNameText(Name, text)) return text;
  // A suffixed name ("a.sc", "one.oldstyle") stands for the glyph before the
  // dot; a ligature name joins its parts with "_" ("f_f_i").
  std::string_view base = Name.substr(0, Name.find('.'));
  if (base.empty()) return {};
  std::u16string joined;
  size_t parts = 0;
  // Example: "f_f_i.alt" gives the base "f_f_i" and the parts "f", "f" and "i", so "ffi". An empty
  // part, as in "a__b", or any part that does not resolve gives empty text.
  while (!base.empty() && parts < 16) {
    const size_t cut = base.find('_');
    const std::string_view part = base.substr(0, cut);
    std::u16string piece;
    if (const uint16_t value = GlyphNameToUnicode(part)) piece.assign(1, static_cast<char16_t>(value));
    else if (!UnicodeNameText(part, piece)) return {};
    joined += piece;
    ++parts;
    base = cut == std::string_view::npos ? std::string_view() : base.substr(cut + 1);
  }
  // More than 16 parts leave base unfinished, and the whole name then gives empty text.
  return base.empty() ? joined : std::u16string();
}

// Splits the Latin ligature characters U+FB00 to U+FB06 into their letters; both long-s-t and s-t
// give "st". Any other character gives empty text.
std::u16string LigatureLetters(char16_t Ligature) {
  switch (Ligature) {
    case 0xFB00: return u"ff";
    case 0xFB01: return u"fi";
    case 0xFB02: return u"fl";
    case 0xFB03: return u"ffi";
    case 0xFB04: return u"ffl";
    case 0xFB05: case 0xFB06: return u"st";
    default: return {};
  }
}

uint16_t DingbatGlyphToUnicode(std::string_view Name) {
  const uint16_t value = DingbatNameToUnicode(std::string(Name));
  // The dingbats face files the parenthesis ornaments at private-use values
  // U+F8D7 to U+F8E4; their text is the ornament characters U+2768 to
  // U+2775, in the same order.
  if (value >= 0xF8D7 && value <= 0xF8E4) return static_cast<uint16_t>(0x2768 + (value - 0xF8D7));
  return value;
}

namespace {

// The tables of names last looked up, with their characters: the fonts of a
// document mostly share a few encodings (each page of a merged set of
// letters brings its own subsets of the same fonts), and comparing 256
// names costs far less than looking each one up.
struct TNamedTables {
  // Entries are replaced in rotation: Next points at the oldest slot and wraps after four.
  static constexpr size_t kKept = 4;
  struct TEntry {
    TGlyphNameTable Names;
    TGlyphUnicodeTable Chars{};
  };
  std::unique_ptr<TEntry> Entries[kKept];
  size_t Next = 0;
};

// Counts misses of the table cache, read through GlyphNameTablesLookedUp. Relaxed order is enough
// because only the count is read.
std::atomic<int64_t> glyphNameTablesLookedUp{0};

}  // namespace

int64_t GlyphNameTablesLookedUp() { return glyphNameTablesLookedUp.load(std::memory_order_relaxed); }

// The cache is thread_local, so each thread keeps its own four tables and needs no lock. A hit
// copies the stored characters. A miss resolves all 256 names, counts the miss, and stores the
// pair in the oldest slot.
void GlyphNamesToUnicode(const TGlyphNameTable& Names, TGlyphUnicodeTable& Chars) {
  thread_local TNamedTables kept;
  for (const auto& entry : kept.Entries)
    if (entry && entry->Names == Names) {
      Chars = entry->Chars;
      return;
    }
  glyphNameTablesLookedUp.fetch_add(1, std::memory_order_relaxed);
  // Empty names give 0. A name equal to the one before reuses that result, so runs of a repeated
  // name are looked up once.
  for (size_t i = 0; i < Names.size(); ++i)
    Chars[i] = Names[i].empty()                  ? char16_t{0}
               : i > 0 && Names[i] == Names[i - 1] ? Chars[i - 1]
                                                   : static_cast<char16_t>(GlyphNameToUnicode(Names[i]));
  auto& slot = kept.Entries[kept.Next];
  kept.Next = (kept.Next + 1) % TNamedTables::kKept;
  // The slot is allocated only on first use, so a thread that never misses allocates nothing.
  if (!slot) slot = std::make_unique<TNamedTables::TEntry>();
  slot->Names = Names;
  slot->Chars = Chars;
}

// The Latin table is searched first, then the Symbol glyphs; the first glyph with that value wins.
// When nothing matches, Name keeps whatever the caller put there.
void UnicodeToGlyphName(uint16_t Unicode, std::string& Name) {
  for (const TLatinGlyph& g : LatinGlyphs) {
    if (g.Unicode == Unicode) {
      Name = g.Name;
      return;
    }
  }
  for (const TSymbolGlyph& g : Data().SymbolGlyphs) {
    if (g.Unicode == Unicode) {
      Name = g.Name;
      return;
    }
  }
}

// Returns the 1-based position in LatinGlyphs, so 0 can mean "absent". This needs LatinGlyphs
// sorted in byte order.
int32_t LatinGlyphIndex(std::string_view Name) {
  const TLatinGlyph* end = LatinGlyphs + LatinGlyphCount;
  const TLatinGlyph* it = std::lower_bound(LatinGlyphs, end, Name,
                                           [](const TLatinGlyph& g, std::string_view n) { return NameLess(g.Name, n); });
  if (it == end || Name != it->Name) return 0;
  return static_cast<int32_t>(it - LatinGlyphs) + 1;
}

// Font numbers 1 to 12 are Latin and 13 is Symbol, both looked up by glyph name; names the font
// lacks get MissingStandardWidth. Number 14 is dingbats, looked up by code whatever the names. Any
// other number leaves Widths untouched.
void GetStandardFontWidths(int32_t FontNumber, const TGlyphNameTable& Names, TGlyphWidthTable& Widths) {
  const TFontConstData& d = Data();
  if (FontNumber >= 1 && FontNumber <= LatinFontCount) {
    const int16_t* widths = d.LatinWidths[FontNumber - 1];
    for (size_t code = 0; code < 256; ++code) {
      const int32_t index = LatinGlyphIndex(Names[code]);
      Widths[code] = index > 0 ? widths[index - 1] : MissingStandardWidth;
    }
  } else if (FontNumber == 13) {
    for (size_t code = 0; code < 256; ++code) {
      const int32_t index = SymbolGlyphIndex(d.SymbolGlyphs, Names[code]);
      Widths[code] = index >= 0 ? d.SymbolGlyphs[static_cast<size_t>(index)].Width : MissingStandardWidth;
    }
  } else if (FontNumber == 14) {
    // Only codes 32 to 254 are written; entries 0 to 31 and 255 keep their earlier values.
    for (int32_t code = 32; code <= 254; ++code) Widths[static_cast<size_t>(code)] = d.DingbatsWidths[code - 32];
  }
}

// Codes outside 32 to 254 give 0.
int32_t ZapfDingbatsWidth(int32_t Code) {
  if (Code < 32 || Code > 254) return 0;
  return Data().DingbatsWidths[Code - 32];
}

// Null for numbers outside 1 to StandardFontCount.
const TStandardFontMetrics* StandardFontMetrics(int32_t FontNumber) {
  if (FontNumber < 1 || FontNumber > StandardFontCount) return nullptr;
  return &Data().Metrics[FontNumber - 1];
}


namespace {

// Runs of CIDs of an Adobe-Identity font with consecutive Unicode values;
// CIDs in no run have none.
struct TCIDRun {
  int16_t First, Last;
  uint16_t Unicode;
};

// Each run maps CIDs First to Last onto consecutive values from Unicode. With the first run, CID 3
// gives 0x0020 + 2.
constexpr TCIDRun SubstituteCIDRuns[] = {
    {1, 7, 0x0020},     {8, 8, 0x2019},     {9, 64, 0x0028},    {65, 65, 0x2018},   {66, 95, 0x0061},
    {96, 98, 0x00A1},   {100, 100, 0x00A5}, {101, 101, 0x0192}, {102, 102, 0x00A7}, {103, 103, 0x00A4},
    {104, 104, 0x0027}, {105, 105, 0x201C}, {107, 108, 0x2039}, {111, 111, 0x2013}, {112, 113, 0x2020},
    {114, 114, 0x00B7}, {115, 115, 0x00B6}, {116, 116, 0x2022}, {117, 117, 0x201A}, {118, 118, 0x201E},
    {119, 119, 0x201D}, {120, 120, 0x00BB}, {121, 121, 0x2026}, {122, 122, 0x2030}, {123, 123, 0x00BF},
    {124, 124, 0x0060}, {125, 125, 0x00B4}, {126, 126, 0x02C6}, {127, 127, 0x02DC}, {128, 128, 0x00AF},
    {131, 131, 0x00A8}, {133, 133, 0x00B8}, {137, 137, 0x2014}, {138, 138, 0x00C6}, {139, 139, 0x00AA},
    {141, 141, 0x00D8}, {142, 142, 0x0152}, {143, 143, 0x00BA}, {144, 144, 0x00E6}, {147, 147, 0x00F8},
    {148, 148, 0x0153}, {149, 149, 0x00DF}, {150, 150, 0x00B9}, {151, 151, 0x00AC}, {152, 152, 0x00B5},
    {153, 153, 0x2122}, {154, 154, 0x00D0}, {155, 155, 0x00BD}, {156, 156, 0x00B1}, {157, 157, 0x00DE},
    {158, 158, 0x00BC}, {159, 159, 0x00F7}, {160, 160, 0x00A6}, {161, 161, 0x00B0}, {162, 162, 0x00FE},
    {163, 163, 0x00BE}, {164, 164, 0x00B2}, {165, 165, 0x00AE}, {167, 167, 0x00F0}, {168, 168, 0x00D7},
    {169, 169, 0x00B3}, {170, 170, 0x00A9}, {171, 172, 0x00C1}, {173, 173, 0x00C4}, {174, 174, 0x00C0},
    {175, 175, 0x00C5}, {176, 176, 0x00C3}, {177, 177, 0x00C7}, {178, 180, 0x00C9}, {181, 181, 0x00C8},
    {182, 184, 0x00CD}, {185, 185, 0x00CC}, {186, 186, 0x00D1}, {187, 188, 0x00D3}, {189, 189, 0x00D6},
    {190, 190, 0x00D2}, {191, 191, 0x00D5}, {192, 192, 0x0160}, {193, 195, 0x00DA}, {196, 196, 0x00D9},
    {197, 197, 0x00DD}, {198, 198, 0x0178}, {199, 199, 0x017D}, {200, 201, 0x00E1}, {202, 202, 0x00E4},
    {203, 203, 0x00E0}, {204, 204, 0x00E5}, {205, 205, 0x00E3}, {206, 206, 0x00E7}, {207, 209, 0x00E9},
    {210, 210, 0x00E8}, {211, 213, 0x00ED}, {214, 214, 0x00EC}, {215, 215, 0x00F1}, {216, 217, 0x00F3},
    {218, 218, 0x00F6}, {219, 219, 0x00F2}, {220, 220, 0x00F5}, {221, 221, 0x0161}, {222, 224, 0x00FA},
    {225, 225, 0x00F9}, {226, 226, 0x00FD}, {227, 227, 0x00FF}, {228, 228, 0x017E}, {253, 253, 0x20AC},
    {330, 330, 0x00AD}, {354, 354, 0x0020},
};

}  // namespace

// CIDs outside [0, SubstituteCIDCount), and CIDs that fall between runs, give -1. The runs are
// scanned in order and the first one containing the CID wins.
int32_t SubstituteCIDUnicode(int32_t CID) {
  if (CID < 0 || CID >= SubstituteCIDCount) return -1;
  for (const TCIDRun& run : SubstituteCIDRuns)
    if (CID >= run.First && CID <= run.Last) return run.Unicode + (CID - run.First);
  return -1;
}

namespace {

// The enumerated families, one sorted list per character set.
struct TFamilyCache {
  // Parallel vectors: Lists[i] holds the families of character set CharSets[i].
  std::vector<int32_t> CharSets;
  std::vector<std::unique_ptr<TOrvelPDFStringList>> Lists;
};

// The callback for EnumFontFamiliesExA; returning nonzero lets the enumeration go on. Only the
// last name added is compared, ignoring case, so repeats that arrive back to back are dropped but
// repeats further apart stay.
INT AddFamily(const LOGFONTA* logFont, const void*, DWORD, LPARAM lParam) {
  auto* list = reinterpret_cast<TOrvelPDFStringList*>(lParam);
  const std::string name(logFont->lfFaceName, strnlen(logFont->lfFaceName, LF_FACESIZE));
  // Names starting with '@' are the vertical-writing variants of a family and are skipped.
  if (!name.empty() && name[0] == '@') return 1;  // vertical variants
  const int32_t count = list->GetCount();
  if (count > 0) {
    const std::string& last = list->GetString(count - 1);
    const bool same = last.size() == name.size() &&
                      std::equal(last.begin(), last.end(), name.begin(), [](char a, char b) {
                        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
                      });
    if (same) return 1;
  }
  list->Add(name);
  return 1;
}

}  // namespace

// Each character set is enumerated once and then served from the cache. The lists sit behind
// unique_ptr, so the returned pointers stay valid when the vectors grow.
TOrvelPDFStringList* InstalledFontFamilies(int32_t CharSet) {
  static TFamilyCache cache;
  for (size_t i = 0; i < cache.CharSets.size(); ++i)
    if (cache.CharSets[i] == CharSet) return cache.Lists[i].get();
  auto list = std::make_unique<TOrvelPDFStringList>();
  LOGFONTA logFont{};
  logFont.lfCharSet = static_cast<BYTE>(CharSet);
  // lfFaceName is left empty by the zero initialisation, so all families of the character set are
  // enumerated, not the faces of one family.
  EnumFontFamiliesExA(nullptr, &logFont, AddFamily, reinterpret_cast<LPARAM>(list.get()), 0);
  list->SetSorted(true);
  cache.CharSets.push_back(CharSet);
  cache.Lists.push_back(std::move(list));
  return cache.Lists.back().get();
}
