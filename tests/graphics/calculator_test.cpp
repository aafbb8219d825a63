// The PostScript calculator function: compilation, operators, limits, and
// random programs run by Ghostscript and by us.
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

class CalculatorTest : public ::testing::Test {
protected:
  // Each test gets a fresh store, which owns every object parsed for it; it is declared before
  // build because build is initialized from it and members are initialized in declaration order.
  TPDFStructure store;
  testobjects::Builder build{store};

  // A calculator over n inputs in [-1e6, 1e6] and `outputs` outputs in the same range.
  std::unique_ptr<TPDFFunction> Make(const std::string& program, int inputs = 1, int outputs = 1,
                                     const char* range = nullptr) {
    // The range text is appended once per output, so with more than one output it needs a trailing
    // blank: "0 10" twice would read "0 100 10".
    std::string d = "<< /FunctionType 4 /Domain [";
    for (int i = 0; i < inputs; ++i) d += "-1e6 1e6 ";
    d += "] /Range [";
    for (int i = 0; i < outputs; ++i) d += range != nullptr ? range : "-1000000 1000000 ";
    d += "] >>";
    auto* dict = static_cast<TPDFDictionary*>(build.Parse(d));
    // The program text becomes the stream's data, and the dictionary supplies the Domain and Range
    // the function is created with.
    return CreatePDFFunction(store.NewStreamWithDictionary(program, dict), nullptr);
  }
  static TPDFDoubleArray Run(TPDFFunction& f, const TPDFDoubleArray& in) {
    TPDFDoubleArray out;
    f.Evaluate(in, out);
    return out;
  }
  // The stack a program leaves, read back as up to `count` outputs.
  TPDFDoubleArray Stack(const std::string& program, int count, const char* range = nullptr) {
    // With zero inputs the program starts on an empty stack, so the result depends only on the
    // program text.
    auto f = Make("{ " + program + " }", 0, count, range);
    return Run(*f, {});
  }
};

TEST_F(CalculatorTest, WorkedExamples) {
  // The range "0 10" holds the result 0.6, so the output is not clipped.
  auto twice = Make("{ 2 mul }", 1, 1, "0 10");
  EXPECT_DOUBLE_EQ(Run(*twice, {0.3})[0], 0.6);
  auto step = Make("{ dup 0.5 gt { pop 1 } { pop 0 } ifelse }");
  EXPECT_EQ(Run(*step, {0.7})[0], 1);
  EXPECT_EQ(Run(*step, {0.2})[0], 0);
  // Rolling the top 3 by 2 moves 1 2 3 up twice, giving 2 3 1.
  EXPECT_EQ(Stack("1 2 3 3 2 roll", 3), (TPDFDoubleArray{2, 3, 1}));
  EXPECT_EQ(Stack("1 2 3 2 index", 4), (TPDFDoubleArray{1, 2, 3, 1}));
  struct Case {
    const char* program;
    double value;
  } cases[] = {
      {"-7 2 idiv", -3},  {"-7 2 mod", -1},     {"8 -2 bitshift", 2}, {"2.7 cvi", 2},      {"2.5 round", 2},
      {"3.5 round", 4},   {"-1 1 atan", 315},   {"90 sin", 1},        {"-2.5 abs", 2.5},   {"2.1 ceiling", 3},
      {"-2.1 floor", -3}, {"-2.7 truncate", -2}, {"2 10 exp", 1024},  {"100 log", 2},      {"16 sqrt", 4},
      {"3 4 ne", 1},      {"5 3 xor", 6},       {"5 3 or", 7},        {"5 3 and", 1},      {"1 3 bitshift", 8},
      {"7 neg", -7},      {"7 2 sub", 5},       {"3 2 div", 1.5},     {"1 2 exch pop", 2}, {"1 2 3 2 copy pop pop pop pop", 1},
      {"0 { 5 } if", 0},  {"true { 5 } if", 5}, {"1 3 lt { 7 } { 8 } ifelse", 7},
  };
  // Each program leaves one value; idiv truncates toward zero, mod keeps the dividend's sign, "2.5
  // round" gives 2 by rounding halves to even, and atan gives degrees in [0, 360).
  for (const Case& c : cases) {
    TPDFDoubleArray out = Stack(c.program, 1);
    EXPECT_NEAR(out[0], c.value, 1e-12) << c.program;
  }
}

