// Painting spans: a colour or a picture through 8-bit coverage straight
// into 32-bit premultiplied pixels, with the arithmetic of cairo's own
// compositing of a colour through an A8 mask: the colour premultiplied the
// way cairo keeps it (16 bits a channel, the top 8 used), each channel
// product rounded as x * y / 255, and the sum saturated. Painting a page's
// glyphs and boxes this way saves cairo's setup of one composite per mask.
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "CorvanPDFLibraryRaster.h"

namespace raster {

namespace {

#if defined(__x86_64__)
// Whether the processor runs 256-bit integer lanes, asked once through the
// compiler's own feature test and kept for the life of the process.
bool CpuHasAvx2() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has;
}
#endif

// Painting a colour through coverage rounds each product x * y / 255 by
// adding a half before the division: pixman's compositing adds 128; cairo's
// own blend of an opaque colour through the coverage of a fill's spans, a
// linear mix of the colour and the pixel, adds 127 (kMixHalf).
constexpr int kHalf = 0x80, kMixHalf = 0x7F;

// x * a / 255 in each of the four channels, rounded.
template <int Half = kHalf>
inline uint32_t MulChannels(uint32_t x, uint32_t a) {
  constexpr uint32_t half = Half * 0x00010001u;
  uint32_t rb = (x & 0x00FF00FFu) * a + half;
  rb = ((rb + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
  uint32_t ag = ((x >> 8) & 0x00FF00FFu) * a + half;
  ag = (ag + ((ag >> 8) & 0x00FF00FFu)) & 0xFF00FF00u;
  return rb | ag;
}

// x + y in each channel, saturated.
inline uint32_t AddChannels(uint32_t x, uint32_t y) {
  uint32_t rb = (x & 0x00FF00FFu) + (y & 0x00FF00FFu);
  rb = (rb | (0x01000100u - ((rb >> 8) & 0x00FF00FFu))) & 0x00FF00FFu;
  uint32_t ag = ((x >> 8) & 0x00FF00FFu) + ((y >> 8) & 0x00FF00FFu);
  ag = (ag | (0x01000100u - ((ag >> 8) & 0x00FF00FFu))) & 0x00FF00FFu;
  return rb | (ag << 8);
}

// One pixel: the colour through coverage m over it.
template <int Half = kHalf>
inline uint32_t BlendPixel(uint32_t pixel, uint32_t m, uint32_t color) {
  const uint32_t s = m == 0xFF ? color : MulChannels<Half>(color, m);
  return AddChannels(s, MulChannels<Half>(pixel, 0xFF - (s >> 24)));
}

#if defined(__SSE2__)
// x * y / 255 in each 16-bit lane, rounded.
template <int Half = kHalf>
inline __m128i MulLanes(__m128i x, __m128i y) {
  const __m128i t = _mm_add_epi16(_mm_mullo_epi16(x, y), _mm_set1_epi16(Half));
  return _mm_mulhi_epu16(t, _mm_set1_epi16(0x101));
}

// Four pixels through four coverages, the first two with source low and
// the last two with source high (each two pixels in 16-bit lanes). An
// opaque source through coverage m has alpha m itself, so what is left of
// the pixel under it is 255 - m.
template <bool Opaque, int Half = kHalf>
inline __m128i BlendFour(__m128i pixels, uint32_t cover, __m128i low, __m128i high) {
  const __m128i zero = _mm_setzero_si128();
  __m128i m = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(cover)), zero);
  m = _mm_unpacklo_epi16(m, m);
  const __m128i mLow = _mm_unpacklo_epi32(m, m), mHigh = _mm_unpackhi_epi32(m, m);
  const __m128i sLow = MulLanes<Half>(low, mLow), sHigh = MulLanes<Half>(high, mHigh);
  const __m128i full = _mm_set1_epi16(0xFF);
  __m128i keepLow, keepHigh;
  if constexpr (Opaque) {
    keepLow = _mm_sub_epi16(full, mLow), keepHigh = _mm_sub_epi16(full, mHigh);
  } else {
    keepLow = _mm_sub_epi16(full, _mm_shufflehi_epi16(_mm_shufflelo_epi16(sLow, 0xFF), 0xFF));
    keepHigh = _mm_sub_epi16(full, _mm_shufflehi_epi16(_mm_shufflelo_epi16(sHigh, 0xFF), 0xFF));
  }
  const __m128i dLow = MulLanes<Half>(_mm_unpacklo_epi8(pixels, zero), keepLow);
  const __m128i dHigh = MulLanes<Half>(_mm_unpackhi_epi8(pixels, zero), keepHigh);
  return _mm_adds_epu8(_mm_packus_epi16(sLow, sHigh), _mm_packus_epi16(dLow, dHigh));
}

template <bool Opaque, int Half = kHalf>
void BlendRowOf(uint32_t* pixels, const uint8_t* coverage, int32_t count, uint32_t color, bool wide, int32_t i = 0) {
  const __m128i color16 = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(color)), _mm_setzero_si128());
  for (; i + 4 <= count; i += 4) {
    uint32_t four;
    std::memcpy(&four, coverage + i, 4);
    if (four == 0) continue;
    __m128i* at = reinterpret_cast<__m128i*>(pixels + i);
    if (Opaque && four == 0xFFFFFFFFu)
      _mm_storeu_si128(at, _mm_set1_epi32(static_cast<int>(color)));
    else
      _mm_storeu_si128(at, BlendFour<Opaque, Half>(_mm_loadu_si128(at), four, color16, color16));
  }
  if (i == count) return;
  if (wide) {
    // The last pixels as four: those past the row get no coverage, which
    // leaves them exactly as they are.
    uint32_t four = coverage[i];
    if (count - i > 1) four |= uint32_t{coverage[i + 1]} << 8;
    if (count - i > 2) four |= uint32_t{coverage[i + 2]} << 16;
    if (four == 0) return;
    __m128i* at = reinterpret_cast<__m128i*>(pixels + i);
    _mm_storeu_si128(at, BlendFour<Opaque, Half>(_mm_loadu_si128(at), four, color16, color16));
    return;
  }
  for (; i < count; ++i) {
    const uint32_t m = coverage[i];
    if (m == 0) continue;
    pixels[i] = Opaque && m == 0xFF ? color : BlendPixel<Half>(pixels[i], m, color);
  }
}
#endif

