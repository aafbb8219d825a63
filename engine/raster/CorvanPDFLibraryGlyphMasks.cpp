#include "CorvanPDFLibraryGlyphMasks.h"

#include <algorithm>
#include <bit>
#include <functional>

size_t TGlyphMaskKeyHash::operator()(const TGlyphMaskKey& Key) const {
  uint64_t h = std::hash<std::string>()(Key.Glyph);
  // Each part stirred in through a multiply, so that keys differing in
  // small integers or low bits of a double spread over the buckets.
  auto mix = [&h](uint64_t v) {
    h = (h ^ v) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 29;
  };
  mix(Key.Font);
  for (const double v : {Key.A, Key.B, Key.C, Key.D}) mix(std::bit_cast<uint64_t>(v));
  mix((static_cast<uint64_t>(static_cast<uint32_t>(Key.SubX)) << 32) | static_cast<uint32_t>(Key.SubY));
  mix(static_cast<uint32_t>(Key.Quality));
  // Every bit of the result depends on every part: the low bits choose a
  // slot, the high ones tell keys apart there.
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  return static_cast<size_t>(h);
}

size_t TGlyphMaskCache::Probe(const TGlyphMaskKey& Key, uint64_t Hash) const {
  const size_t mask = slots_.size() - 1;
  const uint32_t tag = static_cast<uint32_t>(Hash >> 32);
  for (size_t i = SlotOf(Hash);; i = (i + 1) & mask) {
    const TSlot& slot = slots_[i];
    if (slot.Entry == 0) return i;
    if (slot.Tag == tag && entries_[slot.Entry - 1].Key == Key) return i;
  }
}

const TGlyphMask* TGlyphMaskCache::Find(const TGlyphMaskKey& Key) {
  if (count_ == 0) return nullptr;
  const uint64_t hash = TGlyphMaskKeyHash()(Key);
  const TSlot& slot = slots_[Probe(Key, hash)];
  if (slot.Entry == 0) return nullptr;
  TEntry& entry = entries_[slot.Entry - 1];
  entry.Used = ++clock_;
  return &entry.Mask;
}

void TGlyphMaskCache::Grow() {
  // At most half the slots in use keeps the probes short.
  const size_t size = std::max<size_t>(64, slots_.size() * 2);
  slots_.assign(size, TSlot{});
  for (size_t e = 0; e < entries_.size(); ++e) {
    const TEntry& entry = entries_[e];
    if (entry.Used == 0) continue;
    size_t i = SlotOf(entry.Hash);
    while (slots_[i].Entry != 0) i = (i + 1) & (size - 1);
    slots_[i] = TSlot{static_cast<uint32_t>(e + 1), static_cast<uint32_t>(entry.Hash >> 32)};
  }
}

void TGlyphMaskCache::Remove(uint32_t Entry) {
  TEntry& entry = entries_[Entry];
  const size_t mask = slots_.size() - 1;
  size_t hole = SlotOf(entry.Hash);
  while (slots_[hole].Entry != Entry + 1) hole = (hole + 1) & mask;
  // Later slots of the run move back into the hole unless their home lies
  // after it, so that every key stays reachable from its home.
  for (size_t i = (hole + 1) & mask; slots_[i].Entry != 0; i = (i + 1) & mask) {
    const size_t home = SlotOf(entries_[slots_[i].Entry - 1].Hash);
    if (((i - home) & mask) >= ((i - hole) & mask)) {
      slots_[hole] = slots_[i];
      hole = i;
    }
  }
  slots_[hole] = TSlot{};
  ++generation_;
  bytes_ -= entry.Bytes;
  --count_;
  entry = TEntry{};
  free_.push_back(Entry);
}

const TGlyphMask& TGlyphMaskCache::Add(const TGlyphMaskKey& Key, TGlyphMask Mask) {
  if ((count_ + 1) * 2 > slots_.size()) Grow();
  const uint64_t hash = TGlyphMaskKeyHash()(Key);
  size_t at = Probe(Key, hash);
  if (slots_[at].Entry != 0) {
    Remove(slots_[at].Entry - 1);
    at = Probe(Key, hash);
  }
  uint32_t e;
  if (!free_.empty()) {
    e = free_.back();
    free_.pop_back();
  } else {
    e = static_cast<uint32_t>(entries_.size());
    entries_.emplace_back();
  }
  // The bytes of the coverage, the key and the bookkeeping around them.
  const size_t bytes = Mask.Data.capacity() + Key.Glyph.capacity() + sizeof(TEntry) + sizeof(TSlot) * 2;
  entries_[e] = TEntry{Key, std::move(Mask), bytes, hash, ++clock_};
  slots_[at] = TSlot{e + 1, static_cast<uint32_t>(hash >> 32)};
  bytes_ += bytes;
  ++count_;
  return entries_[e].Mask;
}

