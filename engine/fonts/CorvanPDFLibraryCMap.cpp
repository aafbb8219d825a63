// The CMap object: writing-side sections and reading-side range look-ups.
#include "CorvanPDFLibraryCMap.h"

#include <algorithm>

#include "LargeBlocks.h"

TCorvanPDFLibraryCMap::TCorvanPDFLibraryCMap() = default;

TCorvanPDFLibraryCMap::~TCorvanPDFLibraryCMap() { ClearAll(); }

// Resets every table and both kinds of index, so no stale segment outlives the ranges it pointed
// at. IsIdentity and MapKind are left as they are.
void TCorvanPDFLibraryCMap::ClearAll() {
  sections_.clear();
  codespaceRanges_.clear();
  cidRanges_.clear();
  bfRanges_.clear();
  rangeLengths_ = 0;
  cidIndex_ = TRangeIndex{};
  bfIndex_ = TRangeIndex{};
  cidIndexByLength_ = {};
  bfIndexByLength_ = {};
}

// ---------------------------------------------------------------------------
// Writing side.

void TCorvanPDFLibraryCMap::AddMapping(int32_t inputSize, uint32_t code, const std::vector<uint8_t>& target) {
  // Mappings are grouped in sections keyed by input size and target length. Each section keeps
  // Codes sorted and Targets as one flat byte array with TargetSize bytes per code, in the same
  // order. For example, Codes {5, 7} with two-byte targets hold four bytes; adding code 7 inserts
  // at position 2 and puts its bytes at offset 4.
  const int32_t targetSize = static_cast<int32_t>(target.size());
  TCorvanPDFLibraryCMapSection* section = nullptr;
  for (const auto& s : sections_) {
    if (s->InputSize == inputSize && s->TargetSize == targetSize) {
      section = s.get();
      break;
    }
  }
  if (!section) {
    sections_.push_back(std::make_unique<TCorvanPDFLibraryCMapSection>());
    section = sections_.back().get();
    section->InputSize = inputSize;
    section->TargetSize = targetSize;
  }
  // After any equal codes, so that look-ups find the first one added.
  const auto at = std::upper_bound(section->Codes.begin(), section->Codes.end(), code);
  const size_t position = static_cast<size_t>(at - section->Codes.begin());
  section->Codes.insert(at, code);
  // Every target in the chosen section has the section's TargetSize, since the section was matched
  // on it, so position * target.size() is the byte offset.
  section->Targets.insert(section->Targets.begin() + static_cast<std::ptrdiff_t>(position * target.size()),
                          target.begin(), target.end());
}

void TCorvanPDFLibraryCMap::AddCodespaceRange(uint32_t low, uint32_t high, int32_t byteCount) {
  codespaceRanges_.push_back({low, high, byteCount});
}

void TCorvanPDFLibraryCMap::AddBfRange(uint32_t low, uint32_t high, const std::u16string& target, uint8_t bytes) {
  TCorvanPDFLibraryCMapBfRange range;
  range.Low = low;
  range.High = high;
  // Target units beyond the fixed array's size are dropped.
  for (size_t i = 0; i < target.size() && i < range.Units.size(); ++i) range.Units[i] = target[i];
  // A byte length above 4 is stored as 0, meaning unknown, and fits any length in MapCodeOfLength.
  // Each known length sets bit 1 << length in rangeLengths_, so one-byte and two-byte ranges
  // together give 0b110.
  range.Bytes = bytes <= 4 ? bytes : 0;
  if (range.Bytes != 0) rangeLengths_ |= static_cast<uint8_t>(1u << range.Bytes);
  bfRanges_.push_back(range);
  // Index segments hold range positions, so any addition marks the index for every length stale,
  // to be rebuilt on the next look-up.
  bfIndex_.Built = false;
  for (auto& index : bfIndexByLength_) index.Built = false;
}

