// The string list, the integer lists and the special-purpose tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "Classes.h"
#include "CorvanPDFLibraryExtra_Lists.h"
#include "Rtl.h"

namespace {

// Copies the entries in index order so a whole list can be compared with a vector.
std::vector<std::string> Strings(const TOrvelPDFStringList& list) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < list.GetCount(); ++i) out.push_back(list.GetString(i));
  return out;
}

using V = std::vector<std::string>;

TEST(StringList, SortedCaseInsensitiveListKeepsOneEntryPerString) {
  TOrvelPDFStringList list;
  EXPECT_FALSE(list.CaseSensitive());
  list.SetSorted(true);
  int a = 1, b = 2;
  // On a sorted list, Add returns the place where the entry landed: "Encoding" goes in at 0 and
  // pushes "Font" to 1.
  EXPECT_EQ(list.AddWithObject("Font", &a), 0);
  EXPECT_EQ(list.Add("Encoding"), 0);
  // "FONT" matches "Font" without regard to case, so nothing is added: the existing index comes
  // back and the object stays &a, not &b.
  EXPECT_EQ(list.AddWithObject("FONT", &b), 1);  // the existing entry's index
  EXPECT_EQ(Strings(list), (V{"Encoding", "Font"}));
  EXPECT_EQ(list.GetObject(1), &a);
  EXPECT_EQ(list.IndexOf("fOnT"), 1);
  EXPECT_EQ(list.IndexOf("Fonts"), -1);
  int32_t index = -1;
  // When the string is absent, FindSorted returns false and sets the index to where it would go.
  // "Fonts" goes after "Font" (2) and "A" goes before "Encoding" (0).
  EXPECT_FALSE(list.FindSorted("Fonts", index));
  EXPECT_EQ(index, 2);
  EXPECT_FALSE(list.FindSorted("A", index));
  EXPECT_EQ(index, 0);

  TOrvelPDFCaseSensitiveStringList exact;
  EXPECT_TRUE(exact.CaseSensitive());
  exact.SetSorted(true);
  exact.Add("Font");
  exact.Add("FONT");
  exact.Add("font");
  // The exact list keeps all three spellings, ordered by byte value: 'O' (0x4F) comes before 'o'
  // (0x6F), and 'F' before 'f'.
  EXPECT_EQ(Strings(exact), (V{"FONT", "Font", "font"}));
  EXPECT_EQ(exact.IndexOf("Font"), 1);
  EXPECT_EQ(exact.IndexOf("fONT"), -1);
}

TEST(StringList, UnsortedOperations) {
  TOrvelPDFStringList list;
  int x = 0;
  list.Add("b");
  list.AddWithObject("a", &x);
  list.Add("b");
  EXPECT_EQ(list.GetCount(), 3);
  EXPECT_EQ(list.IndexOf("B"), 0);
  EXPECT_EQ(list.FindObject(&x), 1);
  // Plain Add stores a null object, so searching for nullptr finds the first entry.
  EXPECT_EQ(list.FindObject(nullptr), 0);

  // Inserting at 0 and at Count (4) both work; 6 is past the end of five entries and -1 is below
  // zero, so both are ignored without error.
  list.Insert(0, "first");
  list.InsertWithObject(4, "last", &x);
  list.Insert(6, "ignored");
  list.Insert(-1, "ignored");
  EXPECT_EQ(Strings(list), (V{"first", "b", "a", "b", "last"}));
  // Deleting out of range is ignored; Delete(1) removes the first "b".
  list.Delete(-1);
  list.Delete(list.GetCount());
  list.Delete(1);
  EXPECT_EQ(Strings(list), (V{"first", "a", "b", "last"}));
  EXPECT_EQ(list.GetObject(1), &x);
  EXPECT_EQ(list.GetObject(3), &x);
  // GetObject answers nullptr out of range, while GetString throws.
  EXPECT_EQ(list.GetObject(4), nullptr);
  EXPECT_EQ(list.GetObject(-1), nullptr);

  list.SetString(0, "zero");
  // Setters with an index out of range are ignored.
  list.SetString(9, "ignored");
  list.SetObject(0, &x);
  list.SetObject(-3, &x);
  EXPECT_EQ(list.GetString(0), "zero");
  EXPECT_EQ(list.GetObject(0), &x);
  // An index out of range is an error, never a read past the entries.
  EXPECT_THROW(list.GetString(4), EListError);
  EXPECT_THROW(list.GetString(-1), EListError);

  // Adding an entry of the list to itself survives the list growing.
  for (int i = 0; i < 100; ++i) list.Add(list.GetString(0));
  EXPECT_EQ(list.GetString(103), "zero");
  // Adding the list to itself copies the 104 entries it held when the call started, giving 208.
  list.AddFromList(list);
  EXPECT_EQ(list.GetCount(), 208);

  // Clear can be repeated; on an empty list no string is found, not even "".
  list.Clear();
  EXPECT_EQ(list.GetCount(), 0);
  list.Clear();
  EXPECT_EQ(list.IndexOf(""), -1);
}

