// JBIG2 generic, generic refinement and halftone regions and pattern
// dictionaries.
#include <algorithm>
#include <type_traits>

#include "CorvanPDFLibraryJBIG2.h"

namespace {

// The typical-prediction pseudo-pixel contexts of the generic templates.
constexpr int32_t kGenericSLTP[4] = {0x9B25, 0x0795, 0x00E5, 0x0195};
// The number of contexts of each generic template.
constexpr uint32_t kGenericContexts[4] = {1u << 16, 1u << 13, 1u << 10, 1u << 10};
// Refinement: the context whose only set pixel is the reference pixel at
// the position being decoded.
constexpr int32_t kRefinementSLTP[2] = {0x0020, 0x0008};

inline uint32_t At(const uint8_t* row, int64_t x, int32_t width) {
  return (row && x >= 0 && x < width) ? row[x] : 0;
}

int16_t Entry(const TJBIG2SmallintArray& a, size_t i) { return i < a.size() ? a[i] : 0; }

}  // namespace

// ---------------------------------------------------------------------------
// Generic region decoding

namespace {

// Where the rows being decoded lie: a bitmap holding them all, or one
// keeping only the last Kept rows, each row going to Take once decoded.
struct TGenericRows {
  uint8_t* Base;
  int32_t Width, Height, Kept;
  const TJBIG2RowSink* Sink;
  uint8_t* Row(int32_t y) const { return Base + size_t(y % Kept) * size_t(Width); }
  // Readies row y for decoding: a kept row still holds an older one.
  void Start(int32_t y) const {
    if (Sink) std::fill_n(Row(y), Width, uint8_t{0});
  }
  void Finish(int32_t y) const {
    if (Sink) Sink->Take(y, Row(y));
  }
};

// The shape of generic template T: row y-1 covers x-L1 .. x+R1, row y-2
// covers x-L2 .. x+R2 (templates 0 to 2).
template <int T>
struct TGenericShape {
  static constexpr int kR1[4] = {3, 2, 1, 1}, kBits1[4] = {7, 5, 4, 5};
  static constexpr int kR2[4] = {2, 2, 1, 0}, kBits2[4] = {5, 4, 3, 0};
  static constexpr int r1 = kR1[T], r2 = kR2[T];
  static constexpr uint32_t mask1 = (1u << kBits1[T]) - 1, mask2 = (1u << kBits2[T]) - 1;
  static constexpr bool hasRow2 = T != 3;
  static constexpr int atCount = T == 0 ? 4 : 1;
  // The context bits of the pixels to the left in the row being decoded.
  static constexpr uint32_t kLow = T == 0 || T == 3 ? 15 : T == 1 ? 7 : 3;
  static constexpr uint32_t kContextMask = kGenericContexts[T] - 1;
};

// How every row of a region is decoded, from its adaptive pixels.
struct TGenericColumns {
  // Template 0 with its adaptive pixels at their usual places.
  bool usualAT = false;
  // Every adaptive pixel lies in a row above: the context then depends on
  // the row being decoded through its lowest bits only.
  bool aheadFits = true;
  // Columns whose context needs no bounds checks, given rows that exist:
  // every adaptive pixel and the window pixels entering at x + R1 + 1 and
  // x + R2 + 1 are inside the row.
  int64_t first = 0, last = 0;
};

template <int T>
TGenericColumns GenericColumns(int32_t width, const int32_t (&ax)[4], const int32_t (&ay)[4]) {
  using S = TGenericShape<T>;
  TGenericColumns c;
  c.usualAT = T == 0 && ax[0] == 3 && ay[0] == -1 && ax[1] == -3 && ay[1] == -1 && ax[2] == 2 && ay[2] == -2 &&
              ax[3] == -2 && ay[3] == -2;
  for (int i = 0; i < S::atCount; ++i) c.aheadFits = c.aheadFits && ay[i] < 0;
  c.last = int64_t{width} - S::r1 - 1;
  if (S::hasRow2) c.last = std::min<int64_t>(c.last, int64_t{width} - S::r2 - 1);
  for (int i = 0; i < S::atCount; ++i) {
    c.first = std::max<int64_t>(c.first, -int64_t{ax[i]});
    c.last = std::min<int64_t>(c.last, int64_t{width} - ax[i]);
  }
  return c;
}

// The rows one row's context reads, and the columns of it read without
// bounds checks (fastFrom .. fastTo - 1).
template <int T>
struct TGenericRowSet {
  uint8_t* row0;
  const uint8_t *row1, *row2;
  // The adaptive pixels' rows (nullptr outside the bitmap).
  const uint8_t* atRow[TGenericShape<T>::atCount];
  int32_t fastFrom, fastTo;

