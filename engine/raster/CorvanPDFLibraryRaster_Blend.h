// A transparency layer's pixel put over its backdrop in a blend mode other
// than Normal, in integers: straight colours as fractions of 65535 (a byte
// value times 257), blended, mixed with the source by the backdrop's alpha
// and premultiplied by the faded alpha. The results are those of the same
// steps in doubles to within one level per channel.
#pragma once

#include <algorithm>
#include <cstdint>

#include "CorvanPDFLibraryRaster_Fade.h"

namespace pigmorablend {

// One in the fixed-point scale of the straight colours.
constexpr int64_t kUnit = 65535;

// n / d rounded to the nearest, halves away from zero (d > 0).
constexpr int64_t DivRound(int64_t n, int64_t d) { return n >= 0 ? (n + d / 2) / d : -((-n + d / 2) / d); }

// The largest r with r * r <= v (v >= 0).
inline int64_t SquareRoot(int64_t v) {
  if (v <= 0) return 0;
  int64_t r = v;
  int64_t next = (r + 1) / 2;
  while (next < r) {
    r = next;
    next = (r + v / r) / 2;
  }
  return r;
}

// 2^32 / d rounded up, for d 1 to 255: n / d is (n * that) >> 32 for every
// n below 2^24.
struct TReciprocals {
  uint64_t Of[256] = {};
  constexpr TReciprocals() {
    for (uint64_t d = 1; d < 256; ++d) Of[d] = ((uint64_t{1} << 32) + d - 1) / d;
  }
};
inline constexpr TReciprocals kReciprocals{};

// The straight colour of a premultiplied channel Pc under alpha Pa (> 0):
// (Pc * kUnit + Pa / 2) / Pa.
constexpr int64_t StraightChannel(uint32_t Pc, uint32_t Pa) {
  return Pc >= Pa ? kUnit
                  : static_cast<int64_t>((uint64_t{Pc * uint32_t{kUnit} + Pa / 2} * kReciprocals.Of[Pa & 0xFF]) >> 32);
}

// Colour S painted over backdrop colour B with the separable blend mode
// Mode (1 Multiply .. 11 Exclusion; any other gives S).
inline int64_t BlendChannel(uint8_t Mode, int64_t B, int64_t S) {
  constexpr int64_t K = kUnit;
  switch (Mode) {
    case 1:  // Multiply
      return DivRound(B * S, K);
    case 2:  // Screen
      return B + S - DivRound(B * S, K);
    case 3:  // Overlay: hard light with the roles swapped
      return BlendChannel(8, S, B);
    case 4:  // Darken
      return std::min(B, S);
    case 5:  // Lighten
      return std::max(B, S);
    case 6:  // ColorDodge
      if (B <= 0) return 0;
      if (S >= K) return K;
      return std::min(K, DivRound(B * K, K - S));
    case 7:  // ColorBurn
      if (B >= K) return K;
      if (S <= 0) return 0;
      return K - std::min(K, DivRound((K - B) * K, S));
    case 8:  // HardLight
      if (2 * S <= K) return DivRound(B * 2 * S, K);
      return BlendChannel(2, B, 2 * S - K);
    case 9: {  // SoftLight
      if (2 * S <= K) return B - DivRound((K - 2 * S) * B * (K - B), K * K);
      const int64_t d = 4 * B <= K ? DivRound((DivRound((16 * B - 12 * K) * B, K) + 4 * K) * B, K) : SquareRoot(B * K);
      return B + DivRound((2 * S - K) * (d - B), K);
    }
    case 10:  // Difference
      return B > S ? B - S : S - B;
    case 11:  // Exclusion
      return B + S - DivRound(2 * B * S, K);
    default:
      return S;
  }
}

constexpr int64_t Lum(const int64_t c[3]) { return DivRound(30 * c[0] + 59 * c[1] + 11 * c[2], 100); }

// c moved to luminosity l, clipped back into 0..kUnit around it.
inline void SetLum(int64_t c[3], int64_t l) {
  const int64_t d = l - Lum(c);
  for (int i = 0; i < 3; ++i) c[i] += d;
  const int64_t lum = Lum(c);
  const int64_t lo = std::min({c[0], c[1], c[2]}), hi = std::max({c[0], c[1], c[2]});
  for (int i = 0; i < 3; ++i) {
    if (lo < 0 && lum - lo > 0) c[i] = lum + DivRound((c[i] - lum) * lum, lum - lo);
    if (hi > kUnit && hi - lum > 0) c[i] = lum + DivRound((c[i] - lum) * (kUnit - lum), hi - lum);
  }
}

constexpr int64_t Sat(const int64_t c[3]) { return std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]}); }

