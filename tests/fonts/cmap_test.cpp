// CMaps: the parser of CMap text, code look-ups on both sides, the CMap
// list of a font collection, the predefined CMaps and the CID-to-Unicode
// tables carried as resources.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "CorvanPDFLibraryBuffer.h"
#include "CorvanPDFLibraryCMap.h"
#include "CorvanPDFLibraryExtra.h"
#include "CorvanPDFLibraryExtra_Lists.h"
#include "Rtl.h"

namespace {

// A CMap body wrapped in the usual frame.
std::string Frame(const std::string& body, const std::string& type = "2") {
  // The frame declares a single one-byte codespace <00> <FF>. CMapType defaults to 2, the
  // ToUnicode kind; tests of CID entries pass "0" or "1".
  return "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n/CMapType " + type +
         " def\n1 begincodespacerange\n<00> <FF>\nendcodespacerange\n" + body +
         "\nendcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
}

struct TMapped {
  int32_t Result;
  // Only the first Result units are copied by Map, so trailing zeros in the fixed-size buffer
  // never reach a comparison.
  std::vector<uint16_t> Units;  // the non-zero prefix that matters
};

// A negative result from MapCode leaves Units empty, because the copying loop does not run.
TMapped Map(const TCorvanPDFLibraryCMap& cmap, uint32_t code) {
  TCorvanPDFLibraryCMapUnits units;
  TMapped m{cmap.MapCode(code, units), {}};
  for (int32_t i = 0; i < m.Result; ++i) m.Units.push_back(units[static_cast<size_t>(i)]);
  return m;
}

TEST(CMapParser, MapsCodesThroughBfAndCIDEntries) {
  struct TCase {
    const char* Name;
    std::string Text;
    uint32_t Code;
    int32_t Result;
    std::vector<uint16_t> Units;
  };
  // Worked example, "range offsets the code point of a surrogate pair": code 0x42 is one past the
  // low <41>, so the target D835 DC00 (U+1D400) becomes U+1D401, that is D835 DC01. With 0020 D835
  // DFFF the +1 carries from DFFF into the next high surrogate, giving D836 DC00.
  const std::vector<TCase> cases = {
      {"range offsets a one-unit target", Frame("1 beginbfrange\n<41> <43> <0061>\nendbfrange"), 0x42, 1, {0x62}},
      {"range offsets the last unit of a two-unit target",
       Frame("1 beginbfrange\n<41> <43> <00660066>\nendbfrange"), 0x42, 2, {0x66, 0x67}},
      {"range offsets the code point of a surrogate pair",
       Frame("1 beginbfrange\n<41> <43> <D835DC00>\nendbfrange"), 0x42, 2, {0xD835, 0xDC01}},
      {"range offset carries into the next surrogate block",
       Frame("1 beginbfrange\n<41> <43> <0020D835DFFF>\nendbfrange"), 0x42, 3, {0x20, 0xD836, 0xDC00}},
      {"range start", Frame("1 beginbfrange\n<41> <43> <00410042>\nendbfrange"), 0x41, 2, {0x41, 0x42}},
      {"outside every range", Frame("1 beginbfrange\n<41> <43> <0061>\nendbfrange"), 0x44, -1, {}},
      {"bfchar", Frame("2 beginbfchar\n<01> <0020>\n<02> <D835DC00>\nendbfchar"), 2, 2, {0xD835, 0xDC00}},
      {"decimal target is one unit", Frame("1 beginbfchar\n<05> 66\nendbfchar"), 5, 1, {66}},
      {"earlier range wins", Frame("2 beginbfrange\n<40> <50> <0100>\n<41> <41> <0200>\nendbfrange"), 0x41, 1,
       {0x101}},
      {"all-zero target is skipped for a later range",
       Frame("2 beginbfrange\n<41> <41> <00>\n<41> <41> <0058>\nendbfrange"), 0x41, 1, {0x58}},
      {"more than four units keep four",
       Frame("1 beginbfchar\n<01> <00410042004300440045>\nendbfchar"), 1, 4, {0x41, 0x42, 0x43, 0x44}},
      {"array form maps each code to its item",
       Frame("2 beginbfrange\n<01> <03> [<0041> <0042> <00430044>]\n<10> <11> <0070>\nendbfrange"), 3, 2,
       {0x43, 0x44}},
      {"entries after an array are still read",
       Frame("2 beginbfrange\n<01> <03> [<0041> <0042> <00430044>]\n<10> <11> <0070>\nendbfrange"), 0x11, 1,
       {0x71}},
      {"a short array ends at its bracket",
       Frame("2 beginbfrange\n<01> <09> [<0041>]\n<10> <11> <0070>\nendbfrange"), 0x10, 1, {0x70}},
      {"unit offset wraps at 16 bits", Frame("1 beginbfrange\n<00> <02> <FFFF>\nendbfrange"), 2, 1, {0x0001}},
      {"CMapType 2 ignores CID ranges",
       Frame("1 begincidrange\n<41> <43> 100\nendcidrange\n1 beginbfchar\n<41> <0078>\nendbfchar"), 0x41, 1,
       {0x78}},
      {"CID range", Frame("1 begincidrange\n<0041> <0043> 100\nendcidrange", "1"), 0x43, 1, {102}},
      {"cidchar", Frame("2 begincidchar\n<0041> 7\n<0042> 9\nendcidchar", "0"), 0x42, 1, {9}},
      {"CID outside the ranges", Frame("1 begincidrange\n<0041> <0043> 100\nendcidrange", "1"), 0x44, -1, {}},
      {"CID plus offset wraps", Frame("1 begincidrange\n<0000> <0010> 65535\nendcidrange", "1"), 2, 1, {1}},
      {"announced count bounds the CID ranges", Frame("1 begincidrange\n<01> <01> 5\n<02> <02> 6\nendcidrange", "1"),
       2, -1, {}},
      {"a CID range section ends at its keyword",
       Frame("2 begincidrange\n<01> <01> 5\nendcidrange\n1 begincidchar\n<02> 7\nendcidchar", "1"), 2, 1, {7}},
      {"an array ends a CID range section",
       Frame("2 begincidrange\n<01> <02> [5 6]\n<03> <03> 8\nendcidrange", "1"), 3, -1, {}},
      {"a comment within a CID range line takes a place",
       Frame("2 begincidrange\n<01> % note\n<01> 5\n<02> <02> 6\nendcidrange", "1"), 1, -1, {}},
      {"the tokens after a broken CID range line go in threes",
       Frame("2 begincidrange\n<01> % note\n<01> 5\n<02> <02> 6\nendcidrange", "1"), 2, -1, {}},
      {"CID range lines need no spaces between their tokens", Frame("1 begincidrange\n<41><43>100\nendcidrange", "1"),
       0x42, 1, {101}},
      {"a comment may follow a CID range line's CID", Frame("1 begincidrange\n<41> <43> 100% note\nendcidrange", "1"),
       0x43, 1, {102}},
      {"wide codes of a CID range keep their low 32 bits",
       Frame("1 begincidrange\n<0100000041> <0100000043> 100\nendcidrange", "1"), 0x42, 1, {101}},
      {"a CID of ten digits", Frame("1 begincidrange\n<41> <43> 0000000100\nendcidrange", "1"), 0x41, 1, {100}},
      {"CID range codes of different lengths are dropped",
       Frame("2 begincidrange\n<41> <0043> 100\n<44> <44> 7\nendcidrange", "1"), 0x41, -1, {}},
      {"the CID range line after one of different lengths is read",
       Frame("2 begincidrange\n<41> <0043> 100\n<44> <44> 7\nendcidrange", "1"), 0x44, 1, {7}},
      {"ranges before begincmap are not collected",
       "1 beginbfchar\n<41> <0078>\nendbfchar\nbegincmap\nendcmap", 0x41, -1, {}},
      {"announced count bounds the entries", Frame("1 beginbfchar\n<01> <0041>\n<02> <0042>\nendbfchar"), 2, -1,
       {}},
      {"wide hex keeps the low 32 bits", Frame("1 beginbfchar\n<0100000041> <0041>\nendbfchar"), 0x41, 1, {0x41}},
      {"low and high of different lengths are dropped", Frame("1 beginbfrange\n<41> <0043> <0061>\nendbfrange"),
       0x41, -1, {}},
      {"bad hex digits drop the entry", Frame("1 beginbfchar\n<4G> <0041>\nendbfchar"), 0x4, -1, {}},
      {"dictionary token matches no keyword",
       Frame("<< /Registry (Adobe) >> 1 beginbfchar\n<01> <0041>\nendbfchar"), 1, 1, {0x41}},
      {"comments are skipped", Frame("% 1 beginbfchar\n1 beginbfchar\n<01> <0041>\nendbfchar"), 1, 1,
       {0x41}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // An empty name is passed because only the text matters for these look-ups.
    auto cmap = CMapFromText("", c.Text);
    const TMapped m = Map(*cmap, c.Code);
    EXPECT_EQ(m.Result, c.Result);
    EXPECT_EQ(m.Units, c.Units);
  }
}

TEST(CMapParser, ReadsFlagsNamesAndCodespaces) {
  auto cmap = CMapFromText("", Frame("/Parent usecmap\n2 beginbfchar\n<0041> <0061>\n<0042> <0062>\nendbfchar", "1"));
  EXPECT_EQ(cmap->MapKind, TCorvanPDFLibraryCMap::kMapKindCID);
  EXPECT_EQ(cmap->UseCMapName, "Parent");
  // The bf entries use two-byte codes, and IsSingleByte comes out false even though the frame's
  // codespace is one byte.
  EXPECT_FALSE(cmap->IsSingleByte);
  // Parsing text alone leaves the parent unresolved: the index stays -1 and only the name is kept.
  EXPECT_EQ(cmap->UseCMapIndex, -1);
  ASSERT_EQ(cmap->CodespaceRanges().size(), 1u);
  EXPECT_EQ(cmap->CodespaceRanges()[0].Low, 0u);
  EXPECT_EQ(cmap->CodespaceRanges()[0].High, 0xFFu);
  // CID-keyed, but without CID ranges the bf ranges answer.
  EXPECT_EQ(Map(*cmap, 0x42).Units, std::vector<uint16_t>{0x62});

  auto single = CMapFromText("", Frame("1 beginbfchar\n<41> <0061>\nendbfchar"));
  EXPECT_TRUE(single->IsSingleByte);
  EXPECT_EQ(single->MapKind, TCorvanPDFLibraryCMap::kMapKindUnicode);

  // Without a /CMapType entry the kind stays unset, even though a CID range is read and stored.
  auto unset = CMapFromText("", "begincmap 1 begincidrange <00> <10> 5 endcidrange endcmap");
  EXPECT_EQ(unset->MapKind, TCorvanPDFLibraryCMap::kMapKindUnset);
  EXPECT_EQ(Map(*unset, 3).Result, -1);  // not CID-keyed: CID ranges are not consulted
  EXPECT_TRUE(unset->IsSingleByte);
  ASSERT_EQ(unset->CIDRanges().size(), 1u);
  EXPECT_EQ(unset->CIDRanges()[0].CID, 5);
}

TEST(CMapParser, EntriesThatDoNotParseAreDroppedAlone) {
  // A glyph name as a target, an end keyword taken as an entry's target
  // because the announced count was too high, a CID that is no number: the
  // entry goes, the entries around it stay.
  for (const std::string body :
       {"3 beginbfchar\n<01> <0041>\n<03> /space\n<02> <0042>\nendbfchar",
        "2 beginbfchar\n<01> <0041>\n<02> <0042>\nendbfchar\n1 beginbfchar\n<09> endbfchar\nendbfchar"}) {
    SCOPED_TRACE(body);
    auto cmap = CMapFromText("", Frame(body));
    EXPECT_EQ(Map(*cmap, 1).Units, std::vector<uint16_t>{0x41});
    EXPECT_EQ(Map(*cmap, 2).Units, std::vector<uint16_t>{0x42});
    EXPECT_EQ(Map(*cmap, 3).Result, -1);
  }
  auto cid = CMapFromText("", Frame("2 begincidchar\n<01> x\n<02> 7\nendcidchar", "1"));
  EXPECT_EQ(Map(*cid, 1).Result, -1);
  EXPECT_EQ(Map(*cid, 2).Units, std::vector<uint16_t>{7});
  struct Case {
    const char* token;
    bool ok;
    uint32_t value;
  };
  // ParseCodeToken takes <hex> or decimal. Hex wider than 32 bits keeps its low bits (<01000000ff>
  // gives 0xFF), a leading '+' is accepted, and 4294967296 overflows and is rejected. Empty
  // brackets, signs other than '+', stray letters and names all fail.
  for (const Case& c : {Case{"<>", false, 0}, Case{"-3", false, 0}, Case{"12a", false, 0}, Case{"/space", false, 0},
                        Case{"<0g>", false, 0}, Case{"<fFfF>", true, 0xFFFF}, Case{"<01000000ff>", true, 0xFF},
                        Case{"1234", true, 1234}, Case{"000000007", true, 7}, Case{"+5", true, 5},
                        Case{"4294967295", true, 0xFFFFFFFF}, Case{"4294967296", false, 0}}) {
    // v starts non-zero; its value is only checked when the parse succeeds.
    uint32_t v = 7;
    EXPECT_EQ(TCorvanPDFLibraryCMapParser::ParseCodeToken(c.token, v), c.ok) << c.token;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.token;
    }
  }
}

TEST(CMapParser, TokensBeyondTheLookAheadEndTheParse) {
  const std::string head = Frame("1 beginbfchar\n<01> <0041>\nendbfchar");
  // Cutting before "endcmap" keeps the appended tail inside the same begincmap block, so the tail
  // would be read if the parse went on.
  const std::string cut = head.substr(0, head.find("endcmap"));
  const std::string tail = "1 beginbfchar\n<02> <0042>\nendbfchar\nendcmap\n";
  // Each text puts more than the look-ahead window between the first entry and the tail. Mapping
  // code 2 to -1 shows the parse stopped there and did not skip ahead.
  const std::vector<std::string> texts = {
      cut + std::string(1100, 'x') + " " + tail,             // long regular token
      cut + "%" + std::string(1100, 'c') + "\n" + tail,      // long comment line
      cut + "% comment without line end",                     // comment at the end
  };
  for (const auto& text : texts) {
    auto cmap = CMapFromText("", text);
    EXPECT_EQ(Map(*cmap, 1).Units, std::vector<uint16_t>{0x41});
    EXPECT_EQ(Map(*cmap, 2).Result, -1);
  }
  // Long runs of white space are only white space.
  auto spaced = CMapFromText("", cut + std::string(3000, ' ') + tail);
  EXPECT_EQ(Map(*spaced, 2).Units, std::vector<uint16_t>{0x42});
  // A hex token without ">" in the window is a lone "<".
  std::string spread;
  // Six hundred " 0" pairs make 1200 characters, so no ">" falls inside the window after the "<".
  for (int i = 0; i < 600; ++i) spread += " 0";
  auto unclosed = CMapFromText("", cut + "<" + spread + " " + tail);
  EXPECT_EQ(Map(*unclosed, 2).Units, std::vector<uint16_t>{0x42});
}

TEST(CMapParser, HostileRangesStayBounded) {
  // A range over every 32-bit code and an array over it without items: one
  // record each, and the parse ends with the text.
  // Text that ends after "/CMapType" inside a section ends the parse.
  auto cut = CMapFromText("", "begincmap 2 beginbfchar <01> <0041> <02> /CMapType");
  EXPECT_EQ(Map(*cut, 1).Units, std::vector<uint16_t>{0x41});
  // CID 0 plus the code is cut to 16 bits: 0x12345 gives 0x2345 and 0xFFFFFFFF gives 0xFFFF, while
  // the range is stored once and never expanded.
  auto huge = CMapFromText("", Frame("1 begincidrange\n<00000000> <FFFFFFFF> 0\nendcidrange", "1"));
  EXPECT_EQ(Map(*huge, 0xFFFFFFFFu).Units, std::vector<uint16_t>{0xFFFF});
  EXPECT_EQ(Map(*huge, 0x12345u).Units, std::vector<uint16_t>{0x2345});
  // The unterminated array gives one record per item present: <0041> for code 0 and <0042> for
  // code 1. The parse ends at the end of the text.
  auto array = CMapFromText("", "begincmap 1 beginbfrange <00000000> <FFFFFFFF> [ <0041> <0042>");
  EXPECT_EQ(array->BfRanges().size(), 2u);
  EXPECT_EQ(Map(*array, 1).Units, std::vector<uint16_t>{0x42});
  // Room is made for the entries a section announces, never more than the
  // text can hold.
  const std::string boasting = Frame("999999999 begincidrange\n<01> <01> 5\nendcidrange", "1");
  auto boasted = CMapFromText("", boasting);
  EXPECT_EQ(Map(*boasted, 1).Units, std::vector<uint16_t>{5});
  // The section announces 999999999 entries, but the reserved room is bounded by a sixth of the
  // text length, so no huge allocation takes place.
  EXPECT_LE(boasted->CIDRanges().capacity(), boasting.size() / 6);
}

TEST(CMapLookup, FirstMatchWinsWithManyRanges) {
  // Past a handful of ranges look-ups go through an index; overlapping or
  // disjoint, the first range in file order must still win.
  for (const bool overlap : {false, true}) {
    SCOPED_TRACE(overlap);
    TCorvanPDFLibraryCMap cmap;
    for (uint32_t i = 0; i < 40; ++i) {
      // Forty ranges starting every 10 codes. Each spans 10 codes, or 26 when overlapping; in the
      // overlapping case code 15 lies in ranges 0 and 1 and must get 0x1000 + 15 from range 0.
      const uint32_t low = i * 10;
      cmap.AddBfRange(low, low + (overlap ? 25 : 9), std::u16string(1, static_cast<char16_t>(0x1000 + i * 0x100)));
    }
    cmap.AddBfRange(1000, 1000, u"\u0000");  // maps nothing
    cmap.AddBfRange(2000, 1990, u"Z");       // reversed: holds no code
    // 0xFFFF plus the offset 1 wraps to 0 at code 3001. That all-zero target is skipped, so the
    // later "Y" range answers for 3001.
    cmap.AddBfRange(3000, 3001, u"\uFFFF");  // comes out 0 at 3001
    cmap.AddBfRange(3001, 3001, u"Y");
    // Codes 1000 and 1995 fall only in the ranges that hold nothing, so the reference scan, which
    // knows only the forty ranges, expects -1 for them, as for 5000.
    for (const uint32_t code : {0u, 9u, 15u, 125u, 399u, 400u, 415u, 1000u, 1995u, 5000u}) {
      int32_t expected = -1;
      uint16_t unit = 0;
      for (uint32_t i = 0; i < 40; ++i) {
        const uint32_t low = i * 10, high = low + (overlap ? 25 : 9);
        if (low <= code && code <= high) {
          expected = 1;
          unit = static_cast<uint16_t>(0x1000 + i * 0x100 + code - low);
          break;
        }
      }
      const TMapped m = Map(cmap, code);
      EXPECT_EQ(m.Result, expected) << code;
      if (expected > 0) {
        EXPECT_EQ(m.Units[0], unit) << code;
      }
    }
    EXPECT_EQ(Map(cmap, 3000).Units, std::vector<uint16_t>{0xFFFF});
    EXPECT_EQ(Map(cmap, 3001).Units, std::vector<uint16_t>{'Y'});
  }
}

TEST(CMapLookup, CIDRangesInAndOutOfOrderMapLikeAScan) {
  // Ranges of 5 codes every 8, with gaps between them: in ascending order,
  // reversed, ascending with a last range that overlaps the first, and
  // ascending with a backwards range (that holds no code) among them.
  struct TCase {
    const char* Name;
    bool Reversed;
    bool Overlap;
    bool Backwards;
  };
  for (const TCase& c : {TCase{"ascending", false, false, false}, TCase{"reversed", true, false, false},
                         TCase{"overlapping", false, true, false}, TCase{"backwards", false, false, true}}) {
    SCOPED_TRACE(c.Name);
    TCorvanPDFLibraryCMap cmap;
    cmap.MapKind = TCorvanPDFLibraryCMap::kMapKindCID;
    std::vector<TCorvanPDFLibraryCMapCIDRange> ranges;
    // Range i holds codes 8i to 8i+4 with CIDs from 100 + 10i; for example, code 10 gives 112.
    // Codes 8i+5 to 8i+7 fall in gaps.
    for (uint32_t i = 0; i < 40; ++i) ranges.push_back({i * 8, i * 8 + 4, static_cast<uint16_t>(100 + i * 10), 0});
    if (c.Reversed) std::reverse(ranges.begin(), ranges.end());
    // Added last, this range still loses codes 2 to 4 to range 0 and answers only in the gap, so
    // code 5 gives 7003.
    if (c.Overlap) ranges.push_back({2, 9, 7000, 0});
    // With low 170 above high 150 this range holds no code; its place in the middle checks that it
    // does not disturb the search.
    if (c.Backwards) ranges.insert(ranges.begin() + 20, {170, 150, 8000, 0});
    for (const auto& r : ranges) cmap.AddCidRange(r.Low, r.High, r.CID);
    for (uint32_t code = 0; code < 330; ++code) {
      int32_t expected = -1;
      for (const auto& r : ranges) {
        if (r.Low <= code && code <= r.High) {
          expected = static_cast<int32_t>(r.CID + code - r.Low);
          break;
        }
      }
      const TMapped m = Map(cmap, code);
      // The reference loop below mirrors a linear scan in file order, so any index must give the
      // same first match.
      EXPECT_EQ(m.Result > 0 ? m.Units[0] : -1, expected) << code;
    }
  }
}

TEST(CMapLookup, CodesOfOneAndTwoBytesWithTheSameValueStayApart) {
  // The one-byte code 20 and the two-byte code 00 20 are different codes;
  // the two-byte one comes first in the text. Without its length a code
  // takes the first range in file order, and so does a code that no range
  // of its own length maps. A CMap of one length maps a code of any length
  // as before.
  struct TCase {
    const char* Name;
    std::string Entries;
    uint32_t OneByte, TwoBytes, Unknown;
  };
  // Twenty filler ranges at 0x0100 and up push the CMap past the point where look-ups go through
  // an index, for the "indexed" case.
  std::string padding = "20 begincidrange\n";
  for (int i = 0; i < 20; ++i) padding += "<" + IntegerToHexText(0x100 + i * 16, 4) + "> <" +
                                          IntegerToHexText(0x10F + i * 16, 4) + "> 500\n";
  padding += "endcidrange\n";
  const TCase cases[] = {
      {"cid", "2 begincidchar\n<0020> 32\n<20> 229\nendcidchar", 229, 32, 32},
      {"cid, indexed", padding + "2 begincidchar\n<0020> 32\n<20> 229\nendcidchar", 229, 32, 32},
      {"cid ranges", "2 begincidrange\n<0000> <00FF> 0\n<20> <21> 229\nendcidrange", 229, 32, 32},
      {"other length only", "2 begincidchar\n<0100> 7\n<20> 229\nendcidchar", 229, 229, 229},
      {"one length", "1 begincidchar\n<0020> 32\nendcidchar", 32, 32, 32},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The codespace makes 20 a one-byte code and 0000 to 19FF two-byte codes.
    const std::string text = "begincmap\n/CMapType 1 def\n2 begincodespacerange\n<20> <20>\n<0000> <19FF>\n"
                             "endcodespacerange\n" + c.Entries + "\nendcmap";
    TCorvanPDFLibraryCMapList list;
    const int32_t index = list.AddCMapFromText("M", text);
    // The third argument is the code's length in bytes. In "other length only" no two-byte entry
    // holds 0x20, so the two-byte look-up falls back to the one-byte <20> and gives 229.
    EXPECT_EQ(list.MapCodeThroughCMap(index, 0x20, 1), static_cast<int32_t>(c.OneByte));
    EXPECT_EQ(list.MapCodeThroughCMap(index, 0x20, 2), static_cast<int32_t>(c.TwoBytes));
    EXPECT_EQ(list.MapCodeThroughCMap(index, 0x20), static_cast<int32_t>(c.Unknown));
    std::vector<uint32_t> codes;
    std::vector<uint8_t> lengths;
    // Bytes 00 41 fall in the two-byte range. A lone 20 is one byte because 20 00 would be 0x2000,
    // beyond 19FF. The final 00 20 is two bytes again, which gives lengths 2, 1, 2.
    ASSERT_TRUE(list.SplitCodesThroughCMap(index, std::string("\x00\x41\x20\x00\x20", 5), codes, &lengths));
    EXPECT_EQ(codes, (std::vector<uint32_t>{0x41, 0x20, 0x20}));
    EXPECT_EQ(lengths, (std::vector<uint8_t>{2, 1, 2}));
  }
  // Unicode targets alike, also for the codes of an array range.
  for (const char* entries : {"2 beginbfchar\n<0020> <0021>\n<20> <0020>\nendbfchar",
                              "2 beginbfrange\n<0020> <0020> [<0021>]\n<20> <20> [<0020>]\nendbfrange"}) {
    SCOPED_TRACE(entries);
    const auto cmap = CMapFromText("U", "begincmap\n/CMapType 2 def\n" + std::string(entries) + "\nendcmap");
    TCorvanPDFLibraryCMapUnits units;
    // The one-byte code 20 gets its own target 0020, though the two-byte entry comes first in the
    // text.
    ASSERT_EQ(cmap->MapCode(0x20, units, 1), 1);
    EXPECT_EQ(units[0], 0x20);
    ASSERT_EQ(cmap->MapCode(0x20, units, 2), 1);
    EXPECT_EQ(units[0], 0x21);
  }
}

TEST(CMapLookup, IdentityGivesEveryCodeBack) {
  TCorvanPDFLibraryCMap cmap;
  cmap.SetIdentityMapping();
  for (const uint32_t code : {0u, 0x41u, 0xFFFFu}) EXPECT_EQ(Map(cmap, code).Units, std::vector<uint16_t>{static_cast<uint16_t>(code)});
  EXPECT_TRUE(cmap.HasCode(2, 1234));
  std::vector<uint8_t> target;
  // Identity targets are the code's bytes, high byte first, for an input size of 2; for size 1 the
  // look-up fails and leaves target empty.
  EXPECT_TRUE(cmap.LookupTargetBytes(2, 0x1234, target));
  EXPECT_EQ(target, (std::vector<uint8_t>{0x12, 0x34}));
  EXPECT_FALSE(cmap.LookupTargetBytes(1, 0x12, target));
  EXPECT_TRUE(target.empty());
}

TEST(CMapSections, KeepCodesSortedAndLookUpByInputSize) {
  TCorvanPDFLibraryCMap cmap;
  cmap.AddMapping(1, 66, {0x00, 0x42});
  cmap.AddMapping(1, 32, {0x00, 0x20});
  cmap.AddMapping(1, 66, {0x00, 0x99});  // equal codes keep insertion order
  cmap.AddMapping(1, 70, {0x07});        // another target size: a new section
  cmap.AddMapping(2, 0x8140, {0x30, 0x00});
  // Sections are keyed by input and target size: (1,2) holds codes 32 and 66, (1,1) holds 70, and
  // (2,2) holds 0x8140.
  ASSERT_EQ(cmap.Sections().size(), 3u);
  const auto& first = *cmap.Sections()[0];
  EXPECT_EQ(first.Codes, (std::vector<uint32_t>{32, 66, 66}));
  EXPECT_EQ(first.Targets, (std::vector<uint8_t>{0x00, 0x20, 0x00, 0x42, 0x00, 0x99}));
  EXPECT_EQ(first.TargetSize, 2);
  EXPECT_EQ(cmap.Sections()[1]->TargetSize, 1);

  struct TCase {
    int32_t InputSize;
    uint32_t Code;
    bool Found;
    std::vector<uint8_t> Bytes;
    uint16_t Word;
    bool Has;
  };
  const std::vector<TCase> cases = {
      {1, 66, true, {0x00, 0x42}, 0x0042, true},
      {1, 70, true, {0x00, 0x20}, 0x07, true},  // first section lacks 70 but holds 32
      {1, 65, true, {0x00, 0x20}, 0, false},
      {2, 0x8140, true, {0x30, 0x00}, 0x3000, true},
      {2, 0x8141, true, {0x81, 0x41}, 0, false},  // two-byte codes fall back to themselves
      {3, 66, false, {}, 0, false},
      {0, 0x8140, false, {}, 0x3000, false},  // LookupTargetWord takes any input size for 0
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.InputSize << ":" << c.Code);
    // bytes is prefilled to show that every call replaces the old contents, and clears them when
    // nothing is found.
    std::vector<uint8_t> bytes{1, 2, 3};
    EXPECT_EQ(cmap.LookupTargetBytes(c.InputSize, c.Code, bytes), c.Found);
    EXPECT_EQ(bytes, c.Bytes);
    EXPECT_EQ(cmap.LookupTargetWord(c.InputSize, c.Code), c.Word);
    EXPECT_EQ(cmap.HasCode(c.InputSize, c.Code), c.Has);
  }
  // A bf range and a codespace are added so that ClearAll is seen to empty all three lists, not
  // just the sections.
  cmap.AddBfRange(1, 2, u"AB");
  cmap.AddCodespaceRange(0, 0xFF, 1);
  cmap.ClearAll();
  EXPECT_TRUE(cmap.Sections().empty());
  EXPECT_TRUE(cmap.BfRanges().empty());
  EXPECT_TRUE(cmap.CodespaceRanges().empty());
}