  TGenericRowSet(const TGenericRows& bm, int32_t y, const int32_t (&ay)[4], const TGenericColumns& columns) {
    using S = TGenericShape<T>;
    const int32_t width = bm.Width;
    row0 = bm.Row(y);
    row1 = y >= 1 ? bm.Row(y - 1) : nullptr;
    row2 = (S::hasRow2 && y >= 2) ? bm.Row(y - 2) : nullptr;
    bool rowsInside = row1 && (!S::hasRow2 || row2);
    for (int i = 0; i < S::atCount; ++i) {
      const int64_t yy = int64_t{y} + ay[i];
      atRow[i] = yy >= 0 && yy < bm.Height ? bm.Row(int32_t(yy)) : nullptr;
      rowsInside = rowsInside && atRow[i];
    }
    fastFrom = rowsInside ? int32_t(std::min<int64_t>(columns.first, width)) : width;
    fastTo = rowsInside ? int32_t(std::clamp<int64_t>(columns.last, fastFrom, width)) : width;
  }
};

// Decodes row y of a region with template T into rows.row0.
template <int T>
void DecodeGenericRow(const TGenericRows& bm, TArithmeticDecoder& ad, const int32_t (&ax)[4],
                      const TGenericColumns& columns, const TGenericRowSet<T>& rows, const TJBIG2Bitmap* skip,
                      int32_t y) {
  using S = TGenericShape<T>;
  constexpr int r1 = S::r1, r2 = S::r2;
  constexpr uint32_t mask1 = S::mask1, mask2 = S::mask2, kLow = S::kLow, kMask = S::kContextMask;
  constexpr bool hasRow2 = S::hasRow2;
  const int32_t width = bm.Width;
  uint8_t* const row0 = rows.row0;
  const uint8_t* const row1 = rows.row1;
  const uint8_t* const row2 = rows.row2;
  const uint8_t* const* const atRow = rows.atRow;
  const int32_t fastFrom = rows.fastFrom, fastTo = rows.fastTo;

  // The statistics hold every context of the template (checked by
  // ReadBitmap), and the decoder's registers stay in a and c over the row.
  int32_t* table = ad.GenericRegionStats->Table.data();
  int64_t a = ad.A, c = ad.C;
  uint32_t w1 = 0, w2 = 0, w0 = 0;
  for (int k = 0; k <= r1; ++k) w1 = (w1 << 1) | At(row1, k, width);
  if (hasRow2)
    for (int k = 0; k <= r2; ++k) w2 = (w2 << 1) | At(row2, k, width);

  // The context's pixels of the rows above and the adaptive pixels, for
  // pixel x with the windows where they are for it; the pixels to its left
  // in its own row are the context's lowest bits, (w0 & kLow). Checked
  // reads every pixel with bounds checks, UsualAT takes template 0's
  // adaptive pixels from the windows. Always inlined: a call would keep
  // the windows and registers in memory.
  auto above = [&](int32_t x, auto checked, auto usual) __attribute__((always_inline)) -> uint32_t {
    constexpr bool Checked = decltype(checked)::value, UsualAT = decltype(usual)::value;
    auto at = [&](int i) -> uint32_t {
      return Checked ? At(atRow[i], int64_t{x} + ax[i], width) : uint32_t{atRow[i][x + ax[i]]};
    };
    if constexpr (UsualAT)
      return (w1 << 4) | (w2 << 11);
    else if constexpr (T == 0)
      return (at(0) << 4) | (((w1 >> 1) & 31) << 5) | (at(1) << 10) | (at(2) << 11) | (((w2 >> 1) & 7) << 12) |
             (at(3) << 15);
    else if constexpr (T == 1)
      return (at(0) << 3) | (w1 << 4) | (w2 << 9);
    else if constexpr (T == 2)
      return (at(0) << 2) | (w1 << 3) | (w2 << 7);
    else
      return (at(0) << 4) | (w1 << 5);
  };
  // Moves the windows of the rows above on from pixel x to pixel x + 1.
  auto slide = [&](int32_t x, auto checked) __attribute__((always_inline)) {
    if constexpr (decltype(checked)::value) {
      w1 = ((w1 << 1) | At(row1, int64_t{x} + r1 + 1, width)) & mask1;
      if (hasRow2) w2 = ((w2 << 1) | At(row2, int64_t{x} + r2 + 1, width)) & mask2;
    } else {
      w1 = ((w1 << 1) | row1[x + r1 + 1]) & mask1;
      if (hasRow2) w2 = ((w2 << 1) | row2[x + r2 + 1]) & mask2;
    }
  };
  // One pixel, its context read whole; Skipping leaves the pixels of the
  // skip bitmap undecoded.
  auto pixel = [&](int32_t x, auto checked, auto usual, auto skipping) __attribute__((always_inline)) {
    uint32_t pix = 0;
    if (!(decltype(skipping)::value && skip->GetPixel(x, y))) {
      const uint32_t ctx = (w0 & kLow) | above(x, checked, usual);
      pix = uint32_t(ad.DecodeBit(table[ctx & kMask], a, c));
      row0[x] = uint8_t(pix);
    }
    w0 = (w0 << 1) | pix;
    slide(x, checked);
  };
  // One pixel, when every context pixel but those to its left in its row
  // lies in the rows above: the entries of the next pixel's two possible
  // contexts (its left neighbour, this pixel, 0 or 1) are read before
  // this pixel is decided, so that deciding it only picks one of them.
  // A decision that changes an entry reads them again. Checked is for
  // pixel x, next for pixel x + 1.
  uint32_t base = 0;
  int32_t entry0 = 0, entry1 = 0;
  auto ahead = [&](int32_t x, auto checked, auto next, auto usual) __attribute__((always_inline)) {
    const uint32_t left = w0 & 1, ctx = base | left;
    const int32_t entry = left ? entry1 : entry0;
    slide(x, checked);
    const uint32_t nextBase = (((w0 << 1) & kLow) | above(x + 1, next, usual)) & kMask;
    int32_t next0 = table[nextBase], next1 = table[nextBase | 1];
    uint32_t pix;
    const int64_t rest = a - JBIG2EntryQe(entry);
    if ((rest & 0x80000000) && c < rest) {
      a = rest;
      pix = uint32_t(entry & 1);
    } else {
      pix = uint32_t(ad.DecodeBit(table[ctx], a, c));
      next0 = table[nextBase];
      next1 = table[nextBase | 1];
    }
    row0[x] = uint8_t(pix);
    w0 = (w0 << 1) | pix;
    base = nextBase;
    entry0 = next0;
    entry1 = next1;
  };
  auto pixels = [&](auto usual, auto skipping) {
    int32_t x = 0;
    for (; x < fastFrom; ++x) pixel(x, std::true_type{}, usual, skipping);
    for (; x < fastTo; ++x) pixel(x, std::false_type{}, usual, skipping);
    for (; x < width; ++x) pixel(x, std::true_type{}, usual, skipping);
  };
  auto pixelsAhead = [&](auto usual) {
    constexpr std::true_type checked;
    constexpr std::false_type unchecked;
    base = above(0, checked, usual) & kMask;
    entry0 = table[base];
    entry1 = table[base | 1];
    int32_t x = 0;
    for (; x < std::min(fastFrom, fastTo - 1); ++x) ahead(x, checked, checked, usual);
    for (; x < fastTo - 1; ++x) ahead(x, unchecked, unchecked, usual);
    for (; x < width; ++x) ahead(x, checked, checked, usual);
  };
  if (skip)
    pixels(std::false_type{}, std::true_type{});
  else if (!columns.aheadFits)
    pixels(std::false_type{}, std::false_type{});
  else if (columns.usualAT)
    pixelsAhead(std::bool_constant<T == 0>{});
  else
    pixelsAhead(std::false_type{});
  ad.A = a;
  ad.C = c;
}

// Typical prediction: whether row y is decoded as a copy of the row above
// it (of 0s for the first row), made so; ltp carries the flag from row to
// row.
bool CopiedTypicalRow(const TGenericRows& bm, TArithmeticDecoder& ad, int32_t sltp, int32_t y, int& ltp) {
  ltp ^= ad.DecodeBit(*ad.GenericRegionStats, sltp);
  if (!ltp) return false;
  if (y >= 1) std::copy_n(bm.Row(y - 1), bm.Width, bm.Row(y));
  else std::fill_n(bm.Row(y), bm.Width, uint8_t{0});
  bm.Finish(y);
  return true;
}

// Generic region decoding with template T (0 to 3), row by row. The pixels
// of the context come from three sliding windows over the row being decoded
// and the two rows above it, and from the adaptive-template pixels. Where
// every pixel of the context lies inside the bitmap (all rows but the first
// ones, all columns but a few at each end), they are read without bounds
// checks; elsewhere every read is checked and gives 0 outside the bitmap.
//
// Template 0's windows are one pixel wider on each side than its fixed
// pixels (x-3 .. x+3 of row y-1, x-2 .. x+2 of row y-2): with the adaptive
// pixels at their usual places, (3,-1), (-3,-1), (2,-2) and (-2,-2), they
// are the windows' end pixels and the context is the three windows side by
// side, read without gathering any pixel one by one.
template <int T>
void DecodeGenericRegion(const TGenericRows& bm, TArithmeticDecoder& ad, const int32_t (&ax)[4],
                         const int32_t (&ay)[4], const TJBIG2Bitmap* skip, bool tpgdon) {
  const TGenericColumns columns = GenericColumns<T>(bm.Width, ax, ay);
  int ltp = 0;
  for (int32_t y = 0; y < bm.Height; ++y) {
    // Data used up long ago: the rest of the region would be made of fill
    // bytes, so it stays as it is (rows of 0).
    if (ad.Exhausted()) {
      for (; bm.Sink && y < bm.Height; ++y) {
        bm.Start(y);
        bm.Finish(y);
      }
      break;
    }
    bm.Start(y);
    if (tpgdon && CopiedTypicalRow(bm, ad, kGenericSLTP[T], y, ltp)) continue;
    DecodeGenericRow<T>(bm, ad, ax, columns, TGenericRowSet<T>(bm, y, ay, columns), skip, y);
    bm.Finish(y);
  }
}

}  // namespace

