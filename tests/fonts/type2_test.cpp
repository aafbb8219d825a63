// The Type 2 charstring interpreter: command lists of CFF glyphs built byte
// by byte.
#include <gtest/gtest.h>

#include "Classes.h"
#include "CorvanPDFLibraryType1.h"
#include "type1_support.h"

using type1test::T2;
using TStrings = std::vector<std::string>;

namespace {

// A decoder loaded with one glyph "A" (string 34) after .notdef, plus the
// given subroutines.
void LoadGlyph(TPDFType1Decoder& d, const std::string& charstring, std::vector<std::string> globals = {},
               std::vector<std::string> locals = {}) {
  type1test::TCFFBuilder b;
  // Index 0 is .notdef and index 1 the glyph under test, so the charset below names only glyph 1.
  b.CharStrings = {T2("endchar"), charstring};
  // Standard string 34 gives glyph 1 the name "A", the name that InterpretType2 is called with.
  b.Charset = {34};
  b.GlobalSubrs = std::move(globals);
  b.LocalSubrs = std::move(locals);
  TMemoryStream stream(b.Build());
  // A failing ASSERT returns from this helper only; the caller runs on, and its own checks then
  // fail.
  ASSERT_TRUE(d.LoadCFF(stream));
  ASSERT_EQ(d.CharStringNames, (TStrings{".notdef", "A"}));
}

// A fresh decoder per call keeps commands from leaking between cases; the list is returned even
// when interpretation fails, which the EXPECT only records.
TStrings CommandsOf(const std::string& charstring) {
  TPDFType1Decoder d;
  LoadGlyph(d, charstring);
  EXPECT_TRUE(d.InterpretType2("A"));
  return d.Commands;
}

// Every expected list starts with hsbw(0,0), with or without a width. One operand beyond what the
// first operator takes is the width, so "300 10 20 rmoveto" leaves rmoveto(10,20). Alternating
// operators switch axis per operand: "1 2 3 hlineto" gives (1,0), (0,2), (3,0). In hflex1 the last
// dy returns to the start, -(2+4+8) = -14. In the first flex1 case the summed dx, 50, outweighs
// the summed dy, 5, so the last operand 7 is dx and dy is -5.
TEST(Type2Charstrings, PathOperators) {
  struct Case {
    const char* name;
    std::string charstring;
    TStrings commands;
  } cases[] = {
      // w dx dy rmoveto: w is the width.
      {"width on rmoveto", T2("300 10 20 rmoveto endchar"), {"hsbw(0,0)", "rmoveto(10,20)", "endchar"}},
      {"no width", T2("10 20 rmoveto 5 hmoveto 6 vmoveto"),
       {"hsbw(0,0)", "rmoveto(10,20)", "rmoveto(5,0)", "rmoveto(0, 6)"}},
      {"width on hmoveto", T2("300 5 hmoveto"), {"hsbw(0,0)", "rmoveto(5,0)"}},
      {"width on vmoveto", T2("300 6 vmoveto"), {"hsbw(0,0)", "rmoveto(0, 6)"}},
      {"rlineto", T2("1 2 3 4 rlineto"), {"hsbw(0,0)", "rlineto(1,2)", "rlineto(3,4)"}},
      {"hlineto odd", T2("1 2 3 hlineto"), {"hsbw(0,0)", "rlineto(1,0)", "rlineto(0,2)", "rlineto(3,0)"}},
      {"hlineto even", T2("1 2 hlineto"), {"hsbw(0,0)", "rlineto(1,0)", "rlineto(0,2)"}},
      {"vlineto odd", T2("1 2 3 vlineto"), {"hsbw(0,0)", "rlineto(0,1)", "rlineto(2,0)", "rlineto(0,3)"}},
      {"rrcurveto", T2("1 2 3 4 5 6 7 8 9 10 11 12 rrcurveto"),
       {"hsbw(0,0)", "rrcurveto(1,2,3,4,5,6) rr", "rrcurveto(7,8,9,10,11,12) rr"}},
      {"rcurveline", T2("1 2 3 4 5 6 7 8 rcurveline"), {"hsbw(0,0)", "rrcurveto(1,2,3,4,5,6)", "rlineto(7,8) cl"}},
      {"rlinecurve", T2("1 2 3 4 5 6 7 8 rlinecurve"), {"hsbw(0,0)", "rlineto(1,2)", "rrcurveto(3,4,5,6,7,8) lc"}},
      {"vvcurveto odd", T2("9 1 2 3 4 5 6 7 8 vvcurveto"),
       {"hsbw(0,0)", "rrcurveto(9,1,2,3,0,4) vv", "rrcurveto(0,5,6,7,0,8) vv"}},
      {"hhcurveto even", T2("1 2 3 4 hhcurveto"), {"hsbw(0,0)", "rrcurveto(1,0,2,3,4,0) hh"}},
      {"hhcurveto odd", T2("9 1 2 3 4 hhcurveto"), {"hsbw(0,0)", "rrcurveto(1,9,2,3,4,0) hh"}},
      {"vhcurveto", T2("1 2 3 4 5 6 7 8 9 vhcurveto"),
       {"hsbw(0,0)", "rrcurveto(0,1,2,3,4,0) vh1", "rrcurveto(5,0,6,7,9,8) vh4"}},
      {"hvcurveto", T2("1 2 3 4 hvcurveto"), {"hsbw(0,0)", "rrcurveto(1,0,2,3,0,4) hv2"}},
      {"hvcurveto extra", T2("1 2 3 4 5 hvcurveto"), {"hsbw(0,0)", "rrcurveto(1,0,2,3,5,4) hv4"}},
      {"flex", T2("1 2 3 4 5 6 7 8 9 10 11 12 50 flex"), {"hsbw(0,0)", "t2flex(1,2,3,4,5,6,7,8,9,10,11,12,50)"}},
      // hflex with dy2 = 20: the second curve's middle delta is -20.
      {"hflex", T2("1 2 20 3 4 5 6 hflex"), {"hsbw(0,0)", "t2flex(1,0,2,20,3,0,4,0,5,-20,6,0,50)"}},
      {"hflex1", T2("1 2 3 4 5 6 7 8 9 hflex1"), {"hsbw(0,0)", "t2flex(1,2,3,4,5,0,6,0,7,8,9,-14,50)"}},
      {"flex1 horizontal", T2("10 1 10 1 10 1 10 1 10 1 7 flex1"),
       {"hsbw(0,0)", "t2flex(10,1,10,1,10,1,10,1,10,1,7,-5,50)"}},
      {"flex1 vertical", T2("1 10 1 10 1 10 1 10 1 10 7 flex1"),
       {"hsbw(0,0)", "t2flex(1,10,1,10,1,10,1,10,1,10,-5,7,50)"}},
      {"fixed and short numbers", T2("f:1.5 s:-1200 rlineto"), {"hsbw(0,0)", "rlineto(1.5,-1200)"}},
      {"unknown operators", T2("raw:0 raw:2 raw:9 raw:13 raw:15 raw:16 raw:17"),
       {"hsbw(0,0)", "Unknown: 0", "Unknown: 2", "Unknown: 9", "Unknown: 13", "Unknown: 15", "Unknown: 16",
        "Unknown: 17"}},
      {"truncated number", T2("5 6 rlineto") + std::string("\xff\x01", 2), {"hsbw(0,0)", "rlineto(5,6)"}},
      {"too few", T2("5 rlineto 1 2 3 rrcurveto"), {"hsbw(0,0)"}},
  };
  // An operator short of operands adds no command, and neither does a number cut off at the end of
  // the charstring.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CommandsOf(c.charstring), c.commands);
  }
}

