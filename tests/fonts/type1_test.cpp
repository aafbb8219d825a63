// Type 1 programs: splitting, decryption, the font dictionary, subroutines
// and charstrings, and the Type 1 charstring interpreter's command lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>

#include "CorvanPDFLibraryStructure.h"
#include "CorvanPDFLibraryType1.h"
#include "Rtl.h"
#include "TestSupport.h"
#include "type1_support.h"

using type1test::Encrypt;
using type1test::T1;

namespace {

const char* const kClearText =
    "%!PS-AdobeFont-1.0: Test 001\n"
    "%%Title: a comment (with an unbalanced parenthesis\n"
    "FontDirectory /Test known {/Test findfont dup /UniqueID known} {false} ifelse\n"
    "12 dict begin\n"
    "/FontInfo 2 dict dup begin\n/Notice (Made \\(c\\) here) readonly def\n/isFixedPitch false def\nend readonly def\n"
    "/FontName /Test def\n"
    "/FontMatrix [0.0005 0 0 0.0005 0 0] readonly def\n"
    "/FontBBox {-10 -20 700 800} readonly def\n"
    "/Encoding 256 array\n0 1 255 {1 index exch /.notdef put} for\n"
    "dup 65 /A put\ndup 66 /Aacute put\ndup 300 /Ignored put\nreadonly def\n"
    "currentdict end\ncurrentfile eexec\n";

struct TProgram {
  std::string RD = "RD", ND = "ND", NP = "NP";
  int LenIV = 4;
  bool WriteLenIV = false;
  std::string Extra;  // more Private dictionary entries
  std::map<int, std::string> Subrs;                    // plain charstrings
  std::vector<std::pair<std::string, std::string>> Glyphs;  // plain charstrings

  std::string Charstring(const std::string& plain) const {
    return LenIV < 0 ? plain : Encrypt(plain, 4330, LenIV);
  }
  // The private portion before eexec encryption.
  std::string PrivateText() const {
    std::string s = "dup /Private 8 dict dup begin\n";
    s += "/" + RD + "{string currentfile exch readstring pop}executeonly def\n";
    s += "/" + ND + "{noaccess def}executeonly def\n";
    s += "/" + NP + "{noaccess put}executeonly def\n";
    if (WriteLenIV) s += "/lenIV " + std::to_string(LenIV) + " def\n";
    s += "/MinFeature{16 16}def\n/password 5839 def\n" + Extra;
    s += "/Subrs " + std::to_string(Subrs.size()) + " array\n";
    for (const auto& [n, plain] : Subrs) {
      std::string bytes = Charstring(plain);
      s += "dup " + std::to_string(n) + " " + std::to_string(bytes.size()) + " " + RD + " " + bytes + " " + NP + "\n";
    }
    s += ND + "\n2 index /CharStrings " + std::to_string(Glyphs.size()) + " dict dup begin\n";
    for (const auto& [name, plain] : Glyphs) {
      std::string bytes = Charstring(plain);
      s += "/" + name + " " + std::to_string(bytes.size()) + " " + RD + " " + bytes + " " + ND + "\n";
    }
    s += "end\nend\nreadonly put\nnoaccess put\ndup/FontName get exch definefont pop\nmark currentfile closefile\n";
    return s;
  }
  std::string Encrypted() const { return Encrypt(PrivateText(), 55665, 4); }
};

const std::string kTrailer = std::string(64, '0') + "\ncleartomark\n";

// A decoder loaded through the segmented route.
std::string Segment(int type, const std::string& data) {
  std::string s{static_cast<char>(0x80), static_cast<char>(type)};
  uint32_t n = static_cast<uint32_t>(data.size());
  for (int k = 0; k < 4; ++k) s.push_back(static_cast<char>((n >> (8 * k)) & 0xFF));
  return s + data;
}

std::string Pfb(const TProgram& p) {
  return Segment(1, kClearText) + Segment(2, p.Encrypted()) + Segment(1, kTrailer) + std::string("\x80\x03", 2);
}

void Load(TPDFType1Decoder& d, const TProgram& p) {
  ASSERT_TRUE(d.LoadSegmentsFromString(Pfb(p)));
  ASSERT_TRUE(d.ParseFontDictionary());
  ASSERT_TRUE(d.ParsePrivatePart());
}

std::vector<std::string> CommandsOf(TPDFType1Decoder& d, const std::string& name) {
  d.PrepareGlyph(name);
  return d.Commands;
}

using TStrings = std::vector<std::string>;

TEST(Type1Program, FontDictionaryFromClearText) {
  TPDFType1Decoder d;
  TProgram p;
  p.Glyphs = {{".notdef", T1("0 500 hsbw endchar")}};
  Load(d, p);
  EXPECT_EQ(d.FontDict->StringValue("FontName"), "Test");
  EXPECT_DOUBLE_EQ(d.MatrixScale, 0.5);
  EXPECT_DOUBLE_EQ(d.GetFontMatrixScale(), 0.5);
  ASSERT_NE(d.FontBBoxArray, nullptr);
  std::string bbox;
  d.FontBBoxArray->WriteToString(bbox);
  EXPECT_EQ(bbox, "[ -10 -20 700 800 ]");
  auto* info = dynamic_cast<TPDFDictionary*>(d.FontDict->FindValue("FontInfo", false));
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->StringValue("Notice"), "Made (c) here");
  TType1EncodingNames names;
  d.GetEncodingNames(names);
  EXPECT_EQ(names[65], "A");
  EXPECT_EQ(names[66], "Aacute");
  // The array's own entries replace standard names; the codes it leaves
  // keep theirs.
  EXPECT_EQ(names[67], "C");
  EXPECT_EQ(names[32], "space");
}

