// The picture reducer: box means of rows of pixels, grey levels and bits.
#include "CorvanPDFLibraryPictureReducer.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <utility>

#include "Graphics.h"

namespace {

// Adds the values of a row of pixels of Step values, or of its column sums,
// to the blue, green and red of each square of factor pixels. The pixel's
// values are summed lane by lane; blue, green and red are lanes 0, 1 and 2,
// or all lane 0 for grey.
template <size_t Step, typename T>
void SumSquaresOf(const T* row, int32_t width, int32_t factor, uint32_t* sum) {
  for (int32_t x0 = 0; x0 < width; x0 += factor, sum += 3) {
    const T* value = row + static_cast<size_t>(x0) * Step;
    const T* const end = row + static_cast<size_t>(std::min(x0 + factor, width)) * Step;
    uint32_t lanes[Step] = {};
    for (; value < end; value += Step)
      for (size_t k = 0; k < Step; ++k) lanes[k] += value[k];
    for (size_t c = 0; c < 3; ++c) sum[c] += lanes[Step >= 3 ? c : 0];
  }
}

template <typename T>
void SumSquaresBy(int32_t step, const T* row, int32_t width, int32_t factor, uint32_t* sums) {
  switch (step) {
    case 1: SumSquaresOf<1>(row, width, factor, sums); break;
    case 3: SumSquaresOf<3>(row, width, factor, sums); break;
    case 4: SumSquaresOf<4>(row, width, factor, sums); break;
    default: break;
  }
}

// The 1 bits of every byte, looked up: counting them is not an instruction
// every processor the engine is built for has.
constexpr struct TOnes {
  uint8_t Of[256];
  constexpr TOnes() : Of() {
    for (int b = 0; b < 256; ++b) Of[b] = static_cast<uint8_t>(std::popcount(static_cast<unsigned>(b)));
  }
} kOnes;

// The 1 bits of a square of n columns from x0 in a row of bits.
uint32_t OnesOf(const uint8_t* bits, int32_t x0, int32_t n, int32_t factor) {
  if (8 % factor == 0) {
    // The square's columns lie in one byte.
    const uint32_t byte = bits[x0 >> 3];
    return kOnes.Of[(byte >> (8 - (x0 & 7) - n)) & ((1u << n) - 1)];
  }
  uint32_t ones = 0;
  if (factor % 8 == 0) {
    // The square's columns start a byte; the last byte may hold fewer.
    const uint8_t* byte = bits + (x0 >> 3);
    int32_t left = n;
    for (; left >= 8; left -= 8) ones += kOnes.Of[*byte++];
    if (left > 0) ones += kOnes.Of[*byte >> (8 - left)];
    return ones;
  }
  for (int32_t x = x0; x < x0 + n; ++x) ones += (bits[x >> 3] >> (7 - (x & 7))) & 1u;
  return ones;
}

// The 1 bits of each square of a row of bits of width columns.
void OnesOfSquares(const uint8_t* bits, int32_t width, int32_t factor, uint32_t* ones) {
  int32_t x0 = 0;
  if (8 % factor == 0) {
    // Whole bytes of 8 / factor squares each.
    const uint32_t mask = (1u << factor) - 1;
    for (; x0 + 8 <= width; x0 += 8) {
      const uint32_t byte = bits[x0 >> 3];
      for (int32_t shift = 8 - factor; shift >= 0; shift -= factor) *ones++ = kOnes.Of[(byte >> shift) & mask];
    }
  }
  for (; x0 < width; x0 += factor) *ones++ = OnesOf(bits, x0, std::min(factor, width - x0), factor);
}

}  // namespace

TBoxReducer::TBoxReducer(int32_t width, int32_t factor)
    : width_(width),
      factor_(factor),
      sums_(static_cast<size_t>(ReducedSide(width, factor)) * 3),
      last_(sums_.size()),
      lastOnes_(sums_.size() / 3),
      ones_(lastOnes_.size()) {}

void TBoxReducer::ColumnsFor(int32_t step) {
  if (step == step_) return;
  Collapse();
  step_ = step;
  columns_.assign(static_cast<size_t>(std::max(width_, 0)) * static_cast<size_t>(step), 0);
}