void TCorvanPDFLibraryCMap::ReserveCidRanges(size_t count) {
  // Nothing is reserved when the spare capacity already holds count, or when the new size would
  // pass max_size. That second test is written as a subtraction so it cannot overflow.
  if (count <= cidRanges_.capacity() - cidRanges_.size() || count > cidRanges_.max_size() - cidRanges_.size())
    return;
  // Every range reserved is about to be written.
  ReserveToFill(cidRanges_, cidRanges_.size() + count);
}

void TCorvanPDFLibraryCMap::AddCidRange(uint32_t low, uint32_t high, uint16_t cid, uint8_t bytes) {
  // The same length rule as AddBfRange: 0 means unknown, and known lengths set their bit.
  const uint8_t length = bytes <= 4 ? bytes : 0;
  if (length != 0) rangeLengths_ |= static_cast<uint8_t>(1u << length);
  cidRanges_.push_back({low, high, cid, length});
  cidIndex_.Built = false;
  for (auto& index : cidIndexByLength_) index.Built = false;
}

namespace {

// The position of the first code equal to code in the section, or -1.
int64_t FindInSection(const TCorvanPDFLibraryCMapSection& section, uint32_t code) {
  const auto at = std::lower_bound(section.Codes.begin(), section.Codes.end(), code);
  if (at == section.Codes.end() || *at != code) return -1;
  return at - section.Codes.begin();
}

std::vector<uint8_t> TargetAt(const TCorvanPDFLibraryCMapSection& section, int64_t position) {
  const size_t size = static_cast<size_t>(section.TargetSize);
  const auto from = section.Targets.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(position) * size);
  return std::vector<uint8_t>(from, from + static_cast<std::ptrdiff_t>(size));
}

}  // namespace

bool TCorvanPDFLibraryCMap::HasCode(int32_t inputSize, uint32_t code) const {
  // An identity CMap claims every code without looking at sections.
  if (IsIdentity) return true;
  for (const auto& s : sections_) {
    if (s->InputSize == inputSize && FindInSection(*s, code) >= 0) return true;
  }
  return false;
}

bool TCorvanPDFLibraryCMap::LookupTargetBytes(int32_t inputSize, uint32_t code, std::vector<uint8_t>& target) const {
  target.clear();
  if (!IsIdentity) {
    for (const auto& s : sections_) {
      if (s->InputSize != inputSize) continue;
      int64_t at = FindInSection(*s, code);
      // A code missing from a matching section falls back to that section's entry for code 32.
      // Only when neither exists is the next section tried.
      if (at < 0) at = FindInSection(*s, 32);
      if (at >= 0) {
        target = TargetAt(*s, at);
        return true;
      }
    }
  }
  // Otherwise a two-byte code maps to itself, high byte first: 0x1234 gives {0x12, 0x34}. Identity
  // CMaps also reach this point, so they succeed only for input size 2.
  if (inputSize == 2) {
    target = {static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code)};
    return true;
  }
  return false;
}

