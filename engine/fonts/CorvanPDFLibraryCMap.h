// CMaps: character codes of composite fonts to CIDs, and codes of any font
// to Unicode. One object serves the reading side (filled from CMap text and
// queried by code ranges) and the font writer (per-size sections of
// code -> target bytes). Also the parser of CMap text, the predefined CMaps
// carried as resources, the CID-to-Unicode tables of the character
// collections, and the CMap list a font collection keeps.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TOPLWordPairList;

// The writing side's codes of one (input size, target size) pair: codes in
// ascending order (equal codes in insertion order) and one block of
// TargetSize bytes per code, in the same order.
struct TCorvanPDFLibraryCMapSection {
  std::vector<uint32_t> Codes;
  std::vector<uint8_t> Targets;
  int32_t InputSize = 0;
  int32_t TargetSize = 0;
};

struct TCorvanPDFLibraryCMapCodespaceRange {
  uint32_t Low = 0;
  uint32_t High = 0;
  // Bytes of the codes in the range (1 to 4), as the text wrote them.
  int32_t Bytes = 0;
};

struct TCorvanPDFLibraryCMapCIDRange {
  uint32_t Low = 0;
  uint32_t High = 0;
  uint16_t CID = 0;
  // Bytes of the source codes as the text wrote them (1 to 4), 0 unknown.
  uint8_t Bytes = 0;
};

// Up to four UTF-16 units; units not given are 0.
using TCorvanPDFLibraryCMapUnits = std::array<uint16_t, 4>;

struct TCorvanPDFLibraryCMapBfRange {
  uint32_t Low = 0;
  uint32_t High = 0;
  TCorvanPDFLibraryCMapUnits Units{};
  // Bytes of the source codes as the text wrote them (1 to 4), 0 unknown.
  uint8_t Bytes = 0;
};

// Moves the last character of a range target on by Offset codes: the last
// unit (16-bit, wrapping), or the code point of a final surrogate pair.
// False when the code point would pass U+10FFFF.
bool AddToLastCharacter(uint16_t* Units, size_t Count, uint32_t Offset);

class TCorvanPDFLibraryCMap {
public:
  // MapKind values.
  enum : uint8_t { kMapKindUnset = 0, kMapKindCID = 1, kMapKindUnicode = 2 };

  TCorvanPDFLibraryCMap();
  virtual ~TCorvanPDFLibraryCMap();
  TCorvanPDFLibraryCMap(const TCorvanPDFLibraryCMap&) = delete;
  TCorvanPDFLibraryCMap& operator=(const TCorvanPDFLibraryCMap&) = delete;

  // Frees every section and empties the codespace, CID and bf ranges.
  void ClearAll();

  // Writing side: inserts code -> target into the section for
  // (inputSize, target length), made at the end of the list when missing.
  void AddMapping(int32_t inputSize, uint32_t code, const std::vector<uint8_t>& target);
  // Appends (low, high) with the byte length of its codes.
  void AddCodespaceRange(uint32_t low, uint32_t high, int32_t byteCount);
  // Appends a bf range whose units are the first (at most four) characters
  // of target, the rest 0.
  // bytes: the length of the range's source codes, 0 when not known.
  void AddBfRange(uint32_t low, uint32_t high, const std::u16string& target, uint8_t bytes = 0);
  void AddCidRange(uint32_t low, uint32_t high, uint16_t cid, uint8_t bytes = 0);
  // Room for count more CID ranges, made at once: a predefined CMap adds
  // thousands, which would otherwise move the list to fresh memory again
  // and again as it grows.
  void ReserveCidRanges(size_t count);
  void SetIdentityMapping() { IsIdentity = true; }

  // True for an identity CMap; else whether a section of this input size
  // holds code.
  bool HasCode(int32_t inputSize, uint32_t code) const;
  // The target of code from the sections of this input size; a section
  // lacking code but holding code 32 gives that target in its place. Found
  // nothing (or identity): with input size 2 the code itself as two bytes
  // big-endian and true, else false and an empty target.
  bool LookupTargetBytes(int32_t inputSize, uint32_t code, std::vector<uint8_t>& target) const;
  // The target of code as a number from the first section holding it among
  // those of this input size (any input size for 0): a 1-byte target is its
  // byte, a 2-byte target big-endian, other sizes 0; 0 when none holds it.
  uint16_t LookupTargetWord(int32_t inputSize, uint32_t code) const;

