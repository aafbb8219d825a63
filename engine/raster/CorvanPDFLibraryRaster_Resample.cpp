// Upright pictures resampled straight onto device pixels: for each device
// column and row, the samples it reads and their weights, worked out once,
// then the picture read through them row by row. Enlarged, the picture reads
// as its nearest sample or bilinear between sample centres; reduced, as the
// mean of the samples a pixel covers, as cairo's good filter reads it (a
// box of the pixel's footprint over samples held as boxes), so that what is
// drawn here matches what the general composite drew.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "CorvanPDFLibraryRaster.h"

namespace raster {

namespace {

std::atomic<int64_t> picturesResampled{0};

// The farthest a resampled picture's pixels may lie from the origin.
constexpr double kFarthest = double(1 << 24);

// Below this many device pixels a sample, a reduction reads samples as an
// enlargement does (bilinear); cairo's good filter does the same.
constexpr double kLeastReduction = 1 / 0.75;

}  // namespace

bool ResampleTaps(double p0, double p1, int32_t samples, Sampling sampling, bool smoothEdges, int32_t maxSide,
                  AxisTaps& taps) {
  taps.first = taps.count = 0;
  taps.start.clear();
  taps.sample.clear();
  taps.weight.clear();
  taps.inside.clear();
  if (!std::isfinite(p0) || !std::isfinite(p1) || samples <= 0 || maxSide <= 0) return false;
  const double lo = std::min(p0, p1), hi = std::max(p0, p1);
  if (lo < -kFarthest || hi > kFarthest) return false;
  if (hi - lo <= 0) return true;
  // Without smoothing a pixel is in where its centre is; with it, by the
  // share of it that the picture covers.
  const double first = smoothEdges ? std::floor(lo) : std::ceil(lo - 0.5);
  const double last = smoothEdges ? std::ceil(hi) : std::ceil(hi - 0.5);
  if (last - first > maxSide) return false;
  taps.first = static_cast<int32_t>(first);
  taps.count = static_cast<int32_t>(last - first);
  if (taps.count <= 0) {
    taps.count = 0;
    return true;
  }
  const double span = p1 - p0;  // device pixels over all samples, signed
  const double perSample = std::fabs(span) / samples;
  // The footprint of a device pixel, in samples.
  double footprint = 1 / perSample;
  if (footprint < kLeastReduction) footprint = 1;
  taps.start.reserve(static_cast<size_t>(taps.count) + 1);
  taps.inside.reserve(static_cast<size_t>(taps.count));
  std::vector<double> shares;
  for (int32_t i = 0; i < taps.count; ++i) {
    const double left = first + i, centre = left + 0.5;
    taps.start.push_back(static_cast<int32_t>(taps.sample.size()));
    const double share = smoothEdges ? std::clamp(std::min(hi, left + 1) - std::max(lo, left), 0.0, 1.0) : 1.0;
    taps.inside.push_back(static_cast<uint32_t>(std::lround(share * 256)));
    // Where the pixel's centre falls among the samples.
    const double u = (centre - p0) / span * samples;
    if (sampling == Sampling::Nearest) {
      // A centre on a sample's edge takes the sample before it, as pixman
      // picks the nearest.
      const double k = std::floor(u - 1.0 / 65536);
      taps.sample.push_back(static_cast<int32_t>(std::clamp<double>(k, 0, samples - 1)));
      taps.weight.push_back(kWeightOne);
      continue;
    }
    // Each sample by its share of the footprint; samples beyond the picture
    // repeat its edge.
    const double a = u - footprint / 2, b = u + footprint / 2;
    const double k0 = std::floor(a), k1 = std::ceil(b);
    const size_t from = taps.sample.size();
    shares.clear();
    for (double k = k0; k < k1; ++k) {
      const double w = (std::min(b, k + 1) - std::max(a, k)) / footprint;
      if (w <= 0) continue;
      const auto index = static_cast<int32_t>(std::clamp<double>(k, 0, samples - 1));
      if (taps.sample.size() > from && taps.sample.back() == index) {
        shares.back() += w;
      } else {
        taps.sample.push_back(index);
        shares.push_back(w);
      }
    }
    // Whole weights that sum to exactly one; what rounding leaves goes to
    // the largest.
    uint32_t sum = 0;
    size_t largest = 0;
    for (size_t t = 0; t < shares.size(); ++t) {
      const auto w = static_cast<uint32_t>(std::lround(shares[t] * kWeightOne));
      taps.weight.push_back(w);
      sum += w;
      if (shares[t] > shares[largest]) largest = t;
    }
    if (shares.empty()) {
      taps.sample.push_back(static_cast<int32_t>(std::clamp<double>(std::floor(u), 0, samples - 1)));
      taps.weight.push_back(kWeightOne);
    } else {
      taps.weight[from + largest] += kWeightOne - sum;
    }
  }
  taps.start.push_back(static_cast<int32_t>(taps.sample.size()));
  return true;
}

bool ResampleCoverage(const uint8_t* alpha, int32_t width, int32_t height, int32_t alphaStride,
                      const UprightPlace& place, Sampling sampling, bool smoothEdges, int32_t maxSide, PixelBox& box,
                      std::vector<uint8_t>& data, int32_t& stride) {
  box = PixelBox{};
  data.clear();
  stride = 0;
  if (alpha == nullptr || width <= 0 || height <= 0 || alphaStride < width) return false;
  AxisTaps across, down;
  if (!ResampleTaps(place.x0, place.x1, width, sampling, smoothEdges, maxSide, across) ||
      !ResampleTaps(place.y0, place.y1, height, sampling, smoothEdges, maxSide, down))
    return false;
  if (across.count == 0 || down.count == 0) return true;
  box = PixelBox{across.first, down.first, across.count, down.count};
  stride = (box.width + 3) & ~3;
  data.assign(static_cast<size_t>(stride) * static_cast<size_t>(box.height), 0);
  // The sample rows read, each resampled across once.
  int32_t low = height, high = -1;
  for (const int32_t k : down.sample) low = std::min(low, k), high = std::max(high, k);
  const size_t columns = static_cast<size_t>(across.count);
  std::vector<uint32_t> rows(static_cast<size_t>(high - low + 1) * columns);
  for (int32_t k = low; k <= high; ++k) {
    const uint8_t* in = alpha + int64_t{k} * alphaStride;
    uint32_t* out = rows.data() + static_cast<size_t>(k - low) * columns;
    for (size_t x = 0; x < columns; ++x) {
      uint32_t sum = 0;
      for (int32_t t = across.start[x]; t < across.start[x + 1]; ++t) sum += across.weight[t] * in[across.sample[t]];
      out[x] = sum;
    }
  }
  // A full weight down times a full weight across times a full share of the
  // pixel both ways is one.
  constexpr int shift = 2 * kWeightBits + 16;
  for (int32_t y = 0; y < down.count; ++y) {
    uint8_t* out = data.data() + static_cast<size_t>(y) * static_cast<size_t>(stride);
    const uint64_t rowShare = down.inside[y];
    if (rowShare == 0) continue;
    for (size_t x = 0; x < columns; ++x) {
      uint64_t sum = 0;
      for (int32_t t = down.start[y]; t < down.start[y + 1]; ++t)
        sum += uint64_t{down.weight[t]} * rows[static_cast<size_t>(down.sample[t] - low) * columns + x];
      const uint64_t v = (sum * rowShare * across.inside[x] + (uint64_t{1} << (shift - 1))) >> shift;
      out[x] = static_cast<uint8_t>(std::min<uint64_t>(v, 255));
    }
  }
  TrimCoverage(box, data, stride);
  return true;
}

namespace {

// The picture's pixel k of a row, premultiplied.
inline uint32_t SourcePixel(const SourcePicture& Picture, const uint8_t* Row, int32_t K) {
  if (Picture.opaque24) {
    const uint8_t* q = Row + 3 * static_cast<int64_t>(K);
    return 0xFF000000u | uint32_t{q[2]} << 16 | uint32_t{q[1]} << 8 | q[0];
  }
  uint32_t v;
  std::memcpy(&v, Row + 4 * static_cast<int64_t>(K), 4);
  return v;
}

// Whether every pixel of the range reads one sample.
bool OneTapEach(const AxisTaps& Taps, int32_t From, int32_t To) {
  for (int32_t i = From; i < To; ++i)
    if (Taps.start[i + 1] - Taps.start[i] != 1) return false;
  return true;
}

// A sample row resampled across: each pixel's channels in 1/256, blue and
// red in the low and high halves of one word, green and alpha of another.
struct TAcrossRow {
  int32_t sample = -1;
  std::vector<uint64_t> low, high;
};

// A pixel's blue and red, and its green and alpha, a channel to each half
// of a word: multiplied by a weight and summed over taps, no half reaches
// into the other.
inline uint64_t BlueRed(uint32_t P) { return (P & 0xFF) | (uint64_t{P & 0xFF0000} << 16); }
inline uint64_t GreenAlpha(uint32_t P) { return ((P >> 8) & 0xFF) | (uint64_t{P >> 24} << 32); }

// Sample row Row resampled across the taps of columns ax to ax + count.
template <bool Opaque24>
void ResampleAcross(const uint8_t* Row, const AxisTaps& Across, int32_t Ax, int32_t Count, TAcrossRow& Out) {
  Out.low.resize(static_cast<size_t>(Count));
  Out.high.resize(static_cast<size_t>(Count));
  constexpr int kDrop = kWeightBits - 8;
  constexpr uint64_t kHalf = (uint64_t{1} << (kDrop - 1)) * 0x100000001ull, kMask = 0x0000FFFF0000FFFFull;
  const int32_t* const start = Across.start.data() + Ax;
  const int32_t* const sample = Across.sample.data();
  const uint32_t* const weight = Across.weight.data();
  uint64_t* const lows = Out.low.data();
  uint64_t* const highs = Out.high.data();
  const auto at = [Row](int32_t k) {
    uint32_t p;
    if constexpr (Opaque24) {
      const uint8_t* q = Row + 3 * static_cast<int64_t>(k);
      p = 0xFF000000u | uint32_t{q[2]} << 16 | uint32_t{q[1]} << 8 | q[0];
    } else {
      std::memcpy(&p, Row + 4 * static_cast<int64_t>(k), 4);
    }
    return p;
  };
  for (int32_t x = 0; x < Count; ++x) {
    const int32_t first = start[x], last = start[x + 1];
    uint64_t low, high;
    if (last - first == 2) {
      // Two samples, as bilinear reads and most slight reductions.
      const uint32_t p = at(sample[first]), q = at(sample[first + 1]);
      const uint64_t w = weight[first], v = weight[first + 1];
      low = w * BlueRed(p) + v * BlueRed(q);
      high = w * GreenAlpha(p) + v * GreenAlpha(q);
    } else {
      low = high = 0;
      for (int32_t t = first; t < last; ++t) {
        const uint32_t p = at(sample[t]);
        const uint64_t w = weight[t];
        low += w * BlueRed(p);
        high += w * GreenAlpha(p);
      }
    }
    lows[x] = ((low + kHalf) >> kDrop) & kMask;
    highs[x] = ((high + kHalf) >> kDrop) & kMask;
  }
}

}  // namespace

void PaintResampled(uint8_t* pixels, int64_t stride, const SourcePicture& picture, const AxisTaps& across,
                    const AxisTaps& down, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  const int32_t count = x1 - x0;
  if (pixels == nullptr || picture.data == nullptr || count <= 0 || y1 <= y0) return;
  picturesResampled.fetch_add(1, std::memory_order_relaxed);
  // The range in the taps' own terms.
  const int32_t ax = x0 - across.first, ay = y0 - down.first;
  const bool nearest = OneTapEach(across, ax, ax + count) && OneTapEach(down, ay, ay + (y1 - y0));
  std::vector<uint32_t> sources(static_cast<size_t>(count));
  std::vector<uint8_t> coverage(static_cast<size_t>(count));
  std::vector<uint64_t> sumLow, sumHigh;
  // The sample each column reads, where each reads one.
  std::vector<int32_t> columnSamples;
  if (nearest) {
    columnSamples.resize(static_cast<size_t>(count));
    for (int32_t x = 0; x < count; ++x) columnSamples[x] = across.sample[across.start[ax + x]];
  }
  // The rows resampled across that the rows down read: as many as the most
  // taps of a row, and one more.
  std::vector<TAcrossRow> kept;
  if (!nearest) {
    int32_t most = 1;
    for (int32_t i = ay; i < ay + (y1 - y0); ++i) most = std::max(most, down.start[i + 1] - down.start[i]);
    kept.resize(static_cast<size_t>(most) + 1);
  }
  auto acrossRow = [&](int32_t k, int32_t firstTap, int32_t lastTap) -> const TAcrossRow& {
    for (TAcrossRow& r : kept)
      if (r.sample == k) return r;
    // A row no tap of this row reads makes room.
    TAcrossRow* room = &kept[0];
    for (TAcrossRow& r : kept) {
      bool wanted = false;
      for (int32_t t = firstTap; t < lastTap && !wanted; ++t) wanted = down.sample[t] == r.sample;
      if (!wanted) {
        room = &r;
        break;
      }
    }
    room->sample = k;
    const uint8_t* row = picture.data + int64_t{k} * picture.stride;
    if (picture.opaque24)
      ResampleAcross<true>(row, across, ax, count, *room);
    else
      ResampleAcross<false>(row, across, ax, count, *room);
    return *room;
  };
  // The share of each column the picture covers, and whether it covers
  // every column whole.
  bool columnsWhole = true;
  for (int32_t x = 0; x < count; ++x) columnsWhole = columnsWhole && across.inside[ax + x] == 256;
  int32_t lastSample = -1;  // the sample row the row before copied whole, if any
  for (int32_t y = y0; y < y1; ++y) {
    const int32_t iy = y - down.first;
    const uint32_t rowShare = down.inside[iy];
    auto* out = reinterpret_cast<uint32_t*>(pixels + int64_t{y - y0} * stride);
    if (rowShare == 0) {
      lastSample = -1;
      continue;
    }
    bool opaque = true;
    if (nearest) {
      const int32_t k = down.sample[down.start[iy]];
      // Enlarged, many rows read the same samples: the row painted wholly
      // opaque before is the row again.
      if (k == lastSample && rowShare == 256) {
        std::memcpy(out, pixels + int64_t{y - 1 - y0} * stride, static_cast<size_t>(count) * 4);
        continue;
      }
      const uint8_t* row = picture.data + int64_t{k} * picture.stride;
      if (picture.opaque24) {
        for (int32_t x = 0; x < count; ++x) {
          const uint8_t* q = row + 3 * static_cast<int64_t>(columnSamples[x]);
          sources[x] = 0xFF000000u | uint32_t{q[2]} << 16 | uint32_t{q[1]} << 8 | q[0];
        }
      } else {
        uint32_t all = 0xFF000000u;
        for (int32_t x = 0; x < count; ++x) {
          uint32_t p;
          std::memcpy(&p, row + 4 * static_cast<int64_t>(columnSamples[x]), 4);
          sources[x] = p;
          all &= p;
        }
        opaque = (all >> 24) == 0xFF;
      }
    } else {
      const int32_t firstTap = down.start[iy], lastTap = down.start[iy + 1];
      // The rows the taps read, then each pixel summed over them: a full
      // weight down times a channel in 1/256 stays within its half word.
      const TAcrossRow* rows[8];
      uint64_t weights[8];
      int32_t taps = 0;
      bool fits = lastTap - firstTap <= 8;
      if (fits)
        for (int32_t t = firstTap; t < lastTap; ++t, ++taps)
          rows[taps] = &acrossRow(down.sample[t], firstTap, lastTap), weights[taps] = down.weight[t];
      constexpr int kDrop = kWeightBits + 8;
      constexpr uint64_t kHalf = (uint64_t{1} << (kDrop - 1)) * 0x100000001ull;
      const auto pack = [&](uint64_t low, uint64_t high, int32_t x) {
        low += kHalf, high += kHalf;
        const uint32_t a = std::min<uint32_t>(static_cast<uint32_t>(high >> (32 + kDrop)), 255);
        const uint32_t r = std::min<uint32_t>(static_cast<uint32_t>(low >> (32 + kDrop)), a);
        const uint32_t g = std::min<uint32_t>(static_cast<uint32_t>((high & 0xFFFFFFFF) >> kDrop), a);
        const uint32_t b = std::min<uint32_t>(static_cast<uint32_t>((low & 0xFFFFFFFF) >> kDrop), a);
        sources[x] = a << 24 | r << 16 | g << 8 | b;
        return a;
      };
      uint32_t all = 0xFF;
      if (fits && taps == 2) {
        const uint64_t *l0 = rows[0]->low.data(), *h0 = rows[0]->high.data();
        const uint64_t *l1 = rows[1]->low.data(), *h1 = rows[1]->high.data();
        const uint64_t w0 = weights[0], w1 = weights[1];
        for (int32_t x = 0; x < count; ++x) all &= pack(w0 * l0[x] + w1 * l1[x], w0 * h0[x] + w1 * h1[x], x);
      } else if (fits) {
        for (int32_t x = 0; x < count; ++x) {
          uint64_t low = 0, high = 0;
          for (int32_t t = 0; t < taps; ++t) low += weights[t] * rows[t]->low[x], high += weights[t] * rows[t]->high[x];
          all &= pack(low, high, x);
        }
      } else {
        // Many taps down (a picture reduced far): summed a tap at a time.
        sumLow.assign(static_cast<size_t>(count), 0);
        sumHigh.assign(static_cast<size_t>(count), 0);
        for (int32_t t = firstTap; t < lastTap; ++t) {
          const TAcrossRow& r = acrossRow(down.sample[t], firstTap, lastTap);
          const uint64_t w = down.weight[t];
          for (int32_t x = 0; x < count; ++x) sumLow[x] += w * r.low[x], sumHigh[x] += w * r.high[x];
        }
        for (int32_t x = 0; x < count; ++x) all &= pack(sumLow[x], sumHigh[x], x);
      }
      opaque = all == 0xFF;
    }
    bool whole = rowShare == 256 && columnsWhole;
    if (!whole || !opaque) {
      whole = rowShare == 256;
      for (int32_t x = 0; x < count; ++x) {
        const uint32_t share = rowShare * across.inside[ax + x];
        coverage[x] = static_cast<uint8_t>(share >= 65536 ? 255 : (share * 255 + 32768) >> 16);
        whole = whole && coverage[x] == 255;
      }
    }
    if (opaque && whole) {
      std::memcpy(out, sources.data(), static_cast<size_t>(count) * 4);
      lastSample = nearest ? down.sample[down.start[iy]] : -1;
    } else {
      BlendSourceRow(out, sources.data(), coverage.data(), count, false);
      lastSample = -1;
    }
  }
}

int64_t PicturesResampled() { return picturesResampled.load(std::memory_order_relaxed); }

}  // namespace raster
