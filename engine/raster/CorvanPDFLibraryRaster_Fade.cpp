// The passes over transparency layers' rows: four premultiplied pixels at
// a time in 16-bit lanes where SSE2 is there, one at a time otherwise, with
// the same results.
#include "CorvanPDFLibraryRaster_Fade.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

#if defined(__SSE2__)
inline __m128i Load4(const uint32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Store4(uint32_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// (v * k + 32768) >> 16 in each 16-bit lane (v a byte, k up to 65535).
inline __m128i ScaleLanes(__m128i v, __m128i k) {
  return _mm_add_epi16(_mm_mulhi_epu16(v, k), _mm_srli_epi16(_mm_mullo_epi16(v, k), 15));
}

// Each pixel's alpha in all four of its bytes.
inline __m128i SpreadAlpha(__m128i v) {
  const __m128i a = _mm_srli_epi32(v, 24);
  const __m128i a2 = _mm_or_si128(a, _mm_slli_epi32(a, 8));
  return _mm_or_si128(a2, _mm_slli_epi32(a2, 16));
}

// Four pixels, pixels 0 and 1 scaled by the lanes of k01 and pixels 2 and
// 3 by those of k23, each channel held to its new alpha.
inline __m128i ScaleFour(__m128i v, __m128i k01, __m128i k23) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i lo = ScaleLanes(_mm_unpacklo_epi8(v, zero), k01);
  const __m128i hi = ScaleLanes(_mm_unpackhi_epi8(v, zero), k23);
  const __m128i scaled = _mm_packus_epi16(lo, hi);
  return _mm_min_epu8(scaled, SpreadAlpha(scaled));
}

// Whether any of the pixels OR-ed into Any has alpha.
inline bool AnyAlpha(__m128i any) {
  return _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_srli_epi32(any, 24), _mm_setzero_si128())) != 0xFFFF;
}
#endif

}  // namespace

bool ClearUnpaintedPixels(uint32_t* Pixels, size_t Count) {
  size_t i = 0;
  bool painted = false;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  __m128i any = zero;
  for (; i + 4 <= Count; i += 4) {
    const __m128i v = Load4(Pixels + i);
    const __m128i bare = _mm_cmpeq_epi32(_mm_srli_epi32(v, 24), zero);
    const __m128i kept = _mm_andnot_si128(bare, v);
    // (Pixels that stay as they are are not written.)
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(kept, v)) != 0xFFFF) Store4(Pixels + i, kept);
    any = _mm_or_si128(any, kept);
  }
  painted = AnyAlpha(any);
#endif
  for (; i < Count; ++i) {
    if ((Pixels[i] >> 24) == 0) {
      if (Pixels[i] != 0) Pixels[i] = 0;
    } else {
      painted = true;
    }
  }
  return painted;
}

namespace {

// Scales every pixel of the row that holds anything, keeping its straight
// colour: four at a time by the 16-bit lane factors that Four(i, k01, k23)
// gives for pixels i, i + 1 and i + 2, i + 3 (ScaleFour), the rest one at a
// time by the factor One(i).
template <typename FourFactors, typename OneFactor>
bool ScaleRowBy(uint32_t* Pixels, size_t Count, FourFactors Four, OneFactor One) {
  size_t i = 0;
  bool painted = false;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  __m128i any = zero;
  for (; i + 4 <= Count; i += 4) {
    const __m128i v = Load4(Pixels + i);
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(v, zero)) == 0xFFFF) continue;
    __m128i k01, k23;
    Four(i, k01, k23);
    const __m128i scaled = ScaleFour(v, k01, k23);
    Store4(Pixels + i, scaled);
    any = _mm_or_si128(any, scaled);
  }
  painted = AnyAlpha(any);
#else
  (void)Four;
#endif
  for (; i < Count; ++i) {
    if (Pixels[i] == 0) continue;
    Pixels[i] = ScalePremultipliedPixel(Pixels[i], One(i));
    painted = painted || Pixels[i] != 0;
  }
  return painted;
}

}  // namespace

bool ScalePremultipliedRow(uint32_t* Pixels, size_t Count, uint32_t Factor) {
  Factor = std::min<uint32_t>(Factor, 65535);
#if defined(__SSE2__)
  const __m128i k = _mm_set1_epi16(static_cast<short>(Factor));
  auto four = [&](size_t, __m128i& k01, __m128i& k23) { k01 = k23 = k; };
#else
  auto four = [](size_t) {};
#endif
  return ScaleRowBy(Pixels, Count, four, [&](size_t) { return Factor; });
}