TEST_F(CalculatorTest, NotNegatesBooleansAndComplementsIntegers) {
  // A comparison's result stays a boolean, so not negates it logically; on integers not
  // complements the bits, so 1 gives -2 and 0 gives -1.
  EXPECT_EQ(Stack("1 2 lt not", 1)[0], 0);
  EXPECT_EQ(Stack("2 1 lt not", 1)[0], 1);
  EXPECT_EQ(Stack("true dup exch not", 1)[0], 0);
  EXPECT_EQ(Stack("1 2 lt not { 5 } { 6 } ifelse", 1)[0], 6);
  EXPECT_EQ(Stack("1 not", 1)[0], -2);
  EXPECT_EQ(Stack("0 not", 1)[0], -1);
}

TEST_F(CalculatorTest, CompilationStopsAtUnknownWordsAndMisplacedConditionals) {
  // The unknown word ends the program: only 3 4 add runs and 7 is left.
  EXPECT_EQ(Stack("3 4 add frobnicate 100 mul", 1)[0], 7);
  // ifelse with only one procedure stops compilation, leaving just 3, so the first of two outputs
  // reads 0.
  EXPECT_EQ(Stack("3 { 4 } ifelse 9", 2), (TPDFDoubleArray{0, 3}));
  EXPECT_EQ(Stack("3 if 9", 1)[0], 3);
  // Fewer results than outputs: the first outputs get 0.
  EXPECT_EQ(Stack("5", 3), (TPDFDoubleArray{0, 0, 5}));
  // Underflow pops 0.
  EXPECT_EQ(Stack("add add 2 mul", 1)[0], 0);
}

TEST_F(CalculatorTest, WhiteSpaceBeforeTheOpeningBraceStillCompilesTheProgram) {
  auto f = Make(" \r\n { 2 mul } ");
  EXPECT_EQ(Run(*f, {4})[0], 8);
  // Without braces the text still compiles: input 4 plus 3 gives 7.
  auto bare = Make("3 add");
  EXPECT_EQ(Run(*bare, {4})[0], 7);
}

TEST_F(CalculatorTest, ArithmeticErrorsRaise) {
  struct Case {
    const char* program;
    int kind;  // 0 EDivByZero, 1 EZeroDivide, 2 EInvalidOp, 3 ERangeError, 4 EIntOverflow, 5 EOverflow
  } cases[] = {
      {"1 0 idiv", 0},  {"1 0 mod", 0},        {"1 0 div", 1},           {"0 0 div", 2},
      {"-1 ln", 2},     {"0 log", 1},          {"-1 sqrt", 2},           {"-2 0.5 exp", 2},
      {"0 -1 exp", 1},  {"3000000000 1 and", 3},      {"-2147483648 -1 idiv", 4}, {"10 300 exp dup mul", 5},
  };
  // Integer division by zero, real division by zero and 0/0 raise different types; 3000000000 does
  // not fit a 32-bit integer, -2147483648 / -1 overflows one, and squaring 1e300 exceeds the
  // double range.
  for (const Case& c : cases) {
    auto f = Make(std::string("{ ") + c.program + " }", 0, 1);
    try {
      Run(*f, {});
      // Reached only when nothing is raised; a raise of a type not listed below leaves the test
      // through gtest's own handling.
      ADD_FAILURE() << c.program << " did not raise";
    } catch (const EDivByZero&) {
      EXPECT_EQ(c.kind, 0) << c.program;
    } catch (const EZeroDivide&) {
      EXPECT_EQ(c.kind, 1) << c.program;
    } catch (const EInvalidOp&) {
      EXPECT_EQ(c.kind, 2) << c.program;
    } catch (const ERangeError&) {
      EXPECT_EQ(c.kind, 3) << c.program;
    } catch (const EIntOverflow&) {
      EXPECT_EQ(c.kind, 4) << c.program;
    } catch (const EOverflow&) {
      EXPECT_EQ(c.kind, 5) << c.program;
    }
  }
}

