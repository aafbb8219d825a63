// A transparency layer's pixels blended in integers over their backdrop in
// the blend modes other than Normal: worked results at edge values, and the
// same steps in doubles to within one level everywhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "CorvanPDFLibraryColorManagement.h"
#include "CorvanPDFLibraryPigmora.h"
#include "CorvanPDFLibraryRaster_Blend.h"

namespace {

// The blend modes' formulas in doubles, as the PDF standard gives them:
// the separable ones channel by channel (1 Multiply .. 11 Exclusion), 12 Hue,
// 13 Saturation, 14 Color and 15 Luminosity on the colour as a whole.
double Lum(const double c[3]) { return 0.3 * c[0] + 0.59 * c[1] + 0.11 * c[2]; }

// c moved to luminosity l, clipped back into 0..1 around it.
void SetLum(double c[3], double l) {
  const double d = l - Lum(c);
  for (int i = 0; i < 3; ++i) c[i] += d;
  const double lum = Lum(c);
  const double lo = std::min({c[0], c[1], c[2]}), hi = std::max({c[0], c[1], c[2]});
  for (int i = 0; i < 3; ++i) {
    if (lo < 0 && lum - lo > 0) c[i] = lum + (c[i] - lum) * lum / (lum - lo);
    if (hi > 1 && hi - lum > 0) c[i] = lum + (c[i] - lum) * (1 - lum) / (hi - lum);
  }
}

double Sat(const double c[3]) { return std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]}); }

// c with saturation s, keeping which channel is largest and smallest.
void SetSat(double c[3], double s) {
  int order[3] = {0, 1, 2};
  std::sort(order, order + 3, [&](int a, int b) { return c[a] < c[b]; });
  double& lo = c[order[0]];
  double& mid = c[order[1]];
  double& hi = c[order[2]];
  if (hi > lo) {
    mid = (mid - lo) * s / (hi - lo);
    hi = s;
  } else {
    mid = hi = 0;
  }
  lo = 0;
}

double BlendChannel(uint8_t Mode, double B, double S) {
  switch (Mode) {
    case 1:  // Multiply
      return B * S;
    case 2:  // Screen
      return B + S - B * S;
    case 3:  // Overlay: hard light with the roles swapped
      return BlendChannel(8, S, B);
    case 4:  // Darken
      return std::min(B, S);
    case 5:  // Lighten
      return std::max(B, S);
    case 6:  // ColorDodge
      if (B <= 0) return 0;
      if (S >= 1) return 1;
      return std::min(1.0, B / (1 - S));
    case 7:  // ColorBurn
      if (B >= 1) return 1;
      if (S <= 0) return 0;
      return 1 - std::min(1.0, (1 - B) / S);
    case 8:  // HardLight
      if (S <= 0.5) return B * 2 * S;
      return BlendChannel(2, B, 2 * S - 1);
    case 9: {  // SoftLight
      if (S <= 0.5) return B - (1 - 2 * S) * B * (1 - B);
      const double d = B <= 0.25 ? ((16 * B - 12) * B + 4) * B : std::sqrt(B);
      return B + (2 * S - 1) * (d - B);
    }
    case 10:  // Difference
      return std::fabs(B - S);
    case 11:  // Exclusion
      return B + S - 2 * B * S;
    default:
      return S;
  }
}

void BlendColor(uint8_t Mode, const double B[3], double S[3]) {
  if (Mode < 12 || Mode > 15) {
    for (int i = 0; i < 3; ++i) S[i] = BlendChannel(Mode, B[i], S[i]);
    return;
  }
  double c[3] = {S[0], S[1], S[2]};
  const double b[3] = {B[0], B[1], B[2]};
  if (Mode == 12) {  // Hue: the source's hue, the backdrop's saturation and luminosity
    SetSat(c, Sat(b));
    SetLum(c, Lum(b));
  } else if (Mode == 13) {  // Saturation
    c[0] = b[0], c[1] = b[1], c[2] = b[2];
    SetSat(c, Sat(S));
    SetLum(c, Lum(b));
  } else if (Mode == 14) {  // Color
    SetLum(c, Lum(b));
  } else {  // Luminosity
    c[0] = b[0], c[1] = b[1], c[2] = b[2];
    SetLum(c, Lum(S));
  }
  for (int i = 0; i < 3; ++i) S[i] = c[i];
}

