// The string list filled from untrusted text, and the number tables filled
// from untrusted words.
#include <cstdint>
#include <cstring>
#include <string>

#include "CorvanPDFLibraryExtra_Lists.h"

// Inputs over 64 KiB are skipped.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  TOrvelPDFStringList list;
  list.SetAllText(text);
  // The count is taken before sorting, so the check below proves sorting neither drops nor adds
  // entries.
  const int32_t count = list.GetCount();
  list.SetSorted(true);
  // Each adjacent pair must be in order by the list's own comparison.
  for (int32_t i = 1; i < list.GetCount(); ++i)
    if (list.CompareEntries(list.GetString(i - 1), list.GetString(i)) > 0) __builtin_trap();
  if (list.GetCount() != count) __builtin_trap();
  if (count > 0 && list.IndexOf(list.GetString(0)) < 0) __builtin_trap();
  (void)list.GetValueOfKey(text.substr(0, 8));
  // The joined text must hold at least two bytes for each entry.
  if (list.GetAllText().size() < list.GetCount() * 2u) __builtin_trap();

  TOPLSortedInt64List offsets;
  TOPLWordPairList pairs;
  TOPLSortedUniqueIntegerList seen;
  // Any trailing one to three bytes are ignored; each word is read in host byte order.
  for (size_t i = 0; i + 4 <= size; i += 4) {
    uint32_t word;
    std::memcpy(&word, data + i, 4);
    offsets.Add(static_cast<int32_t>(word));
    pairs.Add(static_cast<uint16_t>(word), static_cast<uint16_t>(word >> 16));
    const bool wasAbsent = !seen.Contains(word);
    // Add must return true exactly when the word was absent beforehand, and the word must be
    // present afterwards.
    if (seen.Add(word) != wasAbsent || !seen.Contains(word)) __builtin_trap();
  }
  offsets.Sort();
  pairs.Sort();
  if (offsets.Count() > 0) (void)offsets.FindNextAbove(static_cast<int64_t>(size));
  (void)pairs.Lookup(static_cast<uint16_t>(size));
  return 0;
}