// Pixels each through its own source pixel (premultiplied) and coverage,
// as pixman composites a picture through a mask over them, from the i-th
// on. Clear source pixels leave theirs as they are; opaque ones wholly
// covered replace them.
void BlendSourcesRow(uint32_t* pixels, const uint32_t* sources, const uint8_t* coverage, int64_t count,
                     int64_t i = 0) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (; i + 4 <= count; i += 4) {
    uint32_t four;
    std::memcpy(&four, coverage + i, 4);
    if (four == 0) continue;
    const __m128i src = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sources + i));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(src, zero)) == 0xFFFF) continue;
    __m128i* at = reinterpret_cast<__m128i*>(pixels + i);
    if (four == 0xFFFFFFFFu &&
        _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_srli_epi32(src, 24), _mm_set1_epi32(0xFF))) == 0xFFFF) {
      _mm_storeu_si128(at, src);
      continue;
    }
    _mm_storeu_si128(
        at, BlendFour<false>(_mm_loadu_si128(at), four, _mm_unpacklo_epi8(src, zero), _mm_unpackhi_epi8(src, zero)));
  }
#endif
  for (; i < count; ++i)
    if (coverage[i] != 0) pixels[i] = BlendPixel(pixels[i], coverage[i], sources[i]);
}

#if defined(__x86_64__)
// The same eight pixels at a time, where the processor has 256-bit integer
// lanes.
template <int Half = kHalf>
__attribute__((target("avx2"))) inline __m256i MulLanes8(__m256i x, __m256i y) {
  const __m256i t = _mm256_add_epi16(_mm256_mullo_epi16(x, y), _mm256_set1_epi16(Half));
  return _mm256_mulhi_epu16(t, _mm256_set1_epi16(0x101));
}

