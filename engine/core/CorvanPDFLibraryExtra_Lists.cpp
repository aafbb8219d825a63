/*
 * Implements several list types used by the library: a string list with an object per entry,
 * optional sorted order and "key=value" lookup; plain integer lists; an int64 list sorted by the
 * shared shell sort for "next value above" queries; a table of 16-bit pairs; and a set of 32-bit
 * integers split into pages of 65536. The types share no state; ListIndexError and ShellSort are
 * the only code they share. The int64 list and the pair table take values in any order and need
 * Sort before their lookups.
 */
#include "CorvanPDFLibraryExtra_Lists.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "Classes.h"
#include "CorvanPDFLibraryExtra.h"
#include "LargeBlocks.h"
#include "Rtl.h"

namespace {

[[noreturn]] void ListIndexError(int64_t index) {
  throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

// The shell sort of the tables: gaps Count div 2, then each gap / 2.2
// rounded, down to 1; each pass an insertion sort over elements gap apart.
// less(a, b) compares the elements at two indexes, move(to, from) copies
// one element, and save / restore hold the element being inserted.
template <typename Less, typename Save, typename Move, typename Restore>
void ShellSort(int64_t count, Less lessThanSaved, Save save, Move move, Restore restore) {
  // Worked gaps for count 10: 5, then Round(5 / 2.2) = 2, then Round(2 / 2.2) = 1, then Round(1 /
  // 2.2) = 0, which ends the loop; the last pass with gap 1 is a plain insertion sort, so the
  // result is fully ordered.
  int64_t gap = count / 2;
  while (gap > 0) {
    if (gap <= count - 1) {
      for (int64_t i = gap; i < count; ++i) {
        save(i);
        int64_t j = i;
        // Elements gap apart that compare above the saved one shift up by gap until its place is
        // found.
        while (j >= gap && lessThanSaved(j - gap)) {
          move(j, j - gap);
          j -= gap;
        }
        restore(j);
      }
    }
    gap = Round(static_cast<double>(gap) / 2.2);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// TOrvelPDFStringList

TOrvelPDFStringList::TOrvelPDFStringList() : TOrvelPDFStringList(false) {}

TOrvelPDFStringList::TOrvelPDFStringList(bool caseSensitive) : caseSensitive_(caseSensitive) {}

TOrvelPDFStringList::~TOrvelPDFStringList() = default;

int32_t TOrvelPDFStringList::CompareEntries(const std::string& a, const std::string& b) const {
  return caseSensitive_ ? CompareTextCaseSensitive(a, b) : CompareTextIgnoreCase(a, b);
}

void TOrvelPDFStringList::SetCapacity(int32_t n) {
  // A capacity below the count is raised to the count, so shrinking never drops live entries;
  // slots from count_ up to items_.size() are spare, default entries.
  if (n < count_) n = count_;
  items_.resize(static_cast<size_t>(n));
}

void TOrvelPDFStringList::Grow() {
  const auto capacity = static_cast<int32_t>(items_.size());
  // Growth steps: capacity 0 to 8 grows by 4, 9 to 64 by 16, above 64 by a quarter; for example 8
  // becomes 12, 12 becomes 28, and 80 becomes 100.
  const int32_t delta = capacity > 64 ? capacity / 4 : (capacity > 8 ? 16 : 4);
  // Refuses a capacity past the int32 range instead of letting the sum wrap.
  if (capacity > std::numeric_limits<int32_t>::max() - delta) throw EOutOfMemory("Out of memory");
  SetCapacity(capacity + delta);
}

void TOrvelPDFStringList::InsertEntry(int32_t index, std::string s, void* obj) {
  // s is a copy: it may have been one of the entries that growing moves.
  if (count_ == static_cast<int32_t>(items_.size())) Grow();
  auto at = items_.begin() + index;
  // Shifts entries index to count_ - 1 one slot up; Grow above guarantees the slot at count_
  // exists. index must lie in 0 to count_, which every caller checks or computes.
  std::move_backward(at, items_.begin() + count_, items_.begin() + count_ + 1);
  at->S = std::move(s);
  at->Obj = obj;
  ++count_;
}

void TOrvelPDFStringList::SwapEntries(int32_t a, int32_t b) {
  std::swap(items_[static_cast<size_t>(a)], items_[static_cast<size_t>(b)]);
}

int32_t TOrvelPDFStringList::Add(const std::string& s) { return AddWithObject(s, nullptr); }

int32_t TOrvelPDFStringList::AddWithObject(const std::string& s, void* obj) {
  int32_t index = count_;
  if (sorted_) {
    // In a sorted list, FindSorted gives the insertion point that keeps the order; a string
    // already present (by CompareEntries) is not added again, and its existing index is returned.
    if (FindSorted(s, index)) return index;
  }
  InsertEntry(index, s, obj);
  return index;
}

void TOrvelPDFStringList::AddFromList(const TOrvelPDFStringList& source) {
  // Copied first, so that adding a list to itself reads what it held.
  const std::vector<TOrvelPDFStringItem> entries(source.items_.begin(), source.items_.begin() + source.count_);
  for (const TOrvelPDFStringItem& item : entries) AddWithObject(item.S, item.Obj);
}

void TOrvelPDFStringList::Insert(int32_t index, const std::string& s) { InsertWithObject(index, s, nullptr); }

void TOrvelPDFStringList::InsertWithObject(int32_t index, const std::string& s, void* obj) {
  // An out-of-range index is ignored without an error, unlike GetString.
  if (index < 0 || index > count_) return;
  InsertEntry(index, s, obj);
}

void TOrvelPDFStringList::Delete(int32_t index) {
  if (index < 0 || index >= count_) return;
  std::move(items_.begin() + index + 1, items_.begin() + count_, items_.begin() + index);
  --count_;
  // Resets the vacated last slot so it holds no string or object.
  items_[static_cast<size_t>(count_)] = TOrvelPDFStringItem{};
}

void TOrvelPDFStringList::Clear() {
  if (count_ == 0) return;
  // Releases all capacity, not only the entries; an empty list returns early and keeps its
  // capacity.
  items_.clear();
  items_.shrink_to_fit();
  count_ = 0;
}

const std::string& TOrvelPDFStringList::GetString(int32_t index) const {
  // Reading a missing entry raises EListError, while SetString, GetObject and SetObject ignore an
  // out-of-range index (GetObject gives nullptr).
  if (index < 0 || index >= count_) ListIndexError(index);
  return items_[static_cast<size_t>(index)].S;
}

void TOrvelPDFStringList::SetString(int32_t index, const std::string& s) {
  if (index < 0 || index >= count_) return;
  items_[static_cast<size_t>(index)].S = s;
}

void* TOrvelPDFStringList::GetObject(int32_t index) const {
  if (index < 0 || index >= count_) return nullptr;
  return items_[static_cast<size_t>(index)].Obj;
}

void TOrvelPDFStringList::SetObject(int32_t index, void* obj) {
  if (index < 0 || index >= count_) return;
  items_[static_cast<size_t>(index)].Obj = obj;
}

int32_t TOrvelPDFStringList::IndexOf(const std::string& s) const {
  // A sorted list is searched by halving; otherwise each entry is compared in turn under the
  // list's case rule.
  if (sorted_) {
    int32_t index;
    return FindSorted(s, index) ? index : -1;
  }
  for (int32_t i = 0; i < count_; ++i)
    if (CompareEntries(items_[static_cast<size_t>(i)].S, s) == 0) return i;
  return -1;
}

int32_t TOrvelPDFStringList::IndexOfKey(const std::string& key) const {
  for (int32_t i = 0; i < count_; ++i) {
    const std::string& entry = items_[static_cast<size_t>(i)].S;
    // Only entries with an "=" count; the key is the text before the first "=", so "Name=Foo" has
    // key "Name", and an entry "Name" alone is skipped.
    const size_t equals = entry.find('=');
    if (equals == std::string::npos) continue;
    if (CompareEntries(entry.substr(0, equals), key) == 0) return i;
  }
  return -1;
}

std::string TOrvelPDFStringList::GetValueOfKey(const std::string& key) const {
  const int32_t index = IndexOfKey(key);
  // No entry with that key gives an empty string.
  if (index < 0) return {};
  return CopySubstring(items_[static_cast<size_t>(index)].S, static_cast<int64_t>(key.size()) + 2,
                       std::numeric_limits<int64_t>::max());
}

int32_t TOrvelPDFStringList::FindObject(const void* obj) const {
  // Compares pointers, giving the first entry holding obj, or -1.
  for (int32_t i = 0; i < count_; ++i)
    if (items_[static_cast<size_t>(i)].Obj == obj) return i;
  return -1;
}

bool TOrvelPDFStringList::FindSorted(const std::string& s, int32_t& index) const {
  int32_t low = 0;
  int32_t high = count_ - 1;
  bool found = false;
  // Ends with low at the insertion point: for entries "a", "c", "e" and s "d", mid 1 ("c" < "d")
  // sets low 2, then mid 2 ("e" > "d") sets high 1, and index is 2.
  while (low <= high) {
    const int32_t mid = low + (high - low) / 2;
    const int32_t c = CompareEntries(items_[static_cast<size_t>(mid)].S, s);
    if (c < 0) {
      low = mid + 1;
    } else {
      high = mid - 1;
      if (c == 0) {
        found = true;
        // Without duplicates the search stops at the equal entry found (high is already below
        // mid); with duplicates it keeps going left, so index ends at the first equal entry.
        if (!acceptDuplicates_) low = mid;
      }
    }
  }
  index = low;
  return found;
}

void TOrvelPDFStringList::SetSorted(bool flag) {
  if (flag == sorted_) return;
  // Sorting before the flag is set lets every later FindSorted rely on the order; turning the flag
  // off keeps the entries where they are.
  if (flag) Sort();
  sorted_ = flag;
}

void TOrvelPDFStringList::Sort() {
  if (count_ > 1) SortRange(0, count_ - 1);
}

void TOrvelPDFStringList::SortRange(int32_t lo, int32_t hi) {
  // Quicksort on the middle entry; the smaller side recurses, so the depth
  // stays logarithmic.
  while (lo < hi) {
    int32_t i = lo;
    int32_t j = hi;
    int32_t p = lo + (hi - lo) / 2;
    do {
      while (CompareEntries(items_[static_cast<size_t>(i)].S, items_[static_cast<size_t>(p)].S) < 0) ++i;
      while (CompareEntries(items_[static_cast<size_t>(j)].S, items_[static_cast<size_t>(p)].S) > 0) --j;
      if (i <= j) {
        if (i != j) SwapEntries(i, j);
        // When the pivot entry is swapped, p follows it to its new index, so later comparisons
        // keep using the pivot's string rather than whatever entry took its slot.
        if (p == i) p = j;
        else if (p == j) p = i;
        ++i;
        --j;
      }
    } while (i <= j);
    // After partitioning, entries lo to j are not above the pivot and i to hi are not below it;
    // the smaller side recurses and the loop carries on with the larger one.
    if (j - lo < hi - i) {
      if (lo < j) SortRange(lo, j);
      lo = i;
    } else {
      if (i < hi) SortRange(i, hi);
      hi = j;
    }
  }
}

void TOrvelPDFStringList::WriteToStream(TStream& stream) const { stream.WriteString(GetAllText()); }

std::string TOrvelPDFStringList::GetAllText() const {
  std::string text;
  for (int32_t i = 0; i < count_; ++i) {
    text += items_[static_cast<size_t>(i)].S;
    // Every entry, the last included, ends with CR LF; an empty list gives empty text.
    text += "\r\n";
  }
  return text;
}

void TOrvelPDFStringList::SetAllText(const std::string& text) {
  Clear();
  if (text.empty()) {
    // Empty text becomes one empty entry rather than none.
    Add("");
    return;
  }
  size_t i = 0;
  while (i < text.size()) {
    // CR, LF and NUL each end a line, and empty pieces are skipped, so "a\r\n\r\nb" gives the
    // entries "a" and "b"; each piece goes through Add, so a sorted list keeps its order and skips
    // repeats.
    const size_t end = text.find_first_of(std::string("\r\n\0", 3), i);
    const size_t stop = end == std::string::npos ? text.size() : end;
    if (stop > i) Add(text.substr(i, stop - i));
    i = stop + 1;
  }
}

// ---------------------------------------------------------------------------
// Integer lists

int32_t CompareIntegerValues(int32_t a, int32_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

int32_t TOrvelPDFIntegerList::Add(int32_t value) {
  // Stops before the new index could pass the int32 range.
  if (values_.size() >= static_cast<size_t>(std::numeric_limits<int32_t>::max())) throw EOutOfMemory("Out of memory");
  values_.push_back(value);
  return static_cast<int32_t>(values_.size()) - 1;
}

int32_t TOrvelPDFIntegerList::GetValue(int32_t index) const {
  if (index < 0 || index >= Count()) ListIndexError(index);
  return values_[static_cast<size_t>(index)];
}

int32_t TOrvelPDFIntegerList::IndexOf(int32_t value) const {
  auto it = std::find(values_.begin(), values_.end(), value);
  return it == values_.end() ? -1 : static_cast<int32_t>(it - values_.begin());
}

void TOrvelPDFIntegerList::Sort() {
  std::sort(values_.begin(), values_.end(), [](int32_t a, int32_t b) { return CompareIntegerValues(a, b) < 0; });
}

void TOrvelPDFIntegerList::Delete(int32_t index) {
  if (index < 0 || index >= Count()) ListIndexError(index);
  values_.erase(values_.begin() + index);
}

// Values starts as 1000 zeros, and Membership is cleared byte by byte.
TOrvelPDFIntegerList2::TOrvelPDFIntegerList2() : Values(1000, 0) { std::memset(Membership, 0, sizeof Membership); }

// ---------------------------------------------------------------------------
// TOPLSortedInt64List

TOPLSortedInt64List::TOPLSortedInt64List() { values_.reserve(1000); }

// Appends in any order; Sort must run before FindNextAbove, which relies on ascending values.
void TOPLSortedInt64List::Add(int64_t value) { values_.push_back(value); }

void TOPLSortedInt64List::Sort() {
  int64_t saved = 0;
  std::vector<int64_t>& v = values_;
  ShellSort(
      static_cast<int64_t>(v.size()), [&](int64_t j) { return v[static_cast<size_t>(j)] > saved; },
      [&](int64_t i) { saved = v[static_cast<size_t>(i)]; },
      [&](int64_t to, int64_t from) { v[static_cast<size_t>(to)] = v[static_cast<size_t>(from)]; },
      [&](int64_t j) { v[static_cast<size_t>(j)] = saved; });
}

int64_t TOPLSortedInt64List::FindNextAbove(int64_t value) const {
  // An empty list raises EListError with index -1.
  if (values_.empty()) ListIndexError(-1);
  // The first value above value; past the end, the last value.
  size_t low = 0;
  size_t high = values_.size();
  while (low < high) {
    const size_t mid = low + (high - low) / 2;
    if (values_[mid] <= value) low = mid + 1;
    else high = mid;
  }
  // For values 3, 5, 9: value 5 gives 9, value 1 gives 3, and value 9 runs past the end and gives
  // the last value, 9.
  return low == values_.size() ? values_.back() : values_[low];
}

// ---------------------------------------------------------------------------
// TOPLWordPairList

TOPLWordPairList::TOPLWordPairList() { values_.reserve(1000); }

TOPLWordPairList TOPLWordPairList::OverIndexedValues(const uint8_t* values, size_t count) {
  TOPLWordPairList list;
  // Swapping with an empty vector releases the capacity the constructor reserved.
  std::vector<uint16_t>().swap(list.values_);
  // The bytes are not owned: they must stay valid until OwnValues copies them. A null pointer
  // gives a table with no entries.
  list.lent_ = values;
  list.lentCount_ = values ? count : 0;
  return list;
}

void TOPLWordPairList::OwnValues() {
  if (!lent_) return;
  std::vector<uint16_t> values(lentCount_);
  // Each lent value is copied into values_, so positions stay the keys and the table can then be
  // changed.
  for (size_t i = 0; i < lentCount_; ++i) values[i] = LentValue(i);
  values_ = std::move(values);
  lent_ = nullptr;
  lentCount_ = 0;
}

void TOPLWordPairList::Reserve(size_t count) {
  OwnValues();
  // Keys are only stored once the table has left the indexed form, so only then is room kept for
  // them.
  if (!indexed_) ReserveToFill(keys_, count);
  ReserveToFill(values_, count);
}

void TOPLWordPairList::StoreKeys() {
  indexed_ = false;
  keys_.reserve(values_.capacity());
  // Each existing position becomes its key, so entries added while indexed keep their keys; for
  // example keys 0, 1, 2 followed by key 7 store 0, 1, 2 and then 7.
  for (size_t i = 0; i < values_.size(); ++i) keys_.push_back(static_cast<uint16_t>(i));
}

void TOPLWordPairList::Add(uint16_t key, uint16_t value) {
  OwnValues();
  // The table stays indexed only while each key equals the number of values held; the first other
  // key switches it to stored keys.
  if (indexed_ && key != values_.size()) StoreKeys();
  if (!indexed_) keys_.push_back(key);
  values_.push_back(value);
}

void TOPLWordPairList::Sort() {
  // Tables read in key order (a CID-to-Unicode table is one) are left as
  // they are: the passes would move nothing.
  if (indexed_ || std::is_sorted(keys_.begin(), keys_.end())) return;
  uint16_t savedKey = 0, savedValue = 0;
  // Moves key and value together, so each pair stays matched.
  ShellSort(
      static_cast<int64_t>(keys_.size()), [&](int64_t j) { return keys_[static_cast<size_t>(j)] > savedKey; },
      [&](int64_t i) {
        savedKey = keys_[static_cast<size_t>(i)];
        savedValue = values_[static_cast<size_t>(i)];
      },
      [&](int64_t to, int64_t from) {
        keys_[static_cast<size_t>(to)] = keys_[static_cast<size_t>(from)];
        values_[static_cast<size_t>(to)] = values_[static_cast<size_t>(from)];
      },
      [&](int64_t j) {
        keys_[static_cast<size_t>(j)] = savedKey;
        values_[static_cast<size_t>(j)] = savedValue;
      });
}

uint16_t TOPLWordPairList::Lookup(uint16_t key) {
  if (lent_) {
    // A lent or indexed table uses the key as a position; found_ tells an absent key from a stored
    // 0.
    found_ = key < lentCount_;
    return found_ ? LentValue(key) : 0;
  }
  if (indexed_) {
    found_ = key < values_.size();
    return found_ ? values_[key] : 0;
  }
  size_t low = 0;
  size_t high = keys_.size();
  // Finds the first stored key not below key; it needs keys in ascending order, as Sort leaves
  // them, and with repeated keys gives the first.
  while (low < high) {
    const size_t mid = low + (high - low) / 2;
    if (keys_[mid] < key) low = mid + 1;
    else high = mid;
  }
  found_ = low < keys_.size() && keys_[low] == key;
  return found_ ? values_[low] : 0;
}

// ---------------------------------------------------------------------------
// TOPLSortedUniqueIntegerList

struct TOPLSortedUniqueIntegerList::Page {
  // Members as sorted low halves while there are few of them; a bit map of
  // all 65536 once they would take as much room as the map.
  static constexpr size_t kDenseAt = 4096;
  std::vector<uint16_t> sparse;
  std::unique_ptr<uint64_t[]> bits;

  bool Contains(uint16_t low) const {
    // Word low / 64, bit low % 64: low 130 is bit 2 of word 2.
    if (bits) return (bits[low >> 6] >> (low & 63)) & 1;
    return std::binary_search(sparse.begin(), sparse.end(), low);
  }

  bool Add(uint16_t low) {
    if (bits) {
      uint64_t& word = bits[low >> 6];
      const uint64_t mask = uint64_t{1} << (low & 63);
      if (word & mask) return false;
      word |= mask;
      return true;
    }
    auto at = std::lower_bound(sparse.begin(), sparse.end(), low);
    if (at != sparse.end() && *at == low) return false;
    // A sparse page holds at most 4095 members; the 4096th turns it into the map, whose 1024 words
    // take 8192 bytes, as much as 4096 two-byte members.
    if (sparse.size() + 1 < kDenseAt) {
      sparse.insert(at, low);
      return true;
    }
    bits = std::make_unique<uint64_t[]>(1024);
    for (uint16_t member : sparse) bits[member >> 6] |= uint64_t{1} << (member & 63);
    // Swapping with an empty vector frees the sparse members' memory once the map holds them.
    std::vector<uint16_t>().swap(sparse);
    return Add(low);
  }

  size_t MemoryUsed() const { return sizeof(Page) + (bits ? 1024 * sizeof(uint64_t) : sparse.capacity() * 2); }
};

TOPLSortedUniqueIntegerList::TOPLSortedUniqueIntegerList() = default;

TOPLSortedUniqueIntegerList::~TOPLSortedUniqueIntegerList() = default;

bool TOPLSortedUniqueIntegerList::Add(uint32_t value) {
  const size_t pageIndex = value >> 16;
  // Grows the page table far enough to reach the page; pages between stay null until a value lands
  // in them.
  if (pages_.size() <= pageIndex) pages_.resize(pageIndex + 1);
  std::unique_ptr<Page>& page = pages_[pageIndex];
  if (!page) page = std::make_unique<Page>();
  // Value 0x12345 goes to page 1 as member 0x2345; the result is true only when the value was not
  // present yet.
  return page->Add(static_cast<uint16_t>(value & 0xFFFF));
}

bool TOPLSortedUniqueIntegerList::Contains(uint32_t value) const {
  const size_t pageIndex = value >> 16;
  if (pageIndex >= pages_.size() || !pages_[pageIndex]) return false;
  return pages_[pageIndex]->Contains(static_cast<uint16_t>(value & 0xFFFF));
}

void TOPLSortedUniqueIntegerList::Clear() {
  pages_.clear();
  pages_.shrink_to_fit();
}

size_t TOPLSortedUniqueIntegerList::MemoryUsed() const {
  // Counts the page-pointer slots, null ones included, then the memory of each page.
  size_t bytes = pages_.capacity() * sizeof(std::unique_ptr<Page>);
  for (const auto& page : pages_)
    if (page) bytes += page->MemoryUsed();
  return bytes;
}