TEST(CMapList, AddsFindsAndMapsThroughTheList) {
  TCorvanPDFLibraryCMapList list;
  const std::string text = Frame("2 beginbfchar\n<41> <0061>\n<42> <0062>\nendbfchar");
  EXPECT_EQ(list.AddCMapFromText("A", text), 0);
  // A second add under an existing name returns the first index and ignores the new text.
  EXPECT_EQ(list.AddCMapFromText("A", "garbage that is not parsed"), 0);
  EXPECT_EQ(list.Item(0)->CMapName, "A");
  // A CMap whose only entry fails to parse is still added and takes the next index. It then maps
  // nothing, so 0x42 gives -1 below.
  EXPECT_EQ(list.AddCMapFromText("Bad", Frame("1 beginbfchar\n<01> /x\nendbfchar")), 1);
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Item(2), nullptr);

  EXPECT_EQ(list.MapCodeThroughCMap(0, 0x42), 0x62);
  EXPECT_EQ(list.MapCodeThroughCMap(0, 0x43), -1);
  EXPECT_EQ(list.MapCodeThroughCMap(-1, 0x42), -1);
  EXPECT_EQ(list.MapCodeThroughCMap(1, 0x42), -1);

  // A single-byte CMap without codespace: a byte that maps is one code,
  // else two bytes are.
  const int32_t bare = list.AddCMapFromText("S", "begincmap\n2 beginbfchar\n<41> <0061>\n<42> <0062>\nendbfchar\nendcmap");
  struct TCase {
    std::string Text;
    std::vector<uint32_t> Codes;
  };
  const std::vector<TCase> cases = {
      {"AB", {0x41, 0x42}},
      {"\x81\x40" "A", {0x8140, 0x41}},
      {"A\x81", {0x41, 0x81}},  // the last byte alone
  };
  for (const auto& c : cases) {
    std::vector<uint32_t> codes;
    EXPECT_TRUE(list.SplitCodesThroughCMap(bare, c.Text, codes));
    EXPECT_EQ(codes, c.Codes);
  }
  // On failure the output vector keeps its contents; here an invalid index or empty text returns
  // false.
  std::vector<uint32_t> kept{9};
  EXPECT_FALSE(list.SplitCodesThroughCMap(-1, "AB", kept));
  EXPECT_FALSE(list.SplitCodesThroughCMap(0, "", kept));
  EXPECT_EQ(kept, std::vector<uint32_t>{9});

  // Two-byte CMaps cut the text in pairs; an odd last byte is dropped.
  const int32_t wide = list.AddCMapFromText("W", "begincmap\n1 beginbfchar\n<0041> <0061>\nendbfchar\nendcmap");
  std::vector<uint32_t> codes;
  EXPECT_TRUE(list.SplitCodesThroughCMap(wide, std::string("\x00\x41\x12", 3), codes));
  EXPECT_EQ(codes, std::vector<uint32_t>{0x0041});
}