// Eight pixels through eight coverages, the first four with source low and
// the last four with source high (in 16-bit lanes).
template <bool Opaque, int Half = kHalf>
__attribute__((target("avx2"))) inline void BlendEightLanes(__m256i* at, uint64_t eight, __m256i low, __m256i high) {
  const __m256i full = _mm256_set1_epi16(0xFF);
  // Each coverage four times, once for every channel of its pixel.
  const __m128i c = _mm_cvtsi64_si128(static_cast<long long>(eight));
  const __m128i pairs = _mm_unpacklo_epi8(c, c);
  const __m256i mLow = _mm256_cvtepu8_epi16(_mm_unpacklo_epi16(pairs, pairs));
  const __m256i mHigh = _mm256_cvtepu8_epi16(_mm_unpackhi_epi16(pairs, pairs));
  const __m256i sLow = MulLanes8<Half>(low, mLow), sHigh = MulLanes8<Half>(high, mHigh);
  __m256i keepLow, keepHigh;
  if constexpr (Opaque) {
    keepLow = _mm256_sub_epi16(full, mLow), keepHigh = _mm256_sub_epi16(full, mHigh);
  } else {
    keepLow = _mm256_sub_epi16(full, _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(sLow, 0xFF), 0xFF));
    keepHigh = _mm256_sub_epi16(full, _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(sHigh, 0xFF), 0xFF));
  }
  const __m256i p = _mm256_loadu_si256(at);
  const __m256i dLow = MulLanes8<Half>(_mm256_cvtepu8_epi16(_mm256_castsi256_si128(p)), keepLow);
  const __m256i dHigh = MulLanes8<Half>(_mm256_cvtepu8_epi16(_mm256_extracti128_si256(p, 1)), keepHigh);
  // Packing works within 128-bit halves: the quarters come back in order.
  const __m256i sum = _mm256_adds_epu8(_mm256_packus_epi16(sLow, sHigh), _mm256_packus_epi16(dLow, dHigh));
  _mm256_storeu_si256(at, _mm256_permute4x64_epi64(sum, 0xD8));
}

template <bool Opaque, int Half = kHalf>
__attribute__((target("avx2"))) inline void BlendEight(uint32_t* pixels, uint64_t eight, __m256i color16,
                                                       uint32_t color) {
  if (eight == 0) return;
  __m256i* at = reinterpret_cast<__m256i*>(pixels);
  if (eight == ~uint64_t{0}) {
    if constexpr (Opaque) {
      _mm256_storeu_si256(at, _mm256_set1_epi32(static_cast<int>(color)));
    } else {
      // Whole coverage: the colour itself over what the colour leaves.
      const __m256i keep = _mm256_set1_epi16(static_cast<int16_t>(0xFF - (color >> 24)));
      const __m256i p = _mm256_loadu_si256(at);
      const __m256i dLow = MulLanes8<Half>(_mm256_cvtepu8_epi16(_mm256_castsi256_si128(p)), keep);
      const __m256i dHigh = MulLanes8<Half>(_mm256_cvtepu8_epi16(_mm256_extracti128_si256(p, 1)), keep);
      const __m256i d = _mm256_permute4x64_epi64(_mm256_packus_epi16(dLow, dHigh), 0xD8);
      _mm256_storeu_si256(at, _mm256_adds_epu8(d, _mm256_set1_epi32(static_cast<int>(color))));
    }
    return;
  }
  BlendEightLanes<Opaque, Half>(at, eight, color16, color16);
}

// The first n (below 8) coverages, the rest none.
inline uint64_t FirstCoverages(const uint8_t* p, int32_t n) {
  uint64_t v = 0;
  int shift = 0;
  if (n & 4) {
    uint32_t four;
    std::memcpy(&four, p, 4);
    v = four, p += 4, shift = 32;
  }
  if (n & 2) {
    uint16_t two;
    std::memcpy(&two, p, 2);
    v |= uint64_t{two} << shift, p += 2, shift += 16;
  }
  if (n & 1) v |= uint64_t{*p} << shift;
  return v;
}

// BlendSourcesRow eight pixels at a time, where the processor has 256-bit
// integer lanes.
__attribute__((target("avx2"))) void BlendSourcesRowWide(uint32_t* pixels, const uint32_t* sources,
                                                         const uint8_t* coverage, int64_t count) {
  int64_t i = 0;
  for (; i + 8 <= count; i += 8) {
    uint64_t eight;
    std::memcpy(&eight, coverage + i, 8);
    if (eight == 0) continue;
    const __m256i src = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sources + i));
    if (_mm256_testz_si256(src, src)) continue;
    __m256i* at = reinterpret_cast<__m256i*>(pixels + i);
    if (eight == ~uint64_t{0} &&
        _mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_srli_epi32(src, 24), _mm256_set1_epi32(0xFF))) == -1) {
      _mm256_storeu_si256(at, src);
      continue;
    }
    BlendEightLanes<false>(at, eight, _mm256_cvtepu8_epi16(_mm256_castsi256_si128(src)),
                           _mm256_cvtepu8_epi16(_mm256_extracti128_si256(src, 1)));
  }
  BlendSourcesRow(pixels, sources, coverage, count, i);
}