TEST(StringList, KeysAndValues) {
  TOrvelPDFStringList list;
  // A key is the text before the first '='; "Columns=5=6" has the value "5=6". The bare "Columns"
  // line has no '=', so the key lookup finds index 3, not 2. Keys ignore case here, so "Width"
  // finds "width", and "=empty" has an empty key.
  list.SetAllText("Predictor=12\nwidth=12\nColumns\nColumns=5=6\n=empty");
  EXPECT_EQ(list.GetValueOfKey("Width"), "12");
  EXPECT_EQ(list.GetValueOfKey("Columns"), "5=6");
  EXPECT_EQ(list.IndexOfKey("Columns"), 3);
  EXPECT_EQ(list.GetValueOfKey(""), "empty");
  // An absent key gives an empty value and index -1.
  EXPECT_EQ(list.GetValueOfKey("Colors"), "");
  EXPECT_EQ(list.IndexOfKey("Colors"), -1);
  TOrvelPDFCaseSensitiveStringList exact;
  exact.Add("width=12");
  // The exact list compares keys with case, so "Width" misses "width".
  EXPECT_EQ(exact.IndexOfKey("Width"), -1);
}

TEST(StringList, TextInAndOut) {
  struct Case {
    std::string text;
    V expected;
  } cases[] = {
      {"a\r\n\r\nb", {"a", "b"}},
      {"", {""}},
      {"\r\n", {}},
      {std::string("x\0y\rz\n", 6), {"x", "y", "z"}},
      {" a \n", {" a "}},
  };
  for (const Case& c : cases) {
    TOrvelPDFStringList list;
    list.Add("old");
    list.SetAllText(c.text);
    EXPECT_EQ(Strings(list), c.expected);
  }
  TOrvelPDFStringList list;
  list.Add("one");
  list.Add("");
  list.Add("three");
  // Each entry, empty ones included, is written with a CRLF after it.
  EXPECT_EQ(list.GetAllText(), "one\r\n\r\nthree\r\n");
  TMemoryStream stream;
  list.WriteToStream(stream);
  // WriteToStream writes the same bytes that GetAllText returns.
  EXPECT_EQ(stream.DataString(), list.GetAllText());
}

TEST(StringList, SortOrdersByFoldedBytes) {
  std::mt19937 random(7);
  for (bool caseSensitive : {false, true}) {
    std::unique_ptr<TOrvelPDFStringList> list;
    if (caseSensitive) list = std::make_unique<TOrvelPDFCaseSensitiveStringList>();
    else list = std::make_unique<TOrvelPDFStringList>();
    std::vector<std::string> added;
    // 3000 random strings of 0 to 3 characters, drawn from cased letters, '_' and the byte 0xE9,
    // each carrying the same object.
    for (int i = 0; i < 3000; ++i) {
      std::string s;
      for (int n = static_cast<int>(random() % 4); n > 0; --n) s += "aAbB_\xe9"[random() % 6];
      added.push_back(s);
      list->AddWithObject(s, &added);
    }
    list->Sort();
    EXPECT_FALSE(list->Sorted());  // sorting is not the Sorted mode
    V sorted = Strings(*list);
    // Each neighbouring pair must be in order by the list's own comparison, whichever case rule it
    // uses.
    for (size_t i = 1; i < sorted.size(); ++i)
      ASSERT_LE(list->CompareEntries(sorted[i - 1], sorted[i]), 0) << i;
    // Sorting both copies with std::sort compares them as multisets: Sort lost and invented
    // nothing.
    std::sort(sorted.begin(), sorted.end());
    std::sort(added.begin(), added.end());
    EXPECT_EQ(sorted, added);
    // Objects move with their strings.
    for (int32_t i = 0; i < list->GetCount(); ++i) ASSERT_EQ(list->GetObject(i), &added);

    // Turned on, Sorted sorts first and then keeps the order on adding.
    TOrvelPDFStringList& l = *list;
    l.SetSorted(false);
    l.Clear();
    for (const char* s : {"d", "B", "a", "C"}) l.Add(s);
    // Turning Sorted on orders the entries already present. From then on each Add goes into its
    // place, and on the folding list "c" is refused as a duplicate of "C".
    l.SetSorted(true);
    l.Add("c");
    l.Add("A1");
    // Sorted with case, the upper-case letters come first by byte value; when case is folded, "a"
    // comes before "A1" because it is a prefix.
    if (caseSensitive) EXPECT_EQ(Strings(l), (V{"A1", "B", "C", "a", "c", "d"}));
    else EXPECT_EQ(Strings(l), (V{"a", "A1", "B", "C", "d"}));
  }
}