void TJBIG2Bitmap::ReadBitmap(bool useMMR, int32_t templ, int64_t mmrDataLength, const TJBIG2SmallintArray& aty,
                              const TJBIG2SmallintArray& atx, const TJBIG2Bitmap* skip, bool useSkip, bool tpgdon,
                              const TJBIG2RowSink* sink) {
  // An empty bitmap has nothing to decode, however many rows it claims.
  if (Width <= 0 || Height <= 0) return;
  // Only arithmetic decoding of rows above and on the row being decoded
  // goes through a bitmap of the last rows.
  if (sink) {
    const int32_t back = GenericRowsBack(templ, aty);
    if (useMMR || Packed || back < 0 || sink->Rows < Height || (Height < sink->Rows && Height <= back))
      throw EJBIG2Error("JBIG2 region rows cannot be kept this way");
  }
  if (useMMR) {
    ReadMMR(mmrDataLength);
    return;
  }
  templ &= 3;
  TArithmeticDecoderStats& stats = *ArithmeticDecoder->GenericRegionStats;
  if (stats.Table.size() < kGenericContexts[templ])
    throw EJBIG2Error("JBIG2 generic statistics not set up");
  int32_t ax[4], ay[4];
  for (size_t i = 0; i < 4; ++i) {
    ax[i] = Entry(atx, i);
    ay[i] = Entry(aty, i);
  }
  const TJBIG2Bitmap* skipMap = useSkip ? skip : nullptr;
  const TGenericRows rows{Pixels.data(), Width, sink ? sink->Rows : Height, Height, sink};
  TArithmeticDecoder& ad = *ArithmeticDecoder;
  switch (templ) {
    case 0: DecodeGenericRegion<0>(rows, ad, ax, ay, skipMap, tpgdon); break;
    case 1: DecodeGenericRegion<1>(rows, ad, ax, ay, skipMap, tpgdon); break;
    case 2: DecodeGenericRegion<2>(rows, ad, ax, ay, skipMap, tpgdon); break;
    default: DecodeGenericRegion<3>(rows, ad, ax, ay, skipMap, tpgdon); break;
  }
}

