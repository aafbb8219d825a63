// Glyph coverage masks kept between text operators and pages: the
// coverage of one glyph of one font under one matrix at one sub-pixel
// origin, so that a glyph that recurs is painted without being scanned
// again. The cache holds a bounded number of bytes and lets the least
// recently used masks go first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

// The whole numbers a glyph origin snaps to, without a library call per
// glyph: halves round away from zero and floors go down, as std::round and
// std::floor give them (but for the sign of a zero). For values well inside
// the 64-bit integers, as every origin a mask is made for is.
inline double RoundHalfAway(double V) {
  const auto whole = static_cast<int64_t>(V);
  const double part = V - static_cast<double>(whole);
  if (part >= 0.5) return static_cast<double>(whole + 1);
  if (part <= -0.5) return static_cast<double>(whole - 1);
  return static_cast<double>(whole);
}

inline double FloorWhole(double V) {
  const auto whole = static_cast<int64_t>(V);
  return static_cast<double>(static_cast<double>(whole) > V ? whole - 1 : whole);
}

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
  struct TEntry;

public:
  static constexpr size_t kDefaultBudget = size_t{2} << 20;
  explicit TGlyphMaskCache(size_t Budget = kDefaultBudget) : budget_(Budget) {}

  // A shortcut to the masks of one font under one matrix and quality,
  // by a small index the caller gives each glyph and sub-pixel step (a
  // one-byte code and its quarter pixel, say): a run of text finds its
  // glyphs there without hashing a key. Each place holds the entry it was
  // filled with, whose glyph name and step are compared, so an index that
  // now stands for another glyph misses. Every shortcut forgets its places
  // when the cache lets any mask go.
  static constexpr size_t kShortcutSize = 1024;
  static constexpr size_t kMaxShortcuts = 16;
  struct TShortcutRef {
    uint32_t Number = 0;
    uint64_t Epoch = 0;  // 0: none
  };
  // The shortcut of the key's font, matrix and quality (its glyph and
  // sub-pixel step do not count), made when there is none; beyond
  // kMaxShortcuts the least recently used one is given to the new key,
  // and what refers to it for the old key finds nothing from then on.
  TShortcutRef Shortcut(const TGlyphMaskKey& Key);
  // The mask kept at Index for the glyph at the sub-pixel step, if it is
  // still in the cache, now the most recently used; null otherwise.
  const TGlyphMask* FindShortcut(TShortcutRef Ref, size_t Index, const std::string& Glyph, int32_t SubX,
                                 int32_t SubY);
  // Keeps at Index the mask the cache holds for the key (of the
  // shortcut's font, matrix and quality).
  void KeepShortcut(TShortcutRef Ref, size_t Index, const TGlyphMaskKey& Key);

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
  size_t ShortcutCount() const { return shortcuts_.size(); }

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
  // Counts the masks let go: a shortcut filled under another count is
  // emptied before it is read.
  uint64_t generation_ = 1;
  struct TShortcut {
    TGlyphMaskKey Key;  // its glyph and sub-pixel step unused
    uint64_t Epoch = 0;
    uint64_t Generation = 0;
    uint64_t Used = 0;
    std::unique_ptr<TEntry*[]> Places;
  };
  // The shortcut's places as of now: emptied when masks went since.
  TEntry** Places(TShortcutRef Ref);
  std::vector<TShortcut> shortcuts_;
  uint64_t shortcutClock_ = 0;
  uint64_t epochs_ = 0;
};
