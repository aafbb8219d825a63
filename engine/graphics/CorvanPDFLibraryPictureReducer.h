// The picture reducer: a picture made smaller by a whole factor, each pixel
// the mean of the square of Factor x Factor pixels it stands for (fewer at
// the right and bottom edges). Rows come one at a time, in order, as pixels
// of three or four bytes, as grey levels or as bits standing for two
// colours; a row repeating the one before costs no more than a count.
//
// A mean is rounded to the nearest level, a half up: (sum + count / 2) /
// count for each of blue, green and red, count being the pixels the square
// holds.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

class TBitmap;
struct TRGBQuad;

// A side of Size samples made smaller by Factor (rounded up).
inline int32_t ReducedSide(int32_t Size, int32_t Factor) {
  return Factor <= 1 ? Size : static_cast<int32_t>((int64_t{Size} + Factor - 1) / Factor);
}

// Sums rows of pixels over squares of Factor x Factor and gives each
// square's mean, a band of up to Factor rows at a time. The last row added
// is kept apart until another row comes or the squares are given, so that a
// row repeating it only counts once more. A row of pixels that does not
// repeat is then summed column by column, each byte onto a sum of its own
// (one run of additions), and a square's columns are summed once, when its
// means are written; a row that repeats is summed square by square, once
// however often it repeats. A row of bits only has the ones of each square
// counted, once however often it repeats; the counts become sums of colours
// once a band.
class TBoxReducer {
public:
  TBoxReducer(int32_t width, int32_t factor);
  // A row of pixels of step bytes: blue, green and red (step 3, or 4 with a
  // fourth byte that counts for nothing), or a grey level standing for all
  // three (step 1).
  void Add(const uint8_t* in, int32_t step);
  // A row as Add takes it that will not be repeated: summed column by
  // column at once rather than kept (AddAgain repeats only a row given by
  // Add or AddBits).
  void AddOnce(const uint8_t* in, int32_t step);
  // A row of bits, most significant first: 0 stands for the colour zero and
  // 1 for the colour one (blue, green, red), as if each pixel were given.
  void AddBits(const uint8_t* bits, const uint8_t zero[3], const uint8_t one[3]);
  // The last row added, once more.
  void AddAgain() { Counted(); }
  // Writes the means of the rows added since the last call: width pixels
  // of blue, green and red (no more than the reduced width).
  void Emit(uint8_t* out, int32_t width);

private:
  void Counted() {
    ++repeats_;
    ++rows_;
  }
  void Fold();
  // Columns for rows of pixels of step bytes (those of another step
  // collapsed first).
  void ColumnsFor(int32_t step);
  void AddColumns(const uint8_t* in);
  void Collapse();
  void SumSquares(const uint8_t* row, uint32_t* sums) const;
  void SumSquares(const uint16_t* row, uint32_t* sums) const;
  // Adds the ones counted for rows of bits to the sums in their colours.
  void SpendOnes();
  // Writes the means of a band of rows of bits alone in one pair of colours
  // straight from their ones; false for any other band.
  bool EmitBitsAlone(uint8_t* out, int32_t width);

  int32_t width_, factor_;
  int32_t rows_ = 0;
  uint32_t repeats_ = 0;  // times the last row counts that the sums lack
  std::vector<uint32_t> sums_;
  std::vector<uint32_t> last_;  // the last row's sums square by square
  int32_t step_ = 0;            // the bytes a pixel of the rows of pixels (0: none yet)
  // Each byte's sum over the rows summed column by column since the squares
  // last took them (no more than 257 rows of 255: sixteen bits hold it).
  std::vector<uint16_t> columns_;
  uint32_t columnRows_ = 0;
  bool columnsUsed_ = false;
  std::vector<uint8_t> lastRow_;
  bool lastIsRow_ = false;    // the last row was of pixels (in lastRow_)
  bool lastSquared_ = false;  // last_ holds the last row's sums
  bool lastIsBits_ = false;   // the last row was of bits (its ones in lastOnes_)
  std::vector<uint32_t> lastOnes_;  // the last row of bits' ones square by square
  std::vector<uint32_t> ones_;      // the ones of bitRows_ rows of bits square by square
  uint32_t bitRows_ = 0;
  uint8_t bitZero_[3] = {}, bitOne_[3] = {};  // the colours of those rows' 0 and 1
  std::vector<uint8_t> means_;
  uint32_t meansCount_ = 0;  // the pixels per square means_ is for
  bool sumsUsed_ = false;    // sums_ took something since the last Emit
  // Blue, green and red of a whole square of bits for each count of ones,
  // for squares of bitMeansCount_ pixels in the colours bitMeansZero_ and
  // bitMeansOne_.
  std::vector<uint8_t> bitMeans_;
  uint32_t bitMeansCount_ = 0;
  uint8_t bitMeansZero_[3] = {}, bitMeansOne_[3] = {};
};