bool CoverPremultipliedRow(uint32_t* Pixels, size_t Count, const uint8_t* Covers) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i half = _mm_set1_epi16(127);
  const __m128i full = _mm_set1_epi16(255);
  auto four = [&](size_t i, __m128i& k01, __m128i& k23) {
    int32_t covers;
    std::memcpy(&covers, Covers + i, 4);
    // The factor of cover c: c * 65536 / 255 rounded, c * 257 + (c >= 128),
    // held to 65535 (c = 255 keeps the pixel).
    const __m128i c = _mm_unpacklo_epi8(_mm_cvtsi32_si128(covers), zero);
    __m128i k = _mm_or_si128(_mm_slli_epi16(c, 8), c);
    k = _mm_sub_epi16(k, _mm_cmpgt_epi16(c, half));
    k = _mm_add_epi16(k, _mm_cmpeq_epi16(c, full));
    const __m128i kk = _mm_unpacklo_epi16(k, k);
    k01 = _mm_unpacklo_epi32(kk, kk), k23 = _mm_unpackhi_epi32(kk, kk);
  };
#else
  auto four = [](size_t) {};
#endif
  return ScaleRowBy(Pixels, Count, four, [&](size_t i) { return FadeFactor(65536, Covers[i]); });
}

bool FadePremultipliedRow(uint32_t* Pixels, size_t Count, uint64_t Alpha16, const uint8_t* Covers) {
  if (Alpha16 >= 65536) return CoverPremultipliedRow(Pixels, Count, Covers);
  bool painted = false;
  for (size_t i = 0; i < Count; ++i) {
    if (Pixels[i] == 0) continue;
    Pixels[i] = FadePremultipliedPixel(Pixels[i], Alpha16, Covers[i]);
    painted = painted || Pixels[i] != 0;
  }
  return painted;
}

void PutPremultipliedOnWhite(uint32_t* Pixels, size_t Count) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
  const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  for (; i + 4 <= Count; i += 4) {
    const __m128i v = Load4(Pixels + i);
    // 255 - alpha in each colour byte, added with saturation.
    const __m128i white = _mm_andnot_si128(SpreadAlpha(v), colour);
    Store4(Pixels + i, _mm_or_si128(_mm_adds_epu8(v, white), opaque));
  }
#endif
  for (; i < Count; ++i) {
    const uint32_t p = Pixels[i];
    const uint32_t white = 255 - (p >> 24);
    auto channel = [&](int shift) { return std::min<uint32_t>(((p >> shift) & 0xFF) + white, 255) << shift; };
    Pixels[i] = 0xFF000000u | channel(16) | channel(8) | channel(0);
  }
}

void LayerMaskRow(const uint32_t* Pixels, size_t Count, bool Luminosity, const uint8_t* Transfer, uint8_t* Out) {
  size_t i = 0;
  if (!Luminosity) {
    for (; i < Count; ++i) Out[i] = Transfer[Pixels[i] >> 24];
    return;
  }
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  // Blue, green, red and alpha weighed 11, 59, 30 and 0; the sum plus 50
  // (at most 25550) divided by 100 as (s * 41944) >> 22, exact over that
  // range.
  const __m128i weights = _mm_setr_epi16(11, 59, 30, 0, 11, 59, 30, 0);
  const __m128i fifty = _mm_set1_epi32(50);
  const __m128i hundredth = _mm_set1_epi16(static_cast<short>(41944));
  for (; i + 4 <= Count; i += 4) {
    const __m128i v = Load4(Pixels + i);
    const __m128i lo = _mm_madd_epi16(_mm_unpacklo_epi8(v, zero), weights);  // b*11+g*59, r*30 for pixels 0, 1
    const __m128i hi = _mm_madd_epi16(_mm_unpackhi_epi8(v, zero), weights);
    // Adjacent pairs summed: one 32-bit sum per pixel.
    const __m128i pairs01 = _mm_add_epi32(lo, _mm_srli_epi64(lo, 32));  // sums in lanes 0 and 2
    const __m128i pairs23 = _mm_add_epi32(hi, _mm_srli_epi64(hi, 32));
    const __m128i sums = _mm_add_epi32(
        _mm_unpacklo_epi64(_mm_shuffle_epi32(pairs01, _MM_SHUFFLE(3, 3, 2, 0)), _mm_shuffle_epi32(pairs23, _MM_SHUFFLE(3, 3, 2, 0))),
        fifty);
    const __m128i packed = _mm_packs_epi32(sums, zero);
    const __m128i lum = _mm_srli_epi16(_mm_mulhi_epu16(packed, hundredth), 6);
    uint16_t values[8];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(values), lum);
    for (int j = 0; j < 4; ++j) Out[i + j] = Transfer[values[j]];
  }
#endif
  for (; i < Count; ++i) {
    const uint32_t p = Pixels[i];
    const uint32_t v = (30 * ((p >> 16) & 0xFF) + 59 * ((p >> 8) & 0xFF) + 11 * (p & 0xFF) + 50) / 100;
    Out[i] = Transfer[std::min<uint32_t>(v, 255)];
  }
}

void WidenOpaqueRow(const uint8_t* Row, size_t Count, uint32_t* Out) {
  for (size_t i = 0; i < Count; ++i, Row += 3)
    Out[i] = 0xFF000000u | (uint32_t{Row[2]} << 16) | (uint32_t{Row[1]} << 8) | Row[0];
}
