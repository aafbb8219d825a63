// The table reader on fonts built byte by byte: which versions load, the
// directory and its rebasing, metrics and widths, post names, cmap formats,
// glyph records, and hostile tables.
#include <gtest/gtest.h>

#include <map>

#include "CorvanPDFLibraryTrueTypeParser.h"
#include "Rtl.h"
#include "truetype_font_builder.h"

namespace {

using namespace truetypetest;

// Three glyphs (a square, a triangle, a composite of both), widths for two
// of them, post 2.0 names and a (3, 1) cmap.
std::vector<Table> BasicTables(int unitsPerEm = 1000) {
  // Glyph 2 has two components. Component 0 uses flags 1|2 (word arguments, x/y values) with glyph
  // 0 at offset (10, 20). Component 1 uses flags 2|8 (byte x/y values, one scale) with glyph 1 at
  // offset (-5, 7) and scale 0.5.
  const auto [glyf, loca] = GlyfAndLoca({
      SimpleGlyph({{{0, 0, true}, {500, 0, true}, {500, 700, true}, {0, 700, true}}}),
      SimpleGlyph({{{0, 0, true}, {300, 600, false}, {600, 0, true}}}),
      CompositeGlyph({{1 | 2, 0, 10, 20, {}}, {2 | 8, 1, -5, 7, {0.5}}}),
  });
  // With numberOfHMetrics 2, glyph 2 takes glyph 1's width of 600. The post indexes give glyph 0
  // the standard name at 0, glyph 1 the custom name "triangle", and glyph 2 standard name 36. The
  // first format 4 segment maps 0x41 to 0x41 - 0x40 = 1 and 0x42 to 2. The final segment maps
  // 0xFFFF to 0 modulo 65536.
  return {
      {"head", Head(unitsPerEm, 1)},
      {"maxp", Maxp(3)},
      {"loca", loca},
      {"glyf", glyf},
      {"hhea", Hhea(2)},
      {"hmtx", Hmtx({500, 600})},
      {"post", Post2({0, 258, 36}, {"triangle"})},
      {"cmap", Cmap({{3, 1, Format4({{0x41, 0x42, -0x40, 0}, {0xFFFF, 0xFFFF, 1, 0}}, {})}})},
  };
}

// Versions that don't load leave the parser as empty as a fresh one: no glyphs or tables, no
// names, the fallback width 750, and no record.
TEST(TrueTypeParserTest, AcceptedVersionsLoadTheSameTables) {
  struct Case {
    uint32_t version;
    bool loads;
  };
  const Case cases[] = {{0x00010000, true},       {TagWord("true"), true}, {TagWord("typ1"), true},
                        {TagWord("OTTO"), true},  {TagWord("ttcf"), false}, {0x00020000, false},
                        {TagWord("wOFF"), false}, {0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    TPDFTrueTypeParser p;
    p.LoadFromString(Sfnt(c.version, BasicTables()));
    EXPECT_EQ(p.GlyphCount(), c.loads ? 3 : 0);
    EXPECT_EQ(p.FindTable("cmap") >= 0, c.loads);
    EXPECT_EQ(p.GlyphNameCount(), c.loads ? 3 : 0);
    EXPECT_EQ(p.FindGlyphName("triangle"), c.loads ? 1 : -1);
    EXPECT_EQ(p.GetAdvanceWidth(0), c.loads ? 500 : 750);
    EXPECT_EQ(p.FindEncodingRecord(3, 1), c.loads ? 0 : -1);
    // SfntVersion is the raw first word over 65536 even when the version is rejected.
    EXPECT_DOUBLE_EQ(p.SfntVersion, c.version / 65536.0);
  }
  // An empty string loads nothing and gives no CFF offset.
  TPDFTrueTypeParser empty;
  empty.LoadFromString("");
  EXPECT_EQ(empty.GlyphCount(), 0);
  EXPECT_EQ(empty.CFFTableOffset(), 0);
}

TEST(TrueTypeParserTest, DirectoryAndHead) {
  const std::string font = Sfnt(0x00010000, BasicTables(2000));
  TPDFTrueTypeParser p;
  p.LoadFromString(font);
  ASSERT_EQ(p.NumTables, 8);
  ASSERT_EQ(p.Directory.size(), 8u);
  const TPDFTTDirectoryEntry& e = p.Directory[static_cast<size_t>(p.FindTable("cmap"))];
  EXPECT_EQ(e.TagText, "cmap");
  EXPECT_EQ(e.Tag, TagWord("cmap"));
  // Sfnt keeps the listed order, so cmap is entry 7. Its offset field sits after the 12-byte
  // header, seven 16-byte entries, and its own tag and checksum: 12 + 112 + 8 = 132.
  EXPECT_EQ(e.OffsetFieldPosition, 12 + 16 * 7 + 8);
  // Tags match exactly. Case counts, and a three-letter tag finds nothing.
  EXPECT_EQ(p.FindTable("CMAP"), -1);
  EXPECT_EQ(p.FindTable("cma"), -1);
  TPDFTTheadTable h;
  p.GetHeadTable(h);
  EXPECT_EQ(h.UnitsPerEm, 2000);
  EXPECT_EQ(h.Created, 7u);
  EXPECT_EQ(h.Modified, 9u);
  EXPECT_EQ(h.XMin, -10);
  EXPECT_EQ(h.YMin, -20);
  EXPECT_EQ(h.XMax, 600);
  EXPECT_EQ(h.IndexToLocFormat, 1);
  EXPECT_DOUBLE_EQ(h.FontRevision, 2.0);
  // hhea in thousandths, truncating toward zero.
  EXPECT_EQ(p.Hhea.Ascender, 400);
  EXPECT_EQ(p.Hhea.Descender, -100);
  EXPECT_EQ(p.Hhea.LineGap, 45);
  EXPECT_EQ(p.Hhea.MinLeftSideBearing, -5);
  EXPECT_EQ(p.Hhea.CaretSlopeRise, 1);
  EXPECT_EQ(p.Hhea.NumberOfHMetrics, 2);

  // Without a head table: unitsPerEm 2048.
  std::vector<Table> tables = BasicTables();
  // head is the first table in BasicTables.
  tables.erase(tables.begin());
  TPDFTrueTypeParser q;
  q.LoadFromString(Sfnt(0x00010000, tables));
  q.GetHeadTable(h);
  // Without a head table the reader uses 2048 and leaves the box at zero.
  EXPECT_EQ(h.UnitsPerEm, 2048);
  EXPECT_EQ(h.XMax, 0);
}

// Glyphs at or past numberOfHMetrics take the last width, even at index 5000. Widths truncate: 500
// * 1000 / 2048 = 244.1 gives 244, and 600 * 1000 / 2048 = 292.9 gives 292.
TEST(TrueTypeParserTest, AdvanceWidths) {
  TPDFTrueTypeParser p;
  p.LoadFromString(Sfnt(0x00010000, BasicTables(2048)));
  struct Case {
    int32_t glyph, width;
  };
  // 500 and 600 font units of 2048: 244 and 292 thousandths.
  for (const Case& c : {Case{0, 244}, Case{1, 292}, Case{2, 292}, Case{5000, 292}, Case{-1, 750}})
    EXPECT_EQ(p.GetAdvanceWidth(c.glyph), c.width) << c.glyph;

  // No hhea, or an hhea of another version: no widths at all.
  for (uint32_t version : {0u, 0x00020000u}) {
    // Version 0 stands for dropping hhea altogether. Otherwise hhea is rebuilt with the given
    // version.
    std::vector<Table> tables = BasicTables();
    for (Table& t : tables)
      if (t.first == "hhea") t.second = version ? Hhea(2, version) : std::string();
    if (!version) std::erase_if(tables, [](const Table& t) { return t.first == "hhea"; });
    TPDFTrueTypeParser q;
    q.LoadFromString(Sfnt(0x00010000, tables));
    for (int32_t g : {0, 1, 2}) EXPECT_EQ(q.GetAdvanceWidth(g), 750) << version << " " << g;
  }

  // A small unitsPerEm does not wrap wide advances.
  std::vector<Table> tables = BasicTables(16);
  for (Table& t : tables)
    if (t.first == "hmtx") t.second = Hmtx({65535, 16});
  TPDFTrueTypeParser q;
  q.LoadFromString(Sfnt(0x00010000, tables));
  // 65535 * 1000 / 16 = 4095937.5, which truncates to 4095937, far above 16 bits. 16 * 1000 / 16 =
  // 1000.
  EXPECT_EQ(q.GetAdvanceWidth(0), 4095937);
  EXPECT_EQ(q.GetAdvanceWidth(1), 1000);
}

// A unitsPerEm of 0 throws only when hhea is present. Without it the load completes and the glyph
// count is still read.
TEST(TrueTypeParserTest, ZeroUnitsPerEmStopsTheLoadWhenMetricsNeedScaling) {
  TPDFTrueTypeParser p;
  EXPECT_THROW(p.LoadFromString(Sfnt(0x00010000, BasicTables(0))), EDivByZero);
  std::vector<Table> tables = BasicTables(0);
  std::erase_if(tables, [](const Table& t) { return t.first == "hhea"; });
  TPDFTrueTypeParser q;
  EXPECT_NO_THROW(q.LoadFromString(Sfnt(0x00010000, tables)));
  EXPECT_EQ(q.GlyphCount(), 3);
}

TEST(TrueTypeParserTest, OutlinesReadableOnlyFromWholeTables) {
  const std::string whole = Sfnt(0x00010000, BasicTables());
  auto without = [](const std::string& tag) {
    std::vector<Table> tables = BasicTables();
    std::erase_if(tables, [&](const Table& t) { return t.first == tag; });
    return Sfnt(0x00010000, tables);
  };
  // The glyf table is the last but two: cutting the font at its middle
  // leaves it short.
  TPDFTrueTypeParser probe;
  probe.LoadFromString(whole);
  const TPDFTTDirectoryEntry& glyf = probe.Directory[static_cast<size_t>(probe.FindTable("glyf"))];
  // maxp with 0 glyphs while the other tables stay whole.
  std::vector<Table> noGlyphs = BasicTables();
  for (Table& t : noGlyphs)
    if (t.first == "maxp") t.second = Maxp(0);
  struct Case {
    const char* what;
    std::string font;
    bool readable;
  };
  // Only the cases whose readable field is true report readable outlines: the whole font and the
  // font without glyf. Each other case removes or damages one thing, or uses a unitsPerEm of 8.
  const Case cases[] = {
      {"whole", whole, true},
      {"without glyf (text for searching only)", without("glyf"), true},
      {"without loca", without("loca"), false},
      {"without head", without("head"), false},
      {"without maxp", without("maxp"), false},
      {"cut inside glyf", whole.substr(0, glyf.Offset + glyf.Length / 2), false},
      {"cut inside the directory", whole.substr(0, 40), false},
      {"unitsPerEm 8", Sfnt(0x00010000, BasicTables(8)), false},
      {"no glyphs", Sfnt(0x00010000, noGlyphs), false},
      {"not a font", std::string("%!PS-AdobeFont-1.0"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TPDFTrueTypeParser p;
    p.LoadFromString(c.font);
    EXPECT_EQ(p.OutlinesReadable(), c.readable);
  }
}

TEST(TrueTypeParserTest, OpenTypeWithCFFOutlines) {
  std::vector<Table> tables = BasicTables();
  std::erase_if(tables, [](const Table& t) { return t.first == "glyf" || t.first == "loca"; });
  // Inserted first, CFF's data starts right after the 12-byte header and its 7 directory entries:
  // 12 + 16 * 7 = 124.
  tables.insert(tables.begin(), {"CFF ", std::string(40, '\x01')});
  TPDFTrueTypeParser p;
  p.LoadFromString(Sfnt(TagWord("OTTO"), tables));
  EXPECT_EQ(p.CFFTableOffset(), 12 + 16 * 7);
  EXPECT_EQ(p.GlyphCount(), 3);
  // Without glyf every glyph comes back empty, while hmtx still gives widths.
  for (int32_t g = 0; g < 3; ++g) {
    TPDFTTglyfTable glyph;
    p.GetGlyph(g, glyph);
    EXPECT_EQ(glyph.NumberOfContours, 0);
    EXPECT_TRUE(glyph.Points.empty() && glyph.Components.empty());
  }
  EXPECT_EQ(p.GetAdvanceWidth(1), 600);
}

TEST(TrueTypeParserTest, FaceOfACollectionLoadsOnceRebased) {
  // A collection header, then one face whose offsets count from the
  // collection's start.
  const std::string face = Sfnt(0x00010000, BasicTables());
  // The 'ttcf' header is tag, version, count 1 and one face offset: 16 bytes.
  const uint32_t faceStart = 16;
  std::string collection = Bytes().Tag("ttcf").U32(0x00010000).U32(1).U32(faceStart).s + face;
  // Move every table offset of the face to count from the file's start.
  TPDFTrueTypeParser shift;
  std::string shifted = face;
  // The rebase by faceStart below restores face. Given the wrapped value of -16, this call
  // therefore adds 16 to every offset.
  shift.RebaseTableOffsets(shifted, static_cast<uint32_t>(-faceStart));
  collection.replace(faceStart, shifted.size(), shifted);

  TPDFTrueTypeParser whole;
  whole.LoadFromString(collection);
  // Read from the collection's start, the first word is 'ttcf', which doesn't load.
  EXPECT_EQ(whole.GlyphCount(), 0);
  EXPECT_EQ(whole.FindTable("head"), -1);

  // What the system hands over for the face: its own bytes to the end, with
  // offsets from the collection's start.
  const std::string delivered = collection.substr(faceStart);
  TPDFTrueTypeParser based;
  // BaseOffset says the delivered bytes begin 16 bytes into the file that the offsets count from.
  based.BaseOffset = static_cast<int32_t>(faceStart);
  based.LoadFromString(delivered);
  EXPECT_EQ(based.GlyphCount(), 3);
  EXPECT_EQ(based.FindGlyphName("triangle"), 1);

  std::string rebased = delivered;
  TPDFTrueTypeParser rebaser;
  rebaser.RebaseTableOffsets(rebased, faceStart);
  EXPECT_EQ(rebaser.DirectoryOnly, 1);
  EXPECT_EQ(rebased, face);
  TPDFTrueTypeParser p;
  p.LoadFromString(rebased);
  EXPECT_EQ(p.GlyphCount(), 3);
  EXPECT_EQ(p.GetAdvanceWidth(1), 600);

  // A directory that claims more entries than the bytes hold is rebased
  // only where the bytes are.
  std::string cut = rebased.substr(0, 40);
  TPDFTrueTypeParser r;
  // 40 bytes hold the 12-byte header, one whole entry and part of a second. The copy keeps its
  // size.
  r.RebaseTableOffsets(cut, 4);
  EXPECT_EQ(cut.size(), 40u);
}

TEST(TrueTypeParserTest, PostNamesByVersion) {
  struct Case {
    const char* name;
    std::string post;
    std::vector<std::string> names;
  };
  // In 2.0, index 3 is standard "space", and 259 and 258 are custom names 1 and 0. In 2.5, each
  // signed byte is added to the glyph index: glyph 0 + 36 = 36 is "A", and glyph 2 + (-1) = 1 is
  // ".null". In the second 2.5 case, glyphs 0 and 1 reach index 0 and get no name, while glyph 2 +
  // 1 = 3 is "space".
  const Case cases[] = {
      {"1.0", PostHeader(0x00010000), {".notdef", ".null", "nonmarkingreturn"}},
      {"2.0 standard and custom", Post2({3, 259, 258}, {"first", "second"}), {"space", "second", "first"}},
      {"2.0 index beyond numGlyphs ignored", Post2({0, 1, 2, 300}, {}), {".notdef", ".null", "nonmarkingreturn"}},
      {"2.0 fewer indexes than glyphs", Post2({36}, {}), {"A", "", ""}},
      {"2.5", Bytes().Raw(PostHeader(0x00025000)).U16(3).U8(36).U8(0).U8(0xFF).s, {"A", ".null", ".null"}},
      {"2.5 offset reaching 0 gives no name", Bytes().Raw(PostHeader(0x00025000)).U16(3).U8(0).U8(0xFF).U8(1).s,
       {"", "", "space"}},
      {"3.0 names nothing (cmap keeps the slots)", PostHeader(0x00030000), {"", "", ""}},
      {"unknown version", PostHeader(0x00040000), {"", "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Table> tables = BasicTables();
    for (Table& t : tables)
      if (t.first == "post") t.second = c.post;
    TPDFTrueTypeParser p;
    p.LoadFromString(Sfnt(0x00010000, tables));
    EXPECT_EQ(p.GlyphNames(), c.names);
  }
  // post 3.0 without cmap: no names at all.
  std::vector<Table> tables = BasicTables();
  std::erase_if(tables, [](const Table& t) { return t.first == "cmap"; });
  for (Table& t : tables)
    if (t.first == "post") t.second = PostHeader(0x00030000);
  TPDFTrueTypeParser p;
  p.LoadFromString(Sfnt(0x00010000, tables));
  EXPECT_EQ(p.GlyphNameCount(), 0);

  // Two glyphs of one name: the higher index.
  for (Table& t : tables)
    if (t.first == "post") t.second = Post2({258, 36, 258}, {"twin"});
  // The second load replaces the previous state, so the names now come from this post table.
  p.LoadFromString(Sfnt(0x00010000, tables));
  EXPECT_EQ(p.FindGlyphName("twin"), 2);
  EXPECT_EQ(p.FindGlyphName("A"), 1);
  // Name lookup is case sensitive.
  EXPECT_EQ(p.FindGlyphName("a"), -1);
  // 257 is the last index of the standard Macintosh list. 258 lies past it and gives an empty
  // name.
  EXPECT_EQ(TPDFTrueTypeParser::MacGlyphName(257), std::string("dcroat"));
  EXPECT_EQ(TPDFTrueTypeParser::MacGlyphName(258), std::string());
}

namespace {

// A glyph substitution table: features (tag, lookup indexes) over lookups
// (type, subtables).
std::string Gsub(const std::vector<std::pair<std::string, std::vector<int>>>& features,
                 const std::vector<std::pair<int, std::vector<std::string>>>& lookups) {
  // Header: version, script list offset 0, feature list at 10, lookup list after the feature list.
  // Feature records are a 4-byte tag and a 2-byte offset counted from the list start. Each feature
  // table is 4 + 2n bytes. One feature with one lookup gives 2 + 6 = 8 bytes of records, a table
  // at 8 of 6 bytes, and a 14-byte list.
  Bytes featureList;
  size_t at = 2 + 6 * features.size();
  featureList.U16(static_cast<int>(features.size()));
  for (const auto& [tag, indexes] : features) {
    featureList.Tag(tag.c_str()).U16(static_cast<int>(at));
    at += 4 + 2 * indexes.size();
  }
  for (const auto& [tag, indexes] : features) {
    featureList.U16(0).U16(static_cast<int>(indexes.size()));
    for (int i : indexes) featureList.U16(i);
  }
  Bytes lookupList, bodies;
  lookupList.U16(static_cast<int>(lookups.size()));
  // Lookup offsets count from the lookup list's start, past its count and offset array. Each
  // lookup's subtable offsets count from that lookup's own start.
  at = 2 + 2 * lookups.size();
  for (const auto& [type, subtables] : lookups) {
    lookupList.U16(static_cast<int>(at));
    Bytes lookup;
    lookup.U16(type).U16(0).U16(static_cast<int>(subtables.size()));
    size_t sub = 6 + 2 * subtables.size();
    for (const std::string& t : subtables) {
      lookup.U16(static_cast<int>(sub));
      sub += t.size();
    }
    for (const std::string& t : subtables) lookup.Raw(t);
    bodies.Raw(lookup.s);
    at += lookup.s.size();
  }
  return Bytes().U32(0x00010000).U16(0).U16(10).U16(static_cast<int>(10 + featureList.s.size()))
      .Raw(featureList.s).Raw(lookupList.s).Raw(bodies.s).s;
}

std::string Coverage1(const std::vector<int>& glyphs) {
  Bytes b;
  b.U16(1).U16(static_cast<int>(glyphs.size()));
  for (int g : glyphs) b.U16(g);
  return b.s;
}

// Single substitution format 1: the coverage follows the 6-byte header, and every covered glyph
// gains delta.
std::string SingleByDelta(const std::string& coverage, int delta) {
  return Bytes().U16(1).U16(6).U16(delta).Raw(coverage).s;
}

// Format 2: the coverage follows the header and the substitute list, and the k-th covered glyph
// takes the k-th substitute.
std::string SingleByList(const std::string& coverage, const std::vector<int>& substitutes) {
  Bytes b;
  b.U16(2).U16(static_cast<int>(6 + 2 * substitutes.size())).U16(static_cast<int>(substitutes.size()));
  for (int g : substitutes) b.U16(g);
  return b.Raw(coverage).s;
}

}  // namespace

TEST(TrueTypeParserTest, VerticalFormsFromGlyphSubstitutions) {
  using Forms = std::map<uint16_t, uint16_t>;
  // Coverage format 2 with one range record whose start coverage index is 0.
  const std::string ranges = Bytes().U16(2).U16(1).U16(10).U16(12).U16(0).s;  // glyphs 10 to 12
  struct Case {
    const char* name;
    std::string gsub;
    Forms forms;
  };
  // When vrt2 is present, only its lookup counts, so vert's mapping of 5 is absent. The extension
  // has lookup type 7, its subtable type is 1, and its target sits at offset 8: 3 - 1 = 2. A type
  // 4 lookup and lookup index 9, which is past the two lookups, add nothing. A list shorter than
  // its coverage maps only the glyphs it reaches.
  const std::vector<Case> cases = {
      {"vert by delta", Gsub({{"vert", {0}}}, {{1, {SingleByDelta(Coverage1({5, 7}), 100)}}}), {{5, 105}, {7, 107}}},
      {"vrt2 before vert", Gsub({{"vert", {0}}, {"vrt2", {1}}},
                                {{1, {SingleByDelta(Coverage1({5}), 1)}}, {1, {SingleByList(ranges, {20, 21, 22})}}}),
       {{10, 20}, {11, 21}, {12, 22}}},
      {"through an extension", Gsub({{"vert", {0}}}, {{7, {Bytes().U16(1).U16(1).U32(8).Raw(
                                                              SingleByDelta(Coverage1({3}), -1)).s}}}),
       {{3, 2}}},
      {"other features and types left alone",
       Gsub({{"liga", {0}}, {"vert", {1, 9}}}, {{1, {SingleByDelta(Coverage1({5}), 1)}}, {4, {Coverage1({6})}}}), {}},
      {"a list shorter than its coverage", Gsub({{"vert", {0}}}, {{1, {SingleByList(Coverage1({1, 2}), {8})}}}),
       {{1, 8}}},
      // Counts far beyond the table read zeros to their (bounded) end.
      {"cut short", Bytes().U32(0x00010000).U16(0).U16(10).U16(12).U16(0xFFFF).s, {}},
  };
  for (const Case& c : cases) {
    std::vector<Table> tables = BasicTables();
    tables.push_back({"GSUB", c.gsub});
    TPDFTrueTypeParser p;
    p.LoadFromString(Sfnt(0x00010000, tables));
    EXPECT_EQ(Forms(p.VerticalForms.begin(), p.VerticalForms.end()), c.forms) << c.name;
  }
}

TEST(TrueTypeParserTest, CmapFormats) {
  const std::string cmap = Cmap({
      {1, 0, Format0({{65, 1}, {66, 2}})},
      {3, 1, Format6(0x20, {0, 1})},
      {3, 1,
       // Segment 0 by delta, segment 1 through the glyph array (one element
       // inside, one beyond it), a segment with end below start, and the
       // final 0xFFFF segment.
       Format4({{0x41, 0x42, 1, 0}, {0x61, 0x63, 0x10, 6}, {0x70, 0x6F, 0, 0}, {0xFFF0, 0xFFFF, 1, 0}},
               {2, 0})},
      {3, 10, Bytes().U16(12).U16(0).U32(28).U32(0).U32(1).U32(0x10000).U32(0x10000).U32(1).s},
  });
  std::vector<Table> tables = BasicTables();
  for (Table& t : tables)
    if (t.first == "cmap") t.second = cmap;
  TPDFTrueTypeParser p;
  p.LoadFromString(Sfnt(0x00010000, tables));
  ASSERT_EQ(p.Cmap.EncodingRecords.size(), 4u);
  EXPECT_EQ(p.Cmap.NumTables, 4);
  // (3, 1) is found at records 1 and 2, and the answer is 2.
  EXPECT_EQ(p.FindEncodingRecord(3, 1), 2);
  EXPECT_EQ(p.FindEncodingRecord(1, 0), 0);
  EXPECT_EQ(p.FindEncodingRecord(0, 3), -1);

  auto pairs = [&](int32_t index) {
    TPDFTTEncodingRecord rec;
    p.GetEncodingRecord(index, rec);
    std::vector<std::pair<int, int>> v;
    for (size_t i = 0; i < rec.Codes.size(); ++i) v.emplace_back(rec.Codes[i], rec.GlyphIDs[i]);
    return v;
  };
  std::vector<std::pair<int, int>> format0;
  // Format 0 lists all 256 codes, including those mapped to 0.
  for (int c = 0; c < 256; ++c) format0.emplace_back(c, c == 65 ? 1 : c == 66 ? 2 : 0);
  EXPECT_EQ(pairs(0), format0);
  // Format 6 lists each code from firstCode 0x20 in turn.
  EXPECT_EQ(pairs(1), (std::vector<std::pair<int, int>>{{0x20, 0}, {0x21, 1}}));
  // 0x61: element 6/2 + 0 - (4 - 1) = 0 of the array: 2 + 0x10; 0x62:
  // element 1 is 0 and stays 0; 0x63 lies beyond the array.
  EXPECT_EQ(pairs(2), (std::vector<std::pair<int, int>>{{0x41, 0x42}, {0x42, 0x43}, {0x61, 0x12}, {0x62, 0}, {0x63, 0}}));
  // The format 12 record keeps its format and encoding but lists no codes.
  EXPECT_TRUE(pairs(3).empty());
  TPDFTTEncodingRecord rec;
  p.GetEncodingRecord(3, rec);
  EXPECT_EQ(rec.Format, 12);
  EXPECT_EQ(rec.EncodingID, 10);
  // Setting PlatformID first shows that an index out of range overwrites the record with zeros.
  rec.PlatformID = 9;
  p.GetEncodingRecord(7, rec);
  EXPECT_EQ(rec.PlatformID, 0);
  EXPECT_EQ(rec.EncodingID, 0);
}

TEST(TrueTypeParserTest, GlyphRecords) {
  TPDFTrueTypeParser p;
  p.LoadFromString(Sfnt(0x00010000, BasicTables()));
  TPDFTTglyfTable g;
  p.GetGlyph(1, g);
  EXPECT_EQ(g.NumberOfContours, 1);
  EXPECT_EQ(g.XMax, 1000);
  EXPECT_EQ(g.EndPoints, std::vector<uint16_t>{2});
  ASSERT_EQ(g.Points.size(), 3u);
  EXPECT_EQ(g.Points[1].X, 300);
  EXPECT_EQ(g.Points[1].Y, 600);
  EXPECT_EQ(g.Points[2].X, 600);
  EXPECT_EQ(g.Points[2].Y, 0);
  // Bit 0 of each flag is the on-curve bit, so the triangle's middle point is off the curve.
  EXPECT_EQ(g.Flags, (std::vector<uint8_t>{1, 0, 1}));

  p.GetGlyph(2, g);
  EXPECT_EQ(g.NumberOfContours, 0);
  ASSERT_EQ(g.Components.size(), 2u);
  EXPECT_EQ(g.Components[0].Arg1, 10);
  EXPECT_EQ(g.Components[0].Arg2, 20);
  EXPECT_EQ(g.Components[0].XScale, 1.0);
  EXPECT_EQ(g.Components[1].GlyphIndex, 1);
  EXPECT_EQ(g.Components[1].Arg1, -5);  // signed bytes
  EXPECT_EQ(g.Components[1].XScale, 0.5);
  EXPECT_EQ(g.Components[1].YScale, 0.5);

  for (int32_t index : {-1, 3, 70000}) {
    // The preset 9 shows each out-of-range index resets the record.
    g.NumberOfContours = 9;
    p.GetGlyph(index, g);
    EXPECT_EQ(g.NumberOfContours, 0) << index;
    EXPECT_TRUE(g.Points.empty());
  }
}

TEST(TrueTypeParserTest, CompactFlagsAndCoordinates) {
  // Flags with a repeat count, short deltas of both signs, "same as before"
  // coordinates and a repeat that would run past the point count.
  Bytes glyph;
  glyph.U16(1).U16(0).U16(0).U16(0).U16(0).U16(4).U16(2).U8(0xAA).U8(0xBB);  // 5 points, 2 instruction bytes
  glyph.U8(1 | 2 | 4 | 16 | 32 | 8).U8(1);  // point 0 and 1: x, y short positive
  glyph.U8(1 | 2 | 4).U8(0x11 | 8).U8(10);  // point 2: short negative; 3 and 4 (repeat 10 clipped): same x/y
  glyph.U8(100).U8(5).U8(30);               // x: +100, +5, -30
  glyph.U8(50).U8(6).U8(20);                // y: +50, +6, -20
  const auto [glyf, loca] = GlyfAndLoca({glyph.s});
  TPDFTrueTypeParser p;
  p.LoadFromString(Sfnt(0x00010000, {{"head", Head(1000, 1)}, {"maxp", Maxp(1)}, {"loca", loca}, {"glyf", glyf}}));
  TPDFTTglyfTable g;
  p.GetGlyph(0, g);
  ASSERT_EQ(g.Points.size(), 5u);
  EXPECT_EQ(g.Flags, (std::vector<uint8_t>{63, 63, 7, 0x19, 0x19}));
  // x runs 100, 100 + 5 = 105, 105 - 30 = 75, and y runs 50, 56, 36. Points 3 and 4 keep the last
  // x and y. The flags are stored as read, repeat bit included, and copied to each repeated point,
  // stopping at the fifth point.
  const int want[5][2] = {{100, 50}, {105, 56}, {75, 36}, {75, 36}, {75, 36}};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(g.Points[static_cast<size_t>(i)].X, want[i][0]) << i;
    EXPECT_EQ(g.Points[static_cast<size_t>(i)].Y, want[i][1]) << i;
  }
}

TEST(TrueTypeParserTest, LocaFormatsAndBrokenOffsets) {
  // Two copies of one glyph, each padded to an even length.
  const std::string square = SimpleGlyph({{{0, 0, true}, {10, 0, true}, {10, 10, true}}}) + '\0';
  struct Case {
    const char* name;
    int format;
    std::string loca;
    std::vector<int> contours;  // per glyph
  };
  const uint32_t len = static_cast<uint32_t>(square.size());
  // The short format stores offsets halved. Formats other than 0 are read as long for 256, while
  // format 2 gives every glyph offset 0. Descending entries take their distance, so both glyphs
  // read the square.
  const Case cases[] = {
      {"short", 0, Bytes().U16(0).U16(static_cast<int>(len / 2)).U16(static_cast<int>(len / 2)).s, {1, 0}},
      {"long", 1, Bytes().U32(0).U32(len).U32(len).s, {1, 0}},
      {"256 reads long", 256, Bytes().U32(0).U32(len).U32(len).s, {1, 0}},
      {"other format: all offsets 0", 2, Bytes().U32(0).U32(len).U32(len).s, {0, 0}},
      {"entry beyond the data", 1, Bytes().U32(0x1000000).U32(len).U32(len).s, {0, 0}},
      {"descending entries use the distance", 1, Bytes().U32(len).U32(0).U32(2 * len).s, {1, 1}},
      {"start beyond the data", 1, Bytes().U32(0xFFFFF0).U32(0xFFFFFF).U32(0).s, {0, 0}},
      {"length of the header only keeps the box", 1, Bytes().U32(0).U32(10).U32(10).s, {0, 0}},
      {"loca too short", 1, Bytes().U32(0).s, {0, 0}},
      {"no loca", 1, std::string(), {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Table> tables = {{"head", Head(1000, c.format)}, {"maxp", Maxp(2)}, {"glyf", square + square}};
    if (!c.loca.empty()) tables.push_back({"loca", c.loca});
    TPDFTrueTypeParser p;
    p.LoadFromString(Sfnt(0x00010000, tables));
    EXPECT_EQ(p.GlyphCount(), 2);
    for (int32_t i = 0; i < 2; ++i) {
      TPDFTTglyfTable g;
      p.GetGlyph(i, g);
      EXPECT_EQ(g.NumberOfContours, c.contours[static_cast<size_t>(i)]) << "glyph " << i;
      // Only the case whose loca gives 10 bytes, just the glyph header, is checked for the box.
      if (std::string(c.name).find("box") != std::string::npos && i == 0) {
        EXPECT_EQ(g.XMax, 1000);
      }
    }
  }
}

TEST(TrueTypeParserTest, GlyphBeyondSixteenMiB) {
  // A long loca entry above 0xFFFFFF is an offset like any other.
  const std::string square = SimpleGlyph({{{0, 0, true}, {10, 0, true}, {10, 10, true}}}) + '\0';
  // 0x1000000 bytes of zeros put the square 16 MiB into glyf.
  const uint32_t at = 0x1000000, len = static_cast<uint32_t>(square.size());
  std::vector<Table> tables = {{"head", Head(1000, 1)},
                               {"maxp", Maxp(1)},
                               {"loca", Bytes().U32(at).U32(at + len).s},
                               {"glyf", std::string(at, '\0') + square}};
  TPDFTrueTypeParser p;
  p.LoadFromString(Sfnt(0x00010000, tables));
  TPDFTTglyfTable g;
  p.GetGlyph(0, g);
  EXPECT_EQ(g.NumberOfContours, 1);
  EXPECT_EQ(g.Points.size(), 3u);
}

TEST(TrueTypeParserTest, TruncatedGlyphReadsZeros) {
  std::string square = SimpleGlyph({{{0, 0, true}, {10, 0, true}, {10, 10, true}, {0, 10, true}}});
  const auto [glyf, loca] = GlyfAndLoca({square});
  std::string font = Sfnt(0x00010000, {{"head", Head(1000, 1)}, {"maxp", Maxp(1)}, {"loca", loca}, {"glyf", glyf}});
  // Cut the file inside the x coordinates.
  font.resize(font.size() - glyf.size() + 22);
  TPDFTrueTypeParser p;
  p.LoadFromString(font);
  TPDFTTglyfTable g;
  p.GetGlyph(0, g);
  ASSERT_EQ(g.Points.size(), 4u);
  EXPECT_EQ(g.Points[1].X, 10);
  EXPECT_EQ(g.Points[3].X, 10);
  EXPECT_EQ(g.Points[3].Y, 0);
}

TEST(TrueTypeParserTest, CompositeScalesBelongToTheirComponent) {
  const auto [glyf, loca] = GlyfAndLoca({
      SimpleGlyph({{{0, 0, true}, {10, 0, true}, {10, 10, true}}}),
      CompositeGlyph({{1 | 2 | 128, 0, 1, 2, {0.5, 0.25, -0.25, 1.5}},
                      {2 | 8, 0, 3, 4, {-2}},
                      {2 | 64, 0, 0, 0, {0.75, 1.75}},
                      {2, 0, 0, 0, {}}}),
  });
  TPDFTrueTypeParser p;
  p.LoadFromString(Sfnt(0x00010000, {{"head", Head(1000, 1)}, {"maxp", Maxp(2)}, {"loca", loca}, {"glyf", glyf}}));
  TPDFTTglyfTable g;
  p.GetGlyph(1, g);
  ASSERT_EQ(g.Components.size(), 4u);
  // Each component's row is XScale, YScale, Scale01, Scale10. With flag 128, the four inputs land
  // as 0.5, 1.5, 0.25, -0.25. Flag 8 gives both scales -2, and flag 64 gives 0.75 and 1.75.
  // Without a scale flag the component gets 1, 1, 0, 0 rather than the previous component's
  // values.
  const double want[4][4] = {{0.5, 1.5, 0.25, -0.25}, {-2, -2, 0, 0}, {0.75, 1.75, 0, 0}, {1, 1, 0, 0}};
  for (size_t i = 0; i < 4; ++i) {
    const TPDFTTComponent& c = g.Components[i];
    EXPECT_EQ((std::vector<double>{c.XScale, c.YScale, c.Scale01, c.Scale10}),
              (std::vector<double>(want[i], want[i] + 4)))
        << "component " << i;
  }
}

TEST(TrueTypeParserTest, HostileCountsStayBounded) {
  // 65535 glyphs whose loca entries alternate so that every glyph reads the
  // same long glyph, and a cmap of many records over one format 4 subtable
  // covering every code: both stop at their budgets.
  Bytes glyph;
  // endPts 0xFFFF claims 65536 points, with no instructions, and each flag repeats 255 times. Bits
  // 16 and 32 mean no coordinate bytes are needed.
  glyph.U16(1).U16(0).U16(0).U16(0).U16(0).U16(0xFFFF).U16(0).U8(8).U8(255);
  for (int i = 0; i < 256; ++i) glyph.U8(48 | 8).U8(255);  // repeats, no coordinate bytes
  Bytes loca;
  // Even glyphs run from 0 to the glyph's length, and odd glyphs run backwards over the same
  // distance.
  for (int i = 0; i <= 65535; ++i) loca.U32(i % 2 ? static_cast<uint32_t>(glyph.s.size()) : 0);
  Bytes records;
  const int numRecords = 2000;
  records.U16(0).U16(numRecords);
  // All 2000 records point at the one format 4 subtable right after the record array.
  for (int i = 0; i < numRecords; ++i) records.U16(3).U16(1).U32(4 + 8 * numRecords);
  records.Raw(Format4({{0, 0xFFFE, 0, 0}, {0xFFFF, 0xFFFF, 1, 0}}, {}));
  TPDFTrueTypeParser p;
  p.LoadFromString(Sfnt(0x00010000, {{"head", Head(1000, 1)},
                                     {"maxp", Maxp(65535)},
                                     {"loca", loca.s},
                                     {"glyf", glyph.s},
                                     {"cmap", records.s}}));
  EXPECT_EQ(p.GlyphCount(), 65535);
  int64_t points = 0;
  for (int32_t i = 0; i < p.GlyphCount(); ++i) points += static_cast<int64_t>(p.GlyphAt(i)->Points.size());
  EXPECT_GT(points, 0);
  EXPECT_LE(points, kTrueTypeMaxGlyphElements);
  int64_t codes = 0;
  for (const TPDFTTEncodingRecord& r : p.Cmap.EncodingRecords) codes += static_cast<int64_t>(r.Codes.size());
  EXPECT_EQ(codes, kTrueTypeMaxCmapCodes);
  // The first record lists codes 0 to 0xFFFE: 65535 codes.
  EXPECT_EQ(p.Cmap.EncodingRecords[0].Codes.size(), 0xFFFFu);

  // A directory and cmap claiming more entries than the bytes hold.
  TPDFTrueTypeParser q;
  // The directory claims 65535 tables but holds one. Its cmap at offset 28, right after the
  // 12-byte header and one 16-byte entry, claims 65535 records in 4 bytes.
  q.LoadFromString(Bytes().U32(0x00010000).U16(65535).U16(0).U16(0).U16(0).Tag("cmap").U32(0).U32(28).U32(8).U16(0).U16(65535).s);
  EXPECT_LE(q.Directory.size(), 2u);
  EXPECT_LE(q.Cmap.EncodingRecords.size(), 1u);
}

}  // namespace