TEST(Type1Program, StandardEncodingAndMissingDictionary) {
  TPDFType1Decoder d;
  d.ClearText = "%!\n10 dict begin /FontName /S def /Encoding StandardEncoding def currentdict end currentfile eexec";
  ASSERT_TRUE(d.ParseFontDictionary());
  EXPECT_EQ(d.BuiltInEncoding[65], "A");
  EXPECT_EQ(d.BuiltInEncoding[194], "acute");
  EXPECT_EQ(d.BuiltInEncoding[0], ".notdef");
  EXPECT_DOUBLE_EQ(d.MatrixScale, 1.0);

  TPDFType1Decoder none;
  none.ClearText = "%!\n/Whatever 5 def";
  EXPECT_FALSE(none.ParseFontDictionary());
  EXPECT_NE(none.FontDict, nullptr);
  EXPECT_EQ(none.FontDict->Count(), 0);
  EXPECT_FALSE(none.ParsePrivatePart());  // no /CharStrings
}

TEST(Type1Program, ProcedureNamesOfThePrivateDictionary) {
  struct Case {
    const char *rd, *nd, *np;
  } cases[] = {{"RD", "ND", "NP"}, {"-|", "|-", "|"}, {"rd", "nd", "np"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rd);
    TPDFType1Decoder d;
    TProgram p;
    p.RD = c.rd;
    p.ND = c.nd;
    p.NP = c.np;
    p.Subrs = {{0, T1("3 0 callothersubr pop pop setcurrentpoint return")}, {1, T1("0 1 callothersubr return")},
               {4, T1("100 0 rlineto return")}};
    p.Glyphs = {{".notdef", T1("0 500 hsbw endchar")}, {"A", T1("50 500 hsbw 0 0 rmoveto 4 callsubr closepath endchar")}};
    Load(d, p);
    EXPECT_EQ(d.RDName, c.rd);
    EXPECT_EQ(d.NDName, c.nd);
    EXPECT_EQ(d.NPName, c.np);
    EXPECT_EQ(d.LocalSubrs.size(), 3u);
    EXPECT_EQ(d.LocalSubrNumbers, (std::vector<int32_t>{0, 1, 4}));
    EXPECT_EQ(d.CharStringNames, (TStrings{".notdef", "A"}));
    EXPECT_EQ(CommandsOf(d, "A"), (TStrings{"hsbw(50,500)", "rmoveto(0,0)", "rlineto(100,0)", "closepath", "endchar"}));
    std::string subr;
    d.GetSubr(4, subr);
    EXPECT_EQ(subr, T1("100 0 rlineto return"));
    d.GetSubr(2, subr);
    EXPECT_EQ(subr, "");
  }
}

