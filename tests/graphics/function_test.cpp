// PDF functions of types 0, 2 and 3 and the factory.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>

#include "CorvanPDFLibraryFunctions.h"
#include "CorvanPDFLibraryStructure.h"
#include "Rtl.h"
#include "TestSupport.h"
#include "function_test_objects.h"

namespace {

using testsupport::kPython;

// Parsed objects live in store, and Builder turns text into objects in it. Stream attaches raw
// data to a parsed dictionary, so its text is expected to parse as a dictionary. Eval evaluates
// into a fresh array and returns it.
class FunctionTest : public ::testing::Test {
protected:
  TPDFStructure store;
  testobjects::Builder build{store};

  TPDFObject* Parse(const std::string& text) { return build.Parse(text); }
  TPDFStream* Stream(const std::string& dict, const std::string& data) {
    return store.NewStreamWithDictionary(data, static_cast<TPDFDictionary*>(Parse(dict)));
  }
  static TPDFDoubleArray Eval(TPDFFunction& f, TPDFDoubleArray in) {
    TPDFDoubleArray out;
    f.Evaluate(in, out);
    return out;
  }
};

TEST_F(FunctionTest, FactoryBuildsOnlyKnownTypesFromDictionariesAndStreams) {
  struct Case {
    const char* text;
    bool built;
  } cases[] = {
      {"<< /FunctionType 1 /Domain [0 1] >>", false}, {"<< /FunctionType 5 /Domain [0 1] >>", false},
      {"<< /Domain [0 1] >>", false},                  {"<< /FunctionType /Two >>", false},
      {"<< /FunctionType 2 /Domain [0 1] >>", true},   {"<< /FunctionType 3 /Domain [0 1] >>", true},
      {"[ /FunctionType 2 ]", false},                  {"2", false},
  };
  for (const Case& c : cases) EXPECT_EQ(CreatePDFFunction(Parse(c.text), nullptr) != nullptr, c.built) << c.text;
  // A null object gives null.
  EXPECT_EQ(CreatePDFFunction(nullptr, nullptr), nullptr);
  // Sampled (0) and calculator (4) functions are built from streams, and the cast checks the class
  // the factory picked.
  EXPECT_NE(dynamic_cast<TPDFType0Function*>(CreatePDFFunction(Stream("<< /FunctionType 0 >>", ""), nullptr).get()),
            nullptr);
  EXPECT_NE(dynamic_cast<TPDFType4Function*>(CreatePDFFunction(Stream("<< /FunctionType 4 >>", "{}"), nullptr).get()),
            nullptr);
}

TEST_F(FunctionTest, FunctionTypeGivenByReferenceIsResolvedThroughTheHook) {
  TPDFObject* two = store.NewNumeric(2);
  // The type is the reference 7 0 R, which the hook resolves to the number 2 whatever it is asked
  // for, giving an exponential with N 2, so 3 evaluates to 9.
  auto* dict = static_cast<TPDFDictionary*>(Parse("<< /FunctionType 7 0 R /Domain [0 1] /N 2 >>"));
  TPDFFindObjectEvent find = [two](TPDFObject*) { return two; };
  auto f = CreatePDFFunction(dict, find);
  ASSERT_NE(f, nullptr);
  EXPECT_DOUBLE_EQ(Eval(*f, {3})[0], 9);
}

TEST_F(FunctionTest, SampledOneInputInterpolatesAndDecodes) {
  auto f8 = CreatePDFFunction(
      Stream("<< /FunctionType 0 /Size [2] /Domain [0 1] /Range [0 1] /BitsPerSample 8 >>", std::string("\x00\xff", 2)),
      nullptr);
  EXPECT_DOUBLE_EQ(Eval(*f8, {0.5})[0], 0.5);
  EXPECT_EQ(f8->Steps, 2);
  // Inputs outside the domain evaluate as its ends.
  EXPECT_DOUBLE_EQ(Eval(*f8, {-4})[0], 0);
  EXPECT_DOUBLE_EQ(Eval(*f8, {9})[0], 1);
  auto f4 = CreatePDFFunction(
      Stream("<< /FunctionType 0 /Size [2] /Domain [0 1] /Range [0 1] /BitsPerSample 4 >>", "\xf0"), nullptr);
  EXPECT_DOUBLE_EQ(Eval(*f4, {0})[0], 1);
  EXPECT_DOUBLE_EQ(Eval(*f4, {1})[0], 0);
  // The second 32-bit sample is 2147483647; divided by 2^32 - 1 and mapped through Decode [0 2],
  // that gives the expected value.
  auto f32 = CreatePDFFunction(Stream("<< /FunctionType 0 /Size [2] /Domain [0 1] /Range [0 2] /Decode [0 2] "
                                      "/BitsPerSample 32 >>",
                                      std::string("\x00\x00\x00\x00\x7f\xff\xff\xff", 8)),
                               nullptr);
  EXPECT_DOUBLE_EQ(Eval(*f32, {1})[0], 2.0 * 2147483647.0 / 4294967295.0);
}

TEST_F(FunctionTest, SampledThreeInputsUseStridesOfOutputsTimesSizes) {
  // Two outputs on a 2x3x2 grid: sample (g0, g1, g2, k) = 100 g2 + 10 g1 + g0 + 50 k
  std::string data;
  for (int g2 = 0; g2 < 2; ++g2)
    for (int g1 = 0; g1 < 3; ++g1)
      for (int g0 = 0; g0 < 2; ++g0)
        for (int k = 0; k < 2; ++k) data += static_cast<char>(100 * g2 + 10 * g1 + g0 + 50 * k);
  auto f = CreatePDFFunction(Stream("<< /FunctionType 0 /Size [2 3 2] /Domain [0 1 0 2 0 1] /Range [0 255 0 255] "
                                    "/Decode [0 255 0 255] /BitsPerSample 8 >>",
                                    data),
                             nullptr);
  // Input 1 has domain [0 2] over 3 points, so (1,2,1) picks g0 = 1, g1 = 2, g2 = 1: 100 + 20 + 1
  // = 121, and output 1 adds 50 for 171.
  TPDFDoubleArray out = Eval(*f, {1, 2, 1});
  EXPECT_DOUBLE_EQ(out[0], 121);
  EXPECT_DOUBLE_EQ(out[1], 171);
  // (0.5, 0.5, 0) is halfway in g0 and a quarter of the way in input 1's domain, which is g1 =
  // 0.5: 0.5 + 10 x 0.5 = 5.5.
  out = Eval(*f, {0.5, 0.5, 0});
  EXPECT_DOUBLE_EQ(out[0], 5.5);
}

TEST_F(FunctionTest, SampledWithoutBitsPerSampleRaisesAtFirstEvaluation) {
  // Building succeeds with BitsPerSample missing; the error is EDivByZero, thrown at the first
  // evaluation.
  auto f = CreatePDFFunction(Stream("<< /FunctionType 0 /Size [2] /Domain [0 1] /Range [0 1] >>", "ab"), nullptr);
  EXPECT_THROW(Eval(*f, {0}), EDivByZero);
}

TEST_F(FunctionTest, SampledGridsBeyondDataOrBudgetStaySafe) {
  struct Case {
    const char* dict;
    std::string data;
    double expected;
  } cases[] = {
      // The grid needs 4 samples, the data holds 1: the rest read as 0.
      {"<< /FunctionType 0 /Size [4] /Domain [0 1] /Range [0 1] /BitsPerSample 8 >>", "\xff", 0.0},
      // A grid of 2^60 samples is not evaluated.
      {"<< /FunctionType 0 /Size [1073741824 1073741824] /Domain [0 1 0 1] /Range [0.25 1] /BitsPerSample 8 >>",
       "\xff", 0.25},
      // Size missing, negative or not covering every input.
      {"<< /FunctionType 0 /Domain [0 1] /Range [0 1] /BitsPerSample 8 >>", "\xff", 0.0},
      {"<< /FunctionType 0 /Size [-3] /Domain [0 1] /Range [0 1] /BitsPerSample 8 >>", "\xff", 0.0},
      {"<< /FunctionType 0 /Size [2] /Domain [0 1 0 1] /Range [0 1] /BitsPerSample 8 >>", "\xff\xff", 0.0},
      // Bits per sample outside 1..32; an Encode too short for the inputs.
      {"<< /FunctionType 0 /Size [2] /Domain [0 1] /Range [0 1] /BitsPerSample 64 >>", "\xff\xff", 0.0},
      {"<< /FunctionType 0 /Size [2] /Domain [0 1] /Range [0 1] /BitsPerSample 8 /Encode [0] >>", "\xff\xff", 0.0},
      // A grid at the sample budget with four bytes of data: past them
      // every sample reads as 0; a single sample serves every input.
      {"<< /FunctionType 0 /Size [4194304] /Domain [0 1] /Range [0 1] /BitsPerSample 32 >>", "\xff\xff\xff\xff",
       0.0},
      {"<< /FunctionType 0 /Size [1] /Domain [0 1] /Range [0 1] /BitsPerSample 8 >>", "\x80", 128.0 / 255.0},
      // Encode pointing far outside the grid is clipped into it.
      {"<< /FunctionType 0 /Size [2] /Domain [0 1] /Range [0 1] /BitsPerSample 8 /Encode [1e300 1e300] >>",
       std::string("\x00\xff", 2), 1.0},
  };
  // Each case is evaluated at (0.7, 0.7) and must give exactly one output; the one-input functions
  // are given the same two inputs.
  for (const Case& c : cases) {
    auto f = CreatePDFFunction(Stream(c.dict, c.data), nullptr);
    ASSERT_NE(f, nullptr) << c.dict;
    TPDFDoubleArray out = Eval(*f, {0.7, 0.7});
    ASSERT_EQ(out.size(), 1u) << c.dict;
    EXPECT_DOUBLE_EQ(out[0], c.expected) << c.dict;
  }
}

TEST_F(FunctionTest, SampledManyInputsOnSingleSampleGridIsFast) {
  // Forty inputs of size 1 used to cost 2^40 visits of the grid.
  std::string domain, size;
  for (int i = 0; i < 40; ++i) {
    domain += "0 1 ";
    size += "1 ";
  }
  auto f = CreatePDFFunction(
      Stream("<< /FunctionType 0 /Size [" + size + "] /Domain [" + domain + "] /Range [0 1] /BitsPerSample 8 >>",
             "\x80"),
      nullptr);
  TPDFDoubleArray in(40, 0.5);
  EXPECT_NEAR(Eval(*f, in)[0], 128.0 / 255.0, 1e-15);
}

// Sample values packed at the given width, most significant bit first, the
// last byte filled with zero bits.
std::string PackSamples(const std::vector<uint64_t>& values, int bits) {
  std::string data;
  uint32_t byte = 0;
  int filled = 0;
  for (uint64_t v : values)
    for (int b = bits - 1; b >= 0; --b) {
      // Bits are taken from the most significant end of each value, so samples run on across byte
      // boundaries.
      byte = byte << 1 | static_cast<uint32_t>(v >> b & 1);
      if (++filled == 8) {
        data += static_cast<char>(byte);
        byte = 0;
        filled = 0;
      }
    }
  // A part-filled last byte is shifted so that its unused low bits are zero.
  if (filled > 0) data += static_cast<char>(byte << (8 - filled));
  return data;
}

TEST_F(FunctionTest, SampledGridsOfEveryWidthGiveTheirSamples) {
  // A 4 x 3 grid of two outputs and a one-input grid of 7 points with three
  // outputs, each with its data cut short: a sample only partly in the data
  // reads as 0, like the samples after it.
  struct Grid {
    const char* size;
    const char* domain;
    std::vector<int> sizes;
    int outputs;
  } grids[] = {{"[4 3]", "[0 3 0 2]", {4, 3}, 2}, {"[7]", "[0 6]", {7}, 3}};
  for (int bits : {1, 2, 4, 8, 12, 16, 24, 32}) {
    for (const Grid& g : grids) {
      // top is the largest value of a sample of this width; values[0] and values[1] are then
      // forced to it and to 0 so both ends of the range are read.
      const uint64_t top = (uint64_t{1} << bits) - 1;
      size_t total = static_cast<size_t>(g.outputs);
      for (int s : g.sizes) total *= static_cast<size_t>(s);
      std::mt19937_64 random(static_cast<uint64_t>(bits));
      std::vector<uint64_t> values(total);
      for (uint64_t& v : values) v = random() & top;
      values[0] = top;
      values[1] = 0;
      std::string data = PackSamples(values, bits);
      // The last byte left out: samples narrower than a byte go whole, a
      // wider last sample keeps its first bits.
      data.pop_back();
      std::vector<uint64_t> read = values;
      // Samples from the first one not whole in the shortened data onwards read as 0. For 12 bits
      // on the 4 x 3 grid, 24 samples fill 36 bytes; 35 bytes hold 23 whole samples, so read[23]
      // is zeroed.
      for (size_t i = data.size() * 8 / static_cast<size_t>(bits); i < total; ++i) read[i] = 0;
      std::string range;
      for (int k = 0; k < g.outputs; ++k) range += "0 1 ";
      auto f = CreatePDFFunction(Stream("<< /FunctionType 0 /Size " + std::string(g.size) + " /Domain " + g.domain +
                                            " /Range [" + range + "] /BitsPerSample " + std::to_string(bits) + " >>",
                                        data),
                                 nullptr);
      ASSERT_NE(f, nullptr);
      const double scale = static_cast<double>(top);
      auto sample = [&](int x0, int x1, int k) {
        // Sample order has the output fastest, then input 0, then input 1, matching the PDF
        // sampled layout.
        const size_t at = static_cast<size_t>(k + g.outputs * (x0 + g.sizes[0] * x1));
        return static_cast<double>(read[at]) / scale;
      };
      const int rows = g.sizes.size() > 1 ? g.sizes[1] : 1;
      const std::string where = std::to_string(bits) + " bits, Size " + g.size;
      for (int x1 = 0; x1 < rows; ++x1)
        for (int x0 = 0; x0 < g.sizes[0]; ++x0) {
          TPDFDoubleArray out = Eval(*f, {double(x0), double(x1)});
          ASSERT_EQ(out.size(), static_cast<size_t>(g.outputs)) << where;
          for (int k = 0; k < g.outputs; ++k)
            EXPECT_DOUBLE_EQ(out[k], sample(x0, x1, k)) << where << " at " << x0 << "," << x1 << " output " << k;
          // On the last column or row there is no next grid point to interpolate towards.
          if (x0 + 1 == g.sizes[0] || (rows > 1 && x1 + 1 == rows)) continue;
          // Halfway to the next grid point in every input: the mean of the
          // corners.
          out = Eval(*f, {x0 + 0.5, x1 + 0.5});
          for (int k = 0; k < g.outputs; ++k) {
            // On the 2-D grid the midpoint is the mean of four corners; on the 1-D grid it is the
            // mean of two neighbours, with x1 fixed at 0.
            const double mean = rows > 1 ? (sample(x0, x1, k) + sample(x0 + 1, x1, k) + sample(x0, x1 + 1, k) +
                                             sample(x0 + 1, x1 + 1, k)) /
                                               4
                                         : (sample(x0, 0, k) + sample(x0 + 1, 0, k)) / 2;
            EXPECT_NEAR(out[k], mean, 1e-12) << where << " between " << x0 << "," << x1 << " output " << k;
          }
        }
    }
  }
}

TEST_F(FunctionTest, SampledDataReplacedAfterFirstEvaluationIsReadAsItIsNow) {
  auto f = CreatePDFFunction(Stream("<< /FunctionType 0 /Size [2] /Domain [0 1] /Range [0 1] /BitsPerSample 16 >>",
                                    std::string("\x00\x00\xff\xff", 4)),
                             nullptr);
  EXPECT_DOUBLE_EQ(Eval(*f, {1})[0], 1);
  // The data is read from StreamData at each evaluation: 0x8000 becomes 32768/65535, the second
  // sample is now missing and reads as 0, and empty data reads every sample as 0.
  f->StreamData = std::string("\x80\x00", 2);
  EXPECT_DOUBLE_EQ(Eval(*f, {0})[0], 32768.0 / 65535.0);
  EXPECT_DOUBLE_EQ(Eval(*f, {1})[0], 0);
  f->StreamData.clear();
  EXPECT_DOUBLE_EQ(Eval(*f, {0})[0], 0);
}

TEST_F(FunctionTest, ExponentialFunction) {
  auto square = CreatePDFFunction(Parse("<< /FunctionType 2 /Domain [0 1] /N 2 >>"), nullptr);
  EXPECT_EQ(square->OutputCount, 1);
  // Without C0 and C1 the output is x to the power N, so 0.5 gives 0.25.
  EXPECT_DOUBLE_EQ(Eval(*square, {0.5})[0], 0.25);
  // Not clipped to the domain, and a negative base is allowed for whole N.
  EXPECT_DOUBLE_EQ(Eval(*square, {-3})[0], 9);
  auto rgb = CreatePDFFunction(Parse("<< /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >>"), nullptr);
  EXPECT_EQ(rgb->OutputCount, 3);
  // The output is C0 + x^N (C1 - C0) per component: at 0.25 that gives 0.75, 0, 0.25.
  EXPECT_EQ(Eval(*rgb, {0.25}), (TPDFDoubleArray{0.75, 0, 0.25}));
  auto root = CreatePDFFunction(Parse("<< /FunctionType 2 /Domain [0 1] /N 0.5 >>"), nullptr);
  EXPECT_DOUBLE_EQ(Eval(*root, {0.25})[0], 0.5);
  EXPECT_DOUBLE_EQ(Eval(*root, {0})[0], 0);
  // A fractional power of a negative base throws EInvalidOp, 0 to a negative power throws
  // EZeroDivide, and 10 to the 2000 throws EOverflow.
  EXPECT_THROW(Eval(*root, {-1}), EInvalidOp);
  auto inverse = CreatePDFFunction(Parse("<< /FunctionType 2 /Domain [0 1] /N -1 >>"), nullptr);
  EXPECT_THROW(Eval(*inverse, {0}), EZeroDivide);
  auto huge = CreatePDFFunction(Parse("<< /FunctionType 2 /Domain [0 1] /N 2000 >>"), nullptr);
  EXPECT_THROW(Eval(*huge, {10}), EOverflow);
  EXPECT_DOUBLE_EQ(PDFFunctionPower(2, 0), 1);
  EXPECT_DOUBLE_EQ(PDFFunctionPower(-2, 3), -8);
  EXPECT_DOUBLE_EQ(PDFFunctionPower(2, -2), 0.25);
}

TEST_F(FunctionTest, StitchingPicksTheSubdomainAndEncodesTheInput) {
  auto f = CreatePDFFunction(Parse("<< /FunctionType 3 /Domain [0 10] /Bounds [5] /Encode [0 1 0 1] /Functions ["
                                   "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] >>"
                                   "<< /FunctionType 2 /Domain [0 1] /C0 [100] /C1 [200] >> ] >>"),
                             nullptr);
  EXPECT_EQ(f->Steps, 6);
  // Bounds [5] splits [0 10] into [0 5] and (5 10], each encoded onto [0 1]: 7.5 maps to 0.5 in
  // the second function, 100 + 0.5 x 100 = 150. 12 is clipped to 10 and gives 200.
  EXPECT_DOUBLE_EQ(Eval(*f, {7.5})[0], 150);
  EXPECT_DOUBLE_EQ(Eval(*f, {5})[0], 1);   // a bound belongs to the lower subdomain
  EXPECT_DOUBLE_EQ(Eval(*f, {-3})[0], 0);  // clipped to 0
  EXPECT_DOUBLE_EQ(Eval(*f, {12})[0], 200);
}

// Runs of items of one bound: the subdomains in order that cannot hold an
// input are neither kept nor built, and each kept one takes its own item's
// Encode pair.
TEST_F(FunctionTest, StitchingKeepsOnlyTheSubdomainsThatHoldInputs) {
  const std::string never = "<< /FunctionType 2 /Domain [0 1] /C0 [900] /C1 [900] >>";
  // The six subdomains are [0 2], [2 2], [2 2], [2 6], [6 6], [6 10]; the empty ones go, leaving
  // items 0, 3 and 5 with Encode pairs [0 1], [1 0] and [0 2]. At 4 the reversed pair gives 0.5,
  // so 150; at 8 the pair gives 1, so 400; 12 is clipped to 10, giving 2 and so 500.
  auto f = CreatePDFFunction(Parse("<< /FunctionType 3 /Domain [0 10] /Bounds [2 2 2 6 6] /Encode [0 1 9 9 9 9 1 0 9 9 0 2]"
                                   " /Functions [ << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] >> " + never + never +
                                   "<< /FunctionType 2 /Domain [0 1] /C0 [100] /C1 [200] >> " + never +
                                   "<< /FunctionType 2 /Domain [0 1] /C0 [300] /C1 [400] >> ] >>"),
                             nullptr);
  auto* stitching = dynamic_cast<TPDFType3Function*>(f.get());
  ASSERT_NE(stitching, nullptr);
  // Stitched still counts all six original items, while Bounds and Functions hold only the three
  // kept.
  EXPECT_EQ(stitching->Stitched, 6u);
  EXPECT_EQ(stitching->Bounds, (TPDFDoubleArray{2, 6, 10}));
  EXPECT_EQ(stitching->Functions.size(), 3u);
  EXPECT_EQ(f->Steps, 8);
  const struct {
    double x, y;
  } cases[] = {{1, 0.5}, {2, 1}, {4, 150}, {6, 100}, {8, 400}, {12, 500}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(Eval(*f, {c.x})[0], c.y) << c.x;
}

TEST_F(FunctionTest, StitchingSurvivesCyclesDepthAndFanOut) {
  // A stitching function whose Functions array holds a reference to itself.
  auto* self = static_cast<TPDFDictionary*>(
      Parse("<< /FunctionType 3 /Domain [0 1] /Functions [ 9 0 R 9 0 R ] /Encode [0 1 0 1] /Bounds [0.5] >>"));
  TPDFFindObjectEvent find = [self](TPDFObject*) { return self; };
  auto f = CreatePDFFunction(self, find);
  ASSERT_NE(f, nullptr);
  // The array is filled with 42 first so that the check shows the self-referencing function's
  // evaluation leaves it unchanged.
  TPDFDoubleArray out{42};
  f->Evaluate({0.2}, out);
  EXPECT_EQ(out, TPDFDoubleArray{42});

  // Sixty levels, each with two references to the next: a naive build makes
  // 2^60 functions.
  std::vector<TPDFDictionary*> levels;
  TPDFDictionary* leaf = static_cast<TPDFDictionary*>(Parse("<< /FunctionType 2 /Domain [0 1] /N 1 >>"));
  levels.push_back(leaf);
  for (int i = 1; i < 60; ++i) {
    std::ostringstream text;
    text << "<< /FunctionType 3 /Domain [0 1] /Bounds [0.5] /Encode [0 1 0 1] /Functions [ " << i - 1 << " 0 R "
         << i - 1 << " 0 R ] >>";
    levels.push_back(static_cast<TPDFDictionary*>(Parse(text.str())));
  }
  // The hook maps each reference's object number to that level, so level i points twice at level i
  // - 1.
  TPDFFindObjectEvent chain = [&levels](TPDFObject* ref) -> TPDFObject* {
    return levels.at(static_cast<size_t>(static_cast<TPDFIndRef*>(ref)->RefObjectNumber()));
  };
  auto deep = CreatePDFFunction(levels.back(), chain);
  ASSERT_NE(deep, nullptr);
  // The test passes by finishing: building and evaluating must not visit each of the 2^60 paths.
  deep->Evaluate({0.7}, out);
}

// Multilinear interpolation checked against SciPy's regular-grid
// interpolator on random grids of one to four inputs.
TEST_F(FunctionTest, SampledAgreesWithScipyInterpolation) {
  // Skips the test when the Python program is not available.
  REQUIRE_PROGRAM(kPython);
  std::mt19937 rng(1234);
  for (int m = 1; m <= 4; ++m) {
    const int n = 2;
    std::vector<int> size(static_cast<size_t>(m));
    // total counts samples: n outputs times the size of every input.
    int total = n;
    for (int& s : size) {
      s = 2 + static_cast<int>(rng() % 4);
      total *= s;
    }
    std::string data;
    std::vector<int> samples;
    for (int i = 0; i < total; ++i) {
      const int v = static_cast<int>(rng() % 65536);
      samples.push_back(v);
      // Each 16-bit sample is written high byte first.
      data += static_cast<char>(v >> 8);
      data += static_cast<char>(v & 255);
    }
    std::ostringstream dict;
    dict << "<< /FunctionType 0 /BitsPerSample 16 /Size [";
    for (int s : size) dict << s << " ";
    dict << "] /Domain [";
    for (int i = 0; i < m; ++i) dict << "0 1 ";
    // Decode maps output 1 onto [-1 1]; the Python script applies the same mapping before
    // comparing.
    dict << "] /Range [0 1 -1 1] /Decode [0 1 -1 1] >>";
    auto f = CreatePDFFunction(Stream(dict.str(), data), nullptr);
    std::vector<TPDFDoubleArray> points;
    for (int p = 0; p < 20; ++p) {
      TPDFDoubleArray x(static_cast<size_t>(m));
      for (double& v : x) v = std::uniform_real_distribution<double>(0, 1)(rng);
      // The first point sits at 1 in every input, on the grid's upper edge.
      if (p == 0) std::fill(x.begin(), x.end(), 1.0);
      points.push_back(x);
    }
    std::ostringstream py;
    py.precision(17);
    py << "import numpy as np\nfrom scipy.interpolate import RegularGridInterpolator\n";
    py << "size=[";
    for (int s : size) py << s << ",";
    py << "]\nsamples=np.array([";
    for (int v : samples) py << v << ",";
    py << "],dtype=float)\n";
    // Samples run with the output fastest, then input 0, 1, ...
    py << "grid=samples.reshape(list(reversed(size))+[" << n << "])\n";
    // Reversing the input axes makes axis i of the grid input i, with the outputs last.
    py << "grid=np.transpose(grid, list(reversed(range(" << m << ")))+[" << m << "])\n";
    py << "axes=[np.arange(s,dtype=float) for s in size]\n";
    py << "f=RegularGridInterpolator(axes, grid, method='linear')\n";
    py << "pts=np.array([";
    for (const auto& x : points) {
      py << "[";
      // Each input's domain [0 1] is scaled to grid index 0 to s - 1 for the interpolator.
      for (size_t i = 0; i < x.size(); ++i) py << x[i] * (size[i] - 1) << ",";
      py << "],";
    }
    py << "])\nv=f(pts)/65535.0\nv[:,1]=-1+2*v[:,1]\n";
    py << "for r in v: print('%.17g %.17g' % (r[0], r[1]))\n";
    testsupport::OracleResult r = testsupport::RunOracle({kPython, "-c", py.str()}, "", 60);
    // A missing SciPy or NumPy module skips the test instead of failing it.
    if (r.exitCode != 0 && r.err.find("ModuleNotFoundError") != std::string::npos) SKIP_WITHOUT_ORACLE("python3-scipy");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::istringstream lines(r.out);
    for (const auto& x : points) {
      double e0 = 0, e1 = 0;
      lines >> e0 >> e1;
      TPDFDoubleArray out = Eval(*f, x);
      EXPECT_NEAR(out[0], e0, 1e-12) << "inputs " << m;
      EXPECT_NEAR(out[1], e1, 1e-12) << "inputs " << m;
    }
  }
}

}  // namespace

namespace {

TEST(FunctionStreamTest, SampledDataIsDecodedThroughTheFilterChain) {
  TPDFStructure store;
  testobjects::Builder build{store};
  // ASCIIHex of the samples 00 FF.
  auto f = CreatePDFFunction(build.Stream("<< /FunctionType 0 /Size [2] /Domain [0 1] /Range [0 1] /BitsPerSample 8 "
                                          "/Filter /ASCIIHexDecode >>",
                                          "00FF>"),
                             nullptr);
  TPDFDoubleArray out;
  // The hex data decodes to the samples 0 and 255 before sampling, so 0.25 interpolates to 0.25.
  f->Evaluate({0.25}, out);
  EXPECT_DOUBLE_EQ(out[0], 0.25);
  auto calc = CreatePDFFunction(build.Stream("<< /FunctionType 4 /Domain [0 1] /Range [0 10] /Filter /ASCIIHexDecode >>",
                                             "7b2032206d756c207d>"),
                                nullptr);
  // The calculator program is also read through the ASCIIHex filter; with input 3 it gives 6.
  calc->Evaluate({3}, out);
  EXPECT_DOUBLE_EQ(out[0], 6);
}

}  // namespace
