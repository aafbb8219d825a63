/*
 * Tests Stucki error diffusion down to two colours, black and white. They cover the lookup
 * threshold, how a pixel's error reaches its neighbours, rounding of negative error, serpentine
 * row order, the size and format checks of ConvertBitmapTo1Bit, and whole images compared with a
 * Python reference run through RunOracle. RecordingLookup sits between the engine and the real
 * lookup and records each value after error has been added. OpenStucki lets a test plant pending
 * error directly. The reference divides the weighted error by the kernel sum 42 with +21 rounding,
 * truncating toward zero.
 */
#include <gtest/gtest.h>

#include <random>

#include "CorvanPDFLibraryDither.h"
#include "Graphics.h"
#include "TestSupport.h"

namespace {

using testsupport::RunOracle;
using testsupport::kPython;

// Passes the values it is asked about to a monochrome lookup, recording them.
class RecordingLookup : public TMonochromeLookup {
public:
  uint8_t Lookup(uint8_t red, uint8_t green, uint8_t blue, uint8_t& r, uint8_t& g, uint8_t& b) override {
    // Only red is recorded. Every test that reads seen passes equal channels.
    seen.push_back(red);
    (void)green, (void)blue;
    return TMonochromeLookup::Lookup(red, green, blue, r, g, b);
  }
  std::vector<int> seen;
};

// A Stucki engine whose pending errors a test can set.
class OpenStucki : public TStuckiDitherer {
public:
  using TStuckiDitherer::TStuckiDitherer;
  void SetPending(size_t pixel, int32_t value) {
    // Every channel gets the same pending value in row 0. The +2 skips the two spare entries kept
    // before column 0 for the kernel's reach of two pixels.
    for (auto& channel : rows_) channel[0][pixel + 2] = value;
  }
};

TEST(DitherTest, MonochromeLookupThreshold) {
  struct Case {
    uint8_t r, g, b, index;
  };
  // By the reference's test 77R + 150G + 29B > 32512 (that is, 127 * 256), grey 128 turns white
  // and 127 black. Pure red (19635) turns black and pure green (38250) turns white.
  for (Case c : {Case{255, 255, 255, 1}, {0, 0, 0, 0}, {128, 128, 128, 1}, {127, 127, 127, 0}, {255, 0, 0, 0},
                 {0, 255, 0, 1}}) {
    TMonochromeLookup lookup;
    EXPECT_EQ(lookup.Colors, 2);
    // The outputs start at 9 to show that Lookup writes all three.
    uint8_t r = 9, g = 9, b = 9;
    EXPECT_EQ(lookup.Lookup(c.r, c.g, c.b, r, g, b), c.index);
    EXPECT_EQ(r, c.index ? 255 : 0);
    EXPECT_EQ(r, g);
    EXPECT_EQ(g, b);
  }
}

TEST(DitherTest, GreyRowCarriesItsErrorToTheNextPixel) {
  RecordingLookup lookup;
  TStuckiDitherer engine(4, lookup);
  uint8_t r, g, b;
  // 127 goes black and leaves 127 of error. The next pixel gets (8 * 127 + 21) div 42 = 24, making
  // 151, which goes white.
  EXPECT_EQ(engine.Dither(127, 127, 127, r, g, b), 0);
  EXPECT_EQ(engine.Dither(127, 127, 127, r, g, b), 1);
  EXPECT_EQ(lookup.seen, (std::vector<int>{127, 151}));
  EXPECT_EQ(engine.Column, 2);
}

TEST(DitherTest, WhiteAndBlackLeaveNoError) {
  RecordingLookup lookup;
  TStuckiDitherer engine(3, lookup);
  uint8_t r, g, b;
  // White and black each leave an error of 0, so the third pixel is looked up at exactly 100.
  EXPECT_EQ(engine.Dither(255, 255, 255, r, g, b), 1);
  EXPECT_EQ(engine.Dither(0, 0, 0, r, g, b), 0);
  EXPECT_EQ(engine.Dither(100, 100, 100, r, g, b), 0);
  EXPECT_EQ(lookup.seen, (std::vector<int>{255, 0, 100}));
}

TEST(DitherTest, NegativePendingErrorTruncatesTowardZero) {
  RecordingLookup lookup;
  OpenStucki engine(3, lookup);
  engine.SetPending(0, -30);   // (-30 + 21) div 42 = 0
  engine.SetPending(1, -64);   // (-64 + 21) div 42 = -1
  uint8_t r, g, b;
  engine.Dither(200, 200, 200, r, g, b);  // leaves 200 - 255 = -55 behind
  engine.Dither(200, 200, 200, r, g, b);
  // Second pixel: -64 + 8 * -55 = -504, (-504 + 21) div 42 = -11.
  EXPECT_EQ(lookup.seen, (std::vector<int>{200, 189}));
}

TEST(DitherTest, SecondRowRunsRightToLeft) {
  RecordingLookup lookup;
  TStuckiDitherer engine(3, lookup);
  uint8_t r, g, b;
  for (int i = 0; i < 3; ++i) engine.Dither(0, 0, 0, r, g, b);
  engine.NextLine();
  // After a row the direction flips and the column starts at the rightmost pixel, 2 for width 3.
  EXPECT_EQ(engine.Direction, -1);
  EXPECT_EQ(engine.Column, 2);
  // The rightmost pixel of row 1 is grey 127 and goes black: 8/42 of its
  // error lands on the pixel to its left, 4/42 on the one after (which also
  // takes 8/42 of the error its right neighbour, 24, leaves).
  engine.Dither(127, 127, 127, r, g, b);
  engine.Dither(0, 0, 0, r, g, b);
  engine.Dither(0, 0, 0, r, g, b);
  // The second of these gets 24 and goes black, adding 8 * 24 to the third.
  EXPECT_EQ(lookup.seen, (std::vector<int>{0, 0, 0, 127, (8 * 127 + 21) / 42, (4 * 127 + 8 * 24 + 21) / 42}));
  // After three right-to-left pixels the column has run past the left edge.
  EXPECT_EQ(engine.Column, -1);
}

TBitmap Grey(int32_t w, int32_t h, uint8_t v) {
  TBitmap b(w, h, TPixelFormat::pf24bit);
  // Every byte of each 24-bit row is v, so all pixels are the same grey.
  for (int32_t y = 0; y < h; ++y) std::fill_n(b.ScanLine(y), w * 3, v);
  return b;
}

TEST(DitherTest, ConvertBitmapEdgeSizes) {
  // One pixel wide: the kernel's spill-over goes to the spare entries.
  TBitmap src = Grey(1, 5, 127);
  TBitmap dest(1, 5, TPixelFormat::pf8bit);
  // The 8-bit destination holds one byte per pixel, 0 or 1.
  ConvertBitmapTo1Bit(src, dest);
  std::string column;
  for (int32_t y = 0; y < 5; ++y) column += static_cast<char>('0' + dest.ScanLine(y)[0]);
  // Row 1 reads 127 + (8 * 127 + 21) div 42 = 151 from the row above.
  EXPECT_EQ(column.substr(0, 2), "01");

  // Height 0 leaves the destination untouched.
  TBitmap empty(4, 0, TPixelFormat::pf24bit);
  TBitmap untouched(4, 1, TPixelFormat::pf8bit);
  std::fill_n(untouched.ScanLine(0), 4, 7);
  ConvertBitmapTo1Bit(empty, untouched);
  // With zero rows the bytes already in the destination stay as they were.
  EXPECT_EQ(untouched.ScanLine(0)[3], 7);

  // A destination smaller than the source, or of the wrong format, is refused.
  TBitmap small(1, 4, TPixelFormat::pf8bit);
  // The destination has 4 rows for 5 source rows.
  EXPECT_THROW(ConvertBitmapTo1Bit(src, small), EBitmapError);
  TBitmap wide(1, 5, TPixelFormat::pf24bit);
  EXPECT_THROW(ConvertBitmapTo1Bit(src, wide), EBitmapError);
}

// The kernel, serpentine scan and threshold written independently, over a
// whole-image error array instead of three rolling rows.
const char* kReferenceStucki = R"PY(
import sys
data = sys.stdin.buffer.read()
w = int.from_bytes(data[0:4], 'little'); h = int.from_bytes(data[4:8], 'little')
px = data[8:]
err = [[[0] * w for _ in range(h)] for _ in range(3)]
kernel = [(0, 1, 8), (0, 2, 4),
          (1, -2, 2), (1, -1, 4), (1, 0, 8), (1, 1, 4), (1, 2, 2),
          (2, -2, 1), (2, -1, 2), (2, 0, 4), (2, 1, 2), (2, 2, 1)]
def tdiv(a, b):
    q = abs(a) // b
    return q if a >= 0 else -q
out = bytearray(w * h)
for y in range(h):
    step = 1 if y % 2 == 0 else -1
    xs = range(w) if step == 1 else range(w - 1, -1, -1)
    for x in xs:
        o = (y * w + x) * 3
        rgb = (px[o + 2], px[o + 1], px[o])
        v = [min(255, max(0, rgb[c] + tdiv(err[c][y][x] + 21, 42))) for c in range(3)]
        white = 77 * v[0] + 150 * v[1] + 29 * v[2] > 32512
        out[y * w + x] = 1 if white else 0
        for c in range(3):
            e = v[c] - (255 if white else 0)
            for dy, dx, wt in kernel:
                yy, xx = y + dy, x + dx * step
                if 0 <= xx < w and yy < h:
                    err[c][yy][xx] += e * wt
sys.stdout.buffer.write(bytes(out))
)PY";