uint16_t TCorvanPDFLibraryCMap::LookupTargetWord(int32_t inputSize, uint32_t code) const {
  for (const auto& s : sections_) {
    // An inputSize of 0 searches every section. The first section holding the code decides: a
    // one-byte target is returned as is, two bytes as a big-endian word ({0x01, 0x02} gives
    // 0x0102), and any other length as 0, the same as not found.
    if (inputSize != 0 && s->InputSize != inputSize) continue;
    const int64_t at = FindInSection(*s, code);
    if (at < 0) continue;
    const size_t offset = static_cast<size_t>(at) * static_cast<size_t>(s->TargetSize);
    if (s->TargetSize == 1) return s->Targets[offset];
    if (s->TargetSize == 2) return static_cast<uint16_t>((s->Targets[offset] << 8) | s->Targets[offset + 1]);
    return 0;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Reading side.

template <typename Range, typename Usable>
void TCorvanPDFLibraryCMap::BuildIndex(const std::vector<Range>& ranges, Usable usable, TRangeIndex& index) {
  // Each call replaces what the index held before.
  index.Built = true;
  index.Direct = false;
  index.Segments.clear();
  // Ranges in ascending order that do not overlap (those of the predefined
  // CMaps) are their own segments, or the index itself when all are usable.
  bool disjoint = true, allUsable = true;
  const Range* previous = nullptr;
  for (const Range& r : ranges) {
    // Inverted and unusable ranges are left out of the order test. previous is the last usable
    // range, so previous->High >= r.Low catches an overlap and a descending order alike.
    if (r.Low > r.High || !usable(r)) {
      allUsable = false;
    } else if (previous && previous->High >= r.Low) {
      disjoint = false;
      break;
    } else {
      previous = &r;
    }
  }
  // Direct makes FindInIndex binary-search the ranges themselves by Low.
  if (disjoint && allUsable) {
    index.Direct = true;
    return;
  }
  // When ranges are ascending but some are unusable, the usable ones are copied as segments that
  // carry their positions.
  if (disjoint) {
    index.Segments.reserve(ranges.size());
    for (size_t i = 0; i < ranges.size(); ++i) {
      if (ranges[i].Low <= ranges[i].High && usable(ranges[i]))
        index.Segments.push_back({ranges[i].Low, ranges[i].High, static_cast<uint32_t>(i)});
    }
    return;
  }
  // For overlapping ranges, bounds holds each Low and each High + 1, in 64 bits so that a High of
  // 0xFFFFFFFF does not wrap. Neighbouring bounds delimit pieces that are each covered by one
  // fixed set of ranges.
  std::vector<uint32_t> order;
  std::vector<uint64_t> bounds;
  order.reserve(ranges.size());
  bounds.reserve(2 * ranges.size());
  for (size_t i = 0; i < ranges.size(); ++i) {
    if (ranges[i].Low > ranges[i].High || !usable(ranges[i])) continue;
    order.push_back(static_cast<uint32_t>(i));
    bounds.push_back(ranges[i].Low);
    bounds.push_back(uint64_t{ranges[i].High} + 1);
  }
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return ranges[a].Low < ranges[b].Low; });
  std::sort(bounds.begin(), bounds.end());
  bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
  // Sweep the boundaries; the ranges open at a point sit in a min-heap of
  // file positions, closed ones leave it when they reach the top.
  std::vector<uint32_t> open;
  // later turns the standard max-heap into a min-heap, so open.front() is the range earliest in
  // the file, the one a linear search in file order would hit first.
  const auto later = [](uint32_t a, uint32_t b) { return a > b; };
  size_t next = 0;
  for (size_t k = 0; k + 1 < bounds.size(); ++k) {
    const uint64_t point = bounds[k];
    while (next < order.size() && ranges[order[next]].Low == point) {
      open.push_back(order[next++]);
      std::push_heap(open.begin(), open.end(), later);
    }
    // Only the top is tested. Closed ranges further down stay until they surface, which is
    // harmless because only the top is ever used.
    while (!open.empty() && ranges[open.front()].High < point) {
      std::pop_heap(open.begin(), open.end(), later);
      open.pop_back();
    }
    // A piece covered by no range gets no segment, so FindInIndex misses there.
    if (open.empty()) continue;
    // Each piece runs up to the next bound minus one and goes to the top range, extending the last
    // segment when it continues the same range. For example, with A [0..10] first in the file and
    // B [5..20], the bounds 0, 5, 11, 21 give [0..4] A, then [5..10] A merged into [0..10] A, then
    // [11..20] B.
    const uint32_t high = static_cast<uint32_t>(bounds[k + 1] - 1);
    if (!index.Segments.empty() && index.Segments.back().Range == open.front() &&
        uint64_t{index.Segments.back().High} + 1 == point) {
      index.Segments.back().High = high;
    } else {
      index.Segments.push_back({static_cast<uint32_t>(point), high, open.front()});
    }
  }
}