TEST(CMapList, CodesAreCutByTheCodespaceRanges) {
  // Mixed lengths as in the EUC and GBK2K CMaps: one, two and four bytes.
  const std::string text =
      "begincmap\n3 begincodespacerange\n<00> <80>\n<8140> <FEFE>\n<81308130> <FE39FE39>\nendcodespacerange\n"
      "endcmap";
  TCorvanPDFLibraryCMapList list;
  const int32_t index = list.AddCMapFromText("M", text);
  std::vector<uint32_t> codes;
  // 41 fits <00> <80>, 81 40 fits the two-byte range, and 81 30 81 30 fits only the four-byte
  // range because 8130 is below 8140.
  ASSERT_TRUE(list.SplitCodesThroughCMap(index, std::string("A\x81\x40\x81\x30\x81\x30" "B", 8), codes));
  EXPECT_EQ(codes, (std::vector<uint32_t>{0x41, 0x8140, 0x81308130, 0x42}));
  // Bytes no range holds are taken one at a time (the shortest length).
  ASSERT_TRUE(list.SplitCodesThroughCMap(index, std::string("\xFF" "A", 2), codes));
  EXPECT_EQ(codes, (std::vector<uint32_t>{0xFF, 0x41}));
  // A predefined four-byte CMap through its own codespace.
  const int32_t utf32 = list.LoadPredefinedCMap("UniGB-UTF32-H");
  ASSERT_GE(utf32, 0);
  // Bytes 00 00 4E 00 form one four-byte code, 0x4E00, under the codespace of this predefined
  // CMap.
  ASSERT_TRUE(list.SplitCodesThroughCMap(utf32, std::string("\x00\x00\x4E\x00\x00\x00\x00\x41", 8), codes));
  EXPECT_EQ(codes, (std::vector<uint32_t>{0x4E00, 0x41}));
}

