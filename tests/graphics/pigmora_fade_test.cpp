// A transparency layer's pixels faded in integers as the layer is put onto
// what lies below, against the straight colour taken in doubles and in
// integers; and the passes over whole rows against the same pixel by pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

#include "CorvanPDFLibraryColorManagement.h"
#include "CorvanPDFLibraryRaster_Fade.h"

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

// The fade as it was first written: the straight colour taken to the byte,
// rounded, and premultiplied by the faded alpha.
uint32_t FadeThroughStraightColour(uint32_t p, uint64_t alpha16, uint32_t cover) {
  const uint32_t pa = p >> 24;
  const uint32_t a = FadedAlpha(pa, alpha16, cover);
  if (a == 0) return 0;
  auto channel = [&](int shift) {
    const uint32_t pc = (p >> shift) & 0xFF;
    const uint32_t straight = pc >= pa ? 255 : (255 * pc + pa / 2) / pa;
    return (straight * a + 127) / 255;
  };
  return (a << 24) | (channel(16) << 16) | (channel(8) << 8) | channel(0);
}

int LargestDifference(uint32_t a, uint32_t b) {
  int largest = 0;
  for (int shift = 0; shift < 32; shift += 8)
    largest = std::max(largest, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
  return largest;
}

TEST(PigmoraFade, ScalingAgreesWithTheStraightColourToOneLevel) {
  // Every alpha and channel, valid and damaged, at every cover with full
  // alpha and at a few alphas with and without cover: within a level, and
  // the alpha itself exact wherever one of the two is full.
  int compared = 0;
  for (const double alpha : {1.0, 0.004, 0.35, 0.5, 0.999})
    for (uint32_t cover = 0; cover <= 255; cover += alpha < 1 ? 51 : 1)
      for (uint32_t pa = 1; pa <= 255; ++pa)
        for (uint32_t pc = 0; pc <= 255; pc += 3) {
          const uint32_t pixel = pa << 24 | pc << 16 | (pc * pa / 255) << 8 | (pa > pc ? pa - pc : 0);
          const uint64_t alpha16 = static_cast<uint64_t>(alpha * 65536 + 0.5);
          const uint32_t mine = FadePremultipliedPixel(pixel, alpha16, cover);
          const uint32_t before = FadeThroughStraightColour(pixel, alpha16, cover);
          ASSERT_LE(LargestDifference(mine, before), 1) << std::hex << pixel << " alpha " << alpha << " cover " << cover;
          if (alpha == 1.0 || cover == 255) {
            ASSERT_EQ(mine >> 24, before >> 24) << std::hex << pixel << " cover " << cover;
          }
          ++compared;
        }
  EXPECT_GT(compared, 1000000);
}

// Rows of every length up to a few blocks of four, of pixels that cover
// the cases: nothing, damaged (no alpha but colour, colour above alpha),
// opaque and partly covered.
std::vector<uint32_t> SampleRow(size_t count, uint32_t seed) {
  std::vector<uint32_t> row(count);
  for (size_t i = 0; i < count; ++i) {
    seed = seed * 1103515245u + 12345u;
    const uint32_t pa = (seed >> 24) % 5 == 0 ? 0 : (seed >> 24) % 3 == 0 ? 255 : seed >> 24;
    const uint32_t r = (seed >> 8) & 0xFF, g = (seed >> 16) & 0xFF, b = seed & 0xFF;
    const bool damaged = (seed & 0x700) == 0;
    row[i] = damaged ? (pa << 24 | r << 16 | g << 8 | b) : (pa << 24 | (r * pa / 255) << 16 | (g * pa / 255) << 8 | (b * pa / 255));
    if ((seed & 0x3000) == 0) row[i] = 0;
  }
  return row;
}

bool AnyAlpha(const std::vector<uint32_t>& row) {
  return std::any_of(row.begin(), row.end(), [](uint32_t p) { return (p >> 24) != 0; });
}

TEST(PigmoraFade, RowsAgreeWithPixels) {
  for (size_t count = 0; count <= 19; ++count)
    for (uint32_t seed = 1; seed <= 40; ++seed) {
      const std::vector<uint32_t> row = SampleRow(count, seed);
      std::vector<uint8_t> covers(count);
      for (size_t i = 0; i < count; ++i) covers[i] = static_cast<uint8_t>((seed * 37 + i * 101) % 256);
      if (count > 2) covers[0] = 255, covers[1] = 0, covers[2] = 128;

      std::vector<uint32_t> expected = row, got = row;
      for (uint32_t& p : expected)
        if ((p >> 24) == 0) p = 0;
      EXPECT_EQ(ClearUnpaintedPixels(got.data(), count), AnyAlpha(expected));
      EXPECT_EQ(got, expected) << "cleared, " << count << " pixels";

      for (const uint32_t factor : {0u, 1u, 257u, 22937u, 32768u, 65534u, 65535u}) {
        expected = row, got = row;
        for (uint32_t& p : expected) p = ScalePremultipliedPixel(p, factor);
        EXPECT_EQ(ScalePremultipliedRow(got.data(), count, factor), AnyAlpha(expected));
        EXPECT_EQ(got, expected) << "scaled by " << factor << ", " << count << " pixels";
      }
      for (const uint64_t alpha16 : {uint64_t{65536}, uint64_t{40000}}) {
        expected = row, got = row;
        for (size_t i = 0; i < count; ++i) expected[i] = FadePremultipliedPixel(expected[i], alpha16, covers[i]);
        EXPECT_EQ(FadePremultipliedRow(got.data(), count, alpha16, covers.data()), AnyAlpha(expected));
        EXPECT_EQ(got, expected) << "covered at alpha " << alpha16 << ", " << count << " pixels";
      }

      expected = row, got = row;
      for (uint32_t& p : expected) {
        const uint32_t white = 255 - (p >> 24);
        auto channel = [&](int shift) { return std::min<uint32_t>(((p >> shift) & 0xFF) + white, 255) << shift; };
        p = 0xFF000000u | channel(16) | channel(8) | channel(0);
      }
      PutPremultipliedOnWhite(got.data(), count);
      EXPECT_EQ(got, expected) << "on white, " << count << " pixels";
    }
}

TEST(PigmoraFade, MaskRowsAgreeWithPixels) {
  std::array<uint8_t, 256> transfer;
  for (int i = 0; i < 256; ++i) transfer[i] = static_cast<uint8_t>(255 - i / 2);
  // Every grey and every primary level, opaque and not, then sample rows.
  std::vector<uint32_t> pixels;
  for (uint32_t v = 0; v <= 255; ++v)
    for (const uint32_t a : {0u, 128u, 255u})
      for (const uint32_t shape : {0x010101u, 0x010000u, 0x000100u, 0x000001u}) pixels.push_back(a << 24 | v * shape);
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    const std::vector<uint32_t> row = SampleRow(17, seed);
    pixels.insert(pixels.end(), row.begin(), row.end());
  }
  pixels.push_back(0xFFFFFFFFu);
  for (const bool luminosity : {true, false}) {
    std::vector<uint8_t> got(pixels.size());
    LayerMaskRow(pixels.data(), pixels.size(), luminosity, transfer.data(), got.data());
    for (size_t i = 0; i < pixels.size(); ++i) {
      const uint32_t p = pixels[i];
      const uint32_t v = luminosity ? (30 * ((p >> 16) & 0xFF) + 59 * ((p >> 8) & 0xFF) + 11 * (p & 0xFF) + 50) / 100 : p >> 24;
      ASSERT_EQ(got[i], transfer[v]) << std::hex << p << (luminosity ? " luminosity" : " alpha");
    }
  }
}

}  // namespace