int32_t GenericRowsBack(int32_t templ, const TJBIG2SmallintArray& aty) {
  int32_t back = 2;
  for (size_t i = 0; i < ((templ & 3) == 0 ? 4u : 1u); ++i) {
    const int32_t dy = Entry(aty, i);
    if (dy > 0) return -1;
    back = std::max(back, -dy);
  }
  return back;
}

// Two-dimensional (T.6) rows against the changing elements of the row above.
void TJBIG2Bitmap::ReadMMR(int64_t mmrDataLength) {
  TMMRDecoder& mmr = *MMRDecoder;
  mmr.Reset();
  const int32_t w = Width;
  std::vector<int32_t> ref{w, w, w}, cur;
  static constexpr int kVertical[9] = {0, 0, 0, 1, -1, 2, -2, 3, -3};
  for (int32_t y = 0; y < Height; ++y) {
    cur.clear();
    int64_t a0 = -1;
    int color = 0;
    size_t bi = 0;
    while (a0 < w) {
      const int code = mmr.Get2DCode();
      // b1: the first changing element of the row above to the right of a0
      // whose colour is the opposite of a0's; b2 the one after it.
      while (bi > 0 && ref[bi - 1] > a0) --bi;
      while (bi + 3 < ref.size() && ref[bi] <= a0) ++bi;
      size_t j = bi;
      if ((j & 1) != size_t(color)) ++j;
      const int64_t b1 = j < ref.size() ? ref[j] : w;
      const int64_t b2 = j + 1 < ref.size() ? ref[j + 1] : w;
      if (code == 0) {
        a0 = b2;
      } else if (code == 1) {
        int64_t run1 = 0, run2 = 0, c;
        do {
          c = color ? mmr.GetBlackCode() : mmr.GetWhiteCode();
          run1 = std::min<int64_t>(run1 + c, w);
        } while (c >= 64);
        do {
          c = color ? mmr.GetWhiteCode() : mmr.GetBlackCode();
          run2 = std::min<int64_t>(run2 + c, w);
        } while (c >= 64);
        const int64_t a1 = std::min<int64_t>(std::max<int64_t>(a0, 0) + run1, w);
        const int64_t a2 = std::min<int64_t>(a1 + run2, w);
        cur.push_back(int32_t(a1));
        cur.push_back(int32_t(a2));
        a0 = a2;
      } else {
        int64_t a1 = b1 + kVertical[code];
        a1 = std::clamp<int64_t>(a1, std::max<int64_t>(a0, 0), w);
        cur.push_back(int32_t(a1));
        a0 = a1;
        color ^= 1;
      }
      if (mmr.Reader->Overrun && mmr.BufferLength <= 0) break;
    }
    uint8_t* row = Row(y);
    for (size_t k = 0; k < cur.size(); k += 2) {
      const int32_t from = cur[k], to = k + 1 < cur.size() ? cur[k + 1] : w;
      for (int32_t x = std::max(from, 0); x < std::min(to, w); ++x) row[x] = 1;
    }
    ref = cur;
    ref.push_back(w);
    ref.push_back(w);
    ref.push_back(w);
  }
  if (mmrDataLength >= 0)
    mmr.SkipTo(mmrDataLength);
  else
    mmr.Get24Bits();
}