// A picture of width x height made smaller by factor, as a 24-bit picture
// of box means, built from rows handed over one at a time, in order: rows
// of pixels, or of bits standing for two colours, which are never widened
// to pixels. Rows beyond the height are ignored; rows never given stay
// black. With grey set the picture is one of 8-bit grey levels (of the
// 256 greys' palette), each pixel its box's mean blue: for rows whose
// colours are all greys, a third of the memory for the same pixels.
class TPictureReducer {
public:
  TPictureReducer(int32_t width, int32_t height, int32_t factor, bool grey = false);
  ~TPictureReducer();
  // Blue, green and red.
  void AddRow(const uint8_t* row);
  // Blue, green, red and a fourth byte that counts for nothing.
  void AddWideRow(const uint8_t* row);
  // Bits most significant first, 0 standing for zero and 1 for one.
  void AddBitRow(const uint8_t* bits, const TRGBQuad& zero, const TRGBQuad& one);
  // Grey levels, one byte a pixel.
  void AddGreyRow(const uint8_t* row);
  // The row before once more (nothing before the first row).
  void RepeatRow();
  // The first bytes of row, when they are those of the row before (kept in
  // last), as a repeat of it; else copied into last and added by add(last).
  template <class TAdd>
  void AddOrRepeat(uint8_t* last, const uint8_t* row, size_t bytes, TAdd add) {
    if (row_ > 0 && std::memcmp(last, row, bytes) == 0) {
      RepeatRow();
      return;
    }
    std::memcpy(last, row, bytes);
    add(last);
  }
  // The picture (once; the reducer is spent).
  TBitmap Take();

private:
  void Added();

  int32_t height_, factor_;
  int32_t row_ = 0;
  std::unique_ptr<TBoxReducer> reducer_;
  std::unique_ptr<TBitmap> picture_;
  std::vector<uint8_t> means_;  // a grey picture's row of means, blue, green and red
};

// A picture of width x height made smaller by factor; rowAt(y) gives row y
// as blue, green and red, rows in order.
TBitmap ReducedPicture(int32_t width, int32_t height, int32_t factor,
                       const std::function<const uint8_t*(int32_t)>& rowAt);

// Lengths along one side of a picture brought to boxes by area, in whole
// units: a pixel is Pixel units long and a box Box (no shorter), and the
// first pixel starts Offset units into the first box (less than a box).
struct TAreaAxis {
  uint64_t Pixel = 1;
  uint64_t Box = 1;
  uint64_t Offset = 0;
};

// Coverage of width x height brought to boxes by the areas each pixel
// shares with each box, each pixel counting by the part of it a box covers:
// one byte a box, the box's sum of units of each pixel's value over a
// box's units, rounded to the nearest level. toWidth x toHeight equal boxes
// over the same lengths (no more than its pixels either way), or the boxes
// that pixels of the lengths of two axes reach. Rows come one at a time, in
// order, as bytes or as bits; rows never given cover nothing.
class TAreaMeans {
public:
  TAreaMeans(int32_t width, int32_t height, int32_t toWidth, int32_t toHeight);
  TAreaMeans(int32_t width, int32_t height, const TAreaAxis& across, const TAreaAxis& down);
  // Keeps the means of the boxes of columns [left, right) and rows [top,
  // bottom) alone (within the boxes); given before any row.
  void Window(int32_t left, int32_t top, int32_t right, int32_t bottom);
  // The first byte of each step bytes of the row.
  void AddRow(const uint8_t* in, size_t step);
  // Bits most significant first, each complemented by flip (0 or 0xFF)
  // before it is read: 1 covers whole (255), 0 nothing. A row of bits the
  // same as the one before costs no more than its folding into the boxes.
  void AddBitRow(const uint8_t* bits, uint8_t flip);
  // The means of the boxes kept, ToWidth a row (once; the means are spent).
  std::vector<uint8_t> Take();
  int32_t ToWidth() const { return right_ - left_; }
  int32_t ToHeight() const { return bottom_ - top_; }
  // The first box kept across and down.
  int32_t Left() const { return left_; }
  int32_t Top() const { return top_; }

private:
  struct TShare {
    int32_t First;  // the box the pixel starts in
    uint64_t Part;  // its units in that box; the rest go to the next
  };
  static std::vector<TShare> Shares(int32_t count, const TAreaAxis& axis);
  static int32_t Boxes(int32_t count, const TAreaAxis& axis);
  void Spread(int32_t x, uint32_t value) {
    const TShare& c = columns_[static_cast<size_t>(x)];
    across_[static_cast<size_t>(c.First)] += uint64_t{value} * c.Part;
    across_[static_cast<size_t>(c.First) + 1] += uint64_t{value} * (columnUnit_ - c.Part);
    low_ = std::min(low_, c.First);
    high_ = std::max(high_, c.First + 1);
  }
  void ClearAcross();
  // Whether the next row reaches a box row kept; if not, it is passed over.
  bool NextRowKept();
  // Adds the row's sums across (between low_ and high_) to the boxes.
  void Fold();
  void Emit();

  int32_t width_, height_, toWidth_, toHeight_;
  uint64_t columnUnit_, rowUnit_;  // a pixel's units
  double perUnit_;                 // a level for each unit of a box
  std::vector<TShare> columns_, rows_;
  // The row's sums over each box's columns (one more, for the split past
  // the last box, which is never more than nothing), and the box rows being
  // summed.
  std::vector<uint64_t> across_, box_, next_;
  int32_t low_, high_;  // the columns of across_ that may be other than 0
  int32_t left_ = 0, top_ = 0, right_, bottom_;  // the boxes kept
  int32_t row_ = 0, boxRow_ = 0;
  std::vector<uint8_t> lastBits_;
  bool lastIsBits_ = false;
  uint8_t lastFlip_ = 0;
  std::vector<uint8_t> means_;
};
