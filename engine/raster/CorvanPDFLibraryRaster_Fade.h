// The alpha of a transparency layer's pixels scaled down as the layer is put
// onto what lies below, and the other passes over a layer's rows, in
// integers.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

// The alpha Pa of a layer pixel scaled by Alpha16 / 65536 and Cover / 255,
// rounded to the byte.
inline uint32_t FadedAlpha(uint32_t Pa, uint64_t Alpha16, uint32_t Cover) {
  return static_cast<uint32_t>((Pa * Cover * Alpha16 + 255 * 32768) / (255 * 65536));
}

// Alpha16 / 65536 times Cover / 255 as a fraction of 65536, rounded, no
// more than 65535 (which keeps every byte as it is).
inline uint32_t FadeFactor(uint64_t Alpha16, uint32_t Cover) {
  return static_cast<uint32_t>(std::min<uint64_t>(65535, (Cover * Alpha16 * 2 + 255) / 510));
}

// A premultiplied pixel (alpha in the top byte) whose alpha is scaled by
// Factor / 65536 (FadeFactor): scaling every premultiplied channel by the
// same fraction keeps its straight colour, and each channel is rounded and
// held to the new alpha (pixels of no alpha become 0). Within one level of
// taking the straight colour to the byte and premultiplying it by the
// rounded new alpha.
inline uint32_t ScalePremultipliedPixel(uint32_t Pixel, uint32_t Factor) {
  const uint32_t a = ((Pixel >> 24) * Factor + 32768) >> 16;
  uint32_t result = a << 24;
  for (int shift = 0; shift < 24; shift += 8)
    result |= std::min((((Pixel >> shift) & 0xFF) * Factor + 32768) >> 16, a) << shift;
  return result;
}

// The pixel's alpha scaled by Alpha16 / 65536 and Cover / 255.
inline uint32_t FadePremultipliedPixel(uint32_t Pixel, uint64_t Alpha16, uint32_t Cover) {
  return ScalePremultipliedPixel(Pixel, FadeFactor(Alpha16, Cover));
}

// Passes over Count premultiplied pixels of a layer row, four at a time
// with SSE2 where the processor has it (all x86-64 processors do). Each
// returns whether a pixel of the row holds paint (alpha above 0) after it.

// Pixels of no alpha become 0 (what was never painted stays as it is).
bool ClearUnpaintedPixels(uint32_t* Pixels, size_t Count);
// Every pixel scaled by Factor / 65536 (ScalePremultipliedPixel).
bool ScalePremultipliedRow(uint32_t* Pixels, size_t Count, uint32_t Factor);
// Each pixel scaled by its own cover: Covers[i] / 255, at full alpha
// (FadePremultipliedPixel with Alpha16 65536).
bool CoverPremultipliedRow(uint32_t* Pixels, size_t Count, const uint8_t* Covers);
// Each pixel scaled by Alpha16 / 65536 and its own cover.
bool FadePremultipliedRow(uint32_t* Pixels, size_t Count, uint64_t Alpha16, const uint8_t* Covers);

// Each premultiplied pixel put onto white and made opaque: each channel
// plus the white its alpha leaves.
void PutPremultipliedOnWhite(uint32_t* Pixels, size_t Count);

// The luminosity of each premultiplied pixel, (30 red + 59 green + 11 blue
// + 50) / 100, or its alpha, through Transfer.
void LayerMaskRow(const uint32_t* Pixels, size_t Count, bool Luminosity, const uint8_t* Transfer, uint8_t* Out);

// Count pixels of a 24-bit row (blue, green, red) as opaque 32-bit pixels.
void WidenOpaqueRow(const uint8_t* Row, size_t Count, uint32_t* Out);
