#include "CorvanPDFLibraryGlyphMasks.h"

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
  return static_cast<size_t>(h);
}

const TGlyphMask* TGlyphMaskCache::Find(const TGlyphMaskKey& Key) {
  const auto found = index_.find(Key);
  if (found == index_.end()) return nullptr;
  entries_.splice(entries_.begin(), entries_, found->second);
  return &found->second->Mask;
}

const TGlyphMask& TGlyphMaskCache::Add(const TGlyphMaskKey& Key, TGlyphMask Mask) {
  if (const auto found = index_.find(Key); found != index_.end()) {
    bytes_ -= found->second->Bytes;
    entries_.erase(found->second);
    index_.erase(found);
  }
  // The bytes of the coverage, the key and the bookkeeping around them.
  const size_t bytes = Mask.Data.capacity() + Key.Glyph.capacity() + sizeof(TEntry) + 64;
  entries_.push_front(TEntry{Key, std::move(Mask), bytes});
  index_.emplace(Key, entries_.begin());
  bytes_ += bytes;
  return entries_.front().Mask;
}

void TGlyphMaskCache::Trim() {
  while (bytes_ > budget_ && !entries_.empty()) {
    TEntry& last = entries_.back();
    bytes_ -= last.Bytes;
    index_.erase(last.Key);
    entries_.pop_back();
  }
}

void TGlyphMaskCache::Clear() {
  index_.clear();
  entries_.clear();
  bytes_ = 0;
}