double StraightInDoubles(uint32_t pixel, int shift) {
  const uint32_t a = pixel >> 24;
  if (a == 0) return 0;
  return std::min(1.0, static_cast<double>((pixel >> shift) & 0xFF) / a);
}

// The blend of a layer pixel over its backdrop taken in doubles.
uint32_t BlendInDoubles(uint32_t p, double alpha, uint32_t cover, uint32_t b, uint8_t mode) {
  const double as = (p >> 24) / 255.0 * alpha * cover / 255.0;
  const uint32_t a = as > 0 ? UnitToByte(as) : 0;
  if (a == 0) return 0;
  double c[3] = {StraightInDoubles(p, 16), StraightInDoubles(p, 8), StraightInDoubles(p, 0)};
  const double ab = (b >> 24) / 255.0;
  const double cb[3] = {StraightInDoubles(b, 16), StraightInDoubles(b, 8), StraightInDoubles(b, 0)};
  double blended[3] = {c[0], c[1], c[2]};
  BlendColor(mode, cb, blended);
  for (int i = 0; i < 3; ++i) c[i] = (1 - ab) * c[i] + ab * blended[i];
  auto channel = [&](double v) { return (uint32_t{UnitToByte(v)} * a + 127) / 255; };
  return (a << 24) | (channel(c[0]) << 16) | (channel(c[1]) << 8) | channel(c[2]);
}

constexpr uint64_t kFull = 65536;

TEST(PigmoraBlend, WorkedResultsAtEdgeValues) {
  // Source orange (255, 128, 0) over opaque mid grey (128) unless a row says
  // otherwise; results premultiplied.
  constexpr uint32_t orange = 0xFFFF8000u, grey = 0xFF808080u;
  struct Case {
    const char* what;
    uint8_t mode;
    uint32_t source;
    uint64_t alpha16;
    uint32_t cover;
    uint32_t backdrop;
    uint32_t expected;
  } cases[] = {
      {"Multiply", 1, orange, kFull, 255, grey, 0xFF804000u},
      {"Screen", 2, orange, kFull, 255, grey, 0xFFFFC080u},
      {"Overlay", 3, orange, kFull, 255, grey, 0xFFFF8001u},
      {"Darken", 4, orange, kFull, 255, grey, 0xFF808000u},
      {"Lighten", 5, orange, kFull, 255, grey, 0xFFFF8080u},
      {"ColorDodge", 6, orange, kFull, 255, grey, 0xFFFFFF80u},
      {"ColorBurn", 7, orange, kFull, 255, grey, 0xFF800200u},
      {"HardLight", 8, orange, kFull, 255, grey, 0xFFFF8000u},
      {"SoftLight", 9, orange, kFull, 255, grey, 0xFFB58040u},
      {"Difference", 10, orange, kFull, 255, grey, 0xFF7F0080u},
      {"Exclusion", 11, orange, kFull, 255, grey, 0xFF7F7F80u},
      {"Hue of a red on grey", 12, 0xFFFF0000u, kFull, 255, grey, 0xFF808080u},
      {"Saturation of grey on orange", 13, grey, kFull, 255, orange, 0xFF989898u},
      {"Color of red on grey", 14, 0xFFFF0000u, kFull, 255, grey, 0xFFFF4A4Au},
      {"Luminosity of blue on grey", 15, 0xFF0000FFu, kFull, 255, grey, 0xFF1C1C1Cu},
      // Black and white backdrops.
      {"Multiply on white", 1, orange, kFull, 255, 0xFFFFFFFFu, orange},
      {"Multiply on black", 1, orange, kFull, 255, 0xFF000000u, 0xFF000000u},
      {"Screen on black", 2, orange, kFull, 255, 0xFF000000u, orange},
      {"ColorDodge on black", 6, orange, kFull, 255, 0xFF000000u, 0xFF000000u},
      {"ColorBurn on white", 7, orange, kFull, 255, 0xFFFFFFFFu, 0xFFFFFFFFu},
      // Alpha 0, 1 and partial, of the layer, its cover and the backdrop.
      {"no alpha", 1, orange, 0, 255, grey, 0},
      {"no cover", 1, orange, kFull, 0, grey, 0},
      {"transparent source", 1, 0x00000000u, kFull, 255, grey, 0},
      {"transparent backdrop", 1, orange, kFull, 255, 0, orange},
      {"half alpha", 1, orange, kFull / 2, 255, grey, 0x80402000u},
      {"half cover", 1, orange, kFull, 128, grey, 0x80402000u},
      {"half-covered source", 1, 0x80804000u, kFull, 255, grey, 0x80402000u},
      {"Screen on half-covered white", 2, orange, kFull, 255, 0x80808080u, 0xFFFFC080u},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BlendPremultipliedPixel(c.source, c.alpha16, c.cover, c.backdrop, c.mode), c.expected)
        << c.what << std::hex << ": " << BlendPremultipliedPixel(c.source, c.alpha16, c.cover, c.backdrop, c.mode);
  }
}