// Ten hints need ceil(10 / 8) = 2 mask bytes after each mask operator.
TEST(Type2Charstrings, HintsAndMasks) {
  // 3 hstem pairs and 7 vstem pairs: 10 hints, two mask bytes.
  TStrings c = CommandsOf(T2("600 1 2 3 4 5 6 hstemhm 1 2 3 4 5 6 7 8 9 10 11 12 13 14 vstemhm hintmask raw:170 raw:192 "
                      "10 20 rmoveto cntrmask raw:255 raw:0 endchar"));
  // Mask bytes read high bit first: 170 is 10101010 and 192 is 11000000, whose first ten bits give
  // 1,0,1,0,1,0,1,0,1,1. The bytes 255 and 0 give eight ones, then two zeros.
  EXPECT_EQ(c, (TStrings{"hsbw(0,0)", "hstem(1,2,3,4,5,6)", "vstem(1,2,3,4,5,6,7,8,9,10,11,12,13,14)",
                         "hintmask(1,0,1,0,1,0,1,0,1,1)", "rmoveto(10,20)", "cntrmask(1,1,1,1,1,1,1,1,0,0)",
                         "endchar"}));
  // Operands before hintmask are an implied vstem; with no hints a hintmask
  // still skips one byte, a cntrmask none.
  EXPECT_EQ(CommandsOf(T2("hintmask raw:0 1 2 rlineto")), (TStrings{"hsbw(0,0)", "hintmask()", "rlineto(1,2)"}));
  // With no hints, cntrmask consumes no byte, so 1 2 become the operands of rlineto.
  EXPECT_EQ(CommandsOf(T2("cntrmask 1 2 rlineto")), (TStrings{"hsbw(0,0)", "cntrmask()", "rlineto(1,2)"}));
  // Of three operands, the odd one, 500, is the width and 10 20 is the implied vstem. That one
  // hint reads one mask byte, 128, whose high bit sets it.
  EXPECT_EQ(CommandsOf(T2("500 10 20 hintmask raw:128 1 2 rlineto")),
            (TStrings{"hsbw(0,0)", "vstem(10,20)", "hintmask(1)", "rlineto(1,2)"}));
}

