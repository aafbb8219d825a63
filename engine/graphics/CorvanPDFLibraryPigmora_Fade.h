// The alpha of a transparency layer's pixel scaled down as the layer is put
// onto what lies below, in integers.
#pragma once

#include <cstdint>

// A premultiplied pixel (alpha in the top byte) whose alpha is scaled by
// Alpha16 / 65536 and Cover / 255: its straight colour is taken to the byte,
// rounded, and premultiplied by the new alpha, as the straight colour in
// doubles would give to within one level.
// The alpha Pa of a layer pixel scaled by Alpha16 / 65536 and Cover / 255,
// rounded to the byte.
inline uint32_t FadedAlpha(uint32_t Pa, uint64_t Alpha16, uint32_t Cover) {
  return static_cast<uint32_t>((Pa * Cover * Alpha16 + 255 * 32768) / (255 * 65536));
}

inline uint32_t FadePremultipliedPixel(uint32_t Pixel, uint64_t Alpha16, uint32_t Cover) {
  const uint32_t pa = Pixel >> 24;
  const uint32_t a = FadedAlpha(pa, Alpha16, Cover);
  if (a == 0) return 0;
  auto channel = [&](int shift) {
    const uint32_t pc = (Pixel >> shift) & 0xFF;
    const uint32_t straight = pc >= pa ? 255 : (255 * pc + pa / 2) / pa;
    return (straight * a + 127) / 255;
  };
  return (a << 24) | (channel(16) << 16) | (channel(8) << 8) | channel(0);
}