  // Reading side: the CID or the Unicode units of code. Returns the number
  // of units (1 for a CID), or -1 when code is not mapped. Ranges are
  // searched in file order; the first that maps code wins. A bf range
  // counts the code's distance from its Low on the last character of its
  // target only (AddToLastCharacter). With bytes (the length the code was
  // read with) and source codes of more than one length in the CMap, the
  // ranges of that length map it first: the one-byte code 20 and the
  // two-byte code 00 20 are different codes.
  int32_t MapCode(uint32_t code, TCorvanPDFLibraryCMapUnits& targets, int32_t bytes = 0) const;

  const std::vector<std::unique_ptr<TCorvanPDFLibraryCMapSection>>& Sections() const { return sections_; }
  const std::vector<TCorvanPDFLibraryCMapCodespaceRange>& CodespaceRanges() const { return codespaceRanges_; }
  const std::vector<TCorvanPDFLibraryCMapCIDRange>& CIDRanges() const { return cidRanges_; }
  const std::vector<TCorvanPDFLibraryCMapBfRange>& BfRanges() const { return bfRanges_; }

  // The name under which a CMap list knows this CMap.
  std::string CMapName;
  bool IsIdentity = false;
  uint8_t MapKind = kMapKindUnset;
  // A source code was written as one byte.
  bool IsSingleByte = false;
  // The usecmap parent's index in the CMap list, -1 when none.
  int32_t UseCMapIndex = -1;
  // The name after "usecmap", without its slash.
  std::string UseCMapName;

private:
  // The ranges cut into disjoint segments sorted by Low, each naming the
  // first range in file order that holds its codes; built on the first
  // look-up after a change. Ranges that are all usable, ascending and
  // disjoint (those of the predefined CMaps) are searched as they stand.
  struct TRangeSegment {
    uint32_t Low;
    uint32_t High;
    uint32_t Range;
  };
  struct TRangeIndex {
    bool Built = false;
    bool Direct = false;
    std::vector<TRangeSegment> Segments;
  };
  template <typename Range, typename Usable>
  static void BuildIndex(const std::vector<Range>& ranges, Usable usable, TRangeIndex& index);
  // The position in ranges of the range that holds code, -1 when none does.
  template <typename Range>
  static int64_t FindInIndex(const TRangeIndex& index, const std::vector<Range>& ranges, uint32_t code);
  // MapCode over the ranges of source length bytes and those of unknown
  // length; every range for bytes 0.
  int32_t MapCodeOfLength(uint32_t code, TCorvanPDFLibraryCMapUnits& targets, int32_t bytes) const;

  std::vector<std::unique_ptr<TCorvanPDFLibraryCMapSection>> sections_;
  std::vector<TCorvanPDFLibraryCMapCodespaceRange> codespaceRanges_;
  std::vector<TCorvanPDFLibraryCMapCIDRange> cidRanges_;
  std::vector<TCorvanPDFLibraryCMapBfRange> bfRanges_;
  // Which source code lengths (bit n for n bytes) the ranges were written
  // with; more than one bit makes the length part of a code.
  uint8_t rangeLengths_ = 0;
  mutable TRangeIndex cidIndex_;
  mutable TRangeIndex bfIndex_;
  // The same indexes over the ranges of one source length (1 to 4 bytes).
  mutable std::array<TRangeIndex, 5> cidIndexByLength_;
  mutable std::array<TRangeIndex, 5> bfIndexByLength_;
};

// Reads CMap text in the published CMap file syntax.
class TCorvanPDFLibraryCMapParser {
public:
  TCorvanPDFLibraryCMapParser();
  ~TCorvanPDFLibraryCMapParser();
  TCorvanPDFLibraryCMapParser(const TCorvanPDFLibraryCMapParser&) = delete;
  TCorvanPDFLibraryCMapParser& operator=(const TCorvanPDFLibraryCMapParser&) = delete;