TEST(IntegerList, ValuesAndSort) {
  TOrvelPDFIntegerList list;
  // Add returns the new entry's index.
  EXPECT_EQ(list.Add(2000000000), 0);
  EXPECT_EQ(list.Add(-2000000000), 1);
  EXPECT_EQ(list.Add(0), 2);
  EXPECT_EQ(list.Add(INT32_MIN), 3);
  EXPECT_EQ(list.Add(INT32_MAX), 4);
  list.Sort();
  EXPECT_EQ(list.GetValue(0), INT32_MIN);
  EXPECT_EQ(list.GetValue(1), -2000000000);
  EXPECT_EQ(list.GetValue(2), 0);
  EXPECT_EQ(list.GetValue(3), 2000000000);
  EXPECT_EQ(list.GetValue(4), INT32_MAX);
  EXPECT_EQ(list.IndexOf(0), 2);
  EXPECT_EQ(list.IndexOf(5), -1);
  EXPECT_THROW(list.GetValue(5), EListError);
  EXPECT_THROW(list.GetValue(-1), EListError);
  // The compare gives -1 and 1 even for INT32_MIN and INT32_MAX, whose difference does not fit in
  // 32 bits.
  EXPECT_EQ(CompareIntegerValues(INT32_MIN, INT32_MAX), -1);
  EXPECT_EQ(CompareIntegerValues(INT32_MAX, INT32_MIN), 1);

  TOrvelPDFIntegerList2 table;
  // A new TOrvelPDFIntegerList2 holds 1000 Values, a Count of 0 and a Membership that is all zero.
  EXPECT_EQ(table.Values.size(), 1000u);
  EXPECT_EQ(table.Count, 0);
  EXPECT_TRUE(std::all_of(std::begin(table.Membership), std::end(table.Membership), [](uint8_t b) { return b == 0; }));
}

TEST(SortedInt64List, FindNextAbove) {
  TOPLSortedInt64List list;
  // An empty list has nothing to search and throws EListError.
  EXPECT_THROW(list.FindNextAbove(0), EListError);
  for (int64_t v : {30, 20, 10, 20}) list.Add(v);
  list.Sort();
  struct Case {
    int64_t value, expected;
  } cases[] = {{5, 10}, {10, 20}, {20, 30}, {25, 30}, {30, 30}, {99, 30}, {INT64_MIN, 10}, {INT64_MAX, 30}};
  for (const Case& c : cases) EXPECT_EQ(list.FindNextAbove(c.value), c.expected) << c.value;

  TOPLSortedInt64List one;
  one.Add(-5);
  one.Sort();
  // With one element, every argument gives that element.
  EXPECT_EQ(one.FindNextAbove(-5), -5);
  EXPECT_EQ(one.FindNextAbove(-6), -5);
}