// ---------------------------------------------------------------------------
// Generic refinement region decoding

void TJBIG2Bitmap::ReadGenericRefinementRegion(int32_t templ, bool tpgron, const TJBIG2SmallintArray& aty,
                                               const TJBIG2SmallintArray& atx, int64_t referenceDY,
                                               int64_t referenceDX, const TJBIG2Bitmap& reference) {
  if (Width <= 0 || Height <= 0) return;
  templ &= 1;
  TArithmeticDecoder& ad = *ArithmeticDecoder;
  TArithmeticDecoderStats& stats = *ad.RefinementRegionStats;
  if (stats.ContextSize < (templ == 0 ? 1 << 13 : 1 << 10))
    throw EJBIG2Error("JBIG2 refinement statistics not set up");
  const int64_t ax0 = Entry(atx, 0), ay0 = Entry(aty, 0), ax1 = Entry(atx, 1), ay1 = Entry(aty, 1);
  const TJBIG2Bitmap& r = reference;
  int ltp = 0;
  for (int32_t y = 0; y < Height; ++y) {
    if (tpgron) ltp ^= ad.DecodeBit(stats, kRefinementSLTP[templ]);
    const int64_t ry = y - referenceDY;
    for (int32_t x = 0; x < Width; ++x) {
      const int64_t rx = x - referenceDX;
      if (ltp) {
        const uint32_t c = r.GetPixel(rx, ry);
        bool same = true;
        for (int dy = -1; dy <= 1 && same; ++dy)
          for (int dx = -1; dx <= 1 && same; ++dx) same = r.GetPixel(rx + dx, ry + dy) == c;
        if (same) {
          Row(y)[x] = uint8_t(c);
          continue;
        }
      }
      uint32_t ctx;
      if (templ == 0) {
        ctx = GetPixel(x, int64_t(y) - 1);
        ctx = (ctx << 1) | GetPixel(int64_t(x) + 1, int64_t(y) - 1);
        ctx = (ctx << 1) | GetPixel(int64_t(x) - 1, y);
        ctx = (ctx << 1) | GetPixel(x + ax0, y + ay0);
        ctx = (ctx << 1) | r.GetPixel(rx, ry - 1);
        ctx = (ctx << 1) | r.GetPixel(rx + 1, ry - 1);
        ctx = (ctx << 1) | r.GetPixel(rx - 1, ry);
        ctx = (ctx << 1) | r.GetPixel(rx, ry);
        ctx = (ctx << 1) | r.GetPixel(rx + 1, ry);
        ctx = (ctx << 1) | r.GetPixel(rx - 1, ry + 1);
        ctx = (ctx << 1) | r.GetPixel(rx, ry + 1);
        ctx = (ctx << 1) | r.GetPixel(rx + 1, ry + 1);
        ctx = (ctx << 1) | r.GetPixel(rx + ax1, ry + ay1);
      } else {
        ctx = GetPixel(int64_t(x) - 1, int64_t(y) - 1);
        ctx = (ctx << 1) | GetPixel(x, int64_t(y) - 1);
        ctx = (ctx << 1) | GetPixel(int64_t(x) + 1, int64_t(y) - 1);
        ctx = (ctx << 1) | GetPixel(int64_t(x) - 1, y);
        ctx = (ctx << 1) | r.GetPixel(rx, ry - 1);
        ctx = (ctx << 1) | r.GetPixel(rx - 1, ry);
        ctx = (ctx << 1) | r.GetPixel(rx, ry);
        ctx = (ctx << 1) | r.GetPixel(rx + 1, ry);
        ctx = (ctx << 1) | r.GetPixel(rx, ry + 1);
        ctx = (ctx << 1) | r.GetPixel(rx + 1, ry + 1);
      }
      Row(y)[x] = uint8_t(ad.DecodeBit(stats, ctx));
    }
  }
}

