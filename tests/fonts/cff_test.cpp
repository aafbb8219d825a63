// CFF programs: INDEXes, DICTs, charsets, encodings, FDSelect and FDArray of
// programs built byte by byte, and hostile structures.
#include <gtest/gtest.h>

#include <algorithm>

#include "Classes.h"
#include "CorvanPDFLibraryStructure.h"
#include "CorvanPDFLibraryType1.h"
#include "type1_support.h"

using type1test::DictInt;
using type1test::DictOp;
using type1test::T2;
using TStrings = std::vector<std::string>;

namespace {

bool Load(TPDFType1Decoder& d, const std::string& data) {
  TMemoryStream stream(data);
  return d.LoadCFF(stream);
}

std::string Text(TPDFObject* obj) {
  std::string s;
  if (obj != nullptr) obj->WriteToString(s);
  return s;
}

TEST(CFFProgram, PredefinedCharsetAndTopDict) {
  type1test::TCFFBuilder b;
  b.CharStrings = {T2("endchar"), T2("1 1 rmoveto endchar"), T2("2 2 rmoveto endchar"), T2("3 3 rmoveto endchar"),
                   T2("4 4 rmoveto endchar")};
  // FontBBox with a corner of -1200 in the 3-byte form; FontMatrix as reals
  // (0.0005 written "5E-4" and ".0005"); a Notice string from the String INDEX.
  b.TopExtra = T2("s:-1200 s:-300 1000 900") + DictOp(5) + std::string("\x1e\x5c\x4f", 3) + T2("0 0") +
               std::string("\x1e\xa0\x00\x5f", 4) + T2("0 0") + DictOp(1207) + T2("391") + DictOp(1);
  b.Strings = {"Made here"};
  TPDFType1Decoder d;
  ASSERT_TRUE(Load(d, b.Build()));
  EXPECT_EQ(d.CharStringNames, (TStrings{".notdef", "space", "exclam", "quotedbl", "numbersign"}));
  EXPECT_EQ(d.CharStringData, (TStrings{"", b.CharStrings[1], b.CharStrings[2], b.CharStrings[3], b.CharStrings[4]}));
  EXPECT_EQ(d.CharStringFormat, 2);
  EXPECT_EQ(d.IsCIDKeyed, 0);
  EXPECT_EQ(Text(d.FontBBoxArray), "[ -1200 -300 1000 900 ]");
  EXPECT_EQ(d.FontDict->StringValue("Notice"), "Made here");
  EXPECT_DOUBLE_EQ(d.MatrixScale, 0.5);
  EXPECT_DOUBLE_EQ(d.GetFontMatrixScale(), 0.5);
  // Encoding 0 is the standard encoding.
  EXPECT_EQ(d.BuiltInEncoding[65], "A");
  EXPECT_EQ(d.BuiltInEncoding[31], ".notdef");
  EXPECT_TRUE(d.PrepareGlyph("exclam"));
  EXPECT_EQ(d.Commands, (TStrings{"hsbw(0,0)", "rmoveto(2,2)", "endchar"}));
  EXPECT_FALSE(d.PrepareGlyph(".notdef"));
}

TEST(CFFProgram, FontMatrixSlantAndOffsetReachTheOutline) {
  // An oblique face made by its FontMatrix: [0.002 0 0.0005 0.002 0.01 0]
  // slants the outline by a quarter and shifts it by 5 units, at twice the
  // usual size.
  type1test::TCFFBuilder b;
  b.CharStrings = {T2("endchar"), T2("10 0 rmoveto 0 100 rlineto endchar")};
  b.TopExtra = type1test::DictReal(".002") + T2("0") + type1test::DictReal(".0005") + type1test::DictReal(".002") +
               type1test::DictReal(".01") + T2("0") + DictOp(1207);
  TPDFType1Decoder d;
  ASSERT_TRUE(Load(d, b.Build()));
  EXPECT_DOUBLE_EQ(d.GetFontMatrixScale(), 2.0);
  for (int pass = 0; pass < 2; ++pass) {  // built, then from the cache
    type1test::TRecordingCanvas canvas;
    double x = 0, y = 0;
    EXPECT_TRUE(d.DrawGlyph(x, y, 0, "space", TPDFMatrix{1, 0, 0, 1, 0, 0}, canvas));
    EXPECT_EQ(canvas.Ops, (TStrings{"closePath", "moveTo 30.000000 0.000000", "lineTo 80.000000 200.000000"})) << pass;
  }
}

TEST(CFFProgram, ExpertCharsets) {
  // The predefined expert charsets name glyphs by their own tables, and
  // list positions stay glyph indexes (glyph 0 keeps its place).
  struct Case {
    int charset;
    TStrings names;
  } cases[] = {
      {1, {".notdef", "space", "exclamsmall", "Hungarumlautsmall"}},
      {2, {".notdef", "space", "dollaroldstyle", "dollarsuperior"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.charset);
    type1test::TCFFBuilder b;
    b.CharStrings = {T2("endchar"), T2("1 1 rmoveto endchar"), T2("2 2 rmoveto endchar"), T2("3 3 rmoveto endchar")};
    b.TopExtra = type1test::DictInt(c.charset) + DictOp(15);
    TPDFType1Decoder d;
    ASSERT_TRUE(Load(d, b.Build()));
    EXPECT_EQ(d.CharStringNames, c.names);
    std::string data;
    d.FindCharString("GID:2", data);
    EXPECT_EQ(data, b.CharStrings[2]);
    d.FindCharString(c.names[3], data);
    EXPECT_EQ(data, b.CharStrings[3]);
  }
}

TEST(CFFProgram, CustomEncodings) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::pair<int, std::string>> expected;
  } cases[] = {
      {"format 0", std::string("\x00\x03\x41\x42\x43", 5), {{65, "A"}, {66, "B"}, {67, "Aacute"}, {32, ".notdef"}}},
      {"format 1", std::string("\x01\x02\x20\x01\xfe\x05", 6),
       {{32, "A"}, {33, "B"}, {254, "Aacute"}, {255, ".notdef"}, {65, ".notdef"}}},
      // Supplements present: the high bit is ignored, the ranges are read as
      // in format 1 and the supplements are not read.
      {"format 1 with supplements", std::string("\x81\x01\x61\x02\x01\x41\x00\x22", 8),
       {{97, "A"}, {98, "B"}, {99, "Aacute"}, {65, ".notdef"}}},
      {"truncated", std::string("\x00\x09\x41", 3), {{65, "A"}, {66, ".notdef"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    type1test::TCFFBuilder b;
    b.CharStrings = {T2("endchar"), T2("endchar"), T2("endchar"), T2("endchar")};
    b.Charset = {34, 35, 391};
    b.Strings = {"Aacute"};
    b.EncodingBytes = c.bytes;
    TPDFType1Decoder d;
    ASSERT_TRUE(Load(d, b.Build()));
    EXPECT_EQ(d.CharStringNames, (TStrings{".notdef", "A", "B", "Aacute"}));
    TType1EncodingNames names;
    d.GetEncodingNames(names);
    for (const auto& [code, name] : c.expected) EXPECT_EQ(names[code], name) << code;
  }
}

TEST(CFFProgram, CIDKeyed) {
  type1test::TCFFBuilder b;
  b.CID = true;
  // Glyph 2 (CID 7) uses font DICT 1, whose only local subroutine draws a line.
  b.CharStrings = {T2("endchar"), T2("5 5 rmoveto endchar"), T2("-107 callsubr endchar")};
  b.Charset = {5, 7};
  b.FDSelectBytes = std::string("\x03\x00\x02\x00\x00\x00\x00\x02\x01\x00\x03", 11);
  b.FDSubrs = {{T2("1 1 rlineto")}, {T2("9 9 rlineto")}};
  b.Strings = {"Adobe", "Identity"};
  TPDFType1Decoder d;
  ASSERT_TRUE(Load(d, b.Build()));
  EXPECT_EQ(d.IsCIDKeyed, 1);
  EXPECT_EQ(Text(d.FontDict->FindValue("ROS", false)), "[ 391 392 0 ]");
  EXPECT_EQ(d.CharStringNames, (TStrings{"CID:0", "CID:5", "CID:7"}));
  EXPECT_EQ(d.GlyphFD, (TFDSelect{0, 0, 1}));
  ASSERT_EQ(d.FDLocalSubrs.size(), 2u);
  std::string data;
  // "GID:" keys try the CID first, then the glyph index.
  d.FindCharString("GID:7", data);
  EXPECT_EQ(data, b.CharStrings[2]);
  EXPECT_EQ(d.CurrentFD, 1);
  d.FindCharString("GID:1", data);
  EXPECT_EQ(data, b.CharStrings[1]);
  EXPECT_EQ(d.CurrentFD, 0);
  EXPECT_TRUE(d.PrepareGlyph("GID:7"));
  EXPECT_EQ(d.Commands, (TStrings{"hsbw(0,0)", "rlineto(9,9)", "endchar"}));
}

TEST(CFFProgram, CIDKeyedGlyphsTakeTheScaleOfTheirFontDict) {
  // Glyph 1 (CID 5) is in font DICT 0, glyph 2 (CID 7) in font DICT 1; both
  // draw a line 2048 units long. The end of each glyph's line, drawn through
  // the identity, shows the scale the glyph gets.
  auto matrix = [](const std::string& a) {
    return type1test::DictReal(a) + DictInt(0) + DictInt(0) + type1test::DictReal(a) + DictInt(0) + DictInt(0) +
           DictOp(1207);
  };
  struct Case {
    const char* name;
    std::string top, fd1;
    double end5, end7;
  } cases[] = {
      // Units of 1/2048 em in the font DICT, none in the Top DICT.
      {"em of 2048", "", matrix("0.00048828125"), 2048, 1000},
      {"no font DICT matrix", "", "", 2048, 2048},
      // The Top DICT's identity followed by the font DICT's thousandths.
      {"identity over thousandths", matrix("1"), matrix("0.001"), 2048000, 2048},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    type1test::TCFFBuilder b;
    b.CID = true;
    b.TopExtra = c.top;
    b.CharStrings = {T2("endchar"), T2("0 0 rmoveto 2048 0 rlineto endchar"), T2("0 0 rmoveto 2048 0 rlineto endchar")};
    b.Charset = {5, 7};
    b.FDSelectBytes = std::string("\x03\x00\x02\x00\x00\x00\x00\x02\x01\x00\x03", 11);
    b.FDSubrs = {{}, {}};
    b.FDExtra = {"", c.fd1};
    b.Strings = {"Adobe", "Identity"};
    TPDFType1Decoder d;
    ASSERT_TRUE(Load(d, b.Build()));
    for (const auto& [key, end] : {std::pair{"GID:5", c.end5}, std::pair{"GID:7", c.end7}}) {
      for (int pass = 0; pass < 2; ++pass) {  // built, then from the cache
        double x = 0, y = 0;
        type1test::TRecordingCanvas canvas;
        d.DrawGlyph(x, y, 0, key, TPDFMatrix{1, 0, 0, 1, 0, 0}, canvas);
        const auto line = std::find_if(canvas.Ops.begin(), canvas.Ops.end(),
                                       [](const std::string& op) { return op.rfind("lineTo", 0) == 0; });
        ASSERT_NE(line, canvas.Ops.end()) << key;
        EXPECT_EQ(*line, "lineTo " + std::to_string(end) + " 0.000000") << key << " pass " << pass;
      }
    }
  }
}

TEST(CFFProgram, UnusableStructures) {
  // An empty CharStrings INDEX leaves the glyph lists untouched.
  {
    type1test::TCFFBuilder b;
    TPDFType1Decoder d;
    d.CharStringNames = {"kept"};
    ASSERT_TRUE(Load(d, b.Build()));
    EXPECT_EQ(d.CharStringNames, (TStrings{"kept"}));
    EXPECT_EQ(d.CharStringFormat, 2);
  }
}

TEST(CFFProgram, StringsWithParenthesesAndBackslashesStayData) {
  // Licence text leaves parentheses open or closes more than it opens; the
  // strings are read as they stand and the glyphs stay.
  const TStrings strings = {"Bad (name", "OFL 1.1 (see 1) and 2)", "C:\\fonts\\", ")("};
  type1test::TCFFBuilder b;
  b.CharStrings = {T2("endchar"), T2("1 1 rmoveto endchar")};
  b.Strings = strings;
  b.TopExtra = T2("391") + DictOp(2) + T2("392") + DictOp(1) + T2("393") + DictOp(1200) + T2("394") + DictOp(1238);
  TPDFType1Decoder d;
  ASSERT_TRUE(Load(d, b.Build()));
  EXPECT_EQ(d.CharStringNames, (TStrings{".notdef", "space"}));
  EXPECT_EQ(d.FontDict->StringValue("FullName"), strings[0]);
  EXPECT_EQ(d.FontDict->StringValue("Notice"), strings[1]);
  EXPECT_EQ(d.FontDict->StringValue("Copyright"), strings[2]);
  EXPECT_EQ(d.FontDict->StringValue("FontName"), strings[3]);
}

// A minimal OpenType font holding the given tables.
std::string Sfnt(const std::vector<std::pair<std::string, std::string>>& tables) {
  std::string out = "OTTO";
  auto u16 = [&](uint32_t v) {
    out.push_back(static_cast<char>(v >> 8));
    out.push_back(static_cast<char>(v & 0xFF));
  };
  auto u32 = [&](uint32_t v) {
    u16(v >> 16);
    u16(v & 0xFFFF);
  };
  u16(static_cast<uint32_t>(tables.size()));
  u16(16);
  u16(0);
  u16(0);
  uint32_t offset = static_cast<uint32_t>(12 + 16 * tables.size());
  for (const auto& [tag, data] : tables) {
    out += tag;
    u32(0);
    u32(offset);
    u32(static_cast<uint32_t>(data.size()));
    offset += static_cast<uint32_t>(data.size());
  }
  for (const auto& t : tables) out += t.second;
  return out;
}

TEST(CFFProgram, OpenTypeWrapper) {
  type1test::TCFFBuilder b;
  b.CharStrings = {T2("endchar"), T2("7 8 rmoveto endchar")};
  b.Charset = {34};
  TPDFType1Decoder d;
  EXPECT_TRUE(Load(d, Sfnt({{"CFF ", b.Build()}})));
  EXPECT_EQ(d.CharStringNames, (TStrings{".notdef", "A"}));

  TPDFType1Decoder none;
  EXPECT_FALSE(Load(none, Sfnt({{"name", "xxxx"}})));
  EXPECT_TRUE(none.CharStringNames.empty());
  // A CFF table that itself begins with "OTTO".
  TPDFType1Decoder again;
  EXPECT_FALSE(Load(again, Sfnt({{"CFF ", "OTTO and more"}})));
}

TEST(CFFProgram, HostileStructures) {
  type1test::TCFFBuilder b;
  b.CharStrings = {T2("endchar"), T2("7 8 rmoveto endchar")};
  b.Charset = {34};
  b.LocalSubrs = {T2("return")};
  const std::string good = b.Build();
  std::vector<std::string> inputs = {
      "",
      std::string("\x01\x00\x04", 3),
      std::string("\x01\x00\xff\x04", 4),                       // header size beyond the data
      std::string("\x01\x00\x04\x04\xff\xff\x04", 7),           // 65535 objects, no offsets
      std::string("\x01\x00\x04\x04\x00\x02\x00\x01\x01", 9),   // offset size 0
      std::string("\x01\x00\x04\x04\x00\x01\x01\x01\x80", 9),   // object past the end
      std::string("\x01\x00\x04\x04\x00\x02\x01\x05\x01\x03", 10),  // offsets running backwards
  };
  // Every prefix of a good program, and single corrupted bytes.
  for (size_t n = 0; n < good.size(); n += 3) inputs.push_back(good.substr(0, n));
  for (size_t k = 4; k < good.size(); k += 2) {
    std::string bad = good;
    bad[k] = static_cast<char>(bad[k] ^ 0xA5);
    inputs.push_back(bad);
  }
  // Top DICT offsets far out of range.
  type1test::TCFFBuilder far = b;
  far.TopExtra = DictInt(0x7FFFFFF0) + DictOp(15) + DictInt(-5) + DictOp(16) + DictInt(0x7FFFFFF0) + DictOp(18);
  inputs.push_back(far.Build());
  for (const std::string& input : inputs) {
    TPDFType1Decoder d;
    Load(d, input);
    for (const std::string& name : d.CharStringNames) d.PrepareGlyph(name);
    double x = 0, y = 0;
    type1test::TRecordingCanvas canvas;
    d.DrawGlyph(x, y, 0, "A", TPDFMatrix{1, 0, 0, 1, 0, 0}, canvas);
  }
}

TEST(CFFProgram, DamagedHeadersAreRefused) {
  // A program whose header or first INDEXes are damaged cannot be read; the
  // font collection then draws its text with a stand-in.
  type1test::TCFFBuilder b;
  b.CharStrings = {T2("endchar"), T2("7 8 rmoveto endchar")};
  const std::string good = b.Build();
  {
    TPDFType1Decoder d;
    EXPECT_TRUE(Load(d, good));
  }
  std::string nameCount = good;  // a Name INDEX of 65535 objects
  nameCount[4] = '\xff';
  nameCount[5] = '\xff';
  std::string zeros = good;  // the header overwritten
  std::fill(zeros.begin(), zeros.begin() + 4, '\0');
  std::string major = good;  // a version this reader does not know
  major[0] = 2;
  const std::string noTopDict = std::string("\x01\x00\x04\x04", 4) + type1test::CFFIndex({"F"}) + std::string(6, '\0');
  for (const std::string& input : {nameCount, zeros, major, noTopDict}) {
    TPDFType1Decoder d;
    EXPECT_FALSE(Load(d, input));
    EXPECT_TRUE(d.CharStringNames.empty());
  }
}

TEST(CFFProgram, RepeatedTopDictsAreBounded) {
  // 20000 Top DICTs that all point at one CharStrings INDEX of 3000 glyphs:
  // each would read the INDEX and rebuild the glyph lists again.
  const int tops = 20000;
  std::vector<std::string> glyphs(3000, T2("1 1 rlineto endchar"));
  std::string charStrings = type1test::CFFIndex(glyphs);
  std::string head = std::string("\x01\x00\x04\x04", 4) + type1test::CFFIndex({"F"});
  const size_t topIndexSize = 3 + 4 * (tops + 1) + 6 * tops;
  const int32_t offset = static_cast<int32_t>(head.size() + topIndexSize + 4);  // + empty String and Subr INDEXes
  std::string top = DictInt(offset) + DictOp(17);
  std::string data = head + type1test::CFFIndex(std::vector<std::string>(tops, top)) + std::string(4, '\0') + charStrings;
  ASSERT_EQ(static_cast<int32_t>(data.size() - charStrings.size()), offset);
  TPDFType1Decoder d;
  ASSERT_TRUE(Load(d, data));
  EXPECT_EQ(d.CharStringNames.size(), 3000u);
  EXPECT_TRUE(d.PrepareGlyph("GID:2999"));
}

}  // namespace
