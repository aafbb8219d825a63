// Glyph coverage masks kept between text operators and pages: the
// coverage of one glyph of one font under one matrix at one sub-pixel
// origin, so that a glyph that recurs is painted without being scanned
// again. The cache holds a bounded number of bytes and lets the least
// recently used masks go first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

struct TGlyphMaskKey {
  uint64_t Font = 0;  // the rasterizer's serial
  std::string Glyph;
  // The glyph matrix without its translation.
  double A = 0, B = 0, C = 0, D = 0;
  // The origin's offset from the whole pixel it lies in, in sixteenths.
  int32_t SubX = 0, SubY = 0;
  int32_t Quality = 0;  // the canvas's coverage quality
  bool operator==(const TGlyphMaskKey&) const = default;
};

struct TGlyphMaskKeyHash {
  size_t operator()(const TGlyphMaskKey& Key) const;
};

struct TGlyphMask {
  // False: a mask cannot stand for the fill of this glyph, which is drawn
  // as an outline.
  bool Usable = false;
  // The coverage relative to the whole pixel of the origin; rows Stride
  // bytes apart. Empty for a glyph that covers nothing.
  int32_t X = 0, Y = 0, Width = 0, Height = 0, Stride = 0;
  std::vector<uint8_t> Data;
};

class TGlyphMaskCache {
public:
  static constexpr size_t kDefaultBudget = size_t{2} << 20;
  explicit TGlyphMaskCache(size_t Budget = kDefaultBudget) : budget_(Budget) {}

  // The mask of the key, now the most recently used; null when there is none.
  const TGlyphMask* Find(const TGlyphMaskKey& Key);
  // Keeps the mask as the most recently used. What Find and Add return
  // stays valid until the next Trim or Clear.
  const TGlyphMask& Add(const TGlyphMaskKey& Key, TGlyphMask Mask);
  bool OverBudget() const { return bytes_ > budget_; }
  // Over the budget, lets the least recently used masks go until an
  // eighth of it is free, so that a page of new glyphs does not sort the
  // cache for every one.
  void Trim();
  void Clear();
  size_t Bytes() const { return bytes_; }
  size_t Count() const { return count_; }

private:
  struct TEntry {
    TGlyphMaskKey Key;
    TGlyphMask Mask;
    size_t Bytes = 0;
    uint64_t Hash = 0;
    uint64_t Used = 0;  // the clock when last found or added; 0: a free entry
  };
  // An open-addressed slot: the entry's number plus one (0: empty) and the
  // high half of its hash, compared before the key.
  struct TSlot {
    uint32_t Entry = 0;
    uint32_t Tag = 0;
  };
  size_t SlotOf(uint64_t Hash) const { return static_cast<size_t>(Hash) & (slots_.size() - 1); }
  // The slot that holds the key, or the empty slot where it would go.
  size_t Probe(const TGlyphMaskKey& Key, uint64_t Hash) const;
  void Grow();
  void Remove(uint32_t Entry);

  size_t budget_;
  size_t bytes_ = 0;
  size_t count_ = 0;
  uint64_t clock_ = 0;
  // Entries stay where they are (a deque keeps them in place as it grows);
  // those let go are reused.
  std::deque<TEntry> entries_;
  std::vector<uint32_t> free_;
  std::vector<TSlot> slots_;
};