  // Parses text, which must outlive the call. An entry whose numbers do
  // not parse is dropped; the entries around it stay.
  std::unique_ptr<TCorvanPDFLibraryCMap> Parse(std::string_view text);

  // "<hex>" (low 32 bits kept) or a decimal integer. False for bad hex
  // digits (an empty "<>" too), for a negative or too large number and for
  // text that is not an integer.
  static bool ParseCodeToken(std::string_view token, uint32_t& value);

private:
  // Tokens are views into the text being parsed.
  std::string_view NextToken();
  void PushHistory(std::string_view token);
  std::string_view History(size_t back) const;
  // sourceBytes: the length of the source codes when the low token does
  // not tell it (the codes of an array range), else -1.
  void AddBfEntry(std::string_view low, std::string_view high, std::string_view target, int32_t sourceBytes = -1);
  void AddCIDEntry(std::string_view low, std::string_view high, std::string_view cid);
  void ReadBfArray(std::string_view lowToken, std::string_view highToken);
  bool ReadCIDRangeLine();
  bool ReadPlainCIDRangeLine();

  std::string_view text_;
  size_t position_ = 0;
  TCorvanPDFLibraryCMap* cmap_ = nullptr;
  // A power of two, so that the ring's index wraps with a mask.
  static constexpr size_t kHistorySize = 16;
  static constexpr size_t kHistoryMask = kHistorySize - 1;
  std::array<std::string_view, kHistorySize> history_;
  size_t historyStart_ = 0;
};

// Parses text through a fresh parser and buffer; name is not used.
std::unique_ptr<TCorvanPDFLibraryCMap> CMapFromText(const std::string& name, const std::string& text);

// The predefined CMaps: 165 names, resource 11000 + position (from 1).
int32_t PredefinedCMapCount();
// The name at 0-based index, empty outside the list.
std::string PredefinedCMapName(int32_t index);
// The 1-based position of name in the list, 0 when absent.
int32_t PredefinedCMapPosition(const std::string& name);
// The inflated CMap text of the predefined CMap at 1-based position.
std::string PredefinedCMapText(int32_t position);

// The CID -> Unicode table of a character collection, chosen by code page:
// 936 Adobe-GB1, 949 Adobe-Korea1, 950 Adobe-CNS1, anything else
// Adobe-Japan1. Loaded once per process and kept by this unit.
TOPLWordPairList& GetCIDToUnicodeTable(int32_t codePage);

// The CMaps of one font collection, owned by it and found by name.
class TCorvanPDFLibraryCMapList {
public:
  TCorvanPDFLibraryCMapList();
  ~TCorvanPDFLibraryCMapList();
  TCorvanPDFLibraryCMapList(const TCorvanPDFLibraryCMapList&) = delete;
  TCorvanPDFLibraryCMapList& operator=(const TCorvanPDFLibraryCMapList&) = delete;

  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  // The CMap at index, nullptr outside 0..Count-1.
  TCorvanPDFLibraryCMap* Item(int32_t index) const;
  void Clear();

  // The first entry named name, else text parsed and appended under name.
  // A failed parse raises and adds nothing.
  int32_t AddCMapFromText(const std::string& name, const std::string& text);
  // The last entry named name, else the predefined CMap of that name loaded
  // with its usecmap chain; -1 for a name in neither list.
  int32_t LoadPredefinedCMap(const std::string& name);
  // The first unit that the CMap at index (or else its usecmap parent)
  // maps code to; -1 when unmapped or index is out of range. bytes: the
  // length the code was read with, 0 when not known (see MapCode).
  int32_t MapCodeThroughCMap(int32_t index, uint32_t code, int32_t bytes = 0) const;
  // Cuts text into codes of the CMap at index: single-byte CMaps take one
  // byte where it maps and two otherwise; all others two bytes big-endian.
  // lengths, when given, receives the byte count of each code.
  bool SplitCodesThroughCMap(int32_t index, const std::string& text, std::vector<uint32_t>& codes,
                             std::vector<uint8_t>* lengths = nullptr) const;

private:
  std::vector<std::unique_ptr<TCorvanPDFLibraryCMap>> items_;
};