TEST(CMapPredefined, LoadsWithUseCMapParentOnce) {
  TCorvanPDFLibraryCMapList list;
  EXPECT_EQ(list.LoadPredefinedCMap("NoSuchCMap"), -1);
  // Loading a CMap with usecmap also loads its parent into the next slot and links the two by
  // UseCMapIndex.
  const int32_t index = list.LoadPredefinedCMap("UniJIS-UCS2-HW-H");
  ASSERT_EQ(index, 0);
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Item(1)->CMapName, "UniJIS-UCS2-H");
  EXPECT_EQ(list.Item(0)->UseCMapIndex, 1);
  EXPECT_EQ(list.Item(1)->UseCMapIndex, -1);
  // Loading either name again returns its existing index and adds nothing, so the count stays 2.
  EXPECT_EQ(list.LoadPredefinedCMap("UniJIS-UCS2-HW-H"), 0);
  EXPECT_EQ(list.LoadPredefinedCMap("UniJIS-UCS2-H"), 1);
  EXPECT_EQ(list.Count(), 2);
  // The half-width CMap maps U+0041 to the half-width CID 264 itself, the
  // kanji U+4E00 (CID 1200) only through its parent.
  EXPECT_EQ(list.MapCodeThroughCMap(0, 0x41), 264);
  EXPECT_EQ(list.MapCodeThroughCMap(0, 0x4E00), 1200);
  EXPECT_EQ(list.Item(0)->MapKind, TCorvanPDFLibraryCMap::kMapKindCID);

  // Identity-V uses Identity-H, which maps every two-byte code to itself.
  const int32_t identity = list.LoadPredefinedCMap("Identity-V");
  EXPECT_EQ(list.MapCodeThroughCMap(identity, 0x1234), 0x1234);
}