TEST(PigmoraBlend, IntegersAgreeWithDoublesToOneLevel) {
  // Premultiplied pixels: alphas 0 to 255 with channels from 0 to the alpha
  // (and, in damaged pixels, above it).
  std::vector<uint32_t> pixels;
  for (uint32_t pa = 0; pa <= 255; pa += 17)
    for (uint32_t r = 0; r <= 255; r += 51)
      for (uint32_t g : {0u, 1u, 127u, 128u, 254u, 255u}) {
        const uint32_t b = (r * 7 + g * 3) % 256;
        pixels.push_back(pa << 24 | (r * pa / 255) << 16 | (g * pa / 255) << 8 | (b * pa / 255));
      }
  pixels.push_back(0x10FF0000u);
  int compared = 0;
  for (uint8_t mode = 1; mode <= 15; ++mode)
    for (const double alpha : {0.0, 0.37, 1.0})
      for (const uint32_t cover : {0u, 128u, 255u})
        for (size_t i = 0; i < pixels.size(); i += 3)
          for (const uint32_t backdrop : pixels) {
            const uint32_t source = pixels[i];
            if ((source >> 24) == 0) continue;  // never blended: painted nothing
            const uint32_t mine =
                BlendPremultipliedPixel(source, static_cast<uint64_t>(alpha * 65536 + 0.5), cover, backdrop, mode);
            const uint32_t reference = BlendInDoubles(source, alpha, cover, backdrop, mode);
            for (int shift = 0; shift < 32; shift += 8) {
              const int difference =
                  static_cast<int>((mine >> shift) & 0xFF) - static_cast<int>((reference >> shift) & 0xFF);
              ASSERT_LE(std::abs(difference), 1) << "mode " << int{mode} << std::hex << " source " << source
                                                 << " backdrop " << backdrop << " alpha " << alpha << " cover "
                                                 << std::dec << cover << std::hex << ": " << mine << " against "
                                                 << reference;
            }
            ++compared;
          }
  EXPECT_GT(compared, 100000);
}

TEST(PigmoraBlend, StraightChannelsDivideExactly) {
  // Multiplying by the reciprocal gives the quotient of the division for
  // every premultiplied channel under every alpha.
  for (uint32_t pa = 1; pa <= 255; ++pa)
    for (uint32_t pc = 0; pc <= 255; ++pc) {
      const int64_t divided = pc >= pa ? pigmorablend::kUnit : (int64_t{pc} * pigmorablend::kUnit + pa / 2) / pa;
      ASSERT_EQ(pigmorablend::StraightChannel(pc, pa), divided) << pc << " under " << pa;
    }
}

}  // namespace