TEST(DitherTest, StuckiMatchesAnIndependentImplementation) {
  REQUIRE_PROGRAM(kPython);
  // Odd sizes put the kernel's edge handling at the start and end of rows.
  const int32_t w = 97, h = 61;
  TBitmap gradient(w, h, TPixelFormat::pf24bit), noise(w, h, TPixelFormat::pf24bit);
  std::mt19937 rng(131);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      uint8_t* p = gradient.ScanLine(y) + x * 3;
      p[0] = static_cast<uint8_t>(x * 255 / (w - 1));
      p[1] = static_cast<uint8_t>(y * 255 / (h - 1));
      p[2] = static_cast<uint8_t>((x + y) * 255 / (w + h - 2));
      uint8_t* q = noise.ScanLine(y) + x * 3;
      for (int c = 0; c < 3; ++c) q[c] = static_cast<uint8_t>(rng());
    }
  for (TBitmap* src : {&gradient, &noise}) {
    std::string input(8, '\0');
    // The header is width then height as four little-endian bytes each. Only the low byte is set,
    // which is enough because both are below 256.
    input[0] = static_cast<char>(w), input[4] = static_cast<char>(h);
    // Rows are copied raw, and the reference reads byte o + 2 as red, so each pixel's bytes are
    // blue, green, red.
    for (int32_t y = 0; y < h; ++y) input.append(reinterpret_cast<const char*>(src->ScanLine(y)), w * 3);
    auto r = RunOracle({kPython, "-c", kReferenceStucki}, input);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    TBitmap dest(w, h, TPixelFormat::pf8bit);
    ConvertBitmapTo1Bit(*src, dest);
    std::string ours;
    for (int32_t y = 0; y < h; ++y) ours.append(reinterpret_cast<const char*>(dest.ScanLine(y)), w);
    EXPECT_EQ(ours, r.out);
    // The output must hold both values, so a single-colour result cannot match.
    EXPECT_NE(ours.find('\1'), std::string::npos);
    EXPECT_NE(ours.find('\0'), std::string::npos);
  }
}

}  // namespace