// ---------------------------------------------------------------------------
// Generic region segment

void TGenericRegionSegment::ReadSegment() {
  TRegionSegment::ReadSegment();
  TJBIG2StreamDecoder& s = *StreamDecoder;
  TStreamReader& r = *s.Reader;
  GenericRegionFlags.SetValue(s.ReadByte());
  const bool mmr = GenericRegionFlags.GetFlagValue("MMR") != 0;
  const int32_t templ = GenericRegionFlags.GetFlagValue("GB_TEMPLATE");
  const bool tpgdon = GenericRegionFlags.GetFlagValue("TPGDON") != 0;
  TJBIG2SmallintArray atx(4, 0), aty(4, 0);
  if (!mmr) {
    for (size_t i = 0; i < (templ == 0 ? 4u : 1u); ++i) {
      atx[i] = ReadATValue();
      aty[i] = ReadATValue();
    }
  }
  int64_t mmrLength = SegmentHeader->DataLength - 18;
  int64_t scanStart = 0;
  bool heightGuessed = false;
  if (SegmentHeader->DataLength < 0) {
    // The data ends with an end sequence and a row count; the row count is
    // the region's real height.
    LengthScanned = true;
    scanStart = r.Position();
    const TJBIG2ByteArray& d = r.Bytes();
    const uint8_t e0 = mmr ? 0x00 : 0xFF, e1 = mmr ? 0x00 : 0xAC;
    int64_t end = -1;
    for (int64_t i = scanStart; i + 1 < int64_t(d.size()); ++i)
      if (d[size_t(i)] == e0 && d[size_t(i + 1)] == e1) {
        end = i;
        break;
      }
    if (end < 0) {
      mmrLength = int64_t(d.size()) - scanStart;
    } else {
      mmrLength = end - scanStart;
      if (end + 6 <= int64_t(d.size())) {
        const uint32_t rows = (uint32_t(d[size_t(end + 2)]) << 24) | (uint32_t(d[size_t(end + 3)]) << 16) |
                              (uint32_t(d[size_t(end + 4)]) << 8) | d[size_t(end + 5)];
        if (rows < RegionHeight) RegionHeight = rows;
      }
    }
    // Data that ends without its row count leaves a height of "not given":
    // the region then reaches to the bottom of the page or, on a page whose
    // height is not given either, over one stripe at most.
    if (RegionHeight == 0xFFFFFFFFu) {
      heightGuessed = true;
      if (const TPageInformationSegment* page = s.FindPageInformation(SegmentHeader->PageAssociation)) {
        const int64_t bottom = page->HeightUnknown() ? int64_t(RegionY) + (page->PageStriping & 0x7FFF)
                                                     : int64_t(page->PageHeight);
        RegionHeight = uint32_t(std::clamp<int64_t>(bottom - int64_t(RegionY), 0, 0x7FFFFFFF));
      }
    }
  }
  CheckRegionSize();
  if (!mmr) {
    ArithmeticDecoder->ResetGenericStats(templ, nullptr);
    ArithmeticDecoder->Start();
  }
  // A region drawn on the page at once goes there row by row, only the
  // rows its context reads kept, never held whole.
  const int32_t back = GenericRowsBack(templ, aty);
  const bool rowByRow = Immediate && !mmr && back >= 0 && RegionWidth > 0 && RegionHeight > 0;
  const int64_t keptRows = rowByRow ? std::min<int64_t>(RegionHeight, back + 1) : RegionHeight;
  TJBIG2Bitmap* bitmap =
      s.BitmapFactory->CreateBitmap(RegionWidth, keptRows, ArithmeticDecoder, HuffmanDecoder, MMRDecoder);
  // The rows decoded but not held cost the page's budget all the same.
  if (rowByRow) s.BitmapFactory->Spend(int64_t(RegionWidth) * (int64_t(RegionHeight) - keptRows));
  if (heightGuessed) ArithmeticDecoder->SetFillLimit(2);
  if (rowByRow) {
    TPageInformationSegment& page = Page();
    GrowPage(page, int64_t(RegionY) + RegionHeight);
    const int64_t x = int32_t(RegionX), y = int32_t(RegionY);
    const int op = RegionFlags.GetFlagValue("EXTERNAL_COMBINATION_OPERATOR");
    const TJBIG2RowSink sink{int32_t(RegionHeight), [&](int32_t row, const uint8_t* pixels) {
                               page.PageBitmap->CombineRow(pixels, RegionWidth, x, y + row, op);
                             }};
    bitmap->ReadBitmap(mmr, templ, mmrLength, aty, atx, nullptr, false, tpgdon, &sink);
  } else {
    bitmap->ReadBitmap(mmr, templ, mmrLength, aty, atx, nullptr, false, tpgdon);
  }
  ArithmeticDecoder->ResetFillLimit();
  if (LengthScanned) {
    r.SetPosition(std::min<int64_t>(scanStart + mmrLength + 6, r.Size()));
    r.Overrun = false;
  }
  if (!rowByRow) Deliver(bitmap);
}