TEST(CMapPredefined, EveryNameLoadsItsOwnFile) {
  // Names are counted from 0, while PredefinedCMapText takes a position one higher; 166 is past
  // the end and throws.
  ASSERT_EQ(PredefinedCMapCount(), 165);
  EXPECT_EQ(PredefinedCMapName(0), "78-EUC-H");
  EXPECT_EQ(PredefinedCMapName(164), "WP-Symbol");
  EXPECT_EQ(PredefinedCMapName(165), "");
  EXPECT_EQ(PredefinedCMapPosition("UniGB-UTF32-V"), 0);
  EXPECT_EQ(PredefinedCMapPosition("Identity-H"), 98);
  EXPECT_THROW(PredefinedCMapText(166), ERangeError);
  for (int32_t i = 0; i < PredefinedCMapCount(); ++i) {
    const std::string name = PredefinedCMapName(i);
    SCOPED_TRACE(name);
    // The text at position i + 1 must name the CMap found at index i, which checks that the two
    // numberings line up.
    const std::string text = PredefinedCMapText(i + 1);
    EXPECT_NE(text.find("/CMapName /" + name + " def"), std::string::npos);
    auto cmap = CMapFromText(name, text);
    // Every CMap needs a codespace of its own or a parent to inherit one from.
    EXPECT_FALSE(cmap->CodespaceRanges().empty() && cmap->UseCMapName.empty());
    // Its CID entries were announced: they fill the room made for them.
    EXPECT_EQ(cmap->CIDRanges().capacity(), cmap->CIDRanges().size());
  }
}

