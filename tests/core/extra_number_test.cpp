// Number texts: reading decimal and exponent texts, the PDF number text,
// general float text, digit pictures and the 128-bit remainder.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>

#include "CorvanPDFLibraryExtra.h"
#include "Rtl.h"
#include "TestSupport.h"

namespace {

using testsupport::kPython;

TEST(ExtraNumber, ParseDecimalText) {
  struct Case {
    const char* text;
    double expected;
  } cases[] = {
      {"  -12.50", -12.5}, {"--3", -3},  {"1e5", 1},      {"+7", 0},    {".5", 0.5},  {"12abc", 12},
      {"", 0},             {"-", 0},     {"5.", 5},       {"\t5", 0},   {"1,5", 1},   {"0.001", 0.001},
      {"3.14159", 3.14159}, {"-0.25x", -0.25}, {"12.3.4", 12.3}, {"007", 7}, {" - 5", 0},
  };
  for (const Case& c : cases) {
    // Starting at 99 shows the value is always overwritten, with 0 when no digits are read.
    double value = 99;
    ParseDecimalText(c.text, value);
    EXPECT_DOUBLE_EQ(value, c.expected) << "'" << c.text << "'";
    // DecimalTextToFloat must give the same number as ParseDecimalText.
    EXPECT_DOUBLE_EQ(DecimalTextToFloat(c.text), c.expected) << "'" << c.text << "'";
  }
}

TEST(ExtraNumber, ParseDecimalTextStaysFiniteOnLongFractions) {
  // Every fraction digit used to be accumulated: 400 of them made 10^n and
  // the fraction infinite and the result NaN.
  EXPECT_DOUBLE_EQ(DecimalTextToFloat("0." + std::string(400, '3')), 1.0 / 3.0);
  EXPECT_DOUBLE_EQ(DecimalTextToFloat("-2." + std::string(1000, '9')), -3.0);
  EXPECT_EQ(DecimalTextToFloat("1." + std::string(5000, '0')), 1.0);
  EXPECT_EQ(DecimalTextToFloat("0." + std::string(400, '0') + "7"), 0.0);
  // A long integer part is a real value as long as a Double holds it.
  EXPECT_DOUBLE_EQ(DecimalTextToFloat("1" + std::string(300, '0')), 1e300);
  // 10^309 is above DBL_MAX (about 1.8 × 10^308), so it raises EOverflow rather than giving
  // infinity.
  EXPECT_THROW(DecimalTextToFloat("1" + std::string(309, '0')), EOverflow);
}

TEST(ExtraNumber, ExponentTextToFloat) {
  struct Case {
    const char* text;
    double expected;
  } cases[] = {
      {"1.5E-3", 0.0015}, {"2E", 2},     {"7", 0},       {"2E3", 2000},   {"-1.25E+2", -125},
      {"1e5", 0},         {"3Ex", 3},    {"0E999", 0},   {"1E-400", 0},   {"5E4294967297", 50},
      {"E5", 0},          {"1.5E-3E2", 1.5}, {"1E308", 1e308}, {"-2.5E-310", -2.5e-310},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(ExponentTextToFloat(c.text), c.expected) << "'" << c.text << "'";
  EXPECT_THROW(ExponentTextToFloat("1E309"), EOverflow);
  // An exponent too large overflows whatever the sign of the mantissa.
  EXPECT_THROW(ExponentTextToFloat("-1E99999"), EOverflow);
}

TEST(ExtraNumber, FormatPDFNumberCases) {
  struct Case {
    double value;
    int32_t decimals;
    const char* expected;
  } cases[] = {
      {0, 4, "0"},
      {12, 4, "12"},
      {-1.5, 4, "-1.5"},
      {0.25, 4, "0.25"},
      {1234567.89, 4, "1234567.89"},
      {0.00004, 4, "0"},
      {-0.00004, 4, "0"},  // never "-0"
      {-0.00005, 4, "-0.0001"},
      {0.03125, 4, "0.0312"},
      {0.09375, 4, "0.0938"},
      {2.5, 0, "2"},
      {3.5, 0, "4"},
      {-2.5, 0, "-2"},
      {2.5, -3, "2"},
      {100, 4, "100"},
      {-0.1, 1, "-0.1"},
      {0.5, 3, "0.5"},
      {1e-300, 4, "0"},
      {9.87654321, 2, "9.88"},
      {-1.0 / 3.0, 3, "-0.333"},
      {123.456, 3, "123.456"},
      {9.99995, 4, "10"},  // 9.99994999... in binary
      {9.99996, 4, "10"},
      {1e15, 4, "1000000000000000"},
      {1e18, 0, "1000000000000000000"},
      // Beyond the 64-bit range of the scaled value: written in full.
      {1e16, 4, "10000000000000000"},
      {-123456789012345678.0, 4, "-123456789012345680"},
      {1e20, 0, "100000000000000000000"},
      {0x1p64, 2, "18446744073709551616"},
      {DBL_MAX, 0,
       "179769313486231570814527423731704356798070567525844996598917476803157260780028538760589558632766878171540"
       "458953514382464234321326889464182768467546703537516986049910576551282076245490090389328944075868508455133"
       "942304583236903222948165808559332123348274797826204144723168738177180919299881250404026184124858368"},
  };
  for (const Case& c : cases) {
    // "junk" shows the output text is replaced, not appended to.
    std::string text = "junk";
    FormatPDFNumber(c.value, c.decimals, text);
    EXPECT_EQ(text, c.expected) << c.value << " with " << c.decimals;
    // The argument order differs, but the text must be the same.
    FormatPDFNumberValue(c.decimals, text, c.value);
    EXPECT_EQ(text, c.expected);
  }
}

TEST(ExtraNumber, FormatPDFNumberRejectsNaNAndInfinity) {
  std::string text;
  // NaN and both infinities raise EInvalidOp instead of producing text.
  EXPECT_THROW(FormatPDFNumber(std::numeric_limits<double>::quiet_NaN(), 4, text), EInvalidOp);
  EXPECT_THROW(FormatPDFNumber(std::numeric_limits<double>::infinity(), 4, text), EInvalidOp);
  EXPECT_THROW(FormatPDFNumber(-std::numeric_limits<double>::infinity(), 0, text), EInvalidOp);
  // A scale that leaves the extended range is a range error, not garbage.
  EXPECT_THROW(FormatPDFNumber(1e300, 5000, text), ERangeError);
}

// The reference rounds exactly as the definition says, with Python's
// integers: the product value x 10^decimals rounded to the 64-bit
// significand of extended precision (halves to even), then to an integer
// (halves to even); the text is made with the decimal module.
const char* kFormatReference = R"PY(
import sys
from decimal import Decimal, getcontext

getcontext().prec = 2000

def round_shift(n, shift):
    # n / 2^shift rounded to nearest, halves to even (n >= 0, shift > 0).
    q, r = divmod(n, 1 << shift)
    half = 1 << (shift - 1)
    if r > half or (r == half and q & 1):
        q += 1
    return q

out = []
for line in sys.stdin:
    hexval, dec = line.split()
    d = max(int(dec), 0)
    num, den = float.fromhex(hexval).as_integer_ratio()
    neg = num < 0
    n = abs(num) * 10 ** d
    j = den.bit_length() - 1
    if n.bit_length() > 64:
        shift = n.bit_length() - 64
        n = round_shift(n, shift)
        j -= shift
    if j > 0:
        n = round_shift(n, j)
    elif j < 0:
        n <<= -j
    if n == 0:
        out.append("0")
        continue
    t = format(Decimal(-n if neg else n).scaleb(-d), "f")
    if "." in t:
        t = t.rstrip("0").rstrip(".")
    out.append(t)
sys.stdout.write("\n".join(out) + "\n")
)PY";

TEST(ExtraNumber, FormatPDFNumberAgreesWithExactReference) {
  REQUIRE_PROGRAM(kPython);
  // One million values are drawn with a fixed seed, each with 0 to 6 decimals.
  constexpr int kCount = 1000000;
  std::mt19937_64 random(20240611);
  std::vector<double> values;
  std::vector<int32_t> decimals;
  values.reserve(kCount);
  decimals.reserve(kCount);
  std::uniform_int_distribution<int> decimalsOf(0, 6);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int i = 0; i < kCount; ++i) {
    const int32_t d = decimalsOf(random);
    const double sign = (random() & 1) ? -1.0 : 1.0;
    double v;
    // i % 5 cycles through five families of values so that each one gets a fifth of the draws.
    switch (i % 5) {
      case 0:  // magnitudes from 1e-8 to 1e12
        v = std::pow(10.0, -8 + 20 * unit(random));
        break;
      case 1: {  // a hair around a half of the last decimal
        // This is (n + 0.5) × 10^-d, nudged by k ulps where k runs from -2 to 2. Each step moves
        // up when k > 0 and toward zero otherwise, so the ties and their neighbours on both sides
        // are tested.
        const double step = std::pow(10.0, -d);
        v = (static_cast<double>(random() % 100000) + 0.5) * step;
        for (int k = static_cast<int>(random() % 5) - 2; k != 0; k += k > 0 ? -1 : 1)
          v = std::nextafter(v, k > 0 ? INFINITY : 0.0);
        break;
      }
      case 2:  // exact binary fractions, where halves are exact
        // An integer divided by 2^0 to 2^19 is exact in binary, so ties at the last decimal really
        // occur.
        v = static_cast<double>(random() % 1000000) / static_cast<double>(1 << (random() % 20));
        break;
      case 3:  // any finite double, most of them huge or tiny
        // Random bit patterns are reinterpreted as doubles, and infinities and NaNs are drawn
        // again.
        do {
          const uint64_t bits = random();
          std::memcpy(&v, &bits, sizeof v);
        } while (!std::isfinite(v));
        break;
      default:  // coordinates as content streams hold them
        // Multiples of 0.0001 up to 1000, rounded as a double holds them.
        v = std::round(unit(random) * 1e7) / 1e4;
        break;
    }
    // The sign is drawn apart from the family, and both signs go through every path.
    values.push_back(sign * std::fabs(v));
    decimals.push_back(d);
  }
  std::string input;
  input.reserve(kCount * 32);
  char line[64];
  for (int i = 0; i < kCount; ++i) {
    // "%a" writes the exact binary value, which the reference reads back with float.fromhex.
    std::snprintf(line, sizeof line, "%a %d\n", values[i], decimals[i]);
    input += line;
  }
  const auto result = testsupport::RunOracle({kPython, "-c", kFormatReference}, input, 300);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  std::istringstream expected(result.out);
  std::string want;
  int mismatches = 0;
  for (int i = 0; i < kCount; ++i) {
    // The reference must give one line per value; a short output fails at the first missing line.
    ASSERT_TRUE(std::getline(expected, want)) << "reference ended at " << i;
    const std::string got = FormatPDFNumber(values[i], decimals[i]);
    // Every mismatch is counted, but only the first 10 are printed.
    if (got != want && ++mismatches <= 10)
      ADD_FAILURE() << std::hexfloat << values[i] << " with " << decimals[i] << ": " << got << " != " << want;
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(ExtraNumber, FloatToLocaleText) {
  struct Case {
    double value;
    const char* expected;
  } cases[] = {
      {0, "0"},
      {1, "1"},
      {-2.5, "-2.5"},
      {0.1, "0.1"},
      {1.0 / 3.0, "0.333333333333333"},
      {123456789012345.0, "123456789012345"},
      {1234567890123456.0, "1.23456789012346E15"},
      {1e20, "1E20"},
      {0.0001, "0.0001"},
      {0.00001, "1E-5"},
      {-1.5e-7, "-1.5E-7"},
      {45000.5, "45000.5"},
      {std::numeric_limits<double>::infinity(), "INF"},
  };
  for (const Case& c : cases) EXPECT_EQ(FloatToLocaleText(c.value), c.expected) << c.value;
}

TEST(ExtraNumber, FormatFloatPattern) {
  struct Case {
    const char* pattern;
    double value;
    const char* expected;
  } cases[] = {
      {"0000000000", 1234, "0000001234"},
      {"0000000000", 12345678901.0, "12345678901"},
      {"00000", 0, "00000"},
      {"00000", 65535, "65535"},
      {"00", 5, "05"},
      {"00", 30, "30"},
      {"00", 2.5, "03"},  // halves away from zero
      {"00", -2.5, "-03"},
      {"0.00", 1.005, "1.00"},  // 1.00499999999999989...
      {"0.00", 1.125, "1.13"},
      {"0.0#", 1.5, "1.5"},
      {"#.##", 0.25, ".25"},
      {"#", 0, ""},
      {"0", -0.4, "0"},
      {"x0y", 7, "x7y"},
      {"000", 999.6, "1000"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatFloatPattern(c.pattern, c.value), c.expected) << c.pattern << " " << c.value;
}

TEST(ExtraNumber, UInt128Mod) {
  // The four 32-bit words are given lowest first, so {0, 0, 1, 0} is 2^64. Since 2^64 = 4^32 and 4
  // leaves 1 mod 3, the remainder is 1.
  EXPECT_EQ(UInt128Mod({0, 0, 1, 0}, 3), 1);  // 2^64 mod 3
  EXPECT_EQ(UInt128Mod({0, 0, 0, 0}, 3), 0);
  EXPECT_EQ(UInt128Mod({7, 0, 0, 0}, 3), 1);
  // 2^128 - 1 is divisible by 3, 5 and 17.
  EXPECT_EQ(UInt128Mod({~0u, ~0u, ~0u, ~0u}, 3), 0);
  EXPECT_EQ(UInt128Mod({~0u, ~0u, ~0u, ~0u}, 17), 0);
  // (2^128 - 1) mod (2^31 - 1) = 2^(128 mod 31) - 1 = 2^4 - 1
  EXPECT_EQ(UInt128Mod({~0u, ~0u, ~0u, ~0u}, 2147483647), 15);
  // A negative divisor counts by its size: 10 mod 3 is 1. INT32_MIN means 2^31, so the remainder
  // is the low 31 bits, 0x7FFFFFFF.
  EXPECT_EQ(UInt128Mod({10, 0, 0, 0}, -3), 1);
  EXPECT_EQ(UInt128Mod({~0u, ~0u, ~0u, 0x7FFFFFFFu}, INT32_MIN), 0x7FFFFFFF);
  // A divisor of zero raises EDivByZero.
  EXPECT_THROW(UInt128Mod({1, 2, 3, 4}, 0), EDivByZero);
}

}  // namespace