TEST(SortedInt64List, ShellSortSortsAnyInput) {
  std::mt19937_64 random(3);
  for (int n : {0, 1, 2, 3, 5, 11, 100, 5000}) {
    TOPLSortedInt64List list;
    std::vector<int64_t> values;
    for (int i = 0; i < n; ++i) {
      // Random 64-bit values shifted right by a random amount, which spreads them over many
      // magnitudes and both signs.
      const auto v = static_cast<int64_t>(random()) >> (random() % 64);
      values.push_back(v);
      list.Add(v);
    }
    list.Sort();
    std::sort(values.begin(), values.end());
    for (int i = 0; i + 1 < n; ++i) {
      // The next value above each value in turn walks the sorted list.
      const auto next = std::upper_bound(values.begin(), values.end(), values[i]);
      // The expected answer is std::upper_bound's element, or the last value when none is larger.
      ASSERT_EQ(list.FindNextAbove(values[i]), next == values.end() ? values.back() : *next);
    }
  }
}

TEST(WordPairList, Lookup) {
  TOPLWordPairList list;
  list.Add(5, 1);
  list.Add(3, 2);
  list.Add(5, 9);
  list.Sort();
  // Lookup returns the value and sets Found. An absent key returns 0 and clears Found, and of the
  // two pairs with key 5 the first added (value 1) wins.
  EXPECT_EQ(list.Lookup(3), 2);
  EXPECT_TRUE(list.Found());
  EXPECT_EQ(list.Lookup(4), 0);
  EXPECT_FALSE(list.Found());
  EXPECT_EQ(list.Lookup(5), 1);
  EXPECT_TRUE(list.Found());
  EXPECT_EQ(list.Lookup(6), 0);
  EXPECT_FALSE(list.Found());

  // Keys compare unsigned; values travel with their keys.
  TOPLWordPairList big;
  std::mt19937 random(11);
  std::vector<std::pair<uint16_t, uint16_t>> pairs;
  for (int i = 0; i < 3000; ++i) {
    // Half the keys sit just below 0xFFFF and half are multiples of 7. Each value is its key XOR
    // 0x5A5A, so even repeated keys must give the same value.
    const auto key = static_cast<uint16_t>(random() % 2 ? 0xFFFF - i : i * 7);
    pairs.emplace_back(key, static_cast<uint16_t>(key ^ 0x5A5A));
    big.Add(key, static_cast<uint16_t>(key ^ 0x5A5A));
  }
  big.Sort();
  for (const auto& [key, value] : pairs) {
    ASSERT_EQ(big.Lookup(key), value);
    ASSERT_TRUE(big.Found());
  }
  // Key 1 is neither a multiple of 7 nor 0xFFFF - i for any i below 3000, so it is absent.
  EXPECT_EQ(big.Lookup(1), 0);
  EXPECT_FALSE(big.Found());

  // Pairs added in key order keep their order: of equal keys the first
  // added is found.
  TOPLWordPairList ordered;
  for (const auto& [key, value] : {std::pair<uint16_t, uint16_t>{1, 10}, {2, 20}, {2, 21}, {2, 22}, {9, 90}})
    ordered.Add(key, value);
  ordered.Sort();
  EXPECT_EQ(ordered.Lookup(2), 20);
  EXPECT_EQ(ordered.Lookup(9), 90);
  EXPECT_EQ(ordered.Count(), 5);

  // Keys 0, 1, 2 ... as a table indexed by CID has them, whole or with the
  // run broken by a later pair (out of order or repeating a key); added one
  // by one or read where the values lie (little-endian).
  std::vector<uint8_t> lent;
  for (uint16_t cid = 0; cid < 600; ++cid) {
    const auto value = static_cast<uint16_t>(cid * 3 + 1);
    // Each value is stored low byte first: cid 100 gives 301 = 0x012D, stored as 0x2D, 0x01.
    lent.push_back(static_cast<uint8_t>(value & 0xFF));
    lent.push_back(static_cast<uint8_t>(value >> 8));
  }
  for (const bool over : {false, true})
  for (const std::vector<std::pair<uint16_t, uint16_t>>& tail :
       {std::vector<std::pair<uint16_t, uint16_t>>{}, {{900, 7}, {400, 8}}, {{2, 9}}}) {
    SCOPED_TRACE(over ? "over the values" : "added");
    TOPLWordPairList table;
    if (over) {
      // The table takes its keys from the index and its values from the byte array, two bytes
      // each.
      table = TOPLWordPairList::OverIndexedValues(lent.data(), 600);
    } else {
      table.Reserve(600);
      for (uint16_t cid = 0; cid < 600; ++cid) table.Add(cid, static_cast<uint16_t>(cid * 3 + 1));
    }
    for (const auto& [key, value] : tail) table.Add(key, value);
    table.Sort();
    // Count includes repeated keys; nothing is merged.
    EXPECT_EQ(table.Count(), static_cast<int32_t>(600 + tail.size()));
    for (const uint16_t cid : {0, 1, 599}) {
      EXPECT_EQ(table.Lookup(cid), cid * 3 + 1) << cid;
      EXPECT_TRUE(table.Found());
    }
    for (const auto& [key, value] : tail) {
      // Repeated keys below 600 are skipped; only keys the table lacked are checked for their tail
      // values.
      if (key < 600) continue;
      EXPECT_EQ(table.Lookup(key), value);
      EXPECT_TRUE(table.Found());
    }
    // 600 is just past the keys from the run, and 0xFFFF is never added.
    EXPECT_EQ(table.Lookup(600), 0);
    EXPECT_FALSE(table.Found());
    EXPECT_EQ(table.Lookup(0xFFFF), 0);
    EXPECT_FALSE(table.Found());
  }
}