TEST(CMapCIDToUnicode, TablesOfTheFourCollections) {
  struct TCase {
    int32_t CodePage;
    int32_t Count;
    uint16_t CID;
    uint16_t Unicode;
  };
  // CID 34 is "A" in Japan1, Korea1 and CNS1 and CID 34 of GB1 is "A" too.
  const std::vector<TCase> cases = {
      {932, 23058, 34, 0x41}, {936, 65534, 34, 0x41}, {949, 18352, 34, 0x41}, {950, 19088, 34, 0x41},
      {932, 23058, 1200, 0x4E00}, {1252, 23058, 1200, 0x4E00},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.CodePage);
    TOPLWordPairList& table = GetCIDToUnicodeTable(c.CodePage);
    EXPECT_EQ(table.Count(), c.Count);
    // CID 0 gives U+FFFD and CID 1 gives the space in all four tables.
    EXPECT_EQ(table.Lookup(0), 0xFFFD);
    EXPECT_EQ(table.Lookup(1), 0x20);
    EXPECT_EQ(table.Lookup(c.CID), c.Unicode);
  }
  // Code page 0 returns the very same table object as 932. As the 1252 case above shows, that code
  // page also gets the table with the Japan1 count and mapping.
  EXPECT_EQ(&GetCIDToUnicodeTable(932), &GetCIDToUnicodeTable(0));
}

}  // namespace