TEST_F(CalculatorTest, HostileProgramsAreBounded) {
  // Doubling the stack twenty times.
  std::string doubling = "{ 1";
  // Each "n copy" copies the whole stack counted so far, doubling it; twenty rounds ask for about
  // a million entries, past the stack limit.
  for (int i = 0, depth = 1; i < 20; ++i, depth *= 2) doubling += " " + std::to_string(depth) + " copy";
  auto grow = Make(doubling + " }");
  EXPECT_THROW(Run(*grow, {0}), EStackOverflow);
  // A roll of 2^31 - 1 turns is a rotation by its remainder.
  EXPECT_EQ(Stack("1 2 3 3 2147483647 roll", 3), (TPDFDoubleArray{3, 1, 2}));
  EXPECT_EQ(Stack("1 2 3 3 -2147483647 roll", 3), (TPDFDoubleArray{2, 3, 1}));
  // Addressing beyond the stack: copy and roll take what there is, index gives 0.
  EXPECT_EQ(Stack("1 2 5 copy", 4), (TPDFDoubleArray{1, 2, 1, 2}));
  EXPECT_EQ(Stack("1 2 9 1 roll", 2), (TPDFDoubleArray{2, 1}));
  EXPECT_EQ(Stack("1 2 7 index", 3), (TPDFDoubleArray{1, 2, 0}));
  EXPECT_EQ(Stack("1 2 -1 index", 3), (TPDFDoubleArray{1, 2, 0}));
  // A shift of 40 in either direction moves every bit out of 32 bits, giving 0.
  EXPECT_EQ(Stack("1 40 bitshift 1 -40 bitshift", 2), (TPDFDoubleArray{0, 0}));
  // The bits of -8 as a 32-bit value, shifted right by one with a zero brought in, are 2147483644;
  // the wide range keeps that from being clipped to 1e6.
  EXPECT_EQ(Stack("-8 -1 bitshift", 1, "-1e10 1e10")[0], 2147483644);
  // Deep nesting stops compiling without exhausting the native stack.
  std::string deep(100000, '{');
  auto nested = Make("{ 7 " + deep + " }");
  // Compilation stops at the nesting limit, so the 7 before the braces is still the result.
  EXPECT_EQ(Run(*nested, {0}), TPDFDoubleArray{7});
}

// Random programs: the same text run by Ghostscript and by us. Ghostscript
// computes in single precision, hence the relative tolerance.
TEST_F(CalculatorTest, RandomProgramsAgreeWithGhostscript) {
  REQUIRE_PROGRAM("gs");
  // A fixed seed makes every run generate the same 300 programs.
  std::mt19937 rng(77);
  const char* unary[] = {"abs", "ceiling", "cos", "cvr", "dup", "floor", "neg", "sin", "truncate", "cvi"};
  const char* binary[] = {"add", "sub", "mul", "div", "eq", "ne", "gt", "ge", "lt", "le", "exch", "atan"};
  const char* integer[] = {"idiv", "mod", "and", "or", "xor"};
  std::vector<std::string> programs;
  for (int p = 0; p < 300; ++p) {
    std::ostringstream prog;
    int depth = 0;
    // Pushes either an integer in [-20, 20] or a multiple of 1/64 in about [-15.6, 15.6], and
    // counts it in depth.
    auto number = [&]() {
      if (rng() % 2) prog << static_cast<int>(rng() % 41) - 20 << ' ';
      else prog << (static_cast<int>(rng() % 2001) - 1000) / 64.0 << ' ';
      ++depth;
    };
    const int steps = 3 + static_cast<int>(rng() % 8);
    // depth follows the stack height so that every operator is given enough operands before it is
    // written.
    for (int s = 0; s < steps; ++s) {
      switch (rng() % 6) {
        case 0:
          number();
          break;
        case 1:
          if (depth < 1) number();
          prog << unary[rng() % std::size(unary)] << ' ';
          // dup adds one entry; the other unary operators leave the height unchanged.
          if (prog.str().ends_with("dup ")) ++depth;
          break;
        case 2:
          while (depth < 2) number();
          prog << binary[rng() % std::size(binary)] << ' ';
          // exch keeps both operands; every other binary operator replaces two entries with one.
          if (!prog.str().ends_with("exch ")) --depth;
          break;
        case 3:
          while (depth < 2) number();
          if (rng() % 4 == 0) {
            // Shifts of small non-negative values, within 32 bits.
            prog << "cvi 15 and exch cvi abs 255 and exch bitshift ";
          } else {
            prog << "cvi exch cvi exch " << (rng() % 2 ? "1 add " : "") << integer[rng() % std::size(integer)] << ' ';
          }
          --depth;
          break;
        case 4: {
          while (depth < 3) number();
          // Rolls between 1 and depth entries by -3..3, which leaves the height unchanged.
          const int n = 1 + static_cast<int>(rng() % depth);
          prog << n << ' ' << static_cast<int>(rng() % 7) - 3 << " roll ";
          break;
        }
        default:
          while (depth < 2) number();
          // lt takes two entries and ifelse takes the boolean, then either branch changes only the
          // top value, so one entry is lost in all.
          prog << "lt { 2 mul } { 3 add } ifelse ";
          depth -= 1;
          break;
      }
    }
    programs.push_back(prog.str());
  }
  std::string ps;
  for (const std::string& p : programs)
    ps += "(BEGIN) = clear 0.25 { " + p + "} stopped { (ERR) = } { count array astore { == } forall } ifelse\n";
  ps += "quit\n";
  testsupport::ScratchDir dir;
  testsupport::WriteFileBytes(dir / "prog.ps", ps);
  testsupport::OracleResult r =
      testsupport::RunOracle({"gs", "-dSAFER", "-dNODISPLAY", "-dQUIET", "-dBATCH", (dir / "prog.ps").string()}, "", 120);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::istringstream lines(r.out);
  std::string line;
  std::getline(lines, line);
  int compared = 0;
  for (const std::string& p : programs) {
    ASSERT_EQ(line, "BEGIN");
    std::vector<double> expected;
    bool error = false;
    // Values are read up to the next BEGIN marker; the booleans become 1 and 0, which is how the
    // function reports them.
    while (std::getline(lines, line) && line != "BEGIN") {
      if (line == "ERR") error = true;
      else if (line == "true") expected.push_back(1);
      else if (line == "false") expected.push_back(0);
      else expected.push_back(std::stod(line));
    }
    // Programs Ghostscript rejects, such as division by zero, are not compared.
    if (error) continue;
    // One output per printed value, with a range wide enough that no value is clipped.
    auto f = Make("{ " + p + "}", 1, static_cast<int>(expected.size()), "-1e30 1e30 ");
    TPDFDoubleArray out;
    try {
      out = Run(*f, {0.25});
    } catch (const Exception& e) {
      // Our integers are 32-bit; Ghostscript's are wider.
      EXPECT_TRUE(dynamic_cast<const ERangeError*>(&e) != nullptr) << p << ": " << e.Message();
      continue;
    }
    ASSERT_EQ(out.size(), expected.size()) << p;
    for (size_t i = 0; i < out.size(); ++i)
      EXPECT_NEAR(out[i], expected[i], 1e-4 * std::max(1.0, std::fabs(expected[i]))) << p;
    ++compared;
  }
  // Requires over 120 of the 300 programs to be compared, so that skipped programs cannot leave
  // the test almost empty.
  EXPECT_GT(compared, 120);
}