void TGlyphMaskCache::Trim() {
  if (bytes_ <= budget_) return;
  std::vector<std::pair<uint64_t, uint32_t>> byUse;
  byUse.reserve(count_);
  for (size_t e = 0; e < entries_.size(); ++e)
    if (entries_[e].Used != 0) byUse.emplace_back(entries_[e].Used, static_cast<uint32_t>(e));
  std::sort(byUse.begin(), byUse.end());
  const size_t target = budget_ - budget_ / 8;
  for (const auto& [used, e] : byUse) {
    if (bytes_ <= target) break;
    Remove(e);
  }
}

void TGlyphMaskCache::Clear() {
  ++generation_;
  shortcuts_.clear();
  entries_.clear();
  free_.clear();
  slots_.clear();
  bytes_ = 0;
  count_ = 0;
}

namespace {

// Whether two keys name the same font under the same matrix and quality
// (their glyph and sub-pixel step aside): the masks one shortcut serves.
bool SameFace(const TGlyphMaskKey& a, const TGlyphMaskKey& b) {
  return a.Font == b.Font && a.A == b.A && a.B == b.B && a.C == b.C && a.D == b.D && a.Quality == b.Quality;
}

}  // namespace

TGlyphMaskCache::TShortcutRef TGlyphMaskCache::Shortcut(const TGlyphMaskKey& Key) {
  size_t at = shortcuts_.size();
  for (size_t i = 0; i < shortcuts_.size(); ++i)
    if (SameFace(shortcuts_[i].Key, Key)) {
      at = i;
      break;
    }
  if (at == shortcuts_.size()) {
    if (shortcuts_.size() < kMaxShortcuts) {
      shortcuts_.emplace_back();
      shortcuts_.back().Places = std::make_unique<TEntry*[]>(kShortcutSize);
    } else {
      at = 0;
      for (size_t i = 1; i < shortcuts_.size(); ++i)
        if (shortcuts_[i].Used < shortcuts_[at].Used) at = i;
    }
    TShortcut& s = shortcuts_[at];
    s.Key = TGlyphMaskKey{Key.Font, std::string(), Key.A, Key.B, Key.C, Key.D, 0, 0, Key.Quality};
    s.Epoch = ++epochs_;
    s.Generation = 0;  // emptied before first use
  }
  TShortcut& s = shortcuts_[at];
  s.Used = ++shortcutClock_;
  return TShortcutRef{static_cast<uint32_t>(at), s.Epoch};
}

TGlyphMaskCache::TEntry** TGlyphMaskCache::Places(TShortcutRef Ref) {
  if (Ref.Number >= shortcuts_.size()) return nullptr;
  TShortcut& s = shortcuts_[Ref.Number];
  if (s.Epoch != Ref.Epoch) return nullptr;
  if (s.Generation != generation_) {
    std::fill_n(s.Places.get(), kShortcutSize, nullptr);
    s.Generation = generation_;
  }
  return s.Places.get();
}

const TGlyphMask* TGlyphMaskCache::FindShortcut(TShortcutRef Ref, size_t Index, const std::string& Glyph,
                                                int32_t SubX, int32_t SubY) {
  if (Index >= kShortcutSize) return nullptr;
  TEntry** places = Places(Ref);
  if (places == nullptr) return nullptr;
  TEntry* entry = places[Index];
  if (entry == nullptr || entry->Key.SubX != SubX || entry->Key.SubY != SubY || entry->Key.Glyph != Glyph)
    return nullptr;
  entry->Used = ++clock_;
  return &entry->Mask;
}

void TGlyphMaskCache::KeepShortcut(TShortcutRef Ref, size_t Index, const TGlyphMaskKey& Key) {
  if (Index >= kShortcutSize || count_ == 0) return;
  TEntry** places = Places(Ref);
  if (places == nullptr) return;
  if (!SameFace(Key, shortcuts_[Ref.Number].Key)) return;
  const TSlot& slot = slots_[Probe(Key, TGlyphMaskKeyHash()(Key))];
  places[Index] = slot.Entry != 0 ? &entries_[slot.Entry - 1] : nullptr;
}