TEST(Type1Program, DecimalCommasInThePrivateDictionary) {
  // A program written under a locale with a decimal comma: the numbers
  // read whole and the glyphs after them are found.
  TPDFType1Decoder d;
  TProgram p;
  p.Extra = "/BlueScale 0,039625 def\n/ExpansionFactor 0,06 def\n/BlueValues [-15 0 0,5 700] def\n";
  p.Subrs = {{0, T1("10 20 rlineto return")}};
  p.Glyphs = {{"A", T1("0 500 hsbw 0 callsubr endchar")}};
  Load(d, p);
  EXPECT_EQ(d.CharStringNames, (TStrings{"A"}));
  EXPECT_EQ(CommandsOf(d, "A"), (TStrings{"hsbw(0,500)", "rlineto(10,20)", "endchar"}));
  struct Case {
    const char *text, *first;
    size_t pos;
  } cases[] = {{"0,039625 def", "0.039625", 8}, {"-1,5]", "-1.5", 4}, {"12,", "12", 2}, {"3 ,4", "3", 1},
               {"1,2,3", "1.2", 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    size_t pos = 0;
    EXPECT_EQ(d.NextToken(c.text, pos), c.first);
    EXPECT_EQ(pos, c.pos);
  }
}

TEST(Type1Program, LenIV) {
  // lenIV 0 drops no byte; -1 means the charstrings are not encrypted.
  for (int lenIV : {0, 4, -1}) {
    SCOPED_TRACE(lenIV);
    TPDFType1Decoder d;
    TProgram p;
    p.LenIV = lenIV;
    p.WriteLenIV = true;
    p.Subrs = {{0, T1("10 20 rlineto return")}};
    p.Glyphs = {{"A", T1("0 500 hsbw 0 callsubr endchar")}};
    Load(d, p);
    EXPECT_EQ(d.LenIV, lenIV);
    EXPECT_EQ(CommandsOf(d, "A"), (TStrings{"hsbw(0,500)", "rlineto(10,20)", "endchar"}));
  }
}

TEST(Type1Program, FontFileLengths) {
  TProgram p;
  p.Glyphs = {{"A", T1("0 500 hsbw endchar")}};
  const std::string enc = p.Encrypted();
  const std::string data = kClearText + enc + kTrailer;
  struct Case {
    double l1, l2, l3;
    bool result;
    size_t clear, encrypted, trailer;
  } cases[] = {
      {double(strlen(kClearText)), double(enc.size()), double(kTrailer.size()), true, strlen(kClearText), enc.size(),
       kTrailer.size()},
      // Lengths that do not fit the data, or do not end the clear text at
      // its eexec, give way to the program's own layout: the split falls
      // after eexec and before the trailer's zeros.
      {double(strlen(kClearText)), double(enc.size()), 5000, true, strlen(kClearText), enc.size(), kTrailer.size()},
      {double(strlen(kClearText)), 0, 0, true, strlen(kClearText), enc.size(), kTrailer.size()},
      {0, double(enc.size()), 0, true, strlen(kClearText), enc.size(), kTrailer.size()},
      {163312838540.0, 12838540, 540, true, strlen(kClearText), enc.size(), kTrailer.size()},
      {20, 30, 40, true, strlen(kClearText), enc.size(), kTrailer.size()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.l3);
    TPDFStructure store;
    TPDFDictionary* dict = store.NewDictionary();
    // Length1 is indirect and resolved through the decoder's hook.
    TPDFNumeric* length1 = store.NewNumeric(c.l1);
    dict->SetValue("Length1", store.NewIndRef(7, 0));
    dict->SetValue("Length2", store.NewNumeric(c.l2));
    dict->SetValue("Length3", store.NewNumeric(c.l3));
    TPDFType1Decoder d;
    d.ResolveReference = [&](TPDFIndRef* ref) -> TPDFObject* { return ref->RefObjectNumber() == 7 ? length1 : nullptr; };
    EXPECT_EQ(d.LoadFontFileStream(store.NewStreamWithDictionary(data, dict)), c.result);
    EXPECT_EQ(d.ClearText.size(), c.clear);
    EXPECT_EQ(d.EncryptedPart.size(), c.encrypted);
    EXPECT_EQ(d.TrailerPart.size(), c.trailer);
    if (c.result) {
      EXPECT_TRUE(d.ParseFontDictionary());
      EXPECT_TRUE(d.ParsePrivatePart());
      EXPECT_EQ(d.CharStringNames, (TStrings{"A"}));
    }
  }
}

TEST(Type1Program, Segments) {
  TProgram p;
  p.Glyphs = {{"A", T1("0 500 hsbw endchar")}};
  const std::string enc = p.Encrypted();
  // The encrypted part split over several binary segments is read whole.
  TPDFType1Decoder split;
  std::string data = Segment(1, kClearText) + Segment(2, enc.substr(0, 100)) + Segment(2, enc.substr(100, 50)) +
                     Segment(2, enc.substr(150)) + Segment(1, kTrailer) + std::string("\x80\x03", 2);
  EXPECT_TRUE(split.LoadSegmentsFromString(data));
  EXPECT_EQ(split.ClearText, kClearText);
  EXPECT_EQ(split.EncryptedPart, enc);
  EXPECT_EQ(split.TrailerPart, kTrailer);
  EXPECT_TRUE(split.ParseFontDictionary());
  EXPECT_TRUE(split.ParsePrivatePart());
  EXPECT_EQ(split.CharStringNames, (TStrings{"A"}));
  // A binary segment after the trailer has begun is passed over.
  {
    TPDFType1Decoder d;
    EXPECT_TRUE(d.LoadSegmentsFromString(Segment(1, "abc") + Segment(2, "xy") + Segment(1, "t") + Segment(2, "zz") +
                                         Segment(1, "u") + std::string("\x80\x03", 2)));
    EXPECT_EQ(d.EncryptedPart, "xy");
    EXPECT_EQ(d.TrailerPart, "tu");
  }
  // A FontFile stream that holds segments is read as such.
  {
    TPDFStructure store;
    TPDFType1Decoder d;
    EXPECT_TRUE(d.LoadFontFileStream(store.NewStreamWithDictionary(data, store.NewDictionary())));
    EXPECT_EQ(d.EncryptedPart, enc);
  }

  struct Case {
    std::string data;
    bool result;
  } cases[] = {
      {"", false},
      {"%!PS-AdobeFont", false},                               // no marker
      {Segment(1, kClearText).substr(0, 20), false},           // short segment
      {std::string("\x80\x01\x05", 3), false},                 // short length
      {Segment(1, "abc") + std::string("\x80\x03", 2) + "garbage", true},
      {Segment(1, "abc"), true},
  };
  for (const Case& c : cases) {
    TPDFType1Decoder d;
    EXPECT_EQ(d.LoadSegmentsFromString(c.data), c.result) << c.data.size();
  }
}

TEST(Type1Program, HexEncryptedPart) {
  // The encrypted part may be written in hexadecimal, with line breaks.
  TProgram p;
  p.Glyphs = {{"A", T1("0 500 hsbw endchar")}};
  const std::string enc = p.Encrypted();
  std::string hex;
  for (size_t i = 0; i < enc.size(); ++i) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned char>(enc[i]));
    hex += digits;
    if (i % 32 == 31) hex += "\r\n";
  }
  const std::string data = kClearText + hex + "\n" + kTrailer;
  TPDFStructure store;
  TPDFDictionary* dict = store.NewDictionary();
  dict->SetValue("Length1", store.NewNumeric(double(strlen(kClearText))));
  dict->SetValue("Length2", store.NewNumeric(double(hex.size() + 1)));
  dict->SetValue("Length3", store.NewNumeric(double(kTrailer.size())));
  TPDFType1Decoder d;
  ASSERT_TRUE(d.LoadFontFileStream(store.NewStreamWithDictionary(data, dict)));
  ASSERT_TRUE(d.ParseFontDictionary());
  ASSERT_TRUE(d.ParsePrivatePart());
  EXPECT_EQ(d.CharStringNames, (TStrings{"A"}));
  EXPECT_EQ(CommandsOf(d, "A"), (TStrings{"hsbw(0,500)", "endchar"}));
}