// ---------------------------------------------------------------------------
// Generic refinement region segment

void TRefinementRegionSegment::ReadSegment() {
  TRegionSegment::ReadSegment();
  TJBIG2StreamDecoder& s = *StreamDecoder;
  RefinementRegionFlags.SetValue(s.ReadByte());
  const int32_t templ = RefinementRegionFlags.GetFlagValue("GR_TEMPLATE");
  const bool tpgron = RefinementRegionFlags.GetFlagValue("TPGDON") != 0;
  TJBIG2SmallintArray atx(2, 0), aty(2, 0);
  if (templ == 0) {
    for (size_t i = 0; i < 2; ++i) {
      atx[i] = ReadATValue();
      aty[i] = ReadATValue();
    }
  }
  ReferredCount = SegmentHeader->ReferredToSegmentCount;
  ReferredSegments = SegmentHeader->ReferredToSegments;
  CheckRegionSize();
  const TJBIG2Bitmap* reference = nullptr;
  if (Immediate || ReferredCount == 0) {
    TPageInformationSegment& page = Page();
    GrowPage(page, int64_t(RegionY) + RegionHeight);
    if (ReferredCount == 0)
      reference = page.PageBitmap->Extract(int32_t(RegionX), int32_t(RegionY), int32_t(RegionWidth),
                                           int32_t(RegionHeight));
  }
  if (ReferredCount == 1) {
    reference = s.FindIntermediateBitmap(ReferredSegments[0]);
    if (!reference) throw EJBIG2Error("JBIG2 refinement reference is missing");
  }
  if (!reference) return;
  ArithmeticDecoder->ResetRefinementStats(templ, nullptr);
  ArithmeticDecoder->Start();
  TJBIG2Bitmap* bitmap =
      s.BitmapFactory->CreateBitmap(RegionWidth, RegionHeight, ArithmeticDecoder, HuffmanDecoder, MMRDecoder);
  bitmap->ReadGenericRefinementRegion(templ, tpgron, aty, atx, 0, 0, *reference);
  Deliver(bitmap);
}

// ---------------------------------------------------------------------------
// Pattern dictionary

void TPatternDictionarySegment::ReadSegment() {
  TJBIG2StreamDecoder& s = *StreamDecoder;
  PatternDictionaryFlags.SetValue(s.ReadByte());
  PatternWidth = s.ReadByte();
  PatternHeight = s.ReadByte();
  GrayMax = s.ReadUInt32();
  if (s.Reader->Overrun) return;
  if (PatternWidth == 0 || PatternHeight == 0) throw EJBIG2Error("JBIG2 pattern dictionary with empty patterns");
  PatternCount = int64_t(GrayMax) + 1;
  const bool mmr = PatternDictionaryFlags.GetFlagValue("HD_MMR") != 0;
  const int32_t templ = PatternDictionaryFlags.GetFlagValue("HD_TEMPLATE");
  const int64_t collectiveWidth = PatternCount * PatternWidth;
  s.BitmapFactory->CheckSize(collectiveWidth, int64_t(PatternHeight) * 2);  // the collective bitmap and the patterns
  if (!mmr) {
    ArithmeticDecoder->ResetGenericStats(templ, nullptr);
    ArithmeticDecoder->Start();
  }
  TJBIG2Bitmap* collective =
      s.BitmapFactory->CreateBitmap(collectiveWidth, PatternHeight, ArithmeticDecoder, HuffmanDecoder, MMRDecoder);
  const TJBIG2SmallintArray atx{int16_t(-PatternWidth), -3, 2, -2}, aty{0, -1, -2, -2};
  collective->ReadBitmap(mmr, templ, SegmentHeader->DataLength - 7, aty, atx, nullptr, false, false);
  Bitmaps.clear();
  Bitmaps.reserve(size_t(PatternCount));
  for (int64_t i = 0; i < PatternCount; ++i)
    Bitmaps.push_back(collective->Extract(int32_t(i * PatternWidth), 0, PatternWidth, PatternHeight));
}

// ---------------------------------------------------------------------------
// Halftone region