// Where we deliberately differ from Ghostscript, which raises an error.
TEST_F(CalculatorTest, DeliberateDifferencesFromGhostscript) {
  REQUIRE_PROGRAM("gs");
  struct Case {
    const char* program;
    double ours;
  } cases[] = {{"pop", 0}, {"0 0 atan", 0}, {"5 1 9 index", 0}, {"2.5 3 idiv", 0}};
  for (const Case& c : cases) {
    testsupport::OracleResult r = testsupport::RunOracle(
        {"gs", "-dSAFER", "-dNODISPLAY", "-dQUIET", "-dBATCH", "-c",
         std::string("clear { ") + c.program + " } stopped { (ERR) = } { (OK) = } ifelse quit"},
        "", 60);
    // Confirms Ghostscript does raise an error for each case, while ours returns the value listed.
    EXPECT_EQ(r.out, "ERR\n") << c.program;
    EXPECT_EQ(Stack(c.program, 1)[0], c.ours) << c.program;
  }
  // Halves round to even here; Ghostscript rounds them up. Right shifts
  // bring in zeros here; Ghostscript copies the sign.
  struct Diff {
    const char* program;
    double ours;
    const char* theirs;
  } diffs[] = {{"2.5 round", 2, "3"}, {"-2.5 round", -2, "-2"}, {"-8 -1 bitshift", 2147483644, "-4"}};
  for (const Diff& d : diffs) {
    testsupport::OracleResult r = testsupport::RunOracle(
        {"gs", "-dSAFER", "-dNODISPLAY", "-dQUIET", "-dBATCH", "-c", std::string(d.program) + " cvi == quit"}, "", 60);
    EXPECT_EQ(r.out, std::string(d.theirs) + "\n") << d.program;
    // The wide range keeps 2147483644 from being clipped.
    EXPECT_EQ(Stack(d.program, 1, "-1e10 1e10")[0], d.ours) << d.program;
  }
}

}  // namespace
