// The engine's own containers: a list of (string, object) pairs with
// optional sorting, an integer list, and special-purpose tables of 64-bit
// values, 16-bit pairs and 32-bit sets.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TStream;

struct TOrvelPDFStringItem {
  std::string S;
  void* Obj = nullptr;  // not owned
};

// A list of (string, object) pairs. Searches and sorting compare by byte
// order, folding ASCII case unless the list is case-sensitive. Indexes are
// 0-based; -1 means not found. The list never frees its objects.
class TOrvelPDFStringList {
public:
  TOrvelPDFStringList();
  virtual ~TOrvelPDFStringList();
  TOrvelPDFStringList(const TOrvelPDFStringList&) = delete;
  TOrvelPDFStringList& operator=(const TOrvelPDFStringList&) = delete;

  int32_t Add(const std::string& s);
  // Unsorted: appends. Sorted: an equal entry's index when there is one
  // (obj is not stored), else inserts in order.
  int32_t AddWithObject(const std::string& s, void* obj);
  void AddFromList(const TOrvelPDFStringList& source);
  // Inserts at 0 <= index <= Count (else nothing), ignoring Sorted.
  void Insert(int32_t index, const std::string& s);
  void InsertWithObject(int32_t index, const std::string& s, void* obj);
  // Removes an entry; an index out of range is ignored.
  void Delete(int32_t index);
  void Clear();

  int32_t GetCount() const { return count_; }
  // Raises EListError for an index out of range.
  const std::string& GetString(int32_t index) const;
  void SetString(int32_t index, const std::string& s);
  // nullptr for an index out of range.
  void* GetObject(int32_t index) const;
  void SetObject(int32_t index, void* obj);

  int32_t IndexOf(const std::string& s) const;
  // The first entry "name=value" whose name equals key.
  int32_t IndexOfKey(const std::string& key) const;
  // The value part of that entry; empty when there is none.
  std::string GetValueOfKey(const std::string& key) const;
  int32_t FindObject(const void* obj) const;
  // Binary search: true when found; index is the match or the insertion
  // position.
  bool FindSorted(const std::string& s, int32_t& index) const;

  bool Sorted() const { return sorted_; }
  bool CaseSensitive() const { return caseSensitive_; }
  void SetSorted(bool flag);
  void Sort();
  int32_t CompareEntries(const std::string& a, const std::string& b) const;

  // Every string followed by CR LF.
  void WriteToStream(TStream& stream) const;
  std::string GetAllText() const;
  // Clears, then adds each run of bytes other than CR, LF and NUL; an empty
  // text adds one empty entry.
  void SetAllText(const std::string& text);

protected:
  explicit TOrvelPDFStringList(bool caseSensitive);

private:
  void SetCapacity(int32_t n);
  void Grow();
  void InsertEntry(int32_t index, std::string s, void* obj);
  void SwapEntries(int32_t a, int32_t b);
  void SortRange(int32_t lo, int32_t hi);

  std::vector<TOrvelPDFStringItem> items_;  // size() is the capacity
  int32_t count_ = 0;
  bool sorted_ = false;
  bool caseSensitive_ = false;
  bool acceptDuplicates_ = false;
};

class TOrvelPDFCaseSensitiveStringList : public TOrvelPDFStringList {
public:
  TOrvelPDFCaseSensitiveStringList() : TOrvelPDFStringList(true) {}
};

// Orders integers by value: negative, 0 or positive.
int32_t CompareIntegerValues(int32_t a, int32_t b);

// A list of 32-bit integers.
class TOrvelPDFIntegerList {
public:
  int32_t Add(int32_t value);
  // Raises EListError for an index out of range.
  int32_t GetValue(int32_t index) const;
  int32_t IndexOf(int32_t value) const;
  void Sort();
  int32_t Count() const { return static_cast<int32_t>(values_.size()); }
  void Delete(int32_t index);
  void Clear() { values_.clear(); }

private:
  std::vector<int32_t> values_;
};

// A pre-sized integer table with a 256-byte membership block.
struct TOrvelPDFIntegerList2 {
  TOrvelPDFIntegerList2();
  std::vector<int32_t> Values;
  int32_t Count = 0;
  uint8_t Membership[256];
};

// 64-bit values collected unsorted, sorted once, then searched.
class TOPLSortedInt64List {
public:
  TOPLSortedInt64List();
  void Add(int64_t value);
  void Sort();
  // The smallest value greater than value, or the largest value when none
  // is greater. Raises EListError on an empty list.
  int64_t FindNextAbove(int64_t value) const;
  int32_t Count() const { return static_cast<int32_t>(values_.size()); }

private:
  std::vector<int64_t> values_;
};

// A map from 16-bit keys to 16-bit values, sorted once, then searched. A
// list whose keys come as 0, 1, 2 ... (a table indexed by CID) keeps its
// values alone, each at its key, until a pair breaks the run.
class TOPLWordPairList {
public:
  TOPLWordPairList();
  // The list of count values that lie at values, 16-bit little-endian, the
  // value of key i at i, read where they lie (they outlive the list); an
  // added pair copies them first.
  static TOPLWordPairList OverIndexedValues(const uint8_t* values, size_t count);
  // Room for count pairs in all, for a caller that knows how many it adds.
  void Reserve(size_t count);
  void Add(uint16_t key, uint16_t value);
  void Sort();
  // The value of the leftmost pair with this key; 0 with Found() false
  // when there is none.
  uint16_t Lookup(uint16_t key);
  bool Found() const { return found_; }
  int32_t Count() const { return static_cast<int32_t>(lent_ ? lentCount_ : values_.size()); }

private:
  // Writes out the keys of the run so far.
  void StoreKeys();
  // Copies values that lie elsewhere into the list's own.
  void OwnValues();
  // The lent value of key i (i < lentCount_).
  uint16_t LentValue(size_t i) const { return static_cast<uint16_t>(lent_[2 * i] | (lent_[2 * i + 1] << 8)); }

  bool indexed_ = true;  // value i has key i; keys_ is empty
  std::vector<uint16_t> keys_;
  std::vector<uint16_t> values_;
  const uint8_t* lent_ = nullptr;  // indexed values that lie elsewhere
  size_t lentCount_ = 0;
  bool found_ = false;
};

// A set of 32-bit unsigned numbers, paged by their high 16 bits. A page
// holds its members as a sorted array while they are few and as a bit map
// once they are many, so memory follows the number of members; lookups
// allocate nothing.
class TOPLSortedUniqueIntegerList {
public:
  TOPLSortedUniqueIntegerList();
  ~TOPLSortedUniqueIntegerList();
  TOPLSortedUniqueIntegerList(const TOPLSortedUniqueIntegerList&) = delete;
  TOPLSortedUniqueIntegerList& operator=(const TOPLSortedUniqueIntegerList&) = delete;

  // True when value was absent (it is now present).
  bool Add(uint32_t value);
  bool Contains(uint32_t value) const;
  void Clear();

  // Bytes held by the pages, for tests of the memory bound.
  size_t MemoryUsed() const;

private:
  struct Page;
  std::vector<std::unique_ptr<Page>> pages_;
};