TEST(Type1Program, Decrypt) {
  const std::string plain = "dup /Private 8 dict";
  const std::string cipher = Encrypt(plain, 55665, 4);
  EXPECT_EQ(TPDFType1Decoder::Decrypt(cipher, 55665, 4), plain);
  EXPECT_EQ(TPDFType1Decoder::Decrypt(cipher, 55665, -3).substr(4), plain);  // a negative skip drops nothing
  EXPECT_EQ(TPDFType1Decoder::Decrypt(cipher, 55665, 400), "");
  // Data holding "eexec" is decrypted from the sixth byte after it.
  EXPECT_EQ(TPDFType1Decoder::Decrypt("currentfile eexec\r" + cipher, 55665, 4), plain);
}

TEST(Type1Charstrings, Operators) {
  struct Case {
    const char* name;
    std::string charstring;
    TStrings commands;
  } cases[] = {
      {"lines", T1("50 500 hsbw 0 0 rmoveto 100 0 rlineto 30 hlineto 40 vlineto 5 hmoveto 6 vmoveto closepath endchar"),
       {"hsbw(50,500)", "rmoveto(0,0)", "rlineto(100,0)", "rlineto(30,0)", "rlineto(0,40)", "rmoveto(5,0)",
        "rmoveto(0,6)", "closepath", "endchar"}},
      {"curves", T1("1 2 3 4 5 6 rrcurveto 1 2 3 4 vhcurveto 5 6 7 8 hvcurveto"),
       {"rrcurveto(1,2,3,4,5,6) rr", "rrcurveto(0,1,2,3,4,0) vh", "rrcurveto(5,0,6,7,0,8) hv"}},
      {"hints and metrics", T1("10 20 hstem 30 40 vstem 1 2 3 4 5 6 vstem3 dotsection 7 8 900 0 sbw"),
       {"hstem(10,20)", "vstem(30,40)", "1", "2", "3", "4", "5", "6", "vstem3", "dotsection", "sbw(7,8,900,0)"}},
      {"numbers", T1("1000 -1000 200000 -200000 rrcurveto"), {"rrcurveto(,,1000,-1000,200000,-200000) rr"}},
      {"div", T1("7 2 div 0 rlineto 5 0 div 0 rlineto"), {"rlineto(3.5,0)", "rlineto(0,0)"}},
      // Too few operands pop empty texts; entries already written stay.
      {"too few", T1("0 500 hsbw rlineto"), {"hsbw(0,500)", "rlineto(,)"}},
      {"unknown bytes", T1("raw:2 raw:15 5 raw:12 raw:99 6 rlineto"), {"rlineto(5,6)"}},
      {"truncated number", std::string("\x05\xff\x00", 3), {"rlineto(,)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPDFType1Decoder d;
    d.LenIV = -1;
    d.CharStringNames = {"g"};
    d.CharStringData = {c.charstring};
    // Names are indexed when the lists are set by the loaders; a fresh
    // decoder falls back to the "GID:" route.
    EXPECT_TRUE(d.InterpretType1("GID:0"));
    EXPECT_EQ(d.Commands, c.commands);
  }
}

TEST(Type1Charstrings, FlexAndHintReplacement) {
  TPDFType1Decoder d;
  TProgram p;
  p.Subrs = {{0, T1("3 0 callothersubr pop pop setcurrentpoint return")},
             {1, T1("0 1 callothersubr return")},
             {2, T1("0 2 callothersubr return")},
             {3, T1("return")},
             {4, T1("10 20 hstem return")}};
  // The standard flex sequence: the reference point and six control and
  // end points, each an rmoveto followed by othersubr 2.
  std::string flex = "0 500 hsbw 100 0 rmoveto 1 callsubr ";
  const int points[7][2] = {{10, 0}, {-10, 5}, {20, 5}, {30, 0}, {20, -5}, {20, -5}, {30, 0}};
  for (const auto& pt : points) flex += std::to_string(pt[0]) + " " + std::to_string(pt[1]) + " rmoveto 2 callsubr ";
  flex += "50 220 0 0 callsubr 4 1 3 callothersubr pop callsubr 0 -10 rlineto closepath endchar";
  p.Glyphs = {{"F", T1(flex)}};
  Load(d, p);
  TStrings c = CommandsOf(d, "F");
  ASSERT_GE(c.size(), 5u);
  EXPECT_EQ(c[0], "hsbw(0,500)");
  EXPECT_EQ(c[1], "rmoveto(100,0)");
  EXPECT_EQ(c[2], "flex(10,0,-10,5,20,5,30,0,20,-5,20,-5,30,0)");
  EXPECT_EQ(c[3], "setcurrentpoint(220,0)");
  EXPECT_EQ(c.back(), "endchar");
  EXPECT_NE(std::find(c.begin(), c.end(), "rlineto(0,-10)"), c.end());

  type1test::TRecordingCanvas canvas;
  double x = 0, y = 0;
  d.MatrixScale = 1;  // glyph units, whatever the test font's matrix
  EXPECT_TRUE(d.DrawGlyph(x, y, 0, "F", TPDFMatrix{1, 0, 0, 1, 0, 0}, canvas));
  // The flex draws two curves from (100, 0): reference point (10, 0) is not
  // drawn; its offset joins the first control point.
  type1test::TRecordingCanvas expected;
  expected.MoveTo(100, 0);
  expected.CurveTo(100, 5, 120, 10, 150, 10);
  expected.CurveTo(170, 5, 190, 0, 220, 0);
  expected.LineTo(220, -10);
  expected.ClosePath();
  EXPECT_EQ(type1test::CompareOutlines(canvas.Ops, expected.Ops, 1e-9), "");
}

TEST(Type1Charstrings, Seac) {
  TPDFType1Decoder d;
  TProgram p;
  p.Glyphs = {{"A", T1("20 600 hsbw 0 0 rmoveto 500 0 rlineto closepath endchar")},
              {"acute", T1("90 300 hsbw 0 700 rmoveto 100 100 rlineto closepath endchar")},
              {"Aacute", T1("20 600 hsbw 90 150 30 65 194 seac")},
              {"Bad", T1("20 600 hsbw 90 150 30 65 5 seac")}};
  Load(d, p);
  EXPECT_EQ(CommandsOf(d, "Aacute"),
            (TStrings{"hsbw(20,600)", "hsbw(20,600)", "rmoveto(0,0)", "rlineto(500,0)", "closepath", "endchar",
                      "seac(90,150,30)", "hsbw(90,300)", "rmoveto(0,700)", "rlineto(100,100)", "closepath",
                      "endchar"}));
  EXPECT_EQ(CommandsOf(d, "Bad"), (TStrings{"hsbw(20,600)"}));  // code 5 has no standard name

  // The accent's own hsbw does not move the pen: its first move is relative
  // to the base side bearing plus (adx, ady).
  type1test::TRecordingCanvas canvas;
  double x = 0, y = 0;
  d.MatrixScale = 1;  // glyph units, whatever the test font's matrix
  EXPECT_TRUE(d.DrawGlyph(x, y, 0, "Aacute", TPDFMatrix{1, 0, 0, 1, 0, 0}, canvas));
  type1test::TRecordingCanvas expected;
  expected.MoveTo(20, 0);
  expected.LineTo(520, 0);
  expected.ClosePath();
  expected.MoveTo(170, 730);
  expected.LineTo(270, 830);
  expected.ClosePath();
  EXPECT_EQ(type1test::CompareOutlines(canvas.Ops, expected.Ops, 1e-9), "");
}

TEST(Type1Charstrings, OutlineThroughPenScaleAndMatrix) {
  TPDFType1Decoder d;
  TProgram p;
  p.Glyphs = {{"g", T1("50 500 hsbw 0 0 rmoveto 100 0 rlineto endchar")}};
  Load(d, p);
  EXPECT_DOUBLE_EQ(d.GetFontMatrixScale(), 0.5);
  // A point goes through the pen position (X, Y), the font matrix scale,
  // then the caller's matrix.
  const TPDFMatrix m{2, 0, 0, 2, 10, 20};
  for (int pass = 0; pass < 2; ++pass) {  // built, then drawn again from what was kept
    type1test::TRecordingCanvas canvas;
    double x = 100, y = 4;
    EXPECT_TRUE(d.DrawGlyph(x, y, 0, "g", m, canvas));
    EXPECT_EQ(canvas.Ops, (TStrings{"closePath", "moveTo 160.000000 24.000000", "lineTo 260.000000 24.000000"}));
  }
  EXPECT_EQ(d.ShapesBuilt(), 1);
}

TEST(Type1Charstrings, GlyphKeys) {
  TPDFType1Decoder d;
  TProgram p;
  p.Glyphs = {{".notdef", T1("0 250 hsbw endchar")}, {"A", T1("0 500 hsbw endchar")}};
  Load(d, p);
  std::string data;
  d.FindCharString("GID:1", data);
  EXPECT_EQ(data, p.Charstring(T1("0 500 hsbw endchar")));
  EXPECT_EQ(d.CurrentFD, -1);
  d.FindCharString("GID:7", data);
  EXPECT_EQ(data, "");
  d.FindCharString("B", data);
  EXPECT_EQ(data, "");
  EXPECT_THROW(d.FindCharString("GID:x", data), EConvertError);
  EXPECT_FALSE(d.PrepareGlyph("B"));
  EXPECT_TRUE(d.Commands.empty());
  EXPECT_TRUE(d.PrepareGlyph("B"));  // cached
}

// Every name finds its glyph, a name given twice its first one, among
// thousands of glyphs as among a few.
TEST(Type1Charstrings, GlyphNamesFindTheirFirstGlyph) {
  for (const int count : {3, 5000}) {
    SCOPED_TRACE(count);
    TProgram p;
    for (int i = 0; i < count; ++i) p.Glyphs.push_back({"g" + std::to_string(i), T1("0 250 hsbw endchar")});
    p.Glyphs.push_back({"g1", T1("0 500 hsbw endchar")});
    TPDFType1Decoder d;
    Load(d, p);
    ASSERT_EQ(d.CharStringNames.size(), static_cast<size_t>(count) + 1);
    for (int i = 0; i < count; ++i) ASSERT_EQ(d.CharStringIndex("g" + std::to_string(i)), i);
    EXPECT_EQ(d.CharStringIndex("g" + std::to_string(count)), -1);
    EXPECT_EQ(d.CharStringIndex(""), -1);
    std::string data;
    d.FindCharString("g1", data);
    EXPECT_EQ(data, p.Charstring(T1("0 250 hsbw endchar")));
  }
}

TEST(Type1Charstrings, HostileSubroutinesAreBounded) {
  struct Case {
    const char* name;
    std::map<int, std::string> subrs;
  } cases[] = {
      {"self call", {{0, T1("0 callsubr")}}},
      {"mutual calls", {{0, T1("1 callsubr")}, {1, T1("0 callsubr")}}},
      // Each level calls the next twice: 2^20 calls without a budget.
      {"doubling", {{0, T1("1 1 rlineto 0 callsubr 0 callsubr")}}},
      {"pushing", {{0, T1("1 2 3 4 5 6 7 8 9 10 0 callsubr 0 callsubr 0 callsubr")}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPDFType1Decoder d;
    TProgram p;
    p.Subrs = c.subrs;
    p.Glyphs = {{"A", T1("0 500 hsbw 0 callsubr endchar")}};
    Load(d, p);
    EXPECT_TRUE(d.PrepareGlyph("A"));
    EXPECT_LE(d.Commands.size(), Type1MaxCommandEntries + 20);
  }
}

TEST(Type1Program, PrivatePartReadAsTheTokenListHoldsIt) {
  // The private part is read token by token without a list; the glyphs and
  // their charstrings are those the token list names, whatever bytes a
  // charstring holds (here ones that read as an RD token and as a name).
  TProgram other;
  other.RD = "-|", other.ND = "|-", other.NP = "|";
  other.LenIV = -1, other.WriteLenIV = true;
  other.Subrs = {{0, std::string("\x8b\x0b", 2)}};
  other.Glyphs = {{"A", " RD /B 3 "}, {"B", std::string("\x8b\x8b\x0d\x0e", 4)}, {"C", "-| x"}};
  TProgram plain;
  plain.Glyphs = {{"space", std::string("\x8b\xf8\x88\x0d\x0e", 5)}, {"A", "/lenIV 9"}};
  for (const TProgram& p : {plain, other}) {
    TPDFType1Decoder d;
    Load(d, p);
    TStrings listed;
    TPDFType1Decoder lister;
    lister.Tokenize(TPDFType1Decoder::Decrypt(p.Encrypted(), 55665, 4), listed);
    TStrings scanned;
    lister.ScanTokens(TPDFType1Decoder::Decrypt(p.Encrypted(), 55665, 4),
                      [&](std::string_view token) { scanned.emplace_back(token); });
    EXPECT_EQ(scanned, listed);
    TStrings names, data;
    for (const auto& [name, charstring] : p.Glyphs) names.push_back(name), data.push_back(p.Charstring(charstring));
    EXPECT_EQ(d.CharStringNames, names);
    EXPECT_EQ(d.CharStringData, data);
    EXPECT_EQ(d.LenIV, p.LenIV);
    EXPECT_EQ(d.LocalSubrs.size(), p.Subrs.size());
  }
}

TEST(Type1Program, HostileTokens) {
  // Byte counts beyond the data, negative counts and unbalanced strings end
  // the reading without harm.
  const std::string privates[] = {
      "/Subrs 3 array dup 0 99999 RD abc",
      "/Subrs 2 array dup 0 -5 RD abc NP dup 1 2 RD xy NP ND /CharStrings 1 dict dup begin /A -1 RD",
      "/CharStrings 5 dict dup begin /A 4000000000 RD x",
      "/CharStrings 1 dict dup begin /A 3 RD",
      "/Subrs 1 array (unbalanced",
      "/Subrs 99999999 array dup",
  };
  for (const std::string& text : privates) {
    TPDFType1Decoder d;
    d.EncryptedPart = Encrypt(text, 55665, 4);
    d.ParsePrivatePart();
    d.PrepareGlyph("A");
    double x = 0, y = 0;
    type1test::TRecordingCanvas canvas;
    d.DrawGlyph(x, y, 0, "A", TPDFMatrix{1, 0, 0, 1, 0, 0}, canvas);
  }
}

}  // namespace

namespace {

// Odd lenIV values: each program written with its own value gives the
// glyph (and the subroutine it calls) the commands of the usual 4; a value
// beyond every charstring leaves the glyph without commands, and a negative
// one reads the charstrings as plain bytes.
TEST(Type1Program, LenIVValues) {
  auto program = [](int lenIV, bool write) {
    TProgram p;
    p.LenIV = lenIV;
    p.WriteLenIV = write;
    p.Subrs = {{0, T1("10 20 rlineto return")}, {1, T1("0 callsubr 5 6 rlineto return")}};
    p.Glyphs = {{".notdef", T1("0 250 hsbw endchar")}, {"A", T1("0 500 hsbw 1 callsubr 30 40 rmoveto endchar")}};
    return p;
  };
  TPDFType1Decoder usual;
  Load(usual, program(4, false));
  const TStrings expected = CommandsOf(usual, "A");
  ASSERT_EQ(expected.size(), 5u);
  for (const int lenIV : {-1, 0, 1, 3, 7, 11, 64}) {
    SCOPED_TRACE(lenIV);
    TPDFType1Decoder d;
    Load(d, program(lenIV, true));
    EXPECT_EQ(d.LenIV, lenIV);
    EXPECT_EQ(CommandsOf(d, "A"), expected);
  }
  // A lenIV larger than the charstrings: nothing is left of them.
  TProgram p = program(4, false);
  p.Extra = "/lenIV 30000 def\n";
  TPDFType1Decoder d;
  Load(d, p);
  EXPECT_EQ(d.LenIV, 30000);
  EXPECT_FALSE(d.PrepareGlyph("A"));
  EXPECT_TRUE(d.Commands.empty());
  // Values that are no integers keep the default.
  for (const char* value : {"4.5", "x", "99999999999"}) {
    TProgram q = program(4, false);
    q.Extra = std::string("/lenIV ") + value + " def\n";
    TPDFType1Decoder e;
    Load(e, q);
    EXPECT_EQ(e.LenIV, 4) << value;
    EXPECT_EQ(CommandsOf(e, "A"), expected) << value;
  }
}

// Subroutines that call each other deeper than calls may nest, and accents
// built from glyphs that call subroutines: each depth reads its own
// charstring, so that a call returns to the bytes it left.
TEST(Type1Program, NestedCallsReadTheirOwnBytes) {
  TProgram p;
  for (int k = 0; k < 30; ++k) p.Subrs[k] = T1(std::to_string(k + 1) + " 0 rlineto " + std::to_string(k + 1) + " callsubr 0 1 rlineto return");
  p.Glyphs = {{"A", T1("0 500 hsbw 0 callsubr 7 8 rlineto endchar")},
              {"acute", T1("0 300 hsbw 25 callsubr endchar")},
              {"Aacute", T1("0 0 500 65 194 seac")}};
  TPDFType1Decoder d;
  Load(d, p);
  const TStrings a = CommandsOf(d, "A");
  // Twenty levels of calls: each draws its line on the way in and on the
  // way out, the deepest ones skipped; the glyph goes on after them.
  ASSERT_FALSE(a.empty());
  EXPECT_EQ(a.back(), "endchar");
  EXPECT_EQ(a[a.size() - 2], "rlineto(7,8)");
  size_t in = 0, out = 0;
  for (const std::string& c : a) {
    if (c.rfind("rlineto(", 0) == 0 && c.find(",0)") != std::string::npos) ++in;
    if (c == "rlineto(0,1)") ++out;
  }
  EXPECT_EQ(in, static_cast<size_t>(Type1MaxSubrDepth - 1));
  EXPECT_EQ(out, in);
  // Under seac the base glyph runs a level deeper, so one call fewer is
  // made; it still goes on after its calls, and the accent after it.
  const TStrings both = CommandsOf(d, "Aacute");
  const auto seac = std::find(both.begin(), both.end(), "seac(0,0,500)");
  ASSERT_NE(seac, both.end());
  ASSERT_GE(seac - both.begin(), 2);
  EXPECT_EQ(*(seac - 1), "endchar");
  EXPECT_EQ(*(seac - 2), "rlineto(7,8)");
  EXPECT_EQ(std::count(both.begin(), seac, "rlineto(0,1)"), Type1MaxSubrDepth - 2);
  EXPECT_EQ(both.back(), "endchar");
  EXPECT_GT(std::count(seac, both.end(), "rlineto(0,1)"), 0);
}

// Programs cut anywhere, subroutine and charstring counts far beyond what
// follows, and counts that are no numbers: loading ends with an answer and
// drawing every glyph the program names draws or fails without harm.
TEST(Type1Program, HostilePrograms) {
  TProgram p;
  p.Subrs = {{0, T1("10 20 rlineto return")}, {1, T1("0 callsubr return")}};
  p.Glyphs = {{".notdef", T1("0 250 hsbw endchar")}, {"A", T1("0 500 hsbw 1 callsubr endchar")}};
  const std::string whole = Pfb(p);
  auto exercise = [](TPDFType1Decoder& d) {
    for (size_t k = 0; k < d.CharStringNames.size() && k < 64; ++k) {
      double x = 0, y = 0;
      type1test::TRecordingCanvas canvas;
      d.DrawGlyph(x, y, 0, d.CharStringNames[k], TPDFMatrix{1, 0, 0, 1, 0, 0}, canvas);
    }
    EXPECT_LE(d.ProgramBytes(), size_t{1} << 20);
  };
  for (size_t cut = 0; cut < whole.size(); cut += 7) {
    TPDFType1Decoder d;
    const std::string data = whole.substr(0, cut);
    if (d.LoadSegmentsFromString(data) && d.ParseFontDictionary()) d.ParsePrivatePart();
    // The encrypted part alone, cut short.
    TPDFType1Decoder e;
    e.EncryptedPart = p.Encrypted().substr(0, cut);
    e.ParsePrivatePart();
    exercise(d);
    exercise(e);
  }
  const std::string privates[] = {
      "/Subrs 2147483647 array dup 0 3 RD abc NP ND /CharStrings 2147483647 dict dup begin /A 3 RD xyz ND end",
      "/Subrs -7 array dup 0 3 RD abc NP /CharStrings -1 dict dup begin /A 3 RD xyz ND end",
      "/Subrs x array dup 99999999999 3 RD abc NP dup -5 2 RD ab NP /CharStrings y dict /A 3 RD xyz ND",
      "/CharStrings 3 dict dup begin /A 3 RD",
      "/lenIV -32769 def /CharStrings 1 dict dup begin /A 3 RD xyz ND",
  };
  for (const std::string& text : privates) {
    SCOPED_TRACE(text);
    TPDFType1Decoder d;
    d.EncryptedPart = Encrypt(text, 55665, 4);
    EXPECT_TRUE(d.ParsePrivatePart());
    EXPECT_LE(d.CharStringNames.size(), 1u);
    EXPECT_LE(d.LocalSubrs.size(), 2u);
    exercise(d);
  }
}

// A program let go and loaded again draws as before.
TEST(Type1Program, ReleasedProgramLoadsAgain) {
  TProgram p;
  p.Subrs = {{0, T1("10 20 rlineto return")}};
  p.Glyphs = {{"A", T1("0 500 hsbw 0 callsubr 30 40 rlineto closepath endchar")}};
  TPDFType1Decoder d;
  Load(d, p);
  const TStrings before = CommandsOf(d, "A");
  ASSERT_GT(d.ProgramBytes(), p.Encrypted().size() / 2);
  d.ReleaseProgram();
  EXPECT_LT(d.ProgramBytes(), size_t{1024});
  EXPECT_FALSE(d.PrepareGlyph("A"));
  EXPECT_EQ(d.MatrixScale, 0.5) << "the font dictionary stays";
  Load(d, p);
  EXPECT_EQ(CommandsOf(d, "A"), before);
}

}  // namespace

namespace {

// The outline a command list describes, read here from its texts: each
// entry's name before "(", its arguments up to the next "," or ")" (an empty
// text and a missing argument read as 0); bare numbers and hints add
// nothing.
TType1GlyphOutline OutlineOfCommands(const TStrings& commands) {
  static const std::map<std::string, TType1GlyphCommand> kNames = {
      {"hsbw", TType1GlyphCommand::Hsbw},        {"sbw", TType1GlyphCommand::Sbw},
      {"rmoveto", TType1GlyphCommand::RMoveTo},  {"setcurrentpoint", TType1GlyphCommand::SetCurrentPoint},
      {"rlineto", TType1GlyphCommand::RLineTo},  {"rrcurveto", TType1GlyphCommand::RRCurveTo},
      {"flex", TType1GlyphCommand::Flex},        {"closepath", TType1GlyphCommand::ClosePath},
      {"endchar", TType1GlyphCommand::EndChar},  {"seac", TType1GlyphCommand::Seac}};
  TType1GlyphOutline outline;
  TType1OutlineBuilder builder(outline);
  for (const std::string& entry : commands) {
    const size_t paren = entry.find('(');
    const auto found = kNames.find(entry.substr(0, std::min(paren, entry.find(' '))));
    if (found == kNames.end()) continue;
    double a[TType1OutlineBuilder::kMaxArguments] = {};
    size_t k = 0;
    for (size_t at = paren; at != std::string::npos && at + 1 < entry.size() && k < std::size(a); ++k) {
      const size_t end = entry.find_first_of(",)", at + 1);
      const std::string arg = entry.substr(at + 1, end - at - 1);
      a[k] = arg.empty() ? 0 : std::stod(arg);
      at = end == std::string::npos || entry[end] == ')' ? std::string::npos : end;
    }
    builder.Add(found->second, a);
  }
  return outline;
}

// The outline drawn from a glyph's charstring is the one its command list
// describes, point for point: for crafted charstrings that pop from an
// empty stack, divide, flex, replace hints, call subroutines and build
// accents, and for every glyph of the installed URW Type 1 faces.
void ExpectSameOutlines(const std::function<void(TPDFType1Decoder&)>& load, const std::vector<std::string>& names) {
  TPDFType1Decoder direct, listed;
  load(direct);
  load(listed);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    TType1GlyphOutline a;
    const bool foundA = direct.BuildOutline(name, a);
    const bool foundB = listed.PrepareGlyph(name);
    const TType1GlyphOutline b = OutlineOfCommands(listed.Commands);
    EXPECT_EQ(foundA, foundB);
    EXPECT_EQ(a.Ended, b.Ended);
    EXPECT_EQ(a.Kinds, b.Kinds);
    EXPECT_EQ(a.Points, b.Points);
  }
}

TEST(Type1Program, OutlinesStraightFromCharstringsMatchCommandLists) {
  TProgram p;
  p.Subrs = {{0, T1("3 0 callothersubr pop pop setcurrentpoint return")},
             {1, T1("0 1 callothersubr return")},
             {2, T1("0 2 callothersubr return")},
             {3, T1("pop return")},
             {4, T1("10 20 rlineto 1 3 callothersubr pop callsubr return")}};
  const std::string flex = "1 callsubr 5 0 rmoveto 2 callsubr 10 20 rmoveto 2 callsubr 30 40 rmoveto 2 callsubr "
                           "50 60 rmoveto 2 callsubr 70 80 rmoveto 2 callsubr 90 100 rmoveto 2 callsubr "
                           "110 120 rmoveto 2 callsubr 50 300 400 0 callsubr ";
  p.Glyphs = {{".notdef", T1("0 250 hsbw endchar")},
              {"A", T1("20 500 hsbw 10 10 rmoveto 100 hlineto 7 3 div 22 7 div rlineto 50 vlineto closepath endchar")},
              {"B", T1("rlineto rmoveto hsbw rrcurveto vhcurveto hvcurveto closepath endchar")},
              {"C", T1("0 500 hsbw 100 200 rmoveto " + flex + "setcurrentpoint 5 5 rlineto endchar")},
              {"D", T1("5 0 600 30 sbw 1 2 hstem 3 4 vstem dotsection 1 2 3 vstem3 4 callsubr 1 1 rlineto endchar")},
              {"E", T1("0 1 0 div 5 3 div -7 div 2 div rmoveto 9 9 9 9 9 9 rrcurveto 1 2 3 4 vhcurveto endchar")},
              {"acute", T1("0 300 hsbw 40 50 rmoveto 20 40 rlineto -20 -40 rlineto closepath endchar")},
              {"Aacute", T1("0 10 200 65 194 seac")},
              {"Broken", T1("0 500 hsbw 10 10 rmoveto 20 20 rlineto")}};
  std::vector<std::string> names;
  for (const auto& [name, plain] : p.Glyphs) names.push_back(name);
  names.push_back("Missing");
  ExpectSameOutlines([&](TPDFType1Decoder& d) { Load(d, p); }, names);
}

TEST(Type1Program, OutlinesOfInstalledFacesMatchCommandLists) {
  std::vector<std::string> files;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/usr/share/fonts/X11/Type1", error))
    if (entry.path().extension() == ".pfb") files.push_back(entry.path().string());
  if (files.empty()) SKIP_WITHOUT_ORACLE("fonts-urw-base35 (Type 1 faces)");
  std::sort(files.begin(), files.end());
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    const std::string data = testsupport::ReadFileBytes(file);
    std::vector<std::string> names;
    {
      TPDFType1Decoder d;
      ASSERT_TRUE(d.LoadSegmentsFromString(data) && d.ParseFontDictionary() && d.ParsePrivatePart());
      names = d.CharStringNames;
    }
    ASSERT_GT(names.size(), 100u);
    ExpectSameOutlines(
        [&](TPDFType1Decoder& d) { ASSERT_TRUE(d.LoadSegmentsFromString(data) && d.ParseFontDictionary() && d.ParsePrivatePart()); },
        names);
  }
}

}  // namespace