void TBoxReducer::Add(const uint8_t* in, int32_t step) {
  Fold();
  ColumnsFor(step);
  lastRow_.assign(in, in + columns_.size());
  lastIsRow_ = true;
  lastIsBits_ = false;
  lastSquared_ = false;
  Counted();
}

void TBoxReducer::AddOnce(const uint8_t* in, int32_t step) {
  Fold();
  ColumnsFor(step);
  AddColumns(in);
  lastIsRow_ = false;
  lastIsBits_ = false;
  lastSquared_ = false;
  ++rows_;
}

void TBoxReducer::AddColumns(const uint8_t* in) {
  if (columnRows_ == UINT16_MAX / 255) Collapse();
  uint16_t* const column = columns_.data();
  for (size_t i = 0, n = columns_.size(); i < n; ++i) column[i] = static_cast<uint16_t>(column[i] + in[i]);
  columnsUsed_ = true;
  ++columnRows_;
}

void TBoxReducer::AddBits(const uint8_t* bits, const uint8_t zero[3], const uint8_t one[3]) {
  Fold();
  // Rows of bits are counted as ones square by square, for one pair of
  // colours at a time.
  if (bitRows_ > 0 && (std::memcmp(zero, bitZero_, 3) != 0 || std::memcmp(one, bitOne_, 3) != 0)) SpendOnes();
  std::memcpy(bitZero_, zero, 3);
  std::memcpy(bitOne_, one, 3);
  OnesOfSquares(bits, width_, factor_, lastOnes_.data());
  lastIsRow_ = false;
  lastIsBits_ = true;
  lastSquared_ = false;
  Counted();
}

void TBoxReducer::SpendOnes() {
  if (bitRows_ == 0) return;
  uint32_t* sum = sums_.data();
  for (size_t i = 0; i < ones_.size(); ++i, sum += 3) {
    const int32_t x0 = static_cast<int32_t>(i) * factor_;
    const uint32_t pixels = static_cast<uint32_t>(std::min(factor_, width_ - x0)) * bitRows_;
    const uint32_t ones = ones_[i], zeros = pixels - ones;
    for (int c = 0; c < 3; ++c) sum[c] += ones * bitOne_[c] + zeros * bitZero_[c];
  }
  std::fill(ones_.begin(), ones_.end(), 0u);
  bitRows_ = 0;
  sumsUsed_ = true;
}

namespace {

// The most pixels a square of bits may hold for its means to come from a
// table.
constexpr uint64_t kBitMeansMost = 4096;

}  // namespace

bool TBoxReducer::EmitBitsAlone(uint8_t* out, int32_t width) {
  // Only when every row of the band was bits in one pair of colours: the
  // sums hold nothing yet and each square's means follow from its ones.
  if (sumsUsed_ || bitRows_ == 0 || static_cast<int32_t>(bitRows_) != rows_) return false;
  // (Large squares keep to the sums: the table would outgrow the band.)
  if (bitRows_ * static_cast<uint64_t>(factor_) > kBitMeansMost) return false;
  // A whole square's colours for each count of ones, from a table made
  // once for the band's height and colours: the same rounded quotients as
  // the sums would give.
  const uint32_t full = bitRows_ * static_cast<uint32_t>(factor_);
  if (full != bitMeansCount_ || std::memcmp(bitMeansZero_, bitZero_, 3) != 0 ||
      std::memcmp(bitMeansOne_, bitOne_, 3) != 0) {
    bitMeans_.resize((size_t{full} + 1) * 3);
    for (uint32_t ones = 0; ones <= full; ++ones)
      for (int c = 0; c < 3; ++c)
        bitMeans_[size_t{ones} * 3 + c] =
            static_cast<uint8_t>((ones * bitOne_[c] + (full - ones) * bitZero_[c] + full / 2) / full);
    bitMeansCount_ = full;
    std::memcpy(bitMeansZero_, bitZero_, 3);
    std::memcpy(bitMeansOne_, bitOne_, 3);
  }
  const int32_t whole = std::min(width, width_ / factor_);
  const uint8_t* const means = bitMeans_.data();
  const uint32_t* const ones = ones_.data();
  for (int32_t x = 0; x < whole; ++x) std::memcpy(out + 3 * x, means + size_t{ones[x]} * 3, 3);
  for (int32_t x = whole; x < width; ++x) {
    const uint32_t count = bitRows_ * static_cast<uint32_t>(std::min(factor_, width_ - x * factor_));
    const uint32_t one = ones[x], zero = count - one;
    for (int c = 0; c < 3; ++c)
      out[3 * x + c] = static_cast<uint8_t>((one * bitOne_[c] + zero * bitZero_[c] + count / 2) / count);
  }
  std::fill(ones_.begin(), ones_.end(), 0u);
  bitRows_ = 0;
  rows_ = 0;
  return true;
}