// Division by zero and the square root of a negative give 0. The transient array takes index 32
// but not 33, after which the rlineto adds nothing. roll reduces its shift by the group size, so
// 2000000 mod 3 = 2 acts as -1. A group larger than the stack leaves the stack as it was.
TEST(Type2Charstrings, Arithmetic) {
  struct Case {
    const char* program;
    TStrings commands;
  } cases[] = {
      {"1 0 and 1 2 and rlineto", {"hsbw(0,0)", "rlineto(0,1)"}},
      {"1 0 or 0 not rlineto", {"hsbw(0,0)", "rlineto(1,1)"}},
      {"-5 abs 2 3 add rlineto", {"hsbw(0,0)", "rlineto(5,5)"}},
      {"2 7 sub 7 2 div rlineto", {"hsbw(0,0)", "rlineto(-5,3.5)"}},
      {"7 0 div 4 neg rlineto", {"hsbw(0,0)", "rlineto(0,-4)"}},
      {"3 3 eq 3 4 eq rlineto", {"hsbw(0,0)", "rlineto(1,0)"}},
      {"6 7 mul 9 drop 16 sqrt rlineto", {"hsbw(0,0)", "rlineto(42,4)"}},
      {"-4 sqrt 5 dup rlineto rlineto", {"hsbw(0,0)", "rlineto(0,5)"}},
      {"1 2 exch rlineto", {"hsbw(0,0)", "rlineto(2,1)"}},
      {"11 3 put 22 32 put 3 get 32 get rlineto", {"hsbw(0,0)", "rlineto(11,22)"}},
      {"5 33 put 33 get 1 rlineto", {"hsbw(0,0)"}},
      // ifelse pops s1 s2 u w: s2 when u > w.
      {"10 20 2 1 ifelse 10 20 1 2 ifelse rlineto", {"hsbw(0,0)", "rlineto(20,10)"}},
      // index 0 duplicates the top; an index below the stack pushes nothing
      // usable; a negative index counts as the top.
      {"7 8 0 index rlineto", {"hsbw(0,0)", "rlineto(7,8)"}},
      {"7 8 1 index 9 index rrcurveto", {"hsbw(0,0)"}},
      {"7 8 -3 index 0 rlineto", {"hsbw(0,0)", "rlineto(7,8)", "rlineto(8,0)"}},
      // roll upward: the top moves to the bottom of the group.
      {"1 2 3 3 1 roll rlineto", {"hsbw(0,0)", "rlineto(3,1)"}},
      {"1 2 3 3 -1 roll rlineto", {"hsbw(0,0)", "rlineto(2,3)"}},
      {"1 2 3 3 2000 1000 mul roll rlineto", {"hsbw(0,0)", "rlineto(2,3)"}},
      {"1 2 9 1 roll rlineto", {"hsbw(0,0)", "rlineto(1,2)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    EXPECT_EQ(CommandsOf(T2(c.program)), c.commands);
  }
  // random's value in (0, 1] is checked through the rlineto it feeds.
  TStrings r = CommandsOf(T2("random 0 rlineto"));
  ASSERT_EQ(r.size(), 2u);
  // substr(8) skips "rlineto(" and stod stops at the comma.
  double v = std::stod(r[1].substr(8));
  EXPECT_GT(v, 0);
  EXPECT_LE(v, 1);
  // Products that overflow a double write 0, not an error.
  std::string big = "f:30000 ";
  // The seventh squaring of 30000 leaves the double range; the interpreter stores 0 and runs on.
  for (int k = 0; k < 80; ++k) big += "dup mul ";
  EXPECT_EQ(CommandsOf(T2(big + "0 rlineto")), (TStrings{"hsbw(0,0)", "rlineto(0,0)"}));
}

// One local subroutine gives bias 107, so -107 calls index 0 and -106 names a missing index 1,
// which adds nothing. The local subroutine lacks a return, yet the endchar after it still runs.
TEST(Type2Charstrings, Subroutines) {
  // With 1300 global subroutines the bias is 1131: index -1131 is the first.
  std::vector<std::string> globals(1300, T2("9 9 rlineto return"));
  // Only entry 0 differs from the rest, so rlineto(1,2) shows that the bias picked the first
  // entry.
  globals[0] = T2("1 2 rlineto return");
  TPDFType1Decoder d;
  LoadGlyph(d, T2("-1131 callgsubr -107 callsubr -106 callsubr endchar"), globals, {T2("3 4 rlineto")});
  EXPECT_TRUE(d.InterpretType2("A"));
  EXPECT_EQ(d.Commands, (TStrings{"hsbw(0,0)", "rlineto(1,2)", "rlineto(3,4)", "endchar"}));
  std::string subr;
  // The getters take unbiased indexes and yield an empty string out of range on either side.
  d.GetGlobalSubr(1300, subr);
  EXPECT_EQ(subr, "");
  d.GetLocalSubr(-1, subr);
  EXPECT_EQ(subr, "");
  d.GetLocalSubr(0, subr);
  EXPECT_EQ(subr, T2("3 4 rlineto"));

  // Recursion and call trees are bounded.
  struct Case {
    const char* name;
    std::vector<std::string> locals;
  } hostile[] = {
      {"self", {T2("-107 callsubr")}},
      {"doubling", {T2("1 1 rlineto -107 callsubr -107 callsubr")}},
      {"pushing", {T2("1 2 3 4 5 6 7 8 -107 callsubr -107 callsubr -107 callsubr")}},
  };
  for (const Case& c : hostile) {
    SCOPED_TRACE(c.name);
    TPDFType1Decoder h;
    LoadGlyph(h, T2("-107 callsubr endchar"), {}, c.locals);
    EXPECT_TRUE(h.InterpretType2("A"));
    // Whatever the call pattern, the list passes Type1MaxCommandEntries by at most 20 entries.
    EXPECT_LE(h.Commands.size(), Type1MaxCommandEntries + 20);
  }
}

// The composite's endchar carries adx ady bchar achar. Through the standard encoding, 65 and 194
// pick A and acute, and 150 30 is the accent's offset.
TEST(Type2Charstrings, SeacForm) {
  // endchar with adx ady bchar achar (and a width before them).
  type1test::TCFFBuilder b;
  // Five charstrings are listed and the last is popped, leaving four for .notdef and the three
  // charset names; Aacute's leading 600 is its width.
  b.CharStrings = {T2("endchar"), T2("0 0 rmoveto 500 0 rlineto endchar"), T2("0 700 rmoveto 100 100 rlineto endchar"),
                   T2("600 150 30 65 194 endchar"), T2("150 30 65 5 endchar")};
  // 391 is one past the last standard string, so it names Strings[0].
  b.Charset = {34, 125, 391};  // A, acute, a name of the String INDEX
  b.CharStrings.pop_back();
  b.Strings = {"Aacute"};
  TMemoryStream stream(b.Build());
  TPDFType1Decoder d;
  ASSERT_TRUE(d.LoadCFF(stream));
  ASSERT_EQ(d.CharStringNames, (TStrings{".notdef", "A", "acute", "Aacute"}));
  EXPECT_TRUE(d.InterpretType2("Aacute"));
  // The base glyph's commands come first, then seac with the offset, then the accent's, then the
  // composite's own endchar.
  EXPECT_EQ(d.Commands, (TStrings{"hsbw(0,0)", "rmoveto(0,0)", "rlineto(500,0)", "endchar", "seac(0,150,30)",
                                  "rmoveto(0,700)", "rlineto(100,100)", "endchar", "endchar"}));
  type1test::TRecordingCanvas canvas;
  double x = 10, y = 0;
  // At x = 10 the base shifts by 10, and the accent by 10 + 150 across and 30 up, so 0 700 lands
  // at 160, 730 and the line ends at 260, 830.
  EXPECT_TRUE(d.DrawGlyph(x, y, 0, "Aacute", TPDFMatrix{1, 0, 0, 1, 0, 0}, canvas));
  type1test::TRecordingCanvas expected;
  expected.MoveTo(10, 0);
  expected.LineTo(510, 0);
  expected.MoveTo(160, 730);
  expected.LineTo(260, 830);
  EXPECT_EQ(type1test::CompareOutlines(canvas.Ops, expected.Ops, 1e-9), "");
}

}  // namespace