template <typename Range>
int64_t TCorvanPDFLibraryCMap::FindInIndex(const TRangeIndex& index, const std::vector<Range>& ranges,
                                           uint32_t code) {
  // upper_bound finds the first entry whose Low exceeds code. Only the entry before it can hold
  // code, and it must still reach code with its High. Both forms return a position in ranges.
  if (index.Direct) {
    const auto at = std::upper_bound(ranges.begin(), ranges.end(), code,
                                     [](uint32_t c, const Range& r) { return c < r.Low; });
    if (at == ranges.begin() || code > (at - 1)->High) return -1;
    return (at - 1) - ranges.begin();
  }
  const auto at = std::upper_bound(index.Segments.begin(), index.Segments.end(), code,
                                   [](uint32_t c, const TRangeSegment& s) { return c < s.Low; });
  if (at == index.Segments.begin()) return -1;
  const TRangeSegment& s = *(at - 1);
  return code <= s.High ? int64_t{s.Range} : -1;
}

bool AddToLastCharacter(uint16_t* Units, size_t Count, uint32_t Offset) {
  // No units or a zero offset leaves the units unchanged and counts as success.
  if (Count == 0 || Offset == 0) return true;
  const uint16_t last = Units[Count - 1];
  // When the last two units form a surrogate pair, the offset is added to the code point and the
  // result is encoded again, carrying into the high surrogate. D800 DFFF is U+103FF; plus 1 is
  // U+10400, which gives D801 DC00. A result past U+10FFFF fails.
  if (Count >= 2 && last >= 0xDC00 && last <= 0xDFFF && Units[Count - 2] >= 0xD800 && Units[Count - 2] <= 0xDBFF) {
    const uint64_t point = 0x10000 + ((static_cast<uint64_t>(Units[Count - 2]) - 0xD800) << 10) + (last - 0xDC00);
    const uint64_t moved = point + Offset;
    if (moved > 0x10FFFF) return false;
    const uint32_t rest = static_cast<uint32_t>(moved - 0x10000);
    Units[Count - 2] = static_cast<uint16_t>(0xD800 + (rest >> 10));
    Units[Count - 1] = static_cast<uint16_t>(0xDC00 + (rest & 0x3FF));
    return true;
  }
  // For example, 0xFFFF plus 1 becomes 0, which UnitsAt then handles.
  Units[Count - 1] = static_cast<uint16_t>(last + Offset);  // 16-bit, wrapping
  return true;
}

namespace {

// Index look-ups pay off only beyond a handful of ranges.
constexpr size_t kIndexThreshold = 16;

// The units of a bf range at code; the result as MapCode gives it. The
// code's distance from Low counts on the last character of the target: the
// last unit, or the code point of a final surrogate pair.
int32_t UnitsAt(const TCorvanPDFLibraryCMapBfRange& r, uint32_t code, TCorvanPDFLibraryCMapUnits& targets) {
  // Trailing zero units are trimmed as padding, and a range with none maps nothing.
  size_t count = r.Units.size();
  while (count > 0 && r.Units[count - 1] == 0) --count;
  if (count == 0) return -1;
  for (size_t j = 0; j < count; ++j) targets[j] = r.Units[j];
  if (!AddToLastCharacter(targets.data(), count, code - r.Low)) return -1;
  // A last unit that wrapped to 0 is dropped: units {0x41, 0xFFFF} at offset 1 give just 0x41 and
  // a count of 1. A single unit that wraps to 0 fails.
  if (targets[count - 1] == 0) return count == 1 ? -1 : static_cast<int32_t>(count) - 1;
  return static_cast<int32_t>(count);
}

}  // namespace