void TBoxReducer::Emit(uint8_t* out, int32_t width) {
  Fold();
  Collapse();
  if (EmitBitsAlone(out, width)) return;
  SpendOnes();
  // Every square but the last of a row holds the same number of pixels:
  // their means come from a table of the rounded quotients.
  const uint32_t full = static_cast<uint32_t>(std::max(rows_, 1) * factor_);
  if (full != meansCount_) {
    means_.resize(size_t{255} * full + 1);
    for (uint32_t sum = 0; sum < means_.size(); ++sum) means_[sum] = static_cast<uint8_t>((sum + full / 2) / full);
    meansCount_ = full;
  }
  // The squares of factor columns, then a narrower last one.
  const int32_t whole = std::min(width, width_ / factor_);
  const uint8_t* const means = means_.data();
  uint32_t* const sums = sums_.data();
  for (size_t i = 0; i < static_cast<size_t>(whole) * 3; ++i) out[i] = means[sums[i]];
  for (int32_t x = whole; x < width; ++x) {
    const uint32_t count = static_cast<uint32_t>(std::max(rows_, 1) * std::min(factor_, width_ - x * factor_));
    const uint32_t* sum = &sums[static_cast<size_t>(x) * 3];
    for (int c = 0; c < 3; ++c) out[3 * x + c] = static_cast<uint8_t>((sum[c] + count / 2) / count);
  }
  std::fill(sums_.begin(), sums_.begin() + static_cast<ptrdiff_t>(std::min<size_t>(sums_.size(), size_t(width) * 3)), 0u);
  rows_ = 0;
  sumsUsed_ = false;
}

void TBoxReducer::Fold() {
  if (repeats_ == 0) return;
  if (lastIsBits_) {
    for (size_t i = 0; i < ones_.size(); ++i) ones_[i] += lastOnes_[i] * repeats_;
    bitRows_ += repeats_;
  } else if (lastIsRow_ && repeats_ == 1) {
    AddColumns(lastRow_.data());
  } else {
    if (!lastSquared_) {
      std::fill(last_.begin(), last_.end(), 0u);
      SumSquares(lastRow_.data(), last_.data());
      lastSquared_ = true;
    }
    for (size_t i = 0; i < sums_.size(); ++i) sums_[i] += last_[i] * repeats_;
    sumsUsed_ = true;
  }
  repeats_ = 0;
}

// Adds the columns of each square to its sums and clears them.
void TBoxReducer::Collapse() {
  if (!columnsUsed_) return;
  SumSquares(columns_.data(), sums_.data());
  std::fill(columns_.begin(), columns_.end(), uint16_t{0});
  columnsUsed_ = false;
  sumsUsed_ = true;
  columnRows_ = 0;
}

void TBoxReducer::SumSquares(const uint8_t* row, uint32_t* sums) const {
  SumSquaresBy(step_, row, width_, factor_, sums);
}

void TBoxReducer::SumSquares(const uint16_t* row, uint32_t* sums) const {
  SumSquaresBy(step_, row, width_, factor_, sums);
}

