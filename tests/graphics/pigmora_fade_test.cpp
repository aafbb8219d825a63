// A transparency layer's pixels faded in integers as the layer is put onto
// what lies below, against the straight colour taken in doubles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "CorvanPDFLibraryColorManagement.h"
#include "CorvanPDFLibraryPigmora_Fade.h"

namespace {

// The alpha and straight colour of the premultiplied pixel in doubles,
// faded by alpha and cover.
uint32_t FadeInDoubles(uint32_t p, double alpha, uint32_t cover) {
  const uint32_t pa = p >> 24;
  const uint32_t a = UnitToByte(pa / 255.0 * alpha * cover / 255.0);
  if (a == 0) return 0;
  auto channel = [&](int shift) {
    const double straight = std::min(1.0, static_cast<double>((p >> shift) & 0xFF) / pa);
    return (uint32_t{UnitToByte(straight)} * a + 127) / 255;
  };
  return (a << 24) | (channel(16) << 16) | (channel(8) << 8) | channel(0);
}

TEST(PigmoraFade, IntegersAgreeWithDoublesToOneLevel) {
  int compared = 0;
  for (const double alpha : {0.0, 0.004, 0.1, 1.0 / 3, 0.5, 0.77, 0.999, 1.0})
    for (const uint32_t cover : {0u, 1u, 77u, 128u, 254u, 255u})
      for (uint32_t pa = 1; pa <= 255; pa += 7)
        for (uint32_t pc = 0; pc <= 255; pc += 5) {
          // Channels at, below and (in damaged pixels) above the alpha.
          const uint32_t pixel = pa << 24 | pc << 16 | (pc * pa / 255) << 8 | std::min(pa, 255 - pc);
          const uint32_t mine = FadePremultipliedPixel(pixel, static_cast<uint64_t>(alpha * 65536 + 0.5), cover);
          const uint32_t reference = FadeInDoubles(pixel, alpha, cover);
          for (int shift = 0; shift < 32; shift += 8) {
            const int difference = static_cast<int>((mine >> shift) & 0xFF) - static_cast<int>((reference >> shift) & 0xFF);
            ASSERT_LE(std::abs(difference), 1) << std::hex << pixel << " alpha " << alpha << " cover " << std::dec << cover;
          }
          ++compared;
        }
  EXPECT_GT(compared, 10000);
  // Full alpha and cover keep an opaque pixel; none leaves nothing.
  EXPECT_EQ(FadePremultipliedPixel(0xFF2080C0u, 65536, 255), 0xFF2080C0u);
  EXPECT_EQ(FadePremultipliedPixel(0xFF2080C0u, 0, 255), 0u);
  EXPECT_EQ(FadePremultipliedPixel(0xFF2080C0u, 65536, 0), 0u);
}

}  // namespace