TEST(SortedUniqueIntegerList, AddAndContains) {
  TOPLSortedUniqueIntegerList set;
  EXPECT_FALSE(set.Contains(70000));
  // Add returns true only when the number was new.
  EXPECT_TRUE(set.Add(70000));
  EXPECT_FALSE(set.Add(70000));
  EXPECT_TRUE(set.Contains(70000));
  EXPECT_FALSE(set.Contains(70001));
  EXPECT_FALSE(set.Contains(4));
  EXPECT_TRUE(set.Add(0));
  // 0 and UINT32_MAX mark both ends of the unsigned range.
  EXPECT_TRUE(set.Add(UINT32_MAX));
  EXPECT_TRUE(set.Contains(UINT32_MAX));
  EXPECT_FALSE(set.Contains(UINT32_MAX - 1));
  // After Clear the set holds nothing, and a number can be added again as new.
  set.Clear();
  EXPECT_FALSE(set.Contains(70000));
  EXPECT_FALSE(set.Contains(0));
  EXPECT_TRUE(set.Add(70000));

  // A page turns from sorted members into a bit map; the answers stay.
  TOPLSortedUniqueIntegerList dense;
  std::mt19937 random(5);
  // The model covers two ranges of 65536 numbers. 60000 random draws repeat some numbers, so Add
  // must return false on those repeats.
  std::vector<bool> model(65536 * 2, false);
  for (int i = 0; i < 60000; ++i) {
    const uint32_t v = random() % model.size();
    ASSERT_EQ(dense.Add(v), !model[v]) << v;
    model[v] = true;
  }
  // Every number in both ranges is checked, members and non-members alike.
  for (uint32_t v = 0; v < model.size(); ++v) ASSERT_EQ(dense.Contains(v), model[v]) << v;
}

TEST(SortedUniqueIntegerList, ScatteredNumbersStaySmallAndFast) {
  // Each touched range of 65536 numbers used to cost a 64 KiB page, even
  // when only looked up: 65536 scattered numbers cost 4 GiB.
  TOPLSortedUniqueIntegerList set;
  // One number in every page, and one absent neighbour of each.
  auto member = [](uint32_t i) { return (i << 16) | ((i * 7919u) & 0xFFFF); };
  // member(i) puts i in the upper 16 bits, so each number lands in its own range of 65536.
  // absent(i) is the next number in the same range: i = 1 gives 73455 and 73456.
  auto absent = [](uint32_t i) { return (i << 16) | ((i * 7919u + 1) & 0xFFFF); };
  for (uint32_t i = 0; i < 65536; ++i) EXPECT_FALSE(set.Contains(member(i)));
  // Lookups alone must allocate nothing.
  EXPECT_EQ(set.MemoryUsed(), 0u);
  for (uint32_t i = 0; i < 65536; ++i) ASSERT_TRUE(set.Add(member(i)));
  for (uint32_t i = 0; i < 65536; ++i) {
    ASSERT_TRUE(set.Contains(member(i)));
    ASSERT_FALSE(set.Contains(absent(i)));
    ASSERT_FALSE(set.Add(member(i)));
  }
  // 16 MiB for 65536 members is a limit of 256 bytes per member.
  EXPECT_LT(set.MemoryUsed(), 16u << 20);
}

}  // namespace