TPictureReducer::TPictureReducer(int32_t width, int32_t height, int32_t factor, bool grey)
    : height_(height),
      factor_(std::max(factor, 1)),
      reducer_(std::make_unique<TBoxReducer>(width, factor_)),
      picture_(std::make_unique<TBitmap>(ReducedSide(width, factor_), ReducedSide(height, factor_),
                                         grey ? TPixelFormat::pf8bit : TPixelFormat::pf24bit)) {
  if (grey) means_.resize(static_cast<size_t>(picture_->Width()) * 3);
}

TPictureReducer::~TPictureReducer() = default;

void TPictureReducer::Added() {
  if (row_ % factor_ == factor_ - 1 || row_ == height_ - 1) {
    const int32_t width = picture_->Width();
    uint8_t* out = picture_->ScanLineToFill(row_ / factor_);
    if (means_.empty()) {
      reducer_->Emit(out, width);
    } else {
      reducer_->Emit(means_.data(), width);
      for (size_t x = 0; x < static_cast<size_t>(width); ++x) out[x] = means_[3 * x];
    }
  }
  ++row_;
}

void TPictureReducer::AddRow(const uint8_t* row) {
  if (row_ >= height_) return;
  reducer_->Add(row, 3);
  Added();
}

void TPictureReducer::AddWideRow(const uint8_t* row) {
  if (row_ >= height_) return;
  reducer_->Add(row, 4);
  Added();
}

void TPictureReducer::AddBitRow(const uint8_t* bits, const TRGBQuad& zero, const TRGBQuad& one) {
  if (row_ >= height_) return;
  const uint8_t zeroColor[3] = {zero.rgbBlue, zero.rgbGreen, zero.rgbRed};
  const uint8_t oneColor[3] = {one.rgbBlue, one.rgbGreen, one.rgbRed};
  reducer_->AddBits(bits, zeroColor, oneColor);
  Added();
}

void TPictureReducer::AddGreyRow(const uint8_t* row) {
  if (row_ >= height_) return;
  reducer_->Add(row, 1);
  Added();
}

void TPictureReducer::RepeatRow() {
  if (row_ >= height_ || row_ == 0) return;
  reducer_->AddAgain();
  Added();
}

TBitmap TPictureReducer::Take() { return std::move(*picture_); }

TBitmap ReducedPicture(int32_t width, int32_t height, int32_t factor,
                       const std::function<const uint8_t*(int32_t)>& rowAt) {
  TPictureReducer reducer(width, height, factor);
  for (int32_t y = 0; y < height; ++y) reducer.AddRow(rowAt(y));
  return reducer.Take();
}

// Where each of count pixels along a side falls among the boxes.
std::vector<TAreaMeans::TShare> TAreaMeans::Shares(int32_t count, const TAreaAxis& axis) {
  std::vector<TShare> shares(static_cast<size_t>(count));
  for (int64_t i = 0; i < count; ++i) {
    const uint64_t start = axis.Offset + static_cast<uint64_t>(i) * axis.Pixel, box = start / axis.Box;
    shares[static_cast<size_t>(i)] = {static_cast<int32_t>(box), std::min(axis.Pixel, (box + 1) * axis.Box - start)};
  }
  return shares;
}

int32_t TAreaMeans::Boxes(int32_t count, const TAreaAxis& axis) {
  return static_cast<int32_t>((axis.Offset + static_cast<uint64_t>(count) * axis.Pixel + axis.Box - 1) / axis.Box);
}

// Equal boxes over the same lengths: a pixel is `to` units and a box `from`.
TAreaMeans::TAreaMeans(int32_t width, int32_t height, int32_t toWidth, int32_t toHeight)
    : TAreaMeans(width, height, TAreaAxis{static_cast<uint64_t>(toWidth), static_cast<uint64_t>(width), 0},
                 TAreaAxis{static_cast<uint64_t>(toHeight), static_cast<uint64_t>(height), 0}) {}

