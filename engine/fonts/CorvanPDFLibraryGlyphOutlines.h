// Glyph outlines kept packed, and the one store of them that all fonts
// share under a byte budget.
//
// A packed outline is a run of one-byte verbs, each followed by its points
// in font units, written as differences from the point before in a few
// bytes. The points go through the glyph's matrix (thousandths of an em,
// composite components through their own) only when the outline is drawn,
// in the same order of operations as a recorded path, so that a glyph
// drawn from its packed outline lands on the same coordinates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "CorvanPDFLibraryGenericCanvas.h"

// Writes a packed outline. Points are in font units; the matrix in force
// starts as the glyph's own (given when drawing) and changes by SetMatrix.
class TPDFOutlineWriter {
public:
  // Starts an empty outline whose matrix is Base.
  void Clear(const TPDFMatrix& Base);
  // The matrix the points that follow go through.
  void SetMatrix(const TPDFMatrix& C);
  void MoveTo(int32_t X, int32_t Y);
  void LineTo(int32_t X, int32_t Y);
  // A quadratic curve through the control point (CX, CY) to (X, Y).
  void QuadTo(int32_t CX, int32_t CY, int32_t X, int32_t Y);
  // A quadratic curve through the control point (CX, CY) that ends halfway
  // between it and the next control point (NX, NY), halved after both are
  // mapped.
  void QuadToMidpoint(int32_t CX, int32_t CY, int32_t NX, int32_t NY);
  void ClosePath();

  std::vector<uint8_t> Bytes;

private:
  void Point(int32_t X, int32_t Y);
  TPDFMatrix matrix_{};
  int64_t lastX_ = 0, lastY_ = 0;
};

// Draws a packed outline onto Canvas: its points through Base (or the
// matrices it sets itself), then through M.
void DrawPackedOutline(TPDFGenericCanvas& Canvas, const uint8_t* Data, size_t Size, const TPDFMatrix& Base,
                       const TPDFMatrix& M);

// The packed outlines of every font's glyphs drawn lately, by font and
// glyph, within one budget of bytes: past it, the outlines drawn least
// recently go first. Safe to use from several threads.
class TPDFGlyphOutlineCache {
public:
  // A kept outline: its bytes, shared with whoever draws it while the store
  // lets it go.
  struct TOutline {
    std::shared_ptr<const uint8_t[]> Data;
    size_t Size = 0;
    explicit operator bool() const { return Data != nullptr; }
  };
  static constexpr int64_t kDefaultBudget = int64_t{2} << 20;
  // What an outline costs beyond its bytes: its place in the look-up and in
  // the order of use, and the head of the block that holds it.
  static constexpr int64_t kEntryCost = 128;

  // The store the fonts of every document share.
  static TPDFGlyphOutlineCache& Shared();

  explicit TPDFGlyphOutlineCache(int64_t Budget = kDefaultBudget) : budget_(Budget) {}

  // A number no other font has had, to keep outlines under.
  uint64_t NewFont();
  // The outline kept for that glyph, marked as the latest used; empty when
  // none is kept.
  TOutline Find(uint64_t Font, int32_t Glyph);
  // Keeps a copy of the outline, letting the least recently used ones go
  // while the bytes exceed the budget, and gives the copy. An outline larger
  // than the whole budget is given but not kept.
  TOutline Keep(uint64_t Font, int32_t Glyph, const std::vector<uint8_t>& Bytes);
  // Lets every outline of the font go (the font itself is gone).
  void ForgetFont(uint64_t Font);
  // Lets every outline go.
  void Clear();

  int64_t Bytes() const;
  size_t Count() const;
  int64_t Budget() const;
  // A new budget; outlines beyond it go at once.
  void SetBudget(int64_t Budget);

private:
  struct TEntry {
    uint64_t Font;
    int32_t Glyph;
    TOutline Outline;
  };
  static uint64_t KeyOf(uint64_t Font, int32_t Glyph) {
    return Font << 32 ^ static_cast<uint32_t>(Glyph);
  }
  static int64_t CostOf(size_t Size) { return kEntryCost + static_cast<int64_t>(Size); }
  void Trim();
  void EraseLocked(std::list<TEntry>::iterator At);

  mutable std::mutex mutex_;
  int64_t budget_;
  int64_t bytes_ = 0;
  uint64_t nextFont_ = 1;
  // Most recently used first.
  std::list<TEntry> order_;
  std::unordered_map<uint64_t, std::list<TEntry>::iterator> byKey_;
  std::unordered_map<uint64_t, int64_t> countByFont_;
};