// c with saturation s, keeping which channel is largest and smallest.
inline void SetSat(int64_t c[3], int64_t s) {
  int lo = 0, mid = 1, hi = 2;
  if (c[lo] > c[mid]) std::swap(lo, mid);
  if (c[mid] > c[hi]) std::swap(mid, hi);
  if (c[lo] > c[mid]) std::swap(lo, mid);
  if (c[hi] > c[lo]) {
    c[mid] = DivRound((c[mid] - c[lo]) * s, c[hi] - c[lo]);
    c[hi] = s;
  } else {
    c[mid] = c[hi] = 0;
  }
  c[lo] = 0;
}

// S (straight red, green, blue) becomes the result of painting it over B in
// blend mode Mode: the separable ones channel by channel, 12 Hue,
// 13 Saturation, 14 Color and 15 Luminosity on the colour as a whole.
inline void BlendColor(uint8_t Mode, const int64_t B[3], int64_t S[3]) {
  if (Mode < 12 || Mode > 15) {
    for (int i = 0; i < 3; ++i) S[i] = BlendChannel(Mode, B[i], S[i]);
    return;
  }
  int64_t c[3] = {S[0], S[1], S[2]};
  if (Mode == 12) {  // Hue: the source's hue, the backdrop's saturation and luminosity
    SetSat(c, Sat(B));
    SetLum(c, Lum(B));
  } else if (Mode == 13) {  // Saturation
    c[0] = B[0], c[1] = B[1], c[2] = B[2];
    SetSat(c, Sat(S));
    SetLum(c, Lum(B));
  } else if (Mode == 14) {  // Color
    SetLum(c, Lum(B));
  } else {  // Luminosity
    c[0] = B[0], c[1] = B[1], c[2] = B[2];
    SetLum(c, Lum(S));
  }
  for (int i = 0; i < 3; ++i) S[i] = c[i];
}

}  // namespace pigmorablend

// The premultiplied layer pixel Pixel (alpha in the top byte), its alpha
// scaled by Alpha16 / 65536 and Cover / 255, painted in blend mode Mode over
// the premultiplied backdrop pixel Backdrop: where the backdrop is opaque
// the blended colour, where it is transparent the layer's own, between them
// mixed by the backdrop's alpha. The result is premultiplied by the faded
// alpha; 0 where that is 0.
inline uint32_t BlendPremultipliedPixel(uint32_t Pixel, uint64_t Alpha16, uint32_t Cover, uint32_t Backdrop,
                                        uint8_t Mode) {
  using namespace pigmorablend;
  const uint32_t pa = Pixel >> 24;
  const uint32_t a = FadedAlpha(pa, Alpha16, Cover);
  if (a == 0) return 0;
  int64_t c[3] = {StraightChannel((Pixel >> 16) & 0xFF, pa), StraightChannel((Pixel >> 8) & 0xFF, pa),
                  StraightChannel(Pixel & 0xFF, pa)};
  const uint32_t ab = Backdrop >> 24;
  if (ab > 0) {
    const int64_t cb[3] = {StraightChannel((Backdrop >> 16) & 0xFF, ab), StraightChannel((Backdrop >> 8) & 0xFF, ab),
                           StraightChannel(Backdrop & 0xFF, ab)};
    int64_t blended[3] = {c[0], c[1], c[2]};
    BlendColor(Mode, cb, blended);
    const int64_t weight = int64_t{ab} * 257;
    for (int i = 0; i < 3; ++i) c[i] = DivRound((kUnit - weight) * c[i] + weight * blended[i], kUnit);
  }
  auto channel = [&](int64_t v) {
    const auto byte = static_cast<uint32_t>(std::clamp<int64_t>(DivRound(v * 255, kUnit), 0, 255));
    return (byte * a + 127) / 255;
  };
  return (a << 24) | (channel(c[0]) << 16) | (channel(c[1]) << 8) | channel(c[2]);
}