TAreaMeans::TAreaMeans(int32_t width, int32_t height, const TAreaAxis& across, const TAreaAxis& down)
    : width_(width),
      height_(height),
      toWidth_(Boxes(width, across)),
      toHeight_(Boxes(height, down)),
      columnUnit_(across.Pixel),
      rowUnit_(down.Pixel),
      perUnit_(1.0 / (static_cast<double>(across.Box) * static_cast<double>(down.Box))),
      columns_(Shares(width, across)),
      rows_(Shares(height, down)),
      across_(static_cast<size_t>(toWidth_) + 1),
      box_(across_.size()),
      next_(across_.size()),
      low_(toWidth_),
      high_(-1),
      right_(toWidth_),
      bottom_(toHeight_) {}

void TAreaMeans::Window(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  left_ = std::clamp(left, 0, toWidth_);
  right_ = std::clamp(right, left_, toWidth_);
  top_ = std::clamp(top, 0, toHeight_);
  bottom_ = std::clamp(bottom, top_, toHeight_);
}

void TAreaMeans::ClearAcross() {
  if (low_ <= high_) std::fill(across_.begin() + low_, across_.begin() + high_ + 1, uint64_t{0});
  low_ = toWidth_;
  high_ = -1;
}

void TAreaMeans::Emit() {
  const size_t width = static_cast<size_t>(right_ - left_);
  if (boxRow_ >= top_ && boxRow_ < bottom_) {
    if (means_.empty()) means_.resize(width * static_cast<size_t>(bottom_ - top_));
    uint8_t* out = means_.data() + static_cast<size_t>(boxRow_ - top_) * width;
    for (int32_t x = left_; x < right_; ++x)
      out[x - left_] = static_cast<uint8_t>(static_cast<double>(box_[static_cast<size_t>(x)]) * perUnit_ + 0.5);
  }
  box_.swap(next_);
  // Only the boxes kept are ever summed.
  std::fill(next_.begin() + left_, next_.begin() + right_, uint64_t{0});
  ++boxRow_;
}

bool TAreaMeans::NextRowKept() {
  const TShare& r = rows_[static_cast<size_t>(row_)];
  if (r.First + 1 >= top_ && r.First < bottom_) return true;
  while (boxRow_ < r.First) Emit();
  ++row_;
  return false;
}

void TAreaMeans::Fold() {
  const TShare& r = rows_[static_cast<size_t>(row_++)];
  while (boxRow_ < r.First) Emit();
  const int32_t last = std::min(high_, right_ - 1);
  for (int32_t x = std::max(low_, left_); x <= last; ++x) {
    box_[static_cast<size_t>(x)] += across_[static_cast<size_t>(x)] * r.Part;
    next_[static_cast<size_t>(x)] += across_[static_cast<size_t>(x)] * (rowUnit_ - r.Part);
  }
}

void TAreaMeans::AddRow(const uint8_t* in, size_t step) {
  if (row_ >= height_ || !NextRowKept()) return;
  lastIsBits_ = false;
  ClearAcross();
  for (int32_t x = 0; x < width_; ++x, in += step)
    if (*in) Spread(x, *in);
  Fold();
}

void TAreaMeans::AddBitRow(const uint8_t* bits, uint8_t flip) {
  if (row_ >= height_ || !NextRowKept()) return;
  const size_t bytes = (static_cast<size_t>(width_) + 7) / 8;
  if (!(lastIsBits_ && lastFlip_ == flip && std::memcmp(lastBits_.data(), bits, bytes) == 0)) {
    lastBits_.assign(bits, bits + bytes);
    lastIsBits_ = true;
    lastFlip_ = flip;
    ClearAcross();
    for (size_t i = 0; i < bytes; ++i) {
      const auto covered = static_cast<uint8_t>(bits[i] ^ flip);
      if (!covered) continue;
      const int32_t first = static_cast<int32_t>(8 * i), end = std::min(width_, first + 8);
      for (int32_t x = first; x < end; ++x)
        if (covered & (0x80u >> (x - first))) Spread(x, 255);
    }
  }
  Fold();
}

std::vector<uint8_t> TAreaMeans::Take() {
  while (boxRow_ < toHeight_) Emit();
  // Kept boxes that no row reached cover nothing.
  means_.resize(static_cast<size_t>(right_ - left_) * static_cast<size_t>(bottom_ - top_));
  return std::move(means_);
}