void THalftoneRegionSegment::ReadSegment() {
  TRegionSegment::ReadSegment();
  TJBIG2StreamDecoder& s = *StreamDecoder;
  HalftoneRegionFlags.SetValue(s.ReadByte());
  const int64_t hgw = s.ReadUInt32(), hgh = s.ReadUInt32();
  const int64_t hgx = int32_t(s.ReadUInt32()), hgy = int32_t(s.ReadUInt32());
  const int64_t hrx = s.ReadUInt16(), hry = s.ReadUInt16();
  if (s.Reader->Overrun) return;

  const TSegmentHeader& h = *SegmentHeader;
  TSegment* first = h.ReferredToSegments.empty() ? nullptr : s.FindSegment(uint32_t(h.ReferredToSegments[0]));
  if (!first || first->SegmentHeader->SegmentType != 16)
    throw EJBIG2Error("JBIG2 halftone region without pattern dictionary");
  const TJBIG2BitmapArray& patterns = static_cast<TPatternDictionarySegment*>(first)->Bitmaps;
  if (patterns.empty()) throw EJBIG2Error("JBIG2 halftone region without patterns");
  const int64_t hpw = patterns[0]->Width, hph = patterns[0]->Height;
  int hbpp = 0;
  while ((int64_t(1) << hbpp) < int64_t(patterns.size())) ++hbpp;

  const bool mmr = HalftoneRegionFlags.GetFlagValue("H_MMR") != 0;
  const int32_t templ = HalftoneRegionFlags.GetFlagValue("H_TEMPLATE");
  const bool enableSkip = HalftoneRegionFlags.GetFlagValue("H_ENABLE_SKIP") != 0;
  const int combOp = HalftoneRegionFlags.GetFlagValue("H_COMB_OP");
  CheckRegionSize();
  // The skip bitmap, one gray-scale plane and the values: three grids.
  s.BitmapFactory->CheckSize(hgw, hgh * 6);
  TJBIG2BitmapFactory& f = *s.BitmapFactory;
  f.Spend(hgw * hgh * hbpp);
  if (!mmr) {
    ArithmeticDecoder->ResetGenericStats(templ, nullptr);
    ArithmeticDecoder->Start();
  }
  TJBIG2Bitmap* region = f.CreateBitmap(RegionWidth, RegionHeight, ArithmeticDecoder, HuffmanDecoder, MMRDecoder);
  if (HalftoneRegionFlags.GetFlagValue("H_DEF_PIXEL")) region->Clear(1);  // new: zeros already

  auto cellX = [&](int64_t m, int64_t n) { return hgx + m * hry + n * hrx; };
  auto cellY = [&](int64_t m, int64_t n) { return hgy + m * hrx - n * hry; };
  TJBIG2Bitmap* skip = nullptr;
  if (enableSkip) {
    skip = f.CreateBitmap(hgw, hgh, ArithmeticDecoder, HuffmanDecoder, MMRDecoder);
    for (int64_t m = 0; m < hgh; ++m)
      for (int64_t n = 0; n < hgw; ++n) {
        const int64_t x = cellX(m, n) >> 8, y = cellY(m, n) >> 8;
        if (x + hpw <= 0 || x >= int64_t(RegionWidth) || y + hph <= 0 || y >= int64_t(RegionHeight))
          skip->Row(int32_t(m))[n] = 1;
      }
  }

  std::vector<uint32_t> values(size_t(hgw * hgh), 0);
  TJBIG2Bitmap* plane = f.CreateBitmap(hgw, hgh, ArithmeticDecoder, HuffmanDecoder, MMRDecoder);
  const TJBIG2SmallintArray atx{int16_t(templ <= 1 ? 3 : 2), -3, 2, -2}, aty{-1, -1, -2, -2};
  for (int j = hbpp - 1; j >= 0; --j) {
    plane->Clear(0);
    plane->ReadBitmap(mmr, templ, -1, aty, atx, skip, enableSkip, false);
    const uint8_t* p = plane->Pixels.data();
    for (size_t i = 0; i < values.size(); ++i) values[i] = (values[i] << 1) | (p[i] ^ (values[i] & 1));
  }

  for (int64_t m = 0; m < hgh; ++m)
    for (int64_t n = 0; n < hgw; ++n) {
      if (skip && skip->Row(int32_t(m))[n]) continue;
      const uint32_t v = values[size_t(m * hgw + n)];
      if (v >= patterns.size()) continue;
      const int64_t x = cellX(m, n) >> 8, y = cellY(m, n) >> 8;
      const int64_t w = std::min<int64_t>(x + hpw, RegionWidth) - std::max<int64_t>(x, 0);
      const int64_t hh = std::min<int64_t>(y + hph, RegionHeight) - std::max<int64_t>(y, 0);
      f.Spend(1 + (w > 0 && hh > 0 ? w * hh : 0));
      region->Combine(*patterns[v], x, y, combOp);
    }
  Deliver(region);
}