int32_t TCorvanPDFLibraryCMap::MapCode(uint32_t code, TCorvanPDFLibraryCMapUnits& targets, int32_t bytes) const {
  // Cleared so that every unit past the returned count is 0.
  targets.fill(0);
  if (IsIdentity) {
    targets[0] = static_cast<uint16_t>(code);
    return 1;
  }
  // Where the CMap mixes lengths, the ranges of the code's own length (and
  // those of unknown length) are asked first; only when none maps the code
  // do the others, as for a code of unknown length.
  const bool byLength = bytes >= 1 && bytes <= 4 && (rangeLengths_ & (rangeLengths_ - 1)) != 0;
  if (byLength) {
    const int32_t result = MapCodeOfLength(code, targets, bytes);
    if (result > 0) return result;
    // Reset because a failed pass may have left units behind.
    targets.fill(0);
  }
  return MapCodeOfLength(code, targets, 0);
}

int32_t TCorvanPDFLibraryCMap::MapCodeOfLength(uint32_t code, TCorvanPDFLibraryCMapUnits& targets,
                                              int32_t bytes) const {
  const bool byLength = bytes != 0;
  const size_t length = byLength ? static_cast<size_t>(bytes) : 0;
  const auto fits = [&](uint8_t rangeBytes) { return !byLength || rangeBytes == 0 || rangeBytes == bytes; };
  // A CID CMap with CID ranges never consults bf ranges. Its result is one unit: the CID plus the
  // code's offset from Low, truncated to 16 bits. For example, a range 0x20..0x7E at CID 1 maps
  // 0x21 to 2.
  if (MapKind == kMapKindCID && !cidRanges_.empty()) {
    const TCorvanPDFLibraryCMapCIDRange* hit = nullptr;
    if (cidRanges_.size() > kIndexThreshold) {
      // Usability depends on the length asked, so each length has its own index, built on first
      // use and kept until a range is added.
      TRangeIndex& index = byLength ? cidIndexByLength_[length] : cidIndex_;
      if (!index.Built)
        BuildIndex(cidRanges_, [&](const TCorvanPDFLibraryCMapCIDRange& r) { return fits(r.Bytes); }, index);
      const int64_t at = FindInIndex(index, cidRanges_, code);
      // A miss in the index is final; no linear search follows in the CID branch.
      if (at < 0) return -1;
      hit = &cidRanges_[static_cast<size_t>(at)];
    } else {
      // Up to kIndexThreshold ranges are searched in file order, and the first fitting range wins,
      // which is the same choice the index makes.
      for (const auto& r : cidRanges_) {
        if (r.Low <= code && code <= r.High && fits(r.Bytes)) {
          hit = &r;
          break;
        }
      }
    }
    if (!hit) return -1;
    targets[0] = static_cast<uint16_t>(hit->CID + (code - hit->Low));
    return 1;
  }
  if (bfRanges_.size() > kIndexThreshold) {
    // Ranges without any unit never map; the rare unit that wraps to 0 at
    // this code falls back to the search in file order.
    TRangeIndex& index = byLength ? bfIndexByLength_[length] : bfIndex_;
    if (!index.Built) {
      BuildIndex(bfRanges_,
                 [&](const TCorvanPDFLibraryCMapBfRange& r) {
                   return fits(r.Bytes) && (r.Units[0] != 0 || r.Units[1] != 0 || r.Units[2] != 0 || r.Units[3] != 0);
                 },
                 index);
    }
    const int64_t at = FindInIndex(index, bfRanges_, code);
    // An index miss is final. A hit whose units fail, however, goes on to the linear search below,
    // which can find a later fitting range.
    if (at < 0) return -1;
    const int32_t result = UnitsAt(bfRanges_[static_cast<size_t>(at)], code, targets);
    if (result > 0) return result;
    targets.fill(0);
  }
  // Ranges whose units fail at this code are passed over in favour of later ones; -1 means no
  // fitting range produced units.
  for (const auto& r : bfRanges_) {
    if (r.Low <= code && code <= r.High && fits(r.Bytes)) {
      const int32_t result = UnitsAt(r, code, targets);
      if (result > 0) return result;
      targets.fill(0);
    }
  }
  return -1;
}