// Rows of one mask. Wide: every row's pixels reach on to the next multiple
// of eight, which its last pixels are painted as (with no coverage past
// the row, which leaves those pixels exactly as they are).
template <bool Opaque, int Half = kHalf>
__attribute__((target("avx2"))) void BlendRowsWide(uint8_t* pixels, int64_t pixelStride, const uint8_t* coverage,
                                                   int64_t coverageStride, int32_t count, int64_t rows,
                                                   uint32_t color, bool wide) {
  const __m256i color16 = _mm256_cvtepu8_epi16(_mm_set1_epi32(static_cast<int>(color)));
  for (int64_t y = 0; y < rows; ++y, pixels += pixelStride, coverage += coverageStride) {
    uint32_t* row = reinterpret_cast<uint32_t*>(pixels);
    int32_t i = 0;
    for (; i + 8 <= count; i += 8) {
      uint64_t eight;
      std::memcpy(&eight, coverage + i, 8);
      BlendEight<Opaque, Half>(row + i, eight, color16, color);
    }
    if (i == count) continue;
    if (wide)
      BlendEight<Opaque, Half>(row + i, FirstCoverages(coverage + i, count - i), color16, color);
    else
      BlendRowOf<Opaque, Half>(row, coverage, count, color, false, i);
  }
}

#endif

// One row: the colour through the coverage over the pixels. Four pixels
// at a time where the coverage of four is neither all none nor all full.
// Wide: the pixels reach on to the next multiple of four, which the last
// of them may be painted as (with no coverage past the row).
template <int Half = kHalf>
void BlendRow(uint32_t* pixels, const uint8_t* coverage, int32_t count, uint32_t color, bool wide) {
  const bool opaque = (color >> 24) == 0xFF;
#if defined(__SSE2__)
  if (opaque)
    BlendRowOf<true, Half>(pixels, coverage, count, color, wide);
  else
    BlendRowOf<false, Half>(pixels, coverage, count, color, wide);
#else
  (void)wide;
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t m = coverage[i];
    if (m == 0) continue;
    pixels[i] = m == 0xFF && opaque ? color : BlendPixel<Half>(pixels[i], m, color);
  }
#endif
}

template <int Half>
void BlendRowsAt(uint8_t* pixels, int64_t pixelStride, const uint8_t* coverage, int64_t coverageStride, int64_t count,
               int64_t rows, uint32_t color, int64_t room) {
#if defined(__x86_64__)
  if (CpuHasAvx2()) {
    const bool wide = ((count + 7) & ~int64_t{7}) <= room;
    if ((color >> 24) == 0xFF)
      BlendRowsWide<true, Half>(pixels, pixelStride, coverage, coverageStride, static_cast<int32_t>(count), rows,
                                color, wide);
    else
      BlendRowsWide<false, Half>(pixels, pixelStride, coverage, coverageStride, static_cast<int32_t>(count), rows,
                                 color, wide);
    return;
  }
#endif
  const bool wide = ((count + 3) & ~int64_t{3}) <= room;
  for (int64_t y = 0; y < rows; ++y)
    BlendRow<Half>(reinterpret_cast<uint32_t*>(pixels + y * pixelStride), coverage + y * coverageStride,
                   static_cast<int32_t>(count), color, wide);
}

}  // namespace

void BlendRows(uint8_t* pixels, int64_t pixelStride, const uint8_t* coverage, int64_t coverageStride, int64_t count,
               int64_t rows, uint32_t color, int64_t room, Rounding rounding) {
  if (rounding == Rounding::Mix)
    BlendRowsAt<kMixHalf>(pixels, pixelStride, coverage, coverageStride, count, rows, color, room);
  else
    BlendRowsAt<kHalf>(pixels, pixelStride, coverage, coverageStride, count, rows, color, room);
}

void BlendSourceRow(uint32_t* pixels, const uint32_t* sources, const uint8_t* coverage, int64_t count, bool wide) {
#if defined(__x86_64__)
  if (CpuHasAvx2()) {
    BlendSourcesRowWide(pixels, sources, coverage, wide ? (count + 7) & ~int64_t{7} : count);
    return;
  }
#endif
  (void)wide;
  BlendSourcesRow(pixels, sources, coverage, count);
}

uint32_t SolidPixel(uint32_t argb) {
  auto unit = [&](int shift) { return ((argb >> shift) & 0xFF) / 255.0; };
  const double a = unit(24);
  auto channel = [](double v) { return static_cast<uint32_t>(static_cast<uint16_t>(v * 65535.0 + 0.5)) >> 8; };
  return (channel(a) << 24) | (channel(unit(16) * a) << 16) | (channel(unit(8) * a) << 8) | channel(unit(0) * a);
}

}  // namespace raster
